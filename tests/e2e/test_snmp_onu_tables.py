"""The ONU tables of qelolt's agent over the net-snmp tools, with olt-sim's
ONUs online: onuBaseManageTable's golden walk, every SET path and its
refusal, and the readings behind its optical columns (what the ONUs are
asked, olt-sim's "onu frames"). Rows are cached for 5 s after the last GET:
a check "after the reload" waits that long without reading the table."""
import re
import time

import pytest

from conftest import (check_all, golden_walk, set_cases, snmp_cmd, snmp_get as get, snmp_refused as refused,
                      snmp_set as set_, snmp_value as value, unit_log as log_text, wait_for, walk_objects,
                      watch_cache_cap)

P = ".1.3.6.1.4.1.47163.1.3"
B = P + ".4.1.1"
RELOAD = 5.5   # past the 5 s cache of the ONU tables
OPTICS_GET = "11111101c70005"   # CTC get of 0xC7/0x0005 after the OUI
RESET = "11111103c90001"        # CTC set of the reset action 0xC9/0x0001
ONUS = [(0, 0, "1.1.1"), (0, 1, "1.1.2"), (2, 0, "1.3.1")]   # PON port, LLID, row


def unread(since, cache=RELOAD):
    """Waits until a table last read or set at `since` (monotonic) has gone
    unread past its cache, so that the next request loads it again."""
    time.sleep(max(0.0, since + cache - time.monotonic()))


def frames(sim, pon, llid, what):
    """How many of the ONU's last 16 frames from the host carry `what`."""
    return sum(what in f for f in sim.cmd(f"onu frames {pon} {llid}").split()[1:])


def rows(unit):
    rc, out = snmp_cmd("snmpwalk", unit.port, "garnet", B + ".11")
    assert rc == 0, out
    return re.findall(r"\.11\.(\d+\.\d+\.\d+) = ", out)


def start(factory):
    """ONUs online at PON 0 LLIDs 0-1 and PON 2 LLID 0, then LLID 1 of PON 0
    down (ONU 2 of PON 1 offline). An ONU the unit deregisters stays down
    (back-off 0): the operations are refused on it offline."""
    u = factory(onus=[(pon, llid) for pon, llid, _ in ONUS], at_once=True, binary="qelolt", switch_wire=False,
                agent=True, sim_extra=("--onu-backoff", "0"))
    u.onu_down(0, 1)
    assert "onu-1-1-2 (ctc-30) offline..." in u.log(), u.log()
    return u


@pytest.fixture
def unit(units):
    return start(units)


@pytest.fixture(scope="class")
def base_manage(shared_units):
    """A unit of its own for onuBaseManageTable's walk and refusals, which change nothing."""
    return start(shared_units)


class TestBaseManage:
    """onuBaseManageTable's walk and refusals, on a unit of their own."""

    def test_golden_walk(self, base_manage):
        golden_walk(base_manage.port, "onuBaseManageTable")
        assert "No Such Instance" in base_manage.get(B + ".8.1.1.1")
        assert "No Such Instance" in base_manage.get(B + ".20.1.1.1")

    @pytest.mark.parametrize("reason, args", set_cases(B, [
        ("noCreation", (B + ".4.1.2.9", "s", "x")),
        ("notWritable", (B + ".2.1.1.1", "i", "1")),
        ("notWritable", (B + ".11.1.1.1", "i", "3")),
        ("wrongLength", (B + ".4.1.1.1", "s", "d" * 64)),
        ("wrongValue", (B + ".4.1.1.1", "s", 'a"b')),
        ("wrongValue", (B + ".4.1.1.1", "s", "a\tb")),
        ("wrongType", (B + ".4.1.1.1", "i", "1")),
        ("wrongValue", (B + ".12.1.1.1", "i", "3")),
    ] + [("wrongValue", (B + ".32.1.1.1", "i", v)) for v in ("0", "1", "8")]))
    def test_refusals(self, base_manage, reason, args):
        base_manage.refused(reason, *args)


