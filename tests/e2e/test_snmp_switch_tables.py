"""The switch's management interfaces, VLANs, trunks and RSTP ports over the
net-snmp tools (netInterfaceTable, qVlanTable, trunkGroupTable,
rstpPortTable), checked in the host log and the simulated switch."""
import time

import pytest

from conftest import (bits, dump, golden_walk, host_runs, snmp_cmd, snmp_ok as ok, snmp_refuse_all,
                      wait_agent, wait_for, watch_cache_cap)
from test_snmp_tables import refused, value, walk

Q = ".1.3.6.1.4.1.47163.1.3.2"
NET = Q + ".2.1.1"


def mnt_files(root):
    """What the unit keeps under /mnt, but for its log."""
    mnt = root / "mnt"
    return {p.relative_to(mnt): p.read_bytes() for p in sorted(mnt.rglob("*"))
            if p.is_file() and p.name != "log.txt"}


@pytest.fixture
def unit(oprig, ports, unit_root):
    """oprig with its agent answering; at the end nothing under /mnt has
    changed: none of these tables saves what it sets."""
    assert wait_agent(oprig.proc, ports["snmp"], "garnet"), oprig.proc.output()[-3000:]
    oprig.port = ports["snmp"]
    before = mnt_files(unit_root)
    yield oprig
    assert mnt_files(unit_root) == before


class TestGoldenWalks:
    """The tables' walks, on a unit of their own."""

    @pytest.fixture(scope="class")
    def walked(self, shared_units):
        u = shared_units(onus=[], binary="oprig", agent=True)
        before = mnt_files(u.root)
        yield u
        assert mnt_files(u.root) == before

    @pytest.mark.parametrize("table", ["netInterfaceTable", "qVlanTable", "trunkGroupTable", "rstpPortTable"])
    def test_golden_walk(self, walked, table):
        golden_walk(walked.port, table)


def test_net_interface_table(unit, unit_root):
    w, port = unit.wire, unit.port
    rows = walk(port, NET)
    assert rows == [
        f'{NET}.2.1 = STRING: "inband"', f'{NET}.2.2 = STRING: "outBand"',
        f"{NET}.3.1 = IpAddress: 192.168.8.100", f"{NET}.3.2 = IpAddress: 192.168.1.100",
        f"{NET}.4.1 = IpAddress: 255.255.255.0", f"{NET}.4.2 = IpAddress: 255.255.255.0",
        f"{NET}.5.1 = IpAddress: 192.168.8.1", f"{NET}.5.2 = IpAddress: 192.168.8.1",
        f"{NET}.6.1 = INTEGER: 1", f"{NET}.6.2 = INTEGER: 0",
        f"{NET}.7.1 = INTEGER: 1", f"{NET}.7.2 = INTEGER: 1",
        f"{NET}.8.1 = INTEGER: 2", f"{NET}.8.2 = INTEGER: 1"], rows

    # The default route, replaced through argument vectors; both rows show it.
    ok(port, f"{NET}.5.1", "a", "10.0.0.1")
    assert host_runs(unit_root)[-2:] == ["/sbin/route del default", "/sbin/route add default gw 10.0.0.1"]
    assert wait_for(lambda: value(port, f"{NET}.5.2") == "IpAddress: 10.0.0.1", 5)
    assert value(port, f"{NET}.5.1") == "IpAddress: 10.0.0.1"

    # The out-band address and mask in one request: one ifconfig line.
    runs = len(host_runs(unit_root))
    ok(port, f"{NET}.3.2", "a", "192.168.2.7", f"{NET}.4.2", "a", "255.255.0.0")
    new = host_runs(unit_root)[runs:]
    assert [r for r in new if r.startswith("/sbin/ifconfig")] == [
        "/sbin/ifconfig eth1.4094 192.168.2.7 netmask 255.255.0.0 up"], new

    # The in-band interface moves to VLAN 100; row 2 takes any VLAN and applies nothing.
    ok(port, f"{NET}.6.1", "i", "100")
    assert any("eth1.100" in r for r in host_runs(unit_root)), host_runs(unit_root)
    runs = len(host_runs(unit_root))
    ok(port, f"{NET}.6.2", "i", "100")
    assert len(host_runs(unit_root)) == runs

    snmp_refuse_all(port, [
        ("wrongValue", (f"{NET}.5.1", "a", "0.0.0.0")),
        ("wrongValue", (f"{NET}.3.2", "a", "0.0.0.0")),
        ("wrongValue", (f"{NET}.6.1", "i", "4093")),
        ("inconsistentValue", (f"{NET}.3.1", "a", "192.168.0.9")),
        ("wrongValue", (f"{NET}.6.1", "i", "0")),
        ("wrongValue", (f"{NET}.6.1", "i", "4095")),
        ("(genError)", (f"{NET}.7.1", "i", "1")),
        ("wrongValue", (f"{NET}.7.1", "i", "3")),
        ("notWritable", (f"{NET}.2.1", "s", "x")),
        ("notWritable", (f"{NET}.8.2", "i", "2")),
        ("noCreation", (f"{NET}.3.3", "a", "10.1.1.1")),
    ])
    assert unit.proc.wait_output("netInterfaceTable column ifShutDown commit failed")
    assert len(host_runs(unit_root)) == runs

    # The management port's link shows after the reload.
    assert w.ctl("link 2 up") == "ok"
    time.sleep(3.5)
    assert value(port, f"{NET}.8.2") == "INTEGER: 2"
    assert value(port, f"{NET}.8.1") == "INTEGER: 2"


