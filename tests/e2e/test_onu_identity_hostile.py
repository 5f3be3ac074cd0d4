"""Subscribers that borrow another ONU's identity, against olt-sim's ONUs:
a link whose MAC is an online ONU's base MAC plus k joins that ONU only on
its own PON and within the LLID count the unit set for it; the LOID an ONU
holds is released only by the loss of the LLID on its own PON."""
import time

from conftest import cli_session, wait_for
from test_onu_life import log_lines, unit  # noqa: F401 (fixture)

BASE = "00:0a:5e:00:00:10"
ONLINE = "onu-1-{pon}-{onu} (llid-{llid},mac-{mac},ctc-30)online..."
OLT, ONU = "epon(olt-1)# ", "epon(olt-1/onu-1)# "


def dashed(mac):
    return mac.replace(":", "-")


def plus(mac, k):
    n = int(mac.replace(":", ""), 16) + k
    return ":".join(f"{b:02x}" for b in n.to_bytes(6, "big"))


def serial(base):
    """The serial-number value of an ONU reporting `base` as its base MAC."""
    field = lambda text, n: text.encode().ljust(n, b"\0")
    return (field("QSIM", 4) + field("SIM1", 4) + bytes.fromhex(base.replace(":", "")) +
            field("HW-1.0", 8) + field("SW-1.0.0", 16)).hex()


def register(sim, port, llid, mac, base=None, loid=None):
    """Adds olt-sim's ONU with its link down, gives it its serial number and
    LOID, then brings the link up."""
    assert sim.cmd(f"onu add {port} {llid} mac={mac} down") == "ok"
    if base:
        assert sim.cmd(f"onu var {port} {llid} ctc 0xC7 0x0001 {serial(base)}") == "ok"
    if loid:
        assert sim.cmd(f"onu loid {port} {llid} {loid}") == "ok"
    assert sim.cmd(f"onu link {port} {llid} up") == "ok"


def deregs(sim):
    """The (port, LLID, reason) of each deregistration the chip was asked."""
    kept = sim.cmd("requests olt_mpcp_dereg_llid_set").split()[2:]
    return [(int(h[-24:-16], 16), int(h[-16:-8], 16), int(h[-8:], 16)) for h in kept]


def next_line():
    """The refusal line is written at most once a second."""
    time.sleep(1.0)


def refused(mac, base, pon):
    return (f"ONU(llid-{{}},{dashed(mac)}) is no link of ONU {dashed(base)} on PON {pon}, "
            "is going down...")


def test_extra_links_join_only_on_their_pon_and_within_the_llid_count(unit, unit_root, cli_telnet):
    sim = unit.sim
    register(sim, 0, 0, BASE)
    base_line = ONLINE.format(pon=1, onu=1, llid=0, mac=dashed(BASE))
    assert wait_for(lambda: base_line in log_lines(unit_root), 15), log_lines(unit_root)[-20:]

    # Base + 1 on PON 2: the base ONU is not online there.
    register(sim, 1, 0, plus(BASE, 1), base=BASE)
    line = refused(plus(BASE, 1), BASE, 2).format(0)
    assert wait_for(lambda: line in log_lines(unit_root), 15), log_lines(unit_root)[-20:]
    assert wait_for(lambda: (1, 0, 4) in deregs(sim), 5), deregs(sim)   # NACK
    # Base + 2 on PON 1: one LLID unless the unit set more.
    next_line()
    register(sim, 0, 2, plus(BASE, 2), base=BASE)
    line = refused(plus(BASE, 2), BASE, 1).format(2)
    assert wait_for(lambda: line in log_lines(unit_root), 15), log_lines(unit_root)[-20:]
    assert wait_for(lambda: (0, 2, 4) in deregs(sim), 5), deregs(sim)
    lines = log_lines(unit_root)
    assert not any(")online..." in l and l != base_line for l in lines), lines
    assert not any("offline" in l for l in lines), lines
    assert not (unit_root / "mnt" / "olt-1-2.macTable").exists() or \
        (unit_root / "mnt" / "olt-1-2.macTable").read_bytes() == bytes(384)

    # With two LLIDs set for it, base + 1 on its own PON is its link 2;
    # base + 2 is still one too many.
    c = cli_session(cli_telnet)
    c.run("olt 1", OLT)
    c.run("onu 1", ONU)
    c.run("ctc multi-llid 2", ONU)
    register(sim, 0, 1, plus(BASE, 1), base=BASE)
    extra = ONLINE.format(pon=1, onu=1, llid=1, mac=dashed(plus(BASE, 1)))
    assert wait_for(lambda: extra in log_lines(unit_root), 15), log_lines(unit_root)[-20:]
    sim.cmd("onu del 0 2")
    next_line()
    register(sim, 0, 3, plus(BASE, 2), base=BASE)
    line = refused(plus(BASE, 2), BASE, 1).format(3)
    assert wait_for(lambda: line in log_lines(unit_root), 15), log_lines(unit_root)[-20:]
    assert not any("offline" in l for l in log_lines(unit_root))


def test_a_loid_release_on_one_pon_leaves_the_other_pons_entry(unit, unit_root, cli_telnet):
    sim = unit.sim
    c = cli_session(cli_telnet)
    assert c.run("auth ctc-mode loid") == ["Set slot 1 loid-auth mode successfully.", ""]
    for loid in ("first", "second"):
        assert c.run(f"auth ctc-mode add-loid {loid}")[0] == f"Add ONU Loid({loid}) to slot 1 successfully."
    # One MAC with a LOID on PON 1 and, cloned, with another on PON 2.
    register(sim, 0, 0, BASE, loid="first")
    register(sim, 1, 0, BASE, loid="second")
    for pon in (1, 2):
        line = ONLINE.format(pon=pon, onu=1, llid=0, mac=dashed(BASE))
        assert wait_for(lambda: line in log_lines(unit_root), 15), log_lines(unit_root)[-20:]
    # The clone goes: its loss releases "second", not PON 1's "first".
    assert sim.cmd("onu del 1 0") == "ok"
    assert wait_for(lambda: "onu-1-2-1 (ctc-30) offline..." in log_lines(unit_root), 15), \
        log_lines(unit_root)[-20:]
    other = "00:0a:5e:00:00:20"
    register(sim, 2, 0, other, loid="second")
    line = ONLINE.format(pon=3, onu=1, llid=0, mac=dashed(other))
    assert wait_for(lambda: line in log_lines(unit_root), 15), log_lines(unit_root)[-20:]
    # "first" is still held by PON 1's ONU: a third ONU offering it is refused.
    third = "00:0a:5e:00:00:30"
    register(sim, 3, 0, third, loid="first")
    assert wait_for(lambda: (3, 0, 4) in deregs(sim), 15), (deregs(sim), log_lines(unit_root)[-20:])
    assert not any(dashed(third) in l and ")online..." in l for l in log_lines(unit_root))
    assert "onu-1-1-1 (ctc-30) offline..." not in log_lines(unit_root)
