"""ONU voice over telnet, against olt-sim's ONUs: the POTS mode, the ONU
mode's voice settings as they reach the ONU, the voice reports, the link
file's voice lines and their replay after a restart; the voice global
settings kept in every address mode, read over telnet and the net-snmp
tools."""

from conftest import Onu, check_all, cli_admin, cli_run, close_child, snmp_cmd, wait_for
from test_cfg_round_trip import replay_problems

ROOT = "epon# "
OLT = "epon(olt-1)# "
ONU1 = "epon(olt-1/onu-1)# "
ONU2 = "epon(olt-1/onu-2)# "
POTS1 = "epon(olt-1/onu-1/pots-1)# "
GV = "ctc voip global-config "

# CTC capabilities of a model with four GE ports and `pots` POTS ports, in
# both forms (the 2.0 value and the interface list).
def capabilities(pots):
    old = bytearray(26)
    old[1], old[2], old[19] = 4, 0x0F, pots
    entries = "000000000004" + ("00000002%04x" % pots if pots else "")
    listed = "00000000" + "01" + "000000" + ("02" if pots else "01") + entries + "00"
    return old.hex(), listed


def sim_var(sim, leaf, inst=0):
    ans = sim.cmd(f"onu get 0 0 0xC7 {leaf:#06x} {inst}")
    assert ans.startswith("ok "), ans
    return bytes.fromhex(ans.split()[1])


def test_pots_mode_voice_settings_and_reports(units, cli_telnet):
    # ONUs 1 and 2 of PON 1, the first with one POTS port, the second with none.
    onus = []
    for llid, pots in ((0, 1), (1, 0)):
        old, listed = capabilities(pots)
        onus.append(Onu(0, llid, setup=(f"onu var 0 {llid} 0xC7 0x0004 {old}",
                                        f"onu var 0 {llid} 0xC7 0x0007 {listed}")))
    unit = units(onus=onus)
    sim = unit.proc.sim
    assert sim.cmd("onu pots 0 0 1 7 3 0") == "ok"

    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    assert cli_run(c, "pots 2", ONU1) == "no such pots...\r\n"
    assert cli_run(c, "pots 1", POTS1) == ""
    assert cli_run(c, "ctc sip-user-config acc user pw", POTS1) == " \r\n"
    assert sim_var(sim, 0x0068, 1) == (b"acc".ljust(16, b"\0") + b"user".ljust(32, b"\0") +
                                       b"pw".ljust(16, b"\0"))
    frames = sim.cmd("onu frames 0 0")
    assert cli_run(c, 'ctc sip-user-config acc "a b" pw', POTS1) == "Bad value...\r\n"
    assert sim.cmd("onu frames 0 0") == frames
    assert "Error: Missing parameter" in cli_run(c, "ctc admin", POTS1)
    c.send("\x15")  # the refused line is kept for editing: cleared
    assert sim.cmd("onu frames 0 0") == frames
    out = cli_run(c, "show olt 1 onu 1 pots 1 ctc sip-user-config", POTS1)
    assert " SipUser-password\t\t: ********\r\n" in out and "pw" not in out
    cli_run(c, "exit", ONU1)

    assert cli_run(c, "ctc voip sip-config parameter misc 5060 3600", ONU1) == " \r\n"
    sip = sim_var(sim, 0x0067)
    assert sip[0:2] == (5060).to_bytes(2, "big") and sip[36:40] == (3600).to_bytes(4, "big")
    assert cli_run(c, "ctc voip global-config ip-mode dhcp", ONU1) == " \r\n"
    out = cli_run(c, "show olt 1 onu 1 ctc voip global-config", ONU1)
    assert out.startswith(" IADGlobalCfg-IPMode\t\t: dhcp\r\n IADGlobalCfg-ip\t\t\t: 0.0.0.0\r\n")
    assert cli_run(c, "ctc voip global-config pppoe chap u1 p1", ONU1) == " \r\n"
    assert cli_run(c, "ctc voip global-config ip-mode pppoe", ONU1) == " \r\n"
    out = cli_run(c, "show olt 1 onu 1 ctc voip global-config", ONU1)
    assert " IADGlobalCfg-Pppoepassword\t: ********\r\n" in out and "p1" not in out
    assert cli_run(c, "show olt 1 onu 1 pots 1 ctc status", ONU1) == (
        "\t\t\t ONU-1/1 POTS-1 Attibute\r\n Admin-State\t\t\t: Disable\r\n"
        " IADPots-State\t\t\t: Connected\r\n IADPots-ServiceState\t\t: Normal\r\n"
        " IADPots-CodeMode\t\t\t: G711A\r\n")
    assert cli_run(c, "ctc voip iad-operation reset", ONU1) == " \r\n"
    assert cli_run(c, "show olt 1 onu 1 ctc voip iad-infor", ONU1) == " IadInfor-mode\t\t: reset\r\n"

    # ONU 2 has no POTS port: every voice command is refused by the ONU's
    # operations.
    cli_run(c, "exit", OLT)
    cli_run(c, "onu 2", ONU2)
    assert cli_run(c, "pots 1", ONU2) == "no such pots...\r\n"
    def unsupported(line):
        assert cli_run(c, line, ONU2) == "Not support...\r\n"
    check_all(["ctc voip fax-modem t38 auto-vbd", "ctc voip global-config ip-mode dhcp",
               "ctc voip global-config static-ip 10.1.1.2 255.255.255.0 10.1.1.1",
               "ctc voip global-config tagged-handle tag 100 0 5",
               "ctc voip h248-config heartbeat china-ctc 30 3",
               "ctc voip h248-rtp-tid 8 rtp 100 alignment 4",
               "ctc voip iad-operation reset", "ctc voip sip-config heartbeat enable 30 3",
               "ctc voip sip-config parameter proxy-server 10.0.0.1 5060",
               "show olt 1 onu 2 ctc voip sip-config", "show olt 1 onu 2 ctc voip h248-config"], unsupported)


