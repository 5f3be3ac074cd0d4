"""RSTP under floods: of subscriber frames, and of BPDUs from one uplink peer.

A root bridge on GE1 (port 21)
sends its BPDUs every hello time while GE2 (port 22) takes DHCP DISCOVERs
from several senders as fast as the switch's wire accepts them, above what
the CPU path lets through; GE1 must stay the root port every second of it.
The bridge's hello time is 1 s, so its information ages after 3 s without a
BPDU.

How far above the budget the flood goes depends on this machine's speed, so
the switch's own count of the frames its CPU path dropped, by port, is read:
GE2's must grow (the flood went over the budget) and GE1's must stay 0 (not
one BPDU was lost on the way up).

The flood is not decoded on the way out: only the ports' control socket is
used, so the switch never waits for a slow reader of its frames."""
import os
import socket
import subprocess
import threading
import time

from scapy.layers.dhcp import BOOTP, DHCP
from scapy.layers.inet import IP, UDP
from scapy.layers.l2 import STP, Ether

from conftest import OPRIG, Oprig, ctl_done, unit_log, unix_request, unit_started, wait_for
from test_rstp import PEER, bpdus, peer_bpdu

FLOOD_SECONDS = 30
FLOOD_SENDERS = 4
HELLO = 1

# Sends the frames of a file (2-byte length, frame) to a wire port in a loop
# for the given seconds, then prints how many went.
FLOOD = r"""
import socket, sys, time
path, data, seconds = sys.argv[1], open(sys.argv[2], "rb").read(), float(sys.argv[3])
frames, i = [], 0
while i < len(data):
    n = int.from_bytes(data[i:i + 2], "big")
    frames.append(data[i + 2:i + 2 + n])
    i += 2 + n
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.settimeout(1.0)
sent, end = 0, time.monotonic() + seconds
while time.monotonic() < end:
    for f in frames:
        try:
            s.sendto(f, path)
            sent += 1
        except (socket.timeout, BlockingIOError):
            pass
print(sent, flush=True)
"""


def discovers(n):
    out = b""
    for i in range(n):
        mac = f"02:00:5e:{i >> 8:02x}:{i & 0xff:02x}:01"
        f = bytes(Ether(src=mac, dst="ff:ff:ff:ff:ff:ff") / IP(src="0.0.0.0", dst="255.255.255.255") /
                  UDP(sport=68, dport=67) / BOOTP(op=1, chaddr=bytes.fromhex(mac.replace(":", "")), xid=i) /
                  DHCP(options=[("message-type", "discover"), "end"]))
        out += len(f).to_bytes(2, "big") + f
    return out


def cpu_dropped(ctl):
    """{port: frames of that port the CPU path's rates dropped} from the
    switch's dump."""
    out = {}
    for line in ctl("dump rx").splitlines():
        if line.startswith("rx dropped "):
            port, n = line.split()[2].split("=")
            out[int(port)] = int(n)
    return out



def end_flood(floods, stop, bridge, peer):
    """Ends the flood senders still running, then the peer bridge thread."""
    for f in floods:
        if f.poll() is None:
            f.kill()
            f.wait()
    stop.set()
    bridge.join(3)
    peer.close()

def test_a_dhcp_flood_on_ge2_does_not_take_ge1_root_port(start_qelolt, unit_root, tmp_path):
    wire = tmp_path / "wire"
    wire.mkdir()
    path = str(unit_root / "tmp" / "oprig.sock")
    p = start_qelolt("--switch-wire", str(wire), binary=OPRIG, env=dict(os.environ, QEL_OPRIG=path))
    assert unit_started(p), p.output()
    rig = Oprig(p, path, None)
    ctl = lambda line: unix_request(str(wire / "ctl"), line, ctl_done)
    for port in (21, 22):
        assert ctl(f"link {port} up") == "ok"
    for line in ("rstpEnableHdl", "kpx_dhcpsnooping_set 1", "kpx_dhcp_vlan_add 1", "kpx_dhcp_trust_port_set 21"):
        assert rig.op(line) == "ok 0", line

    # The root bridge: a proposal first, then a BPDU every hello time.
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    stop = threading.Event()

    def root_bridge():
        flags = 0x0E
        while not stop.is_set():
            bpdu = peer_bpdu(0x8001, flags=flags)
            bpdu[STP].hellotime = HELLO
            peer.sendto(bytes(bpdu), str(wire / "p21"))
            flags = 0x3C
            stop.wait(HELLO)
    bridge = threading.Thread(target=root_bridge, daemon=True)
    bridge.start()
    role = lambda: rig.op("rstpGetPort 0")
    floods = []
    try:
        assert wait_for(lambda: role().startswith("ok state=4 role=ROOTPORT"), 8), role()

        frames = tmp_path / "discovers.bin"
        frames.write_bytes(discovers(256))
        before = cpu_dropped(ctl)
        floods = [subprocess.Popen(["/usr/bin/python3", "-c", FLOOD, str(wire / "p22"), str(frames),
                                    str(FLOOD_SECONDS)], stdout=subprocess.PIPE, text=True)
                  for _ in range(FLOOD_SENDERS)]
        started = time.monotonic()
        lost = []
        for second in range(1, FLOOD_SECONDS + 1):
            time.sleep(max(0.0, started + second - time.monotonic()))
            answer = role()
            if "role=ROOTPORT" not in answer:
                lost.append((second, answer))
        sent = sum(int(f.communicate(timeout=30)[0]) for f in floods)
        dropped = cpu_dropped(ctl)
    finally:
        end_flood(floods, stop, bridge, peer)
    over = dropped.get(22, 0) - before.get(22, 0)
    print(f"flood: {sent} DISCOVERs in {FLOOD_SECONDS} s ({sent // FLOOD_SECONDS}/s), {over} over the CPU "
          f"path's budget; GE1 not root port in {len(lost)} of {FLOOD_SECONDS} s: {lost}")
    assert over > 0, (sent, dropped)                  # the flood went over the CPU path's budget
    assert dropped.get(21, 0) == 0, dropped           # and no BPDU was lost to it
    assert not lost, lost


