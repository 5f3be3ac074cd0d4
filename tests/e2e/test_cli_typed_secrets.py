"""Typed lines that would set a secret to what nobody typed, over Debian's
telnet: a secret-bearing line recalled from history (by "!" or the up arrow)
or pasted from a show gives the mask, and words run together where the
editor dropped a control byte; the mask with a "#" typed behind it is a word
of its own."""
import pathlib
import re

from conftest import cli_login, cli_run, close_child, snmp_answers, snmp_cmd, wait_snmp

ROOT = "epon# "
OLT = "epon(olt-1)# "
ONU1 = "epon(olt-1/onu-1)# "
POTS1 = "epon(olt-1/onu-1/pots-1)# "
MASK_REFUSED = "Error: ******** is the mask of a secret: type the command again with the secret\r\n"
CONTROL_REFUSED = "Error: The line holds a control character: type it again\r\n"
UP = "\x1b[A"
LOIDS = ".1.3.6.1.4.1.47163.1.3.1.6.8"
COMMUNITIES = ".1.3.6.1.4.1.47163.1.3.1.2"


def session(cli_telnet):
    c = cli_telnet(rows=200, cols=200)
    cli_login(c, "admin", "vetch", ROOT)
    return c


def refused_on_recall(c, prompt, line, recalls, words):
    """Types the line (if any), then each recall then Enter: the unit echoes
    the masked line (its first words, then the mask where a secret may sit:
    history masks a recalled line again) and refuses it."""
    if line:
        assert "Error" not in cli_run(c, line, prompt)
    for recall in recalls:
        c.send(recall + "\r")
        c.expect_exact(MASK_REFUSED)
        assert re.search(re.escape(words) + r"( \S+)* \*{8}\r\n$", c.before), (recall, c.before)
        c.expect_exact(prompt)


def test_a_recalled_or_pasted_masked_line_sets_no_secret(units, unit_root, cli_telnet, ports):
    unit = units(onus=2, agent=True)
    c = session(cli_telnet)
    community = "system snmp community read-write newW1"
    refused_on_recall(c, ROOT, community, ["!!", UP], "system snmp community")
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    refused_on_recall(c, ONU1, "ctc mng-snmp v2c 127.0.0.9 162 161 MngRdC0m MngWrC0m", ["!!", UP],
                      "ctc mng-snmp v2c")
    cli_run(c, "pots 1", POTS1)
    refused_on_recall(c, POTS1, "ctc sip-user-config acc user S1pPassw9", ["!!", UP],
                      "ctc sip-user-config acc")
    cli_run(c, "exit", ONU1)
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)

    # Saved while the ONU is online (the ONUs go offline in LOID mode).
    assert "Done" in cli_run(c, "system save all", ROOT)
    link = (unit_root / "mnt" / "link-1-1-1-1.cfg").read_bytes()
    assert b"ctc sip-user-config acc user S1pPassw9" in link
    assert b"ctc mng-snmp v2c 127.0.0.9 162 161 MngRdC0m MngWrC0m\r\n" in link
    assert "loid-auth mode successfully" in cli_run(c, "auth ctc-mode loid", ROOT)
    loid = "auth ctc-mode add-loid L7 password pw7"
    refused_on_recall(c, ROOT, loid, ["!!", UP], "auth ctc-mode add-loid L7")
    # Recalled by its number and by its first word after the LOID is gone.
    cli_run(c, "auth ctc-mode delete-loid L7", ROOT)
    number = re.search(r"(\d+) auth ctc-mode add-loid L7 password \*{8}", cli_run(c, "history", ROOT)).group(1)
    refused_on_recall(c, ROOT, None, ["!" + number, "!auth"], "auth ctc-mode add-loid L7")
    assert "L7" not in cli_run(c, "show running-config auth", ROOT)
    assert "Error" not in cli_run(c, loid, ROOT)

    # A masked line of the running configuration, pasted back.
    shown = cli_run(c, "show running-config all", ROOT)
    pasted = [l for l in shown.split("\r\n") if l.startswith("system snmp community read-write ")]
    assert pasted == ["system snmp community read-write ********"], shown
    assert cli_run(c, pasted[0], ROOT) == MASK_REFUSED
    assert "Done" in cli_run(c, "system save all", ROOT)
    assert snmp_answers(ports["snmp"], "newW1") and not snmp_answers(ports["snmp"], "********")
    files = unit.mnt_files()
    assert [name for name, data in files.items() if b"********" in data] == []
    sw = (unit_root / "mnt" / "sw.cfg").read_bytes()
    assert b"system snmp community read-write newW1\r\n" in sw
    auth = (unit_root / "mnt" / "auth.cfg").read_bytes()
    assert b"L7" in auth and b"pw7" in auth

    # An auth.cfg written with the mask as the password, before the refusal
    # existed, still gives its LOID back.
    close_child(c)
    unit.proc.stop()
    unit.proc.sim.stop()
    (unit_root / "mnt" / "auth.cfg").write_bytes(auth.replace(b"pw7", b"********"))
    again = units(onus=2, agent="newW1", online=False)
    c = session(cli_telnet)
    assert "auth ctc-mode add-loid L7 password ********" in cli_run(c, "show running-config auth", ROOT)
    log = (unit_root / "mnt" / "log.txt").read_bytes()[again.kept:]
    assert b"Restore configuration" not in log, log


