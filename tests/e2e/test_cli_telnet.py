"""Telnet sessions with Debian's telnet client: negotiation, banner, login,
commands, the editing keys, the session limit, window size and broadcasts."""
import re
import socket
import time

from conftest import cli_login, cli_run, telnet_ready, wait_for
from telnet_codes import (DO, TELOPT_ECHO, TELOPT_LINEMODE, TELOPT_NAWS, TELOPT_SGA, TELOPT_TTYPE,
                          WILL, WONT, cmd)

OPENING = (cmd(WONT, TELOPT_ECHO) + cmd(WILL, TELOPT_ECHO) + cmd(WILL, TELOPT_SGA) +
           cmd(DO, TELOPT_TTYPE) + cmd(WILL, TELOPT_TTYPE) + cmd(DO, TELOPT_NAWS) +
           cmd(WILL, TELOPT_NAWS) + cmd(WILL, TELOPT_LINEMODE))


def started(start_qelolt):
    p = start_qelolt()
    port = int(p.p.args[p.p.args.index("--telnet-port") + 1])
    assert telnet_ready(p, port), p.output()
    return p


def raw_until(sock, text, timeout=10.0):
    sock.settimeout(0.2)
    data = b""
    end = time.monotonic() + timeout
    while text not in data and time.monotonic() < end:
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            continue
        if not chunk:
            break
        data += chunk
    return data


def connect(ports):
    end = time.monotonic() + 10
    while True:
        try:
            return socket.create_connection(("127.0.0.1", ports["telnet"]), timeout=5)
        except OSError:
            if time.monotonic() > end:
                raise
            time.sleep(0.1)


def test_negotiation_then_banner_and_login_prompt(start_qelolt, ports):
    started(start_qelolt)
    with connect(ports) as s:
        data = raw_until(s, b"Username:")
    assert data.startswith(OPENING)
    rest = data[len(OPENING):].decode("latin-1")
    assert rest.startswith("\r\n\033[2J" + "*" * 68 + "\r\n")
    assert "Command Line Interface for EPON System" in rest
    assert rest.endswith("Username:")


def test_login_who_history_and_olt_mode(start_qelolt, cli_telnet):
    started(start_qelolt)
    c = cli_telnet()
    cli_login(c, "admin", "vetch")
    c.send("who\r")
    c.expect(r"Access-Type  User-Name         Ip-Address        Login-Time\r\n-{77}\r\n")
    c.expect(r"Telnet       admin             127\.0\.0\.1         00:00:0\d\r\n")
    c.expect_exact("epon# ")
    c.send("history\r")
    c.expect_exact("   1 who\r\n   2 history\r\n")
    c.send("olt 1\r")
    c.expect_exact("epon(olt-1)# ")
    c.send("exit\r")
    c.expect_exact("\r\nepon# ")
    c.send("logout\r")
    c.expect("Connection closed by foreign host")


def test_backspace_key_sending_del_erases(start_qelolt, cli_telnet):
    started(start_qelolt)
    c = cli_telnet()
    cli_login(c, "admin", "vetch")
    c.send("whp\x7fo\r")
    c.expect(r"Access-Type  User-Name         Ip-Address        Login-Time\r\n")
    c.expect_exact("epon# ")
    c.send("history\r")
    c.expect_exact("   1 who\r\n   2 history\r\n")


LEFT, RIGHT, UP, DOWN = "\x1b[D", "\x1bOC", "\x1bOA", "\x1bOB"
DELETE, INSERT, F5 = "\x1b[3~", "\x1b[2~", "\x1b[15~"
HOMES = ("\x1b[H", "\x1b[1~", "\x1b[7~", "\x1bOH")
ENDS = ("\x1b[F", "\x1b[4~", "\x1b[8~", "\x1bOF")
CONTROL_REFUSED = "Error: The line holds a control character: type it again\r\n"


def shown_hostname(c, prompt):
    shown = cli_run(c, "show running-config switch", prompt)
    names = re.findall(r"^system hostname (.*?) *\r$", shown, re.M)
    return names[0] if names else "epon"


def test_editing_keys_edit_and_no_sequence_enters_the_line(start_qelolt, cli_telnet):
    started(start_qelolt)
    c = cli_telnet(cols=200)
    # Home while the user name is read (answer mode).
    c.expect("Username:")
    c.send("dmin" + HOMES[0] + "a\r")
    c.expect("Password:")
    c.send("vetch\r")
    c.expect_exact("epon# ")

    assert cli_run(c, "system hostname abX" + LEFT + DELETE + "cd", "abcd# ") == ""
    assert shown_hostname(c, "abcd# ") == "abcd"
    # The spaces typed behind a word that names no command stay in the line.
    for n, (home, end) in enumerate(zip(HOMES, ENDS)):
        prompt = f"hq{n}# "
        assert cli_run(c, "ystem hostname hq" + home + "s" + end + str(n), prompt) == ""
        assert shown_hostname(c, prompt) == f"hq{n}"

    # The application-mode arrows.
    cli_run(c, "system hostname rc1", "rc1# ")
    cli_run(c, "system hostname rc2", "rc2# ")
    assert cli_run(c, UP + UP, "rc1# ") == ""
    assert cli_run(c, UP + UP + UP + DOWN, "rc2# ") == ""
    assert cli_run(c, "system hostname rcX3" + "\x1bOD\x1bOD" + DELETE + RIGHT + "4", "rc34# ") == ""
    assert shown_hostname(c, "rc34# ") == "rc34"

    # Insert and F5 at the line's end or start do nothing; between two typed
    # characters they refuse the line and nothing runs.
    assert cli_run(c, F5 + "system hostname ins" + INSERT + F5, "ins# ") == ""
    assert shown_hostname(c, "ins# ") == "ins"
    for line in ("system hostname bet" + LEFT + INSERT, "system hostname" + F5 + " f5"):
        assert cli_run(c, line, "ins# ") == CONTROL_REFUSED
    assert shown_hostname(c, "ins# ") == "ins"
    listed = cli_run(c, "history", "ins# ")
    typed = re.findall(r"^ +\d+ (system hostname .*)\r$", listed, re.M)
    assert typed == ["system hostname " + name for name in (
        "abcd", "hq0", "hq1", "hq2", "hq3", "rc1", "rc2", "rc1", "rc2", "rc34", "ins")], listed
    assert not re.search(r"[\x1b\[~]", listed), listed


