"""The ONU mode over telnet, against olt-sim with two ONUs on each PON port:
entering it, the ONU-wide settings, and `save` writing the ONU's link file."""
import os
import stat

from conftest import cli_admin, cli_login, cli_run, wait_for

OLT = "epon(olt-1)# "
ONU = "epon(olt-1/onu-1)# "


def test_onu_mode_entry(units, cli_telnet):
    units(onus=2)
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", prompt=OLT)
    assert cli_run(c, "onu 5", prompt=OLT) == "Current ONU is not online...\r\n"
    cli_run(c, "onu 1", prompt=ONU)
    cli_run(c, "exit", prompt=OLT)


def test_description_management_address_and_save(units, unit_root, cli_telnet):
    units(onus=2)
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", prompt=OLT)
    cli_run(c, "onu 1", prompt=ONU)
    assert cli_run(c, "description 'a\"b'", prompt=ONU) == "Bad value...\r\n"
    assert cli_run(c, "description abc", prompt=ONU) == " \r\n"
    assert cli_run(c, "ctc mng-ip 10.1.1.2 255.255.255.0 10.1.1.1 100 200", prompt=ONU) == " \r\n"
    assert cli_run(c, "save", prompt=ONU) == "OK!\r\n"
    path = unit_root / "mnt" / "link-1-1-1-1.cfg"
    assert path.read_bytes() == (b"olt 1\r\nonu 1\r\ndescription \"abc\"\r\n"
                                 b"ctc mng-ip 10.1.1.2 255.255.255.0 10.1.1.1 100 200 5\r\n"
                                 b"exit\r\nexit\r\n")
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    # Nothing left to store: the file is emptied, not removed.
    assert cli_run(c, "no ctc mng-ip", prompt=ONU) == " \r\n"
    cli_run(c, "exit", prompt=OLT)
    cli_run(c, "onu 2", prompt="epon(olt-1/onu-2)# ")
    assert cli_run(c, "save", prompt="epon(olt-1/onu-2)# ") == "OK!\r\n"
    assert (unit_root / "mnt" / "link-1-1-2-1.cfg").read_bytes() == b""


def test_saved_onu_settings_come_back_after_a_restart(units, cli_telnet):
    unit = units(onus=2)
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", prompt=OLT)
    cli_run(c, "onu 1", prompt=ONU)
    cli_run(c, "description abc", prompt=ONU)
    cli_run(c, "ctc mng-ip 10.1.1.2 255.255.255.0 10.1.1.1 100 200", prompt=ONU)

    def address_sets(sim):  # the management address frames ONU 1 of PON 1 received
        return [f for f in sim.cmd("onu frames 0 0").split()[1:] if "0a010102ffffff000a010101" in f]
    sent = address_sets(unit.proc.sim)
    assert len(sent) == 1, sent
    assert cli_run(c, "save", prompt=ONU) == "OK!\r\n"
    cli_run(c, "exit", prompt=OLT)
    cli_run(c, "exit", prompt="epon# ")
    described = cli_run(c, "show olt 1 onu 1 description", prompt="epon# ")
    assert "  onu description : abc\r\n" in described, described
    unit.proc.stop()
    unit.proc.sim.stop()

    unit = units(onus=2)
    assert wait_for(lambda: address_sets(unit.proc.sim), 10) == sent
    c = cli_admin(cli_telnet)
    assert cli_run(c, "show olt 1 onu 1 description", prompt="epon# ") == described


def test_default_removes_the_link_files_and_resets(units, unit_root, cli_telnet):
    unit = units(onus=2)
    sim = unit.proc.sim
    mnt = unit_root / "mnt"
    for name in ("link-1-1-1-1.cfg", "link-1-1-1-3.cfg", "link-1-1-2-1.cfg"):
        (mnt / name).write_text("x\n")
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", prompt=OLT)
    cli_run(c, "onu 1", prompt=ONU)
    reset = "11111103c90001"   # the CTC reset action 0xC9/0x0001
    out = cli_run(c, "default", prompt=ONU)
    assert sorted(p.name for p in mnt.glob("link-*.cfg")) == ["link-1-1-2-1.cfg"], out
    frames = sim.cmd("onu frames 0 0").split()[1:]
    assert sum(reset in f for f in frames) == 1, frames