def test_description_and_traffic_switch(unit):
    assert set_(unit.port, B + ".4.1.1.1", "s", "rack-7")[0] == 0
    assert value(unit.port, B + ".4.1.1.1") == 'STRING: "rack-7"'   # before the reload
    assert set_(unit.port, B + ".4.1.1.1", "s", "d" * 63)[0] == 0
    assert value(unit.port, B + ".4.1.1.1") == 'STRING: "' + "d" * 63 + '"'
    # Offline: the ONU operation refuses the description.
    refused(unit.port, "(genError)", B + ".4.1.1.2", "s", "rack-8")
    assert "onuBaseManageTable column onuUserInfo commit failed" in unit.p.output()

    # The traffic switch is never applied: it fails, and an operation of the
    # same request is not carried out.
    resets = frames(unit.sim, 0, 0, RESET)
    refused(unit.port, "(genError)", B + ".12.1.1.1", "i", "1")
    refused(unit.port, "(genError)", B + ".12.1.1.1", "i", "1", B + ".32.1.1.1", "i", "2")
    assert unit.p.output().count("onuBaseManageTable column onuUserTrafficEnable commit failed") == 2
    # A reset would have gone out before the answer: the ONU's next frame,
    # the diagnosis a walk of the optics asks, comes after it.
    asked = frames(unit.sim, 0, 0, OPTICS_GET)
    walk_objects(unit.port, B + ".36")
    assert wait_for(lambda: frames(unit.sim, 0, 0, OPTICS_GET) > asked, 10)
    assert frames(unit.sim, 0, 0, RESET) == resets


def test_polling_faster_than_the_cache_still_sees_a_new_onu(unit):
    # A GET every 2 s keeps the 5 s cache from expiring; the engine reloads
    # rows four time-outs after their load all the same, so the new ONU's row
    # comes by the second reload at the latest.
    description = B + ".4.1.3.2"
    assert "No Such Instance" in get(unit.port, description)
    assert unit.sim.cmd("onu add 2 1") == "ok"
    start = time.monotonic()
    seen = False
    while not seen and time.monotonic() - start < 45:
        time.sleep(2)
        seen = "No Such Instance" not in get(unit.port, description)
    assert "onu-1-3-2" in unit.log(), unit.log()
    assert seen, "the new ONU's row never came while the table was read every 2 s"


def id_freed_row_stays(unit, row, since):
    """Operation 6 on an offline ONU's row, read on a fresh load (the table
    last read at `since`) before and after: True when the row still reads,
    None when the reads came too far apart to show it (the cache may have
    expired)."""
    port = unit.port
    unread(since)
    begun = time.monotonic()
    assert value(port, f"{B}.11.{row}") == "INTEGER: 2"   # offline; loads the table
    assert set_(port, f"{B}.32.{row}", "i", "6")[0] == 0
    answer = value(port, f"{B}.11.{row}")
    if time.monotonic() - begun >= 5:
        return None
    assert answer == "INTEGER: 1", answer   # freed: a SET neither reloads nor drops the rows
    return True