def test_three_wrong_logins_end_the_session(start_qelolt, cli_telnet):
    started(start_qelolt)
    c = cli_telnet()
    for user, pw in (("admin", "wrong"), ("guest", ""), ("nobody", "x")):
        c.expect("Username:")
        c.send(user + "\r")
        c.expect("Password:")
        c.send(pw + "\r")
        # The client may give the terminal back (adding CRs) as the connection ends.
        c.expect("User name or password invalid!\r+\n\r+\n")
    c.expect("Connection closed by foreign host")
    assert "Username:" not in c.before


def test_sixth_connection_is_refused(start_qelolt, ports):
    started(start_qelolt)
    socks = [connect(ports) for _ in range(5)]
    try:
        for s in socks:
            assert raw_until(s, b"Username:").endswith(b"Username:")
        with connect(ports) as sixth:
            data = raw_until(sixth, b"limit!")
            assert data == b"Number of sessions have reached the upper limit!"
            sixth.settimeout(5)
            assert sixth.recv(100) == b""
        # Once a session ends its channel is free again.
        socks.pop().close()

        def accepted():
            with connect(ports) as s:
                return raw_until(s, b"Username:", timeout=2).startswith(OPENING)
        assert wait_for(accepted, 10)
    finally:
        for s in socks:
            s.close()


def test_window_size_sets_paging(start_qelolt, cli_telnet):
    started(start_qelolt)
    c = cli_telnet(rows=4, cols=100)
    cli_login(c, "admin", "vetch")
    c.send("tree\r")
    c.expect_exact("Press any key to continue (Q to quit)")
    c.send("q")
    c.expect_exact("epon# ")


PAGE = "Press any key to continue (Q to quit)"
WHO = "Access-Type  User-Name         Ip-Address        Login-Time\r\n"


def test_a_keys_sequence_at_the_pager_is_one_key(start_qelolt, cli_telnet):
    """Down, Page Down, the application-mode Down and Delete at "Press any
    key": each turns one page, and none of its bytes reaches the next line or
    the history."""
    started(start_qelolt)
    c = cli_telnet(rows=4, cols=100)
    cli_login(c, "admin", "vetch")
    for key in ("\x1b[B", "\x1b[6~", DOWN, DELETE):
        # At the first page's prompt: one page (4 lines), then q ends the help.
        c.send("?")
        c.expect_exact(PAGE)
        c.send(key)
        c.expect_exact(PAGE)
        assert c.before.count("\r\n") == 4, repr(key) + repr(c.before)
        c.send("q")
        c.expect_exact("epon# ")
        assert PAGE not in c.before, repr(key) + repr(c.before)
        c.send("who\r")
        c.expect_exact(WHO)
        c.expect_exact("epon# ")
        # At every prompt, the last one too.
        c.send("?")
        while c.expect_exact([PAGE, "epon# "]) == 0:
            c.send(key)
        c.send("who\r")
        c.expect_exact(WHO)
        c.expect_exact("epon# ")
    c.send("history\r")
    listed = ""
    while c.expect_exact([PAGE, "epon# "]) == 0:
        listed += c.before
        c.send(" ")
    listed += c.before
    assert re.findall(r" +\d+ (\S*)\r\n", listed) == ["who"] * 8 + ["history"], repr(listed)
    assert not re.search(r"\[B|\[6~|OB|\[3~", listed), repr(listed)


def test_broadcast_reaches_other_sessions(start_qelolt, cli_telnet):
    started(start_qelolt)
    a, b = cli_telnet(), cli_telnet()
    cli_login(a, "admin", "vetch")
    cli_login(b, "root", "tusk418")
    a.send('broadcast "going down at noon"\r')
    a.expect_exact("Broadcast message from admin:\r\ngoing down at noon\r\n")
    b.expect_exact("\r\nBroadcast message from admin:\r\ngoing down at noon\r\n")


def test_empty_password_never_logs_in_over_telnet(start_qelolt, cli_telnet):
    started(start_qelolt)
    c = cli_telnet()
    c.expect("Username:")
    c.send("guest\r")
    c.expect("Password:")
    c.send("\r")
    c.expect_exact("User name or password invalid!")
