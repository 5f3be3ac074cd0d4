"""Secrets and free texts of the configuration over telnet and SNMP: what the
shows, the log, the history and the unit's /tmp give away of a LOID password,
the communities, the ONU's management communities and its SIP and PPPoE
passwords; communities holding '#' after a save and a restart, typed in a
word or quoted, and a hand-edited file's comments; the reasons a
community is refused; terminal controls in a stored line."""
import os

from conftest import (check_all, cli_login, cli_run, close_child, snmp_answers, snmp_set, unit_started, wait_for,
                      wait_snmp)
from test_cli_auth import DEREG, online_lines, requests

ROOT = "epon# "
OLT = "epon(olt-1)# "
ONU1 = "epon(olt-1/onu-1)# "
POTS1 = "epon(olt-1/onu-1/pots-1)# "
RW_COMMUNITY = ".1.3.6.1.4.1.47163.1.3.1.2.6.0"

LOID, LOID_PASSWORD = "LOID0002", "Lo1dPw9x"
SECRETS = [LOID_PASSWORD, "ro#pub", "ops#2024", "MngRdC0m", "MngWrC0m", "S1pPassw9", "PpP0ePass7"]


def session(cli_telnet, prompt=ROOT):
    """An admin session tall enough for the shows."""
    c = cli_telnet(rows=200, cols=200)
    cli_login(c, "admin", "vetch", prompt)
    return c


def tmp_files(root):
    """The bytes of every regular file under the unit's /tmp."""
    out = b""
    for folder, _, names in os.walk(root / "tmp"):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                out += open(path, "rb").read()
    return out


def test_secrets_stay_in_the_stored_files_and_come_back(units, unit_root, cli_telnet, ports):
    unit = units(onus=2)
    sim = unit.proc.sim
    c = session(cli_telnet)
    shown = []  # all the unit printed after the echoes

    def run(line, prompt=ROOT):
        shown.append(cli_run(c, line, prompt))
        return shown[-1]

    # The ONU's secrets, saved while it is online.
    run("olt 1", OLT)
    run("onu 1", ONU1)
    assert run("ctc mng-snmp v2c 127.0.0.9 162 161 MngRdC0m MngWrC0m", ONU1) == " \r\n"
    assert run("ctc voip global-config pppoe chap u1 PpP0ePass7", ONU1) == " \r\n"
    assert run("ctc voip global-config ip-mode pppoe", ONU1) == " \r\n"
    run("pots 1", POTS1)
    assert run("ctc sip-user-config acc user S1pPassw9", POTS1) == " \r\n"
    run("exit", ONU1)
    run("exit", OLT)
    run("exit", ROOT)
    assert run('system snmp community read-only "ro#pub"') == ""
    rc, out = snmp_set(ports["snmp"], RW_COMMUNITY, "s", "ops#2024")
    assert rc == 0, out
    assert "Done" in run("system save all")
    link = (unit_root / "mnt" / "link-1-1-1-1.cfg").read_bytes()
    assert b"ctc sip-user-config acc user S1pPassw9" in link
    assert b"ctc mng-snmp v2c 127.0.0.9 162 161 MngRdC0m MngWrC0m\r\n" in link

    # The LOID, with its ONU answering it.
    assert sim.cmd(f"onu loid 0 0 {LOID} {LOID_PASSWORD}") == "ok"
    # (The ONUs' log lines come between.)
    assert "Set slot 1 loid-auth mode successfully.\r\n" in run("auth ctc-mode loid")
    assert f"Add ONU Loid({LOID}) to slot 1 successfully.\r\n" in \
        run(f"auth ctc-mode add-loid {LOID} password {LOID_PASSWORD}")
    assert "Done" in run("system save olt")

    for source in ("running", "startup"):
        for what in ("all", "auth", "switch", "onu 1 1"):
            run(f"show {source}-config {what}")
    history = run("history")
    run("show system log tail 64")
    text = "".join(shown)
    assert f"auth ctc-mode add-loid {LOID} password ********" in history, history
    assert f"auth ctc-mode add-loid {LOID} password ********\r\n" in text
    assert 'system snmp community read-only ********\r\n' in text
    assert "ctc sip-user-config acc user ********\r\n" in text
    log = (unit_root / "mnt" / "log.txt").read_bytes()
    under_tmp = tmp_files(unit_root)
    shown = [(secret, where) for secret in SECRETS
             for where, found in (("show", secret in text), ("log", secret.encode() in log),
                                  ("tmp", secret.encode() in under_tmp)) if found]
    assert shown == [], shown

    # The stored files keep them, readable by the owner only, quoted where
    # the grammar needs it.
    sw = (unit_root / "mnt" / "sw.cfg").read_bytes()
    assert b'system snmp community read-only "ro#pub"\r\n' in sw
    assert b'system snmp community read-write "ops#2024"\r\n' in sw
    def owner_only(name):
        assert (unit_root / "mnt" / name).stat().st_mode & 0o777 == 0o600
    check_all(["sw.cfg", "auth.cfg", "link-1-1-1-1.cfg"], owner_only)

    # The next start: the communities answer whole, the LOID admits its ONU.
    close_child(c)
    unit.proc.stop()
    sim.stop()
    p = units(onus=2, binary="qelolt", online=False).proc
    assert wait_snmp(ports["snmp"], "ro#pub", 60), p.output()[-3000:]
    assert snmp_answers(ports["snmp"], "ops#2024")
    assert not snmp_answers(ports["snmp"], "ro") and not snmp_answers(ports["snmp"], "ops")
    assert wait_for(lambda: requests(p.sim, DEREG) >= 8, 30)
    before = len(online_lines(unit_root, 0, 0))
    assert p.sim.cmd(f"onu loid 0 0 {LOID} {LOID_PASSWORD}") == "ok"
    assert p.sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: len(online_lines(unit_root, 0, 0)) > before, 15)
    log = (unit_root / "mnt" / "log.txt").read_bytes()
    assert b"Restore configuration failed" not in log
    assert [secret for secret in SECRETS if secret.encode() in log] == []


