"""The whole hostile set against one running qelolt: garbage, floods and a
thousand aborted telnet negotiations, garbage datagrams to the SNMP port.
Afterwards it still answers telnet and SNMP, and its descriptors, threads
and memory are back where they started."""
import os
import random
import socket
import struct

from conftest import snmp_answers, wait_agent, wait_for
from test_cli_telnet import connect, raw_until, started


def fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def aborted(ports, reset):
    """Connects and goes away at once, by a reset or by a close."""
    try:
        s = socket.create_connection(("127.0.0.1", ports["telnet"]), timeout=5)
    except OSError:
        return
    if reset:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()


def garbage(ports, rng, size):
    try:
        with socket.create_connection(("127.0.0.1", ports["telnet"]), timeout=5) as s:
            # IAC-heavy bytes: commands, sub-negotiations left open, data.
            data = bytes(rng.choice((255, 250, 240, 251, 253, 31, 24, 13, 10, 3, rng.randrange(256)))
                         for _ in range(size))
            s.settimeout(2)
            s.sendall(data)
    except OSError:
        pass


def hostile_round(ports, rng):
    for i in range(1000):
        aborted(ports, reset=i % 2 == 0)
    for _ in range(20):
        garbage(ports, rng, 2000)
    garbage(ports, rng, 200000)  # a flood on one connection
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
        for _ in range(200):
            u.sendto(os.urandom(rng.randrange(1, 1400)), ("127.0.0.1", ports["snmp"]))


def test_hostile_set_leaves_nothing_behind(start_qelolt, ports, monkeypatch):
    # The sanitizer keeps freed memory in quarantine; keep that small so that
    # the resident size shows what the process itself holds.
    monkeypatch.setenv("ASAN_OPTIONS", os.environ.get("ASAN_OPTIONS", "detect_leaks=0") + ":quarantine_size_mb=4")
    p = started(start_qelolt)
    pid = p.p.pid
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    rng = random.Random(32)

    def answers():
        with connect(ports) as s:
            return raw_until(s, b"Username:", timeout=5).endswith(b"Username:")

    def settled(fd0, th0):
        return fds(pid) <= fd0 and threads(pid) <= th0

    fd0, th0 = fds(pid), threads(pid)
    # A first round warms the allocator's caches; the next round must not grow.
    hostile_round(ports, rng)
    assert wait_for(lambda: settled(fd0, th0), 45), (fds(pid), fd0, threads(pid), th0)
    rss0 = rss_kb(pid)
    hostile_round(ports, rng)
    assert p.p.poll() is None, p.output()
    assert wait_for(lambda: settled(fd0, th0), 45), (fds(pid), fd0, threads(pid), th0)
    assert rss_kb(pid) < rss0 + 8 * 1024, (rss_kb(pid), rss0)
    assert wait_for(answers, 10)
    assert snmp_answers(ports["snmp"], "garnet")
