"""The ONU-wide settings under one rule each, over both front ends: the
management address, the description, CATV, the isolation of the UNIs, the
ONU's spanning tree, the ONU's SNMP agent ports and LLID count, the PON
statistics period, the alarm thresholds, and a link's MAC limit and
classifier rules. Every rule of the room is tried at its edges (its lowest
and highest values and one past each) over the CLI on one ONU and over SNMP
on another; both front ends give the same verdict inside their declared
subsets, and the states a rule refuses (an ONU without CATV, the `rstp`
command on a CTC ONU, a management address set without its IP address) are
refused by both. After `system save all` and a restart every accepted value
reads the same over both, the running configuration is the same (with the
lines of the ONU's SNMP agent and LLID count, which no report shows), and no
replayed line failed or was refused. CATV and the vendor ONUs' spanning tree
end on, the value the system template holds, which no link-up push sends to
the ONU. One unit, one restart."""
from dataclasses import dataclass

import pytest

from conftest import Onu, check_all, rule_edges, setting_rules, snmp_get, snmp_set, unit_factory
from test_cfg_round_trip import REFUSED, Cli, save_and_restart
from test_rules_onu import check_came_back, check_verdicts, read_all, run_in

P = ".1.3.6.1.4.1.47163.1.3"
ADV = P + ".4.2.2.1"    # onuAdvancedConfigTable: column.slot.pon.onu
BASE = P + ".4.1.1"     # onuBaseManageTable
CTC_CLI, CTC_SNMP = ("olt 1", "onu 1"), ".1.1.2"     # CTC ONUs without CATV
TK_CLI, TK_SNMP = ("olt 1", "onu 3"), ".1.1.4"       # vendor-extension ONUs with a CATV output
LINK = ("olt 1", "onu 1", "link 1")
# Two vendor-extension ONUs with a CATV port on PON 1, after the two CTC ONUs of each PON.
TK_ONUS = [Onu(0, llid, "tk", [f"onu ports 0 {llid} 4 0 2 1"], f"00:0a:5e:00:01:{llid:02x}") for llid in (2, 3)]
ACL = 'matching "dst-port=80" action "fwd=deny"'


def ip_text(v):
    return ".".join(str(v >> s & 0xFF) for s in (24, 16, 8, 0)) if 0 <= v < 2 ** 32 else None


def adv(col, index=CTC_SNMP):
    return f"{ADV}.{col}{index}"


def address(**given):
    """The bindings of a whole management address over SNMP, some given."""
    cols = {"ip": (6, "a", "10.9.0.3"), "mask": (7, "a", "255.255.255.0"), "gw": (8, "a", "10.9.0.1"),
            "cvlan": (9, "i", "100"), "svlan": (10, "i", "200"), "pri": (11, "i", "3")}
    binds = []
    for name, (col, kind, value) in cols.items():
        binds += [adv(col), kind, given.get(name, value)]
    return tuple(binds)


@dataclass
class Setting:
    rule: str
    mode: tuple            # the lines that enter the CLI's mode
    line: object           # the CLI's setting line ({0} the value's text), or a function of the value
    cli: object = str      # the CLI's text of a rule value (None: not typed)
    snmp: object = None    # the SNMP bindings of a rule value (None: not sent), when SNMP has it
    subset: tuple = None   # SNMP's declared subset of the rule's range
    cli_subset: tuple = None
    edges: list = None     # instead of the rule's edges
    again: bool = True     # set to its last value once more at the end
    last: int = None       # that value, if not the highest

    def cli_line(self, value):
        text = self.cli(value) if callable(self.cli) else self.cli.get(value)
        if text is None:
            return None
        return self.line(text) if callable(self.line) else self.line.format(text)


