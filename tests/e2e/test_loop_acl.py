"""Loop detection and switch ACLs on the running system, seen on the simulated
switch's wire: the loop frames a port gets each second, a looped port found
and shut down, forged loop frames ignored, a cable between two front ports
found; an ACL bound to two ports as one drop entry that stops TCP to port 80
and nothing else."""
import time

from scapy.layers.inet import IP, TCP
from scapy.layers.l2 import Dot1Q, Ether

from conftest import bits, check_all, dump, port_field, system_mac, wait_for

BCAST = "ff:ff:ff:ff:ff:ff"
A = "02:00:00:00:00:0a"
B = "02:00:00:00:00:0b"


def log_text(root):
    path = root / "mnt" / "log.txt"
    return path.read_bytes().decode("latin-1") if path.exists() else ""


def test_a_loop_on_ge2_is_found_and_the_port_shut_down(oprig, unit_root):
    w, op = oprig.wire, oprig.op
    own = system_mac(unit_root)
    # GE 2 (switch port 22) only in VLAN 100; detection on with its 0x8400
    # rule, automatic shutdown without delay.
    for line in ("kpx_8021Q_vlan_set 1", "kpx_vlan_create 100 1", "kpx_vlan_member_add 100 22 1",
                 "kpx_vlan_member_del 1 22", "kpx_fp_ethtype_to_cpu 0x8400 1"):
        assert op(line) == "ok 0", line
    assert op("loop_detect_set 1 1 0 0 0") == "ok "
    assert w.ctl("link 22 up") == "ok"

    got = w.wait(22, 2, timeout=5)
    assert len(got) >= 2, got
    for f in got[:2]:
        raw = bytes(f)
        assert raw[:6] == b"\xff" * 6 and f.src == own
        assert raw[12:18] == bytes.fromhex("8100 0064 8400")
        assert raw[18:24] == b"\xa5" * 6

    # The same frame from another MAC is no loop.
    w.send(22, Ether(dst=BCAST, src=A) / Dot1Q(vlan=100, type=0x8400) / (b"\xa5" * 46))
    assert wait_for(lambda: op("loopDropCount").split()[2] == "1", 5), op("loopDropCount")
    assert op("loopPortStateGet 22") == "ok alarm=0 shutdown=0 vlan=0"
    assert port_field(w, 22, "enable") == "1"

    # The port's own frames coming back: found and disabled at once.
    assert w.ctl("reflect 22 on") == "ok"
    detected = " Detected loop form GE 2(VLAN 100).\r\n"
    disabled = " GE 2 was disabled success because of loop detected after 0s!\r\n"
    assert wait_for(lambda: disabled in log_text(unit_root), 5), log_text(unit_root)
    text = log_text(unit_root)
    assert text.index(detected) < text.index(disabled)
    assert port_field(w, 22, "enable") == "0"
    assert op("loopPortStateGet 22") == "ok alarm=1 shutdown=1 vlan=100"
    # Disabled, the port sends no more loop frames.
    assert w.ctl("reflect 22 off") == "ok"
    w.clear()
    time.sleep(1.5)
    assert w.frames(22) == []


def drops(op):
    """Loop frames not taken, by reason: short, foreign, vlan, not member,
    unsigned, stale."""
    words = op("loopDropCount").split()
    assert words[0] == "ok", words
    return dict(zip(("short", "foreign", "vlan", "member", "unsigned", "stale"), map(int, words[1:])))


