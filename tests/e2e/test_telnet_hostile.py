"""Telnet under hostile and careless peers: a client that never reads,
password guessing, window sizes that would break paging, broadcasts to
connections that have not logged in, and the listening address."""
import socket
import time

from conftest import telnet_ready, wait_for
from test_cli_telnet import connect, raw_until, started

IAC, SB, SE, NAWS = 255, 250, 240, 31


def login(ports, user="admin", password="vetch", before=b""):
    """A raw connection logged in; `before` goes out first (negotiation)."""
    s = connect(ports)
    if before:
        s.sendall(before)
    assert raw_until(s, b"Username:").endswith(b"Username:")
    s.sendall(user.encode() + b"\r")
    assert b"Password:" in raw_until(s, b"Password:")
    s.sendall(password.encode() + b"\r")
    data = raw_until(s, b"epon# ")
    if data.endswith(b"(Q to quit)\x00"):
        s.sendall(b" ")  # a one-row window pages the line before the prompt
        data = raw_until(s, b"epon# ")
    assert b"epon# " in data
    return s


def naws(width, height):
    return bytes([IAC, SB, NAWS]) + width.to_bytes(2, "big") + height.to_bytes(2, "big") + bytes([IAC, SE])


def flood_until_stuck(s, key=b"\x0c"):
    """Sends keys without reading until the server stops taking them."""
    s.setblocking(False)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    blocked_since = None
    end = time.monotonic() + 30
    while time.monotonic() < end:
        try:
            s.send(key * 512)
            blocked_since = None
        except BlockingIOError:
            blocked_since = blocked_since or time.monotonic()
            if time.monotonic() - blocked_since > 1.0:
                return True
            time.sleep(0.01)
    return False


def test_client_that_never_reads_delays_no_one(start_qelolt, ports):
    started(start_qelolt)
    stuck = login(ports, "root", "tusk418")
    sender = login(ports)
    assert flood_until_stuck(stuck)
    t0 = time.monotonic()
    sender.sendall(b'broadcast "are you there"\r')
    # Meanwhile a new connection gets its login and logs in.
    late = login(ports)
    late.close()
    data = raw_until(sender, b"are you there\r\nepon# ", timeout=20)
    assert data.endswith(b"are you there\r\nepon# "), data
    assert time.monotonic() - t0 < 12
    # The peer that took nothing was dropped.
    stuck.setblocking(True)
    stuck.settimeout(10)
    try:
        while stuck.recv(65536):
            pass
    except ConnectionResetError:
        pass
    stuck.close()
    sender.close()


def test_refused_logins_are_answered_late(start_qelolt, ports):
    started(start_qelolt)
    with connect(ports) as s:
        assert raw_until(s, b"Username:").endswith(b"Username:")
        t0 = time.monotonic()
        for i in range(3):
            s.sendall(b"admin\r")
            assert b"Password:" in raw_until(s, b"Password:")
            s.sendall(b"guess%d\r" % i)
            assert b"User name or password invalid!" in raw_until(s, b"invalid!")
        assert time.monotonic() - t0 >= 6


def test_login_in_a_one_row_window_and_a_huge_one(start_qelolt, ports):
    started(start_qelolt)
    # One row: nothing pages before login, so the user name stays whole.
    with login(ports, before=naws(80, 1)):
        pass
    # 40000 rows: taken as 32767, no paging at all.
    with login(ports, before=naws(80, 40000)) as s:
        s.sendall(b"tree\r")
        data = raw_until(s, b"\r\nepon# ")
        assert b"Press any key" not in data
        assert b"epon# " in data


def test_broadcast_skips_logins_and_escapes_c1_controls(start_qelolt, ports):
    started(start_qelolt)
    sender = login(ports)
    other = login(ports, "root", "tusk418")
    pending = connect(ports)
    assert raw_until(pending, b"Username:").endswith(b"Username:")
    sender.sendall(b'broadcast "a\x9b2Jb\x85c"\r')
    data = raw_until(other, b"\r\nepon# ")
    assert b"Broadcast message from admin:\r\na\\x9b2Jb\\x85c\r\n" in data
    assert b"\x9b" not in data
    assert raw_until(pending, b"Broadcast", timeout=1) == b""
    for s in (sender, other, pending):
        s.close()


def listening_address(port, table="/proc/net/tcp", state="0A"):
    with open(table) as f:
        for row in f.read().splitlines()[1:]:
            cols = row.split()
            addr, p = cols[1].split(":")
            if int(p, 16) == port and cols[3] == state:
                return socket.inet_ntoa(bytes.fromhex(addr)[::-1])
    return None


def test_listen_address(start_qelolt, ports):
    p = start_qelolt("--listen-address", "127.0.0.1")
    assert telnet_ready(p, ports["telnet"]), p.output()
    assert listening_address(ports["telnet"]) == "127.0.0.1"
    assert wait_for(lambda: listening_address(ports["snmp"], "/proc/net/udp", "07"), 15) == "127.0.0.1"


def test_listen_address_default_is_every_address(start_qelolt, ports):
    started(start_qelolt)
    assert listening_address(ports["telnet"]) == "0.0.0.0"