def test_terminal_controls_of_a_stored_line_are_shown_escaped(start_qelolt, unit_root, cli_telnet, ports):
    (unit_root / "mnt").mkdir(parents=True, exist_ok=True)
    (unit_root / "mnt" / "sw.cfg").write_bytes(
        b"system hostname lab1\r\n"
        b"rmon event add 7 \x1b[2J log x\r\n"    # refused: a control character
        b"bogus \x9b" b"31m caf\xc3\xa9\r\n"       # fails: no such command
        b"system mgmt-vlan 7 \x9b" b"31m\r\n")        # the older form, echoed on the console
    p = start_qelolt()
    assert unit_started(p), p.output()
    c = session(cli_telnet, "lab1# ")
    shown = cli_run(c, "show startup-config all", "lab1# ")
    assert "rmon event add 7 \\x1b[2J log x\r\n" in shown, shown
    assert "bogus \\x9b31m caf\xc3\xa9\r\n" in shown, shown  # the session reads bytes as Latin-1
    log = (unit_root / "mnt" / "log.txt").read_bytes()
    assert b"bogus \\x9b31m caf\xc3\xa9" in log, log
    assert b"\x9b" not in log and b"\x1b" not in log
    console = p.output()
    assert "system ipconfig mgmt-vlan 7 \\x9b31m" in console, console
    assert "\x9b" not in console  # (the banner's own clear-screen is the only ESC)

    # A community the command line takes but the agent cannot: the reason.
    def refused(case):
        assert cli_run(c, f"system snmp community read-only {case[0]}", "lab1# ") == \
            f"Set snmp community failed: {case[1]}!\r\n"
    check_all([("a" * 65, "a community has at most 64 characters"),
               ('"a b"', "a community holds no blank, quote, backslash or control character")], refused,
              lambda case: case[0])
    assert wait_snmp(ports["snmp"], "garnet")


def test_a_hash_inside_a_word_is_the_words_own(units, unit_root, cli_telnet, ports):
    """A "#" begins a comment only where a word would begin: typed inside a
    word it is the word's, and the save and a hand-edited stored line keep it."""
    unit = units(onus=2, agent=True)
    port = ports["snmp"]
    c = session(cli_telnet)
    assert cli_run(c, "system snmp community read-write wr#9", ROOT) == ""
    assert wait_snmp(port, "wr#9", 30)
    assert not snmp_answers(port, "wr")
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    assert cli_run(c, "description rack#3", ONU1) == " \r\n"
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)
    described = cli_run(c, "show olt 1 onu 1 description", ROOT)
    assert "  onu description : rack#3\r\n" in described, described
    vlan = cli_run(c, "show vlan 1", ROOT)
    assert "Error" not in vlan and cli_run(c, "show vlan 1 # note", ROOT) == vlan, vlan
    assert "Done" in cli_run(c, "system save all", ROOT)
    sw = (unit_root / "mnt" / "sw.cfg").read_bytes()
    assert b'system snmp community read-write "wr#9"\r\n' in sw

    # Edited by hand: comment lines, and a word holding "#" before a comment.
    (unit_root / "mnt" / "sw.cfg").write_bytes(
        b"# edited by hand\r\n" + sw + b"  # the read community\r\nsystem snmp community read-only pub#8 # not pub\r\n")
    close_child(c)
    unit.proc.stop()
    unit.proc.sim.stop()
    again = units(onus=2, agent="wr#9")
    assert wait_snmp(port, "pub#8", 30)
    assert [old for old in ("wr", "pub", "garnet", "lantern") if snmp_answers(port, old)] == []
    c = session(cli_telnet)
    assert cli_run(c, "show olt 1 onu 1 description", ROOT) == described
    log = (unit_root / "mnt" / "log.txt").read_bytes()[again.kept:]
    assert b"Restore configuration" not in log, log
