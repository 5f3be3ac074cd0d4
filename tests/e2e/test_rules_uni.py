"""The UNI settings and the ONU templates under one rule each, over both
front ends. Every rule of the room is tried at its edges (its lowest and
highest values and one past each) over the CLI on ONU 1-1-1 and over SNMP on
ONU 1-1-2, each setting on a UNI of its own where two would share one value;
both front ends give the same verdict inside SNMP's declared subset (outside
it SNMP refuses and the CLI takes what its rule allows), and after `system
save all` and a restart every accepted value reads the same over both, with
no replay line failed or refused. The vendor-extension ONUs' QoS blocks are
tried the same way on ONUs 1-1-3 (CLI) and 1-1-4 (SNMP), at rate 0 (nothing
limited) with a scheduling or traffic type of their own, and against template
6's rates on UNI 3; each ONU form refuses the other's setting. The templates'
rules are the template mode's: template 5's capacity and UNI VLAN pool, the
template ONU 1-1-10 is given."""
import re
from dataclasses import dataclass

import pytest

from conftest import Onu, rule_edges, setting_rules, snmp_get, snmp_set, unit_factory
from test_cfg_round_trip import Cli, save_and_restart
from test_rules_onu import check_came_back, check_verdicts, read_all

P = ".1.3.6.1.4.1.47163.1.3"
PORT = P + ".4.3.1"            # onuUniPortTable: column.slot.pon.onu.uni
STORM = P + ".4.2.3.5.1"       # onuUniStormCtrlMixTable
RATE_OUT = P + ".4.7.1.1"      # portEgressShappingTable
RATE_IN = P + ".4.7.2.1"       # portIngressPolicingTable
GROUP = P + ".4.8.2.1.1"       # igmpSnoopGroupData
SNMP_ONU = "1.1.2"
# ONUs 1-1-3 and 1-1-4 speak the vendor extension: the CLI's and SNMP's.
VENDOR = (Onu(0, 2, "tk"), Onu(0, 3, "tk"))
VENDOR_TEMPLATE = ("system onu-template-config-user 6",)
REFUSAL = ("Bad", "bad", "Invalid", "invalid", "failed", "error", "Error", "Unknown", "not exist",
           "Can not", "can not", "not taken", "Not support")
INTEGER32 = (-2 ** 31, 2 ** 31 - 1)
TEMPLATE = ("system onu-template-config-user 5",)
STORM_WORDS = {1: "broadcast", 2: "multicast", 3: "broadcast-multicast", 4: "unknown-uc",
               5: "broadcast-unknown-uc", 6: "multicast-unknown-uc", 7: "bc-mc-unknown-uc"}


def uni(n):
    return ("olt 1", "onu 1", f"uni {n}")


def at(column_oid, n, onu=SNMP_ONU):
    """A column of ONU 1-1-2's UNI n (or another ONU's)."""
    return f"{column_oid}.{onu}.{n}"


def vuni(n):
    return ("olt 1", "onu 3", f"uni {n}")


def vat(column_oid, n):
    return at(column_oid, n, "1.1.4")


def group_value(limit=0, tag=0, rules=()):
    """igmpSnoopGroupData: the group limit, the tag handling and its rules (no VLAN list)."""
    v = bytearray(52)
    v[0], v[1] = limit, tag
    for i, (a, b) in enumerate(rules):
        v[2 + 4 * i:6 + 4 * i] = a.to_bytes(2, "big") + b.to_bytes(2, "big")
    return v.hex()


def words(table):
    """A choice's value as the command's word; a word no command takes for any other."""
    return lambda v: table.get(v, "bogus")


def encoded(table):
    """A choice's value as an SNMP column's own encoding; 0 (no such value) for any other."""
    return lambda v: table.get(v, "0")


@dataclass
class Setting:
    rule: str
    mode: tuple          # the lines that enter the CLI's mode
    line: str            # the CLI's setting line, {0} the value
    oid: str = None      # ONU 1-1-2's SNMP object, and its type
    kind: str = "i"
    snmp: callable = str  # the SNMP value for a rule value (None: SNMP cannot carry it)
    cli: callable = str   # the CLI's text for a rule value
    subset: tuple = None  # SNMP's declared subset of the rule's range
    binds: tuple = ()     # further bindings of the same SET
    edges: tuple = None   # other values than the rule's edges, with the verdicts
    keep: int = None      # the value set last, that the restart brings back (the highest taken)


