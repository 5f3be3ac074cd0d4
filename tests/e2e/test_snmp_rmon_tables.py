"""The interface and RMON tables of qelolt's agent over the net-snmp tools,
on oprig (qelolt with olt-sim and the switch wire): counters of frames sent
into the wire, ifAdminStatus reaching the switch and the chip, RMON entries
created over SNMP and sampled by the housekeeping thread. The golden walks
of a fresh unit are in golden/ (run by test_snmp_system). Interface rows are
cached 3 s and RMON rows 5 s; a check "after the reload" waits that long
without reading the table."""
import re
import time

import pytest
from scapy.layers.l2 import ARP, Ether

from conftest import snmp_cmd, snmp_refuse_all, wait_agent, wait_for
from test_snmp_tables import get, set_, value, walk

IF = ".1.3.6.1.2.1.2.2.1"
IFX = ".1.3.6.1.2.1.31.1.1.1"
STATS = ".1.3.6.1.2.1.16.1.1.1"
HC = ".1.3.6.1.2.1.16.2.1.1"
EH = ".1.3.6.1.2.1.16.2.2.1"
ALARM = ".1.3.6.1.2.1.16.3.1.1"
EVENT = ".1.3.6.1.2.1.16.9.1.1"
LOG = ".1.3.6.1.2.1.16.9.2.1"
IF_INDEX = ".1.3.6.1.2.1.2.2.1.1"
SYS_UPTIME = ".1.3.6.1.2.1.1.3.0"
RMON_THRESHOLD_TRAP = ".1.3.6.1.4.1.47163.1.3.6.0.16"
RELOAD = 5.5   # past the 5 s cache of the RMON tables

CONF = ("agentaddress udp:127.0.0.1:161\n"
        "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
        "view qelepon included .1.3.6.1.2.1.1\n"
        "view qelepon included .1.3.6.1.2.1.2\n"
        "view qelepon included .1.3.6.1.2.1.16\n"
        "view qelepon included .1.3.6.1.2.1.31\n"
        "rocommunity garnet default -V qelepon\n"
        "rwcommunity lantern default -V qelepon\n"
        "trap2sink 127.0.0.1:{port} garnet\n")


@pytest.fixture
def unit(request, unit_root, ports, trap_receiver):
    """oprig, its notifications going to snmptrapd; .port is its SNMP port."""
    (unit_root / "mnt" / "snmpd.conf").write_text(CONF.format(port=trap_receiver.port))
    u = request.getfixturevalue("oprig")
    assert wait_agent(u.proc, ports["snmp"], "garnet"), u.proc.output()[-3000:]
    u.port = ports["snmp"]
    return u


def number(answer):
    """The number of a Counter, Gauge, INTEGER or Timeticks answer."""
    m = re.search(r"\((\d+)\)", answer) or re.search(r": (-?\d+)$", answer)
    assert m, answer
    return int(m.group(1))


def uptime(port):
    return number(value(port, SYS_UPTIME))


def unicast(n, port_mac=0x22):
    return [Ether(dst="02:00:00:00:00:aa", src="02:00:00:00:%02x:%02x" % (port_mac, i)) / ARP()
            for i in range(n)]