SETTINGS = [
    Setting("ctc mng-ip ip", CTC_CLI, "ctc mng-ip {0} 255.255.255.0 10.9.0.1 100 200 3", ip_text,
            lambda v: ip_text(v) and address(ip=ip_text(v))),
    Setting("ctc mng-ip netmask gateway", CTC_CLI, "ctc mng-ip 10.9.0.2 {0} {0} 100 200 3", ip_text,
            lambda v: ip_text(v) and address(mask=ip_text(v), gw=ip_text(v))),
    Setting("ctc mng-ip CVLAN SVLAN", CTC_CLI, "ctc mng-ip 10.9.0.2 255.255.255.0 10.9.0.1 {0} {0} 3", str,
            lambda v: address(cvlan=str(v), svlan=str(v)), subset=(1, 4094)),
    Setting("ctc mng-ip priority", CTC_CLI, "ctc mng-ip 10.9.0.2 255.255.255.0 10.9.0.1 100 200 {0}", str,
            lambda v: address(pri=str(v))),
    # The command needs a word: it takes 1-63 characters of the rule's 0-63.
    Setting("onu description", CTC_CLI, "description {0}", lambda n: "d" * n,
            lambda n: (f"{BASE}.4{CTC_SNMP}", "s", "d" * n), cli_subset=(1, 63),
            edges=[(0, True), (63, True), (64, False)]),
    Setting("catv", TK_CLI, "catv {0}", {0: "disable", 1: "enable"},
            lambda v: (adv(4, TK_SNMP), "i", {0: "2", 1: "1", -1: "0", 2: "3"}[v])),
    Setting("protect", CTC_CLI, "protect {0}", {0: "enable", 1: "disable"},
            lambda v: (adv(3), "i", {0: "1", 1: "2", -1: "0", 2: "3"}[v])),
    Setting("onu rstp", TK_CLI, "rstp {0}", {0: "disable", 2: "enable"},
            lambda v: (adv(2, TK_SNMP), "i", {0: "2", 2: "1", -1: "0", 3: "3"}[v])),
    Setting("ctc mng-snmp TrapPort SNMPServerPort", ("olt 2", "onu 1"), "ctc mng-snmp v2c 10.9.0.9 {0} {0} r w"),
    Setting("ctc multi-llid", ("olt 2", "onu 2"), "ctc multi-llid {0}"),
    Setting("pon ctc statistics monitoring-period", CTC_CLI, "pon ctc statistics enable {0}"),
    Setting("ctc alarm device pon-if thresholds", CTC_CLI, "ctc alarm device onuTempHigh enable {0} {0}"),
    Setting("ctc alarm port thresholds", CTC_CLI, "ctc alarm port uni 1 EthPortLOS enable {0} {0}"),
    Setting("link mac-limit", LINK, "mac-limit {0}"),
    # A slot in use asks before it is replaced: each edge on a slot of its own.
    Setting("link acl", LINK, "acl {0} rule downstream 5 " + ACL, again=False),
    Setting("link acl rule precedence", LINK,
            lambda v: f"acl {({'4': 2, '7': 3}).get(v, 4)} rule downstream {v} " + ACL, again=False),
]
# The states a rule refuses: (CLI mode, line), or SNMP bindings, each refused.
STATES = {
    "catv": [(CTC_CLI, "catv enable"), (adv(4), "i", "1")],
    "onu rstp": [(CTC_CLI, "rstp enable")],
    "ctc mng-ip CVLAN SVLAN": [(adv(9), "i", "100"), (adv(10), "i", "100", adv(11), "i", "1")],
}

REPORTS = ["show olt 1 onu 1 ctc mng-ip", "show olt 1 onu 1 description", "show olt 1 onu 1 protect",
           "show olt 1 onu 3 catv", "show olt 1 onu 4 catv", "show olt 1 onu 3 rstp", "show olt 1 onu 4 rstp",
           "show olt 1 onu 1 pon ctc statistics", "show olt 1 onu 1 ctc alarm device",
           "show olt 1 onu 1 ctc alarm port", "show olt 1 onu 1 link 1 mac-limit", "show olt 1 onu 1 link 1 acl",
           "show olt 2 onu 1 ctc mng-snmp"]
# The lines of the settings at their last values that only the running configuration shows.
SAVED = ["ctc mng-snmp v2c 10.9.0.9 65535 65535 ********", "ctc multi-llid 8", "catv enable", "rstp enable",
         "mac-limit 100"]
OBJECTS = [adv(c) for c in range(2, 12) if c != 5] + [adv(c, TK_SNMP) for c in (2, 3, 4)] + [f"{BASE}.4{CTC_SNMP}"]


def refused(answer):
    return any(REFUSED.search(line) for line in answer)


