"""The ONUs' voice gateways over the net-snmp tools, with olt-sim's ONUs:
onuIADInfoTable, onuIADParamCfgTable, onuIADFaxCfgTable, onuIADOperTable,
onuIADPOTSStatusTable and onuIADPOTSEnableTable. Golden walks, every SET
path and its refusal, and below them what the ONUs hold and receive
(olt-sim's "onu get" and "onu frames"). Rows are cached 5 s after the last
GET (the parameter table 60 s): a check "after the reload" waits that long
without reading the table."""
import time

import pytest

from conftest import (golden_walk, Onu, snmp_cmd, snmp_ints as ints, snmp_refused as refused,
                      snmp_set as set_, snmp_value as value, walk_objects, watch_cache_cap)

W = ".1.3.6.1.4.1.47163.1.3.4.11"
RELOAD = 5.5   # past the 5 s cache
IAD = "onu iad 0 0 00:0a:5e:00:00:10 1 V2.1 2024-05-01 2"
# Capabilities without a POTS port (CTC 2.0 and later forms).
NO_POTS = {"0x0004": "0004" + "0f" + "00" * 23,
           "0x0007": "000000000100000002000000000004000000020000" + "00"}


def frames(sim, pon, llid, what):
    """How many of the ONU's last 16 frames from the host carry `what`."""
    return sum(what in f for f in sim.cmd(f"onu frames {pon} {llid}").split()[1:])


def held(sim, llid, branch, leaf, inst=""):
    """What ONU (0, llid) holds for a variable (hex)."""
    answer = sim.cmd(f"onu get 0 {llid} ctc {branch} {leaf} {inst}".strip())
    assert answer.startswith("ok "), answer
    return answer.split()[1].lower()


def start(factory):
    """ONUs online at PON 0 LLIDs 0-1 (two POTS ports each), LLID 2 bound and
    offline, LLID 3 online without a POTS port; the first reports its IAD
    and POTS 1's status."""
    no_pots = [f"onu var 0 3 ctc 0xC7 {leaf} {v}" for leaf, v in NO_POTS.items()]
    u = factory(onus=[(0, 0), (0, 1), (0, 2), Onu(0, 3, setup=no_pots)], binary="qelolt", switch_wire=False,
                agent=True)
    u.onu_down(0, 2)
    assert "onu-1-1-3 (ctc-30) offline..." in u.log(), u.log()
    assert u.sim.cmd(IAD) == "ok"
    assert u.sim.cmd("onu pots 0 0 1 7 3 1") == "ok"
    return u


@pytest.fixture
def unit(units):
    return start(units)


class TestGoldenWalks:
    """The tables' walks, on a unit of their own."""

    @pytest.fixture(scope="class")
    def walked(self, shared_units):
        return start(shared_units)

    @pytest.mark.parametrize("table", ["onuIADInfoTable", "onuIADParamCfgTable", "onuIADFaxCfgTable",
                                       "onuIADOperTable", "onuIADPOTSStatusTable", "onuIADPOTSEnableTable"])
    def test_golden_walk(self, walked, table):
        golden_walk(walked.port, table, timeout=8)