BPDU_FLOOD_SECONDS = 10
OTHER = "02:00:00:00:00:02"


def test_a_bpdu_flood_from_ge2_leaves_ge1_and_ge3_their_roles(oprig, tmp_path):
    """The root bridge is linked to GE1 (its port 1) and GE3 (its port 3),
    each BPDU every second: GE1 root port, GE3 alternate. GE2's peer sends
    its BPDUs as fast as the wire takes them. Neither role may change
    in any second of it, and the CPU path drops none of GE1's or GE3's
    BPDUs: GE2's rate is its own."""
    w, rig = oprig.wire, oprig
    for port in (21, 22, 23):
        assert w.ctl(f"link {port} up") == "ok"
    assert rig.op("rstpEnableHdl") == "ok 0"

    peer = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    stop = threading.Event()

    def root_bridge():
        flags = 0x0E
        while not stop.is_set():
            for port, port_id in ((21, 0x8001), (23, 0x8003)):
                bpdu = peer_bpdu(port_id, flags=flags)
                bpdu[STP].hellotime = HELLO
                peer.sendto(bytes(bpdu), f"{w.dir}/p{port}")
            flags = 0x3C
            stop.wait(HELLO)
    bridge = threading.Thread(target=root_bridge, daemon=True)
    bridge.start()
    roles = lambda: (rig.op("rstpGetPort 0"), rig.op("rstpGetPort 2"))
    want = lambda r: "role=ROOTPORT" in r[0] and "role=ALTERNATE" in r[1]
    floods = []
    try:
        assert wait_for(lambda: want(roles()), 8), roles()

        # Another bridge behind GE2 with the same root at the same cost and a
        # larger bridge id: the unit stays designated there, and each of
        # its BPDUs changes nothing.
        other = peer_bpdu(0x8002)
        other.src = other[STP].bridgemac = OTHER
        other[STP].bridgeid = 0x9000
        other[STP].pathcost = 20000
        other = bytes(other)
        frames = tmp_path / "bpdus.bin"
        frames.write_bytes(len(other).to_bytes(2, "big") + other)
        before = cpu_dropped(w.ctl)
        floods = [subprocess.Popen(["/usr/bin/python3", "-c", FLOOD, f"{w.dir}/p22", str(frames),
                                    str(BPDU_FLOOD_SECONDS)], stdout=subprocess.PIPE, text=True)
                  for _ in range(2)]
        started = time.monotonic()
        lost = []
        for second in range(1, BPDU_FLOOD_SECONDS + 1):
            time.sleep(max(0.0, started + second - time.monotonic()))
            r = roles()
            if not want(r):
                lost.append((second, r))
        sent = sum(int(f.communicate(timeout=30)[0]) for f in floods)
        dropped = cpu_dropped(w.ctl)
    finally:
        end_flood(floods, stop, bridge, peer)
    print(f"BPDU flood: {sent} in {BPDU_FLOOD_SECONDS} s ({sent // BPDU_FLOOD_SECONDS}/s); CPU queue drops "
          f"{ {p: dropped.get(p, 0) - before.get(p, 0) for p in (21, 22, 23)} }; roles lost {lost}")
    assert sent > 100 * BPDU_FLOOD_SECONDS, sent      # well above one port's share
    assert not lost, lost
    for port in (21, 23):
        assert dropped.get(port, 0) == before.get(port, 0), dropped


WORSE_ROOT, WORSE = 61440, "02:00:00:00:00:0f"
NEIGHBOUR = "02:00:00:00:00:03"
BETTER = "02:00:00:00:00:0a"
INFERIOR_SAMPLES = 20