def test_counters_follow_the_wire_and_survive_a_link_drop(unit):
    w, port = unit.wire, unit.port
    assert w.ctl("link 22 up") == "ok"
    assert wait_for(lambda: value(port, f"{IF}.8.2") == "INTEGER: 1", 5)
    for f in unicast(100):
        w.send(22, f)
    counters = [f"{IF}.11.2", f"{IFX}.7.2", f"{STATS}.5.2"]
    want = ["Counter32: 100", "Counter64: 100", "Counter32: 100"]
    assert wait_for(lambda: [value(port, o) for o in counters] == want, 8), [value(port, o) for o in counters]

    # A fresh load of ifTable answers every GET of the next 3 s alike.
    for f in unicast(10):
        w.send(22, f)
    assert wait_for(lambda: value(port, f"{IF}.11.2") == "Counter32: 110", 5)
    for f in unicast(5):
        w.send(22, f)
    time.sleep(0.3)
    assert value(port, f"{IF}.11.2") == "Counter32: 110"
    assert wait_for(lambda: value(port, f"{IF}.11.2") == "Counter32: 115", 5)

    # The drop: oper status down, the time of the drop on sysUpTime's clock,
    # the counters kept.
    assert w.ctl("link 22 down") == "ok"
    dropped = uptime(port)
    assert wait_for(lambda: value(port, f"{IF}.8.2") == "INTEGER: 2", 5)
    changed = number(value(port, f"{IF}.9.2"))
    assert abs(changed - dropped) <= 200 and changed <= uptime(port), (changed, dropped)
    assert abs(number(value(port, f"{IFX}.19.2")) - changed) <= 2
    assert value(port, f"{IFX}.17.2") == "INTEGER: 2"
    assert value(port, f"{IF}.11.2") == "Counter32: 115"
    assert value(port, f"{IFX}.7.2") == "Counter64: 115"


def port_line(w, n):
    return next(l for l in w.ctl("dump ports").splitlines() if l.startswith(f"port {n} "))


def test_admin_status_and_refusals(unit):
    w, port, sim = unit.wire, unit.port, unit.proc.sim
    assert set_(port, f"{IF}.7.3", "i", "2")[0] == 0
    assert "enable=0" in port_line(w, 23), port_line(w, 23)
    assert value(port, f"{IF}.7.3") == "INTEGER: 2"
    assert set_(port, f"{IF}.7.3", "i", "1")[0] == 0
    assert "enable=1" in port_line(w, 23), port_line(w, 23)

    before = int(sim.cmd("requests olt_port_pon_mac_set").split()[1].split("=")[1])
    assert set_(port, f"{IF}.7.6", "i", "1")[0] == 0
    after = sim.cmd("requests olt_port_pon_mac_set").split()
    assert int(after[1].split("=")[1]) == before + 1, after
    assert set_(port, f"{IF}.7.5", "i", "2")[0] == 0
    time.sleep(3.5)
    assert value(port, f"{IF}.7.5") == "INTEGER: 2"
    assert value(port, f"{IF}.7.6") == "INTEGER: 1"

    snmp_refuse_all(port, [
        ("noCreation", (f"{IF}.7.9", "i", "1")),
        ("wrongValue", (f"{IF}.7.1", "i", "4")),
        ("wrongValue", (f"{IF}.7.1", "i", "3")),   # testing: no state the saved lines carry
        ("notWritable", (f"{IF}.2.1", "s", "x")),
        ("wrongType", (f"{IF}.7.1", "s", "1")),
        ("wrongLength", (f"{IFX}.18.1", "s", "a" * 65)),
        ("wrongValue", (f"{IFX}.14.1", "i", "3")),
        ("notWritable", (f"{IFX}.15.1", "u", "1")),
        ("notWritable", (f"{STATS}.21.1", "i", "1")),
        ("notWritable", (f"{STATS}.21.9", "i", "2")),
        ("notWritable", (f"{STATS}.1.9", "i", "9")),
    ])
    # The three writable ifXTable columns are checked, then never committed.
    snmp_refuse_all(port, [("(genError)", (f"{IFX}.18.1", "s", "a" * 10)), ("(genError)", (f"{IFX}.16.2", "i", "2"))])
    assert unit.proc.wait_output("ifXTable column ifAlias commit failed\n", 3)
    assert unit.proc.wait_output("ifXTable column ifPromiscuousMode commit failed\n", 3)
    assert value(port, f"{IFX}.18.1") == '""'


def history_row(index, source=f"{IF_INDEX}.3", buckets=60, interval=30, owner="mon", status=2):
    args = []
    for col, kind, v in [(2, "o", source), (3, "i", buckets), (5, "i", interval), (6, "s", owner), (7, "i", status)]:
        if v is not None:
            args += [f"{HC}.{col}.{index}", kind, str(v)]
    return args


