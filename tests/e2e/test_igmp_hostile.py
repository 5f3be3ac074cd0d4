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
    """Ports among 17-19 a router's frame for the group leaves (with no
    switch entry it floods the VLAN)."""
    w.clear()
    w.send(21, Ether(src=ROUTER, dst=mac) / Dot1Q(vlan=100) / IP(src="10.9.9.9", dst=group) /
           UDP(sport=5000, dport=5000) / (b"x" * 64))
    time.sleep(0.5)
    return [p for p in (17, 18, 19) if [f for f in w.frames(p) if UDP in f]]


def test_groups_sharing_a_mac_keep_the_switch_entry_while_any_has_members(rig):
    w = rig.wire
    assert w.ctl("link 19 up") == "ok"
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
    # PON 1 leaves the first group; it still listens to the second (the
    # timer's pass a second later does not take the entry either).
    from_onu(rig, 0, leave(G1))
    assert wait_for(lambda: table(rig, G1) is None, 3)
    time.sleep(1.5)
    assert mcast_entries(rig).get((MAC, 100)) == ports, mcast_entries(rig)
    assert stream_reaches(w, TWIN, MAC) == [17, 18]
    # Both leave the second group: the entry goes.
    from_onu(rig, 0, leave(TWIN))
    from_onu(rig, 1, leave(TWIN))
    assert wait_for(lambda: (MAC, 100) not in mcast_entries(rig), 3), mcast_entries(rig)
    assert table(rig, TWIN) is None
    assert rig.op("copyIgmpEntry 2 100").split()[:3] == ["ok", "0", "0"]


def test_joins_beyond_the_full_table_are_refused_logged_and_not_relayed(rig, unit_root):
    w = rig.wire
    for line in ("qelIgmpModeSet 0", "qelIgmpRouterPort 1 100 21"):
        assert rig.op(line) == "ok 0", line
    # 300 groups from one ONU; 224.0.0.2 of VLAN 100 holds one of the 250 records.
    groups = [f"239.3.{i // 200}.{i % 200 + 1}" for i in range(300)]
    started = time.monotonic()
    for g in groups:
        from_onu(rig, 0, report(g))
    in_switch = lambda: len([k for k in mcast_entries(rig) if k[1] == 100 and k[0] != "01:00:5e:00:00:02"])
    assert wait_for(lambda: in_switch() == 249, 10), in_switch()
    assert wait_for(lambda: rig.op("igmp_group_full_count") == "ok 51", 5), rig.op("igmp_group_full_count")
    took = time.monotonic() - started
    time.sleep(0.5)
    relayed = [f[IGMP].gaddr for f in igmp_frames(w, 21) if f[IGMP].type == 0x16]
    assert relayed == groups[:249], (len(relayed), relayed[249:])
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    lines = log.count("IGMP group table is full")
    print(f"300 groups in {took:.1f} s: {in_switch()} in the switch, {len(relayed)} relayed, "
          f"{lines} log lines, counted {rig.op('igmp_group_full_count')}")
    assert "(igmpEntryAdd) IGMP group table is full, group 239.3.1.50 vid 100 port 17 not joined" in log
    assert 1 <= lines <= took + 1, lines


def test_a_refused_groups_stream_is_dropped_where_the_vlan_drops_unknown_multicast(rig):
    w = rig.wire
    for n in (19, 22):
        assert w.ctl(f"link {n} up") == "ok"
    for line in ("qelIgmpModeSet 0", "qelIgmpRouterPort 1 100 21"):
        assert rig.op(line) == "ok 0", line
    # A full table (224.0.0.2 of VLAN 100 holds one of the 250 records), then
    # PON 1 asks for one group more.
    for i in range(249):
        from_onu(rig, 1, report(f"239.4.{i // 200}.{i % 200 + 1}"))
    in_switch = lambda: len([k for k in mcast_entries(rig) if k[1] == 100 and k[0] != "01:00:5e:00:00:02"])
    assert wait_for(lambda: in_switch() == 249, 10), in_switch()
    assert rig.op("igmp_group_full_count") == "ok 0"
    refused, mac = "239.5.5.5", "01:00:5e:05:05:05"
    from_onu(rig, 0, report(refused))
    assert wait_for(lambda: rig.op("igmp_group_full_count") == "ok 1", 5), rig.op("igmp_group_full_count")
    assert (mac, 100) not in mcast_entries(rig)

    def reaches():
        w.clear()
        w.send(21, Ether(src=ROUTER, dst=mac) / Dot1Q(vlan=100) / IP(src="10.9.9.9", dst=refused) /
               UDP(sport=5000, dport=5000) / (b"x" * 64))
        time.sleep(0.5)
        return [p for p in (17, 18, 19, 22) if [f for f in w.frames(p) if UDP in f]]
    # Flooding unknown multicast, the VLAN floods it; dropping it, no port
    # gets it, and a refusal there is counted apart.
    assert rig.op("igmp_group_full_dropped_count") == "ok 0"
    assert reaches() == [17, 18, 19, 22]
    assert rig.op("qelIgmpSnoopingDropUnknownSet 1 100") == "ok 0"
    from_onu(rig, 0, report(refused))
    assert wait_for(lambda: rig.op("igmp_group_full_dropped_count") == "ok 1", 5)
    assert rig.op("igmp_group_full_count") == "ok 2"
    assert reaches() == []
    assert (mac, 100) not in mcast_entries(rig)