VLAN = Q + ".4.3.1"


def vlan_line(w, vid):
    return next((l for l in dump(w, "vlan") if l.startswith(f"vlan {vid} ")), None)


def test_qvlan_table(unit):
    w, port = unit.wire, unit.port
    assert unit.op("kpx_8021Q_vlan_set 1").split()[:2] == ["ok", "0"]
    # VLAN 300 with ge2 (switch port 22) tagged, in one request.
    ok(port, f"{VLAN}.2.300", "x", "40", f"{VLAN}.4.300", "i", "4")
    assert f"pbmp={bits(22):#x} ubmp=0x0" in vlan_line(w, 300), vlan_line(w, 300)
    assert value(port, f"{VLAN}.2.300") == "Hex-STRING: 40 00 00 00"
    # The list written is the VLAN's ports: an empty one removes ge2.
    ok(port, f"{VLAN}.2.300", "x", "00")
    assert "pbmp=0x0 ubmp=0x0" in vlan_line(w, 300), vlan_line(w, 300)
    assert value(port, f"{VLAN}.2.300") == "Hex-STRING: 00 00 00 00"

    # A VLAN set up in the switch: ge1 tagged, ge5 untagged.
    assert unit.op("kpx_vlan_create 310 1").split()[:2] == ["ok", "0"]
    assert unit.op("kpx_vlan_member_add 310 21 1").split()[:2] == ["ok", "0"]
    assert unit.op("kpx_vlan_member_add 310 17 2").split()[:2] == ["ok", "0"]
    time.sleep(3.5)
    assert value(port, f"{VLAN}.2.310") == "Hex-STRING: 88 00 00 00"
    assert value(port, f"{VLAN}.3.310") == "Hex-STRING: 08 00 00 00"

    # createAndWait holds the row only; active creates the VLAN.
    ok(port, f"{VLAN}.4.301", "i", "5")
    assert value(port, f"{VLAN}.4.301") == "INTEGER: 3"
    assert vlan_line(w, 301) is None
    ok(port, f"{VLAN}.4.301", "i", "1")
    assert vlan_line(w, 301) is not None

    ok(port, f"{VLAN}.4.300", "i", "6")
    assert vlan_line(w, 300) is None

    snmp_refuse_all(port, [
        ("wrongValue", (f"{VLAN}.4.0", "i", "4")),
        ("wrongValue", (f"{VLAN}.4.4095", "i", "4")),
        ("wrongValue", (f"{VLAN}.4.4093", "i", "4")),
        ("wrongValue", (f"{VLAN}.2.4094", "x", "80")),
        ("wrongLength", (f"{VLAN}.2.302", "x", "8000000000")),
        ("wrongValue", (f"{VLAN}.4.302", "i", "3")),
        ("wrongValue", (f"{VLAN}.4.302", "i", "7")),
        ("wrongValue", (f"{VLAN}.4.302", "i", "0")),
        ("inconsistentValue", (f"{VLAN}.4.302", "i", "1")),
        ("inconsistentValue", (f"{VLAN}.4.301", "i", "4")),
    ])
    assert vlan_line(w, 302) is None and vlan_line(w, 4093) == vlan_line(w, 4093)