def test_history_control_rows(unit):
    port = unit.port
    created = uptime(port)
    assert set_(port, *history_row(10))[0] == 0
    after = uptime(port)
    assert value(port, f"{HC}.7.10") == "INTEGER: 1"
    assert value(port, f"{HC}.4.10") == "INTEGER: 0"   # granted: known at the next load
    assert unit.op("rmonHistoryEntryGet 10") == "ok port=3 requested=60 granted=50 interval=30 owner=mon"

    snmp_refuse_all(port, [
        ("(genError)", history_row(11, owner=None)),
        ("(genError)", history_row(11, status=3, source=None)),
        ("(genError)", history_row(11, status=1)),
        ("(genError)", history_row(12, source=f"{IF_INDEX}.3")),   # same port and interval as 10
        ("wrongValue", history_row(11, interval=0)),
        ("wrongValue", history_row(11, interval=3601)),
        ("wrongValue", history_row(11, buckets=0)),
        ("wrongValue", history_row(11, source=f"{IF_INDEX}.9")),
        ("wrongValue", history_row(11, source=".1.3.6.1.2.1.2.2.1.2.3")),
        ("wrongValue", history_row(11, owner='a"b')),
        ("wrongLength", history_row(11, owner="o" * 128)),
        ("wrongValue", history_row(0)),
        ("inconsistentValue", [f"{HC}.5.10", "i", "60"]),
        ("inconsistentValue", [f"{HC}.6.10", "s", "x", f"{HC}.7.10", "i", "1"]),
        ("inconsistentValue", [f"{HC}.5.11", "i", "60"]),
        ("notWritable", [f"{HC}.4.10", "i", "5"]),
        ("notWritable", [f"{HC}.1.10", "i", "5"]),
        ("notWritable", [f"{EH}.5.10.1", "u", "5"]),
    ])
    assert unit.op("rmonHistoryEntryGet 11") == "ok none"
    assert unit.proc.wait_output("historyControlTable column historyControlStatus commit failed\n", 3)

    time.sleep(RELOAD)
    assert walk(port, HC) == [
        f"{HC}.1.10 = INTEGER: 10", f"{HC}.2.10 = OID: {IF_INDEX}.3", f"{HC}.3.10 = INTEGER: 60",
        f"{HC}.4.10 = INTEGER: 50", f"{HC}.5.10 = INTEGER: 30", f'{HC}.6.10 = STRING: "mon"',
        f"{HC}.7.10 = INTEGER: 1"]
    rows = walk(port, EH)
    assert [r.split(" = ")[0] for r in rows if r.startswith(f"{EH}.1.")] == [f"{EH}.1.10.{i}" for i in range(1, 51)]
    assert len(rows) == 15 * 50
    assert all(r.endswith(" = Counter32: 0") for r in rows if re.match(re.escape(EH) + r"\.([4-9]|1[0-4])\.", r))
    # Interval start: the creation, in whole seconds of the switch side.
    start = number(next(r for r in rows if r.startswith(f"{EH}.3.10.1 ")))
    assert max(0, created - 100) <= start <= after

    # A row made invalid with a change of another column: deleted.
    assert set_(port, f"{HC}.5.10", "i", "60", f"{HC}.7.10", "i", "4")[0] == 0
    assert unit.op("rmonHistoryEntryGet 10") == "ok none"
    assert "No Such Instance" in get(port, f"{HC}.7.10")
    time.sleep(RELOAD)
    assert walk(port, HC) == [] and walk(port, EH) == []
    # Created and invalidated in one request: nothing at all.
    assert set_(port, *history_row(13, status=4))[0] == 0
    assert unit.op("rmonHistoryEntryGet 13") == "ok none"