def test_parameter_sets(unit):
    sim, port = unit.sim, unit.port
    C = W + ".2.1"
    # The address mode alone: one exchange.
    assert set_(port, f"{C}.1.1.1.1", "i", "1")[0] == 0
    assert held(sim, 0, "0xC7", "0x0062")[:2] == "01"
    assert value(port, f"{C}.1.1.1.1") == "INTEGER: 1"
    # The static address group whole: bytes 1-12.
    assert set_(port, f"{C}.2.1.1.1", "a", "10.0.0.2", f"{C}.3.1.1.1", "a", "255.255.255.0",
                f"{C}.4.1.1.1", "a", "10.0.0.1")[0] == 0
    assert held(sim, 0, "0xC7", "0x0062")[2:26] == "0a000002ffffff000a000001"
    # Part of a group: nothing sent, one line per column carried.
    sent = frames(sim, 0, 0, "11111103c70062")
    refused(port, "(genError)", f"{C}.2.1.1.1", "a", "10.0.0.3")
    assert unit.lines("onuIADParamCfgTable column onuIADIpAddr commit failed") == 1
    refused(port, "(genError)", f"{C}.3.1.1.1", "a", "255.0.0.0", f"{C}.4.1.1.1", "a", "10.0.0.9")
    assert unit.lines("onuIADParamCfgTable column onuIADNetMask commit failed") == 1
    assert unit.lines("onuIADParamCfgTable column onuIADDefaultGw commit failed") == 1
    time.sleep(0.3)
    assert frames(sim, 0, 0, "11111103c70062") == sent
    assert value(port, f"{C}.2.1.1.1") == "IpAddress: 10.0.0.2"

    # PPPoE: the whole group reaches the ONU; the password never reads back.
    user, password = "u" * 32, "secret-1"
    assert set_(port, f"{C}.5.1.1.1", "i", "1", f"{C}.6.1.1.1", "s", user,
                f"{C}.7.1.1.1", "s", password)[0] == 0
    record = bytes.fromhex(held(sim, 0, "0xC7", "0x0062"))
    assert record[13] == 1
    assert record[14:46] == user.encode()
    assert record[46:78] == password.encode().ljust(32, b"\0")
    assert value(port, f"{C}.7.1.1.1") == '""'
    assert value(port, f"{C}.6.1.1.1") == f'STRING: "{user}"'
    unit.refuse_all([
        ("wrongValue", (f"{C}.6.1.1.1", "s", "a b")),
        ("wrongValue", (f"{C}.7.1.1.1", "s", "a#b")),
        ("wrongValue", (f"{C}.6.1.1.1", "s", 'a"b')),
        ("wrongLength", (f"{C}.6.1.1.1", "s", "u" * 33)),
        ("wrongValue", (f"{C}.1.1.1.1", "i", "3")),
        ("wrongValue", (f"{C}.8.1.1.1", "i", "3")),
        ("wrongValue", (f"{C}.9.1.1.1", "i", "4095")),
        ("wrongValue", (f"{C}.2.1.1.1", "a", "0.0.0.0")),
        ("wrongLength", (f"{C}.6.1.1.1", "s", "")),
        ("wrongValue", (f"{C}.11.1.1.1", "i", "8")),
        ("wrongType", (f"{C}.2.1.1.1", "i", "1")),
    ])
    # A refused text sends nothing of the request.
    sent = frames(sim, 0, 0, "11111103c70062")
    refused(port, "wrongValue", f"{C}.1.1.1.1", "i", "0", f"{C}.5.1.1.1", "i", "1",
            f"{C}.6.1.1.1", "s", "a b", f"{C}.7.1.1.1", "s", "x")
    assert frames(sim, 0, 0, "11111103c70062") == sent

    # The voice tag group: bytes 78-83.
    assert set_(port, f"{C}.8.1.1.1", "i", "1", f"{C}.9.1.1.1", "i", "100", f"{C}.10.1.1.1", "i", "0",
                f"{C}.11.1.1.1", "i", "5")[0] == 0
    assert held(sim, 0, "0xC7", "0x0062")[156:168] == "010064000005"
    assert set_(port, f"{C}.8.1.1.1", "i", "2", f"{C}.9.1.1.1", "i", "4094", f"{C}.10.1.1.1", "i", "4094",
                f"{C}.11.1.1.1", "i", "7")[0] == 0
    assert held(sim, 0, "0xC7", "0x0062")[156:168] == "020ffe0ffe07"

    # A group carried in part fails; the whole one beside it is applied.
    refused(port, "(genError)", f"{C}.1.1.1.2", "i", "2", f"{C}.2.1.1.2", "a", "10.1.1.1")
    assert held(sim, 1, "0xC7", "0x0062")[:2] == "02"
    assert unit.lines("onuIADParamCfgTable column onuIADMode commit failed") == 0
    # The offline ONU has no row to write.
    refused(port, "noCreation", f"{C}.1.1.1.3", "i", "1")


def test_pots_enable(unit):
    sim, port = unit.sim, unit.port
    E = W + ".8.1"
    assert set_(port, f"{E}.2.1.1.1.1", "i", "2")[0] == 0
    assert held(sim, 0, "0xC7", "0x0014", "1") == "01"
    time.sleep(RELOAD)
    assert ints(port, f"{E}.2.1.1.1.1", f"{E}.2.1.1.1.2") == [2, 1]
    assert set_(port, f"{E}.2.1.1.1.1", "i", "1")[0] == 0
    assert held(sim, 0, "0xC7", "0x0014", "1") == "00"
    unit.refuse_all([
        ("wrongValue", (f"{E}.2.1.1.1.1", "i", "0")),
        ("wrongValue", (f"{E}.2.1.1.1.1", "i", "3")),
        ("notWritable", (f"{E}.1.1.1.1.1", "i", "1")),
        ("notWritable", (W + ".7.1.1.1.1.1.1", "i", "1")),
    ])


