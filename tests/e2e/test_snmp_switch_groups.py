"""The uplink switch's global settings over the net-snmp tools (switchConfig,
vlanMode, mirror, igmpsnooping, rstpConfig, swPortMacClear), seen in the
simulated switch through its wire's control socket. The golden walks of a
fresh unit are in golden/ (run by test_snmp_system)."""
import pytest
from scapy.layers.l2 import ARP, Ether

from conftest import dump, port_field, wait_for, wait_snmp
from test_snmp_tables import refused, set_, value

Q = ".1.3.6.1.4.1.47163.1.3.2"
MODE, SNI, AGING = Q + ".1.1.0", Q + ".1.2.0", Q + ".1.3.0"
VLAN_MODE = Q + ".4.4.1.0"
DEST, INGRESS, EGRESS, SRC_VLAN, MIRROR_ON = (f"{Q}.7.{n}.0" for n in range(1, 6))
IGMP_ADMIN, ROUTER_AGING, HOST_AGING = (f"{Q}.8.{n}.0" for n in range(1, 4))
RSTP = Q + ".6.1"
MAC_CLEAR = Q + ".3.5.0"
BCM_PORT_LEARN_ARL = 0x1


@pytest.fixture
def unit(oprig, ports):
    assert wait_snmp(ports["snmp"], "garnet")
    oprig.port = ports["snmp"]
    return oprig


def ok(port, *args):
    rc, out = set_(port, *args)
    assert rc == 0, out


def calls(w, call):
    return int(w.ctl("calls " + call).split()[1])


def test_switch_config_and_vlan_mode(unit):
    w, port = unit.wire, unit.port
    # One by one: PON n forwards to GE n only, and nothing is learned.
    ok(port, MODE, "i", "3")
    assert value(port, MODE) == "INTEGER: 3"
    for pon, ge in zip(range(17, 21), range(21, 25)):
        egress = int(port_field(w, pon, "egress"), 16)
        assert egress & 0x1E00000 == 1 << ge, (pon, hex(egress))
        assert not int(port_field(w, pon, "learn"), 16) & BCM_PORT_LEARN_ARL
    ok(port, MODE, "i", "1")
    assert int(port_field(w, 17, "learn"), 16) & BCM_PORT_LEARN_ARL
    for reason, args in [("notWritable", (MODE, "i", "6")), ("notWritable", (MODE, "i", "0")),
                         ("notWritable", (SNI, "i", "1")), ("commitFailed", (AGING, "i", "-1")),
                         ("wrongType", (AGING, "s", "100"))]:
        refused(port, reason, *args)
    assert value(port, MODE) == "INTEGER: 1"

    before = calls(w, "bcm_l2_age_timer_set")
    ok(port, AGING, "i", "100")
    assert calls(w, "bcm_l2_age_timer_set") == before + 1
    assert dump(w, "l2")[0] == "l2 age=100"
    assert value(port, AGING) == "INTEGER: 100"

    for v, shown in [("1", "1"), ("2", "2"), ("1", "1"), ("0", "2"), ("1", "1"), ("7", "2")]:
        ok(port, VLAN_MODE, "i", v)
        assert value(port, VLAN_MODE) == f"INTEGER: {shown}", v


def mirror_line(w):
    return dump(w, "mirror")[0]


