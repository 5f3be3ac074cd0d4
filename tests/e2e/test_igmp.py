"""IGMP snooping, proxy and IPTV join control seen from outside: reports
and leaves sent by olt-sim's ONUs through the chip, queries and multicast
streams from a router on the switch's wire, the switch's multicast entries,
the frames the system sends up, and the multicast control OAM the ONU gets."""
import time

import pytest
from scapy.contrib.igmp import IGMP
from scapy.contrib.igmpv3 import IGMPv3, IGMPv3gr, IGMPv3mr
from scapy.layers.inet import IP, UDP
from scapy.layers.l2 import Dot1Q, Ether

from conftest import wait_for

ROUTER = "02:00:00:00:00:21"
ONU_SRC = "02:00:00:00:00:35"
G1 = "239.1.1.1"
CHANNEL = "239.1.2.3"


@pytest.fixture
def rig(units, wire):
    """oprig with ONUs that come online by themselves (two of each PON, on
    LLIDs 0 and 1), VLAN 100 tagged on ports 17-24, links up on 17, 18 and
    21, IGMP snooping on."""
    rig = units(onus=2)
    for line in ["kpx_vlan_create 100 1"] + [f"kpx_vlan_member_add 100 {n} 1" for n in range(17, 25)] + \
            ["kpx_igmpsnooping_set 1"]:
        assert rig.op(line) == "ok 0", line
    for n in (17, 18, 21):
        assert wire.ctl(f"link {n} up") == "ok"
    return rig


def from_onu(rig, pon, frame):
    assert rig.sim.cmd(f"packet {pon} 0 {bytes(frame).hex()}") == "ok"


def report(group, vlan=100):
    return Ether(src=ONU_SRC) / Dot1Q(vlan=vlan) / IP(src="10.0.0.35", dst=group, ttl=1) / IGMP(type=0x16, gaddr=group)


def leave(group, vlan=100):
    return Ether(src=ONU_SRC) / Dot1Q(vlan=vlan) / IP(src="10.0.0.35", dst="224.0.0.2", ttl=1) / \
        IGMP(type=0x17, gaddr=group)


def mcast_entries(rig):
    """The switch's multicast entries as {(mac, vlan): port bitmap}."""
    out = {}
    for line in rig.wire.ctl("dump mcast").splitlines():
        if line.startswith("mcast "):
            words = line.split()
            kv = dict(w.split("=") for w in words[2:])
            out[(words[1], int(kv["vlan"]))] = int(kv["pbmp"], 16)
    return out


def igmp_frames(wire, port):
    return [f for f in wire.frames(port) if IGMP in f or IGMPv3 in f]


def inet_checksum(data):
    """RFC 1071 sum of the bytes: 0 over a header that carries its checksum."""
    s = sum(int.from_bytes(data[i:i + 2], "big") for i in range(0, len(data) - 1, 2))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def test_snooping_joins_relays_and_switches_the_stream(rig):
    w = rig.wire
    assert rig.op("qelIgmpModeSet 0") == "ok 0"
    assert rig.op("qelIgmpRouterPort 1 100 21") == "ok 0"
    from_onu(rig, 0, report(G1))
    assert wait_for(lambda: mcast_entries(rig).get(("01:00:5e:01:01:01", 100)) == (1 << 17) | (1 << 21), 5), \
        mcast_entries(rig)
    assert wait_for(lambda: len(igmp_frames(w, 21)) == 1, 3)
    up = igmp_frames(w, 21)[0]
    assert up[IGMP].type == 0x16 and up[IGMP].gaddr == G1 and up[Dot1Q].vlan == 100
    # The router's stream reaches the member's port only.
    w.clear()
    stream = Ether(src=ROUTER, dst="01:00:5e:01:01:01") / Dot1Q(vlan=100) / IP(src="10.9.9.9", dst=G1) / \
        UDP(sport=5000, dport=5000) / (b"x" * 64)
    w.send(21, stream)
    assert wait_for(lambda: len([f for f in w.frames(17) if UDP in f]) == 1, 3)
    time.sleep(0.3)
    assert not [f for f in w.frames(18) if UDP in f]
    # A general query from the router goes to the VLAN's ports but the router port.
    w.clear()
    query = Ether(src=ROUTER, dst="01:00:5e:00:00:01") / Dot1Q(vlan=100) / \
        IP(src="10.9.9.9", dst="224.0.0.1", ttl=1) / IGMP(type=0x11, mrcode=100, gaddr="0.0.0.0")
    w.send(21, query)
    assert wait_for(lambda: len(igmp_frames(w, 17)) == 1 and len(igmp_frames(w, 18)) == 1, 3)
    time.sleep(0.3)
    assert not igmp_frames(w, 21)
    assert igmp_frames(w, 17)[0][IGMP].type == 0x11
    # Nothing changes for a link-local group or an ONU in controllable mode.
    before = mcast_entries(rig)
    from_onu(rig, 0, report("224.0.0.22"))
    assert rig.op("qelOnuIgmpAdminSet 0 1 0 1") == "ok 3"
    from_onu(rig, 1, report("239.1.1.9"))
    time.sleep(0.5)
    assert mcast_entries(rig) == before
    # Without fast leave the port stays for the max response time (3 s here).
    assert rig.op("qelIgmpQueryMaxRspTimeSet 3") == "ok 0"
    from_onu(rig, 0, leave(G1))
    time.sleep(1.0)
    assert ("01:00:5e:01:01:01", 100) in mcast_entries(rig)
    assert wait_for(lambda: ("01:00:5e:01:01:01", 100) not in mcast_entries(rig), 4)


