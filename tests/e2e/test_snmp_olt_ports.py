"""The PON port tables of qelolt's agent over the net-snmp tools, with
olt-sim's two ONUs on each PON port online: oltBaseManageTable,
oltBridgeConfigTable, onuP2pTable, onuStatusTable and qinqConfigTable.
Golden walks, every SET path and its refusal, and below them what olt-sim
was asked, the switch model's VLANs and the files written. The first three
tables reload 3 s after their last load, onuStatusTable after 1 s."""
import time

import pytest

from conftest import (check_all, cli_admin, cli_run, cls_rules, dump, golden_walk, set_cases, snmp_get as get,
                      snmp_refused as refused, snmp_set as set_, snmp_value as value, system_mac, unit_log, wait_for)

P = ".1.3.6.1.4.1.47163.1.3.3"
BASE, BRIDGE, P2P, STATUS, QINQ = P + ".1.1", P + ".5.1", P + ".13.1", P + ".14.1", P + ".15.1"
HEAD = 36      # a chip request's header, before its key
RELOAD = 3.5


@pytest.fixture
def unit(units):
    """Two ONUs online on each PON port (ONU ids 1 and 2)."""
    return units(onus=2, agent=True)


@pytest.fixture(scope="class")
def refusing(shared_units):
    """A unit of its own for the refusal cases, which change nothing."""
    return shared_units(onus=2, agent=True)


def octets(answer):
    """The octets of a Hex-STRING value."""
    assert answer.startswith("Hex-STRING: "), answer
    return bytes.fromhex("".join(answer.split()[1:]))


class TestGoldenWalks:
    """The tables' walks and what they show of the ports, on a unit of their
    own: every ONU was online before the first walk."""

    @pytest.fixture(scope="class")
    def walked(self, shared_units):
        return shared_units(onus=2, agent=True)

    @pytest.mark.parametrize("table", ["oltBaseManageTable", "oltBridgeConfigTable", "onuP2pTable", "onuStatusTable",
                                       "qinqConfigTable"])
    def test_golden_walk(self, walked, table):
        golden_walk(walked.port, table)

    @pytest.mark.parametrize("col", [6, 7])
    def test_onus_counted(self, walked, col):
        assert [value(walked.port, f"{BASE}.{col}.1.{pon}") for pon in (1, 2, 3, 4)] == ["Gauge32: 2"] * 4

    @pytest.mark.parametrize("pon", [1, 2, 3, 4])
    def test_port_mac(self, walked, pon):
        # The system MAC with its last two octets plus the PON.
        mac = bytes.fromhex(system_mac(walked.root).replace(":", ""))
        low = (int.from_bytes(mac[4:], "big") + pon) % 65536
        assert octets(value(walked.port, f"{BASE}.2.1.{pon}")) == mac[:4] + low.to_bytes(2, "big")

    def test_unnamed_columns(self, walked):
        # Columns 12-19 are in the served range but name no object.
        assert "No Such Instance" in get(walked.port, f"{BASE}.15.1.1")


class TestBaseManageRefusals:
    """oltBaseManageTable's refusals, on a unit of their own."""

    @pytest.mark.parametrize("reason, args, line", set_cases(BASE, [
        ("wrongValue", (f"{BASE}.5.1.1", "u", "257"), None),
        ("wrongValue", (f"{BASE}.20.1.1", "i", "1"), None),
        ("wrongValue", (f"{BASE}.20.1.1", "i", "7"), None),
        ("wrongValue", (f"{BASE}.4.1.1", "i", "0"), None),
        ("wrongType", (f"{BASE}.4.1.1", "u", "1"), None),
        ("notWritable", (f"{BASE}.2.1.1", "x", "000a5e000001"), None),
        ("notWritable", (f"{BASE}.6.1.1", "u", "1"), None),
        ("noCreation", (f"{BASE}.4.2.1", "i", "1"), None),
        ("noCreation", (f"{BASE}.4.1.5", "i", "1"), None),
        ("(genError)", (f"{BASE}.15.1.1", "i", "1"), "unknown column 15 in _oltBaseManageTable_check_column"),
        ("(genError)", (f"{BASE}.20.1.1", "i", "2"), "oltBaseManageTable column oltOperate commit failed"),
        ("(genError)", (f"{BASE}.20.1.1", "i", "6"), "oltBaseManageTable column oltOperate commit failed"),
        ("(genError)", (f"{BASE}.10.1.1", "i", "1"), None),
        ("(genError)", (f"{BASE}.22.1.1", "i", "2"), "oltBaseManageTable column onuMgmtDefType commit failed"),
    ]))
    def test_base_manage_refusals(self, refusing, reason, args, line):
        before = refusing.lines(line) if line else 0
        refusing.refused(reason, *args)
        if line:
            assert refusing.lines(line) > before, refusing.p.output()[-3000:]

    def test_base_manage_commit_stops_at_the_failing_column(self, refusing):
        unit, port, out = refusing, refusing.port, refusing.p.output
        refused(port, "(genError)", f"{BASE}.5.1.1", "u", "64")
        assert "oltBaseManageTable column maxPermitLLIDNumber commit failed" in out()
        # The commit stops at the first column that fails: the save after it is
        # not run.
        refused(port, "(genError)", f"{BASE}.5.1.2", "u", "64", f"{BASE}.20.1.2", "i", "4")
        assert not (unit.root / "mnt" / "olt-1-2.cfg").exists()
        # oltEnable is applied before onuIdOverWrite fails, and stays applied.
        count = len(unit.sent("olt_port_pon_mac_set"))
        refused(port, "(genError)", f"{BASE}.4.1.4", "i", "2", f"{BASE}.11.1.4", "i", "1")
        assert "oltBaseManageTable column onuIdOverWrite commit failed" in out()
        assert len(unit.sent("olt_port_pon_mac_set")) == count + 1
        time.sleep(RELOAD)
        assert value(port, f"{BASE}.4.1.4") == "INTEGER: 2"
        unit.answers()


