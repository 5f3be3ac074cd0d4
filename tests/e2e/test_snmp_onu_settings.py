"""ONU-wide settings, chip information and UNI rate limits of qelolt's agent
over the net-snmp tools, and the UNI port columns a vendor-extension ONU
takes its own way: olt-sim's ONUs (4 UNIs) online at PON 0, ONU 1 (LLID 0) a
CTC ONU, ONU 2 (LLID 1) a vendor-extension one. `onu get` shows what an ONU
holds, `onu frames` what it was sent; rows are cached for 5 s after the
last GET."""
import time

import pytest

from conftest import golden_walk, snmp_cmd, snmp_refused as refused, snmp_value as value, wait_for, walk_objects
from test_cfg_round_trip import Cli

P = ".1.3.6.1.4.1.47163.1.3"
A = P + ".4.2.2.1"   # onuAdvancedConfigTable
C = P + ".4.2.1.1"   # onuChipInfoTable
E = P + ".4.7.1.1"   # portEgressShappingTable
G = P + ".4.7.2.1"   # portIngressPolicingTable
U = P + ".4.3.1"     # onuUniPortTable
V = P + ".4.6.1"     # onuPortVlanTable
RELOAD = 5.5   # past the 5 s cache of the ONU tables
CTC, TK = "1.1.1", "1.1.2"   # the rows' ONUs


@pytest.fixture
def unit(units):
    u = units(onus=[(0, 0, "ctc"), (0, 1, "tk")], binary="qelolt", switch_wire=False, agent=True)
    # ONU 2 is the vendor-extension one (onuMgmtType 1).
    assert value(u.port, f"{P}.4.1.1.35.{TK}") == "INTEGER: 1"
    return u


@pytest.mark.parametrize("table", ["onuAdvancedConfigTable", "onuChipInfoTable", "portEgressShappingTable",
                                   "portIngressPolicingTable"])
def test_golden_walks(unit, table):
    golden_walk(unit.port, table, timeout=8)


def test_management_address(unit):
    port = unit.port
    mng = lambda: unit.onu_held(0, 0, "ctc", "0xC7", "0x0009")
    # The address alone: mask /24 and gateway .1, the row's VLANs and priority.
    unit.ok(f"{A}.6.{CTC}", "a", "10.1.2.3")
    assert mng() == "0a010203ffffff000a0102010000000000"
    assert [value(port, f"{A}.{c}.{CTC}") for c in (6, 7, 8)] == [
        "IpAddress: 10.1.2.3", "IpAddress: 255.255.255.0", "IpAddress: 10.1.2.1"]
    unit.ok(f"{A}.6.{CTC}", "a", "10.1.2.3", f"{A}.7.{CTC}", "a", "255.255.0.0", f"{A}.8.{CTC}", "a", "10.1.0.254",
            f"{A}.9.{CTC}", "i", "100", f"{A}.11.{CTC}", "i", "5")
    assert mng() == "0a010203ffff00000a0100fe0064000005"
    assert value(port, f"{A}.9.{CTC}") == "INTEGER: 100"
    # The VLAN alone goes nowhere, so it is refused: the address goes whole, with its IP address.
    sets = unit.onu_frames(0, 0, "c70009")
    refused(port, "inconsistentValue", f"{A}.9.{CTC}", "i", "200")
    refused(port, "inconsistentValue", f"{A}.7.{CTC}", "a", "255.0.0.0", f"{A}.11.{CTC}", "i", "1")
    assert unit.onu_frames(0, 0, "c70009") == sets and mng() == "0a010203ffff00000a0100fe0064000005"
    assert value(port, f"{A}.9.{CTC}") == "INTEGER: 100"

    # The Ethernet type is accepted and stays.
    unit.ok(f"{A}.1.{CTC}", "x", "88a80000")
    assert value(port, f"{A}.1.{CTC}") == "Hex-STRING: 81 00 00 00"
    unit.refuse_all([
        ("wrongValue", (f"{A}.9.{CTC}", "i", "0")),
        ("wrongValue", (f"{A}.6.{CTC}", "a", "0.0.0.0")),
        ("wrongValue", (f"{A}.9.{CTC}", "i", "4095")),
        ("wrongValue", (f"{A}.10.{CTC}", "i", "4095")),
        ("wrongValue", (f"{A}.11.{CTC}", "i", "8")),
        ("wrongValue", (f"{A}.2.{CTC}", "i", "0")),
        ("wrongValue", (f"{A}.4.{CTC}", "i", "3")),
        ("wrongLength", (f"{A}.1.{CTC}", "x", "810000")),
        ("wrongType", (f"{A}.6.{CTC}", "i", "1")),
        ("notWritable", (f"{A}.5.{CTC}", "i", "1")),
        ("noCreation", (f"{A}.2.1.1.3", "i", "1")),
    ])

    # Gone offline (its row stays until the reload): nothing is sent. The row is read from a
    # fresh load first, and again once the ONU is offline, so that neither the cache's time-out
    # nor its age cap (SETs re-stamp neither) reloads the table before the SET.
    time.sleep(RELOAD)
    assert value(port, f"{A}.6.{CTC}") == "IpAddress: 10.1.2.3"
    unit.onu_down(0, 0)
    assert "onu-1-1-1 (ctc-30) offline..." in unit.log(), unit.log()
    assert value(port, f"{A}.6.{CTC}") == "IpAddress: 10.1.2.3", "the table was loaded again"
    refused(port, "(genError)", f"{A}.6.{CTC}", "a", "10.9.9.9")
    assert "onuAdvancedConfigTable column onuMgmtIpAddr commit failed" in unit.p.output()