def bridge_bpdu(root, root_mac, cost=0, bridge=None, bridge_mac=None, port_id=0x8001):
    """A designated port's BPDU (learning, forwarding) of a bridge with hello
    time HELLO; the bridge is the root unless given."""
    f = peer_bpdu(port_id, root=root, flags=0x3C)
    f[STP].rootmac = root_mac
    f[STP].pathcost = cost
    f[STP].bridgeid = root if bridge is None else bridge
    f.src = f[STP].bridgemac = bridge_mac or root_mac
    f[STP].hellotime = HELLO
    return bytes(f)


def test_a_bridge_claiming_a_worse_root_on_ge2_leaves_ge1_the_root_port(oprig, unit_root, tmp_path):
    """The root bridge on GE1 and a bridge one hop from it on GE3 (at the
    unit's cost, a smaller bridge id), each a BPDU a second: GE1 root port,
    GE3 alternate, GE2 designated. A bridge behind GE2 claims a worse root
    (priority 61440): one BPDU a second, each sampled once the unit has
    classified it, then a flood sampled every second. In every sample GE1
    is root port and forwarding, GE2 designated, GE3 alternate and the root
    the real one, and GE2 tells its neighbour of the real root. A better
    root's BPDU on GE2 still moves the root there."""
    w, rig = oprig.wire, oprig
    for port in (21, 22, 23):
        assert w.ctl(f"link {port} up") == "ok"
    assert rig.op("sysLogL 0 7") == "ok 0"     # the log file takes each BPDU's classification
    assert rig.op("rstpEnableHdl") == "ok 0"

    peer = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    stop = threading.Event()
    root_side = ((21, bridge_bpdu(4096, PEER)),
                 (23, bridge_bpdu(4096, PEER, cost=20000, bridge=8192, bridge_mac=NEIGHBOUR)))

    def bridges():
        while not stop.is_set():
            for port, frame in root_side:
                peer.sendto(frame, f"{w.dir}/p{port}")
            stop.wait(HELLO)
    bridge = threading.Thread(target=bridges, daemon=True)
    bridge.start()
    sample = lambda: (rig.op("rstpGetPort 0"), rig.op("rstpGetPort 1"), rig.op("rstpGetPort 2"), rig.op("rstpGetRoot"))
    want = lambda s: (s[0].startswith("ok state=4 role=ROOTPORT") and "role=DESIGNATED" in s[1] and
                      "role=ALTERNATE" in s[2] and s[3] == f"ok 4096-{PEER} cost=20000")
    classified = lambda: unit_log(unit_root).count("GE(2) rcvdMsg=3")
    worse = bridge_bpdu(WORSE_ROOT, WORSE)
    floods, lost = [], []
    try:
        assert wait_for(lambda: want(sample()), 15), sample()
        # GE2's BPDUs from before GE1 was root port (its own root) are read
        # once one naming the real root is.
        assert wait_for(lambda: (4096, PEER) in {(b[STP].rootid, b[STP].rootmac) for b in bpdus(w, 22)}, 15)
        w.clear()
        for n in range(INFERIOR_SAMPLES):
            before = classified()
            w.send(22, worse)
            assert wait_for(lambda: classified() > before, 10), (n, before)
            s = sample()
            if not want(s):
                lost.append((n, s))
            time.sleep(HELLO)
        handled = classified()

        frames = tmp_path / "worse.bin"
        frames.write_bytes(len(worse).to_bytes(2, "big") + worse)
        floods = [subprocess.Popen(["/usr/bin/python3", "-c", FLOOD, f"{w.dir}/p22", str(frames),
                                    str(BPDU_FLOOD_SECONDS)], stdout=subprocess.PIPE, text=True)
                  for _ in range(2)]
        started = time.monotonic()
        for second in range(1, BPDU_FLOOD_SECONDS + 1):
            time.sleep(max(0.0, started + second - time.monotonic()))
            s = sample()
            if not want(s):
                lost.append(("flood", second, s))
        sent = sum(int(f.communicate(timeout=30)[0]) for f in floods)
        flooded = classified() - handled
        told = {(b[STP].rootid, b[STP].rootmac) for b in bpdus(w, 22)}

        # A bridge with a better root, a BPDU a second: GE2 becomes the root port.
        better = bridge_bpdu(0, BETTER)
        moved = lambda: rig.op("rstpGetPort 1").startswith("ok state=4 role=ROOTPORT") and \
            rig.op("rstpGetRoot") == f"ok 0-{BETTER} cost=20000"
        for _ in range(30):
            w.send(22, better)
            if wait_for(moved, HELLO):
                break
        assert moved(), sample()
    finally:
        end_flood(floods, stop, bridge, peer)
    print(f"worse root on GE2: {INFERIOR_SAMPLES} BPDUs one a second, then {sent} in {BPDU_FLOOD_SECONDS} s of "
          f"which {flooded} classified; samples lost {lost}")
    assert not lost, lost
    assert sent > 100 * BPDU_FLOOD_SECONDS, sent
    assert flooded >= BPDU_FLOOD_SECONDS, flooded   # the flood reached the protocol, at GE2's rate
    assert told == {(4096, PEER)}, told