def voice_sets(frames):
    """The voice set requests among olt-sim's frames of an ONU, in order (the
    POTS admin state, which every template push sets, left out)."""
    leaves = ("0062", "0063", "0064", "0065", "0067", "0068", "0069")
    out = []
    for f in frames.split()[1:]:
        # Opcode 0x03 (set) after the CTC OUI, then a variable of branch
        # 0xC7, first in the frame or behind the POTS port's instance.
        if f[42:44] == "03" and (f[44:46] == "c7" and f[46:50] in leaves or
                                 f[44:46] == "37" and f[60:62] == "c7" and f[62:66] in leaves):
            out.append(f)
    return out


def test_voice_settings_are_saved_and_replayed(units, unit_root, cli_telnet):
    unit = units(onus=2)
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    cli_run(c, "pots 1", POTS1)
    assert cli_run(c, "ctc sip-user-config acc user pw", POTS1) == " \r\n"
    cli_run(c, "exit", ONU1)
    # In the order the file keeps them.
    typed = ("ctc voip global-config pppoe chap u1 p1",
             "ctc voip global-config ip-mode pppoe",
             "ctc voip global-config tagged-handle tag 100 0 5",
             "ctc voip h248-config heartbeat china-ctc 30 3",
             "ctc voip sip-config parameter misc 5060 3600")
    def taken(line):
        assert cli_run(c, line, ONU1) == " \r\n"
    check_all(typed, taken)
    sent = voice_sets(sim.cmd("onu frames 0 0"))
    assert len(sent) == 6, sim.cmd("onu frames 0 0")
    reports = [cli_run(c, f"show olt 1 onu 1 {what}", ONU1)
               for what in ("pots 1 ctc sip-user-config", "ctc voip global-config",
                            "ctc voip h248-config", "ctc voip sip-config")]
    assert cli_run(c, "save", ONU1) == "OK!\r\n"
    assert (unit_root / "mnt" / "link-1-1-1-1.cfg").read_bytes() == (
        b"olt 1\r\nonu 1\r\npots 1\r\nctc sip-user-config acc user pw\r\nexit\r\n"
        b"ctc voip global-config pppoe chap u1 p1\r\n"
        b"ctc voip global-config ip-mode pppoe\r\n"
        b"ctc voip global-config tagged-handle tag 100 0 5\r\n"
        b"ctc voip h248-config heartbeat china-ctc 30 3 \r\n"
        b"ctc voip sip-config parameter misc 5060 3600 \r\n"
        b"exit\r\nexit\r\n")  # the MGC and SIP heartbeat the ONU answered (0) are not kept
    close_child(c)

    unit.proc.stop()
    unit.proc.sim.stop()
    unit = units(onus=2)
    sim = unit.proc.sim
    assert wait_for(lambda: voice_sets(sim.cmd("onu frames 0 0")) == sent, 10), \
        (sent, sim.cmd("onu frames 0 0"))
    c = cli_admin(cli_telnet)
    assert [cli_run(c, f"show olt 1 onu 1 {what}", ROOT)
            for what in ("pots 1 ctc sip-user-config", "ctc voip global-config",
                         "ctc voip h248-config", "ctc voip sip-config")] == reports
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert "Restore configuration " not in log


