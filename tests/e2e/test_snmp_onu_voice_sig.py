"""H.248 and SIP of the ONUs' voice gateways over the net-snmp tools, with
olt-sim's ONUs (the fixture of test_snmp_onu_iad): h248ParamCfgTable,
h248UserTIDTable, h248RtpTIDCfgTable, h248RtpTIDInfoTable, sipParamCfgTable,
sipUserCfgTable and sipDigitMapTable. Golden walks, every SET path and its
refusal, and what the ONUs hold and receive."""
import time

import pytest

from conftest import golden_walk, snmp_refused as refused, snmp_set as set_, snmp_value as value
from conftest import snmp_cmd, walk_objects, watch_cache_cap
from test_snmp_onu_iad import RELOAD, frames, held, ints, start, unit  # noqa: F401 (the fixture)

H = ".1.3.6.1.4.1.47163.1.3.4.11.3"
S = ".1.3.6.1.4.1.47163.1.3.4.11.4"
H248_SET, RTP_SET, SIP_SET = "11111103c70063", "11111103c70065", "11111103c70067"


def sent_frames(sim, llid, what):
    """The ONU's last frames from the host that carry `what`, oldest first."""
    return [f.lower() for f in sim.cmd(f"onu frames 0 {llid}").split()[1:] if what in f.lower()]


class TestGoldenWalks:
    """The tables' walks, on a unit of their own."""

    @pytest.fixture(scope="class")
    def walked(self, shared_units):
        return start(shared_units)

    @pytest.mark.parametrize("table", ["h248ParamCfgTable", "h248UserTIDTable", "h248RtpTIDCfgTable",
                                       "h248RtpTIDInfoTable", "sipParamCfgTable", "sipUserCfgTable",
                                       "sipDigitMapTable"])
    def test_golden_walk(self, walked, table):
        golden_walk(walked.port, table, timeout=8)


def test_h248_parameters(unit):
    sim, port = unit.sim, unit.port
    C = H + ".1.1"
    seven = [f"{C}.1.1.1.1", "i", "2944", f"{C}.2.1.1.1", "a", "10.0.0.5", f"{C}.3.1.1.1", "i", "2944",
             f"{C}.4.1.1.1", "a", "10.0.0.6", f"{C}.5.1.1.1", "i", "2944", f"{C}.7.1.1.1", "i", "1",
             f"{C}.8.1.1.1", "s", "mg1"]
    # The heartbeat first, so the parameters carry it beside them.
    assert set_(port, f"{C}.9.1.1.1", "i", "1", f"{C}.10.1.1.1", "i", "60", f"{C}.11.1.1.1", "i", "3")[0] == 0
    assert len(sent_frames(sim, 0, H248_SET)) == 1
    assert set_(port, *seven)[0] == 0
    assert len(sent_frames(sim, 0, H248_SET)) == 2
    mid = "mg1".encode().hex().ljust(128, "0")
    assert held(sim, 0, "0xC7", "0x0063") == "0b800a0000050b800a0000060b800001" + mid + "01003c03"
    # Part of a group: nothing sent, a line per column carried.
    refused(port, "(genError)", f"{C}.2.1.1.1", "a", "10.0.0.7")
    assert unit.lines("h248ParamCfgTable column h248MgcIp commit failed") == 1
    refused(port, "(genError)", f"{C}.10.1.1.1", "i", "30", f"{C}.11.1.1.1", "i", "2")
    assert unit.lines("h248ParamCfgTable column h248HbCycle commit failed") == 1
    assert unit.lines("h248ParamCfgTable column h248HbCount commit failed") == 1
    # An MGC of 0.0.0.0 is refused before the ONU is asked.
    refused(port, "wrongValue", *[("0.0.0.0" if v == "10.0.0.5" else v) for v in seven])
    time.sleep(0.3)
    assert len(sent_frames(sim, 0, H248_SET)) == 2
    # The active MGC is the ONU's: no operation carries it.
    refused(port, "notWritable", f"{C}.6.1.1.1", "i", "1")
    assert len(sent_frames(sim, 0, H248_SET)) == 2
    # A shorter MID leaves zeros behind it.
    assert set_(port, *seven[:-1], "m")[0] == 0
    assert held(sim, 0, "0xC7", "0x0063")[32:160] == "6d".ljust(128, "0")
    unit.refuse_all([
        ("wrongValue", (f"{C}.7.1.1.1", "i", "3")),
        ("wrongValue", (f"{C}.9.1.1.1", "i", "2")),
        ("wrongValue", (f"{C}.11.1.1.1", "i", "256")),
        ("wrongValue", (f"{C}.11.1.1.1", "i", "0")),
        ("wrongValue", (f"{C}.10.1.1.1", "i", "0")),
        ("wrongValue", (f"{C}.1.1.1.1", "i", "65536")),
        ("wrongLength", (f"{C}.8.1.1.1", "s", "m" * 65)),
        ("wrongValue", (f"{C}.8.1.1.1", "s", "m g")),
        ("notWritable", (H + ".2.1.1.1.1.1.1", "i", "1")),
    ])

    # A user TID of POTS 2.
    assert set_(port, H + ".2.1.2.1.1.1.2", "s", "tid2")[0] == 0
    assert held(sim, 0, "0xC7", "0x0064", "2") == "tid2".encode().hex().ljust(64, "0")
    assert held(sim, 0, "0xC7", "0x0064", "1") == "0" * 64
    refused(port, "wrongLength", H + ".2.1.2.1.1.1.2", "s", "t" * 33)


