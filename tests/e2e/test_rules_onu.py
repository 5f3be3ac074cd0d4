"""The ONU side's settings under one rule each, over both front ends: the
link SLA, the UNI rate limits and the UNI VLAN mode. Every rule of the room
is tried at its edges (its lowest and highest values and one past each) over
the CLI on ONU 1-1-1 and over SNMP on ONU 1-1-2; both front ends give the
same verdict inside SNMP's declared subset (outside it SNMP refuses and the
CLI takes what its rule allows), and after `system save all` and a restart
every accepted value reads the same over both, with no replay line failed or
refused."""
from dataclasses import dataclass

import pytest

from conftest import check_all, rule_edges, setting_rules, snmp_get, snmp_set, unit_factory
from test_cfg_round_trip import Cli, replay_problems, save_and_restart

P = ".1.3.6.1.4.1.47163.1.3"
SLA = P + ".3.12.3.1.1"        # llidSlaTable: column.slot.pon.link-code.direction
RATE_IN = P + ".4.7.2.1"       # portIngressPolicingTable: column.slot.pon.onu.uni
RATE_OUT = P + ".4.7.1.1"      # portEgressShappingTable
VLAN = P + ".4.6.1.2.1.1.2"    # onuPortVlanData of ONU 1-1-2, then the UNI
LINK_CODE = 2 * 256 + 1        # ONU 2, link 1
# What a setting line must not answer.
REFUSAL = ("Bad", "bad", "Invalid", "invalid", "failed", "error", "Error", "Unknown", "not taken")

LINK = ("olt 1", "onu 1", "link 1")
UNI = ("olt 1", "onu 1", "uni 1")


def tag_value(cos, vid):
    """onuPortVlanData of tag mode 0x8100 with the priority and VLAN."""
    body = f"8100{1:02x}{(cos << 13) | (vid & 0xFFF):04x}{0:04x}0000"
    return f"{len(body) // 2:02x}" + body


@dataclass
class Setting:
    rule: str
    mode: tuple          # the lines that enter the CLI's mode
    line: str            # the CLI's setting line, {} the value
    oid: str = None      # the SNMP object of the other ONU, and its type
    kind: str = "i"
    snmp: callable = str  # the SNMP value for a rule value
    subset: tuple = None  # SNMP's declared subset of the rule's range
    binds: tuple = ()     # further bindings of the same SET (or a function of the value giving them)


SETTINGS = [
    Setting("sla downstream pir", LINK, "sla downstream {} 1000 7", f"{SLA}.2.1.1.{LINK_CODE}.2"),
    Setting("sla downstream burst", LINK, "sla downstream 500000 {} 7", f"{SLA}.4.1.1.{LINK_CODE}.2",
            subset=(128, 4096)),
    Setting("sla downstream weight", LINK, "sla downstream 500000 1000 {}"),
    Setting("sla upstream fir", LINK, "sla upstream {} 950000 1000000 5"),
    # The PIR's edges first, while the CIR is the default 1 (SNMP's upstream row keeps its CIR).
    Setting("sla upstream pir", LINK, "sla upstream 0 1 {} 5", f"{SLA}.2.1.1.{LINK_CODE}.1"),
    Setting("sla upstream cir", LINK, "sla upstream 0 {} 1000000 5", f"{SLA}.1.1.1.{LINK_CODE}.1"),
    Setting("sla upstream weight", LINK, "sla upstream 0 1 1000000 {}"),
    # The rate with limiting on (inputModule 2): a rate with limiting off is refused. The
    # rate 0 goes with limiting off, as the command's 0 does (on at 0 is refused).
    Setting("ctc policing max-rate", UNI, "ctc ingress-policing {}", f"{RATE_IN}.2.1.1.2.1",
            binds=lambda v: (f"{RATE_IN}.3.1.1.2.1", "i", "2" if v else "1")),
    Setting("ctc vlan-mode cos", UNI, "ctc vlan-mode tag 0x8100 {} 100", VLAN + ".1", "x",
            lambda v: tag_value(v, 100)),
    Setting("ctc vlan-mode vlan", UNI, "ctc vlan-mode tag 0x8100 0 {}", VLAN + ".2", "x",
            lambda v: tag_value(0, v)),
]
# Rules of the room that only one front end or one ONU kind reaches, and where they are tried.
ELSEWHERE = {
    "qos max-rate": "a vendor-extension ONU's UNI: test_rules_uni",
    "ctc vlan-mode": "onuPortVlanData's whole value: test_snmp_onu_tables (9 pairs, 5-5, a TPID of its own)",
}


