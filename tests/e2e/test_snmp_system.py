"""The system objects of qelolt's agent over the net-snmp tools: the MIB-II
system group, the private system branch (sysBaseInfo, sysConfig,
chassisInfo, mainCard; the golden walks also cover its tables) and the
optical-amplifier placeholders."""
import re

import pytest

from conftest import (AMPLIFIER_VIEW_CONF, GOLDEN, START_WAIT, check_all, cli_login, cli_session, golden_walk, snmp_cmd,
                      snmp_refuse_all, snmp_set, tcp_listening, wait_agent, wait_for)

P = ".1.3.6.1.4.1.47163.1.3"
A = ".1.3.6.1.4.1.17409.1.11"


def get(port, oid, community="garnet"):
    return snmp_cmd("snmpget", port, community, oid)[1].strip()


def set_(port, oid, kind, value, community="lantern"):
    return snmp_set(port, oid, kind, value, community=community)


def octets(answer):
    """The number of octets of a string answer (STRING or Hex-STRING)."""
    value = answer.split(" = ", 1)[1]
    if value.startswith("Hex-STRING: "):
        return len(value[len("Hex-STRING: "):].split())
    if value.startswith("STRING: "):
        return len(value[len("STRING: "):].strip()[1:-1])
    assert value == '""', value
    return 0


def start(start_qelolt, ports, *extra):
    p = start_qelolt(*extra)
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    return ports["snmp"]


# The ONU, voice and link tables' walks need ONUs online (test_snmp_onu_tables.py,
# test_snmp_onu_settings.py, test_snmp_onu_voice_sig.py, test_snmp_olt_tables.py).
WALKS = sorted(f for f in GOLDEN.glob("*.walk")
               if not f.name.startswith(("onu", "llid", "igmpSnoop", "portEgress", "portIngress", "h248", "sip")))
assert WALKS, GOLDEN


class TestWalks:
    """Walks of a unit without ONUs, which change nothing."""

    @pytest.fixture(scope="class")
    def port(self, shared_units):
        return shared_units(onus=[], binary="qelolt", switch_wire=False, agent=True).port

    @pytest.mark.parametrize("table", [f.stem for f in WALKS])
    def test_golden_walk(self, port, table):
        golden_walk(port, table)

    @pytest.mark.parametrize("base, first, last", [
        pytest.param(P, P + ".1.1.1.0 = INTEGER: 17235968", P + ".1.5.1.7.0 = INTEGER: 0", id="private"),
        pytest.param(".1.3.6.1.2.1", ".1.3.6.1.2.1.1.1.0 = ", ".1.3.6.1.2.1.2.1.0 = INTEGER: 8", id="mib-2"),
    ])
    def test_walk_ends_cleanly(self, port, base, first, last):
        rc, out = snmp_cmd("snmpwalk", port, "garnet", base)
        assert rc == 0 and "Error" not in out and "Timeout" not in out, out
        lines = out.splitlines()
        assert lines[0].startswith(first) and last in lines, out

    def test_amplifier_is_out_of_view(self, port):
        assert "No Such Object" in get(port, A + ".1.0")


def test_revision_serial_and_uptime(start_qelolt, ports):
    port = start(start_qelolt, ports)
    # sysUpTime and sysORLastChange are the agent's uptime.
    up = re.search(r"\((\d+)\)", get(port, ".1.3.6.1.2.1.1.3.0"))
    last = re.search(r"\((\d+)\)", get(port, ".1.3.6.1.2.1.1.8.0"))
    assert up and last and 0 <= int(last.group(1)) - int(up.group(1)) < 100

    # chassisRevision: the software revision padded to 80 octets;
    # mainCardSWVersion the same text unpadded.
    rev = get(port, P + ".1.3.3.0").split("Hex-STRING: ")[1].split()
    assert len(rev) == 80
    text = bytes(int(b, 16) for b in rev).rstrip(b"\0").decode()
    assert re.fullmatch(r"[^()]+\([A-Z][a-z]{2} +\d+ \d{4}\)", text)
    assert get(port, P + ".1.5.1.4.0") == f'{P}.1.5.1.4.0 = STRING: "{text}"'
    # chassisFactorySerial: the whole 33-byte field; mainCardFactorySerial its first 20.
    serial = get(port, P + ".1.3.2.0")
    card = get(port, P + ".1.5.1.2.0")
    assert octets(serial) == 33 and octets(card) == 20
    assert serial.split(" = ")[1].split()[1:21] == card.split(" = ")[1].split()[1:21]