def test_operations(unit):
    sim, port, root = unit.sim, unit.port, unit.root
    # 2: the reset goes out.
    assert set_(port, B + ".32.1.1.1", "i", "2")[0] == 0
    assert wait_for(lambda: frames(sim, 0, 0, RESET) == 1, 5)
    # 3: the ONU's link files go, then the reset; another ONU's files stay.
    mnt = root / "mnt"
    for name in ("link-1-1-1-1.cfg", "link-1-1-1-3.cfg", "link-1-3-1-1.cfg"):
        (mnt / name).write_text("x\n")
    assert set_(port, B + ".32.1.1.1", "i", "3")[0] == 0
    assert wait_for(lambda: frames(sim, 0, 0, RESET) == 2, 5)
    assert sorted(p.name for p in mnt.glob("link-*.cfg")) == ["link-1-3-1-1.cfg"]
    # 2 and 3 on an offline ONU: nothing to send to.
    refused(port, "(genError)", B + ".32.1.1.2", "i", "2")
    # 4: the ONU's link file is written (nothing differs from its template);
    # 5: written, then the reset.
    assert set_(port, B + ".32.1.1.1", "i", "4")[0] == 0
    assert (mnt / "link-1-1-1-1.cfg").read_bytes() == b""
    assert frames(sim, 0, 0, RESET) == 2
    assert set_(port, B + ".32.1.1.1", "i", "5")[0] == 0
    assert wait_for(lambda: frames(sim, 0, 0, RESET) == 3, 5)
    refused(port, "(genError)", B + ".32.1.1.2", "i", "4")

    # 6: refused while online; offline the id is freed, its MAC stays bound,
    # and the row stays until the reload. Another offline ONU when the first
    # could not show that.
    refused(port, "(genError)", B + ".32.1.1.1", "i", "6")
    freed = [id_freed_row_stays(unit, "1.1.2", time.monotonic())]
    for llid in (1, 2):
        if freed[-1]:
            break
        last = time.monotonic()
        assert sim.cmd(f"onu add 2 {llid}") == "ok"
        assert wait_for(lambda: re.search(rf"onu-1-3-{llid + 1} \(llid-.*\)online\.\.\.", unit.log()), 15), unit.log()
        unit.onu_down(2, llid)
        freed.append(id_freed_row_stays(unit, f"1.3.{llid + 1}", last))
    assert freed[-1], "every SET and GET took the cache's time-out or longer"
    time.sleep(RELOAD)
    assert rows(unit) == ["1.1.1", "1.3.1"]
    assert (root / "mnt" / "olt-1-1.macTable").read_bytes()[6:12] == bytes.fromhex("000a5e000001")

    # 7: deregistered, the ONU goes offline; offline it is refused.
    assert set_(port, B + ".32.1.3.1", "i", "7")[0] == 0
    assert wait_for(lambda: "onu-1-3-1 (ctc-30) offline..." in log_text(root), 10), log_text(root)
    refused(port, "(genError)", B + ".32.1.3.1", "i", "7")


def test_readings(unit):
    sim, port = unit.sim, unit.port
    online = [(0, 0), (2, 0)]
    optics = lambda: [frames(sim, pon, llid, OPTICS_GET) for pon, llid in online]
    assert optics() == [0, 0]
    # One diagnosis per ONU for the five columns of a walk, one more the next walk.
    walk_objects(port, B)
    assert optics() == [1, 1]
    walk_objects(port, B)
    assert optics() == [2, 2]

    # Two ONUs that never answer the diagnosis: asked once each, their optics
    # read 0.
    for pon, llid in online:
        assert sim.cmd(f"onu fault {pon} {llid} ctc 0xC7 0x0005 silent") == "ok"
    lines = walk_objects(port, B + ".36", timeout=8) + walk_objects(port, B + ".40", timeout=8)
    assert lines == [f"{B}.{c}.{r} = INTEGER: 0" for c in (36, 40) for r in ("1.1.1", "1.1.2", "1.3.1")]
    assert optics() == [3, 3]
    # Within 30 s they are not asked again.
    walk_objects(port, B, timeout=8)
    assert optics() == [3, 3]


# ---- onuUniPortTable ----

U = P + ".4.3.1"


def onu_value(sim, pon, llid, branch, leaf, uni):
    """What the ONU holds for a UNI's variable (hex)."""
    answer = sim.cmd(f"onu get {pon} {llid} ctc {branch} {leaf} {uni}")
    assert answer.startswith("ok "), answer
    return answer.split()[1]


def test_uni_port_golden_walk(unit):
    assert unit.sim.cmd("onu var 0 0 0xC7 0x0011 2 00") == "ok"   # UNI 2's link down
    golden_walk(unit.port, "onuUniPortTable")