def test_qvlan_table_keeps_its_rows_while_polled(unit):
    port = unit.port

    def read(n):
        # VLAN 1's row in the same GET: the request reads the table.
        rc, out = snmp_cmd("snmpget", port, "garnet", f"{VLAN}.4.1", f"{VLAN}.4.{320 + n}")
        assert rc == 0 and f"{VLAN}.4.1 = INTEGER: 1" in out, out
        return f"{VLAN}.4.{320 + n} = INTEGER: 1" in out

    def create(n):
        assert unit.op(f"kpx_vlan_create {320 + n} 1").split()[:2] == ["ok", "0"]
    # Read every half second, the table shows a new VLAN only at the first
    # read once the rows are four time-outs (12 s) old.
    watch_cache_cap(3, read, create)
    assert unit.op("kpx_vlan_create 330 1").split()[:2] == ["ok", "0"]
    time.sleep(3.5)
    assert value(port, f"{VLAN}.4.330") == "INTEGER: 1"


TRUNK = Q + ".5.2.1"


def trunk_line(w, n):
    """The switch's line of trunk n of the table (the switch counts from 0)."""
    return next((l for l in dump(w, "trunk") if l.startswith(f"trunk {n - 1} ")), None)


def test_trunk_group_table(unit):
    w, port = unit.wire, unit.port
    assert walk(port, TRUNK) == []
    for p in range(21, 25):   # the switch's trunk holds the members with link
        assert w.ctl(f"link {p} up") == "ok"
    ok(port, f"{TRUNK}.2.2", "x", "30", f"{TRUNK}.3.2", "i", "4")
    assert [l for l in dump(w, "trunk") if "ports=23,24" in l], dump(w, "trunk")
    time.sleep(3.5)
    assert value(port, f"{TRUNK}.2.2") == 'STRING: "0"'   # 0x30
    ok(port, f"{TRUNK}.2.2", "x", "C0")
    assert [l for l in dump(w, "trunk") if "ports=21,22" in l], dump(w, "trunk")
    snmp_refuse_all(port, [
        ("(genError)", (f"{TRUNK}.3.5", "i", "4")),
        ("wrongValue", (f"{TRUNK}.3.0", "i", "4")),
        ("wrongValue", (f"{TRUNK}.3.9", "i", "4")),
        ("wrongLength", (f"{TRUNK}.2.2", "x", "00" * 257)),
    ])
    assert not any(l.startswith(f"{TRUNK}.3.5 ") for l in walk(port, TRUNK))
    ok(port, f"{TRUNK}.3.2", "i", "6")
    assert trunk_line(w, 2) is None, dump(w, "trunk")


def stp_state(w, p):
    """The STP state the switch holds for port p."""
    line = next(l for l in w.ctl("dump ports").splitlines() if l.startswith(f"port {p} "))
    return int(line.split("stp=")[1].split()[0])