def test_fax_and_operation(unit):
    sim, port = unit.sim, unit.port
    F, O = W + ".5.1", W + ".6.1"
    assert set_(port, f"{F}.1.1.1.1", "i", "1", f"{F}.2.1.1.1", "i", "0")[0] == 0
    assert held(sim, 0, "0xC7", "0x0069") == "0100"
    sent = frames(sim, 0, 0, "11111103c70069")
    refused(port, "(genError)", f"{F}.1.1.1.1", "i", "0")
    assert unit.lines("onuIADFaxCfgTable column onuIADVoiceFaxMode commit failed") == 1
    assert unit.lines("onuIADFaxCfgTable column") == 1
    time.sleep(0.3)
    assert frames(sim, 0, 0, "11111103c70069") == sent
    refused(port, "wrongValue", f"{F}.2.1.1.1", "i", "2")

    assert set_(port, f"{O}.1.1.1.1", "i", "2")[0] == 0
    assert frames(sim, 0, 0, "11111103c9006c") == 1
    time.sleep(RELOAD)
    assert ints(port, f"{O}.1.1.1.1", f"{O}.2.1.1.1") == [2, 4]
    # The same operation again is sent again.
    assert set_(port, f"{O}.1.1.1.1", "i", "2")[0] == 0
    assert frames(sim, 0, 0, "11111103c9006c") == 2
    assert set_(port, f"{O}.1.1.1.1", "i", "0")[0] == 0
    time.sleep(RELOAD)
    assert ints(port, f"{O}.1.1.1.1", f"{O}.2.1.1.1") == [0, 0]
    refused(port, "wrongValue", f"{O}.1.1.1.1", "i", "3")
    refused(port, "notWritable", f"{O}.2.1.1.1", "i", "1")


def test_silent_onu_and_out_of_range_reports(unit):
    sim, port = unit.sim, unit.port
    # A status outside its range reads 0, not the port read before it.
    assert sim.cmd("onu pots 0 0 2 11 4 6") == "ok"
    assert ints(port, *(f"{W}.7.1.{c}.1.1.1.2" for c in (1, 2, 3))) == [0, 0, 0]
    assert ints(port, *(f"{W}.7.1.{c}.1.1.1.1" for c in (1, 2, 3))) == [7, 3, 1]

    assert sim.cmd("onu fault 0 1 ctc 0xC7 0x0062 silent") == "ok"
    start = time.monotonic()
    lines = walk_objects(port, W + ".2", timeout=8)
    assert time.monotonic() - start < 6.5
    assert lines and not any(".1.1.2 = " in l for l in lines), lines
    asked = frames(sim, 0, 1, "11111101c70062")
    assert asked == 1
    # The rows stand for the cache's minute: a walk asks nothing. (Loads of
    # the 5 s H.248 table show the 30 s quiet time.)
    time.sleep(1)
    walk_objects(port, W + ".2", timeout=8)
    assert frames(sim, 0, 1, "11111101c70062") == asked


def test_cache_is_restamped_by_every_get(unit):
    sim, port = unit.sim, unit.port
    version = f"{W}.1.1.3.1.1.1"

    def read_version():
        # A GET that loads asks the ONUs: up to 6 s.
        rc, out = snmp_cmd("snmpget", port, "garnet", version, timeout=10)
        assert rc == 0 and " = " in out, out
        return out.strip().split(" = ", 1)[1]

    def report(n):
        assert sim.cmd(IAD.replace("V2.1", f"V3.{n}")) == "ok"
    # Read every half second, the table keeps the version of its load until
    # the age cap, four time-outs (20 s) after the load.
    watch_cache_cap(5, lambda n: read_version() == f'STRING: "V3.{n}"', report, load_asks=True)
    # 5 s without a GET: the next one loads.
    assert sim.cmd(IAD.replace("V2.1", "V4.0")) == "ok"
    time.sleep(RELOAD)
    assert read_version() == 'STRING: "V4.0"'
