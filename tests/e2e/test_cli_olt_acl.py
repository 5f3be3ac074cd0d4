"""OLT classifier rules and the output TPID over telnet, against olt-sim
with eight ONUs on each PON port: the rule the chip receives, the shows, the
replace question, the switch's VLAN translation taking its two rules along,
and the saved lines replayed after a restart."""
import os

import pytest

from conftest import OPRIG, Oprig, cli_login, port_field, wait_for

OLT = "epon(olt-1)# "
SHOW_1 = ("=================== SLOT 1 OLT 1 ACL  1 =================== \r\n"
          " Direction       : upstream \r\n"
          " Precedence      : 4 \r\n"
          " Matching string : \"top-vid=10 \"\r\n"
          " Action string   : \"cos=3 \"\r\n")
ADD_1 = 'acl 1 rule upstream 4 matching "top-vid=10" action "cos=3"'

# The chip's classification pair (260 bytes): match entries at 4 and 104,
# action entries at 204 and 232; in a match entry the state (2 used, 5 free)
# at 0, the VID selector at 25 and the top VID at 28; in an action entry the
# queue (CoS) at 10. Port rules of PON port 0 use pairs 16-25.
PAIR = 260
USED, FREE = 2, 5


def start(start_qelolt, wire, unit_root):
    path = str(unit_root / "tmp" / "oprig.sock")
    env = dict(os.environ, QEL_OPRIG=path)
    p = start_qelolt("--switch-wire", wire.dir, binary=OPRIG, env=env,
                     sim_args=("--onus", "8", "--onu-events"))
    assert p.wait_output("diag_shell: snmpd_main", timeout=30), p.output()
    online = lambda: (unit_root / "mnt" / "log.txt").read_text(errors="replace").count(")online...")
    assert wait_for(lambda: online() >= 8, 30), online()
    return Oprig(p, path, wire)


@pytest.fixture
def unit(start_qelolt, wire, unit_root):
    return start(start_qelolt, wire, unit_root)


def login(cli_telnet):
    c = cli_telnet(cols=200)
    cli_login(c, "admin", "vetch")
    return c


def run(c, line, prompt=OLT):
    """Types the line; what it printed after its echo."""
    c.send(line + "\r")
    c.expect_exact(prompt)
    return c.before.split("\r\n", 1)[1] if "\r\n" in c.before else ""


def pair_sets(sim):
    """(pair, record) of every port rule pair the chip was sent, oldest first."""
    out = []
    for h in sim.cmd("requests olt_cls_g_rule_set").split()[2:]:
        msg = bytes.fromhex(h)
        out.append((int.from_bytes(msg[36:40], "big"), msg[-PAIR:]))
    return out


def pair_rules(rec):
    """(top VID, CoS) of each used half of a pair record."""
    rules = []
    for m, a in ((4, 204), (104, 232)):
        if rec[m] == USED:
            rules.append((int.from_bytes(rec[m + 28:m + 30], "big") if rec[m + 25] == 1 else None,
                          rec[a + 10]))
    return rules


def chip_rules(sim):
    """The used halves of the last record of each pair sent."""
    last = {}
    for pair, rec in pair_sets(sim):
        last[pair] = rec
    return {pair: pair_rules(rec) for pair, rec in last.items() if pair_rules(rec)}


def added(sim, base):
    """The pairs whose rules differ from the base."""
    return {p: r for p, r in chip_rules(sim).items() if base.get(p) != r}


def test_pon_rule_added_replaced_deleted_and_shown(unit, cli_telnet):
    sim = unit.proc.sim
    base = chip_rules(sim)  # the system's own port rules
    c = login(cli_telnet)
    run(c, "olt 1", OLT)
    assert run(c, ADD_1) == ""
    assert added(sim, base) == {16: [(10, 3)]}
    assert run(c, "show olt 1 acl 1") == SHOW_1

    # An id in use: "n" changes nothing.
    sent = len(pair_sets(sim))
    c.send(ADD_1 + "\r")
    c.expect_exact("Current acl Id was in using.\r\nDelete it and continue<y/n>?")
    c.send("n\r")
    c.expect_exact(OLT)
    assert len(pair_sets(sim)) == sent
    assert run(c, "show olt 1 acl 1") == SHOW_1
    # "y" with a refused string: the old rule gone, the id free.
    c.send(ADD_1.replace("top-vid=10", "top-vid=5000") + "\r")
    c.expect_exact("Delete it and continue<y/n>?")
    c.send("y\r")
    c.expect_exact("ERROR: [top-vid] Bad top-vid value.")
    c.expect_exact(OLT)
    assert added(sim, base) == {}
    assert run(c, "show olt 1 acl 1") == "ERROR: ACL 1 do not exist.\r\n\r\n"

    assert run(c, "acl 2 delete") == "ERROR: ACL 2 do not exist. \r\n"
    assert run(c, 'acl 2 rule downstream 7 matching "top-vid=20" action "cos=5"') == ""
    assert " Direction       : downstream \r\n" in run(c, "show olt 1 acl 2")
    assert run(c, ADD_1) == ""
    assert run(c, "acl 1 delete") == "Delete ACL 1 successfuly. \r\n"
    assert run(c, "acl delete") == "Delete ACL 2 successfuly. \r\n"
    assert run(c, "show olt 1 acl") == "\r\n"
    assert added(sim, base) == {}

    c.send('acl 1 rule upstream 4 matching ?')
    c.expect_exact(" <matching string>         - use one or more keywords")
    c.expect_exact("[src-port] <0~65535>.")
    c.expect_exact(OLT)


