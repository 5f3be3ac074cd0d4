"""The ONU tables of qelolt's agent for storm control and IGMP over the
net-snmp tools, with olt-sim's ONUs online (the unit test_snmp_onu_tables.py
starts): onuUniStormCtrlMixTable, igmpSnoopParaTable and igmpSnoopGroupTable,
their walks, SET paths and refusals, what the ONUs are asked and hold, and
how their caches reload."""
import re
import time

import pytest

from conftest import (check_all, golden_walk, snmp_cmd, snmp_get as get, snmp_ints as ints,
                      snmp_refused as refused, snmp_set as set_, unit_log as log_text, wait_for,
                      watch_cache_cap)
from test_snmp_onu_tables import P, frames, hex_value, onu_value, start, unit, unread  # noqa: F401 (the fixture)


# ---- onuUniStormCtrlMixTable ----

S = P + ".4.2.3.5.1"
STORM_RELOAD = 6.5   # past the storm table's 6 s cache


def storm(sim, uni=1):
    answer = sim.cmd(f"onu get 0 0 private 0xC7 0x0013 {uni}")
    assert answer.startswith("ok "), answer
    return answer.split()[1].lower()


def test_storm_first_reads(unit):
    port = unit.port
    # Rows of every UNI of the bound ONUs, zeros; the offline ONU's first GET
    # of a row fails, the next reads the row.
    assert ints(port, *(f"{S}.{c}.1.1.1.1" for c in range(2, 7))) == [0] * 5
    assert ints(port, f"{S}.2.1.3.1.4") == [0]
    assert "genError" in get(port, f"{S}.2.1.1.2.1")
    assert ints(port, f"{S}.2.1.1.2.1", f"{S}.5.1.1.2.1") == [0, 0]
    assert "No Such Instance" in get(port, f"{S}.2.1.1.1.5")
    # The empty interval table: a walk passes on to the next object; no SET.
    rc, out = snmp_cmd("snmpgetnext", port, "garnet", P + ".4.2.3.1")
    assert rc == 0 and f"{S}.2.1.1.1.1 = INTEGER: 0" in out.replace("iso", ".1"), out
    refused(port, "notWritable", P + ".4.2.3.1.1.1.1.1.1", "i", "1")


def test_storm_golden_walk(unit):
    port = unit.port
    # The first walk after a load stops at the offline ONU's first row.
    rc, out = snmp_cmd("snmpwalk", port, "garnet", P + ".4.2.3.5")
    assert rc != 0 and "genError" in out, out
    assert re.findall(r"\.5\.1\.2\.(\d+\.\d+\.\d+\.\d+) = ", out) == [f"1.1.1.{u}" for u in range(1, 5)], out
    # Once each of its rows had its first GET, a walk reads the whole table.
    def first_get_fails(uni):
        answer = get(port, f"{S}.2.1.1.2.{uni}")
        assert "genError" in answer, answer
    check_all(range(2, 5), first_get_fails)
    golden_walk(port, "onuUniStormCtrlMixTable")


