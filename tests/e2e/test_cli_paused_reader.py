"""A session paused at its page prompt (a one-line window from the client's
NAWS) holds up no one: other logins, IGMP reads and running shows go on
while it waits for a key."""
import time

from conftest import Cli, cli_login, tcp_listening, wait_for

PAGE = "Press any key to continue (Q to quit)"


def started(start_qelolt, wire, ports):
    p = start_qelolt("--switch-wire", wire.dir)
    assert p.wait_output("diag_shell: snmpd_main", timeout=30), p.output()
    assert wait_for(lambda: tcp_listening(ports["telnet"]), 10)
    return p


def pause_after(c, text):
    """Goes through the page prompts up to `text`, then waits at the prompt
    after it."""
    while c.expect_exact([PAGE, text]) == 0:
        c.send(" ")
    c.expect_exact(PAGE)


def paused(cli_telnet):
    """A logged-in one-line-window admin session."""
    c = cli_telnet(rows=1, cols=200)
    c.expect("Username:")
    c.send("admin\r")
    c.expect("Password:")
    c.send("vetch\r")
    # The greeting pages too.
    while c.expect_exact([PAGE, "epon# "]) == 0:
        c.send(" ")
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
    cli = Cli(setup)
    for line in ("swmode vlan enable", "vlan 100", "member add ge1-ge8 tag", "exit", "igmp mode snooping",
                 "multicast-vlan 100", "igmp program add program-index 1 ip 239.1.1.1", "exit"):
        assert cli.run(line) == [], line

    # The account list: a login completes while its reader waits.
    a = paused(cli_telnet)
    a.send("show system user\r")
    pause_after(a, "-" * 77)
    a.send(" ")
    a.expect_exact(PAGE)
    child, took = timed_login(cli_telnet)
    b = Cli(child)
    assert took < 2, took
    resume(a)

    # The IPTV refusal: IGMP reads and a login go on while it waits.
    a.send("multicast-vlan 100\r")
    pause_after(a, "multicast-vlan 100")
    a.send(" ")
    a.expect_exact("epon(multicast-vlan-100)# ")
    a.send("igmp program add program-index 1 ip 239.1.1.2\r")
    pause_after(a, "This program-index is already in using!")
    t = time.monotonic()
    assert any("239.1.1.1" in l for l in b.run("show igmp program all"))
    assert any("ERROR" in l for l in b.run("show igmp group all"))
    assert time.monotonic() - t < 2
    _, took = timed_login(cli_telnet)
    assert took < 2, took
    resume(a, "epon(multicast-vlan-100)# ")
    a.send("exit\r")
    pause_after(a, "exit")
    a.send(" ")
    a.expect_exact("epon# ")

    # The running configuration: another session's running show ends.
    a.send("show running-config all\r")
    pause_after(a, "show running-config all")
    a.send(" ")
    a.expect_exact(PAGE)
    t = time.monotonic()
    assert any("vlan 100" in l for l in b.run("show running-config switch"))
    assert time.monotonic() - t < 2
    resume(a)
