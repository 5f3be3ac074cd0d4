"""The ONU traffic counters over the net-snmp tools, with olt-sim's ONUs
(4 UNIs) online at PON 0: onuPonStatisticsTable and onuUniStatisticsTable
by their golden walks, and what a walk or a GET asks the ONUs (olt-sim's
"onu frames"): one counter request per row, its twelve columns served once.
The rows are those of the last load, kept 60 s (test_snmp_onu_counters_slow.py
waits through the reload)."""
import pytest

from conftest import (check_all, debug_log, golden_walk, Onu, snmp_cmd, snmp_refused as refused,
                      unit_log as log_text, wait_for, walk_objects)

P = ".1.3.6.1.4.1.47163.1.3"
C = P + ".4.12"
COUNTERS_GET = "c700b2"   # the current counters' container, as a request names it


def counters_hex(inst, **given):
    """37 64-bit counters for an OAM port (0 the PON interface, n UNI n):
    counter k is 100 x inst + k + 1, the downstream octets (c2) 2^32 + 5 +
    100 x inst; c<k>=V gives counter k."""
    values = [100 * inst + k + 1 for k in range(37)]
    values[2] = (1 << 32) + 5 + 100 * inst
    for k, v in given.items():
        values[int(k[1:])] = v
    return "".join(f"{v:016x}" for v in values)


def row_of(line):
    """(column, row index) of a walk line."""
    parts = line.split(" = ")[0][len(C) + 5:].split(".")
    return int(parts[0]), ".".join(parts[1:])


def counter_requests(sim, llid, last=16):
    """The counter gets among the ONU's last frames from the host."""
    return [f for f in sim.cmd(f"onu frames 0 {llid} {last}").split()[1:] if COUNTERS_GET in f[44:]]


def bring_up(sim, root, llid, ctc=None, count=1):
    assert sim.cmd(f"onu add 0 {llid} down") == "ok"
    if ctc:
        assert sim.cmd(f"onu ctc 0 {llid} {ctc}") == "ok"
    for inst in range(5):
        assert sim.cmd(f"onu var 0 {llid} 0xC7 0x00B2 {inst} {counters_hex(inst)}") == "ok"
    assert sim.cmd(f"onu link 0 {llid} up") == "ok"
    assert wait_for(lambda: log_text(root).count("online...") == count, 20), log_text(root)


def with_counters(llid, dialect="ctc"):
    """An ONU at PON 0 holding counters for its PON interface and UNIs."""
    return Onu(0, llid, dialect, [f"onu var 0 {llid} 0xC7 0x00B2 {inst} {counters_hex(inst)}" for inst in range(5)])


def start(factory):
    """ONUs 1-1-1 and 1-1-2 at CTC 3.0 (LLIDs 0 and 1), 1-1-3 at CTC 2.1
    (LLID 2), every one holding counters."""
    u = factory(onus=[with_counters(0), with_counters(1), with_counters(2, "ctc21")], binary="qelolt",
                switch_wire=False, agent=True)
    assert "onu-1-1-3 (llid-2," in u.log()
    return u


@pytest.fixture
def unit(units):
    return start(units)


class TestGoldenWalks:
    """The tables' walks and their refusals, on a unit of their own."""

    @pytest.fixture(scope="class")
    def walked(self, shared_units):
        return start(shared_units)

    @pytest.mark.parametrize("table", ["onuPonStatisticsTable", "onuUniStatisticsTable"])
    def test_golden_walk(self, walked, table):
        golden_walk(walked.port, table)

    @pytest.mark.parametrize("oid", [pytest.param(C + ".1.1.3.1.1.1", id="onuPonStatisticsTable"),
                                     pytest.param(C + ".2.1.6.1.1.1.2", id="onuUniStatisticsTable")])
    def test_not_writable(self, walked, oid):
        refused(walked.port, "notWritable", oid, "i", "1")


def test_what_a_walk_and_a_get_ask(unit):
    sim, port = unit.sim, unit.port
    # A walk: one request per UNI, each naming its own UNI.
    walk_objects(port, C + ".2")
    got = counter_requests(sim, 0)
    assert len(got) == 4, got
    assert len(set(got)) == 4, got
    # A GET of columns 1 and 3 of one row: one request, both columns from it.
    assert sim.cmd(f"onu var 0 0 0xC7 0x00B2 3 {counters_hex(3, c2=77)}") == "ok"
    rc, out = snmp_cmd("snmpget", port, "garnet", C + ".2.1.1.1.1.1.3", C + ".2.1.3.1.1.1.3")
    assert rc == 0, out
    assert out.split() == [C + ".2.1.1.1.1.1.3", "=", "Counter32:", "301",
                           C + ".2.1.3.1.1.1.3", "=", "Counter32:", "77"], out
    assert len(counter_requests(sim, 0)) == 5
    # The same column twice (of a row whose reading served every column):
    # asked afresh each time.
    def asked_afresh(up_frames):
        assert sim.cmd(f"onu var 0 0 0xC7 0x00B2 4 {counters_hex(4, c5=up_frames)}") == "ok"
        rc, out = snmp_cmd("snmpget", port, "garnet", C + ".2.1.6.1.1.1.4")
        assert rc == 0 and out.split()[-1] == str(up_frames), out
    check_all((406, 999), asked_afresh)
    assert len(counter_requests(sim, 0)) == 7


def test_a_silent_onu_costs_one_time_out(units, unit_root):
    debug_log(unit_root)   # the OAM time-outs
    unit = start(units)
    sim, port = unit.sim, unit.port
    assert sim.cmd("onu fault 0 1 ctc 0xC7 0x00B2 silent") == "ok"

    timed_out = "onu(1-1-2) (qelOnuPortCurrentStatisticGet) response timeout..."

    def walk_costs(time_outs):
        """The walk's lines, and the silent ONU's counter requests and time-outs
        in it (waiting for the time-outs expected: one may end after the
        request that waited on it)."""
        kept, asked = len(log_text(unit.root)), len(counter_requests(sim, 1, 256))
        lines = walk_objects(port, C + ".2", timeout=30)
        wait_for(lambda: log_text(unit.root)[kept:].count(timed_out) >= time_outs, 10)
        return lines, (len(counter_requests(sim, 1, 256)) - asked, log_text(unit.root)[kept:].count(timed_out))

    lines, costs = walk_costs(1)
    assert len(lines) == 3 * 4 * 12
    silent = [l for l in lines if row_of(l)[1].startswith("1.1.2.")]
    assert len(silent) == 48 and all(l.endswith("Counter32: 0") for l in silent), silent
    # Its four UNIs' readings: one request, one time-out.
    assert costs == (1, 1), costs
    # Within 30 s it is not asked again, and the walk takes no time-out.
    again, costs = walk_costs(0)
    assert again == lines
    assert costs == (0, 0), costs
