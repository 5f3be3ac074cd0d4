"""The uplink switch over the net-snmp tools: its global settings
(switchConfig, vlanMode, mirror, igmpsnooping, rstpConfig, swPortMacClear)
and its port tables (swPortStatusTable, swPortCfgTable, swPortBwTable), seen
in the simulated switch through its wire's control socket. The golden walks of a
fresh unit are in golden/ (run by test_snmp_system)."""
import pytest
from scapy.layers.l2 import ARP, Ether

from conftest import check_all, dump, port_field, snmp_ok as ok, snmp_refuse_all, wait_agent, wait_for
from test_snmp_tables import refused, value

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
    assert wait_agent(oprig.proc, ports["snmp"], "garnet"), oprig.proc.output()[-3000:]
    oprig.port = ports["snmp"]
    return oprig


def calls(w, call):
    return int(w.ctl("calls " + call).split()[1])


def test_switch_config_and_vlan_mode(unit):
    w, port = unit.wire, unit.port
    # One by one: PON n forwards to GE n only, and nothing is learned.
    ok(port, MODE, "i", "3")
    assert value(port, MODE) == "INTEGER: 3"

    def pon_to_its_ge(case):
        pon, ge = case
        egress = int(port_field(w, pon, "egress"), 16)
        assert egress & 0x1E00000 == 1 << ge, hex(egress)
        assert not int(port_field(w, pon, "learn"), 16) & BCM_PORT_LEARN_ARL
    check_all(zip(range(17, 21), range(21, 25)), pon_to_its_ge)
    ok(port, MODE, "i", "1")
    assert int(port_field(w, 17, "learn"), 16) & BCM_PORT_LEARN_ARL
    snmp_refuse_all(port, [("wrongValue", (MODE, "i", "6")), ("wrongValue", (MODE, "i", "0")),
                           ("notWritable", (SNI, "i", "1")), ("wrongValue", (AGING, "i", "-1")),
                           ("wrongValue", (AGING, "i", "65536")), ("wrongType", (AGING, "s", "100")),
                           ("wrongValue", (VLAN_MODE, "i", "0")), ("wrongValue", (VLAN_MODE, "i", "7"))])
    assert value(port, MODE) == "INTEGER: 1"

    before = calls(w, "bcm_l2_age_timer_set")
    ok(port, AGING, "i", "100")
    assert calls(w, "bcm_l2_age_timer_set") == before + 1
    assert dump(w, "l2")[0] == "l2 age=100"
    assert value(port, AGING) == "INTEGER: 100"

    def vlan_mode(case):
        v, shown = case
        ok(port, VLAN_MODE, "i", v)
        assert value(port, VLAN_MODE) == f"INTEGER: {shown}"
    check_all([("1", "1"), ("2", "2"), ("1", "1")], vlan_mode)


def mirror_line(w):
    return dump(w, "mirror")[0]


def test_mirror(unit):
    w, port = unit.wire, unit.port
    refused(port, "inconsistentValue", DEST, "i", "1")   # mirroring is off
    ok(port, MIRROR_ON, "i", "1")
    ok(port, DEST, "i", "4")
    assert value(port, DEST) == "INTEGER: 4"
    assert "dest=24" in mirror_line(w), mirror_line(w)
    refused(port, "wrongValue", DEST, "i", "5")
    refused(port, "wrongValue", MIRROR_ON, "i", "2")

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

    # No command and no saved line: read only.
    host = value(port, HOST_AGING)
    refused(port, "notWritable", HOST_AGING, "i", "2999")
    refused(port, "notWritable", ROUTER_AGING, "i", "100")
    assert value(port, HOST_AGING) == host
    ok(port, IGMP_ADMIN, "i", "2")   # disabling while off: nothing

    refused(port, "wrongValue", f"{RSTP}.2.0", "i", "4097")
    ok(port, f"{RSTP}.2.0", "i", "8192")
    assert value(port, f"{RSTP}.2.0") == "INTEGER: 8192"
    refused(port, "wrongValue", f"{RSTP}.3.0", "i", "41")
    refused(port, "inconsistentValue", f"{RSTP}.3.0", "i", "40")   # over twice the forward delay minus 1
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


PORT_STATUS, PORT_CFG, PORT_BW = (f"{Q}.3.{n}.1" for n in (1, 2, 6))