def refused(answer):
    return any(word in line for line in answer for word in REFUSAL)


def run_in(cli, mode, line):
    for enter in mode:
        assert cli.run(enter) == [], enter
    answer = cli.run_set(line)
    for _ in mode:
        cli.run("exit")
    return answer


def snmp_verdict(port, s, value):
    binds = s.binds(value) if callable(s.binds) else s.binds
    rc, out = snmp_set(port, s.oid, s.kind, s.snmp(value), *binds)
    return rc == 0, out


def reads(unit, cli):
    """What both front ends show of the room's settings."""
    shown = {o: snmp_get(unit.port, o) for o in [s.oid for s in SETTINGS if s.oid]
             + [f"{SLA}.{c}.1.1.{LINK_CODE}.{d}" for c in (1, 2, 4) for d in (1, 2)]}
    for report in ("show olt 1 onu 1 link 1 sla", "show olt 1 onu 2 link 1 sla",
                   "show olt 1 onu 1 uni 1 ctc attribute", "show olt 1 onu 2 uni 1 ctc attribute"):
        shown[report] = cli.run(report)
    return shown


@pytest.fixture(scope="module")
def trip(tmp_path_factory):
    rules = setting_rules()
    with unit_factory(tmp_path_factory) as start:
        unit = start(onus=2, binary="qelolt", agent=True)
        cli = Cli(unit.ports["telnet"])
        verdicts = {}
        for s in SETTINGS:
            rule = rules[s.rule]
            lo, hi = s.subset or (rule["min"], rule["max"])
            for value, taken in rule_edges(rule):
                got_cli = not refused(run_in(cli, s.mode, s.line.format(value)))
                got_snmp = snmp_verdict(unit.port, s, value)[0] if s.oid else None
                # SNMP takes what the rule takes inside its declared subset.
                verdicts[(s.rule, value)] = (taken, taken and lo <= value <= hi, got_cli, got_snmp)
        # The last edge tried leaves each setting at a value both take again.
        for s in SETTINGS:
            rule = rules[s.rule]
            lo, hi = s.subset or (rule["min"], rule["max"])
            assert not refused(run_in(cli, s.mode, s.line.format(rule["max"])))
            if s.oid:
                assert snmp_verdict(unit.port, s, hi)[0], s.rule
        # Numbers typed with a "+".
        assert not refused(run_in(cli, LINK, "sla downstream +500000 +1000 +7"))
        r = save_and_restart(start, unit, cli, read_all(reads), onus=2, binary="qelolt", agent=True)
        assert not refused(r.save)
        yield rules, verdicts, r


def test_every_rule_of_the_room_is_tried(trip):
    rules = trip[0]
    room = {s.rule for s in SETTINGS} | set(ELSEWHERE)
    assert room <= set(rules), room - set(rules)


def read_all(reads, *args):
    """The trip's reads: the room's own and the running configuration."""
    return lambda unit, cli: (reads(unit, cli, *args), cli.run("show running-config all"))


def check_verdicts(verdicts, rule):
    """Each edge of `rule` got the verdict its front end's subset gives:
    verdicts {(rule, value): (cli taken, snmp taken, cli got, snmp got)},
    None where a front end was not tried."""
    def edge(item):
        (_, value), (cli_taken, snmp_taken, cli, snmp) = item
        assert cli in (None, cli_taken), f"the CLI {'refused' if cli_taken else 'took'} {value}"
        assert snmp in (None, snmp_taken), f"SNMP {'refused' if snmp_taken else 'took'} {value}"
    check_all([i for i in verdicts.items() if i[0][0] == rule], edge)


def check_came_back(r):
    """What `save_and_restart` read with `read_all` is the same after the
    restart, and the start refused no line."""
    (before, running_before), (after, running_after) = r.before, r.after

    def same(k):
        assert after[k] == before[k]
    check_all(sorted(before), same)
    assert running_after == running_before
    assert replay_problems(r.log) == []


@pytest.mark.parametrize("s", [pytest.param(s, id=s.rule) for s in SETTINGS])
def test_both_front_ends_give_the_rules_verdict(trip, s):
    check_verdicts(trip[1], s.rule)


def test_what_was_taken_comes_back_after_a_restart(trip):
    check_came_back(trip[2])
    assert "sla downstream 500000 1000 7" in [" ".join(l.split()) for l in trip[2].after[1]]
