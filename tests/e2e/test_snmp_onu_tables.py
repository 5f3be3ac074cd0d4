"""The ONU tables of qelolt's agent over the net-snmp tools, with olt-sim's
ONUs online: onuBaseManageTable's golden walk, every SET path and its
refusal, and the readings behind its optical columns (what the ONUs are
asked, olt-sim's "onu frames"); onuUniPortTable and onuPortVlanTable alike
(storm control and IGMP: test_snmp_onu_igmp_storm.py). Rows are cached for
5 s after the last GET: a check "after the reload" waits that long without
reading the table."""
import re
import time

import pytest

from conftest import (check_all, golden_walk, set_cases, snmp_cmd, snmp_get as get, snmp_refused as refused,
                      snmp_set as set_, snmp_value as value, unit_log as log_text, wait_for, walk_objects)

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
