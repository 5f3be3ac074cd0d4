"""olt-sim's ONUs as real ONUs behave toward the unit: they register only on a
PON port the unit has enabled, and one the unit deregistered registers again
after its back-off (2 s unless set)."""
import re

from conftest import cli_admin, cli_run, cli_session, close_child, wait_for
from test_onu_life import log_lines


def onlines(root, since, pon=None):
    """The online lines written after the first `since` log lines, of one PON
    port (1-4) or all."""
    head = f"onu-1-{pon}-" if pon else "onu-1-"
    return [l for l in log_lines(root)[since:] if l.startswith(head) and l.endswith(")online...")]


def links(sim, port):
    """{LLID: link state} of olt-sim's ONUs on PON port PORT (0-3)."""
    return {int(m.group(1)): m.group(2)
            for m in re.finditer(rf"\b{port}/(\d+)=[^ ]*,link=(\w+)", sim.cmd("onu list"))}


def test_a_pon_saved_disabled_takes_no_onu_until_enabled(units, unit_root, cli_telnet):
    unit = units(onus=2)
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 3", "epon(olt-3)# ")
    # (The ONUs' offline lines may come first.)
    assert "Set slot 1 olt 3 admin status to Disable successfully. \r\n" in \
        cli_run(c, "admin disable", "epon(olt-3)# ")
    assert wait_for(lambda: links(unit.proc.sim, 2) == {0: "waiting", 1: "waiting"}, 10)
    cli_run(c, "exit", "epon# ")
    cli_run(c, "system save olt", "epon# ")
    assert "admin disable" in (unit_root / "mnt" / "olt-1-3.cfg").read_text()
    close_child(c)
    unit.proc.stop()
    unit.proc.sim.stop()

    since = len(log_lines(unit_root))
    p = units(onus=2, binary="qelolt", online=False).proc
    # The others register when the start-up turns the MPCP grants on, PON 3's
    # would then too: none of them does.
    assert wait_for(lambda: len(onlines(unit_root, since)) >= 6, 60), log_lines(unit_root)[since:]
    assert onlines(unit_root, since, 3) == []
    assert links(p.sim, 2) == {0: "waiting", 1: "waiting"}
    assert "requests=0" in p.sim.cmd("onu list").split()[5]  # 2/0: nothing asked of it

    c = cli_admin(cli_telnet)
    cli_run(c, "olt 3", "epon(olt-3)# ")
    assert "Set slot 1 olt 3 admin status to Enable successfully. \r\n" in \
        cli_run(c, "admin enable", "epon(olt-3)# ")
    assert wait_for(lambda: len(onlines(unit_root, since, 3)) == 2, 30), log_lines(unit_root)[since:]


def test_a_black_listed_onu_comes_back_by_itself_once_off_the_list(units, unit_root, cli_telnet):
    unit = units(onus=2)
    sim = unit.proc.sim
    c = cli_session(cli_telnet)
    since = len(log_lines(unit_root))
    assert c.run("auth blacklist enable") == ["Set slot 1 blacklist mode successfully.", ""]
    # The PON ports go down and up: the ONUs come back.
    assert wait_for(lambda: len(onlines(unit_root, since)) == 8, 30), log_lines(unit_root)[since:]
    mine = "(llid-1,mac-00-0a-5e-00-00-01,ctc-30)online..."
    deregs = lambda: int(sim.cmd("requests olt_mpcp_dereg_llid_set").split()[1].split("=")[1])
    before = deregs()
    # (The ONU's offline line may follow on the session.)
    assert c.run("auth blacklist add 1 onu 00-0a-5e-00-00-01")[0] == \
        "Add ONU (00-0a-5e-00-00-01) to slot 1 PON 1 blacklist successfully."
    assert wait_for(lambda: links(sim, 0)[1] != "up", 10), sim.cmd("onu list")
    # It tries again after its back-off and is refused again.
    assert wait_for(lambda: deregs() > before, 10), sim.cmd("onu list")
    since = len(log_lines(unit_root))
    assert c.run("auth blacklist delete 1 onu 00-0a-5e-00-00-01")[-1:] == [""]
    assert wait_for(lambda: any(l.endswith(mine) for l in onlines(unit_root, since, 1)), 15), \
        (log_lines(unit_root)[since:], sim.cmd("onu list"))
    assert links(sim, 0) == {0: "up", 1: "up"}
