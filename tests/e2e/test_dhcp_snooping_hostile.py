"""DHCP snooping against hostile subscribers, end to end: an ONU that does
not answer its option 82 look-up, a flood of DISCOVERs from made-up clients,
frames carrying option 82 twice, and binding files that do not hold what a
unit writes. Frames come from olt-sim's ONUs and scapy peers on the wire."""
import time

from scapy.layers.dhcp import DHCP
from scapy.layers.l2 import Ether

from conftest import wait_for
from test_dhcp_snooping import bindings, dhcp, ok, relay_info, snooping, unit  # noqa: F401

# olt-sim answers an OAM request after this much at most; the unit's wait for
# a CTC answer is about 3.4 s.
OAM_TIMEOUT = 4.0


def discover(client):
    frame = dhcp(1, "discover", src=client)
    frame[Ether].src = client
    frame["BOOTP"].chaddr = bytes.fromhex(client.replace(":", ""))
    return frame


def from_pon(rig, pon, llid, frame):
    assert rig.sim.cmd(f"packet {pon} {llid} " + bytes(frame).hex()) == "ok"


def chaddrs(frames):
    return [f["BOOTP"].chaddr[:6].hex(":") for f in frames if DHCP in f]


def test_a_silent_onu_does_not_hold_the_other_subscribers(unit, wire):
    rig = unit
    snooping(rig)
    assert rig.sim.cmd("onu silent 0 3 on") == "ok"

    # The first frame of the silent ONU waits one OAM time-out at most and
    # goes up with option 82 naming no UNI.
    sent = time.monotonic()
    from_pon(rig, 0, 3, discover("02:00:00:00:0d:00"))
    assert wait_for(lambda: len(wire.frames(21)) == 1, OAM_TIMEOUT + 2, 0.02), wire.frames(21)
    first = time.monotonic() - sent
    assert first <= OAM_TIMEOUT + 1, first
    assert relay_info(wire.frames(21)[0])[7] == 0

    # The ONU is not asked again for a while: three more of its frames and one
    # from another PON all go up at once.
    wire.clear()
    sent = time.monotonic()
    for n in range(1, 4):
        from_pon(rig, 0, 3, discover(f"02:00:00:00:0d:0{n}"))
    from_pon(rig, 1, 3, discover("02:00:00:00:0e:01"))
    assert wait_for(lambda: "02:00:00:00:0e:01" in chaddrs(wire.frames(21)), 30, 0.02), \
        chaddrs(wire.frames(21))
    other = time.monotonic() - sent
    assert wait_for(lambda: len(wire.frames(21)) == 4, 30, 0.02)
    everything = time.monotonic() - sent
    print(f"silent ONU: first frame {first:.2f} s, other PON {other:.2f} s, all four {everything:.2f} s")
    assert other < 2 and everything < 2, (other, everything)
    assert all(relay_info(f)[7] == 0 for f in wire.frames(21))


def relay_infos(frame):
    return [o[1] for o in frame[DHCP].options if isinstance(o, tuple) and o[0] == "relay_agent_information"]


def test_a_second_option82_reaches_neither_server_nor_client(unit, wire):
    rig = unit
    snooping(rig)
    ok(rig, "kpx_dhcp_option82_policy_set 2")
    ok(rig, "kpx_dhcp_option82_policy_set 3", "1")
    forged = [("relay_agent_information", b"\x01\x02\xab\xcd"), ("hostname", b"x"),
              ("relay_agent_information", b"\x02\x03\xef\x01\x02")]
    from_pon(rig, 0, 3, dhcp(1, "discover", forged))
    up = wire.wait(21, 1)
    assert len(up) == 1
    infos = relay_infos(up[0])
    assert len(infos) == 1 and infos[0][:7] == bytes.fromhex("010f0001000104"), up[0][DHCP].options
    wire.send(21, dhcp(2, "ack", [("lease_time", 600), *forged], yiaddr="10.0.0.9"))
    down = wire.wait(17, 1)
    assert len(down) == 1 and relay_infos(down[0]) == [], down[0][DHCP].options
    assert ("hostname", b"x") in down[0][DHCP].options