def test_storm_sets(unit):
    sim, port = unit.sim, unit.port
    assert set_(port, f"{S}.2.1.1.1.1", "i", "3", f"{S}.5.1.1.1.1", "i", "1000")[0] == 0
    assert storm(sim) == "40030003e8"
    time.sleep(STORM_RELOAD)
    assert ints(port, *(f"{S}.{c}.1.1.1.1" for c in range(2, 7))) == [3, 0, 0, 1000, 1000]
    # The rate sent is the SET's, not OR-ed with the one read.
    assert set_(port, f"{S}.2.1.1.1.1", "i", "3", f"{S}.5.1.1.1.1", "i", "2048")[0] == 0
    assert storm(sim) == "4003000800"
    assert ints(port, f"{S}.5.1.1.1.1", f"{S}.6.1.1.1.1") == [2048, 2048]
    # Two different rates: nothing sent.
    refused(port, "inconsistentValue", f"{S}.2.1.1.1.1", "i", "1", f"{S}.5.1.1.1.1", "i", "1000",
            f"{S}.6.1.1.1.1", "i", "2000")
    assert storm(sim) == "4003000800"
    # The out rate alone carries the rate; type 0 turns storm control off.
    assert set_(port, f"{S}.2.1.1.1.2", "i", "1", f"{S}.6.1.1.1.2", "i", "4096")[0] == 0
    assert storm(sim, 2) == "4001001000"
    assert set_(port, f"{S}.2.1.1.1.1", "i", "0", f"{S}.5.1.1.1.1", "i", "8")[0] == 0
    assert storm(sim) == "0000000008"
    # A type that is on needs its rate in the same SET, a rate its type; nothing is sent.
    before = unit.p.output().count("onuUniStormCtrlMixTable column")
    refused(port, "inconsistentValue", f"{S}.2.1.1.1.1", "i", "3")
    refused(port, "inconsistentValue", f"{S}.5.1.1.1.1", "i", "100")
    assert unit.p.output().count("onuUniStormCtrlMixTable column") == before
    assert storm(sim) == "0000000008"
    unit.refuse_all([("wrongValue", (f"{S}.{col}.1.1.1.1", "i", str(v)))
                     for col, v in ((5, 7), (5, 1048569), (6, 7), (2, 8))]
                    + [("notWritable", (f"{S}.{col}.1.1.1.1", "i", "0")) for col in (3, 4)])
    assert set_(port, f"{S}.2.1.1.1.3", "i", "7", f"{S}.5.1.1.1.3", "i", "1048568")[0] == 0
    assert storm(sim, 3) == "40070ffff8"
    # The offline ONU takes no SET.
    refused(port, "(genError)", f"{S}.2.1.1.2.1", "i", "1", f"{S}.5.1.1.2.1", "i", "100")


# ---- igmpSnoopParaTable, igmpSnoopGroupTable ----

I = P + ".4.8"
PARA = I + ".1.1.1"    # igmpSnoopParaData.slot.pon.onu
GROUP = I + ".2.1.1"   # igmpSnoopGroupData.slot.pon.onu.uni
IGMP_RELOAD = 3.5      # past the 3 s cache of the IGMP tables


class TestIgmpWalks:
    """The IGMP tables' walks and the rows they do not have, on a unit of
    their own: online ONUs only (the offline ONU 1.1.2 has no rows)."""

    @pytest.fixture(scope="class")
    def walked(self, shared_units):
        return start(shared_units)

    @pytest.mark.parametrize("table", ["igmpSnoopParaTable", "igmpSnoopGroupTable"])
    def test_igmp_golden_walk(self, walked, table):
        golden_walk(walked.port, table)

    @pytest.mark.parametrize("oid", [pytest.param(PARA + ".1.1.2", id="para-offline-onu"),
                                     pytest.param(GROUP + ".1.1.2.1", id="group-offline-onu"),
                                     pytest.param(GROUP + ".1.1.1.5", id="group-uni-5")])
    def test_igmp_no_row(self, walked, oid):
        assert "No Such Instance" in get(walked.port, oid)


