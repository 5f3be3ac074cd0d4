"""The switch configuration file replayed at start-up: every line runs in the
hidden script session, failing and refused lines are logged, account lines
are skipped, and the process comes up as usual."""


def log_texts(unit_root, what):
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    return [line.split("] ", 1)[1] for line in log.splitlines() if what in line]


def test_switch_file_replayed_at_start_up(start_qelolt, unit_root, cli_telnet, ports):
    from conftest import cli_login
    (unit_root / "mnt" / "sw.cfg").write_bytes(
        b"who\r\n"
        b"olt 2\r\n"
        b"exit\r\n"
        b"no-such-command 1\r\n"
        b"system user add bob secret 1\r\n"
        b"alarm onuDyingGaspTrap disable\r\n"
        + b"olt " + b"1" * 300 + b"\r\n"
        b"history\r\n"
        b"also-unknown\r\n")
    p = start_qelolt()
    assert p.wait_output("diag_shell: snmpd_main", timeout=20), p.output()
    assert log_texts(unit_root, "Restore configuration") == [
        "Restore configuration failed, cmd:no-such-command 1",
        "Restore configuration refused, line 7 is longer than 255 characters",
        "Restore configuration failed, cmd:also-unknown",
    ]
    # This log text carries no line end of its own.
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert log.count("(qelSwitchRestore) Restore system configurations failed...") == 1
    # The script session is gone: a telnet user sees only its own session.
    c = cli_telnet()
    cli_login(c, "admin", "vetch")
    c.send("who\r")
    c.expect_exact("epon# ")
    assert "Script" not in c.before


def test_no_switch_file_starts_quietly(start_qelolt, unit_root):
    p = start_qelolt()
    assert p.wait_output("diag_shell: snmpd_main", timeout=20), p.output()
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert "Restore configuration" not in log and "Restore system" not in log
