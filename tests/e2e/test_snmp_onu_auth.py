"""ONU authentication over SNMP with the net-snmp tools, against olt-sim's
ONUs (two per PON port, MAC 00:0a:5e:PP:00:LL): the onuAuth group's mode,
the MAC black and white lists, the LOID list and the refused ONUs. Every
table is cached for 3 s after its last GET: a check "after the reload"
waits that long without reading the table."""
import re
import time

import pytest

from conftest import check_all, golden_walk, set_cases, snmp_cmd, wait_for

A = ".1.3.6.1.4.1.47163.1.3.1.6"
MODE = A + ".5.0"
MAC_CFG, REFUSED, BLACK, WHITE, LOID = (A + ".3", A + ".4", A + ".6", A + ".7", A + ".8")
TABLES = (MAC_CFG, REFUSED, BLACK, WHITE, LOID)
RELOAD = 3.5  # past the tables' 3 s cache
ONUS = 8


def mac_hex(pon, llid):
    return f"000A5E{pon:02X}00{llid:02X}"


def walk(unit, base):
    """{index after the column: value} per column number."""
    rc, out = snmp_cmd("snmpwalk", unit.port, "garnet", base)
    assert rc == 0, out
    rows = {}
    for m in re.finditer(re.escape(base) + r"\.1\.(\d+)\.([\d.]+) = (.*)", out):
        rows.setdefault(int(m.group(1)), {})[m.group(2)] = m.group(3).strip()
    return rows


def start(factory):
    """olt-sim's two ONUs of every PON port online, mode 0, with their
    bindings written. A refused ONU stays down (back-off 0) until a test
    links it up: the refused lists count its tries."""
    u = factory(onus=2, binary="qelolt", switch_wire=False, agent=True, bindings=True,
                sim_extra=("--onu-backoff", "0"))
    assert u.online() == ONUS, u.log()
    u.mnt = u.mnt_files()
    return u


@pytest.fixture
def unit(units):
    u = start(units)
    yield u
    assert u.mnt_files() == u.mnt, "the tables write no file"


def test_golden_walks_in_mode_0(unit):
    golden_walk(unit.port, "onuAuth")

    def empty(table):
        assert walk(unit, table) == {}
    check_all(TABLES, empty, name=str)
    # The placeholders take any INTEGER and keep answering 0.
    unit.ok(A + ".1.0", "i", "3", A + ".2.0", "i", "7")
    assert unit.value(A + ".1.0") == "INTEGER: 0"
    unit.refused("wrongType", A + ".1.0", "s", "x")


def test_mode_change_reregisters_every_onu(unit):
    unit.ok(MODE, "i", "4")
    assert unit.value(MODE) == "INTEGER: 4"
    # Every PON port went down and up again: its ONUs left and came back.
    assert unit.requests("olt_port_pon_mac_set") >= 8
    assert wait_for(lambda: unit.offline() == ONUS and unit.online() == 2 * ONUS, 30), unit.log()
    sets = unit.sim.cmd("requests olt_port_pon_mac_set")
    # Manual mode is not set over SNMP; the same mode touches no PON port.
    unit.refused("wrongValue", MODE, "i", "6")
    assert unit.value(MODE) == "INTEGER: 4"
    unit.ok(MODE, "i", "4")
    assert unit.sim.cmd("requests olt_port_pon_mac_set") == sets
    # The mode's rule: nothing past it by its low byte.
    unit.refused("wrongValue", MODE, "i", "261")
    assert unit.value(MODE) == "INTEGER: 4"


DEREG = "olt_mpcp_dereg_llid_set"  # an ONU refused
DEREG_MAC = "olt_mpcp_dereg_mac_set"  # an ONU taken off by a list


def set_mode(unit, mode):
    """Sets the mode; returns once the ONUs went through their re-registration
    (each PON port down and up again)."""
    deregs, offline = unit.requests(DEREG), unit.offline()
    unit.ok(MODE, "i", str(mode))
    assert wait_for(lambda: unit.offline() == offline + ONUS, 30), unit.log()
    return deregs


def refusals(unit, deregs, n):
    """Waits until n ONUs more were refused (their deregistrations)."""
    assert wait_for(lambda: unit.requests(DEREG) >= deregs + n, 30), unit.requests(DEREG)