def test_igmp_para_sets(unit):
    sim, port = unit.sim, unit.port
    fast_leave_sets = lambda: frames(sim, 0, 0, "11111103c90048")
    assert set_(port, PARA + ".1.1.1", "x", "0102")[0] == 0
    assert onu_value(sim, 0, 0, "0xC7", "0x0043", 0) == "01"
    assert onu_value(sim, 0, 0, "0xC9", "0x0048", 0) == "00000002"
    assert hex_value(port, PARA + ".1.1.1") == "0102"
    # Mode 2 does not exist: nothing is sent.
    sent = fast_leave_sets()
    refused(port, "wrongValue", PARA + ".1.1.1", "x", "0201")
    assert onu_value(sim, 0, 0, "0xC7", "0x0043", 0) == "01"
    assert fast_leave_sets() == sent
    # One octet: the mode, and fast leave resent as the row holds it.
    assert sim.cmd("onu var 0 0 0xC9 0x0048 00000001") == "ok"
    assert set_(port, PARA + ".1.1.1", "x", "7F")[0] == 0
    assert onu_value(sim, 0, 0, "0xC7", "0x0043", 0) == "7f"
    assert onu_value(sim, 0, 0, "0xC9", "0x0048", 0) == "00000002"
    assert fast_leave_sets() == sent + 1
    # Fast leave 1 disables; any other byte enables; bytes 2-3 unused.
    assert set_(port, PARA + ".1.3.1", "x", "0001ffff")[0] == 0
    assert onu_value(sim, 2, 0, "0xC9", "0x0048", 0) == "00000001"
    assert hex_value(port, PARA + ".1.3.1") == "0001"
    assert set_(port, PARA + ".1.3.1", "x", "0107")[0] == 0
    assert onu_value(sim, 2, 0, "0xC9", "0x0048", 0) == "00000002"
    # A mode the table has no name for reads as pass-through.
    assert sim.cmd("onu var 0 0 0xC7 0x0043 05") == "ok"
    assert hex_value(port, PARA + ".1.1.1") == "7f02"
    refused(port, "wrongLength", PARA + ".1.1.1", "x", "0102030405")
    refused(port, "wrongType", PARA + ".1.1.1", "i", "1")
    refused(port, "noCreation", PARA + ".1.1.2", "x", "0102")


def group_value(limit=0, tag=0, rules=(), vlans=(), op=0, length=52):
    v = bytearray(64)
    v[0], v[1], v[50] = limit, tag, op
    for i, (a, b) in enumerate(rules):
        v[2 + 4 * i:6 + 4 * i] = a.to_bytes(2, "big") + b.to_bytes(2, "big")
    for i, x in enumerate(vlans):
        v[18 + 2 * i:20 + 2 * i] = x.to_bytes(2, "big")
    return v[:length].hex()


def test_igmp_group_sets(unit):
    sim, port = unit.sim, unit.port
    rules = ((100, 10), (200, 20), (300, 30))
    assert set_(port, GROUP + ".1.1.1.1", "x", group_value(8, 2, rules, (100, 200), 1))[0] == 0
    assert onu_value(sim, 0, 0, "0xC7", "0x0045", 1) == "08"
    assert onu_value(sim, 0, 0, "0xC7", "0x0042", 1) == "0203" + "0064000a00c80014012c001e"
    assert onu_value(sim, 0, 0, "0xC7", "0x0041", 1) == "03006400c8"
    assert hex_value(port, GROUP + ".1.1.1.1") == group_value(8, 2, rules, (100, 200))
    # Other UNIs are untouched.
    assert onu_value(sim, 0, 0, "0xC7", "0x0042", 2) == "00"
    # Tag handling 1: no rules are sent, none shown even when the ONU lists some.
    assert set_(port, GROUP + ".1.1.1.2", "x", group_value(4, 1, rules))[0] == 0
    assert onu_value(sim, 0, 0, "0xC7", "0x0042", 2) == "01"
    assert sim.cmd("onu var 0 0 0xC7 0x0042 2 0101012c001e00") == "ok"
    assert hex_value(port, GROUP + ".1.1.1.2") == group_value(4, 1)
    # Operation 2 deletes the listed VLANs; 3 clears the list whatever
    # bytes 18-49 hold.
    assert set_(port, GROUP + ".1.1.1.1", "x", group_value(8, 2, rules, (100,), 2))[0] == 0
    assert onu_value(sim, 0, 0, "0xC7", "0x0041", 1) == "0300c8"
    assert set_(port, GROUP + ".1.1.1.1", "x", group_value(8, 0, (), (300, 400), 3))[0] == 0
    assert onu_value(sim, 0, 0, "0xC7", "0x0041", 1) == "03"
    assert onu_value(sim, 0, 0, "0xC7", "0x0042", 1) == "00"
    # A short value: the bytes beyond it are the ones last read (limit 8,
    # tag 0, no VLANs), so one octet changes only the limit.
    assert hex_value(port, GROUP + ".1.1.1.1") == group_value(8)
    assert set_(port, GROUP + ".1.1.1.1", "x", "10")[0] == 0
    assert onu_value(sim, 0, 0, "0xC7", "0x0045", 1) == "10"
    assert hex_value(port, GROUP + ".1.1.1.1") == group_value(16)
    # What the UNI's lines could not carry back is refused before anything is
    # sent: tag handling 3 or 4, switching without rules or to VLAN 0, a VLAN
    # past 4094, an operation past 3.
    limit = onu_value(sim, 0, 0, "0xC7", "0x0045", 3)
    unit.refuse_all([("wrongValue", (GROUP + ".1.1.1.3", "x", v))
                     for v in (group_value(9, 4), group_value(9, 3), group_value(9, 2),
                               group_value(9, 2, ((100, 0),)), group_value(9, 0, (), (4095,)),
                               group_value(9, 0, (), (), 4))])
    assert onu_value(sim, 0, 0, "0xC7", "0x0045", 3) == limit
    refused(port, "wrongLength", GROUP + ".1.1.1.1", "x", "00" * 65)
    refused(port, "noCreation", GROUP + ".1.1.1.5", "x", "00")
    refused(port, "noCreation", GROUP + ".1.1.2.1", "x", "00")