def test_amplifier_vendor_oid_in_a_wider_view(start_qelolt, unit_root, ports):
    (unit_root / "mnt" / "snmpd.conf").write_text(AMPLIFIER_VIEW_CONF)
    port = start(start_qelolt, ports)
    assert get(port, A + ".1.0") == f"{A}.1.0 = OID: {A}"
    assert "No Such Instance" in get(port, A + ".2.0")
    assert "No Such Object" in get(port, A + ".9.0")   # registers nothing


def test_text_objects(start_qelolt, ports, cli_telnet):
    port = start(start_qelolt, ports)
    sysname = ".1.3.6.1.2.1.1.5.0"
    assert set_(port, sysname, "s", "abc")[0] == 0
    assert wait_for(lambda: tcp_listening(ports["telnet"]), START_WAIT)
    c = cli_telnet()
    cli_login(c, "root", "tusk418", prompt="abc# ")

    # The host name's rule: 31 characters, as its saved line carries it back.
    rc, out = set_(port, sysname, "s", "x" * 32)
    assert rc != 0 and "Reason: wrongLength" in out, out
    assert set_(port, sysname, "s", "x" * 31)[0] == 0
    assert get(port, sysname) == f'{sysname} = STRING: "{"x" * 31}"'

    # sysContact and sysLocation in both groups read the same texts.
    assert set_(port, ".1.3.6.1.2.1.1.4.0", "s", "noc desk")[0] == 0
    assert get(port, P + ".1.1.4.0") == f'{P}.1.1.4.0 = STRING: "noc desk"'
    assert set_(port, P + ".1.1.3.0", "s", "rack 7")[0] == 0
    assert get(port, ".1.3.6.1.2.1.1.6.0") == '.1.3.6.1.2.1.1.6.0 = STRING: "rack 7"'
    assert set_(port, P + ".1.1.2.0", "s", "olt east")[0] == 0
    assert get(port, ".1.3.6.1.2.1.1.1.0") == '.1.3.6.1.2.1.1.1.0 = STRING: "olt east"'

    def refused(case):
        oid, kind, value, reason = case
        rc, out = set_(port, oid, kind, value)
        assert rc != 0 and f"Reason: {reason}" in out, out
        assert get(port, ".1.3.6.1.2.1.1.7.0").endswith("INTEGER: 2")
    check_all([
        (".1.3.6.1.2.1.1.4.0", "i", "5", "wrongType"),
        (".1.3.6.1.2.1.1.1.0", "s", "x", "notWritable"),
        (sysname, "s", 'a"b', "wrongValue"),
        (".1.3.6.1.2.1.1.6.0", "x", "0A", "wrongValue"),
        (P + ".1.1.2.0", "x", "4100", "wrongValue"),
    ], refused)
    assert get(port, sysname) == f'{sysname} = STRING: "{"x" * 31}"'


def test_first_text_keeps_the_identity(start_qelolt, unit_root, ports, cli_telnet):
    """On a root without the system information file, a location set alone
    keeps the unit's MAC, at once and after a restart, and comes back."""
    mac, location = P + ".1.1.12.0", ".1.3.6.1.2.1.1.6.0"

    def identity():
        lines = cli_session(cli_telnet).run("show system infor")
        return get(ports["snmp"], mac), [l for l in lines if l.startswith(("MAC ", "Location "))]
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    assert not (unit_root / "mnt" / "sysInfo.dat").exists()
    assert identity() == (f"{mac} = Hex-STRING: 00 0A 7E 00 00 00", ["MAC                : 00-0a-7e-00-00-00"])
    assert set_(ports["snmp"], location, "s", "rack 7")[0] == 0
    assert identity()[0] == f"{mac} = Hex-STRING: 00 0A 7E 00 00 00"
    p.stop()
    p.sim.stop()
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    assert identity() == (f"{mac} = Hex-STRING: 00 0A 7E 00 00 00",
                          ["MAC                : 00-0a-7e-00-00-00", "Location           : rack 7"])
    assert get(ports["snmp"], location) == f'{location} = STRING: "rack 7"'
    assert get(ports["snmp"], ".1.3.6.1.2.1.1.1.0") == '.1.3.6.1.2.1.1.1.0 = STRING: " GEPON OLT"'


def test_mtu(start_qelolt, ports):
    port = start(start_qelolt, ports)
    mtu = P + ".1.1.9.0"
    assert set_(port, mtu, "i", "2021")[0] == 0
    assert get(port, mtu) == f"{mtu} = INTEGER: 2021"
    snmp_refuse_all(port, [("wrongValue", (mtu, "i", bad)) for bad in ("2022", "327", "67036")])
    assert get(port, mtu) == f"{mtu} = INTEGER: 2021"