def pon_enable(msg):
    """(port, enable) of a PON port MAC request."""
    return int.from_bytes(msg[HEAD:HEAD + 4], "big"), msg[HEAD + 8 + 20]


def test_disable_save_restart_and_restore(unit, units):
    port, root = unit.port, unit.root
    offline = lambda: unit_log(root).count(") offline...")
    assert set_(port, f"{BASE}.4.1.3", "i", "2")[0] == 0
    assert pon_enable(unit.sent("olt_port_pon_mac_set")[-1]) == (2, 0)
    assert value(port, f"{BASE}.4.1.3") == "INTEGER: 2"
    assert wait_for(lambda: offline() >= 2, 10), unit_log(root)
    time.sleep(RELOAD)
    assert value(port, f"{BASE}.6.1.3") == "Gauge32: 0"
    assert value(port, f"{BASE}.6.1.1") == "Gauge32: 2"

    # Saved: the PON's file holds its disable line.
    assert set_(port, f"{BASE}.20.1.3", "i", "4")[0] == 0
    cfg = root / "mnt" / "olt-1-3.cfg"
    assert cfg.read_bytes() == b"olt 3\r\nadmin disable \r\nexit\r\n"

    # A restart on the same root replays it: PON 3 comes up disabled.
    unit.p.stop()
    unit.sim.stop()
    again = units(onus=0, agent=True)
    assert value(port, f"{BASE}.4.1.3") == "INTEGER: 2"
    assert value(port, f"{BASE}.4.1.2") == "INTEGER: 1"

    # Replayed on demand, also without a file.
    assert set_(port, f"{BASE}.4.1.3", "i", "1")[0] == 0
    assert set_(port, f"{BASE}.20.1.3", "i", "5")[0] == 0
    assert pon_enable(again.sent("olt_port_pon_mac_set")[-1]) == (2, 0)
    time.sleep(RELOAD)
    assert value(port, f"{BASE}.4.1.3") == "INTEGER: 2"
    cfg.unlink()
    assert set_(port, f"{BASE}.20.1.3", "i", "5")[0] == 0
    again.answers()


def test_default_answers_then_ends(unit):
    port, mnt = unit.port, unit.root / "mnt"
    assert set_(port, f"{BASE}.4.1.2", "i", "2")[0] == 0
    assert set_(port, f"{BASE}.20.1.2", "i", "4")[0] == 0
    assert (mnt / "olt-1-2.cfg").exists()
    rc, out = set_(port, f"{BASE}.20.1.2", "i", "3")
    assert rc == 0 and f"{BASE}.20.1.2 = INTEGER: 3" in out, out
    assert unit.p.exited() is not None
    assert not list(mnt.glob("olt-*.cfg"))


def fdb_age(msg):
    return int.from_bytes(msg[HEAD + 4 + 16:HEAD + 4 + 20], "big")


