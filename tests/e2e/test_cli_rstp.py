"""RSTP on the command line, over telnet against the running unit with
olt-sim's ONUs online: bridge and port settings with their refusals, BPDUs
at the peer of GE 1, the `show rstp` reports; and the RSTP and RMON lines of
a switch file replayed at start-up."""
from scapy.layers.l2 import STP

from conftest import check_all, cli_session, system_mac, wait_for
from test_cli_rmon import refused, tall_session


def bpdus(w, port):
    return [f for f in w.frames(port) if STP in f]


def test_rstp_settings_bpdus_and_reports(units, wire, cli_telnet, unit_root):
    units(onus=2, binary="qelolt")
    w = wire
    cli = cli_session(cli_telnet)
    mac = system_mac(unit_root).lower()

    # Max age 30 with the forward delay at 15: refused, the reason logged.
    assert cli.run("rstp bridge maxage 30") == ["Configure RSTP max age failed!"]
    log = unit_root / "mnt" / "log.txt"
    assert wait_for(lambda: "Bridge Forwarding Delay : 15" in log.read_text(errors="replace"), 5)
    assert "twice the the Bridge Forwarding Delay" in log.read_text(errors="replace")
    assert refused(cli, "rstp bridge maxage 41")
    assert cli.run("rstp bridge maxage 18") == ["Configure RSTP max age successful!"]
    assert cli.run("rstp bridge hellotime 1") == ["Configure RSTP hello time successful!"]
    assert cli.run("rstp bridge hellotime 2") == ["Configure RSTP hello time successful!"]
    assert cli.run("rstp hold-count 5") == ["Configure RSTP transmit holle packet limit successful!"]
    assert cli.run("rstp bridge priority p4096") == ["Configure RSTP bridge priority successful!"]
    assert refused(cli, "rstp bridge priority p4095")

    # On, twice; the lone GE 1 sends RST BPDUs every hello time.
    assert w.ctl("link 21 up") == "ok"
    assert cli.run("rstp disable") == ["Disable RSTP successful!"]
    assert cli.run("rstp enable") == ["Enable RSTP successful!"]
    assert cli.run("rstp enable") == ["Enable RSTP successful!"]
    assert wait_for(lambda: len(bpdus(w, 21)) >= 5, 15)
    got = bpdus(w, 21)
    assert all(f[STP].version == 2 and f[STP].bpdutype == 2 for f in got)
    gaps = [b.time - a.time for a, b in zip(got, got[1:])]
    assert all(1.5 <= g <= 2.6 for g in gaps[1:]), gaps

    # Port settings.
    assert cli.run("rstp port ge3 edgecfg auto") == ["GE(3)'s edge attribute configuration successful!"]
    assert cli.run("rstp port ge4 edgecfg edge") == ["GE(4)'s edge attribute configuration successful!"]
    assert cli.run("rstp port ge2 p2pcfg shared") == ["GE(2)'s link type configuration successful!"]
    assert cli.run("rstp port ge2 path-cost 2000") == ["GE(2)'s path cost configuration successful!"]
    assert cli.run("rstp port ge2 priority p16") == ["GE(2)'s priority configuration successful!"]
    assert cli.run("rstp port ge1 mcheck") == ["GE(1) force version successful!"]

    # The reports: GE 2's link is down. Its link type set to shared clears
    # the operational point-to-point flag at once; the next link scan (once
    # a second) sets it again from the full duplex, as the port's admin copy
    # still says auto.
    assert wait_for(lambda: "Forwarding" in cli.run("show rstp")[11], 10)
    assert wait_for(lambda: " Shared P2P " in cli.run("show rstp")[12], 10)
    show = cli.run("show rstp")
    assert show[:11] == [
        "RSTP Bridge Status:", " RSTP Setting         :Enable", f" Bridge ID [PRI-MAC]  :4096-{mac}",
        " Bridge Hello Time    :2 sec", " Bridge Max Age       :18 sec", " Bridge Forward Delay :15 sec",
        " Transmit Hold Count  :5", f" Root Bridge ID       :4096-{mac}", " Root Path Cost       :0",
        "RSTP Port Status:", " GE Mode Pri PathCost  EdgeC EdgeO P2pC   P2pO   State      Role"]
    assert show[11:] == [
        " 1  RSTP 128 20000     Auto  Edge  Auto   P2P    Forwarding DESIGNATED",
        " 2  RSTP 16  2000      Auto  NEdge Shared P2P    LinkDown   UNKNOWN",
        " 3  RSTP 128 20000     Auto  NEdge Auto   P2P    LinkDown   UNKNOWN",
        " 4  RSTP 128 20000     Edge  Edge  Auto   P2P    LinkDown   UNKNOWN",
        "Total 4 RSTP ports dumped."]
    assert cli.run("show rstp ge2") == [
        "-------GE(2) RSTP int:-------", "  Port Protocol        : Disable", "  Port STP Mode        : RSTP",
        "  Port Role            : UNKNOWN", "  Port Priority        : 16", "  Port Path Cost       : 2000",
        "  Port Edge Admin      : Auto", "  Port Edge Status     : NON-Edge", "  Port Link Type Admin : Shared",
        "  Port Link Type Status: P2P", "  Port Status          : LinkDown"]
    assert refused(cli, "show rstp ge5")
    assert cli.run("rstp disable") == ["Disable RSTP successful!"]
    assert cli.run("rstp disable") == ["Disable RSTP successful!"]
    assert cli.run("show rstp")[1] == " RSTP Setting         :Disable"


# The RSTP and RMON lines of a switch file for these settings.
SWITCH_FILE = [
    "rstp enable",
    "rstp bridge priority p4096",
    "rstp port ge2 path-cost 2000",
    "rmon history add ge1 7 30 300 ops",
    'rmon event add 1 "link down" log ops',
    "rmon alarm add 5 etherStatsOctets.1 10 absolute 100 1 50 1 ops",
]
REPORTS = ["show rstp ge2", "show rmon history ge1", "show rmon event 0"]


def settled(cli):
    """The reports, and of `show rstp` what the settings make."""
    shows = {line: cli.run(line) for line in REPORTS}
    shows["show rstp"] = [l[:40] for l in cli.run("show rstp")]
    shows["show rmon alarm 0"] = cli.run("show rmon alarm 0")[:7]
    return shows


def test_switch_file_rstp_and_rmon_lines_replay(units, cli_telnet, unit_root):
    p = units(onus=2, binary="qelolt").proc
    cli = tall_session(cli_telnet)
    answers = [["Enable RSTP successful!"], ["Configure RSTP bridge priority successful!"],
               ["GE(2)'s path cost configuration successful!"], [], [], []]
    def answered(case):
        assert cli.run(case[0]) == case[1]
    check_all(list(zip(SWITCH_FILE, answers)), answered, lambda case: case[0])
    typed = settled(cli)
    assert typed["show rstp"][1] == " RSTP Setting         :Enable"
    assert typed["show rmon event 0"][1] == "\t  Description : link down"
    p.stop()
    p.sim.stop()

    (unit_root / "mnt" / "sw.cfg").write_bytes("".join(l + "\r\n" for l in SWITCH_FILE).encode())
    units(onus=2, binary="qelolt")
    assert settled(tall_session(cli_telnet)) == typed
    assert "Restore configuration " not in (unit_root / "mnt" / "log.txt").read_text(errors="replace")
