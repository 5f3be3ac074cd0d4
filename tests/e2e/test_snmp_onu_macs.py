"""The MAC addresses the ONUs learned, over the net-snmp tools, with olt-sim's
ONUs (4 UNIs) at PON 0: onuDynMacTable read from the ONUs at each load (3 s
cache; an ONU whose read timed out not asked for 30 s), onuDynMacOperTable and its clear. olt-sim's "onu macs" gives the
pages a UNI's table answers; entry i of page p carries the address
02:00:00:<UNI>:<p x 256 + i>."""
import re
import time

import pytest

from conftest import (snmp_cmd, snmp_get as get, snmp_refused as refused, snmp_set as set_,
                      snmp_value as value, unit_log as log_text, wait_for)

P = ".1.3.6.1.4.1.47163.1.3"
M = P + ".4.10"
RELOAD = 3.5          # past onuDynMacTable's 3 s cache
TK_OUI = "000db6"
MAC_TABLE_LEAF = "c70103"  # the private OAM variable of a UNI's MAC table
TK_CLEAR = "090080"   # the vendor extension's clear action of a UNI's table


def mac(uni, n):
    return f"02 00 00 {uni:02X} {n >> 8:02X} {n & 0xFF:02X}"


def rows(port, base, timeout=8):
    """{index: value} of the table's rows under base (bulk walk)."""
    rc, out = snmp_cmd("snmpbulkwalk", port, "garnet", "-Cr60", base, timeout=timeout)
    assert rc == 0, out
    got = {}
    for m in re.finditer(re.escape(base) + r"\.([\d.]+) = (?:Hex-STRING|INTEGER): ([0-9A-F ]+?)\s*$", out, re.M):
        got[m.group(1)] = m.group(2).strip()
    return got


def bring_up(sim, root, llid, count, tk=False):
    assert sim.cmd(f"onu add 0 {llid} down") == "ok"
    if tk:
        assert sim.cmd(f"onu tk 0 {llid} on") == "ok"
    assert sim.cmd(f"onu link 0 {llid} up") == "ok"
    assert wait_for(lambda: log_text(root).count("online...") == count, 20), log_text(root)


@pytest.fixture
def unit(units):
    """CTC ONUs 1-1-1, 1-1-2 and 1-1-3 at LLIDs 0-2; 1-1-4 a vendor-extension
    ONU at LLID 3."""
    u = units(onus=[(0, 0), (0, 1), (0, 2), (0, 3, "tk")], binary="qelolt", switch_wire=False, agent=True)
    assert "onu-1-1-4 (llid-3," in u.log()
    return u


def test_addresses_of_every_uni(unit):
    sim, port = unit.sim, unit.port
    assert sim.cmd("onu macs 0 0 1 3") == "ok"
    assert sim.cmd("onu macs 0 0 2 " + ",".join(["85"] * 30)) == "ok"
    assert sim.cmd("onu macs 0 0 3 0") == "ok"
    assert sim.cmd("onu macs 0 2 4 2") == "ok"
    # 1-1-2 bound but offline.
    assert sim.cmd("onu macs 0 1 1 5") == "ok"
    assert sim.cmd("onu link 0 1 down") == "ok"
    assert wait_for(lambda: "onu-1-1-2 (ctc-30) offline..." in log_text(unit.root), 10)

    got = rows(port, M + ".2.1.2")
    assert [i for i in got if i.startswith("1.1.1.1.")] == [f"1.1.1.1.{k}" for k in (1, 2, 3)]
    assert [got[f"1.1.1.1.{k}"] for k in (1, 2, 3)] == [mac(1, 0), mac(1, 1), mac(1, 2)]
    uni2 = [i for i in got if i.startswith("1.1.1.2.")]
    assert uni2 == [f"1.1.1.2.{k}" for k in range(1, 2113)]
    assert got["1.1.1.2.2112"] == mac(2, 24 * 256 + 71)   # page 25, its 72nd entry
    assert not [i for i in got if i.startswith(("1.1.1.3.", "1.1.1.4.", "1.1.2."))]
    assert {i: v for i, v in got.items() if i.startswith("1.1.3.")} == {
        "1.1.3.4.1": mac(4, 0), "1.1.3.4.2": mac(4, 1)}

    # Every UNI of every bound ONU has an operation row, the offline one too.
    ops = rows(port, M + ".1.1.1")
    assert list(ops) == [f"1.1.{o}.{u}" for o in (1, 2, 3, 4) for u in (1, 2, 3, 4)]
    assert set(ops.values()) == {"2"}

    refused(port, "notWritable", M + ".2.1.2.1.1.1.1.1", "x", "020000000001")
    refused(port, "noCreation", M + ".1.1.1.1.1.1.5", "i", "2")


