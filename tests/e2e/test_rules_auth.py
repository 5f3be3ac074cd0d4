"""ONU authentication, the user accounts and the system identity under their
rules, as an operator meets them: for each rule (from the product's own
list) its lowest and highest values and one past each, typed over telnet and
set with snmpset on different lists, PON ports and rows, give the rule's
verdict over both front ends (inside SNMP's declared subset); a list the mode
does not use is refused by both; each taken value reads the same over both
before and after `system save all` and a restart, the running configuration
is the same after it, the accounts log in, and the start logs no failed or
refused line. One unit and one restart serve the whole file."""
import re
from types import SimpleNamespace

import pexpect
import pytest

import test_cfg_round_trip
from conftest import rule_edges, setting_rules, snmp_cmd, snmp_get, snmp_set, unit_factory
from test_cfg_round_trip import Cli, lost_and_gained, replay_problems, save_and_restart

A = ".1.3.6.1.4.1.47163.1.3.1.6"
MODE, MAC_CFG, BLACK, WHITE, LOID = A + ".5.0", A + ".3.1", A + ".6.1", A + ".7.1", A + ".8.1"
USERS = ".1.3.6.1.4.1.47163.1.3.1.7.1.1"
SYS = ".1.3.6.1.4.1.47163.1.3.1.1"
SYS_NAME, CONTACT, LOCATION, DESCR = ".1.3.6.1.2.1.1.5.0", ".1.3.6.1.2.1.1.4.0", ".1.3.6.1.2.1.1.6.0", SYS + ".2.0"
MTU = SYS + ".9.0"
REFUSED = re.compile(r"(?i)error|fail|invalid|bad |out of range|too long|must be|current auth-mode|not taken")
# The rules of this file's room: authentication, accounts and identity.
ROOM = re.compile(r"(auth |system hostname|system mtu|system user |qel-sys )")
# Any host name at the prompt: the file sets its own.
PROMPT = re.compile(r"[\w.-]+(\([^)]*\))?# ")
MODE_WORDS = {0: "auth disable", 1: "auth ctc-mode mac", 2: "auth ctc-mode loid", 3: "auth ctc-mode hybrid",
              4: "auth blacklist enable", 5: "auth whitelist enable", 6: "auth manual"}


def mac(n, octets=6):
    """A unicast MAC of `octets` octets (6 a MAC, others a wrong length), ending in n."""
    return ("0011223344" + f"{n:02X}" + "6677")[:2 * octets]


def dashed(hex_mac):
    return "-".join(hex_mac[i:i + 2] for i in range(0, 12, 2)).lower()


class Trip:
    """The verdicts of one unit: (rule, front end, value, expected, taken, answer)."""

    def __init__(self, unit, cli):
        self.unit, self.cli, self.port = unit, cli, unit.launcher.ports["snmp"]
        self.rows, self.state = [], {}

    def typed(self, rule, v, ok, line):
        out = self.cli.run(line)
        self.rows.append((rule, "cli", v, ok, not REFUSED.search(" ".join(out)), out))

    def snmp(self, rule, v, ok, *binds):
        rc, out = snmp_set(self.port, *binds)
        self.rows.append((rule, "snmp", v, ok, rc == 0, out))

    def both_refuse(self, name, line, *binds):
        """A state case: the command's answer and the SNMP answer."""
        out = self.cli.run(line)
        rc, snmp = snmp_set(self.port, *binds)
        self.state[name] = (out, rc, snmp)

    def user(self, rule, v, ok, name, password, again=None):
        """`system user add` with its password dialogue."""
        c = self.cli.c
        c.send(f"system user add {name} 0\r")
        i = c.expect(["Enter new password", PROMPT])
        if i == 0:
            c.send(password + "\r")
            c.expect("Confirm new password")
            c.send((password if again is None else again) + "\r")
            c.expect(PROMPT)
        out = c.before
        self.rows.append((rule, "cli", v, ok, not REFUSED.search(out), out))


def edge(rules, name, i):
    """The rule's edge i: 0 lowest, 1 highest, 2 one below, 3 one above (value, taken)."""
    return rule_edges(rules[name])[i]


