"""RMON in the running system: tables filled through oprig, the switch's
counters played through the wire's control socket, the housekeeping thread
sampling them, the threshold notifications received by snmptrapd."""
import pytest

from conftest import check_all, wait_for
from test_startup import thread_names

RMON_THRESHOLD_TRAP = ".1.3.6.1.4.1.47163.1.3.6.0.16"
OCTETS = 36   # the switch's etherStatsOctets counter id

CONF = ("agentaddress udp:127.0.0.1:161\n"
        "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
        "rocommunity garnet default -V qelepon\n"
        "rwcommunity lantern default -V qelepon\n"
        "trap2sink 127.0.0.1:{port} garnet\n")


@pytest.fixture
def unit(request, unit_root, trap_receiver):
    """oprig with its notifications going to snmptrapd."""
    (unit_root / "mnt").mkdir(exist_ok=True)
    (unit_root / "mnt" / "snmpd.conf").write_text(CONF.format(port=trap_receiver.port))
    return request.getfixturevalue("oprig")


def test_alarm_on_ge1_octets_logs_and_notifies_three_crossings(unit, trap_receiver):
    # The counter holds its first value before the alarm exists: the first
    # crossing after creation fires in either direction, so a first sample
    # of the counter's 0 would log a falling one.
    assert unit.wire.ctl(f"counter 21 {OCTETS} 120") == "ok"
    assert unit.op("rmonEventTableAdd 1 octets 4 ops") == "ok 0"
    assert unit.op("rmonAlarmTableAdd 1 etherStatsOctets.1 1 1 100 1 50 1 ops") == "ok 0"
    assert "qelTimeThread" in thread_names(unit.proc.p.pid)
    for value in (120, 130, 40, 45, 110):
        assert unit.wire.ctl(f"counter 21 {OCTETS} {value}") == "ok"
        # Each value sampled (once a second) before the next; the sample's
        # events are fired by then.
        assert wait_for(lambda: unit.op("rmonAlarmValueGet 1") == f"ok {value}", 10), unit.op("rmonAlarmValueGet 1")
    assert unit.op("rmonEventlogTableGet 1") == "ok 3 1/1 1/2 1/3"
    threshold = lambda: [t for t in trap_receiver.traps() if RMON_THRESHOLD_TRAP in t]
    assert wait_for(lambda: len(threshold()) >= 3, 10), trap_receiver.traps()
    traps = threshold()
    assert len(traps) == 3

    def crossing(case):
        t, value = case
        assert len(t.split("\t")) == 2 + 6, t   # sysUpTime, snmpTrapOID, then six
        assert f".1.3.6.1.2.1.16.3.1.1.5.1 = INTEGER: {value}" in t, t
        assert ".1.3.6.1.2.1.16.3.1.1.3.1 = OID: .1.3.6.1.2.1.16.1.1.1.4.1" in t, t
    check_all(list(zip(traps, (120, 40, 110))), crossing, name=lambda case: f"crossing at {case[1]}")


def test_history_ring_and_the_hundred_and_first_entry(unit):
    assert unit.wire.ctl(f"counter 21 {OCTETS} 5000") == "ok"
    assert unit.op("rmonHistoryTableAdd 1 1 3 1 ops") == "ok 0"
    # Octets per bucket: the first sample holds the counter, the next ones
    # nothing, and the fourth overwrites bucket 0.
    assert wait_for(lambda: unit.op("rmonHistoryGetByIndex 1 1") == "ok 0 5000 0 0", 8)
    assert wait_for(lambda: unit.op("rmonHistoryGetByIndex 1 1") == "ok 1 0 0 0", 3)
    for i in range(2, 101):
        assert unit.op(f"rmonHistoryTableAdd {1 + i % 8} {i} 5 {100 + i} x") == "ok 0"
    assert unit.op("rmonHistoryTableAdd 2 101 5 7 x") == "ok 1"
    assert unit.proc.wait_output("Too much items in the history table!\r\n", 3)
