"""RSTP against a Linux bridge with STP on (slow, needs root): GE1 and GE2
are cabled to two ports of the bridge, a loop; within 60 s a port blocks and a
broadcast sent into the bridge stops circulating. The bridge and its TAP
ports live in a network namespace of the test's own; a relay in there
carries frames between the TAPs and the switch's wire sockets."""
import fcntl
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import time

import pytest

from conftest import OPRIG, unix_request, ctl_done, unit_started, wait_for

TUNSETIFF = 0x400454CA
IFF_TAP, IFF_NO_PI = 0x0002, 0x1000
PORTS = (21, 22)
MARK = b"qel-loop-probe"


def tap(name):
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TAP | IFF_NO_PI))
    return fd


def relay(wire_dir, stats_path):
    """Runs inside the namespace: the bridge, its TAPs, the relay; counts the
    probe broadcasts the TAPs take from the switch (written to stats_path)."""
    taps = {p: tap(f"tap{p}") for p in PORTS}
    for argv in (["ip", "link", "set", "lo", "up"],
                 ["ip", "link", "add", "br0", "type", "bridge", "stp_state", "1", "forward_delay", "400"],
                 *[["ip", "link", "set", f"tap{p}", "master", "br0", "up"] for p in PORTS],
                 ["ip", "link", "set", "br0", "up"]):
        subprocess.run(argv, check=True)
    socks = {}
    for p in PORTS:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        peer = os.path.join(wire_dir, f"p{p}.peer")
        if os.path.exists(peer):
            os.unlink(peer)
        s.bind(peer)
        socks[p] = s
    probe = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    probe.bind(("br0", 0))
    print("ready", flush=True)
    seen = 0
    sent_probe = False
    by_fd = {**{fd: ("tap", p) for p, fd in taps.items()}, **{s.fileno(): ("wire", p) for p, s in socks.items()}}
    while True:
        ready, _, _ = select.select(list(by_fd), [], [], 0.2)
        for fd in ready:
            kind, p = by_fd[fd]
            if kind == "tap":
                data = os.read(fd, 65536)
                try:
                    socks[p].sendto(data, os.path.join(wire_dir, f"p{p}"))
                except OSError:
                    pass
            else:
                data = socks[p].recv(65536)
                if MARK in data:
                    seen += 1
                os.write(taps[p], data)
        if not sent_probe and os.path.exists(stats_path + ".go"):
            frame = b"\xff" * 6 + b"\x02\x00\x00\x00\x00\x77" + b"\x88\xb5" + MARK + b"\0" * 32
            probe.send(frame)
            sent_probe = True
        with open(stats_path + ".tmp", "w") as f:
            f.write(str(seen))
        os.replace(stats_path + ".tmp", stats_path)


def test_a_port_blocks_and_a_broadcast_stops_circulating(start_qelolt, unit_root, tmp_path):
    if os.geteuid() != 0 or not all(shutil.which(t) for t in ("unshare", "ip", "nsenter", "bridge")) or \
            not os.path.exists("/dev/net/tun"):
        pytest.skip("needs root, unshare, ip, nsenter, bridge and /dev/net/tun")
    if subprocess.run(["unshare", "-n", "true"]).returncode != 0:
        pytest.skip("no network namespace here")
    wire_dir = tmp_path / "wire"
    wire_dir.mkdir()
    stats = str(tmp_path / "probe-count")
    r = subprocess.Popen(["unshare", "-n", sys.executable, os.path.abspath(__file__), str(wire_dir), stats],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        assert r.stdout.readline().strip() == "ready"
        sock = str(unit_root / "tmp" / "oprig.sock")
        p = start_qelolt("--switch-wire", str(wire_dir), binary=OPRIG, env=dict(os.environ, QEL_OPRIG=sock))
        assert unit_started(p), p.output()
        op = lambda line: unix_request(sock, line, lambda t: t.endswith("\n"))
        ctl = lambda line: unix_request(os.path.join(wire_dir, "ctl"), line, ctl_done)
        for port in PORTS:
            assert ctl(f"link {port} up") == "ok"
        assert op("rstpEnableHdl") == "ok 0"

        def blocked():
            ours = [op(f"rstpGetPort {i}") for i in (0, 1)]
            theirs = subprocess.run(["nsenter", "-t", str(r.pid), "-n", "bridge", "link"],
                                    capture_output=True, text=True).stdout
            return any("state=1 role=ALTERNATE" in o or "role=BACKUP" in o for o in ours) or "blocking" in theirs

        assert wait_for(blocked, 60, 0.5)
        assert wait_for(lambda: all(op(f"rstpGetPort {i}").startswith(("ok state=4", "ok state=1")) for i in (0, 1)),
                        40, 0.5)
        open(stats + ".go", "w").close()
        time.sleep(3)
        with open(stats) as f:
            circulated = int(f.read() or 0)
        assert circulated <= 2, circulated
    finally:
        r.terminate()
        r.wait(5)


if __name__ == "__main__":
    relay(sys.argv[1], sys.argv[2])