def test_rtp_terminations(unit):
    sim, port = unit.sim, unit.port
    C = H + ".3.1"

    def five(prefix):
        return [f"{C}.1.1.1.1", "i", "8", f"{C}.2.1.1.1", "s", prefix, f"{C}.3.1.1.1", "i", "2147483647",
                f"{C}.4.1.1.1", "i", "1", f"{C}.5.1.1.1", "i", "4"]
    assert set_(port, *five("rtp"))[0] == 0
    assert held(sim, 0, "0xC7", "0x0065") == "08" + "727470".ljust(32, "0") + "000000007fffffff0104"
    time.sleep(RELOAD)
    assert ints(port, *(f"{C}.{c}.1.1.1" for c in (1, 3, 4, 5))) == [8, 2147483647, 1, 4]
    assert value(port, f"{C}.2.1.1.1") == 'STRING: "rtp"'
    assert set_(port, *five("p" * 16))[0] == 0
    time.sleep(RELOAD)
    assert value(port, f"{C}.2.1.1.1") == 'STRING: "' + "p" * 16 + '"'
    refused(port, "(genError)", f"{C}.2.1.1.1", "s", "x")
    assert unit.lines("h248RtpTIDCfgTable column h248RtpTIDPrefix commit failed") == 1
    refused(port, "wrongLength", f"{C}.2.1.1.1", "s", "p" * 17)
    refused(port, "wrongValue", f"{C}.4.1.1.1", "i", "2")
    # SNMP sets the first number's lower half: its upper half reads negative (set by the CLI).
    refused(port, "wrongValue", f"{C}.3.1.1.1", "i", "-1")

    # What the ONU reports of its terminations.
    assert sim.cmd("onu var 0 0 ctc 0xC7 0x0066 05" + "rtp/0".encode().hex().ljust(64, "0")) == "ok"
    time.sleep(RELOAD)
    assert ints(port, H + ".4.1.1.1.1.1") == [5]
    assert value(port, H + ".4.1.2.1.1.1") == 'STRING: "rtp/0"'
    refused(port, "notWritable", H + ".4.1.1.1.1.1", "i", "1")