SETTINGS = [
    Setting("bridge mac-limit", uni(1), "bridge mac-limit {0}", at(PORT + ".8", 1)),
    Setting("bridge age-time", uni(2), "bridge age-time {0}"),
    # A CTC ONU's aging time past what `bridge age-time` takes is saved as the CTC command.
    Setting("ctc mac-aging-time", uni(3), "ctc mac-aging-time {0}", at(PORT + ".9", 3), subset=(0, 36000)),
    Setting("ctc statistics monitoring-period", uni(4), "ctc statistics enable {0}"),
    Setting("storm-ctrl enable threshold", uni(1), "storm-ctrl enable broadcast {0}", at(STORM + ".5", 1),
            subset=(8, 1048568), binds=(at(STORM + ".2", 1), "i", "1")),
    Setting("storm-ctrl type", uni(2), "storm-ctrl enable {0} 100", at(STORM + ".2", 2),
            cli=words(STORM_WORDS), binds=(at(STORM + ".5", 2), "i", "100"),
            edges=((1, True), (7, True), (8, False))),
    Setting("ctc igmp max-group", uni(1), "ctc igmp max-group {0}", at(GROUP, 1), "x",
            lambda v: group_value(v, 1) if 0 <= v <= 255 else None),
    Setting("ctc igmp tag-handle switch", uni(2), "ctc igmp tag-handle switch rule1 {0} {0}", at(GROUP, 2), "x",
            lambda v: group_value(0, 2, ((v, v),)) if 0 <= v <= 65535 else None),
    Setting("ctc admin", uni(3), "ctc admin {0}", at(PORT + ".11", 3),
            snmp=encoded({1: "2", 2: "1"}), cli=words({1: "disable", 2: "enable"})),
    Setting("ctc auto-nego", uni(4), "ctc auto-nego {0}", at(PORT + ".4", 4),
            snmp=encoded({1: "2", 2: "1"}), cli=words({1: "disable", 2: "enable"})),
    Setting("ctc flow-ctrl", uni(4), "ctc flow-ctrl {0}", at(PORT + ".7", 4),
            snmp=encoded({0: "2", 1: "1"}), cli=words({0: "disable", 1: "enable"})),
    Setting("uni description", uni(1), "description {0}", at(PORT + ".2", 1), "s",
            snmp=lambda v: "d" * v, cli=lambda v: "d" * v, edges=((1, True), (63, True), (64, False))),
    # The vendor-extension QoS blocks. Rate 0 limits nothing: it comes back with a scheduling or
    # traffic type of its own, and against template 6's rates of UNI 3 (SNMP's column takes the
    # CTC limit's range, narrowed to the block's for this ONU form).
    Setting("qos max-rate", vuni(3), "qos egress-shapping {0} strict-priority", vat(RATE_OUT + ".2", 3), keep=0),
    Setting("qos egress-shapping schedule-algorithm", vuni(2), "qos egress-shapping 0 {0}", vat(RATE_OUT + ".1", 2),
            snmp=encoded({0: "1", 1: "2"}), cli=words({0: "weighted-fair", 1: "strict-priority"}),
            binds=(vat(RATE_OUT + ".2", 2), "i", "0")),
    Setting("qos ingress-policing traffic-type", vuni(3), "qos ingress-policing 0 {0}", vat(RATE_IN + ".1", 3),
            cli=words({1: "broadcast", 2: "broadcastAndMulticast", 3: "broadcastMulticastAndFloodedUnicast", 4: "all"}),
            binds=(vat(RATE_IN + ".2", 3), "i", "0"), keep=2),
    Setting("config capacity catvNum", TEMPLATE, "config capacity {0} 4 2 t5"),
    Setting("config capacity potsNum", TEMPLATE, "config capacity 1 4 {0} t5"),
    Setting("config capacity portNum", TEMPLATE, "config capacity 1 {0} 2 t5"),
    Setting("ctc vlan-mode vlan-pool", TEMPLATE, "config uni 1 ctc vlan-mode vlan-pool {0}"),
    # Template 256 exists (made before the rows run); ONU 1-1-10 is offline.
    Setting("apply templateId", TEMPLATE, "apply 1 10 {0}"),
]
# Rules of the room that only one front end or one ONU kind reaches, and where they are tried.
ELSEWHERE = {
    "ctc policing": "inputModule with maxTrafficInputRate: test_rules_onu; on at rate 0 and each form's: below",
    "ctc igmp max-group tag-handle vlan": "igmpSnoopGroupData's whole value: test_snmp_onu_tables",
    "ctc igmp mode fast-leave": "igmpSnoopParaData's whole value: test_snmp_onu_tables",
}
UNI_REPORTS = ("bridge", "storm-ctrl", "ctc attribute", "ctc mac-aging-time", "ctc statistics", "description",
               "ctc igmp config")
