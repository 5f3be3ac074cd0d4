"""IGMP snooping against what subscribers can send: groups that share one
multicast MAC, and more groups than the table holds. Reports come from
olt-sim's ONUs through the chip; the router sits on GE1 (port 21)."""
import time

from scapy.contrib.igmp import IGMP
from scapy.layers.inet import IP, UDP
from scapy.layers.l2 import Dot1Q, Ether

from conftest import wait_for
from test_igmp import ROUTER, from_onu, igmp_frames, leave, mcast_entries, report, rig  # noqa: F401

MAC = "01:00:5e:01:01:01"
G1, TWIN = "239.1.1.1", "239.129.1.1"


def table(rig, group):
    """Ports (SDK bitmap) of the group's table entry in VLAN 100, None without one."""
    ans = rig.op(f"copyIgmpEntry 3 0x{int.from_bytes(bytes(map(int, group.split('.'))), 'big'):08x}")
    words = ans.split()
    assert words[:2] == ["ok", "0"], ans
    entries = [w.split("/") for w in words[3:]]
    return next((int(e[2], 16) for e in entries if e[1] == "100"), None)


def stream_reaches(w, group, mac):
    """Ports among 17 and 18 a router's frame for the group leaves."""
    w.clear()
    w.send(21, Ether(src=ROUTER, dst=mac) / Dot1Q(vlan=100) / IP(src="10.9.9.9", dst=group) /
           UDP(sport=5000, dport=5000) / (b"x" * 64))
    time.sleep(0.5)
    return [p for p in (17, 18) if [f for f in w.frames(p) if UDP in f]]


def test_groups_sharing_a_mac_keep_the_switch_entry_while_any_has_members(rig):
    w = rig.wire
    for line in ("qelIgmpModeSet 0", "qelIgmpRouterPort 1 100 21", "qelIgmpSnoopingFastLeaveSet 1"):
        assert rig.op(line) == "ok 0", line
    # PON 1 joins both groups, PON 2 the second: one switch entry, two groups.
    from_onu(rig, 0, report(G1))
    from_onu(rig, 0, report(TWIN))
    from_onu(rig, 1, report(TWIN))
    ports = (1 << 17) | (1 << 18) | (1 << 21)
    assert wait_for(lambda: mcast_entries(rig).get((MAC, 100)) == ports, 3), mcast_entries(rig)
    assert wait_for(lambda: table(rig, TWIN) == ports, 3), table(rig, TWIN)
    assert table(rig, G1) == (1 << 17) | (1 << 21)
    # PON 1 leaves the first group; it still listens to the second.
    from_onu(rig, 0, leave(G1))
    assert wait_for(lambda: table(rig, G1) is None, 3)
    time.sleep(0.3)
    assert mcast_entries(rig).get((MAC, 100)) == ports, mcast_entries(rig)
    assert stream_reaches(w, TWIN, MAC) == [17, 18]
    # Both leave the second group: the entry goes.
    from_onu(rig, 0, leave(TWIN))
    from_onu(rig, 1, leave(TWIN))
    assert wait_for(lambda: (MAC, 100) not in mcast_entries(rig), 3), mcast_entries(rig)
    assert table(rig, TWIN) is None
    assert rig.op("copyIgmpEntry 2 100").split()[:3] == ["ok", "0", "0"]
