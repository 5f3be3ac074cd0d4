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
    assert "cache 1 mac=01:80:c2:00:00:00 mask=ff:ff:ff:ff:ff:ff flags=0x14 prio=7" in w.ctl("dump cache")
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
    assert wait_for(lambda: all(bpdus(w, p) for p in (22, 23, 24)), 3), [len(bpdus(w, p)) for p in (21, 22, 23, 24)]
    time.sleep(0.5)
    assert [len(bpdus(w, p)) for p in (21, 22, 23, 24)] == [0, 1, 1, 1]


def peer_bpdu(port_id, root=4096, flags=0x0E, version=2, bpdutype=2, tags=0):
    """A BPDU from the peer bridge (its own root unless told otherwise)."""
    stp = STP(version=version, bpdutype=bpdutype, bpduflags=flags, rootid=root, rootmac=PEER, pathcost=0,
              bridgeid=root, bridgemac=PEER, portid=port_id, age=0, maxage=20, hellotime=2, fwddelay=15)
    if not tags:
        return Dot3(dst=BPDU_MAC, src=PEER) / LLC(dsap=0x42, ssap=0x42, ctrl=3) / stp
    from scapy.layers.l2 import Dot1Q, Ether
    payload = LLC(dsap=0x42, ssap=0x42, ctrl=3) / stp
    frame = Ether(dst=BPDU_MAC, src=PEER, type=0x8100)
    for i in range(tags):
        frame = frame / Dot1Q(vlan=1, type=0x8100 if i < tags - 1 else len(payload))
    return frame / payload


def receiving(oprig, *ports):
    for p in ports:
        assert oprig.wire.ctl(f"link {p} up") == "ok"
    assert oprig.op("rstpEnableHdl") == "ok 0"


def test_better_peer_gives_a_root_port_with_agreement_and_an_alternate(oprig):
    w = oprig.wire
    receiving(oprig, 21, 22)
    w.send(22, peer_bpdu(0x8002))
    w.send(21, peer_bpdu(0x8001))
    assert wait_for(lambda: oprig.op("rstpGetPort 0").startswith("ok state=4 role=ROOTPORT"), 3)
    assert wait_for(lambda: oprig.op("rstpGetPort 1").startswith("ok state=1 role=ALTERNATE"), 3)
    agreements = lambda: [f for f in bpdus(w, 21) if f[STP].bpduflags & 0x4C == 0x48]
    assert wait_for(lambda: agreements(), 3)
    assert agreements()[0][STP].rootid == 4096
    ports = {l.split()[1]: l for l in w.ctl("dump ports").splitlines() if l.startswith("port ")}
    assert "stp=4" in ports["21"] and "stp=1" in ports["22"]


def test_worse_peer_agreeing_to_the_proposal_forwards_at_once(oprig):
    w = oprig.wire
    receiving(oprig, 21)
    started = time.monotonic()
    assert wait_for(lambda: bpdus(w, 21), 3)
    w.send(21, peer_bpdu(0x8001, root=61440, flags=0x48))        # agreement, root port
    assert wait_for(lambda: oprig.op("rstpGetPort 0").startswith("ok state=4 role=DESIGNATED edge=0"), 2)
    assert time.monotonic() - started < 2.5                       # before the edge delay would


def test_stp_peer_gets_config_bpdus_after_the_migration_delay(oprig):
    w = oprig.wire
    receiving(oprig, 21)
    config = peer_bpdu(0x8001, root=61440, flags=0, version=0, bpdutype=0)
    end = time.monotonic() + 7
    while time.monotonic() < end and not any(f[Dot3].len == 0x26 for f in bpdus(w, 21)):
        w.send(21, config)
        time.sleep(1)
    got = [f for f in bpdus(w, 21) if f[Dot3].len == 0x26]
    assert got, [f[Dot3].len for f in bpdus(w, 21)]
    assert got[0][STP].version == 0 and got[0][STP].bpdutype == 0
    assert oprig.op("rstpGetPort 0").endswith("mode=0")


def test_bpdu_with_four_tags_is_logged_broken(oprig, unit_root):
    receiving(oprig, 21)
    oprig.wire.send(21, peer_bpdu(0x8001, tags=4))
    log = unit_root / "mnt" / "log.txt"
    text = b"[rstpParseBpdu:97]Bpdu is broken, idx 3, lt 0x8100\r\n"
    assert wait_for(lambda: log.exists() and text in log.read_bytes(), 5)