def test_bridge(unit):
    port, out = unit.port, unit.p.output
    unit.refuse_all([
        ("wrongValue", (f"{BRIDGE}.1.1.1", "i", "-1")),
        ("wrongValue", (f"{BRIDGE}.1.1.1", "i", "2419201")),
        ("wrongValue", (f"{BRIDGE}.4.1.1", "i", "3")),
        ("notWritable", (f"{BRIDGE}.3.1.1", "i", "4094")),
        ("noCreation", (f"{BRIDGE}.1.1.5", "i", "10")),
    ])

    def commit_fails(case):
        col, name = case
        refused(port, "(genError)", f"{BRIDGE}.{col}.1.1", "i", "1")
        assert f"oltBridgeConfigTable column {name} commit failed" in out()
    check_all([(2, "downStreamResetAgeTimer"), (5, "discardUnknownMac"), (6, "forwardTagOnSimpleBridge")],
              commit_fails)

    # The age time goes to the chip's bridge, as the command sends it, through
    # any row for all four.
    fdb = len(unit.sent("olt_l2_fdb_cfg_set"))
    assert set_(port, f"{BRIDGE}.1.1.3", "i", "600")[0] == 0
    time.sleep(RELOAD)
    assert [value(port, f"{BRIDGE}.1.1.{pon}") for pon in (1, 2, 3, 4)] == ["INTEGER: 600"] * 4
    assert len(unit.sent("olt_l2_fdb_cfg_set")) == fdb + 1
    assert fdb_age(unit.sent("olt_l2_fdb_cfg_set")[-1]) == 600

    # MAC move goes to the chip with the whole record, the stored age with it.
    moves = len(unit.sent("olt_sub_ingress_behavior_mset"))
    assert set_(port, f"{BRIDGE}.4.1.2", "i", "2")[0] == 0
    assert unit.sent("olt_sub_ingress_behavior_mset")[-1][HEAD + 16 + 19] == 0
    assert fdb_age(unit.sent("olt_l2_fdb_cfg_set")[-1]) == 600
    time.sleep(RELOAD)
    assert [value(port, f"{BRIDGE}.4.1.{pon}") for pon in (1, 2, 3, 4)] == ["INTEGER: 2"] * 4
    assert set_(port, f"{BRIDGE}.4.1.2", "i", "1")[0] == 0
    assert unit.sent("olt_sub_ingress_behavior_mset")[-1][HEAD + 16 + 19] == 1
    assert len(unit.sent("olt_sub_ingress_behavior_mset")) == moves + 2

    # The chip's bridge takes at most 65535 s: a larger age is refused at
    # entry, and the top of the range still goes to the chip with a MAC move.
    refused(port, "wrongValue", f"{BRIDGE}.1.1.3", "i", "65536")
    assert set_(port, f"{BRIDGE}.1.1.3", "i", "65535")[0] == 0
    time.sleep(RELOAD)
    assert [value(port, f"{BRIDGE}.1.1.{pon}") for pon in (1, 2, 3, 4)] == ["INTEGER: 65535"] * 4
    assert set_(port, f"{BRIDGE}.4.1.2", "i", "1")[0] == 0
    assert fdb_age(unit.sent("olt_l2_fdb_cfg_set")[-1]) == 65535
    unit.answers()


def p2p_disabled(msg):
    """The PONs whose P2P forwarding a P2P request leaves disabled (bit i: PON i+1)."""
    return msg[HEAD + 4] & 0xF


def test_p2p(unit):
    port, out = unit.port, unit.p.output
    refused(port, "wrongValue", f"{P2P}.1.1", "i", "2")
    refused(port, "wrongValue", f"{P2P}.2.1", "i", "256")
    refused(port, "noCreation", f"{P2P}.1.5", "i", "1")
    assert set_(port, f"{P2P}.1.1", "i", "1")[0] == 0
    assert p2p_disabled(unit.sent("olt_p2p_cfg_set")[-1]) == 0b1110
    # The bit map through PON 1's row: 5 enables PON 1 and 3, disables 2 and
    # 4, in PON order (each a request where it changes something).
    assert set_(port, f"{P2P}.1.2", "i", "1", f"{P2P}.1.4", "i", "1")[0] == 0
    count = len(unit.sent("olt_p2p_cfg_set"))
    assert set_(port, f"{P2P}.2.1", "i", "5")[0] == 0
    sent = unit.sent("olt_p2p_cfg_set")[count:]
    assert [p2p_disabled(m) for m in sent] == [0b0110, 0b0010, 0b1010], sent
    time.sleep(RELOAD)
    assert [value(port, f"{P2P}.1.{pon}") for pon in (1, 2, 3, 4)] == ["INTEGER: 1", "INTEGER: 0"] * 2
    assert [value(port, f"{P2P}.2.{pon}") for pon in (1, 2, 3, 4)] == ["INTEGER: 5"] * 4
    # The map names the four PONs only: what reads back as it was written.
    count = len(unit.sent("olt_p2p_cfg_set"))
    refused(port, "wrongValue", f"{P2P}.2.1", "i", "-1")
    refused(port, "wrongValue", f"{P2P}.2.1", "i", "16")
    assert len(unit.sent("olt_p2p_cfg_set")) == count
    assert set_(port, f"{P2P}.2.1", "i", "15")[0] == 0
    assert p2p_disabled(unit.sent("olt_p2p_cfg_set")[-1]) == 0
    refused(port, "(genError)", f"{P2P}.2.2", "i", "5")
    assert "onuP2pTable column onuP2pPonEnDis commit failed" in out()
    unit.answers()


