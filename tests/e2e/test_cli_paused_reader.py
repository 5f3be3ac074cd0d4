"""A session paused at its page prompt (a one-line window from the client's
NAWS) holds up no one: other logins, IGMP reads and running shows go on
while it waits for a key."""
import time

from conftest import cli_login, cli_run, tcp_listening, wait_for

PAGE = "Press any key to continue (Q to quit)"


def started(start_qelolt, wire, ports):
    p = start_qelolt("--switch-wire", wire.dir)
    assert p.wait_output("diag_shell: snmpd_main", timeout=30), p.output()
    assert wait_for(lambda: tcp_listening(ports["telnet"]), 10)
    return p


def paused(cli_telnet, line):
    """A one-line-window admin session that typed `line` and waits at its first
    page prompt."""
    c = cli_telnet(rows=1, cols=200)
    cli_login(c, "admin", "vetch")
    c.send(line + "\r")
    c.expect_exact(PAGE)
    return c


def timed_login(cli_telnet):
    """A second session's login, in seconds."""
    t = time.monotonic()
    c = cli_telnet(rows=200, cols=200)
    cli_login(c, "admin", "vetch")
    return c, time.monotonic() - t


def resume(c, prompt="epon# "):
    c.send("q")
    c.expect_exact(prompt)


def test_paused_reports_hold_up_no_other_session(start_qelolt, wire, ports, cli_telnet):
    started(start_qelolt, wire, ports)
    setup = cli_telnet(rows=200, cols=200)
    cli_login(setup, "admin", "vetch")
    for line in ("swmode vlan enable", "vlan 100", "member add ge1-ge8 tag", "exit", "igmp mode snooping"):
        assert cli_run(setup, line, prompt="epon# ") == "", line
    cli_run(setup, "multicast-vlan 100", prompt="epon(multicast-vlan-100)# ")
    assert cli_run(setup, "igmp program add program-index 1 ip 239.1.1.1",
                   prompt="epon(multicast-vlan-100)# ") == ""
    cli_run(setup, "exit", prompt="epon# ")

    # The account list: a login completes while its reader waits.
    a = paused(cli_telnet, "show system user")
    b, took = timed_login(cli_telnet)
    assert took < 2, took
    resume(a)

    # The IPTV refusal: IGMP reads and a login go on while it waits.
    a.send("multicast-vlan 100\r")
    a.expect_exact("epon(multicast-vlan-100)# ")
    a.send("igmp program add program-index 1 ip 239.1.1.2\r")
    a.expect_exact("This program-index is already in using!")
    a.expect_exact(PAGE)
    t = time.monotonic()
    assert "239.1.1.1" in cli_run(b, "show igmp program all", prompt="epon# ")
    assert "ERROR" in cli_run(b, "show igmp group all", prompt="epon# ")
    assert time.monotonic() - t < 2
    _, took = timed_login(cli_telnet)
    assert took < 2, took
    resume(a, "epon(multicast-vlan-100)# ")
    a.send("exit\r")
    a.expect_exact("epon# ")

    # The running configuration: another session's running show ends.
    a.send("show running-config all\r")
    a.expect_exact(PAGE)
    t = time.monotonic()
    assert "vlan 100" in cli_run(b, "show running-config switch", prompt="epon# ")
    assert time.monotonic() - t < 2
    resume(a)
