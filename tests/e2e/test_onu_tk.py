"""Vendor-extension ONUs in the running system: at admission every ONU is
asked for its Teknovus firmware revision without holding the PON's worker;
those that answer are marked and their configuration push leaves the
rate limits to the extension, the others (silent, or answering too late) are
CTC-only; an LLID lost while its question is open is asked again when it
returns."""
import time

import pytest

from conftest import check_all, wait_for

TK_OUI = "000db6"


def log_lines(root):
    path = root / "mnt" / "log.txt"
    if not path.exists():
        return []
    return [l.split("] ", 1)[1] for l in path.read_text(errors="replace").splitlines() if "] " in l]


def online(root, llid):
    """The LLID's ONU came online (under whichever ONU id it was bound to)."""
    tail = f" (llid-{llid},mac-00-0a-5e-00-00-{llid:02x},ctc-30)online..."
    return any(l.startswith("onu-1-1-") and l.endswith(tail) for l in log_lines(root))


def even_find(hexs, part):
    return any(hexs.startswith(part, i) for i in range(0, len(hexs), 2))


def push_frame(sim, llid):
    """The default push's CTC set request (the one with the loop detection
    container 0xC7/0x0017)."""
    for f in sim.cmd(f"onu frames 0 {llid}").split()[1:]:
        if f[36:44] == "11111103" and even_find(f[44:], "c70017"):
            return f
    return None


def tk_frames(sim, llid):
    """The Teknovus frames the ONU got (of its last 16): (opcode, frame)."""
    out = []
    for f in sim.cmd(f"onu frames 0 {llid}").split()[1:]:
        if f[36:42] == TK_OUI:
            out.append((int(f[42:44], 16), f))
    return out


@pytest.fixture
def unit(units):
    return units(onus=[], binary="qelolt", switch_wire=False).proc


def test_admission_marks_the_onus_that_answer(unit, unit_root):
    sim = unit.sim
    tk = {1, 5, 9, 13}
    late = 3
    for llid in range(16):
        assert sim.cmd(f"onu add 0 {llid} down") == "ok"
        if llid in tk or llid == late:
            assert sim.cmd(f"onu tk 0 {llid} on") == "ok"
    # ONU 4 answers its revision after 2 s: too late, it counts as CTC-only.
    assert sim.cmd(f"onu fault 0 {late} tk 7 0x80 delay 2000") == "ok"
    for llid in range(16):
        assert sim.cmd(f"onu link 0 {llid} up") == "ok"
    assert wait_for(lambda: all(online(unit_root, l) for l in range(16)), 60), log_lines(unit_root)[-20:]

    # A vendor-extension ONU's push leaves the rate limits to the extension:
    # only the CTC-only ONUs get the two rate containers.
    def pushed(llid):
        f = push_frame(sim, llid)
        assert f, sim.cmd(f"onu frames 0 {llid}")
        rates = even_find(f[44:], "c70013") and even_find(f[44:], "c70016")
        assert rates == (llid not in tk), f
    check_all(range(16), pushed, name=lambda llid: f"LLID {llid} ({'vendor' if llid in tk else 'CTC-only'})")
    # The probe: a 34-byte get of 07/0080 on the ONU object.
    probe = [f for op, f in tk_frames(sim, 0) if op == 1]
    assert probe and probe[0][:68].endswith("06000104000000000700800" + "0"), probe


def test_a_link_lost_while_asked_is_asked_again(unit, unit_root):
    sim = unit.sim
    assert sim.cmd("onu add 0 2 down") == "ok"
    assert sim.cmd("onu tk 0 2 on") == "ok"
    assert sim.cmd("onu fault 0 2 tk 7 0x80 delay 2000") == "ok"
    assert sim.cmd("onu link 0 2 up") == "ok"
    # Its question is out (the answer will take 2 s): the link drops.
    assert wait_for(lambda: any(op == 1 for op, _ in tk_frames(sim, 2)), 10), sim.cmd("onu frames 0 2")
    assert sim.cmd("onu link 0 2 down") == "ok"
    assert sim.cmd("onu fault 0 2 tk 7 0x80 off") == "ok"
    # Its late answer comes while the link is down, and counts for nothing.
    time.sleep(2.5)
    assert sim.cmd("onu link 0 2 up") == "ok"
    assert wait_for(lambda: online(unit_root, 2), 30), log_lines(unit_root)[-20:]
    f = push_frame(sim, 2)
    assert f and not even_find(f[44:], "c70016"), f
