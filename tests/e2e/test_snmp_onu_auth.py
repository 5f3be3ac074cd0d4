"""ONU authentication over SNMP with the net-snmp tools, against olt-sim's
ONUs (two per PON port, MAC 00:0a:5e:PP:00:LL): the onuAuth group's mode,
the MAC black and white lists, the LOID list and the refused ONUs. Every
table is cached for 3 s after its last GET: a check "after the reload"
waits that long without reading the table."""
import pathlib
import re
import time

import pytest

from conftest import golden, golden_matches, snmp_cmd, wait_for, walk_objects

A = ".1.3.6.1.4.1.47163.1.3.1.6"
MODE = A + ".5.0"
MAC_CFG, REFUSED, BLACK, WHITE, LOID = (A + ".3", A + ".4", A + ".6", A + ".7", A + ".8")
TABLES = (MAC_CFG, REFUSED, BLACK, WHITE, LOID)
GOLDEN = pathlib.Path(__file__).parent / "golden"
RELOAD = 3.5  # past the tables' 3 s cache
ONUS = 8


def log_text(root):
    path = root / "mnt" / "log.txt"
    return path.read_text(errors="replace") if path.exists() else ""


def mnt_files(root):
    """What the unit keeps under /mnt, but its log."""
    return {p.relative_to(root): p.read_bytes() for p in (root / "mnt").rglob("*")
            if p.is_file() and p.name != "log.txt"}


def mac_hex(pon, llid):
    return f"000A5E{pon:02X}00{llid:02X}"


class Unit:
    def __init__(self, p, root, port):
        self.p, self.sim, self.root, self.port = p, p.sim, root, port

    def get(self, oid):
        return snmp_cmd("snmpget", self.port, "garnet", oid)[1].strip()

    def value(self, oid):
        return self.get(oid).split(" = ", 1)[1]

    def set(self, *args):
        return snmp_cmd("snmpset", self.port, "lantern", *args)

    def ok(self, *args):
        rc, out = self.set(*args)
        assert rc == 0, (args, out)

    def refused(self, reason, *args):
        rc, out = self.set(*args)
        assert rc != 0 and f"Reason: {reason}" in out, (args, out)
        assert self.value(MODE).startswith("INTEGER"), "the agent answers after a refusal"

    def walk(self, base):
        """{index after the column: value} per column number."""
        rc, out = snmp_cmd("snmpwalk", self.port, "garnet", base)
        assert rc == 0, out
        rows = {}
        for m in re.finditer(re.escape(base) + r"\.1\.(\d+)\.([\d.]+) = (.*)", out):
            rows.setdefault(int(m.group(1)), {})[m.group(2)] = m.group(3).strip()
        return rows

    def online(self):
        return log_text(self.root).count(")online...")

    def offline(self):
        return log_text(self.root).count(") offline...")

    def requests(self, api):
        return int(self.sim.cmd(f"requests {api}").split()[1].split("=")[1])


@pytest.fixture
def unit(start_qelolt, ports, unit_root):
    """olt-sim's two ONUs of every PON port online, mode 0."""
    p = start_qelolt(sim_args=("--onus", "2", "--onu-events"))
    assert p.wait_output("diag_shell: snmpd_main", timeout=30), p.output()
    u = Unit(p, unit_root, ports["snmp"])
    assert wait_for(lambda: u.online() == ONUS, 30), log_text(unit_root)
    u.mnt = mnt_files(unit_root)  # with the bindings of the ONUs online
    yield u
    assert mnt_files(unit_root) == u.mnt, "the tables write no file"


def test_golden_walks_in_mode_0(unit):
    path = GOLDEN / "onuAuth.walk"
    golden_matches(path, walk_objects(unit.port, golden(path)[0]))
    for table in TABLES:
        assert unit.walk(table) == {}, table
    # The placeholders take any INTEGER and keep answering 0.
    unit.ok(A + ".1.0", "i", "3", A + ".2.0", "i", "7")
    assert unit.value(A + ".1.0") == "INTEGER: 0"
    unit.refused("wrongType", A + ".1.0", "s", "x")


def test_mode_change_reregisters_every_onu(unit):
    unit.ok(MODE, "i", "4")
    assert unit.value(MODE) == "INTEGER: 4"
    # Every PON port went down and up again: its ONUs left and came back.
    assert unit.requests("olt_port_pon_mac_set") >= 8
    assert wait_for(lambda: unit.offline() == ONUS and unit.online() == 2 * ONUS, 30), log_text(unit.root)
    sets = unit.requests("olt_port_pon_mac_set")
    # Manual mode is not set over SNMP; the same mode touches no PON port.
    unit.refused("commitFailed", MODE, "i", "6")
    assert unit.value(MODE) == "INTEGER: 4"
    unit.ok(MODE, "i", "4")
    assert unit.requests("olt_port_pon_mac_set") == sets
    # The low byte is the mode: 261 is the white list.
    unit.ok(MODE, "i", "261")
    assert unit.value(MODE) == "INTEGER: 5"