def test_onu_status(unit):
    port, sim = unit.port, unit.sim
    assert octets(value(port, f"{STATUS}.1.1.1"))[:3] == b"\x01\x01\x00"
    assert sim.cmd("onu link 0 1 down").startswith("ok")
    assert wait_for(lambda: octets(value(port, f"{STATUS}.1.1.1"))[:3] == b"\x01\x02\x00", 3, step=0.2)
    assert len(octets(value(port, f"{STATUS}.1.1.1"))) == 64
    refused(port, "notWritable", f"{STATUS}.1.1.1", "x", "00")
    refused(port, "notWritable", f"{STATUS}.1.1.5", "x", "00")
    unit.answers()


def vlan_members(wire, vid):
    """(member ports, untagged ports) of a switch VLAN, None when it does not exist."""
    line = next((l for l in dump(wire, "vlan") if l.split()[1] == str(vid)), None)
    if line is None:
        return None
    mask = lambda f: int(line.split(f + "=")[1].split()[0], 16)
    ports = lambda m: {p for p in range(32) if m >> p & 1}
    return ports(mask("pbmp")), ports(mask("ubmp"))


def push_rules(sim):
    """The push rules of the chip's classifier: [((top VID low, high), pushed VLAN)]."""
    rules = cls_rules(sim, lambda m, a: ((int.from_bytes(m[30:32], "big"), int.from_bytes(m[28:30], "big")),
                                         int.from_bytes(a[2:4], "big")))
    return sorted(r for used in rules.values() for r in used if r[1])


def test_qinq(unit, cli_telnet):
    port, sim, wire, out = unit.port, unit.sim, unit.wire, unit.p.output
    base = push_rules(sim)
    assert set_(port, f"{QINQ}.2.1.1.1", "x", "02006400C8000088")[0] == 0
    assert push_rules(sim) == sorted(base + [((200, 200), 100)])
    members, untagged = vlan_members(wire, 100)
    assert {21, 17} <= members, members      # ge1, and ge5 (PON 1's own port)
    assert 21 not in untagged
    # Another S-VLAN through the row of rule 4 lands in the first free rule.
    assert set_(port, f"{QINQ}.2.1.1.4", "x", "02012C000A001480")[0] == 0
    c = cli_admin(cli_telnet)
    assert cli_run(c, "show qinq 1", "epon# ") == (
        "=================== QinQ =================== \r\n"
        " slot-1 olt-1 : s-vlan 100, c-vlan :200, uplink port : ge1,ge5\r\n"
        " slot-1 olt-1 : s-vlan 300, c-vlan :10-20, uplink port : ge1\r\n\r\n")
    # The rows show what was written until the reload.
    assert octets(value(port, f"{QINQ}.2.1.1.1")) == bytes.fromhex("02006400C8000088")
    assert octets(value(port, f"{QINQ}.2.1.1.2")) == b"\x01"

    unit.refuse_all([
        ("wrongLength", (f"{QINQ}.2.1.1.1", "x", "02" * 257)),
        ("wrongType", (f"{QINQ}.2.1.1.1", "i", "1")),
        ("noCreation", (f"{QINQ}.2.1.1.7", "x", "01")),
        ("noCreation", (f"{QINQ}.2.2.1.1", "x", "01")),
        ("wrongValue", (f"{QINQ}.2.1.1.5", "x", "01")),                 # a free row: no S-VLAN
        ("wrongValue", (f"{QINQ}.2.1.1.5", "x", "02006400C8000000")),   # no port
        ("wrongValue", (f"{QINQ}.2.1.1.5", "x", "0210000064000088")),   # S-VLAN 4096
        ("wrongValue", (f"{QINQ}.2.1.1.5", "x", "02012D1000000088")),   # C-VLAN 4096
        ("inconsistentValue", (f"{QINQ}.2.1.1.5", "x", "02006400C8000088")),   # S-VLAN 100 in use
        ("inconsistentValue", (f"{QINQ}.2.1.1.5", "x", "0100C9")),             # no rule holds 201
        ("wrongValue", (f"{QINQ}.2.1.1.5", "x", "03")),
    ])
    assert "qinqConfigTable column qinqConfigData commit failed" not in out()
    assert push_rules(sim) == sorted(base + [((10, 20), 300), ((200, 200), 100)])

    # Row 1 loaded a free rule: 01 alone names no S-VLAN there, 01 with one
    # removes that S-VLAN's rule, its ports out of the switch VLAN.
    refused(port, "wrongValue", f"{QINQ}.2.1.1.1", "x", "01")
    assert set_(port, f"{QINQ}.2.1.1.1", "x", "010064")[0] == 0
    assert push_rules(sim) == sorted(base + [((10, 20), 300)])
    members, _ = vlan_members(wire, 100) or (set(), set())
    assert not members & {17, 21}, members
    unit.answers()