def test_a_refused_replayed_line_is_logged_without_its_password(units, unit_root):
    # ONU 1's link file asks for a SIP account outside a POTS port's block.
    (unit_root / "mnt").mkdir(parents=True, exist_ok=True)
    (unit_root / "mnt" / "link-1-1-1-1.cfg").write_bytes(
        b"olt 1\r\nonu 1\r\nctc sip-user-config acc user s3cret\r\nexit\r\nexit\r\n")
    units(onus=1)
    log = unit_root / "mnt" / "log.txt"
    assert wait_for(lambda: "Restore configuration refused" in log.read_text(errors="replace"), 20)
    text = log.read_text(errors="replace")
    assert "Restore configuration refused, cmd:ctc sip-user-config acc user ********" in text
    assert "s3cret" not in text


# ---- the PPPoE account and the static address in every address mode

PARAM = ".1.3.6.1.4.1.47163.1.3.4.11.2.1"   # onuIADParamCfgTable's entry
A = "10.5.0.3 255.255.255.0 10.5.0.1"
SNMP_A = ("2", "a", "10.5.0.3"), ("3", "a", "255.255.255.0"), ("4", "a", "10.5.0.1")
SNMP_ACCOUNT = ("5", "i", "1"), ("6", "s", "userA"), ("7", "s", "pwA")
# (PON, ONU): how it was set (CLI lines or SNMP SETs, in order) and what both
# front ends read: address mode, address, mask, gateway, PPPoE mode (None
# when no account is shown) and user.
KEPT = {
    (1, 1): ("cli", [GV + "ip-mode static-ip", GV + "pppoe chap userA pwA"],
             (0, "0.0.0.0", "0.0.0.0", "0.0.0.0", 1, "userA")),
    (1, 2): ("cli", [GV + "static-ip " + A, GV + "ip-mode dhcp"],
             (1, "10.5.0.3", "255.255.255.0", "10.5.0.1", None, "")),
    (2, 1): ("cli", [GV + "ip-mode dhcp", GV + "static-ip " + A],
             (1, "10.5.0.3", "255.255.255.0", "10.5.0.1", None, "")),
    (2, 2): ("cli", [GV + "static-ip " + A, GV + "ip-mode pppoe"],
             (2, "10.5.0.3", "255.255.255.0", "10.5.0.1", 0, "")),
    (3, 1): ("snmp", [[("1", "i", "0")], list(SNMP_ACCOUNT)],
             (0, "0.0.0.0", "0.0.0.0", "0.0.0.0", 1, "userA")),
    (3, 2): ("snmp", [list(SNMP_A), [("1", "i", "1")]],
             (1, "10.5.0.3", "255.255.255.0", "10.5.0.1", None, "")),
}
# Link files as written before: the mode's line first, then its own group.
OLD_FILES = {
    (4, 1): (b"ctc voip global-config ip-mode pppoe\r\nctc voip global-config pppoe pap u4 p4\r\n",
             (2, "0.0.0.0", "0.0.0.0", "0.0.0.0", 2, "u4")),
    (4, 2): (b"ctc voip global-config ip-mode static-ip\r\n"
             b"ctc voip global-config static-ip 10.6.0.2 255.255.0.0 10.6.0.1\r\n",
             (0, "10.6.0.2", "255.255.0.0", "10.6.0.1", None, "")),
}
IP_MODES = {"static ip": 0, "dhcp": 1, "pppoe": 2}
PPPOE_MODES = {"auto": 0, "CHAP": 1, "PAP": 2}


