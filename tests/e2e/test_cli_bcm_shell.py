""""debug bcm-shell": the console hands its terminal to the switch SDK
shell and gets it back with a fresh login; other sessions are refused."""
from conftest import cli_login, telnet_ready


def test_console_enters_sdk_shell_and_gets_the_cli_back(qelolt_console):
    c = qelolt_console()
    cli_login(c, "root", "tusk418")
    c.send("debug bcm-shell\r")
    c.expect_exact("BCM.0> ")
    # The ending console session shows no prompt of its own.
    assert "epon#" not in c.before
    # The shell's terminal is canonical with echo and tab expansion: the
    # typed line comes back and the list's tabs arrive as spaces.
    c.send("help\r")
    c.expect_exact("help")
    c.expect(r"\n {8}EXIT {6}Leave the shell")
    c.expect_exact("BCM.0> ")
    c.send("exit\r")
    # A new console session: banner and login, then the CLI prompt.
    c.expect_exact("Command Line Interface for EPON System")
    cli_login(c, "root", "tusk418")
    c.send("who\r")
    c.expect_exact("Console      root ")
    c.expect_exact("epon# ")
    assert "BCM" not in c.before


def test_telnet_session_is_refused(start_qelolt, ports, cli_telnet):
    p = start_qelolt()
    assert telnet_ready(p, ports["telnet"]), p.output()
    t = cli_telnet()
    cli_login(t, "root", "tusk418")
    t.send("debug bcm-shell\r")
    t.expect_exact("  Only the console support!\r\n")
    t.expect_exact("epon# ")
    # The session goes on.
    t.send("who\r")
    t.expect_exact("root")
    t.expect_exact("epon# ")
    assert "BCM" not in p.output()