def test_proxy_general_queries_keep_their_interval_from_an_idle_timer(rig):
    """With no group the timer thread sleeps: the mode change wakes it, and the
    general queries leave at their interval across the seconds it skips."""
    w = rig.wire
    for line in ("kpx_8021Q_vlan_set 1", "qelMulvlanAdd 100", "qelIgmpRobustnessSet 1", "qelIgmpQueryIntervalSet 3"):
        assert rig.op(line) == "ok 0", line
    time.sleep(2.0)   # asleep: no timer runs with IGMP in no mode
    w.clear()
    assert rig.op("qelIgmpModeSet 1") == "ok 0"
    start = time.monotonic()
    at = []
    for n in (1, 2, 3):
        assert wait_for(lambda: len([f for f in igmp_frames(w, 17) if f[IGMP].type == 0x11]) >= n, 8), (n, at)
        at.append(time.monotonic() - start)
    assert 2.0 <= at[0] <= 4.5, at   # the interval from the change, not the idle wait
    for a, b in zip(at, at[1:]):
        assert 2.5 <= b - a <= 4.0, at


def test_proxy_reports_for_its_members_and_leaves_when_the_last_is_silent(rig):
    w = rig.wire
    assert rig.op("qelIgmpModeSet 1") == "ok 0"
    assert rig.op("qelIgmpRouterPort 1 100 21") == "ok 0"
    from_onu(rig, 0, report(G1))
    assert wait_for(lambda: len(igmp_frames(w, 21)) == 2, 3)
    time.sleep(0.3)
    ups = igmp_frames(w, 21)
    assert len(ups) == 2
    for f in ups:
        assert f.src != ONU_SRC                      # the member's own is not relayed
        assert f[Dot1Q].vlan == 100
        assert f[IGMP].type == 0x16 and f[IGMP].gaddr == G1 and f[IP].ttl == 1
        assert f[IP].src == "192.168.100.254"
        raw = bytes(f[IP])
        assert inet_checksum(raw[:20]) == 0 and inet_checksum(raw[20:28]) == 0
    # A second member (PON 2's ONU) gives no report.
    from_onu(rig, 1, report(G1))
    assert wait_for(lambda: mcast_entries(rig).get(("01:00:5e:01:01:01", 100)) == 0x260000, 3)
    time.sleep(0.3)
    assert len(igmp_frames(w, 21)) == 2
    # Robustness 1, max response 1 s, interval 2 s: silent members go after
    # 3 s and the leave goes up once.
    w.clear()
    for line in ("qelIgmpRobustnessSet 1", "qelIgmpQueryMaxRspTimeSet 1", "qelIgmpQueryIntervalSet 2"):
        assert rig.op(line) == "ok 0"
    assert wait_for(lambda: ("01:00:5e:01:01:01", 100) not in mcast_entries(rig), 6)
    assert wait_for(lambda: [f for f in igmp_frames(w, 21) if f[IGMP].type == 0x17], 2)
    leaves = [f for f in igmp_frames(w, 21) if f[IGMP].type == 0x17]
    assert len(leaves) == 1 and leaves[0][IGMP].gaddr == G1


