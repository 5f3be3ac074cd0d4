"""ONU templates applied over telnet to the ONUs olt-sim holds online (two on
each PON port, two of them of model QEL4): to all ONUs, a PON's list, a model
id; the templates' blocks in the saved switch file; and after a restart on the
same root, the same templates, shows and ONU settings."""
import re

import pytest

from conftest import check_all, cli_login, cli_run, close_child, wait_for

ROOT = "epon# "
MODEL = "51454c34"          # "QEL4"
MODEL_ONUS = [(0, 1), (2, 0)]  # (PON port, LLID) of the QEL4 ONUs


def tpl(n):
    return f"epon(onu-template-{n})# "


def uni_admin(sim, port, llid, uni):
    """The UNI admin state (branch 0x09, leaf 0x0005) an ONU of olt-sim holds."""
    ans = sim.cmd(f"onu get {port} {llid} 9 5 {uni}")
    assert ans.startswith("ok "), ans
    return int(ans.split()[1], 16)


def admins(sim, uni):
    """UNI admin of every ONU, {(port, llid): state}."""
    return {(p, l): uni_admin(sim, p, l, uni) for p in range(4) for l in range(2)}


def onu_mac(sim, port, llid):
    """The MAC olt-sim gives the ONU on (port, llid), as hex digits."""
    m = re.search(rf"\b{port}/{llid}=([0-9a-f:]+),", sim.cmd("onu list"))
    return m.group(1).replace(":", "")


def online_count(log):
    return log.read_text(errors="replace").count(")online...") if log.exists() else 0


def onu_ids(log):
    """{(port, llid): ONU id} from the online lines of the log."""
    ids = {}
    for pon, onu, llid in re.findall(r"onu-1-(\d)-(\d+) \(llid-(\d+),", log.read_text(errors="replace")):
        ids[(int(pon) - 1, int(llid))] = int(onu)
    return ids


def session(cli_telnet):
    """An admin telnet session tall enough for a template's show without paging."""
    c = cli_telnet(rows=250, cols=200)
    cli_login(c, "admin", "vetch")
    return c


def ask(c, line, prompt, answer):
    """Types a line whose action asks a question, answers it and waits for the prompt."""
    c.send(line + "\r")
    c.expect_exact("Replace the configuration<y/n>?")
    head = c.before.split("\r\n", 1)[1] if "\r\n" in c.before else ""
    c.send(answer + "\r")
    c.expect_exact(prompt)
    return head


@pytest.fixture
def unit(units):
    return units(onus=2)