def test_sip_parameters(unit):
    sim, port = unit.sim, unit.port
    C = S + ".1.1"
    assert set_(port, f"{C}.2.1.1.1", "a", "10.0.0.9", f"{C}.3.1.1.1", "i", "5060",
                f"{C}.7.1.1.1", "a", "10.0.0.10", f"{C}.8.1.1.1", "i", "4464")[0] == 0
    sets = sent_frames(sim, 0, SIP_SET)
    assert len(sets) == 2
    assert "0a00000913c4" in sets[0] and "0a00000a1170" not in sets[0]
    assert "0a00000913c4" in sets[1] and "0a00000a1170" in sets[1]
    record = held(sim, 0, "0xC7", "0x0067")
    assert record[4:16] == "0a00000913c4" and record[36:48] == "0a00000a1170"
    unit.refuse_all([
        ("wrongValue", (f"{C}.10.1.1.1", "i", "70000")),
        ("wrongValue", (f"{C}.8.1.1.1", "i", "65536")),
        ("wrongValue", (f"{C}.3.1.1.1", "i", "0")),
        ("wrongValue", (f"{C}.16.1.1.1", "i", "0")),
        ("wrongValue", (f"{C}.13.1.1.1", "i", "0")),
        ("wrongValue", (f"{C}.14.1.1.1", "i", "2")),
        ("notWritable", (f"{C}.6.1.1.1", "a", "1.2.3.4")),
    ])
    # The heartbeat: its count is 16 bits.
    assert set_(port, f"{C}.14.1.1.1", "i", "1", f"{C}.15.1.1.1", "i", "60", f"{C}.16.1.1.1", "i", "300")[0] == 0
    assert held(sim, 0, "0xC7", "0x0067")[80:] == "01003c012c"
    refused(port, "(genError)", f"{C}.15.1.1.1", "i", "30", f"{C}.16.1.1.1", "i", "2")
    assert unit.lines("sipParamCfgTable column sipHbCycle commit failed") == 1
    assert unit.lines("sipParamCfgTable column sipHbCount commit failed") == 1
    # The gateway group: the interval as 32 bits, the port as 16.
    assert set_(port, f"{C}.1.1.1.1", "i", "5061", f"{C}.13.1.1.1", "i", "3600")[0] == 0
    record = held(sim, 0, "0xC7", "0x0067")
    assert record[:4] == "13c5" and record[72:80] == "00000e10"

    # A heartbeat switch reported as 4 reads 1.
    record = bytearray.fromhex(held(sim, 1, "0xC7", "0x0067"))
    record[40] = 4
    assert sim.cmd(f"onu var 0 1 ctc 0xC7 0x0067 {record.hex()}") == "ok"
    time.sleep(RELOAD)
    assert ints(port, f"{C}.14.1.1.2") == [1]


def test_sip_users_and_digit_map(unit):
    sim, port = unit.sim, unit.port
    U, D = S + ".2.1", S + ".3.1"
    assert set_(port, f"{U}.1.1.1.1.1", "s", "8001", f"{U}.2.1.1.1.1", "s", "user1",
                f"{U}.3.1.1.1.1", "s", "pw1")[0] == 0
    want = "8001".encode().hex().ljust(32, "0") + "user1".encode().hex().ljust(64, "0") + \
        "pw1".encode().hex().ljust(32, "0")
    assert held(sim, 0, "0xC7", "0x0068", "1") == want
    assert value(port, f"{U}.3.1.1.1.1") == '""'
    time.sleep(RELOAD)
    assert value(port, f"{U}.2.1.1.1.1") == 'STRING: "user1"'
    assert value(port, f"{U}.3.1.1.1.1") == '""'
    refused(port, "(genError)", f"{U}.2.1.1.1.1", "s", "user2")
    assert unit.lines("sipUserCfgTable column") == 1
    assert unit.lines("sipUserCfgTable column sipUserName commit failed") == 1
    refused(port, "wrongLength", f"{U}.1.1.1.1.1", "s", "8" * 17)
    refused(port, "wrongValue", f"{U}.3.1.1.1.1", "s", "p#1")

    refused(port, "wrongLength", f"{U}.2.1.1.1.1", "s", "")

    # No digit map reaches an ONU: the table is read-only.
    refused(port, "notWritable", f"{D}.1.1.1.1", "i", "10")
    refused(port, "notWritable", f"{D}.2.1.1.1", "s", "x")
    assert ints(port, f"{D}.1.1.1.1") == [0]


def test_silent_onu_and_restamped_cache(unit):
    sim, port = unit.sim, unit.port
    assert sim.cmd("onu fault 0 1 ctc 0xC7 0x0063 silent") == "ok"
    lines = walk_objects(port, H + ".1", timeout=30)
    assert lines and not any(".1.1.2 = " in l for l in lines), lines
    asked = frames(sim, 0, 1, "11111101c70063")
    assert asked == 1  # one time-out for the walk
    time.sleep(RELOAD)
    # This walk loads the rows again; the ONU is not asked in its quiet time.
    walk_objects(port, H + ".1", timeout=8)
    assert frames(sim, 0, 1, "11111101c70063") == asked
    assert sim.cmd("onu fault 0 1 ctc 0xC7 0x0063 off") == "ok"

    # Read every half second, the MID of a load holds until the age cap.
    mid = H + ".1.1.8.1.1.1"

    def read(n):
        rc, out = snmp_cmd("snmpget", port, "garnet", mid, timeout=10)   # a load asks the ONUs
        assert rc == 0 and " = " in out, out
        return out.strip().endswith(f'STRING: "new{n}"')

    def change(n):
        record = bytearray(84)
        record[16:20] = f"new{n}".encode()
        assert sim.cmd(f"onu var 0 0 ctc 0xC7 0x0063 {record.hex()}") == "ok"
    watch_cache_cap(5, read, change, load_asks=True)