def test_spanning_tree_isolation_and_catv(unit):
    port = unit.port
    loops = lambda: [unit.onu_held(0, 0, "ctc", "0xC7", "0x0017", u) for u in range(1, 5)]
    # CTC: loop detection on every UNI.
    unit.ok(f"{A}.2.{CTC}", "i", "2")
    assert loops() == ["00000001"] * 4 and value(port, f"{A}.2.{CTC}") == "INTEGER: 2"
    unit.ok(f"{A}.2.{CTC}", "i", "1")
    assert loops() == ["00000002"] * 4 and value(port, f"{A}.2.{CTC}") == "INTEGER: 1"
    # A refusal fails the column, and every UNI was tried all the same.
    assert unit.sim.cmd("onu fault 0 0 ctc 0xC7 0x0017 ind 0x86") == "ok"
    refused(port, "(genError)", f"{A}.2.{CTC}", "i", "2")
    last = unit.sim.cmd("onu frames 0 0").split()[-4:]
    assert all(f"010000{u:02x}c70017" in f for u, f in zip(range(1, 5), last)), last
    assert "onuAdvancedConfigTable column onuRstpEnable commit failed" in unit.p.output()
    # No answer fails it the same way, once every UNI's exchange timed out.
    assert unit.sim.cmd("onu fault 0 0 ctc 0xC7 0x0017 silent") == "ok"
    rc, out = snmp_cmd("snmpset", port, "lantern", f"{A}.2.{CTC}", "i", "1", timeout=40)
    assert rc != 0 and "Reason: (genError)" in out, out
    assert unit.p.output().count("onuAdvancedConfigTable column onuRstpEnable commit failed") == 2
    assert unit.sim.cmd("onu fault 0 0 ctc 0xC7 0x0017 off") == "ok"
    # The vendor extension: the ONU's spanning tree.
    unit.ok(f"{A}.2.{TK}", "i", "1")
    assert unit.onu_held(0, 1, "tk", "0x07", "0x00C3") == "02" and value(port, f"{A}.2.{TK}") == "INTEGER: 1"
    unit.ok(f"{A}.2.{TK}", "i", "2")
    assert unit.onu_held(0, 1, "tk", "0x07", "0x00C3") == "00" and value(port, f"{A}.2.{TK}") == "INTEGER: 2"

    # Local switching off isolates the UNIs.
    unit.ok(f"{A}.3.{CTC}", "i", "2")
    assert unit.onu_held(0, 0, "private", "0xC7", "0x0102") == "01" and value(port, f"{A}.3.{CTC}") == "INTEGER: 2"
    unit.ok(f"{A}.3.{CTC}", "i", "1")
    assert unit.onu_held(0, 0, "private", "0xC7", "0x0102") == "00" and value(port, f"{A}.3.{CTC}") == "INTEGER: 1"
    unit.ok(f"{A}.3.{TK}", "i", "2")
    assert unit.onu_held(0, 1, "tk", "0x07", "0x00D5") == "01" and value(port, f"{A}.3.{TK}") == "INTEGER: 2"

    # Neither ONU has a CATV port: refused in the check, without a frame.
    frames = unit.sim.cmd("onu frames 0 0")
    unit.refuse_all([("inconsistentValue", (f"{A}.4.{row}", "i", v)) for row in (CTC, TK) for v in ("1", "2")])
    assert "onuAdvancedConfigTable column onuCatv commit failed" not in unit.p.output()
    assert unit.sim.cmd("onu frames 0 0") == frames