def set_modes_and_lists(t, rules):
    """The mode's edges, the list of every PON in the black and white list modes, then the
    hybrid mode with its lists and LOIDs on different PON ports and rows."""
    r = "auth mode"
    for i in range(4):
        v, ok = edge(rules, r, i)
        if v in MODE_WORDS:
            t.typed(r, v, ok, MODE_WORDS[v])
        t.snmp(r, v, ok and v <= 5, MODE, "i", str(v))   # manual: the command's alone
    r = "auth blacklist whitelist enable"
    t.snmp(r, 4, False, MAC_CFG + ".2.1", "x", mac(1), MAC_CFG + ".4.1", "i", "4", MAC_CFG + ".5.1", "i", "4")
    t.snmp("auth mode", 4, True, MODE, "i", "4")
    t.both_refuse("LOID in the black list mode", "auth ctc-mode add-loid abc",
                  LOID + ".2.9", "s", "abc", LOID + ".4.9", "i", "4")
    t.both_refuse("white list in the black list mode", f"auth whitelist add 1 onu {dashed(mac(9))}",
                  WHITE + ".2.1.9", "x", mac(9), WHITE + ".3.1.9", "i", "4")
    for i in range(4):
        v, ok = edge(rules, r, i)
        t.snmp(r, v, ok and v == 4, MAC_CFG + f".2.{i + 2}", "x", mac(i + 2), MAC_CFG + f".4.{i + 2}", "i", str(v),
               MAC_CFG + f".5.{i + 2}", "i", "4")
    t.typed("auth mode", 5, True, MODE_WORDS[5])
    t.snmp(r, 5, True, MAC_CFG + ".2.7", "x", mac(7), MAC_CFG + ".4.7", "i", "5", MAC_CFG + ".5.7", "i", "4")
    # The hybrid mode keeps the white list; its black list starts empty.
    t.snmp("auth mode", 3, True, MODE, "i", "3")

    r = "auth blacklist whitelist add"
    for i, kind in enumerate(("blacklist", "whitelist", "blacklist", "whitelist")):
        v, ok = edge(rules, r, i)
        t.typed(r, v, ok, f"auth {kind} add {v} onu {dashed(mac(0x10 + i))}")
        table = BLACK if kind == "blacklist" else WHITE
        t.snmp(r, v, ok, table + f".2.{v}.5", "x", mac(0x20 + i), table + f".3.{v}.5", "i", "4")
    r = "auth blacklist whitelist add onu"
    for i in range(4):
        v, ok = edge(rules, r, i)
        if v >= 0:
            t.snmp(r, v, ok, WHITE + f".2.2.{6 + i}", "x", mac(0x30 + i, v), WHITE + f".3.2.{6 + i}", "i", "4")
    t.both_refuse("a group MAC", "auth blacklist add 3 onu 01-00-5e-00-00-01",
                  BLACK + ".2.3.9", "x", "01005E000001", BLACK + ".3.3.9", "i", "4")

    r, p = "auth ctc-mode add-loid", "auth ctc-mode add-loid password"
    for i in range(4):
        v, ok = edge(rules, r, i)
        if v > 0:
            t.typed(r, v, ok, f"auth ctc-mode add-loid {'L' * v}")
        if v >= 0:
            t.snmp(r, v, ok, LOID + f".2.{20 + i}", "s", "S" * v, LOID + f".4.{20 + i}", "i", "4")
    for i in range(4):
        v, ok = edge(rules, p, i)
        if v > 0:
            t.typed(p, v, ok, f"auth ctc-mode add-loid cli{i} password {'q' * v}")
        if v >= 0:
            t.snmp(p, v, ok, LOID + f".2.{30 + i}", "s", f"snmp{i}", LOID + f".3.{30 + i}", "s", "w" * v,
                   LOID + f".4.{30 + i}", "i", "4")