def test_mirror(unit):
    w, port = unit.wire, unit.port
    refused(port, "commitFailed", DEST, "i", "1")   # mirroring is off
    ok(port, MIRROR_ON, "i", "1")
    ok(port, DEST, "i", "4")
    assert value(port, DEST) == "INTEGER: 4"
    assert "dest=24" in mirror_line(w), mirror_line(w)
    refused(port, "commitFailed", DEST, "i", "5")

    egress_ge1 = "Hex-STRING: 80 00 00 00"
    ok(port, EGRESS, "x", "80")
    assert value(port, EGRESS).strip() == egress_ge1
    assert "egress=0x200000" in mirror_line(w) and "ingress=0x0 " in mirror_line(w), mirror_line(w)
    ok(port, INGRESS, "x", "80")
    assert value(port, INGRESS).strip() == egress_ge1
    assert value(port, EGRESS).strip() == egress_ge1
    assert "ingress=0x200000" in mirror_line(w), mirror_line(w)
    ok(port, INGRESS, "x", "00")
    assert value(port, INGRESS).strip() == "Hex-STRING: 00 00 00 00"
    assert value(port, EGRESS).strip() == egress_ge1
    # PON 4 and GE 4 (the destination is refused as a source).
    ok(port, INGRESS, "x", "11")
    assert value(port, INGRESS).strip() == "Hex-STRING: 01 00 00 00"
    ok(port, SRC_VLAN, "x", "01")   # accepted, nothing kept
    assert value(port, SRC_VLAN).replace("\n", " ").split() == ["Hex-STRING:"] + ["00"] * 18

    ok(port, MIRROR_ON, "i", "0")
    assert value(port, MIRROR_ON) == "INTEGER: 0"
    assert value(port, DEST) == "INTEGER: 0"
    assert value(port, EGRESS).strip() == "Hex-STRING: 00 00 00 00"


def test_igmp_snooping_and_rstp_bridge(unit):
    w, port = unit.wire, unit.port
    ok(port, IGMP_ADMIN, "i", "1")
    assert value(port, IGMP_ADMIN) == "INTEGER: 1"
    assert "igmp_snooping 1" in dump(w, "mcast")
    ok(port, IGMP_ADMIN, "i", "2")
    assert value(port, IGMP_ADMIN) == "INTEGER: 2"
    assert "igmp_snooping 0" in dump(w, "mcast")

    refused(port, "commitFailed", HOST_AGING, "i", "3000")
    refused(port, "commitFailed", ROUTER_AGING, "i", "0")
    ok(port, HOST_AGING, "i", "2999")
    assert value(port, HOST_AGING) == "INTEGER: 2999"
    ok(port, IGMP_ADMIN, "i", "2")   # disabling while off: nothing

    refused(port, "commitFailed", f"{RSTP}.2.0", "i", "4097")
    ok(port, f"{RSTP}.2.0", "i", "8192")
    assert value(port, f"{RSTP}.2.0") == "INTEGER: 8192"
    refused(port, "commitFailed", f"{RSTP}.3.0", "i", "41")
    refused(port, "notWritable", f"{RSTP}.6.0", "x", "000000000001")
    refused(port, "notWritable", f"{RSTP}.10.0", "i", "1")
    ok(port, f"{RSTP}.1.0", "i", "1")
    assert value(port, f"{RSTP}.1.0") == "INTEGER: 1"
    ok(port, f"{RSTP}.1.0", "i", "2")
    assert value(port, f"{RSTP}.1.0") == "INTEGER: 2"


def l2_macs(w):
    return {l.split()[1]: l for l in dump(w, "l2")[1:]}


def test_mac_clear_keeps_static_and_low_port_entries(unit):
    w, port = unit.wire, unit.port
    for p in (2, 21, 22):
        assert w.ctl(f"link {p} up") == "ok"
    learned = {21: "02:00:00:00:00:21", 22: "02:00:00:00:00:22", 2: "02:00:00:00:00:02"}
    for p, mac in learned.items():
        w.send(p, Ether(dst="ff:ff:ff:ff:ff:ff", src=mac) / ARP())
    assert wait_for(lambda: set(learned.values()) <= set(l2_macs(w)), 5), dump(w, "l2")
    assert unit.op("kpx_unicast_static_addr_add 23 02:00:00:00:00:23 1").startswith("ok")
    refused(port, "commitFailed", MAC_CLEAR, "i", "1")
    assert set(learned.values()) <= set(l2_macs(w))
    ok(port, MAC_CLEAR, "i", "2")
    macs = l2_macs(w)
    assert learned[21] not in macs and learned[22] not in macs, macs
    assert learned[2] in macs and "02:00:00:00:00:23" in macs, macs
    assert value(port, MAC_CLEAR) == "INTEGER: 0"