def test_trunk_member_added_over_snmp_is_told_to_rstp(unit):
    w, port = unit.wire, unit.port
    for p in (21, 22):
        assert w.ctl(f"link {p} up") == "ok"
    assert unit.op("rstpEnableHdl").split()[:2] == ["ok", "0"]
    assert wait_for(lambda: stp_state(w, 22) == 4, 10)
    ok(port, f"{TRUNK}.3.1", "i", "5")
    ok(port, f"{TRUNK}.3.1", "i", "1")
    assert trunk_line(w, 1) == "trunk 0 psc=0 ports=", dump(w, "trunk")
    # GE 2 joins the empty trunk: RSTP takes it out of forwarding until the
    # trunk has its master.
    ok(port, f"{TRUNK}.2.1", "x", "40")
    assert wait_for(lambda: stp_state(w, 22) != 4, 3), w.ctl("dump ports")
    ok(port, f"{TRUNK}.3.1", "i", "6")


def test_trunk_rows_waiting_and_out_of_service(unit):
    w, port = unit.wire, unit.port
    for p in range(21, 25):
        assert w.ctl(f"link {p} up") == "ok"
    # A row not in the switch lives until the next load (3 s, not re-stamped):
    # each sequence starts on a fresh load, the cache left unread for longer.
    time.sleep(3.5)
    # createAndWait holds the row only; members on it are kept, not applied,
    # and active then creates the trunk without them.
    ok(port, f"{TRUNK}.3.1", "i", "5")
    ok(port, f"{TRUNK}.2.1", "x", "C0")
    assert trunk_line(w, 1) is None, dump(w, "trunk")
    ok(port, f"{TRUNK}.3.1", "i", "1")
    assert trunk_line(w, 1) == "trunk 0 psc=0 ports=", dump(w, "trunk")
    ok(port, f"{TRUNK}.3.1", "i", "6")
    assert trunk_line(w, 1) is None, dump(w, "trunk")

    # Members alone on a row out of service: general error, nothing logged,
    # nothing applied.
    time.sleep(3.5)
    ok(port, f"{TRUNK}.2.2", "x", "30", f"{TRUNK}.3.2", "i", "4")
    ok(port, f"{TRUNK}.3.2", "i", "2")
    assert trunk_line(w, 2) is None, dump(w, "trunk")
    logged = unit.proc.output().count("trunkGroupTable column")
    refused(port, "(genError)", f"{TRUNK}.2.2", "x", "C0")
    assert unit.proc.output().count("trunkGroupTable column") == logged
    assert trunk_line(w, 2) is None, dump(w, "trunk")


RSTP_PORT = Q + ".6.2.1"


def test_rstp_port_table(unit):
    w, port = unit.wire, unit.port
    assert [l for l in walk(port, RSTP_PORT) if l.startswith(f"{RSTP_PORT}.9.")] == [
        f"{RSTP_PORT}.9.{n} = INTEGER: 1" for n in range(1, 5)]
    snmp_refuse_all(port, [
        ("wrongValue", (f"{RSTP_PORT}.2.1", "i", "17")),
        ("wrongValue", (f"{RSTP_PORT}.3.1", "i", "0")),
        ("wrongValue", (f"{RSTP_PORT}.3.1", "i", "200000001")),
        ("notWritable", (f"{RSTP_PORT}.6.1", "i", "1")),
    ])
    ok(port, f"{RSTP_PORT}.2.1", "i", "1")
    ok(port, f"{RSTP_PORT}.2.1", "i", "240")
    ok(port, f"{RSTP_PORT}.2.1", "i", "32")
    time.sleep(3.5)
    assert value(port, f"{RSTP_PORT}.2.1") == "INTEGER: 32"
    ok(port, f"{RSTP_PORT}.5.1", "i", "2")
    assert unit.op("rstpEnableHdl").split()[:2] == ["ok", "0"]
    assert w.ctl("link 21 up") == "ok"
    assert wait_for(lambda: value(port, f"{RSTP_PORT}.9.1") == "INTEGER: 4", 60)