def global_reads(c, port, pon, onu):
    """(CLI report, SNMP row) of an ONU's voice global settings, each as
    (mode, address, mask, gateway, PPPoE mode or None, user), and whether a
    password showed (the report masks it, SNMP reads it empty)."""
    out = cli_run(c, f"show olt {pon} onu {onu} ctc voip global-config", ROOT)
    shown = {k.strip(): v.strip() for k, v in (l.split(":", 1) for l in out.split("\r\n") if ":" in l)}
    # The report leaves out an address of zeros in the PPPoE address mode.
    cli = (IP_MODES[shown["IADGlobalCfg-IPMode"]], shown.get("IADGlobalCfg-ip", "0.0.0.0"),
           shown.get("IADGlobalCfg-netmask", "0.0.0.0"), shown.get("IADGlobalCfg-gateway", "0.0.0.0"),
           PPPOE_MODES.get(shown.get("IADGlobalCfg-PppoeMode")), shown.get("IADGlobalCfg-Pppoeuser", ""))
    rc, got = snmp_cmd("snmpget", port, "garnet", *(f"{PARAM}.{col}.1.{pon}.{onu}" for col in range(1, 8)),
                       timeout=10)
    assert rc == 0, got
    v = [l.split(" = ", 1)[1].split(": ", 1)[-1].strip('"') for l in got.strip().splitlines()]
    # The report shows the PPPoE mode in the PPPoE address mode or beside a user.
    snmp = (int(v[0]), v[1], v[2], v[3], int(v[4]) if v[5] or v[0] == "2" else None, v[5])
    passwords = shown.get("IADGlobalCfg-Pppoepassword", "********") != "********" or v[6] != ""
    return cli, snmp, passwords


def test_account_and_address_are_kept_in_every_address_mode(units, unit_root, cli_telnet):
    unit = units(onus=2, binary="qelolt", agent=True)
    c = cli_admin(cli_telnet)
    for (pon, onu), (front, steps, _) in KEPT.items():
        if front == "cli":
            cli_run(c, f"olt {pon}", f"epon(olt-{pon})# ")
            cli_run(c, f"onu {onu}", f"epon(olt-{pon}/onu-{onu})# ")
            for line in steps:
                assert cli_run(c, line, f"epon(olt-{pon}/onu-{onu})# ") == " \r\n", line
            cli_run(c, "exit", f"epon(olt-{pon})# ")
            cli_run(c, "exit", ROOT)
        else:
            for binds in steps:
                rc, out = unit.set(*(b for col, t, v in binds for b in (f"{PARAM}.{col}.1.{pon}.{onu}", t, v)))
                assert rc == 0, out

    def reads_as_set(cases):
        def check(at):
            cli, snmp, passwords = global_reads(c, unit.port, *at)
            assert (cli, snmp, passwords) == (cases[at][-1], cases[at][-1], False)
        return check
    check_all(KEPT, reads_as_set(KEPT))

    assert cli_run(c, "system save all", ROOT).endswith(" Done\r\n")
    link = unit_root / "mnt" / "link-1-1-1-1.cfg"
    assert (b"ctc voip global-config pppoe chap userA pwA\r\n"
            b"ctc voip global-config ip-mode static-ip\r\n") in link.read_bytes()
    assert link.stat().st_mode & 0o777 == 0o600
    assert (b"ctc voip global-config static-ip 10.5.0.3 255.255.255.0 10.5.0.1\r\n"
            b"ctc voip global-config ip-mode dhcp\r\n") in (unit_root / "mnt" / "link-1-3-2-1.cfg").read_bytes()
    for (pon, onu), (lines, _) in OLD_FILES.items():
        (unit_root / "mnt" / f"link-1-{pon}-{onu}-1.cfg").write_bytes(
            b"olt %d\r\nonu %d\r\n%sexit\r\nexit\r\n" % (pon, onu, lines))
    close_child(c)

    unit.proc.stop()
    unit.sim.stop()
    unit = units(onus=2, binary="qelolt", agent=True)
    c = cli_admin(cli_telnet)
    check_all(list(KEPT) + list(OLD_FILES), reads_as_set({**KEPT, **OLD_FILES}))
    assert replay_problems(unit.log()[unit.kept:]) == []