def test_onu_reports(units, unit_root, cli_telnet):
    unit = units(onus=2)
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    out = cli_run(c, "show olt 1 online-onu", prompt="epon# ")
    lines = out.split("\r\n")
    assert lines[0] == "-" * 77
    assert lines[1] == "  Port  ONU  MAC                Type        CTC  Dist(m)  Software-Ver"
    assert lines[2] == " " + "-" * 76
    assert lines[3].startswith("  1     1    ") and "  SIM1        " in lines[3]
    assert "  Total: 2 online." in lines
    # The serial number answer names model ABCD.
    sn = ("51534d31" + "41424344" + "001122334455" + "48572d312e300000" +
          "53572d312e302e30" + "0000000000000000")
    assert sim.cmd("onu var 0 0 0xC7 0x0001 " + sn) == "ok"
    assert "onu model id    : ABCD(0x41424344)\r\n" in \
        cli_run(c, "show olt 1 onu 1 ctc sn", prompt="epon# ")
    # A vendor-extension ONU (ONU 3 of PON 2) whose serial number names no
    # software version adds its firmware revision.
    log = unit_root / "mnt" / "log.txt"
    sn = "51534d31" + "53494d31" + "020000000102" + "48572d312e300000" + "00" * 16
    for line in ("onu add 1 2 mac=02:00:00:00:01:02 down", "onu tk 1 2 on",
                 "onu var 1 2 ctc 0xC7 0x0001 " + sn, "onu link 1 2 up"):
        assert sim.cmd(line) == "ok"
    assert wait_for(lambda: "onu-1-2-3 (llid-2,mac-02-00-00-00-01-02" in log.read_text(errors="replace"), 20)
    assert "onu firmware Ver: V1.2.1a\r\n" in cli_run(c, "show olt 2 onu 3 ctc sn", prompt="epon# ")
    cli_run(c, "olt 1", prompt=OLT)
    cli_run(c, "onu 1", prompt=ONU)
    assert cli_run(c, "description abc", prompt=ONU) == " \r\n"
    assert cli_run(c, "ctc mng-snmp v2c 127.0.0.9 162 161 pub priv", prompt=ONU) == " \r\n"
    assert cli_run(c, "show olt 1 onu 1 description", prompt=ONU) == \
        "  onu description : abc\r\n\r\n"
    snmp = cli_run(c, "show olt 1 onu 1 ctc mng-snmp", prompt=ONU)
    assert "Support SNMP Version    : V2C\r\n" in snmp
    assert "Trap Host IP            : 127.0.0.9\r\n" in snmp
    assert "CommunityForRead        : ********\r\n" in snmp
    assert "pub" not in snmp and "priv" not in snmp
    table = cli_run(c, "show olt 1 online-onu", prompt=ONU)
    assert "  Port  ONU  Description\r\n" in table and "  1     1    abc\r\n" in table
    # Every LLID of the PON has its state line (the debug commands are root's;
    # a window tall enough for all).
    t = cli_telnet(rows=100, cols=120)
    cli_login(t, "root", "tusk418")
    states = cli_run(t, "debug llid-state 1", prompt="epon# ").split("\r\n")
    assert [l.split(" ")[0] for l in states if l.startswith("llid(")] == \
        [f"llid(0-0-{n})" for n in range(64)], states


def test_reboot_shows_a_refused_oam_send(units, cli_telnet):
    unit = units(onus=2)
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", prompt=OLT)
    cli_run(c, "onu 1", prompt=ONU)
    reset = "11111103c90001"   # the CTC reset action 0xC9/0x0001
    resets = lambda: sum(reset in f for f in sim.cmd("onu frames 0 0").split()[1:])
    # The chip refuses the OAM send: no reset reaches the ONU.
    assert sim.cmd("result 1 olt_app_oam_send") == "ok"
    assert cli_run(c, "ctc reboot", prompt=ONU) == "Send OAM error...\r\n"
    assert resets() == 0
    assert sim.cmd("result off olt_app_oam_send") == "ok"
    assert cli_run(c, "ctc reboot", prompt=ONU) == "Please wait...\r\n"
    assert resets() == 1