def set_identity(t, rules):
    """The host name, the texts, the MTU and the accounts; the last value of each stays."""
    r = "system hostname"
    lo, hi = rules[r]["min"], rules[r]["max"]
    t.snmp(r, lo - 1, False, SYS_NAME, "s", "")
    t.snmp(r, hi + 1, False, SYS_NAME, "s", "n" * (hi + 1))
    t.typed(r, lo, True, "system hostname h")
    t.snmp(r, lo, True, SYS_NAME, "s", "s")
    # The command cuts a longer name to the rule's length (its wider range, kept).
    t.typed(r, hi + 1, True, "system hostname " + "c" * (hi + 1))
    t.typed(r, hi, True, "system hostname " + "e" * hi)
    # The texts' commands are the manufacture's (qel-sys): SNMP sets them here, the reports read them.
    for r, oid in (("qel-sys contact", CONTACT), ("qel-sys location", LOCATION), ("qel-sys description", DESCR)):
        lo, hi = rules[r]["min"], rules[r]["max"]
        t.snmp(r, hi + 1, False, oid, "s", "t" * (hi + 1))
        t.snmp(r, lo, True, oid, "s", "")
        t.snmp(r, hi, True, oid, "s", r[8] * hi)
    r = "system mtu"
    for i in range(4):
        v, ok = edge(rules, r, i)
        t.typed(r, v, ok, f"system mtu {v}")
        t.snmp(r, v, ok, MTU, "i", str(v))
    t.typed(r, 1800, True, "system mtu +1800")   # a "+" before the number: the number

    n, p = "system user add", "system user passwd"
    hi = rules[n]["max"]
    t.snmp(n, hi + 1, False, USERS + ".2.3", "s", "u" * (hi + 1), USERS + ".3.3", "s", "pw", USERS + ".7.3", "i", "4")
    t.snmp(n, 0, False, USERS + ".2.3", "s", "", USERS + ".3.3", "s", "pw", USERS + ".7.3", "i", "4")
    t.snmp(p, hi + 1, False, USERS + ".2.3", "s", "un", USERS + ".3.3", "s", "p" * (hi + 1), USERS + ".7.3", "i", "4")
    t.snmp(p, 0, False, USERS + ".2.3", "s", "un", USERS + ".3.3", "s", "", USERS + ".7.3", "i", "4")
    t.snmp(n, hi, True, USERS + ".2.3", "s", "u" * hi, USERS + ".3.3", "s", "p" * hi, USERS + ".7.3", "i", "4")
    t.snmp(p, 0, False, USERS + ".3.3", "s", "")   # the account's password made empty
    t.user(n, 1, True, "v", "x")
    t.user(p, 0, False, "w", "")
    t.user(p, hi, True, "q" * hi, "r" * hi)
    t.typed(n, hi + 1, False, "system user add " + "z" * (hi + 1) + " 0")


def reads(port, cli):
    """Each setting as both front ends report it."""
    def walk(base):
        rc, out = snmp_cmd("snmpwalk", port, "garnet", base)
        return sorted(l.strip() for l in out.splitlines() if " = " in l)
    shown = {oid: snmp_get(port, oid) for oid in (MODE, SYS_NAME, CONTACT, LOCATION, DESCR, MTU,
                                                     SYS + ".3.0", SYS + ".4.0")}
    for table in (BLACK, WHITE, LOID, USERS + ".2"):
        shown[table] = walk(table)
    for report in ("show auth mode", "show auth blacklist", "show auth whitelist", "show auth loid",
                   "show system mtu", "show system user"):
        shown[report] = cli.run(report)
    # The texts as the report shows them (its lines may wrap; the clock and uptime lines change).
    shown["show system infor"] = sorted(re.findall(r"c{255}|l{511}|d{255}", "".join(cli.run("show system infor"))))
    return shown


def running(cli):
    return [l for l in cli.run("show running-config all") if l.strip()]


def logs_in(port, name, password):
    c = pexpect.spawn("telnet", ["127.0.0.1", str(port)], timeout=10, encoding="latin-1")
    try:
        c.expect("Username:")
        c.send(name + "\r")
        c.expect("Password:")
        c.send(password + "\r")
        return c.expect([PROMPT, "Username:|incorrect|denied|fail"]) == 0
    finally:
        c.close()


