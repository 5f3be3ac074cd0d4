"""A session paused at its page prompt (a one-line window from the client's
NAWS) holds up no one: other logins, IGMP reads, IGMP reports from a PON and
running shows go on while it waits for a key. Held up, they would wait for
the paused session, which waits for a key that never comes; so each is given
HELD_UP, seconds enough for a loaded machine, not a speed goal."""
import time

from scapy.contrib.igmp import IGMP
from scapy.layers.inet import IP
from scapy.layers.l2 import Dot1Q, Ether

from conftest import Cli, cli_login, wait_for

PAGE = "Press any key to continue (Q to quit)"
HELD_UP = 10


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


def relayed(rig, group):
    """Seconds until an IGMP report for group from PON 1's first ONU leaves
    by the router port, GE 1."""
    report = Ether(src="02:00:00:00:00:35") / Dot1Q(vlan=100) / IP(src="10.0.0.35", dst=group, ttl=1) / \
        IGMP(type=0x16, gaddr=group)
    t = time.monotonic()
    assert rig.sim.cmd(f"packet 0 0 {bytes(report).hex()}") == "ok"
    assert wait_for(lambda: any(IGMP in f and f[IGMP].gaddr == group for f in rig.wire.frames(21)), HELD_UP, 0.01)
    return time.monotonic() - t


def test_paused_reports_hold_up_no_other_session(units, wire, cli_telnet):
    rig = units(onus=1)
    setup = cli_telnet(rows=200, cols=200)
    cli_login(setup, "admin", "vetch")
    cli = Cli(setup)
    for line in ("swmode vlan enable", "vlan 100", "member add ge1-ge8 tag", "exit", "igmp mode snooping",
                 "multicast-vlan 100", "igmp program add program-index 1 ip 239.1.1.1", "exit"):
        assert cli.run(line) == [], line
    assert rig.op("qelIgmpRouterPort 1 100 21") == "ok 0"
    for port in (17, 21):
        assert wire.ctl(f"link {port} up") == "ok"
    assert relayed(rig, "239.1.1.1") < HELD_UP

    # The account list: a login completes while its reader waits.
    a = paused(cli_telnet)
    a.send("show system user\r")
    pause_after(a, "-" * 77)
    a.send(" ")
    a.expect_exact(PAGE)
    child, took = timed_login(cli_telnet)
    b = Cli(child)
    assert took < HELD_UP, took
    resume(a)

    # The IPTV refusal: IGMP reads and a login go on while it waits.
    a.send("multicast-vlan 100\r")
    pause_after(a, "multicast-vlan 100")
    a.send(" ")
    a.expect_exact("epon(multicast-vlan-100)# ")
    a.send("igmp program add program-index 1 ip 239.1.1.2\r")
    pause_after(a, "This program-index is already in using!")
    assert relayed(rig, "239.1.1.3") < HELD_UP
    t = time.monotonic()
    assert any("239.1.1.1" in l for l in b.run("show igmp program all"))
    groups = b.run("show igmp group all")
    assert any("239.1.1.3" in l for l in groups), groups
    assert time.monotonic() - t < HELD_UP
    _, took = timed_login(cli_telnet)
    assert took < HELD_UP, took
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
    assert time.monotonic() - t < HELD_UP
    resume(a)