QOS_REPORTS = ("qos egress-shapping", "qos ingress-policing")
# What a form keeps of the other's setting: only the value it reads. (CLI line on ONU 1-1-1 or
# 1-1-3, or None; SNMP binding on ONU 1-1-2 or 1-1-4; taken.)
FORMS = [
    ("CTC strict priority", (uni(1), "qos egress-shapping 0 strict-priority"), (at(RATE_OUT + ".1", 1), "2"), False),
    ("CTC broadcast", (uni(1), "qos ingress-policing 0 broadcast"), (at(RATE_IN + ".1", 1), "1"), False),
    ("CTC weighted fair as read", None, (at(RATE_OUT + ".1", 1), "1"), True),
    ("CTC all traffic as read", None, (at(RATE_IN + ".1", 1), "4"), True),
    ("vendor limit off", None, (vat(RATE_OUT + ".3", 1), "1"), False),
    ("vendor policing off", None, (vat(RATE_IN + ".3", 1), "1"), False),
    ("vendor limit on as read", None, (vat(RATE_OUT + ".3", 1), "2"), True),
]


def refused(answer):
    return any(word in line for line in answer for word in REFUSAL)


def run_in(cli, mode, line):
    for enter in mode:
        assert not refused(cli.run(enter)), enter
    answer = cli.run_set(line)
    for _ in mode:
        cli.run("exit")
    return answer


def snmp_verdict(port, s, value):
    """Whether SNMP takes the value; None where the object's type cannot carry it."""
    v = s.snmp(value)
    if v is None or (s.kind == "i" and not INTEGER32[0] <= value <= INTEGER32[1]):
        return None
    rc, out = snmp_set(port, s.oid, s.kind, v, *s.binds)
    return rc == 0


def edges(s, rule):
    return s.edges or rule_edges(rule)


def reads(unit, cli):
    """What both front ends show of the room's settings."""
    shown = {o: snmp_get(unit.port, o) for o in [s.oid for s in SETTINGS if s.oid]}
    for onu in (1, 2):
        for n in range(1, 5):
            for report in UNI_REPORTS:
                line = f"show olt 1 onu {onu} uni {n} {report}"
                shown[line] = cli.run(line)
    for onu in (3, 4):
        for n in range(1, 5):
            for report in QOS_REPORTS:
                line = f"show olt 1 onu {onu} uni {n} {report}"
                shown[line] = cli.run(line)
        for table in (RATE_OUT, RATE_IN):
            for c in (1, 2, 3):
                o = at(f"{table}.{c}", 3, f"1.1.{onu}")
                shown[o] = snmp_get(unit.port, o)
    for t in (5, 256):
        shown[f"template {t}"] = cli.run(f"show system onu-template-config {t}")
    return shown


@pytest.fixture(scope="module")
def trip(tmp_path_factory):
    rules = setting_rules()
    with unit_factory(tmp_path_factory) as start:
        unit = start(onus=2, more=VENDOR, binary="qelolt", agent=True)
        cli = Cli(unit.ports["telnet"])
        assert not refused(run_in(cli, ("system onu-template-config-user 256",), "config capacity 0 1 0 t256"))
        assert not refused(run_in(cli, TEMPLATE, "config capacity 1 4 2 t5"))
        for line in ("config capacity 0 4 0 t6", "config uni 3 qos egress-shapping 500 strict-priority",
                     "config uni 3 qos ingress-policing 800 broadcast", "apply 1 3 6", "apply 1 4 6"):
            assert not refused(run_in(cli, VENDOR_TEMPLATE, line)), line
        verdicts = {}
        for s in SETTINGS:
            rule = rules[s.rule]
            lo, hi = s.subset or (rule["min"], rule["max"])
            for value, taken in edges(s, rule):
                got_cli = not refused(run_in(cli, s.mode, s.line.format(s.cli(value))))
                got_snmp = snmp_verdict(unit.port, s, value) if s.oid else None
                # SNMP takes what the rule takes inside its declared subset.
                verdicts[(s.rule, value)] = (taken, taken and lo <= value <= hi, got_cli, got_snmp)
        # The highest value taken (or the one to keep) is set again on both ends: it is what the
        # restart brings back.
        for s in SETTINGS:
            rule = rules[s.rule]
            top = s.keep if s.keep is not None else max(v for v, taken in edges(s, rule) if taken)
            assert not refused(run_in(cli, s.mode, s.line.format(s.cli(top)))), s.rule
            if s.oid:
                hi = min(top, s.subset[1]) if s.subset else top
                assert snmp_verdict(unit.port, s, hi), s.rule
        # A CTC ONU's limit on at rate 0 would come back off (the command's 0), a rate with the limit
        # off would not come back: refused.
        on_off = [snmp_set(unit.port, at(RATE_IN + ".3", 2), "i", module, at(RATE_IN + ".2", 2), "i", rate)
                  for module, rate in (("2", "0"), ("1", "500"))]
        forms = {}
        for name, line, (oid, v), _ in FORMS:
            forms[name] = (None if line is None else not refused(run_in(cli, *line)),
                           snmp_set(unit.port, oid, "i", v))
        # A number typed with a "+", on a UNI no row sets.
        assert not refused(run_in(cli, uni(2), "ctc mac-aging-time +600"))
        r = save_and_restart(start, unit, cli, read_all(reads), onus=2, more=VENDOR, binary="qelolt", agent=True)
        assert not refused(r.save)
        yield rules, verdicts, r, on_off, forms


