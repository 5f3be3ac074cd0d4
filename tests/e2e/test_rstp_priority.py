"""A neighbour bridge that changes only its priority, seen from the switch's
wire: the root bridge on GE1 (port 21) and a bridge B one hop from it on GE3
(port 23), each a BPDU every hello time (2 s, so information ages after
6 s). Their new information is taken with their next BPDU, not when the old
one ages out; the unit is sampled every 0.1 s meanwhile."""
import socket
import threading
import time

from scapy.layers.l2 import STP

from conftest import wait_for
from test_rstp import PEER, peer_bpdu

HELLO = 2
NEIGHBOUR = "02:00:00:00:00:03"
SETTLE = 15          # GE1 root port and forwarding, GE3 alternate
AT_ONCE = 1.5        # the next BPDU is taken within this (not aged out: 6 s)
HOLD = 8             # sampled this long after each change: past the 6 s age


def bridge_bpdu(root, cost=0, bridge=None, bridge_mac=PEER, port_id=0x8001):
    """A designated port's BPDU (learning, forwarding) naming root PEER at
    priority root; the sender is the root unless given."""
    f = peer_bpdu(port_id, root=root, flags=0x3C)
    f[STP].pathcost = cost
    f[STP].bridgeid = root if bridge is None else bridge
    f.src = f[STP].bridgemac = bridge_mac
    return bytes(f)


class Bridges:
    """Sends each port's frame every hello time; set() swaps frames and
    sends them at once in the order given, so that no old frame follows a
    new one."""

    def __init__(self, wire_dir, frames):
        self.dir, self.frames = wire_dir, dict(frames)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.lock, self.stop = threading.Lock(), threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def send(self, frames):
        for port, frame in frames:
            self.sock.sendto(frame, f"{self.dir}/p{port}")

    def run(self):
        while not self.stop.is_set():
            with self.lock:
                self.send(self.frames.items())
            self.stop.wait(HELLO)

    def set(self, frames):
        frames = list(frames)
        with self.lock:
            self.frames.update(frames)
            self.send(frames)
            return time.monotonic()

    def close(self):
        self.stop.set()
        self.thread.join(3)
        self.sock.close()


def sample(rig):
    """(time, GE1, GE3, the root, whether GE1 and GE3 forward at once in
    one dump of the switch)."""
    stp = {l.split()[1]: l.split("stp=")[1].split()[0] for l in rig.wire.ctl("dump ports").splitlines()
           if l.startswith("port ")}
    return (time.monotonic(), rig.op("rstpGetPort 0"), rig.op("rstpGetPort 2"), rig.op("rstpGetRoot"),
            stp["21"] == stp["23"] == "4")


def watch(rig, seconds, until=None):
    """Samples every 0.1 s for the seconds given or until until(sample)."""
    out, end = [], time.monotonic() + seconds
    while time.monotonic() < end:
        out.append(sample(rig))
        if until and until(out[-1]):
            break
        time.sleep(0.1)
    return out


def started(oprig):
    for port in (21, 22, 23):
        assert oprig.wire.ctl(f"link {port} up") == "ok"
    assert oprig.op("rstpEnableHdl") == "ok 0"


def root_first(root, b):
    """The root's BPDU on GE1, then B's on GE3 naming the same root."""
    return [(21, bridge_bpdu(root)),
            (23, bridge_bpdu(root, cost=20000, bridge=b, bridge_mac=NEIGHBOUR, port_id=0x8003))]


def root_port(s):
    return s[1].startswith("ok state=4 role=ROOTPORT")


def settled(rig, root, ge3):
    want = lambda s: root_port(s) and f"role={ge3}" in s[2] and s[3] == f"ok {root}-{PEER} cost=20000"
    assert wait_for(lambda: want(sample(rig)), SETTLE), sample(rig)


def first(samples, since, pred):
    """Seconds from since to the first sample where pred holds (None: never)."""
    hit = [s[0] for s in samples if pred(s)]
    return round(hit[0] - since, 2) if hit else None


def test_the_root_on_ge1_changes_its_priority_and_ge1_stays_the_root_port(oprig):
    """Worse, B's relay reaching the unit first, then better, the root's
    BPDU first: GE1 is root port in every sample, the two never forward
    together, and the unit never names itself root. Worse again with the
    root's BPDU first: B's information, not yet relayed, is the better root
    for a moment, so GE3 is root port until the root's next BPDU, GE1
    discarding meanwhile."""
    w, rig = oprig.wire, oprig
    started(rig)
    bridges = Bridges(w.dir, root_first(4096, 16384))
    strict, root_first_worse, taken = [], [], []
    try:
        settled(rig, 4096, "ALTERNATE")
        for root, relay_first, samples in ((8192, True, strict), (4096, False, strict),
                                           (8192, False, root_first_worse)):
            frames = root_first(root, 16384)
            if relay_first:
                at = bridges.set(frames[1:])
                samples += watch(rig, AT_ONCE, lambda s: "role=DESIGNATED" in s[2])
                assert "role=DESIGNATED" in samples[-1][2], samples[-1]
                bridges.set(frames[:1])
            else:
                at = bridges.set(frames)
            got = watch(rig, HOLD)
            samples += got
            named = lambda s: s[3] == f"ok {root}-{PEER} cost=20000"
            taken.append((root, first(got, at, named), first(got, at, lambda s: named(s) and root_port(s))))
    finally:
        bridges.close()
    print(f"(root, named after, GE1 root port after) {taken}; GE1 not root port with the root's BPDU first: "
          f"{sum(not root_port(s) for s in root_first_worse)} of {len(root_first_worse)} samples")
    bad = [s for s in strict if not root_port(s) or s[2].startswith("ok state=4")]
    assert not bad, bad[:5]
    for s in strict:
        assert s[3] in (f"ok 4096-{PEER} cost=20000", f"ok 8192-{PEER} cost=20000"), s
    for s in strict + root_first_worse:
        assert not s[4] and s[3].startswith((f"ok 4096-{PEER} ", f"ok 8192-{PEER} ")), s
    for root, named, rooted in taken[:2]:
        assert named is not None and named <= AT_ONCE, taken
    back = taken[2][2]    # the root's next BPDU
    assert back is not None and back <= HELLO + AT_ONCE, taken
    late = [s for s in root_first_worse if s[0] > at + back and not root_port(s)]
    assert not late, late[:5]


def test_a_neighbour_on_ge3_changes_its_own_priority_and_it_is_taken_at_once(oprig):
    """B goes to 36864, worse than the unit's 32768 at the same cost: GE3
    turns designated; back at 16384, alternate again."""
    w, rig = oprig.wire, oprig
    started(rig)
    bridges = Bridges(w.dir, root_first(4096, 16384))
    samples, taken = [], []
    try:
        settled(rig, 4096, "ALTERNATE")
        for b, role in ((36864, "DESIGNATED"), (16384, "ALTERNATE")):
            at = bridges.set(root_first(4096, b)[1:])
            got = watch(rig, HOLD)
            samples += got
            taken.append((b, first(got, at, lambda s: f"role={role}" in s[2])))
            assert f"role={role}" in got[-1][2], (b, got[-1])
    finally:
        bridges.close()
    print(f"B's priority changes taken after {taken} s")
    bad = [s for s in samples if not root_port(s) or s[3] != f"ok 4096-{PEER} cost=20000"]
    assert not bad, bad[:5]
    for b, after in taken:
        assert after is not None and after <= AT_ONCE, taken