def test_igmp_group_silent_uni(unit):
    sim, port = unit.sim, unit.port
    tag_frames = lambda: frames(sim, 0, 0, "c70042")
    assert sim.cmd("onu fault 0 0 ctc 0xC7 0x0042 silent") == "ok"
    start = time.monotonic()
    assert "genError" in snmp_cmd("snmpget", port, "garnet", GROUP + ".1.1.1.1", timeout=10)[1]
    assert time.monotonic() - start < 7
    asked = tag_frames()
    assert asked >= 1
    # For 30 s the ONU is not asked again.
    assert "genError" in snmp_cmd("snmpget", port, "garnet", GROUP + ".1.1.1.1", timeout=10)[1]
    assert tag_frames() == asked
    # The other ONU answers (its load asks it, slow on a loaded machine).
    assert hex_value(port, GROUP + ".1.3.1.1", timeout=10) == group_value()


def test_igmp_para_cache(unit):
    sim, port, root = unit.sim, unit.port, unit.root
    # Read every second, the 3 s cache does not expire: an ONU brought online
    # meanwhile has no row until the engine's age cap (four time-outs since
    # the load) reloads the table, while the mode is read at every GET.
    assert hex_value(port, PARA + ".1.1.1") == "7f01"   # registration sets pass-through, fast leave off
    assert sim.cmd("onu var 0 0 0xC7 0x0043 01") == "ok"
    assert hex_value(port, PARA + ".1.1.1") == "0101"
    # Try n adds LLID n + 1 of PON 2, ONU 1.3.<n + 2>.
    online = lambda n: re.search(rf"onu-1-3-{n + 2} \(llid-.*\)online\.\.\.", log_text(root))

    def row(n):
        rc, out = snmp_cmd("snmpget", port, "garnet", f"{PARA}.1.3.{n + 2}", timeout=10)
        assert rc == 0 and " = " in out, out
        return "No Such Instance" not in out

    def add(n):
        assert sim.cmd(f"onu add 2 {n + 1}") == "ok"
    n = watch_cache_cap(3, row, add, ready=online)
    last = time.monotonic()
    # Unread for 3 s, the table is loaded again at the next GET.
    onu = n + 2
    assert sim.cmd(f"onu add 2 {onu}") == "ok"
    assert wait_for(lambda: re.search(rf"onu-1-3-{onu + 1} \(llid-.*\)online\.\.\.", log_text(root)), 15)
    unread(last, IGMP_RELOAD)
    assert hex_value(port, f"{PARA}.1.3.{onu + 1}") == "7f01"