def test_applied_templates_reach_onus_are_saved_and_come_back(units, unit, cli_telnet, unit_root):
    sim = unit.proc.sim
    log = unit_root / "mnt" / "log.txt"
    # Two ONUs report model QEL4: they register again with it.
    before = online_count(log)
    for port, llid in MODEL_ONUS:
        sn = "5153494d" + MODEL + onu_mac(sim, port, llid) + "48572d312e300000" + \
             "53572d312e302e30" + "00" * 8
        assert sim.cmd(f"onu var {port} {llid} 0xC7 0x0001 {sn}") == "ok"
        assert sim.cmd(f"onu link {port} {llid} down") == "ok"
        assert sim.cmd(f"onu link {port} {llid} up") == "ok"
    assert wait_for(lambda: online_count(log) >= before + 2, 30)
    ids = onu_ids(log)
    assert sorted(ids) == [(p, l) for p in range(4) for l in range(2)], ids
    assert wait_for(lambda: all(v == 2 for v in admins(sim, 1).values()), 10)

    c = session(cli_telnet)
    run = lambda line, prompt: cli_run(c, line, prompt)
    assert run("system onu-template-config-user 3", tpl(3)) == ""
    assert run("config capacity 1 4 2 t3", tpl(3)) == ""
    assert run("config uni 1 ctc admin disable", tpl(3)) == ""
    assert run("config uni 3 ctc vlan-mode tag 0x8100 100 5", tpl(3)) == ""
    # Every online ONU gets template 3 at once.
    assert run("apply-to-all-onu", tpl(3)) == ""
    assert wait_for(lambda: all(v == 1 for v in admins(sim, 1).values()), 10), admins(sim, 1)
    assert run("apply 1 70", tpl(3)) == "Invalid onu list parameter.\r\n"
    # PON 2's ONUs get the system template.
    assert run("apply 2 all 0", tpl(3)) == ""
    want = {k: (2 if k[0] == 1 else 1) for k in admins(sim, 1)}
    assert wait_for(lambda: admins(sim, 1) == want, 10), admins(sim, 1)
    assert run("exit", ROOT) == ""

    # Template 2 bound to model QEL4 reaches the two ONUs of that model.
    assert run("system onu-template-config-user 2", tpl(2)) == ""
    assert run("config capacity 1 4 2 two", tpl(2)) == ""
    assert run("config uni 2 ctc admin disable", tpl(2)) == ""
    assert run("apply-to-model-id 0X51454C34", tpl(2)) == "Error: Invalid model ID\r\n"
    assert run("apply-to-model-id 0x" + MODEL, tpl(2)) == ""
    for k in MODEL_ONUS:
        want[k] = 2
    assert wait_for(lambda: admins(sim, 1) == want, 10), admins(sim, 1)
    assert wait_for(lambda: [uni_admin(sim, p, l, 2) for p, l in MODEL_ONUS] == [1, 1], 10)
    assert uni_admin(sim, 0, 0, 2) == 2
    assert run("apply-to-model-id 0x" + MODEL, tpl(2)) == "Make configuration repeatedly.\r\n"
    assert ask(c, "apply-to-vender-id ABC", tpl(2), "n") == \
        "Current template has been apply to another model id or vender id.\r\n"
    assert run("exit", ROOT) == ""
    assert run("system onu-template-config-user 4", tpl(4)) == ""
    assert run("config capacity 0 1 0 four", tpl(4)) == ""
    assert run("apply-to-model-id 0x" + MODEL, tpl(4)) == \
        "There was another template appley to current model id.\r\n"
    assert run("exit", ROOT) == ""

    # Template 0 in an ONU's record means no template of its own: at its next
    # link-up the ONU gets the apply-to-all template. (The session is closed
    # meanwhile: the log lines of the link-up would reach it.)
    close_child(c)
    before = online_count(log)
    assert sim.cmd("onu link 1 0 down") == "ok"
    assert sim.cmd("onu link 1 0 up") == "ok"
    assert wait_for(lambda: online_count(log) > before, 20)
    want[(1, 0)] = 1
    assert wait_for(lambda: admins(sim, 1) == want, 10), admins(sim, 1)
    want[(1, 1)] = 1
    c = session(cli_telnet)
    run = lambda line, prompt: cli_run(c, line, prompt)

    shows = {n: run(f"show system onu-template-config {n}", ROOT) for n in (0, 2, 3, 4)}
    assert shows[0].startswith("-" * 64 + "\r\nCATV state: Enable\r\nFEC  state: Disable\r\n")
    assert "As the default template" not in shows[0]
    assert shows[3].startswith("As the default template, this template will be apply to all onu.\r\n")
    assert "There are(is) 190 ONU using this template.\r\n" in shows[3]
    assert "UNI 3 VLAN     MODE: tagged\r\n" in shows[3]
    assert "Current template appley to ONU model id : 0x51454c34.\r\n" in shows[2]
    assert "There are(is) 2 ONU using this template.\r\n" in shows[2]
    assert run("show system onu-template-config 600", ROOT) == "ONU template configure-600 is not exist, err...\r\n"

    assert run("system save olt", ROOT) == "Saving configurations, please wait.... Done\r\n"
    saved = (unit_root / "mnt" / "sw.cfg").read_bytes()
    blocks = saved[saved.index(b"system onu-template-config-user"):]
    model_lines = b"".join(b"apply %d %d\r\n" % (p + 1, ids[(p, l)]) for p, l in sorted(MODEL_ONUS))
    assert blocks.startswith(
        b"system onu-template-config-user 3\r\n"
        b"config capacity 1 4 2 t3\r\n"
        b"config uni 1 ctc admin disable\r\n"
        b"config uni 3 ctc vlan-mode tag 0x8100 100 5\r\n"
        b"apply-to-all-onu\r\n"
        b"apply 1 ")
    # The model's ONUs are listed: the replay comes before any ONU is known.
    assert (b"system onu-template-config-user 2\r\n"
            b"config capacity 1 4 2 two\r\n"
            b"config uni 2 ctc admin disable\r\n"
            b"apply-to-model 0x51454c34\r\n" + model_lines + b"exit\r\n") in blocks
    assert b"system onu-template-config-user 4\r\nconfig capacity 0 1 0 four\r\nexit\r\n" in blocks

    # A restart on the same root: the same templates, bindings and shows, and
    # the ONUs, coming online again with factory settings, get them back.
    close_child(c)
    unit.proc.stop()
    unit.proc.sim.stop()
    again = units(onus=2)
    sim = again.proc.sim
    assert "Restore configuration " not in log.read_text(errors="replace")
    c = session(cli_telnet)
    def shown(n):
        assert cli_run(c, f"show system onu-template-config {n}", ROOT) == shows[n]
    check_all(shows, shown)
    # olt-sim's ONUs are SIM1 again; the model ONUs keep template 2 by their
    # records, PON 2's ONUs (record 0) get the apply-to-all template.
    assert wait_for(lambda: admins(sim, 1) == want, 20), admins(sim, 1)
    assert wait_for(lambda: [uni_admin(sim, p, l, 2) for p, l in MODEL_ONUS] == [1, 1], 10)
    assert cli_run(c, "system save olt", ROOT) == "Saving configurations, please wait.... Done\r\n"
    assert (unit_root / "mnt" / "sw.cfg").read_bytes() == saved


