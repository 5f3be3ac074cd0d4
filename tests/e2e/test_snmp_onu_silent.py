"""A silent ONU over the net-snmp tools, with olt-sim's ONUs at PON 0 (1-1-1
answers, 1-1-2 silent): a walk passes over the silent ONU's rows, a walk of
the whole private branch meets one time-out, and onuDynMacTable asks the
silent ONU once in 30 s."""
import re
import time

import pytest

from conftest import snmp_cmd

P = ".1.3.6.1.4.1.47163.1.3"
DYN_MAC = P + ".4.10.2"
IGMP = P + ".4.8"
IGMP_GROUP = IGMP + ".2.1.1"  # igmpSnoopGroupData
MAC_TABLE_LEAF = "c70103"  # the private OAM variable of a UNI's MAC table
UNI_COUNTERS = P + ".4.12.2"  # onuUniStatisticsTable, the branch's last table
SYS_UP_TIME = ".1.3.6.1.2.1.1.3.0"


@pytest.fixture
def unit(units):
    u = units(onus=[(0, 0), (0, 1)], binary="qelolt", switch_wire=False, agent=True)
    assert u.sim.cmd("onu macs 0 0 1 2") == "ok"
    assert u.sim.cmd("onu macs 0 1 1 2") == "ok"
    assert u.sim.cmd("onu silent 0 1 on") == "ok"
    return u


def mac_asks(sim):
    """The MAC-table requests among the last frames the host sent the silent ONU."""
    return [f for f in sim.cmd("onu frames 0 1").split()[1:] if MAC_TABLE_LEAF in f]


def test_a_walk_of_the_multicast_tables_passes_over_the_silent_onu(unit):
    # igmpSnoopGroupTable reads the ONU at every row: the silent ONU's rows
    # are left out and the walk goes on to the table's end.
    rc, out = snmp_cmd("snmpbulkwalk", unit.port, "garnet", IGMP, timeout=8)
    assert rc == 0, out[-3000:]
    oids = re.findall(r"^(\S+) = ", out, re.M)
    assert [o[len(IGMP_GROUP) + 1:] for o in oids if o.startswith(IGMP_GROUP + ".")] == \
        [f"1.1.1.{uni}" for uni in (1, 2, 3, 4)], out


def test_a_walk_of_the_whole_branch_meets_one_time_out(unit):
    # Every ONU table reads the ONUs: the first time-out of the silent ONU
    # keeps it out of every table for 30 s, so no request waits twice and a
    # manager's 5 s holds throughout.
    start = time.monotonic()
    rc, out = snmp_cmd("snmpbulkwalk", unit.port, "garnet", P, timeout=5)
    took = time.monotonic() - start
    print(f"private branch: {out.count(chr(10))} lines in {took:.1f} s")
    assert rc == 0, out[-3000:]
    oids = re.findall(r"^(\S+) = ", out, re.M)
    assert oids[-1].startswith(UNI_COUNTERS + ".") and UNI_COUNTERS + ".1.1.1.1.1.1 = " in out, out[-3000:]


def test_the_mac_table_asks_a_silent_onu_once_in_30_s(unit):
    sim, port = unit.sim, unit.port
    before = len(mac_asks(sim))
    rc, out = snmp_cmd("snmpbulkwalk", port, "garnet", DYN_MAC, timeout=8)  # the first load: one time-out
    assert rc == 0 and DYN_MAC + ".1.2.1.1.1.1.1 = " in out and DYN_MAC + ".1.2.1.1.2." not in out, out
    assert len(mac_asks(sim)) == before + 1
    # The agent is not held meanwhile: held by the silent ONU, it would
    # answer only once a read of it timed out, which the OAM ageing thread
    # does at its second pass, 570 ms apart (1.14 s).
    start = time.monotonic()
    rc, out = snmp_cmd("snmpget", port, "garnet", SYS_UP_TIME, timeout=5)
    took = time.monotonic() - start
    assert rc == 0 and took < 1.14, (took, out)
    # Loads every 4 s (past the table's 3 s cache) ask it no more, each
    # walk answered within the manager's 5 s.
    for _ in range(3):
        time.sleep(4)
        rc, out = snmp_cmd("snmpbulkwalk", port, "garnet", DYN_MAC, timeout=5)
        assert rc == 0 and DYN_MAC + ".1.2.1.1.1.1.1 = " in out, out
    assert len(mac_asks(sim)) == before + 1

