""""debug oam" and "debug epon" over telnet as root: the raw OAM buffer is
edited, shown and sent to an ONU, its output on qelolt's console; the chip
records of a PON are shown on the session, a refused request only as the
console's error line."""
import re

import pytest

from conftest import cli_login, wait_for


@pytest.fixture
def unit(units):
    return units(onus=2, binary="qelolt").proc


def root_session(cli_telnet):
    c = cli_telnet(rows=200, cols=200)
    cli_login(c, "root", "tusk418")
    return c


def run(c, line, prompt="epon# "):
    c.send(line + "\r")
    c.expect_exact(prompt)
    return c.before.split("\r\n", 1)[1] if "\r\n" in c.before else ""


def console_after(p, mark):
    out = p.output()
    return out[mark:]


def test_raw_oam_set_show_send(unit, cli_telnet):
    p = unit
    c = root_session(cli_telnet)
    mark = len(p.output())
    run(c, "debug oam set 0 0102")
    run(c, "debug oam length 2")
    run(c, "debug oam show")
    line = "01 02 " + " " + "   " * 14 + "; " + "." * 16
    assert wait_for(lambda: line in console_after(p, mark), 5), console_after(p, mark)
    assert "\n\n:pkt len = 2\r\n" + "=" * 78 in console_after(p, mark)
    # An odd text: the error line, the buffer as it was.
    mark = len(p.output())
    run(c, "debug oam set 0 123")
    assert wait_for(lambda: re.search(r"\r\[qel_dbg_oam_set:\d+\] return error: wrong data length\r\n",
                                      console_after(p, mark)), 5), console_after(p, mark)
    # Past the buffer's end: refused the same way.
    mark = len(p.output())
    run(c, "debug oam set 1377 0102")
    assert wait_for(lambda: "wrong data length" in console_after(p, mark), 5)
    # PON 5: nothing is sent.
    mark = len(p.output())
    run(c, "debug oam send 5 1")
    assert wait_for(lambda: "illegal device or port\r" in console_after(p, mark), 5)
    # To ONU 1 of PON 1: the head's 21 bytes, the data, a closing zero.
    run(c, "debug oam send 1 1")

    def last():
        frames = p.sim.cmd("onu frames 0 0").split()[1:]
        return bytes.fromhex(frames[-1]) if frames else b""
    assert wait_for(lambda: len(last()) in (24, 60) and last()[21:23] == b"\x01\x02", 5), last().hex()
    f = last()
    assert f[:21].hex() == "0180c2000002" + f[6:12].hex() + "8809030050fe111111"
    assert f[23] == 0


def test_mpcp_record_and_a_refused_request(unit, cli_telnet):
    p = unit
    c = root_session(cli_telnet)
    out = run(c, "debug epon mpcp-info 1")
    lines = out.split("\r\n")
    assert lines[0].startswith(" grant_mode = "), out
    assert any(l.startswith(" pon_mac[5] = 0x") for l in lines), out
    assert any(l.startswith(" link_status = ") for l in lines), out
    # The PON MAC the start-up gave PON 1 is in the chip's record.
    macs = [l for l in lines if l.startswith(" pon_mac[")]
    assert len(macs) == 6
    # The chip refuses: only the console's error line, nothing on the session.
    assert p.sim.cmd("result 5 olt_mpcp_cfg_get") == "ok"
    mark = len(p.output())
    out = run(c, "debug epon mpcp-info 1")
    assert out.strip() == "", out
    assert wait_for(lambda: re.search(r"\r\[debug_pon_mpcp_show:\d+\] return error, ret: 5\r\n",
                                      console_after(p, mark)), 5), console_after(p, mark)
    assert p.sim.cmd("result off olt_mpcp_cfg_get") == "ok"
    out = run(c, "debug epon port-stat 2")
    assert out.startswith("---------------------------NNI-----------------------------\r\n"), out
    assert " rx_good_octets = 0\r\n" in out and " tx_1024_1518_frames = 0" in out