def test_chip_reading(unit):
    port = unit.port
    # A walk asks each ONU once.
    asked = [unit.onu_frames(0, llid, "c70003") for llid in (0, 1)]
    walk_objects(port, P + ".4.2.1")
    assert [unit.onu_frames(0, llid, "c70003") for llid in (0, 1)] == [n + 1 for n in asked]
    assert unit.sim.cmd("onu var 0 0 0xC7 0x0003 0000129000000000") == "ok"
    assert value(port, f"{C}.3.{CTC}") == "INTEGER: 4752"
    assert value(port, f"{C}.4.{CTC}") == "INTEGER: 0"
    # The version alone never asks the ONU.
    asked = unit.onu_frames(0, 0, "c70003")
    value(port, f"{C}.4.{CTC}")
    assert unit.onu_frames(0, 0, "c70003") == asked
    # No answer: the model read before, after one time-out.
    assert unit.sim.cmd("onu fault 0 0 ctc 0xC7 0x0003 silent") == "ok"
    asked = unit.onu_frames(0, 0, "c70003")
    rc, out = snmp_cmd("snmpget", port, "garnet", f"{C}.3.{CTC}", timeout=30)
    assert rc == 0 and out.strip().endswith("INTEGER: 4752"), out
    assert unit.onu_frames(0, 0, "c70003") == asked + 1
    refused(port, "notWritable", f"{C}.3.{CTC}", "i", "1")


def test_ctc_rate_limits(unit):
    port = unit.port
    down = lambda: unit.onu_held(0, 0, "ctc", "0xC7", "0x0016", 1)
    unit.ok(f"{E}.3.{CTC}.1", "i", "2", f"{E}.2.{CTC}.1", "i", "10000")
    assert down() == "01002710000000"
    assert [value(port, f"{E}.{c}.{CTC}.1") for c in (1, 2, 3)] == ["INTEGER: 1", "INTEGER: 10000", "INTEGER: 2"]
    # After the reload a rate alone keeps limiting on: the row is read first.
    time.sleep(RELOAD)
    unit.ok(f"{E}.2.{CTC}.1", "i", "20000")
    assert down() == "01004e20000000"
    unit.ok(f"{G}.3.{CTC}.1", "i", "2", f"{G}.2.{CTC}.1", "i", "5000")
    assert unit.onu_held(0, 0, "ctc", "0xC7", "0x0013", 1) == "01001388000000000000"
    unit.ok(f"{E}.3.{CTC}.2", "i", "1")
    assert unit.onu_held(0, 0, "ctc", "0xC7", "0x0016", 2) == "00"
    # Off keeps no rate: limiting switched off alone reads the rate 0, a rate with it off is refused.
    unit.ok(f"{E}.3.{CTC}.3", "i", "2", f"{E}.2.{CTC}.3", "i", "300")
    unit.ok(f"{E}.3.{CTC}.3", "i", "1")
    assert [value(port, f"{E}.{c}.{CTC}.3") for c in (2, 3)] == ["INTEGER: 0", "INTEGER: 1"]
    refused(port, "inconsistentValue", f"{E}.3.{CTC}.3", "i", "1", f"{E}.2.{CTC}.3", "i", "300")

    # The scheduling and traffic type are the vendor extension's: a CTC ONU takes them only as
    # it reads them, nothing sent.
    sent = unit.onu_frames(0, 0, "c70016")
    unit.ok(f"{E}.1.{CTC}.1", "i", "1", f"{G}.1.{CTC}.1", "i", "4")
    assert unit.onu_frames(0, 0, "c70016") == sent and value(port, f"{E}.1.{CTC}.1") == "INTEGER: 1"
    unit.refuse_all([
        ("wrongValue", (f"{E}.1.{CTC}.1", "i", "2")),
        ("wrongValue", (f"{G}.1.{CTC}.1", "i", "2")),
        # The rate the `ctc egress-policing` line takes: up to 1000000.
        ("wrongValue", (f"{E}.2.{CTC}.1", "i", "1000001")),
        ("wrongValue", (f"{E}.2.{CTC}.1", "i", "1024000")),
        ("wrongValue", (f"{E}.2.{CTC}.1", "i", "-1")),
        ("wrongValue", (f"{E}.1.{CTC}.1", "i", "3")),
        ("wrongValue", (f"{G}.1.{CTC}.1", "i", "5")),
        ("wrongValue", (f"{G}.3.{CTC}.1", "i", "0")),
        ("noCreation", (f"{E}.2.{CTC}.5", "i", "1")),
    ])
    unit.ok(f"{E}.2.{CTC}.1", "i", "1000000")
    assert down() == "010f4240000000"
    # A refusal: genErr with the first changed column's line.
    assert unit.sim.cmd("onu fault 0 0 ctc 0xC7 0x0016 ind 0x86") == "ok"
    refused(port, "(genError)", f"{E}.2.{CTC}.1", "i", "300", f"{E}.3.{CTC}.1", "i", "2")
    assert "portEgressShappingTable column maxTrafficOutputRate commit failed" in unit.p.output()
    assert value(port, f"{E}.2.{CTC}.1") == "INTEGER: 1000000"


