"""OLT classifier rules and the output TPID over telnet, against olt-sim: the
rule the chip receives, the shows, the replace question, the switch's VLAN
translation taking its two rules along, and the saved lines replayed after a
restart."""
import pytest

from conftest import cli_admin, cli_run, close_child, cls_rules, port_field

OLT = "epon(olt-1)# "
SHOW_1 = ("=================== SLOT 1 OLT 1 ACL  1 =================== \r\n"
          " Direction       : upstream \r\n"
          " Precedence      : 4 \r\n"
          " Matching string : \"top-vid=10 \"\r\n"
          " Action string   : \"cos=3 \"\r\n")
ADD_1 = 'acl 1 rule upstream 4 matching "top-vid=10" action "cos=3"'

def vid_cos(match, action):
    """(top VID or None, CoS) of a rule."""
    vid = int.from_bytes(match[28:30], "big") if match[25] == 1 else None
    return vid, action[10]


def chip_rules(sim):
    return cls_rules(sim, vid_cos)


def added(sim, base):
    """The pairs whose rules differ from the base."""
    return {p: r for p, r in chip_rules(sim).items() if base.get(p) != r}


@pytest.fixture
def unit(units):
    """A unit without ONUs: the rules are the PON port's."""
    return units(onus=0)


def test_pon_rule_added_replaced_deleted_and_shown(unit, cli_telnet):
    sim = unit.proc.sim
    base = chip_rules(sim)  # the system's own port rules
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", OLT)
    assert cli_run(c, ADD_1) == ""
    assert added(sim, base) == {16: [(10, 3)]}
    assert cli_run(c, "show olt 1 acl 1") == SHOW_1

    # An id in use: "n" changes nothing.
    sent = sim.cmd("requests olt_cls_g_rule_set").split()[1]
    c.send(ADD_1 + "\r")
    c.expect_exact("Current acl Id was in using.\r\nDelete it and continue<y/n>?")
    c.send("n\r")
    c.expect_exact(OLT)
    assert sim.cmd("requests olt_cls_g_rule_set").split()[1] == sent
    assert cli_run(c, "show olt 1 acl 1") == SHOW_1
    # "y" with a refused string: the old rule gone, the id free.
    c.send(ADD_1.replace("top-vid=10", "top-vid=5000") + "\r")
    c.expect_exact("Delete it and continue<y/n>?")
    c.send("y\r")
    c.expect_exact("ERROR: [top-vid] Bad top-vid value.")
    c.expect_exact(OLT)
    assert added(sim, base) == {}
    assert cli_run(c, "show olt 1 acl 1") == "ERROR: ACL 1 do not exist.\r\n\r\n"

    assert cli_run(c, "acl 2 delete") == "ERROR: ACL 2 do not exist. \r\n"
    assert cli_run(c, 'acl 2 rule downstream 7 matching "top-vid=20" action "cos=5"') == ""
    assert " Direction       : downstream \r\n" in cli_run(c, "show olt 1 acl 2")
    assert cli_run(c, ADD_1) == ""
    assert cli_run(c, "acl 1 delete") == "Delete ACL 1 successfuly. \r\n"
    assert cli_run(c, "acl delete") == "Delete ACL 2 successfuly. \r\n"
    assert cli_run(c, "show olt 1 acl") == "\r\n"
    assert added(sim, base) == {}

    c.send('acl 1 rule upstream 4 matching ?')
    c.expect_exact(" <matching string>         - use one or more keywords")
    c.expect_exact("[src-port] <0~65535>.")
    c.expect_exact(OLT)


def test_output_tpid_on_the_switch_ports_and_the_chip(unit, cli_telnet):
    sim, wire = unit.proc.sim, unit.wire
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", OLT)
    assert cli_run(c, "tpid out-tpid 34984") == ""
    assert [port_field(wire, p, "tpid") for p in (17, 18, 19, 20)] == ["0x88a8"] * 4
    sent = sim.cmd("requests olt_vlan_cfg_set").split()[2:]
    assert bytes.fromhex(sent[-1])[-48 + 10:-48 + 12] == b"\x88\xa8"
    assert cli_run(c, "show olt 1 tpid out-tpid") == "Output tpid : 34984(0X88A8) \r\n\r\n"

    # The chip refuses: the failure line, the switch ports back.
    assert sim.cmd("result 5 olt_vlan_cfg_set") == "ok"
    assert cli_run(c, "tpid out-tpid 33024") == \
        "Set special tpid to 33024(0X8100) failed, return: 5.\r\n\r\n"
    assert [port_field(wire, p, "tpid") for p in (17, 18, 19, 20)] == ["0x88a8"] * 4
    sim.cmd("result off olt_vlan_cfg_set")


def test_removed_vlan_translation_takes_its_two_rules(unit, cli_telnet):
    sim = unit.proc.sim
    base = chip_rules(sim)
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", OLT)
    cli_run(c, 'acl 5 rule upstream 4 matching "top-vid=100" action "cos=1"')
    cli_run(c, 'acl 6 rule upstream 5 matching "top-vid=200" action "cos=2"')
    assert added(sim, base) == {16: [(100, 1), (200, 2)]}
    ok, index = unit.op("qelSwModVlan 17 100 200 0").split()[1:3]
    assert ok == "0", index
    assert unit.op(f"qelSwModVlanOltAclIdSet {index} 17 5 6").split()[:2] == ["ok", "0"]
    assert unit.op("qelSwNoModVlan 17 100").split()[:2] == ["ok", "0"]
    assert added(sim, base) == {}
    assert cli_run(c, "show olt 1 acl") == "\r\n"


def test_saved_lines_replayed_after_a_restart(units, unit, cli_telnet, unit_root):
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", OLT)
    cli_run(c, ADD_1)
    cli_run(c, 'acl 7 rule downstream 5 matching "src-ip=10.0.0.1-10.0.0.9,proto=17" '
           'action "rate cir=1000,cbs=100,pir=2000,pbs=200"')
    cli_run(c, "tpid out-tpid 34984")
    shown = cli_run(c, "show olt 1 acl")
    rules = chip_rules(unit.proc.sim)
    assert unit.op("olt_file_write 1").split()[:2] == ["ok", "0"]
    assert (unit_root / "mnt" / "olt-1-1.cfg").read_bytes() == (
        b"olt 1\r\n"
        b'acl 1 rule upstream 4 matching "top-vid=10 " action "cos=3 " \r\n'
        b'acl 7 rule downstream 5 matching "proto=17 src-ip=10.0.0.1-10.0.0.9 " action '
        b'"rate cir=1000,cbs=100,pir=2000,pbs=200 " \r\n'
        b"tpid out-tpid 34984 \r\n"
        b"exit\r\n")
    close_child(c)
    unit.proc.stop()
    unit.proc.sim.stop()

    again = units(onus=0)
    c = cli_admin(cli_telnet)
    assert cli_run(c, "show olt 1 acl", "epon# ") == shown
    assert cli_run(c, "show olt 1 tpid out-tpid", "epon# ") == "Output tpid : 34984(0X88A8) \r\n\r\n"
    assert chip_rules(again.proc.sim) == rules
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert "Restore configuration " not in log


def test_guest_on_the_console_is_refused_the_acl_show(qelolt_console):
    c = qelolt_console()
    c.expect_exact("Username:")
    c.send("guest\r")
    c.expect_exact("Password:")
    c.send("\r")
    c.expect_exact("epon# ")
    c.send("show olt 1 acl\r")
    c.expect_exact("Error: ")
    c.expect_exact("epon# ")
    c.send("show olt 1 tpid\r")
    c.expect_exact("epon# ")