def test_uni_port_sets(unit):
    sim, port = unit.sim, unit.port
    cases = [  # column, value, (branch, leaf), what the ONU holds, what the column reads
        (11, "2", ("0x09", "0x0005"), "00000001", "INTEGER: 2"),
        (11, "1", ("0x09", "0x0005"), "00000002", "INTEGER: 1"),
        (4, "1", ("0x09", "0x000C"), "00000002", "INTEGER: 1"),
        (7, "1", ("0xC7", "0x0012"), "01", "INTEGER: 1"),
        (8, "0", ("0xC7", "0x001C"), "ffff", "INTEGER: 0"),
        (8, "12", ("0xC7", "0x001C"), "000c", "INTEGER: 12"),
        (9, "600", ("0xC7", "0x0019"), "00000258", "INTEGER: 600"),
    ]
    got = []
    for col, v, (branch, leaf), _, _ in cases:
        rc = set_(port, f"{U}.{col}.1.1.1.3", "i", v)[0]
        got.append((col, v, rc, onu_value(sim, 0, 0, branch, leaf, 3), value(port, f"{U}.{col}.1.1.1.3")))
    assert got == [(col, v, 0, held, reads) for col, v, _, held, reads in cases]
    assert set_(port, U + ".2.1.1.1.3", "s", "desk")[0] == 0
    assert value(port, U + ".2.1.1.1.3") == 'STRING: "desk"'

    # The speed is read only: a SET carrying it applies none of its columns.
    assert set_(port, U + ".11.1.1.1.1", "i", "2")[0] == 0
    refused(port, "notWritable", U + ".2.1.1.1.1", "s", "hall", U + ".5.1.1.1.1", "i", "1",
            U + ".11.1.1.1.1", "i", "1")
    assert onu_value(sim, 0, 0, "0x09", "0x0005", 1) == "00000001"

    unit.refuse_all([
        ("wrongValue", (U + ".8.1.1.1.1", "i", "65")),
        ("wrongValue", (U + ".8.1.1.1.1", "i", "-1")),
        ("wrongValue", (U + ".9.1.1.1.1", "i", "36001")),
        ("notWritable", (U + ".5.1.1.1.1", "i", "1")),
        ("wrongLength", (U + ".2.1.1.1.1", "s", "d" * 64)),
        ("wrongValue", (U + ".2.1.1.1.1", "s", 'a"b')),
        ("notWritable", (U + ".3.1.1.1.1", "i", "1")),
        ("notWritable", (U + ".12.1.1.1.1", "i", "1")),
        ("notWritable", (U + ".15.1.1.1.1", "i", "1")),
        ("noCreation", (U + ".11.1.1.1.5", "i", "1")),
        ("noCreation", (U + ".11.1.1.2.1", "i", "1")),   # the offline ONU has no rows
    ] + [("notWritable", (f"{U}.{col}.1.1.1.1", "i", "1")) for col in (6, 10)])
    last = time.monotonic()

    # The aging time is a CTC 3.0 setting: an ONU negotiated at 2.1 refuses it.
    assert sim.cmd("onu add 1 0") == "ok"
    assert wait_for(lambda: "onu-1-2-1 (llid-0" in unit.log(), 15)
    assert sim.cmd("onu ctc 1 0 0x21") == "ok"
    assert sim.cmd("onu link 1 0 down") == "ok"
    assert wait_for(lambda: "onu-1-2-1 (ctc-30) offline..." in unit.log(), 10)
    assert sim.cmd("onu link 1 0 up") == "ok"
    assert wait_for(lambda: "ctc-21)online..." in unit.log(), 15), unit.log()
    # Reloaded: the refused SET of the speed left the description as it was.
    unread(last)
    assert value(port, U + ".2.1.1.1.1") == '""'
    refused(port, "(genError)", U + ".9.1.2.1.1", "i", "600")
    assert "onuUniPortTable column uniPortMacAgeTime commit failed" in unit.p.output()


def test_uni_link_is_a_reading(unit):
    sim, port = unit.sim, unit.port
    links = lambda: frames(sim, 0, 0, "c70011")
    walk_objects(port, U + ".3")
    assert links() == 4   # one per UNI
    # A silent UNI link costs the walk one time-out in all: the UNIs after the
    # first are not asked.
    assert sim.cmd("onu fault 0 0 ctc 0xC7 0x0011 silent") == "ok"
    lines = walk_objects(port, U + ".3", timeout=8)
    assert lines[:4] == [f"{U}.3.1.1.1.{u} = INTEGER: 1" for u in range(1, 5)]   # the row's last value
    assert links() == 4 + 1


# ---- onuPortVlanTable ----

V = P + ".4.6.1.2"


def hex_value(port, oid, timeout=2):
    """A string answer's octets, as lower-case hex without blanks."""
    rc, out = snmp_cmd("snmpget", port, "garnet", oid, timeout=timeout)
    assert " = " in out, out
    answer = out.strip().split(" = ", 1)[1]
    if answer == '""':
        return ""
    assert answer.startswith("Hex-STRING: "), answer
    return "".join(answer[len("Hex-STRING: "):].split()).lower()