def test_black_list(unit):
    set_mode(unit, 4)
    assert wait_for(lambda: unit.online() == 2 * ONUS, 30), unit.log()
    # One request: the ONU with that MAC leaves, and is refused when it comes back.
    offline, deregs = unit.offline(), unit.requests(DEREG)
    row = BLACK + ".1.3.2.200"
    time.sleep(RELOAD)
    before = time.monotonic()   # this GET loads the rows
    assert "No Such Instance" in unit.get(row)
    unit.ok(BLACK + ".1.2.2.200", "x", mac_hex(1, 0), row, "i", "4")
    # The new row keeps its index while it is read more often than the cache
    # time-out (a read ending less than 3 s after the one before began); 3 s
    # unread, the list shows the MAC under its rank.
    for _ in range(4):
        asked = time.monotonic()
        answer = unit.value(row)
        if time.monotonic() - before >= 3:
            break   # the cache may have expired: no more to tell
        assert answer == "INTEGER: 1", answer
        before = asked
        time.sleep(0.5)
    assert wait_for(lambda: unit.offline() == offline + 1, 10), unit.log()
    assert unit.sim.cmd("onu link 1 0 up") == "ok"
    refusals(unit, deregs, 1)
    assert walk(unit, REFUSED) == {2: {"2.1": "Hex-STRING: 00 0A 5E 01 00 00"}, 3: {"2.1": "Gauge32: 1"}}
    time.sleep(RELOAD)
    assert walk(unit, BLACK) == {2: {"2.1": "Hex-STRING: 00 0A 5E 01 00 00"}, 3: {"2.1": "INTEGER: 1"}}
    assert walk(unit, MAC_CFG) == {2: {"0": "Hex-STRING: 00 0A 5E 01 00 00"}, 3: {"0": '""'},
                                  4: {"0": "INTEGER: 4"}, 5: {"0": "INTEGER: 1"}}
    assert walk(unit, WHITE) == {} and walk(unit, LOID) == {}
    # Destroyed, the list is empty and the ONU comes online.
    online = unit.online()
    unit.ok(BLACK + ".1.3.2.1", "i", "6")
    assert unit.sim.cmd("onu link 1 0 up") == "ok"
    assert wait_for(lambda: unit.online() == online + 1, 10), unit.log()
    time.sleep(RELOAD)
    assert walk(unit, BLACK) == {}


def test_white_list(unit):
    deregs = set_mode(unit, 5)
    assert unit.value(MODE) == "INTEGER: 5"
    refusals(unit, deregs, ONUS)
    rows = walk(unit, REFUSED)
    assert sorted(rows[2]) == ["1.1", "1.2", "2.1", "2.2", "3.1", "3.2", "4.1", "4.2"], rows

    def pon_mac(row):
        index, mac = row
        pon = int(index.split(".")[0]) - 1
        assert mac in (f"Hex-STRING: 00 0A 5E {pon:02X} 00 00", f"Hex-STRING: 00 0A 5E {pon:02X} 00 01")
    check_all(rows[2].items(), pon_mac)
    assert set(rows[3].values()) == {"Gauge32: 1"}
    # Listed, the ONU comes online; taken off the list, it is deregistered.
    online = unit.online()
    unit.ok(WHITE + ".1.2.1.1", "x", mac_hex(0, 0), WHITE + ".1.3.1.1", "i", "4")
    assert unit.sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: unit.online() == online + 1, 10), unit.log()
    deregs, offline = unit.requests(DEREG_MAC), unit.offline()
    unit.ok(WHITE + ".1.3.1.1", "i", "6")
    assert unit.requests(DEREG_MAC) == deregs + 1
    assert wait_for(lambda: unit.offline() == offline + 1, 10), unit.log()
    # onuAuthMacCfgTable: the white list of every PON port, as the mode asks.
    unit.ok(MAC_CFG + ".1.2.7", "x", mac_hex(2, 1), MAC_CFG + ".1.4.7", "i", "5", MAC_CFG + ".1.5.7", "i", "4")
    unit.refused("inconsistentValue", MAC_CFG + ".1.2.8", "x", mac_hex(2, 0), MAC_CFG + ".1.4.8", "i", "4",
                 MAC_CFG + ".1.5.8", "i", "4")
    time.sleep(RELOAD)
    want = "Hex-STRING: 00 0A 5E 02 00 01"
    assert walk(unit, WHITE)[2] == {f"{pon}.1": want for pon in (1, 2, 3, 4)}
    assert walk(unit, MAC_CFG)[2] == {"0": want}
    assert walk(unit, BLACK) == {}


