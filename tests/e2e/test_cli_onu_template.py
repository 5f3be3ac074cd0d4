"""ONU templates over telnet: the template mode with its guards and list
texts, and the system template edited from the root reaching an ONU at its
next link-up (olt-sim with one ONU on each PON port)."""
import pytest

from conftest import cli_admin, cli_run, wait_for

ROOT = "epon# "
TPL3 = "epon(onu-template-3)# "


@pytest.fixture
def unit(units):
    return units(onus=1)


def test_template_mode_guards_lists_and_delete(unit, cli_telnet):
    c = cli_admin(cli_telnet)
    run = lambda line, prompt=TPL3: cli_run(c, line, prompt)
    assert run("system onu-template-config-user 3") == ""
    assert run("config uni 1 ctc admin disable") == \
        "Current template can not be used until configuring the capacity.\r\n"
    assert run("config capacity 1 4 2 t3") == ""
    assert run("config uni 5 ctc admin disable") == "Can not configure this port for current template.\r\n"
    assert run("config capacity 1 4 1 t3") == ""
    assert run("config pots 2 ctc admin enable") == "Can not configure this POTS for current template.\r\n"
    assert run("config uni 1 ctc igmp vlan-list 100,200-202") == ""
    assert run("config uni 1 ctc igmp vlan-list 1-17") == "Bad parameter....\r\n"
    assert run("config uni 1 ctc igmp vlan-list 4197") == ""
    assert run("config uni 1 ctc vlan-mode trunk 0x8100 0 1 vlan-list 1-61") == \
        "Not allow to add more than 60 VLANs\r\n\r\n"
    assert run("config uni 1 ctc vlan-mode trunk 0x8100 0 1 vlan-list 1-60") == ""
    assert run("config capacity 1 4 2 " + "n" * 33) == "invalid template name."
    # An ONU record naming template 3 keeps it from being deleted.
    assert unit.op("onu_template_id_set 0 0 3") == "ok 0"
    assert run("delete 3") == "Current ONU template configure is in using now, can't be deleted.\r\n"
    assert run("delete 9") == "Current ONU template configure is not exist, err...\r\n"
    assert unit.op("onu_template_id_set 0 0 0") == "ok 3"
    assert run("delete 3") == ""
    assert run("config uni 1 ctc admin disable") == \
        "Current template can not be used until configuring the capacity.\r\n"
    assert run("exit", ROOT) == ""


def uni_admin(sim, uni):
    """The UNI admin state (branch 0x09, leaf 0x0005) olt-sim's ONU of PON 1 holds."""
    ans = sim.cmd(f"onu get 0 0 9 5 {uni}")
    assert ans.startswith("ok "), ans
    return int(ans.split()[1], 16)


def test_system_template_reaches_an_onu_at_its_next_link_up(unit, cli_telnet, unit_root):
    sim = unit.proc.sim
    assert [uni_admin(sim, u) for u in (1, 2)] == [2, 2]
    c = cli_admin(cli_telnet)
    assert cli_run(c, "system onu-template-config-system uni ctc admin disable", ROOT) == ""
    # After a user template's mode, a system-template command still edits template 0.
    assert cli_run(c, "system onu-template-config-user 7", "epon(onu-template-7)# ") == ""
    assert cli_run(c, "exit", ROOT) == ""
    assert cli_run(c, "system onu-template-config-system uni ctc auto-nego disable", ROOT) == ""
    # Nothing reaches the ONU until it is configured again.
    assert uni_admin(sim, 1) == 2
    log = unit_root / "mnt" / "log.txt"
    online = lambda: log.read_text(errors="replace").count("onu-1-1-1 (llid-0")
    before = online()
    assert sim.cmd("onu link 0 0 down") == "ok"
    assert sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: online() > before, 20), log.read_text(errors="replace")[-2000:]
    assert wait_for(lambda: [uni_admin(sim, u) for u in (1, 2, 3, 4)] == [1, 1, 1, 1], 10), \
        sim.cmd("onu frames 0 0")
    assert sim.cmd("onu get 0 0 9 12 1") == "ok 00000001"   # auto-negotiation (leaf 0x000C) off