def vlan_value(mode, tpid, tci, count=0, rest=""):
    body = f"{tpid:04x}{mode:02x}{tci:04x}{count:04x}0000" + rest
    return f"{len(body) // 2 & 0xFF:02x}" + body


def test_port_vlan_golden_walk(unit):
    golden_walk(unit.port, "onuPortVlanTable")


def test_port_vlan_sets(unit):
    sim, port = unit.sim, unit.port
    # Tag mode with the CFI bit set: the ONU gets it cleared.
    assert set_(port, V + ".1.1.1.1", "x", "09810001B0640000000000")[0] == 0
    assert onu_value(sim, 0, 0, "0xC7", "0x0021", 1) == "018100a064"
    assert hex_value(port, V + ".1.1.1.1") == "09810001a06400000000"
    # Two translation pairs; their tags carry the default tag's TPID, as the
    # UNI's saved line writes them back.
    entries = "00000000" + "81000064" + "810000c8" + "00000000" + "81000065" + "810000c9"
    assert set_(port, V + ".1.1.1.2", "x", vlan_value(2, 0x8100, 0x0064, 2, entries))[0] == 0
    got = hex_value(port, V + ".1.1.1.2")
    assert got[:20] == "21810002006400020000" and got[20:] == entries, got
    # N:1 aggregation: tables of 3 and 2 VLANs.
    tables = "0003012c" + "00020190" + "00000000" * 2 + "00010002000300040005"
    assert set_(port, V + ".1.1.1.3", "x", vlan_value(3, 0x8100, 0xA064, 2, tables))[0] == 0
    got = hex_value(port, V + ".1.1.1.3")
    assert got[:2] == "23" and len(got) == 72, got   # byte 0 = 35
    assert got[20:36] == "0003a12c0002a190", got      # the target TCIs carry the default priority

    refused(port, "(genError)", V + ".1.1.1.4", "x", vlan_value(5, 0x8100, 0x0064))
    assert "onuPortVlanTable column onuPortVlanData commit failed" in unit.p.output()
    pair = "00000000" + "81000001" + "81000002"
    refused(port, "wrongValue", V + ".1.1.1.4", "x", vlan_value(2, 0x8100, 0x0064, 21, pair * 21))
    refused(port, "wrongValue", V + ".1.1.1.4", "x", vlan_value(2, 0x8100, 0x0064, 3, pair * 2))
    refused(port, "wrongValue", V + ".1.1.1.4", "x", "0981000100")
    # What the saved line could not carry back: a TPID of the pairs' own, a
    # pair that keeps its VLAN, a ninth pair.
    other = "00000000" + "88a80064" + "88a800c8"
    same = "00000000" + "81000005" + "81000005"
    nine = "".join("00000000" + f"8100{v:04x}" + f"8100{v + 100:04x}" for v in range(1, 10))
    check_all([(1, other), (2, pair + same), (9, nine)],
              lambda c: refused(port, "wrongValue", V + ".1.1.1.4", "x", vlan_value(2, 0x8100, 0x0064, *c)))
    refused(port, "wrongLength", V + ".1.1.1.4", "x", "00" * 513)
    # The offline ONU keeps its rows, but takes no SET.
    refused(port, "(genError)", V + ".1.1.2.1", "x", vlan_value(1, 0x8100, 0x0064))
    refused(port, "noCreation", V + ".1.1.1.5", "x", vlan_value(1, 0x8100, 0x0064))


# ---- onuUniStormCtrlMixTable ----

S = P + ".4.2.3.5.1"
STORM_RELOAD = 6.5   # past the storm table's 6 s cache


def storm(sim, uni=1):
    answer = sim.cmd(f"onu get 0 0 private 0xC7 0x0013 {uni}")
    assert answer.startswith("ok "), answer
    return answer.split()[1].lower()


def ints(port, *oids):
    rc, out = snmp_cmd("snmpget", port, "garnet", *oids)
    assert rc == 0, out
    return [int(line.rsplit(" ", 1)[1]) for line in out.strip().splitlines()]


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
