"""The switch configuration file replayed at start-up: every line of the
file's own commands runs in the hidden script session, the other lines are
refused, both logged, account lines are skipped, and the process comes up as
usual."""
from conftest import cli_login, unit_started


def log_texts(unit_root, what):
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    return [line.split("] ", 1)[1] for line in log.splitlines() if what in line]


def test_switch_file_replayed_at_start_up(start_qelolt, unit_root, cli_telnet, ports):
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
    assert unit_started(p), p.output()
    assert log_texts(unit_root, "Restore configuration") == [
        "Restore configuration refused, cmd:who (file /mnt/sw.cfg)",
        "Restore configuration refused, cmd:olt 2 (file /mnt/sw.cfg)",
        "Restore configuration refused, cmd:exit (file /mnt/sw.cfg)",
        "Restore configuration refused, cmd:no-such-command 1 (file /mnt/sw.cfg)",
        "Restore configuration refused, line 7 is longer than 255 characters (file /mnt/sw.cfg)",
        "Restore configuration refused, cmd:history (file /mnt/sw.cfg)",
        "Restore configuration refused, cmd:also-unknown (file /mnt/sw.cfg)",
    ]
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
    assert unit_started(p), p.output()
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert "Restore configuration" not in log and "Restore system" not in log


def test_olt_and_authentication_files_replayed_once_the_chip_registered(start_qelolt, unit_root):
    # Lines of no command are refused and logged, which shows each file ran,
    # in order, in the OLT start-up.
    (unit_root / "mnt" / "olt-1-2.cfg").write_bytes(b"olt 2\r\nno-such-olt-line\r\nexit\r\n")
    (unit_root / "mnt" / "olt-1-4.cfg").write_bytes(b"olt 4\r\nexit\r\n")
    (unit_root / "mnt" / "auth.cfg").write_bytes(b"no-such-auth-line 1\r\n")
    p = start_qelolt()
    assert unit_started(p), p.output()
    texts = log_texts(unit_root, "")
    failed = [t for t in texts if t.startswith("Restore configuration refused")]
    assert failed == ["Restore configuration refused, cmd:no-such-olt-line (file /mnt/olt-1-2.cfg)",
                      "Restore configuration refused, cmd:no-such-auth-line 1 (file /mnt/auth.cfg)"]
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert log.count("(qelOltAuthRestore) Restore OLT-Auth configurations failed...") == 1
    # After the chip's registration, within the OLT start-up.
    assert log.index("Slot 1 olt 1~4 registered.") < log.index(failed[0]) < \
        log.index("diag_shell: qelSwPortReInit")