def test_lowest_bound_template_wins_at_link_up(unit, cli_telnet, unit_root):
    """An ONU whose vendor id is bound to template 7 and model id to template
    12, with no template of its own, gets template 7 at its next link-up."""
    sim = unit.proc.sim
    log = unit_root / "mnt" / "log.txt"
    c = session(cli_telnet)
    run = lambda line, prompt: cli_run(c, line, prompt)
    for n, uni, bind in ((7, 1, "apply-to-vender-id QSIM"), (12, 2, "apply-to-model-id 0x53494d31")):
        assert run(f"system onu-template-config-user {n}", tpl(n)) == ""
        assert run(f"config capacity 1 4 2 t{n}", tpl(n)) == ""
        assert run(f"config uni {uni} ctc admin disable", tpl(n)) == ""
        assert run(bind, tpl(n)) == ""
        assert run("exit", ROOT) == ""
    # Template 12 came last: every ONU (all SIM1 of vendor QSIM) holds it.
    assert wait_for(lambda: [uni_admin(sim, 0, 0, u) for u in (1, 2)] == [2, 1], 10)
    assert "There are(is) 8 ONU using this template.\r\n" in run("show system onu-template-config 12", ROOT)
    # PON 1's ONUs lose their own template; ONU 1 comes online again.
    assert run("system onu-template-config-user 7", tpl(7)) == ""
    assert run("no-apply onu 1 all", tpl(7)) == ""
    assert wait_for(lambda: [uni_admin(sim, 0, 0, u) for u in (1, 2)] == [2, 2], 10)
    close_child(c)
    before = online_count(log)
    assert sim.cmd("onu link 0 0 down") == "ok"
    assert sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: online_count(log) > before, 20)
    assert wait_for(lambda: [uni_admin(sim, 0, 0, u) for u in (1, 2)] == [1, 2], 10)
    c = session(cli_telnet)
    assert "There are(is) 1 ONU using this template.\r\n" in \
        cli_run(c, "show system onu-template-config 7", ROOT)