def test_output_tpid_on_the_switch_ports_and_the_chip(unit, cli_telnet):
    sim, wire = unit.proc.sim, unit.wire
    c = login(cli_telnet)
    run(c, "olt 1", OLT)
    assert run(c, "tpid out-tpid 34984") == ""
    assert [port_field(wire, p, "tpid") for p in (17, 18, 19, 20)] == ["0x88a8"] * 4
    sent = sim.cmd("requests olt_vlan_cfg_set").split()[2:]
    assert bytes.fromhex(sent[-1])[-48 + 10:-48 + 12] == b"\x88\xa8"
    assert run(c, "show olt 1 tpid out-tpid") == "Output tpid : 34984(0X88A8) \r\n\r\n"

    # The chip refuses: the failure line, the switch ports back.
    assert sim.cmd("result 5 olt_vlan_cfg_set") == "ok"
    assert run(c, "tpid out-tpid 33024") == \
        "Set special tpid to 33024(0X8100) failed, return: 5.\r\n\r\n"
    assert [port_field(wire, p, "tpid") for p in (17, 18, 19, 20)] == ["0x88a8"] * 4
    sim.cmd("result off olt_vlan_cfg_set")


def test_removed_vlan_translation_takes_its_two_rules(unit, cli_telnet):
    sim = unit.proc.sim
    base = chip_rules(sim)
    c = login(cli_telnet)
    run(c, "olt 1", OLT)
    run(c, 'acl 5 rule upstream 4 matching "top-vid=100" action "cos=1"')
    run(c, 'acl 6 rule upstream 5 matching "top-vid=200" action "cos=2"')
    assert added(sim, base) == {16: [(100, 1), (200, 2)]}
    ok, index = unit.op("qelSwModVlan 17 100 200 0").split()[1:3]
    assert ok == "0", index
    assert unit.op(f"qelSwModVlanOltAclIdSet {index} 5 6").split()[:2] == ["ok", "0"]
    assert unit.op("qelSwNoModVlan 17 100").split()[:2] == ["ok", "0"]
    assert added(sim, base) == {}
    assert run(c, "show olt 1 acl") == "\r\n"


def test_saved_lines_replayed_after_a_restart(unit, cli_telnet, start_qelolt, wire, unit_root):
    c = login(cli_telnet)
    run(c, "olt 1", OLT)
    run(c, ADD_1)
    run(c, 'acl 7 rule downstream 5 matching "src-ip=10.0.0.1-10.0.0.9,proto=17" '
           'action "rate cir=1000,cbs=100,pir=2000,pbs=200"')
    run(c, "tpid out-tpid 34984")
    shown = run(c, "show olt 1 acl")
    rules = chip_rules(unit.proc.sim)
    assert unit.op("olt_acl_file_write 1").split()[:2] == ["ok", "0"]
    assert (unit_root / "mnt" / "olt-1-1.cfg").read_bytes() == (
        b"olt 1\r\n"
        b'acl 1 rule upstream 4 matching "top-vid=10 " action "cos=3 " \r\n'
        b'acl 7 rule downstream 5 matching "proto=17 src-ip=10.0.0.1-10.0.0.9 " action '
        b'"rate cir=1000,cbs=100,pir=2000,pbs=200 " \r\n'
        b"tpid out-tpid 34984 \r\n"
        b"exit\r\n")
    c.close(force=True)
    unit.proc.stop()
    unit.proc.sim.stop()

    again = start(start_qelolt, wire, unit_root)
    c = login(cli_telnet)
    assert run(c, "show olt 1 acl", "epon# ") == shown
    assert run(c, "show olt 1 tpid out-tpid", "epon# ") == "Output tpid : 34984(0X88A8) \r\n\r\n"
    assert chip_rules(again.proc.sim) == rules
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert "Restore configuration failed" not in log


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