def test_vendor_rate_limits(unit):
    port = unit.port
    shaping = lambda: unit.onu_held(0, 1, "tk", "0x07", "0x00B8", 1)
    policing = lambda: unit.onu_held(0, 1, "tk", "0x07", "0x00B9", 1)
    # The module is the CTC switch: a vendor-extension ONU's block has none, and takes it only
    # on, as it reads, nothing sent.
    module = f"{E}.3.{TK}.1"
    held = shaping()
    refused(port, "wrongValue", module, "i", "1")
    refused(port, "wrongValue", f"{G}.3.{TK}.1", "i", "1")
    unit.ok(module, "i", "2")
    assert shaping() == held and value(port, module) == "INTEGER: 2"
    # The vendor block's rate: up to 100000, as `qos egress-shapping` takes it.
    refused(port, "wrongValue", f"{E}.2.{TK}.1", "i", "100001")
    unit.ok(f"{E}.1.{TK}.1", "i", "2", f"{E}.2.{TK}.1", "i", "3000")
    assert shaping() == "1f00010000000bb80000010408040201"   # strict priority, 3000
    # Classes broadcast and multicast, the rate the ONU had.
    unit.ok(f"{G}.1.{TK}.1", "i", "2")
    assert policing() == "00010300000000"
    time.sleep(RELOAD)
    assert [value(port, f"{E}.{c}.{TK}.1") for c in (1, 2, 3)] == ["INTEGER: 2", "INTEGER: 3000", "INTEGER: 2"]
    assert value(port, f"{G}.1.{TK}.1") == "INTEGER: 2"
    # A class set outside the four reads 0.
    assert unit.sim.cmd("onu var 0 1 tk 0x07 0x00B9 2 00010700000000") == "ok"
    assert value(port, f"{G}.1.{TK}.2") == "INTEGER: 0"
    refused(port, "wrongValue", f"{G}.1.{TK}.2", "i", "0")

    # Silent shaping after a reload: the UNIs are asked side by side, the
    # rows keep their load values, no request waits over 6 s.
    assert unit.sim.cmd("onu fault 0 1 tk 0x07 0x00B8 silent") == "ok"
    time.sleep(RELOAD)
    start = time.monotonic()
    lines = walk_objects(port, E + ".3", timeout=8)
    assert time.monotonic() - start < 7
    assert lines == [f"{E}.3.{row}.{u} = INTEGER: {m}" for row, m in ((CTC, 1), (TK, 1)) for u in range(1, 5)]


