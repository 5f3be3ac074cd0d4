"""RMON on the command line, over telnet against the running unit with
olt-sim's ONUs online: history, alarm and event entries with their refusals,
the five reports, and the port counters the switch's wire sets."""
import re

from conftest import Cli, cli_login, wait_for

# The switch's statistic ids (the counter order of a port read, from 21 on).
DROP, MCAST, BCAST, UNDERSIZE, FRAGMENTS, PKTS64 = 21, 22, 23, 24, 25, 26
OVERSIZE, JABBERS, OCTETS, PKTS, COLLISIONS, CRC = 32, 35, 36, 37, 38, 39
IN_BCAST, IN_MCAST, OUT_MCAST = 74, 75, 77

ALARM_5 = [
    "\tAlarmEntry 5 owned by ops is VALID",
    "\t  Samples type\t\t: absolute",
    "\t  Variable formula\t: 1.3.6.1.2.1.16.1.1.1.4.1<etherStatsOctets.1>",
    "\t  Sampling interval{}\t: 10(sec)",
    "\t  Rising threshold\t: 100(linked with event 1)",
    "\t  Falling threshold{}\t: 50(linked with event 1)",
    "\t  When startup enables\t: risingOrFallingAlarm",
]


def alarm_5(listed):
    blank = " " if listed else ""
    return [l.format(blank) for l in ALARM_5]


def tall_session(cli_telnet):
    """An admin session whose page holds a whole history report."""
    c = cli_telnet(rows=1000, cols=120)
    cli_login(c, "admin", "vetch")
    return Cli(c)


def refused(cli, line):
    """Whether the parser refuses the line; the line it keeps for editing is
    erased (Ctrl-U)."""
    out = cli.run(line)
    cli.c.send("\x15")
    return any(l.startswith("Error: ") for l in out)