def reads(unit, cli, reports):
    shown = {o: snmp_get(unit.port, o) for o in OBJECTS}
    for report in reports:
        shown[report] = cli.run(report)
    return shown


@pytest.fixture(scope="module")
def trip(tmp_path_factory):
    rules = setting_rules()
    with unit_factory(tmp_path_factory) as start:
        unit = start(onus=2, more=TK_ONUS, binary="qelolt", agent=True)
        cli = Cli(unit.ports["telnet"])
        verdicts, states = {}, {}
        for s in SETTINGS:
            rule = rules[s.rule]
            lo, hi = s.subset or (rule["min"], rule["max"])
            clo, chi = s.cli_subset or (rule["min"], rule["max"])
            for value, taken in s.edges or rule_edges(rule):
                line = s.cli_line(value)
                got_cli = None if line is None else not refused(run_in(cli, s.mode, line))
                binds = s.snmp(value) if s.snmp else None
                got_snmp = snmp_set(unit.port, *binds)[0] == 0 if binds else None
                verdicts[(s.rule, value)] = (taken and clo <= value <= chi, taken and lo <= value <= hi,
                                             got_cli, got_snmp)
        for rule, cases in STATES.items():
            for case in cases:
                if isinstance(case[0], tuple):
                    states[(rule, case[1])] = refused(run_in(cli, *case))
                else:
                    states[(rule, case[0])] = snmp_set(unit.port, *case)[0] != 0
        # The last edge tried leaves each setting at its highest value (or its last) again.
        for s in filter(lambda s: s.again, SETTINGS):
            rule = rules[s.rule]
            cli_last = s.last if s.last is not None else (s.cli_subset or (0, rule["max"]))[1]
            assert not refused(run_in(cli, s.mode, s.cli_line(cli_last))), s.rule
            if s.snmp:
                snmp_last = s.last if s.last is not None else (s.subset or (0, rule["max"]))[1]
                assert snmp_set(unit.port, *s.snmp(snmp_last))[0] == 0, s.rule
        # A number typed with a "+" (its saved line is among SAVED).
        assert not refused(run_in(cli, LINK, "mac-limit +100"))
        r = save_and_restart(start, unit, cli, read_all(reads, REPORTS), onus=2, more=TK_ONUS, binary="qelolt",
                             agent=True)
        assert not refused(r.save)
        yield rules, verdicts, states, r


def test_every_rule_of_the_room_is_tried(trip):
    rules = trip[0]
    mine = {s.rule for s in SETTINGS}
    assert mine <= set(rules), mine - set(rules)
    # Every rule a command of the ONU mode or an ONU MIB object of the room names has a row.
    room = {name for name, r in rules.items()
            if any(p.startswith(("olt onu ctc mng", "olt onu ctc multi", "olt onu ctc alarm", "olt onu pon ",
                                 "olt onu link acl", "olt onu link mac-limit")) for p in r["cli"])
            or any(o.startswith(("onuAdvanced", "onuRstp", "onuLocal", "onuCatv", "onuMgmt", "onuUser"))
                   for o in r["snmp"])}
    assert room <= mine, room - mine


@pytest.mark.parametrize("s", [pytest.param(s, id=s.rule) for s in SETTINGS])
def test_both_front_ends_give_the_rules_verdict(trip, s):
    check_verdicts(trip[1], s.rule)


def test_the_states_a_rule_refuses_are_refused_by_both(trip):
    def refused_there(item):
        assert item[1], f"{item[0]} taken"
    check_all(sorted(trip[2].items(), key=str), refused_there)


def test_what_was_taken_comes_back_after_a_restart(trip):
    r = trip[3]
    check_came_back(r)
    after, running = r.after[0], [" ".join(l.split()) for l in r.after[1]]
    assert "Trap Server Port        : 65535" in after["show olt 2 onu 1 ctc mng-snmp"]
    assert "SNMP Server Port        : 65535" in after["show olt 2 onu 1 ctc mng-snmp"]
    assert "CATV State: Enable" in after["show olt 1 onu 3 catv"]
    assert "ONU Rapid Spanning Tree: enable" in after["show olt 1 onu 3 rstp"]
    assert [l for l in SAVED if l not in running] == []