def test_loid_list(unit):
    deregs = set_mode(unit, 2)
    refusals(unit, deregs, ONUS)
    assert walk(unit, LOID) == {}
    # No MAC list is used in LOID mode.
    unit.refuse_all([("inconsistentValue", (table[:-8] + ".1.2.1.1", "x", mac_hex(0, 0), table, "i", "4"))
                     for table in (BLACK + ".1.3.1.1", WHITE + ".1.3.1.1")])
    unit.refused("inconsistentValue", MAC_CFG + ".1.2.1", "x", mac_hex(0, 0), MAC_CFG + ".1.4.1", "i", "4",
                 MAC_CFG + ".1.5.1", "i", "4")
    assert unit.sim.cmd("onu loid 0 0 LOID-A pw1") == "ok"
    online = unit.online()
    unit.ok(LOID + ".1.2.7", "s", "LOID-A", LOID + ".1.3.7", "s", "pw1", LOID + ".1.4.7", "i", "4")
    assert unit.sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: unit.online() == online + 1, 10), unit.log()
    time.sleep(RELOAD)
    # The password is never read back.
    assert walk(unit, LOID) == {2: {"1": 'STRING: "LOID-A"'}, 3: {"1": '""'}, 4: {"1": "INTEGER: 1"}}
    deregs, offline = unit.requests(DEREG), unit.offline()
    unit.ok(LOID + ".1.4.1", "i", "6")
    assert unit.requests(DEREG) == deregs + 1
    assert wait_for(lambda: unit.offline() == offline + 1, 10), unit.log()
    # Texts the list cannot keep, and a row without a LOID.
    unit.refuse_all([(reason, (LOID + ".1.2.9", "s", loid, LOID + ".1.4.9", "i", "4"))
                     for reason, loid in [("wrongValue", "abc "), ("wrongValue", "a#b"), ("wrongValue", 'a"b'),
                                          ("wrongValue", "abc."), ("wrongLength", "L" * 25), ("wrongLength", "")]])
    unit.refused("wrongLength", LOID + ".1.3.9", "s", "p" * 13, LOID + ".1.4.9", "i", "4")
    unit.refused("genErr", LOID + ".1.3.9", "s", "pw", LOID + ".1.4.9", "i", "4")
    time.sleep(RELOAD)
    assert walk(unit, LOID) == {}


@pytest.fixture(scope="class")
def mode_1(shared_units):
    """A unit of its own in mode 1 for the refusal cases, which change nothing."""
    u = start(shared_units)
    set_mode(u, 1)
    yield u
    assert u.mnt_files() == u.mnt, "the tables write no file"


class TestRefusals:
    """The refusals in mode 1, on a unit of their own."""

    @pytest.mark.parametrize("reason, args", set_cases(A, [
        ("wrongValue", (BLACK + ".1.3.1.257", "i", "4")),
        ("wrongValue", (BLACK + ".1.3.1.0", "i", "4")),
        ("wrongValue", (WHITE + ".1.3.1.1025", "i", "4")),
        ("wrongValue", (LOID + ".1.4.513", "i", "4")),
        ("wrongValue", (BLACK + ".1.3.1.1", "i", "3")),
        ("genErr", (BLACK + ".1.3.1.1", "i", "0")),
        ("wrongLength", (BLACK + ".1.2.1.1", "x", "000A5E0000", BLACK + ".1.3.1.1", "i", "4")),
        ("wrongValue", (MAC_CFG + ".1.4.1", "i", "6")),
        ("wrongValue", (WHITE + ".1.2.1.1", "x", "01005E000001", WHITE + ".1.3.1.1", "i", "4")),
        ("wrongValue", (WHITE + ".1.2.5.1", "x", mac_hex(0, 0), WHITE + ".1.3.5.1", "i", "4")),  # no PON 5
        # A MAC alone on a missing row makes none.
        ("genErr", (BLACK + ".1.2.1.1", "x", mac_hex(0, 0))),
        ("genErr", (WHITE + ".1.2.1.1", "x", mac_hex(0, 0))),
        # The lists of every PON and the LOID list: not in mode 1.
        ("inconsistentValue", (MAC_CFG + ".1.2.1", "x", mac_hex(0, 0))),
        ("inconsistentValue", (LOID + ".1.2.1", "s", "LOID-B")),
        # Active on a missing row adds nothing, and makes no row.
        ("genErr", (BLACK + ".1.2.1.1", "x", mac_hex(0, 0), BLACK + ".1.3.1.1", "i", "1")),
        ("notWritable", (REFUSED + ".1.2.1.1", "x", mac_hex(0, 0))),
        ("notWritable", (REFUSED + ".1.3.1.1", "u", "1")),
    ]))
    def test_refusals(self, mode_1, reason, args):
        mode_1.refused(reason, *args)

    def test_refusals_leave_the_lists_empty_and_rows_keep(self, mode_1):
        unit = mode_1

        def empty(table):
            assert walk(unit, table) == {}
        check_all((MAC_CFG, BLACK, WHITE, LOID), empty, name=str)
        # createAndGo on a row there is.
        unit.ok(BLACK + ".1.2.1.1", "x", mac_hex(0, 0), BLACK + ".1.3.1.1", "i", "4")
        unit.refused("genErr", BLACK + ".1.2.1.1", "x", mac_hex(0, 1), BLACK + ".1.3.1.1", "i", "4")
        unit.refused("genErr", BLACK + ".1.3.1.1", "i", "5")
        assert walk(unit, BLACK) == {2: {"1.1": "Hex-STRING: 00 0A 5E 00 00 00"}, 3: {"1.1": "INTEGER: 1"}}