def test_rmon_entries_reports_and_counters(units, wire, cli_telnet):
    p = units(onus=2, binary="qelolt").proc
    w = wire
    cli = tall_session(cli_telnet)

    # History: a second add of the same entry is refused, its reason on the console.
    assert cli.run("show rmon history ge1") == ["No HistoryControlEntry in currnet port ..."]
    assert cli.run("rmon history add ge1 7 30 300 ops") == []
    assert cli.run("rmon history add ge1 7 30 300 ops") == ["Add History error ..."]
    assert p.wait_output("Current entry-number was exit!\r\n", 5)
    assert cli.run("show rmon history ge3") == ["No HistoryControlEntry in currnet port ..."]
    assert cli.run("rmon history add ge3 8 3 5 \"\"") == []
    zeros = ["    dropevents        : 0           octets               : 0         ",
             "    packets           : 0           broadcast packets    : 0         ",
             "    multicast packets : 0           CRC alignment errors : 0         ",
             "    undersize packets : 0           oversize packets     : 0         ",
             "    fragments         : 0           jabbers              : 0         ",
             "    collisions        : 0           utilization          : 0         "]
    history = cli.run("show rmon history ge1")
    assert history[:3] == [" HistoryControlEntry 7 owned by ops is VALID", "  Samples interface\t: GE-1",
                           "  Sampling interval\t: 300(sec) with 30 buckets max"]
    assert history[3:] == sum(([f"  Sampled values of record {k} :", *zeros] for k in range(1, 31)), []) + [""]
    assert cli.run("rmon history del 9") == ["Del History error ..."]
    assert cli.run("rmon history del 8") == []
    assert cli.run("show rmon history ge3") == ["No HistoryControlEntry in currnet port ..."]

    # Events: a description with a blank in quotes; a double quote is refused.
    assert cli.run("show rmon event 0") == ["No Event ..."]
    assert cli.run('rmon event add 1 "link down" log ops') == []
    assert cli.run("show rmon event 1") == [
        "\tEventEntry 1 owned by ops is VALID", "\t  Description : link down", "\t  Will cause log when triggered.", ""]
    assert cli.run('rmon event add 2 a"b log ops') == ["Add Event error ..."]
    assert cli.run("show rmon event 2") == ["No such Event ..."]
    assert cli.run("rmon event add 4 octets log-trap \"\"") == []
    assert cli.run("show rmon event 0") == [
        "\tEventEntry 1 owned by ops is VALID", "\t  Description : link down", "\t  Will cause log when triggered.", "",
        "\tEventEntry 4 owned by NULL is VALID", "\t  Description : octets",
        "\t  Will cause log-trap when triggered.", ""]

    # Alarms: the list forms of two, the single form of one.
    assert cli.run("show rmon alarm 0") == ["No Alarm ..."]
    assert cli.run("rmon alarm add 5 etherStatsOctets.1 10 absolute 100 1 50 1 ops") == []
    assert cli.run("rmon alarm add 6 1.3.6.1.2.1.16.1.1.1.5.5 5 delta -10 0 -20 4 x") == []
    assert cli.run("rmon alarm add 7 nosuchVariable.1 10 absolute 1 0 0 0 x") == ["Add Alarm error ..."]
    assert refused(cli, "rmon alarm del 70000")
    value = re.compile(r"\t  Latest value\t\t: -?\d+$")
    listed = cli.run("show rmon alarm 0")
    assert len(listed) == 18 and listed[:7] == alarm_5(True) and value.match(listed[7]) and listed[8] == ""
    assert listed[9:16] == [
        "\tAlarmEntry 6 owned by x is VALID", "\t  Samples type\t\t: delta",
        "\t  Variable formula\t: 1.3.6.1.2.1.16.1.1.1.5.5<etherStatsPkts.5>",
        "\t  Sampling interval \t: 5(sec)", "\t  Rising threshold\t: -10(linked with event 0)",
        "\t  Falling threshold \t: -20(linked with event 4)", "\t  When startup enables\t: risingOrFallingAlarm"]
    single = cli.run("show rmon alarm 5")
    assert len(single) == 9 and single[:7] == alarm_5(False) and value.match(single[7]) and single[8] == ""
    assert cli.run("show rmon alarm 9") == ["No such Alarm ..."]

    # The event log: alarm 5 samples GE 1's octets (0, below its falling
    # threshold) within its 10 s and logs event 1.
    assert cli.run("show rmon eventlog 0") == ["No Eventlog ..."]
    assert wait_for(lambda: cli.run("show rmon eventlog 1") != ["No such Eventlog ..."], 15)
    log = cli.run("show rmon eventlog 1")
    when = r"\d\d/\d\d/\d\d \d\d:\d\d:\d\d"
    assert log[0] == "\tlogEntry 1 is VALID."
    assert re.fullmatch(r"\t  Generates eventLog 1\.1 at " + when + " {8}", log[1]), log
    assert log[2] == "\t  Description : The alarm formula defined in prialarmEntry 5,"
    assert log[3] == "\t\tless than(or =) 50 with alarm value 0. Alarm sample type is absolute."
    listed_log = cli.run("show rmon eventlog 0")
    assert re.fullmatch(r"\t  Generates eventLog 1\.1 at " + when + " \t   ", listed_log[1]), listed_log
    assert listed_log[0] == "\tlogEntry 1 is VALID." and listed_log[4] == ""
    assert cli.run("show rmon eventlog 4") == ["No such Eventlog ..."]

    # Port counters: PON 1's switch port for GE 5.
    for stat, v in ((OCTETS, 123456), (PKTS, 900), (BCAST, 7), (MCAST, 8), (UNDERSIZE, 1), (OVERSIZE, 2),
                    (FRAGMENTS, 3), (JABBERS, 4), (CRC, 5), (COLLISIONS, 6), (DROP, 9), (PKTS64, 64),
                    (PKTS64 + 5, 1518)):
        assert w.ctl(f"counter 17 {stat} {v}") == "ok"
    assert cli.run("show rmon statistics ge5") == [
        " GE-5 Statistics:",
        "  etherStatsOctets        : 123456     etherStatsPkts          : 900       ",
        "  etherStatsBroadcastPkts\t: 7          etherStatsMulticastPkts : 8         ",
        "  etherStatsUndersizePkts : 1          etherStatsOversizePkts  : 2         ",
        "  etherStatsFragments     : 3          etherStatsJabbers       : 4         ",
        "  etherStatsCRCAlignErrors: 5          etherStatsCollisions    : 6         ",
        "  etherStatsDropEvents\t: 9         ",
        "  Packets received according to length:",
        "  64      : 64         65-127   : 0          128-255   : 0         ",
        "  256-511\t: 0          512-1023 : 0          1024-1518 : 1518      "]
    # The port's own report: lines as long as their values.
    for stat, v in ((IN_BCAST, 1234567), (IN_MCAST, 12345678), (OUT_MCAST, 4294967295)):
        assert w.ctl(f"counter 17 {stat} {v}") == "ok"
    stats = [l.rstrip() for l in cli.run("show swport ge5 statistics")]
    assert any(re.fullmatch(r"  InUcastPkts  : \d+ +InBcastPkts     : 1234567 +InMcastPkts  : 12345678", l)
               for l in stats), stats
    assert any(l.endswith(" OutMcastPkts : 4294967295") for l in stats), stats
    assert cli.run("rmon statistics clear ge5") == []
    assert cli.run("show rmon statistics ge5")[1] == (
        "  etherStatsOctets        : 0          etherStatsPkts          : 0         ")
    assert w.ctl(f"counter 24 {OCTETS} 77") == "ok"
    assert cli.run("rmon statistics clear-all") == []
    assert cli.run("show rmon statistics ge4")[1].startswith("  etherStatsOctets        : 0 ")

    # Deletions.
    assert cli.run("rmon alarm del 6") == []
    assert cli.run("rmon alarm del 6") == ["Del Alarm error ..."]
    assert cli.run("rmon event del 4") == []
    assert cli.run("rmon event del 4") == ["Del Event error ..."]