def test_port_settings_reach_the_switch(unit):
    w, port = unit.wire, unit.port
    ok(port, VLAN_MODE, "i", "1")   # the PVID reaches the switch in 802.1Q mode
    ok(port, f"{PORT_CFG}.9.1", "i", "100")
    assert port_field(w, 21, "pvid") == "100"
    assert value(port, f"{PORT_CFG}.9.1") == "INTEGER: 100"
    ok(port, f"{PORT_CFG}.4.1", "i", "2")
    assert port_field(w, 21, "speed") == "100" and port_field(w, 21, "autoneg") == "0", port_line(w, 21)
    ok(port, f"{PORT_CFG}.10.1", "i", "1")   # accepted, applied nowhere
    assert value(port, f"{PORT_CFG}.10.1") == "INTEGER: 0"
    ok(port, f"{PORT_CFG}.8.6", "i", "5", f"{PORT_CFG}.13.6", "i", "1")
    assert port_field(w, 18, "prio") == "5"
    snmp_refuse_all(port, [
        ("wrongValue", (f"{PORT_CFG}.9.1", "i", "4095")),
        ("wrongValue", (f"{PORT_CFG}.8.1", "i", "8")),
        ("wrongValue", (f"{PORT_CFG}.19.1", "i", "1000001")),
        ("wrongValue", (f"{PORT_CFG}.19.1", "i", "-1")),
        ("wrongValue", (f"{PORT_CFG}.10.1", "i", "2")),
        ("wrongValue", (f"{PORT_CFG}.6.1", "i", "0")),
        ("noCreation", (f"{PORT_CFG}.11.9", "i", "1")),
        ("noCreation", (f"{PORT_CFG}.11.0", "i", "1")),
        ("wrongType", (f"{PORT_CFG}.11.1", "s", "1")),
        ("wrongValue", (f"{PORT_CFG}.4.1", "i", "4")),   # 10 Gbit/s is shown, never set
        ("notWritable", (f"{PORT_CFG}.3.1", "i", "1")),   # the medium has no saved line
        ("inconsistentValue", (f"{PORT_CFG}.4.5", "i", "2")),   # no fixed speed on the PON side
        ("notWritable", (f"{PORT_STATUS}.5.1", "i", "1")),
        ("notWritable", (f"{PORT_BW}.2.1", "i", "1")),
    ])
    assert port_field(w, 21, "speed") == "100"

    # The first column that fails ends the SET; the ones before it stay applied.
    assert w.ctl("fail bcm_port_learn_modify -1") == "ok"   # learning off
    refused(port, "(genError)", f"{PORT_CFG}.11.1", "i", "2", f"{PORT_CFG}.20.1", "i", "2")
    assert port_field(w, 21, "enable") == "0"
    assert unit.proc.wait_output("swPortCfgTable column swPortLearning commit failed\n", 3)


def test_port_status_follows_the_link(unit):
    w, port = unit.wire, unit.port
    assert value(port, f"{PORT_STATUS}.5.1") == "INTEGER: 2"
    assert w.ctl("link 21 up 100 half") == "ok"
    want = ["INTEGER: 1", "INTEGER: 1", "INTEGER: 2", "INTEGER: 2"]
    cols = [f"{PORT_STATUS}.{c}.1" for c in (2, 5, 7, 8)]
    assert wait_for(lambda: [value(port, c) for c in cols] == want, 5), [value(port, c) for c in cols]
    assert value(port, f"{PORT_STATUS}.6.1") == "INTEGER: 2"
    assert value(port, f"{PORT_CFG}.4.1").startswith("INTEGER: ")


def port_line(w, n):
    return next(l for l in dump(w, "ports") if l.startswith(f"port {n} "))



def test_port_rates_on_the_model_clock(unit):
    w, port = unit.wire, unit.port
    assert w.ctl("link 22 up") == "ok"
    assert w.ctl("clock freeze").startswith("ok")
    assert value(port, f"{PORT_BW}.2.2") == "Counter32: 0"
    frame = Ether(dst="02:00:00:00:00:aa", src="02:00:00:00:00:22") / ARP() / (b"\0" * 1458)
    for _ in range(1000):
        w.send(22, frame)
    # Every frame counted before the clock moves on.
    assert wait_for(lambda: any(l.startswith("counter 22 ") and l.endswith("=1000") for l in dump(w, "counter")), 10), \
        dump(w, "counter")
    assert w.ctl("clock +1").startswith("ok")
    # The 1 s cache: the next load after it shows the rate, in bits per second.
    rate = lambda: int(value(port, f"{PORT_BW}.2.2").split()[1])
    assert wait_for(lambda: rate() > 0, 3), dump(w, "counter")
    assert abs(rate() - 12000000) <= 12000000 // 10, rate()
    assert value(port, f"{PORT_BW}.3.2") == "Counter32: 0"