def test_forged_loop_frames_shut_nothing_down_and_a_cable_between_front_ports_is_a_loop(oprig, unit_root):
    w, op = oprig.wire, oprig.op
    own = system_mac(unit_root)
    # PON 1 (port 17), GE 1 and GE 2 in VLAN 100 (the GE ports only there); every looped port, PON
    # ports too, shut down at once.
    for line in ("kpx_8021Q_vlan_set 1", "kpx_vlan_create 100 1", "kpx_vlan_member_add 100 17 1",
                 "kpx_vlan_member_add 100 21 1", "kpx_vlan_member_add 100 22 1", "kpx_vlan_member_del 1 21",
                 "kpx_vlan_member_del 1 22", "kpx_fp_ethtype_to_cpu 0x8400 1"):
        assert op(line) == "ok 0", line
    assert op("loop_detect_set 1 1 1 0 0") == "ok "
    for p in (17, 21, 22):
        assert w.ctl(f"link {p} up") == "ok"
    assert len(w.wait(22, 1, timeout=5)) >= 1

    # The frame as a subscriber can make it: the system MAC, the type and the
    # six 0xA5 bytes, without this unit's value behind them.
    forged = Ether(dst=BCAST, src=own) / Dot1Q(vlan=100, type=0x8400) / (b"\xa5" * 6)
    for n, port in enumerate((22, 17), 1):
        w.send(port, forged)
        assert wait_for(lambda: drops(op)["unsigned"] == n, 5), drops(op)
    time.sleep(0.5)
    assert drops(op)["unsigned"] == 2, drops(op)

    def untouched(port):
        assert op(f"loopPortStateGet {port}") == "ok alarm=0 shutdown=0 vlan=0"
        assert port_field(w, port, "enable") == "1"
    check_all((17, 21, 22), untouched, name=lambda port: f"port {port}")
    text = log_text(unit_root)
    assert "Detected loop" not in text and "was disabled" not in text, text

    # GE 1 and GE 2 joined by a cable: each gets the other's frames.
    assert w.ctl("patch 21 22") == "ok"
    assert wait_for(lambda: "0" in (port_field(w, 21, "enable"), port_field(w, 22, "enable")), 5), \
        log_text(unit_root)
    text = log_text(unit_root)
    assert "(VLAN 100).\r\n" in text and " Detected loop form GE " in text, text
    assert " was disabled success because of loop detected after 0s!\r\n" in text, text
    assert port_field(w, 17, "enable") == "1"
    assert drops(op)["unsigned"] == 2 and drops(op)["stale"] == 0, drops(op)


def test_a_deny_acl_on_two_ports_drops_tcp_80_only(oprig):
    w, op = oprig.wire, oprig.op
    for p in (21, 22, 23):
        assert w.ctl(f"link {p} up") == "ok"
    for line in ("acl_create 3000", "qelSwAclRuleAdd 3000 1", "qelSwAclRuleActionSet 3000 1 2",
                 "qelSwAclRuleMatchSet 3000 1 9 3", "qelSwAclRuleMatchSet 3000 1 5 80 80",
                 "qelSwAclInstall 3000 21"):
        assert op(line) == "ok 0", line

    def acl_entries():
        return [l for l in dump(w, "field") if l.startswith("entry ") and " q28=0x50/" in l]

    first = acl_entries()
    assert len(first) == 1 and f"q13={bits(21):#x}/" in first[0], first
    assert op("qelSwAclInstall 3000 22") == "ok 0"
    both = acl_entries()
    assert len(both) == 1, both
    assert f"q13={bits(21, 22):#x}/" in both[0] and "q30=0x6/0xff" in both[0] and "a39(0,0)" in both[0]
    assert both[0].split()[1] != first[0].split()[1]   # a new entry, the first destroyed

    tcp = Ether(dst=B, src=A) / IP(src="10.0.0.1", dst="10.0.0.2") / TCP(sport=1234, dport=80)
    w.send(21, tcp)
    w.send(21, Ether(dst=B, src=A) / IP(src="10.0.0.1", dst="10.0.0.2") / TCP(sport=1234, dport=81))
    got = w.wait(23, 1)
    time.sleep(0.3)
    got = w.frames(23)
    assert [f[TCP].dport for f in got] == [81], got

    assert op("qelSwAclPortCfgSave 22") == "ok 0 packet-filter install 3000|"
    assert op("qelSwAclCfgSave") == ("ok 1 acl 3000|rule 1|rule 1 action deny|rule 1 match ip-protocol tcp|"
                                     "rule 1 match dst-port 80|exit|")