def test_a_new_address_shows_after_three_seconds(unit):
    sim, port = unit.sim, unit.port
    assert sim.cmd("onu macs 0 0 1 1") == "ok"
    second = M + ".2.1.2.1.1.1.1.2"
    start = time.monotonic()
    assert value(port, M + ".2.1.2.1.1.1.1.1") == "Hex-STRING: " + mac(1, 0)   # the load
    assert sim.cmd("onu macs 0 0 1 2") == "ok"
    # Read every half second: the reads do not keep the last load's rows.
    while "No Such Instance" in get(port, second):
        assert time.monotonic() - start < 6
        time.sleep(0.5)
    assert time.monotonic() - start >= 3
    assert value(port, second) == "Hex-STRING: " + mac(1, 1)


def test_a_silent_uni_gives_its_onu_no_rows_and_one_time_out(unit):
    # The UNI's read times out: the ONU's table is not asked again for 30 s,
    # its other UNIs give no rows either.
    sim, port = unit.sim, unit.port
    assert sim.cmd("onu macs 0 0 1 2") == "ok"
    assert sim.cmd("onu macs 0 1 1 silent") == "ok"
    assert sim.cmd("onu macs 0 1 2 1") == "ok"

    def asked():
        """The MAC-table requests 1-1-2 got for each UNI."""
        frames = sim.cmd("onu frames 0 1 256").split()[1:]
        return [sum(f"01{uni:06x}{MAC_TABLE_LEAF}" in f[42:] for f in frames) for uni in (1, 2, 3, 4)]
    before = asked()
    got = rows(port, M + ".2.1.2", timeout=30)
    assert list(got) == ["1.1.1.1.1", "1.1.1.1.2"]
    assert [n - b for n, b in zip(asked(), before)] == [1, 0, 0, 0]


def test_the_load_keeps_8192_addresses(unit):
    sim, port = unit.sim, unit.port
    full = ",".join(["85"] * 24 + ["72"])   # 2,112 addresses
    for uni in (1, 2, 3, 4):
        assert sim.cmd(f"onu macs 0 0 {uni} {full}") == "ok"
    assert sim.cmd("onu macs 0 1 1 " + ",".join(["85"] * 6 + ["42"])) == "ok"   # 552: 9,000 in all
    e = M + ".2.1.2.1.1"
    rc, out = snmp_cmd("snmpget", port, "garnet", e + ".1.4.1856", e + ".1.4.1857", e + ".2.1.1", timeout=8)
    assert rc == 0, out
    lines = [l.strip() for l in out.strip().splitlines()]
    assert lines[0].endswith("Hex-STRING: " + mac(4, 21 * 256 + 70)), out
    assert "No Such Instance" in lines[1] and "No Such Instance" in lines[2], out
    assert unit.output().count("onuDynMacTable holds 8192 addresses at most") == 1, unit.output()


def test_the_clear(unit):
    sim, port = unit.sim, unit.port
    op = M + ".1.1.1.1.1.{}.{}"
    unit.refuse_all([("wrongValue", (op.format(1, 1), "i", "1")), ("wrongValue", (op.format(1, 1), "i", "4")),
                     ("wrongType", (op.format(1, 1), "s", "3"))])
    # A CTC ONU has nothing to clear with.
    refused(port, "(genError)", op.format(1, 1), "i", "3")
    assert "onuDynMacOperTable column onuDynMacOperation commit failed" in unit.output()
    assert value(port, op.format(1, 1)) == "INTEGER: 2"
    # 2 sends nothing and reads back until the reload.
    assert set_(port, op.format(1, 2), "i", "2")[0] == 0

    # The vendor-extension ONU clears the UNI's table and reads 3 until the reload.
    def clears():
        return [f for f in sim.cmd("onu frames 0 3").split()[1:] if f[36:42] == TK_OUI and TK_CLEAR in f[42:]]
    before = len(clears())
    assert set_(port, op.format(4, 2), "i", "3")[0] == 0
    assert len(clears()) == before + 1
    assert value(port, op.format(4, 2)) == "INTEGER: 3"
    # It refuses while silent: genErr, the row keeps 2.
    assert sim.cmd("onu silent 0 3 on") == "ok"
    refused(port, "(genError)", op.format(4, 3), "i", "3")
    assert value(port, op.format(4, 3)) == "INTEGER: 2"


def test_vendor_extension_addresses(unit):
    sim, port = unit.sim, unit.port
    for uni in (1, 2, 3, 4):
        assert sim.cmd(f"onu macs 0 3 {uni} {uni}") == "ok"
    got = {i: v for i, v in rows(port, M + ".2.1.2").items() if i.startswith("1.1.4.")}
    assert got == {f"1.1.4.{u}.{k}": mac(u, k - 1) for u in (1, 2, 3, 4) for k in range(1, u + 1)}