def test_vendor_uni_ports(unit):
    """The UNI port columns a vendor-extension ONU takes its own way."""
    port = unit.port
    held = lambda leaf, u=1: unit.onu_held(0, 1, "tk", "0x07", leaf, u)
    # A MAC limit: forwarding by the table, its size sent twice.
    sizes = unit.onu_frames(0, 1, "070082")
    unit.ok(f"{U}.8.{TK}.1", "i", "12")
    assert (held("0x00D0"), held("0x0082")) == ("01", "000c")
    assert unit.onu_frames(0, 1, "070082") == sizes + 2
    assert value(port, f"{U}.8.{TK}.1") == "INTEGER: 12"
    # No limit: forwarding without the table, which then reads 0.
    unit.ok(f"{U}.8.{TK}.1", "i", "0")
    assert (held("0x00D0"), held("0x0082")) == ("00", "0000")
    assert value(port, f"{U}.8.{TK}.1") == "INTEGER: 0"
    unit.ok(f"{U}.8.{TK}.2", "i", "64")
    assert value(port, f"{U}.8.{TK}.2") == "INTEGER: 64"
    # The aging time in 8.75 ms units, up to the 286 s its `bridge age-time` line takes.
    unit.ok(f"{U}.9.{TK}.1", "i", "286")
    assert held("0x0083") == "7fad" and value(port, f"{U}.9.{TK}.1") == "INTEGER: 286"
    refused(port, "wrongValue", f"{U}.9.{TK}.1", "i", "287")
    assert value(port, f"{U}.9.{TK}.1") == "INTEGER: 286"
    # The forwarding mode column is read only.
    refused(port, "notWritable", f"{U}.10.{TK}.1", "i", "2")
    # A refused table size fails the limit.
    assert unit.sim.cmd("onu fault 0 1 tk 0x07 0x0082 ind 0x86") == "ok"
    refused(port, "(genError)", f"{U}.8.{TK}.3", "i", "5")
    assert "onuUniPortTable column uniPortMacEntryLimit commit failed" in unit.p.output()


def poll_for_new_onu_rows(unit, first, new, judge):
    """Brings the ONU on LLID 2 of PON 1 online, then reads `first` (an object loaded before) and
    `new` (the new ONU's) every 2 s, which keeps the 5 s cache from expiring,
    until the new ONU's row answers (at most 45 s); judge(answer for first,
    whether the row came) checks each read. True when the row came."""
    assert unit.sim.cmd("onu add 0 2") == "ok"
    assert wait_for(lambda: unit.online() == 3, 20), unit.log()
    start = time.monotonic()
    seen = False
    while not seen and time.monotonic() - start < 45:
        time.sleep(2)
        old, got = snmp_cmd("snmpget", unit.port, "garnet", first, new)[1].strip().splitlines()
        seen = "No Such Instance" not in got
        judge(old, seen)
    return seen


def test_polling_keeps_the_rows_until_the_age_cap(unit):
    # A row read once per load reads the same until the reload, whatever the
    # ONU has since. A GET every 2 s keeps the 5 s cache from expiring; the
    # engine reloads four time-outs after the load all the same, and the ONU
    # brought online meanwhile gets its rows.
    first = f"{E}.2.{CTC}.1"
    assert value(unit.port, first) == "INTEGER: 0"
    cli = Cli(unit.ports["telnet"])
    for line in ("olt 1", "onu 1", "uni 1"):
        assert cli.run(line) == [], line
    assert cli.run_set("ctc egress-policing 10000") == []
    cli.close()

    def judge(old, seen):
        assert old.endswith("INTEGER: " + ("10000" if seen else "0")), old
    assert poll_for_new_onu_rows(unit, first, f"{E}.2.1.1.3.1", judge), \
        "the new ONU's rows never came while the table was read every 2 s"


@pytest.mark.parametrize("column", [U + ".3", V + ".2"], ids=["onuUniPortTable", "onuPortVlanTable"])
def test_uni_tables_polled_reload_at_the_age_cap(unit, column):
    # Read every 2 s, the 5 s cache never expires; its rows are reloaded four
    # time-outs after their load all the same: the ONU brought online after
    # the first read gets its rows then.
    port, first, new = unit.port, f"{column}.{CTC}.1", f"{column}.1.1.3.1"
    assert "No Such" not in value(port, first)

    def judge(old, seen):
        assert "No Such" not in old, old
    assert poll_for_new_onu_rows(unit, first, new, judge), \
        "the new ONU's UNI rows never came while the table was read every 2 s"
