"""The console on a pty: banner, login, history keys, the idle time-out
(shortened through the factory settings) and a fresh login after it."""
import re

NL = r"\r+\n"  # the pty adds a CR before each line feed


def test_console_login_history_and_idle_logout(unit_root, qelolt_console):
    (unit_root / "etc/qelolt/factory.conf").write_text("cli.exec_timeout_seconds = 2\n")
    c = qelolt_console()
    c.expect_exact("Command Line Interface for EPON System")
    c.expect_exact("Username:")
    c.send("root\r")
    c.expect_exact("Password:")
    c.send("tusk418\r")
    c.expect_exact("epon# ")
    c.send("who\r")
    c.expect("Console      root              --                00:00:0\\d" + NL)
    c.expect_exact("epon# ")
    # Cursor up brings the last line back; Enter runs it again.
    c.send("\x1b[A")
    c.expect_exact("who")
    c.send("\r")
    c.expect("Console      root ")
    c.expect_exact("epon# ")
    c.expect(NL + re.escape("This terminal has been idle for 0 minutes.") + NL +
             re.escape("It will be logged out if it remains idle for another 0 minutes.") + NL,
             timeout=10)
    c.expect("Log out by the system." + NL, timeout=10)
    # The console waits for a key before its next banner.
    c.send("x")
    c.expect_exact("Command Line Interface for EPON System")
    c.expect_exact("Username:")
