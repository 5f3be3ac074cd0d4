"""The switch's management interfaces, VLANs, trunks and RSTP ports over the
net-snmp tools (netInterfaceTable, qVlanTable, trunkGroupTable,
rstpPortTable), checked in the host log and the simulated switch."""
import time

import pytest

from conftest import host_runs, wait_for, wait_snmp
from test_snmp_tables import refused, set_, value, walk

Q = ".1.3.6.1.4.1.47163.1.3.2"
NET = Q + ".2.1.1"


@pytest.fixture
def unit(oprig, ports):
    assert wait_snmp(ports["snmp"], "garnet")
    oprig.port = ports["snmp"]
    return oprig


def ok(port, *args):
    rc, out = set_(port, *args)
    assert rc == 0, out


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

    for reason, args in [
        ("wrongValue", (f"{NET}.5.1", "a", "0.0.0.0")),
        ("(genError)", (f"{NET}.3.2", "a", "0.0.0.0")),
        ("(genError)", (f"{NET}.6.1", "i", "4093")),
        ("wrongValue", (f"{NET}.6.1", "i", "0")),
        ("wrongValue", (f"{NET}.6.1", "i", "4095")),
        ("(genError)", (f"{NET}.7.1", "i", "1")),
        ("wrongValue", (f"{NET}.7.1", "i", "3")),
        ("notWritable", (f"{NET}.2.1", "s", "x")),
        ("notWritable", (f"{NET}.8.2", "i", "2")),
        ("noCreation", (f"{NET}.3.3", "a", "10.1.1.1")),
    ]:
        refused(port, reason, *args)
    assert unit.proc.wait_output("netInterfaceTable column ifVlan commit failed")
    assert len(host_runs(unit_root)) == runs

    # The management port's link shows after the reload.
    assert w.ctl("link 2 up") == "ok"
    time.sleep(3.5)
    assert value(port, f"{NET}.8.2") == "INTEGER: 2"
    assert value(port, f"{NET}.8.1") == "INTEGER: 2"
