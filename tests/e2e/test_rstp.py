"""RSTP on the uplinks seen from the switch's wire: BPDUs the system sends,
decoded by scapy's STP layer, port states in the switch, the switch's BPDU
flooding while RSTP is off."""
import time

from scapy.layers.l2 import LLC, STP, Dot3

from conftest import wait_for

BPDU_MAC = "01:80:c2:00:00:00"
PEER = "02:00:00:00:00:01"


def bpdus(wire, port):
    return [f for f in wire.frames(port) if STP in f]


def test_lone_port_proposes_every_two_seconds_then_forwards_as_edge(oprig):
    w = oprig.wire
    assert w.ctl("link 21 up") == "ok"
    assert oprig.op("rstpEnableHdl") == "ok 0"
    started = time.monotonic()
    assert "cache 1 mac=01:80:c2:00:00:00 mask=ff:ff:ff:ff:ff:ff flags=0x11" in w.ctl("dump cache")
    assert "01:80:c2:00:00:00" not in w.ctl("dump mcast")
    assert wait_for(lambda: len(bpdus(w, 21)) >= 3, 8)
    got = bpdus(w, 21)
    first = got[0]
    assert first[Dot3].len == 0x27
    assert first[LLC].dsap == first[LLC].ssap == 0x42
    assert first[STP].version == 2 and first[STP].bpdutype == 2
    assert first[STP].bpduflags & 0x0E == 0x0E                  # proposal, designated
    assert first[STP].portid == 0x8001
    assert first[STP].maxage == 20 and first[STP].hellotime == 2
    # Forwarding as an edge port 3 s after the start; proposals stop then.
    assert wait_for(lambda: oprig.op("rstpGetPort 0").startswith("ok state=4 role=DESIGNATED edge=1"), 6)
    assert 2.0 <= time.monotonic() - started <= 5.0
    assert "stp=4" in [l for l in w.ctl("dump ports").splitlines() if l.startswith("port 21 ")][0]
    w.clear()
    assert wait_for(lambda: len(bpdus(w, 21)) >= 1, 4)
    assert bpdus(w, 21)[0][STP].bpduflags == 0x3C                # designated, learning, forwarding


def test_rstp_off_the_switch_floods_bpdus_to_the_other_uplinks_once(oprig):
    w = oprig.wire
    for p in (21, 22, 23, 24):
        assert w.ctl(f"link {p} up") == "ok"
    bpdu = Dot3(dst=BPDU_MAC, src=PEER) / LLC(dsap=0x42, ssap=0x42, ctrl=3) / STP(rootmac=PEER, bridgemac=PEER)
    w.send(21, bpdu)
    for p in (22, 23, 24):
        assert wait_for(lambda: len(bpdus(w, p)) >= 1, 3), p
    time.sleep(0.5)
    assert [len(bpdus(w, p)) for p in (21, 22, 23, 24)] == [0, 1, 1, 1]