def test_communities(start_qelolt, unit_root, ports):
    port = start(start_qelolt, ports)
    conf = unit_root / "mnt" / "snmpd.conf"
    rc, out = set_(port, P + ".1.2.6.0", "s", "basalt")
    assert rc == 0, out
    assert "rwcommunity basalt default -V qelepon\n" in conf.read_text()
    # Only basalt writes now (the agent reads its file again after the answer).
    assert wait_for(lambda: set_(port, P + ".1.2.12.0", "i", "1", "basalt")[1].find("wrongValue") >= 0, 5)
    assert "Timeout" in snmp_cmd("snmpset", port, "lantern", P + ".1.2.12.0", "i", "1", timeout=0.5)[1]

    def refused(case):
        value, reason = case
        rc, out = set_(port, P + ".1.2.5.0", "s", value, "basalt")
        assert rc != 0 and f"Reason: {reason}" in out, out
        assert get(port, ".1.3.6.1.2.1.2.1.0").endswith("INTEGER: 8")
    check_all([("basalt", "inconsistentValue"), ("x" * 65, "wrongLength"), ("a b", "wrongValue")], refused,
              name=lambda c: f"{c[0][:16]}: {c[1]}")
    assert "rocommunity garnet default -V qelepon\n" in conf.read_text()


def test_a_file_without_community_lines_is_repaired(start_qelolt, unit_root, cli_telnet, ports):
    """An own file that lost its community lines gets the built-in ones at the
    start, keeping its other lines; the stored community replays and the
    command line sets the other."""
    mnt = unit_root / "mnt"
    kept = ["agentaddress udp:161", "view qelepon included .1.3.6.1.4.1.47163.1.3",
            "view qelepon included .1.3.6.1.2.1.1", "# the lab's", "trap2sink 192.0.2.9 garnet"]
    (mnt / "snmpd.conf").write_text("\n".join(kept) + "\n")
    (mnt / "sw.cfg").write_bytes(b"system snmp community read-only pubX1\r\n")
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "pubX1"), p.output()[-3000:]
    port = ports["snmp"]
    assert "Restore configuration failed" not in (mnt / "log.txt").read_text(errors="replace")

    assert cli_session(cli_telnet).run("system snmp community read-write newW3") == []
    mtu = P + ".1.1.9.0"
    assert wait_for(lambda: set_(port, mtu, "i", "2021", "newW3")[0] == 0, 5)
    assert get(port, mtu, "pubX1") == f"{mtu} = INTEGER: 2021"
    assert (mnt / "snmpd.conf").read_text() == "\n".join(
        kept + ["rocommunity pubX1 default -V qelepon", "rwcommunity newW3 default -V qelepon"]) + "\n"


def test_gateway_and_destinations(start_qelolt, unit_root, ports):
    port = start(start_qelolt, ports)
    gw = P + ".1.2.4.0"
    rc, out = set_(port, gw, "a", "0.0.0.0")
    assert rc != 0 and "Reason: wrongValue" in out
    assert set_(port, gw, "a", "10.0.0.254")[0] == 0
    log = (unit_root / "var" / "log" / "qelolt-host.log").read_text()
    assert "run: /sbin/route del default\n" in log
    assert "run: /sbin/route add default gw 10.0.0.254\n" in log
    # The third destination is the third trap2sink line.
    assert set_(port, P + ".1.2.10.0", "a", "192.0.2.7")[0] == 0
    sinks = [l for l in (unit_root / "mnt" / "snmpd.conf").read_text().splitlines()
             if l.startswith("trap2sink")]
    assert sinks[2] == "trap2sink 192.0.2.7 garnet"
    assert get(port, P + ".1.2.10.0") == f"{P}.1.2.10.0 = IpAddress: 192.0.2.7"


def test_sys_operate_reboots_after_answering(start_qelolt, unit_root, ports):
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    port = ports["snmp"]
    op = P + ".1.2.12.0"
    rc, out = set_(port, op, "i", "1")
    assert rc != 0 and "Reason: wrongValue" in out
    assert get(port, op) == f"{op} = INTEGER: 0"
    rc, out = set_(port, op, "i", "2")
    assert rc == 0 and f"{op} = INTEGER: 2" in out
    assert p.exited() is not None
    assert "System restart by Web/Ems!" in (unit_root / "mnt" / "log.txt").read_text()