@pytest.fixture(scope="module")
def trip(tmp_path_factory):
    with pytest.MonkeyPatch.context() as mp, unit_factory(tmp_path_factory) as factory:
        mp.setattr(test_cfg_round_trip, "PROMPT", PROMPT)
        unit = factory(binary="qelolt", onus=0, agent=True)
        cli = Cli(unit.ports["telnet"])
        rules = {name: r for name, r in setting_rules().items() if ROOM.match(name)}
        t = Trip(unit, cli)
        set_modes_and_lists(t, rules)
        set_identity(t, rules)
        r = save_and_restart(factory, unit, cli, lambda _, c: (reads(t.port, c), running(c)),
                             binary="qelolt", onus=0, agent=True)
        out = SimpleNamespace(rules=rules, rows=t.rows, state=t.state, save=r.save, log=r.log)
        (out.before, out.running_before), (out.after, out.running_after) = r.before, r.after
        out.logins = [logs_in(r.unit.ports["telnet"], n, p) for n, p in (("v", "x"), ("q" * 15, "r" * 15),
                                                                            ("u" * 15, "p" * 15))]
        yield out


def test_every_rule_of_the_room_is_tried(trip):
    tried = {r[0] for r in trip.rows}
    assert sorted(set(trip.rules) - tried) == []
    assert sorted(tried - set(trip.rules)) == []


def test_both_front_ends_give_the_rules_verdict(trip):
    wrong = [(r[0], r[1], r[2], r[3], str(r[5])[-200:]) for r in trip.rows if r[3] != r[4]]
    assert wrong == [], "\n".join(map(repr, wrong))


def test_a_state_the_list_needs_is_refused_by_both(trip):
    wrong = {}
    for name, (answer, rc, snmp) in trip.state.items():
        if not REFUSED.search(" ".join(answer)) or rc == 0 or not re.search("inconsistentValue|wrongValue", snmp):
            wrong[name] = (answer, snmp)
    assert wrong == {}


def test_taken_values_read_the_same_over_both(trip):
    b = trip.before
    assert b[MODE].endswith("INTEGER: 3") and "ctc-mode hybrid" in " ".join(b["show auth mode"])
    assert b[SYS_NAME].endswith('"' + "e" * 31 + '"')
    assert b[MTU].endswith("INTEGER: 1800") and "1800" in " ".join(b["show system mtu"])
    infor = " ".join(b["show system infor"])
    for oid, letter, n in ((CONTACT, "c", 255), (LOCATION, "l", 511), (DESCR, "d", 255)):
        assert b[oid].endswith('"' + letter * n + '"'), b[oid][:80]
        assert letter * n in infor
    assert b[SYS + ".4.0"].endswith('"' + "c" * 255 + '"') and b[SYS + ".3.0"].endswith('"' + "l" * 511 + '"')
    black, white = " ".join(b["show auth blacklist"]), " ".join(b["show auth whitelist"])
    for pon, n in ((1, 0x10), (1, 0x20)):
        assert f"pon-{pon}    {dashed(mac(n))}" in black
    for pon, n in ((4, 0x11), (4, 0x21), (2, 0x30), (2, 0x31)):
        assert f"pon-{pon}    {dashed(mac(n))}" in white
    for pon in range(1, 5):
        assert f"pon-{pon}    {dashed(mac(7))}" in white   # the white list mode's entry of every PON
    assert len([l for l in b[BLACK] if "Hex-STRING" in l]) == 2
    assert len([l for l in b[WHITE] if "Hex-STRING" in l]) == 8
    loids = " ".join(b["show auth loid"])
    for loid in ("L" * 24, "L", "cli1 ********", "S" * 24, "snmp0", "snmp1"):
        assert loid in loids, loids
    users = " ".join(b["show system user"])
    for name in ("v", "q" * 15, "u" * 15):
        assert name in users and f'"{name}"' in " ".join(b[USERS + ".2"])


def test_values_come_back_after_a_restart(trip):
    assert trip.save and "Done" in trip.save[-1], trip.save
    assert trip.after == trip.before
    assert lost_and_gained(trip.running_before, trip.running_after) == ([], [])
    assert trip.logins == [True, True, True]
    assert replay_problems(trip.log) == []