def alarm_row(index, variable=f"{STATS}.4.3", interval=5, sample=2, rising=1, falling=0, events=(1, 1),
              owner="ops", status=2):
    args = []
    for col, kind, v in [(2, "i", interval), (3, "o", variable), (4, "i", sample), (7, "i", rising),
                         (8, "i", falling), (9, "i", events[0]), (10, "i", events[1]), (11, "s", owner),
                         (12, "i", status)]:
        if v is not None:
            args += [f"{ALARM}.{col}.{index}", kind, str(v)]
    return args


def event_row(index, description="octets on ge3", kind=4, owner="ops", status=2):
    args = []
    for col, k, v in [(2, "s", description), (3, "i", kind), (6, "s", owner), (7, "i", status)]:
        if v is not None:
            args += [f"{EVENT}.{col}.{index}", k, str(v)]
    return args


def log_text(port, event, index):
    """logDescription with its line breaks."""
    rc, out = snmp_cmd("snmpget", port, "garnet", f"{LOG}.4.{event}.{index}")
    assert rc == 0, out
    return out


def test_alarm_fires_its_event_into_the_log_and_snmptrapd(unit, trap_receiver):
    w, port = unit.wire, unit.port
    assert walk(port, ALARM) == [] and walk(port, EVENT) == [] and walk(port, LOG) == []
    assert set_(port, *event_row(1), f"{EVENT}.4.1", "s", "public")[0] == 0
    assert set_(port, *alarm_row(1))[0] == 0
    assert value(port, f"{ALARM}.12.1") == "INTEGER: 1"
    assert value(port, f"{EVENT}.4.1") == '""'   # the community is kept nowhere
    # The first sample (no traffic yet) is at the falling threshold: the
    # startup alarm (rising or falling) fires the event once.
    threshold = lambda: [t for t in trap_receiver.traps() if RMON_THRESHOLD_TRAP in t]
    assert wait_for(lambda: len(threshold()) == 1, 10), trap_receiver.traps()
    time.sleep(RELOAD)
    assert walk(port, ALARM) == [
        f"{ALARM}.1.1 = INTEGER: 1", f"{ALARM}.2.1 = INTEGER: 5", f"{ALARM}.3.1 = OID: {STATS}.4.3",
        f"{ALARM}.4.1 = INTEGER: 2", f"{ALARM}.5.1 = INTEGER: 0", f"{ALARM}.6.1 = INTEGER: 3",
        f"{ALARM}.7.1 = INTEGER: 1", f"{ALARM}.8.1 = INTEGER: 0", f"{ALARM}.9.1 = INTEGER: 1",
        f"{ALARM}.10.1 = INTEGER: 1", f'{ALARM}.11.1 = STRING: "ops"', f"{ALARM}.12.1 = INTEGER: 1"]
    events = walk(port, EVENT)
    assert [r for r in events if not r.startswith(f"{EVENT}.5.")] == [
        f"{EVENT}.1.1 = INTEGER: 1", f'{EVENT}.2.1 = STRING: "octets on ge3"', f"{EVENT}.3.1 = INTEGER: 4",
        f'{EVENT}.4.1 = ""', f'{EVENT}.6.1 = STRING: "ops"', f"{EVENT}.7.1 = INTEGER: 1"]
    assert 0 < number(events[4]) <= uptime(port)
    assert [r.split(" = ")[0] for r in walk(port, LOG)] == [f"{LOG}.{c}.1.1" for c in (1, 2, 3, 4)]

    # Traffic on GE 3 crosses the rising threshold, the quiet interval (5 s,
    # the shortest the rule takes) after it the falling one: two more log rows
    # and notifications.
    assert w.ctl("link 23 up") == "ok"
    before = uptime(port)
    for f in unicast(20, 0x23):
        w.send(23, f)
    assert wait_for(lambda: len(threshold()) >= 3, 20), trap_receiver.traps()
    rising = threshold()[1].split("\t")
    assert len(rising) == 2 + 6, rising
    assert f"{ALARM}.3.1 = OID: {STATS}.4.3" in rising
    assert f"{ALARM}.7.1 = INTEGER: 1" in rising
    assert wait_for(lambda: len(walk(port, LOG)) == 12, 15), walk(port, LOG)
    now = uptime(port)
    rows = walk(port, LOG)
    assert [r.split(" = ")[0] for r in rows] == [f"{LOG}.{c}.1.{i}" for c in (1, 2, 3, 4) for i in (1, 2, 3)]
    # The switch side keeps whole seconds: a time may read up to 1 s early.
    times = [number(r) for r in rows if r.startswith(f"{LOG}.3.")]
    assert times[0] < before and all(before - 100 <= t <= now for t in times[1:]), (before, times, now)
    assert "uprise 1 with alarm value" in log_text(port, 1, 2)
    assert "less than(or =) 0 with alarm value 0" in log_text(port, 1, 3)
    sent = number(value(port, f"{EVENT}.5.1"))
    assert before - 100 <= sent <= now

    # Refusals; the alarm and the event stay as they are.
    for i in range(2, 61):
        assert unit.op(f"rmonAlarmTableAdd {i} etherStatsPkts.{1 + i % 8} {i} 1 {i} 0 0 0 x") == "ok 0"
    snmp_refuse_all(port, [
        ("(genError)", alarm_row(61, variable=f"{STATS}.4.4")),   # a 61st alarm
        ("wrongValue", alarm_row(61, interval=70000)),
        ("wrongValue", alarm_row(61, interval=0)),
        ("wrongValue", alarm_row(61, sample=3)),
        ("wrongValue", alarm_row(61, events=(65536, 0))),
        ("wrongValue", [f"{ALARM}.6.1", "i", "4"]),
        ("wrongValue", [f"{ALARM}.6.1", "i", "1"]),   # an alarm starts on either threshold
        ("inconsistentValue", [f"{ALARM}.7.1", "i", "50"]),
        ("notWritable", [f"{ALARM}.5.1", "i", "5"]),
        ("wrongValue", event_row(2, kind=5)),
        ("wrongLength", event_row(2, description="d" * 128)),
        ("wrongValue", event_row(2, description="line\nbreak")),
        ("(genError)", event_row(2)),   # same description and type as event 1
        ("(genError)", event_row(2, kind=2, owner=None)),   # createRequest without its owner
        ("notWritable", [f"{EVENT}.5.1", "t", "5"]),
        ("notWritable", [f"{LOG}.4.1.1", "s", "x"]),
    ])
    assert unit.proc.wait_output("alarmTable column alarmStatus commit failed\n", 3)
    assert unit.op("rmonAlarmTableDel 60") == "ok 0"
    # A variable the alarms cannot sample is refused at entry, as the command refuses it.
    snmp_refuse_all(port, [
        ("wrongValue", alarm_row(61, variable=f"{STATS}.4.17")),
        ("wrongValue", alarm_row(61, variable=".1.3.6.1.2.1.16.1.1.1.20.3")),
        ("wrongLength", alarm_row(61, variable=f"{STATS}.4.3.0")),
        ("wrongLength", alarm_row(61, variable=".1.3.6.1.2.1.2.2.1.10.3"))])
    assert set_(port, *alarm_row(61, variable=f"{EH}.6.10"))[0] == 0

    # Deletions: the alarm, then the event; its log rows stay.
    assert set_(port, f"{ALARM}.12.1", "i", "4")[0] == 0
    assert set_(port, f"{EVENT}.7.1", "i", "4")[0] == 0
    assert "No Such Instance" in get(port, f"{ALARM}.12.1")
    time.sleep(RELOAD)
    assert not [r for r in walk(port, ALARM) if r.startswith(f"{ALARM}.1.1 ")]
    assert walk(port, EVENT) == []
    assert len(walk(port, LOG)) == 12