def test_every_rule_of_the_room_is_tried(trip):
    rules = trip[0]
    room = {s.rule for s in SETTINGS} | set(ELSEWHERE)
    assert room <= set(rules), room - set(rules)
    # Every rule tied to a parameter of the UNI mode or the template mode, or to a UNI object, has
    # its row.
    mine = {name for name, r in rules.items()
            if any(c.startswith(("olt onu uni ", "system onu-template-config-user ",
                                 "system onu-template-config-system uni ")) for c in r["cli"])
            or any(o.startswith(("uniPort", "onuUniStormCtrl", "igmpSnoop")) for o in r["snmp"])}
    theirs = {"ctc policing max-rate", "ctc vlan-mode", "ctc vlan-mode cos", "ctc vlan-mode vlan"}
    assert mine - theirs <= room, (mine - theirs) - room


@pytest.mark.parametrize("s", [pytest.param(s, id=s.rule) for s in SETTINGS])
def test_both_front_ends_give_the_rules_verdict(trip, s):
    check_verdicts(trip[1], s.rule)


def test_what_was_taken_comes_back_after_a_restart(trip):
    check_came_back(trip[2])


def test_a_limit_on_at_rate_0_or_off_at_a_rate_is_refused(trip):
    for rc, out in trip[3]:
        assert rc != 0 and "inconsistentValue" in out, out


@pytest.mark.parametrize("form", [pytest.param(f, id=f[0]) for f in FORMS])
def test_each_form_takes_the_others_setting_only_as_it_reads_it(trip, form):
    name, line, _, taken = form
    cli, (rc, out) = trip[4][name]
    assert cli == (None if line is None else taken)
    assert (rc == 0, "wrongValue" in out) == (taken, not taken), out


def test_the_reports_show_the_settings(trip):
    """The values the rows leave are in the reports, over both front ends."""
    after = trip[2].after[0]
    shown = lambda onu, n, report: "\n".join(after[f"show olt 1 onu {onu} uni {n} {report}"])
    for onu in (1, 2):
        assert "64" in shown(onu, 1, "bridge")
        assert "d" * 63 in shown(onu, 1, "description")
        assert "Switch VLAN Tag Rule 1: 65535-65535" in shown(onu, 2, "ctc igmp config")
    assert "4294967295" in shown(1, 3, "ctc mac-aging-time")
    assert "36000" in shown(2, 3, "ctc mac-aging-time")
    assert re.search(r"\b600\b", shown(1, 2, "ctc mac-aging-time")), shown(1, 2, "ctc mac-aging-time")
    assert "4294967295" in shown(1, 4, "ctc statistics")
    assert "16777215" in shown(1, 1, "storm-ctrl") and "1048568" in shown(2, 1, "storm-ctrl")
    assert after[at(PORT + ".7", 4)].endswith("INTEGER: 1")
    # Rate 0 with a scheduling or traffic type of its own, and against template 6's push of UNI 3.
    for onu in (3, 4):
        assert ":0(kbps)" in shown(onu, 2, "qos egress-shapping") and "strict priority" in shown(onu, 2, "qos egress-shapping")
        assert ":0(kbps)" in shown(onu, 3, "qos egress-shapping"), shown(onu, 3, "qos egress-shapping")
        assert ":0(kbps)" in shown(onu, 3, "qos ingress-policing")
        assert "broadcastAndMulticast" in shown(onu, 3, "qos ingress-policing")
    template = "\n".join(after["template 5"])
    assert "1 CATV, 24 PORT, 2 POTS" in template, template
    assert "There are(is) 1 ONU using this template" in "\n".join(after["template 256"])