def test_igmpv3_records_join_and_leave_and_the_table_holds_250(rig):
    assert rig.op("qelIgmpModeSet 0") == "ok 0"
    assert rig.op("qelIgmpSnoopingFastLeaveSet 1") == "ok 0"
    g2 = "239.1.1.2"
    from_onu(rig, 0, report(g2))
    assert wait_for(lambda: ("01:00:5e:01:01:02", 100) in mcast_entries(rig), 3)
    v3 = Ether(src=ONU_SRC) / Dot1Q(vlan=100) / IP(src="10.0.0.35", dst="224.0.0.22", ttl=1) / \
        IGMPv3(type=0x22) / IGMPv3mr(records=[IGMPv3gr(rtype=4, maddr=G1), IGMPv3gr(rtype=3, maddr=g2)])
    from_onu(rig, 0, v3)
    assert wait_for(lambda: ("01:00:5e:01:01:01", 100) in mcast_entries(rig)
                    and ("01:00:5e:01:01:02", 100) not in mcast_entries(rig), 3), mcast_entries(rig)
    # 251 groups in two reports: 250 go in, the last is refused.
    groups = [f"239.2.{i // 200}.{i % 200 + 1}" for i in range(250)]
    for part in (groups[:125], groups[125:]):
        from_onu(rig, 0, Ether(src=ONU_SRC) / Dot1Q(vlan=100) / IP(src="10.0.0.35", dst="224.0.0.22", ttl=1) /
                 IGMPv3(type=0x22) / IGMPv3mr(records=[IGMPv3gr(rtype=4, maddr=g) for g in part]))
    groups_in_100 = lambda: len([k for k in mcast_entries(rig) if k[1] == 100])
    assert wait_for(lambda: groups_in_100() == 250, 5), groups_in_100()
    time.sleep(0.3)
    assert ("01:00:5e:02:01:32", 100) not in mcast_entries(rig)   # 239.2.1.50, the 251st
    assert rig.op("copyIgmpEntry 3 0xef020132") == "ok 0 0"


def oams(rig):
    """The multicast control frames (branch 0xC7, leaf 0x0044) ONU 1 of PON 1 got."""
    ans = rig.sim.cmd("onu frames 0 0")
    assert ans.startswith("ok"), ans
    return [bytes.fromhex(h) for h in ans.split()[1:] if h[44:50] == "c70044"]


@pytest.fixture
def ctc(rig):
    """CTC mode: user 1 (PON 1, ONT 1, VLAN 35) bound to profile 1, program 1
    (239.1.2.0-239.1.2.255 in multicast VLAN 100); the ONU in controllable mode."""
    assert rig.op("qelOnuIgmpAdminSet 0 0 0 1") == "ok 3"   # ONU_RSP_OK
    for line in ("qelIgmpModeSet 2", "qelIgmpRouterPort 1 100 21",
                 "qelProgramList 0xef010200 0xef0102ff 1 1 100", "qelIptvUserList 17 1 35 1 1 4 1",
                 "qelIptvProfileIndex 1 1"):
        assert rig.op(line) == "ok 0", line
    return rig


def test_ctc_join_and_leave_program_the_onu(ctc):
    assert ctc.op("qelIptvProfileMember 1 1 1 1 32") == "ok 0"
    assert ctc.op("qelIptvControlAdd 1 1") == "ok 0"
    from_onu(ctc, 0, report(CHANNEL, vlan=35))
    assert wait_for(lambda: len(oams(ctc)) == 1, 5)
    f = oams(ctc)[0]
    assert len(f) == 60
    assert f[26] == 1
    assert f[29:39] == bytes.fromhex("00230064" "01005e010203")
    assert wait_for(lambda: ("01:00:5e:01:02:03", 100) in mcast_entries(ctc), 3)
    assert ctc.op("copyIptvUser 1") == "ok online=1 max=4"
    from_onu(ctc, 0, leave(CHANNEL, vlan=35))
    assert wait_for(lambda: len(oams(ctc)) == 2, 5)
    assert oams(ctc)[1][26] == 0
    assert ctc.op("copyIptvUser 1") == "ok online=0 max=4"


def test_ctc_preview_plays_then_refuses_within_its_interval(ctc):
    assert ctc.op("qelIptvPreviewProfile 10 20 2 1 1") == "ok 0"
    assert ctc.op("qelIptvProfileMember 1 1 1 2 1") == "ok 0"
    assert ctc.op("qelIptvControlAdd 1 1") == "ok 0"
    from_onu(ctc, 0, report(CHANNEL, vlan=35))
    assert wait_for(lambda: len(oams(ctc)) == 1, 5)
    started = time.monotonic()
    assert oams(ctc)[0][26] == 1
    assert wait_for(lambda: len(oams(ctc)) == 2, 14)
    assert 8.5 <= time.monotonic() - started <= 12.5
    assert oams(ctc)[1][26] == 0
    from_onu(ctc, 0, report(CHANNEL, vlan=35))
    time.sleep(1.0)
    assert len(oams(ctc)) == 2
