"""The login's 30-second cap runs from the connection whatever bytes
arrive: connections that only send telnet NOPs do not hold the slots."""
import time

from test_cli_telnet import OPENING, connect, raw_until, started
from conftest import wait_for


def test_nop_senders_are_dropped_at_30_seconds(start_qelolt, ports):
    started(start_qelolt)
    socks = [connect(ports) for _ in range(5)]
    for s in socks:
        assert raw_until(s, b"Username:").endswith(b"Username:")
        s.setblocking(False)
    t0 = time.monotonic()
    open_ = set(range(5))
    while open_ and time.monotonic() - t0 < 45:
        for i in list(open_):
            try:
                socks[i].send(bytes([255, 241]))
                if socks[i].recv(4096) == b"":
                    open_.discard(i)
            except BlockingIOError:
                pass
            except OSError:
                open_.discard(i)
        time.sleep(0.3)
    elapsed = time.monotonic() - t0
    assert not open_, "connections still open after %.0f s" % elapsed
    assert 28 <= elapsed < 35
    for s in socks:
        s.close()

    def accepted():
        with connect(ports) as s:
            return raw_until(s, b"Username:", timeout=2).startswith(OPENING)
    assert wait_for(accepted, 10)