def test_a_control_byte_between_words_refuses_the_line(units, unit_root, cli_telnet, ports):
    units(onus=2, agent=True)
    c = session(cli_telnet)
    assert "loid-auth mode successfully" in cli_run(c, "auth ctc-mode loid", ROOT)
    typed = {"secN9": "auth ctc-mode add-loid LOIDN\x00password\x00secN9",
             "secU9": "auth ctc-mode add-loid LOIDU\x1fpassword\x1fsecU9",
             "secE9": "auth ctc-mode add-loid LOIDE\x1bppassword\x1bpsecE9"}
    for line in typed.values():
        out = cli_run(c, line, ROOT)
        assert out.endswith(CONTROL_REFUSED), repr(out)
    # (Debian's telnet ends each line with CR NUL.) The Backspace key, DEL,
    # still edits the line.
    assert "Error" not in cli_run(c, "auth ctc-mode add-loid LOIDX password secX8", ROOT)
    assert "Error" not in cli_run(c, "auth ctc-mode add-loid LOIDY password secY8x\x7f", ROOT)
    assert "Done" in cli_run(c, "system save olt", ROOT)
    shown = "".join(cli_run(c, line, ROOT) for line in (
        "show running-config auth", "show startup-config auth", "history", "show system log tail 64"))
    assert "add-loid LOIDX password ********" in shown and "add-loid LOIDY password ********" in shown, shown
    assert "LOIDN" not in shown and "LOIDU" not in shown and "LOIDE" not in shown, shown
    walked = "".join(snmp_cmd("snmpwalk", ports["snmp"], "garnet", base)[1] for base in (LOIDS, COMMUNITIES))
    assert '"LOIDX"' in walked, walked
    log = (unit_root / "mnt" / "log.txt").read_bytes()
    auth = (unit_root / "mnt" / "auth.cfg").read_bytes()
    assert b"secY8" in auth and b"secY8x" not in auth
    leaks = [(secret, where) for secret in (*typed, "secX8", "secY8")
             for where, text in (("show", shown), ("walk", walked), ("log", log.decode("latin-1")))
             if secret in text]
    assert leaks == [], leaks


def test_the_mask_and_a_hash_after_it_are_one_word(units, unit_root, cli_telnet, ports):
    """`********#`, typed or the up arrow on a masked line then "#", is one
    word: a community takes it as typed, the passwords refuse it as any "#"."""
    unit = units(onus=2, agent=True)
    port = ports["snmp"]
    c = session(cli_telnet)

    def recalled_with_hash(prompt):
        c.send(UP + "#\r")
        c.expect_exact("********#")
        c.expect_exact(prompt)
        return c.before

    def write_community(community, old):
        assert wait_snmp(port, community, 30), community
        assert [o for o in ("********", old) if snmp_answers(port, o)] == []

    assert cli_run(c, "system snmp community read-write ********#", ROOT) == ""
    write_community("********#", "lantern")
    assert cli_run(c, "system snmp community read-write upW1", ROOT) == ""
    assert wait_snmp(port, "upW1", 30)
    assert "Error" not in recalled_with_hash(ROOT)
    write_community("********#", "upW1")

    # The PPPoE and SIP passwords, typed and recalled.
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    pppoe = "ctc voip global-config pppoe chap u1 "
    assert cli_run(c, pppoe + "PpP0ePass7", ONU1) == " \r\n"
    assert recalled_with_hash(ONU1).endswith("Bad value...\r\n")
    assert cli_run(c, pppoe + "********#", ONU1) == "Bad value...\r\n"
    assert cli_run(c, "ctc voip global-config ip-mode pppoe", ONU1) == " \r\n"
    cli_run(c, "pots 1", POTS1)
    sip = "ctc sip-user-config acc user "
    assert cli_run(c, sip + "S1pPassw9", POTS1) == " \r\n"
    assert recalled_with_hash(POTS1).endswith("Bad value...\r\n")
    assert cli_run(c, sip + "********#", POTS1) == "Bad value...\r\n"
    cli_run(c, "exit", ONU1)
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)
    assert "Done" in cli_run(c, "system save all", ROOT)  # while the ONU is online
    link = (unit_root / "mnt" / "link-1-1-1-1.cfg").read_bytes()
    assert b"u1 PpP0ePass7\r\n" in link and b"acc user S1pPassw9" in link, link

    # The LOID password (the ONUs go offline in LOID mode).
    assert "loid-auth mode successfully" in cli_run(c, "auth ctc-mode loid", ROOT)
    assert "Add ONU Loid(L8) to slot 1 successfully." in cli_run(c, "auth ctc-mode add-loid L8 password pw8", ROOT)
    assert "Add ONU Loid(L8) to slot 1 failed." in recalled_with_hash(ROOT)
    assert "Add ONU Loid(L9) to slot 1 failed." in cli_run(c, "auth ctc-mode add-loid L9 password ********#", ROOT)
    assert "Done" in cli_run(c, "system save olt", ROOT)

    # Stored: the community as typed, no secret as the mask.
    files = unit.mnt_files()
    assert b'system snmp community read-write "********#"\r\n' in files[pathlib.Path("mnt/sw.cfg")]
    assert [name for name, data in files.items() if data.count(b"********") != data.count(b"********#")] == []
    auth = (unit_root / "mnt" / "auth.cfg").read_bytes()
    assert b"L8" in auth and b"L9" not in auth, auth
