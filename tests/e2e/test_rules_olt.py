"""The PON ports' settings under their rules, as an operator meets them: for
each rule (from the product's own list) its lowest and highest values and one
past each, typed over telnet in the `olt N` mode and set with snmpset on
other PON ports, give the same verdict over both front ends; each taken
value reads the same over SNMP, in the ports' reports and in the running
configuration before and after `system save all` and a restart, and the
start logs no failed or refused line. The QinQ entries' state (an S-VLAN no
entry holds, a PON without a free entry) is refused by both front ends.
Offline ONUs with their templates and an ONU bound with its model, in the
manual mode that saves them, come back too. One unit and one restart serve
the whole file."""
import re
import time
from dataclasses import dataclass
from types import SimpleNamespace

import pytest

from conftest import rule_edges, setting_rules, snmp_get, snmp_set, unit_factory, wrong_reads, wrong_verdicts
from test_cfg_round_trip import Cli, lost_and_gained, replay_problems, save_and_restart

P = ".1.3.6.1.4.1.47163.1.3.3"
BASE, BRIDGE, P2P, QINQ = P + ".1.1", P + ".5.1", P + ".13.1", P + ".15.1"
ENC = P + ".4.6.1"
REFUSED = re.compile(r"(?i)error|fail|invalid|bad |can't|can not|cannot|not exist|was exist|exceed|not taken")
# The rules whose data is the PON ports': the ones this file must cover.
ROOM = re.compile(r"olt (?!onu( |$))")
RELOAD = 3.5  # the tables' cache, and a little more

ON_OFF = {0: "disable", 1: "enable"}
ACL = 'acl {v} rule upstream 4 matching "top-vid=50" action "cos=3"'


@dataclass
class Spec:
    """How a rule's value is set and read. cli: (set line with {v}, PONs
    for the lowest and the highest value); words: the CLI's word for a
    value (a choice typed as a keyword); snmp: (OID with {t}, type, PON);
    enc: the value as SNMP writes it; length: the rule is the length of
    the whole value; refuse: values of the range a state refuses on both;
    also: more values tried; out_only: only the values outside the range
    (the ones inside need a state set up elsewhere)."""
    cli: tuple = None
    words: dict = None
    snmp: tuple = None
    enc: object = None
    length: bool = False
    refuse: tuple = ()
    also: tuple = ()
    out_only: bool = False


def onoff(v):
    """1 on, 2 off; the values past the rule past the encoding."""
    return {0: 2, 1: 1}.get(v, 0 if v < 0 else 3)


def qinq(svlan):
    """An added QinQ entry: the S-VLAN over C-VLAN 10 on ge1."""
    return f"02{svlan & 0xFFFF:04X}000A000080"


SPECS = {
    "olt admin": Spec(cli=("admin {v}", (1, 2)), words=ON_OFF, snmp=(BASE + ".4.1.{t}", "i", 3), enc=onoff),
    "olt encrypt enable": Spec(cli=("encrypt enable {v}", (1, 2)), snmp=(ENC + ".1.1.{t}", "x", 3),
                               enc=lambda v: f"02{v & 0xFFFFFFFF:08X}"),
    # The whole value's length: one past the top is wrongLength; a value of
    # "off" and zeros up to the top is taken.
    "olt encrypt data": Spec(snmp=(ENC + ".1.1.{t}", "x", 4), length=True,
                             enc=lambda n: ("01" + "00" * (n - 1)) if n else ""),
    "olt mac-address-table aging-time": Spec(cli=("mac-address-table aging-time {v}", (1, 2)),
                                             snmp=(BRIDGE + ".1.1.{t}", "i", 3)),
    "olt mac-address-table move": Spec(cli=("mac-address-table move {v}", (1, 2)), words=ON_OFF,
                                       snmp=(BRIDGE + ".4.1.{t}", "i", 3), enc=onoff),
    "olt p2p": Spec(cli=("p2p {v}", (1, 2)), words=ON_OFF, snmp=(P2P + ".1.{t}", "i", 3)),
    # Set through PON 1's row only.
    "olt p2p pons": Spec(snmp=(P2P + ".2.{t}", "i", 1)),
    "olt mpcp-config gate size": Spec(cli=("mpcp-config gate {v} 200", (1, 2))),
    "olt mpcp-config gate tmr": Spec(cli=("mpcp-config gate 200 {v}", (3, 4))),
    "olt mpcp-config grant freq": Spec(cli=("mpcp-config grant periodical {v} 3076", (1, 2))),
    "olt mpcp-config grant size": Spec(cli=("mpcp-config grant one-shot 5000 {v}", (3, 4))),
    "olt vlan-pool": Spec(cli=("vlan-pool {v} start-vlan 100 end-vlan 200", (1, 2))),
    "olt vlan-pool start-vlan end-vlan": Spec(cli=("vlan-pool 2 start-vlan {v} end-vlan {v}", (3, 4))),
    # The slot's one value: the last taken stays.
    "olt tpid out-tpid": Spec(cli=("tpid out-tpid {v}", (1, 2))),
    "olt acl": Spec(cli=(ACL, (1, 2))),
    "olt acl rule": Spec(cli=('acl 2 rule downstream {v} matching "top-vid=60" action "cos=2"', (3, 4))),
    "olt modified-vlan add": Spec(cli=("modified-vlan add {v} 3000", (3, 4))),
    # 4093 and 4094 are the system's own VLANs in the switch.
    "olt qinq s-vlan": Spec(cli=("qinq enable {v} raw-vlan-id-inbound 10", (1, 2)),
                            snmp=(QINQ + ".2.1.{t}.1", "x", 3), enc=qinq, refuse=(4094,), also=(4092,)),
    # A whole value of its own length asks for nothing: the S-VLAN row above
    # and the state cases try what it asks for.
    "olt qinq data": Spec(snmp=(QINQ + ".2.1.{t}.1", "x", 3), length=True, out_only=True),
    # Offline ONUs, in the manual mode that saves them. A template must be
    # made first (PROVISION makes 7): the command refuses one without a
    # configuration with its own text.
    "olt bind onu-id": Spec(cli=("offline-onu add {v} 00-11-22-33-44-01 0", (3, 4))),
    "olt offline-onu add templateID": Spec(cli=("offline-onu add 2 00-11-22-33-44-02 {v}", (1, 2)),
                                           refuse=(65535,), also=(7,)),
}
# Typed before the rows: the mode that saves the bindings, a template, an ONU
# bound with its model (which the binding file does not keep) and a template
# bound to that model, which gives it to the ONU.
PROVISION = ["auth manual", "system onu-template-config-user 7", "config capacity 1 4 2 t7", "exit",
             "olt 1", "bind onu-id 9 mac-address 00-11-22-33-44-09 type qel2", "exit",
             "system onu-template-config-user 8", "config capacity 1 4 2 t8", "apply-to-model-id 0x51454c32",
             "exit"]
# A number typed with a "+", after the rows.
PLUS = ["olt 4", "mac-address-table aging-time +600", "exit"]


def room_rules():
    return {name: r for name, r in setting_rules().items() if ROOM.match(name)}


def typed(cli, spec, pon, v):
    """Types the rule's line for value v on PON pon; None when the value has
    no word to type; else whether it was taken and the answer."""
    if spec.words is not None and v not in spec.words:
        return None
    line, _ = spec.cli
    cli.run(f"olt {pon}")
    out = cli.run_set(line.format(v=spec.words[v] if spec.words is not None else v))
    if out and out[0].startswith("not taken"):
        # The editor refused a word: the rest of the line goes with the refused one.
        cli.c.send("\x03\r")
        cli.drain()
    cli.run("exit")
    return not REFUSED.search(" ".join(out)), out


def snmp_value(spec, v):
    oid, kind, t = spec.snmp
    if spec.enc:
        value = str(spec.enc(v))
    else:
        value = "00" * v if spec.length else str(v)
    return oid.format(t=t), kind, value


def got(port, oid):
    line = snmp_get(port, oid)
    return line.split(" = ", 1)[1].strip() if " = " in line else None


def edges(spec, rule):
    values = [(v, ok and v not in spec.refuse) for v, ok in rule_edges(rule) if v >= 0 or not spec.length]
    return [(v, ok) for v, ok in values if not (spec.out_only and ok)] + [(v, True) for v in spec.also]


def set_all(unit, cli, rules):
    """Every row's values over both front ends: the verdicts, and the SNMP
    numbers read back at once."""
    port = unit.launcher.ports["snmp"]
    verdicts, reads, kept = {}, {}, set()
    for name in [n for n in SPECS if n in rules]:
        rule, spec = rules[name], SPECS[name]
        rows = []
        for v, ok in edges(spec, rule):
            if spec.cli is not None:
                lo, hi = spec.cli[1]
                r = typed(cli, spec, lo if v <= rule["min"] else hi, v)
                if r is not None:
                    rows.append(("cli", v, ok, r[0], r[1]))
            if spec.snmp is not None:
                oid, kind, value = snmp_value(spec, v)
                rc, out = snmp_set(port, oid, kind, value)
                rows.append(("snmp", v, ok, rc == 0, out))
                if rc == 0 and kind == "i":
                    reads[(name, v)] = (got(port, oid), value)
                    kept.add(oid)
        verdicts[name] = rows
    return verdicts, reads, kept


def state_cases(unit, cli):
    """The QinQ entries' state, refused by both front ends: an S-VLAN no
    entry holds, removed; a PON whose six entries are taken, a seventh."""
    port = unit.launcher.ports["snmp"]
    out = {}

    def both(name, line, oid, value):
        cli.run("olt 4")
        answer = cli.run(line)
        cli.run("exit")
        rc, snmp = snmp_set(port, oid, "x", value)
        out[name] = (answer, rc, snmp)
    both("disable, no entry holds the S-VLAN", "qinq disable 2001", QINQ + ".2.1.4.1", "0107D1")
    cli.run("olt 4")
    for svlan in range(2001, 2007):
        assert not REFUSED.search(" ".join(cli.run(f"qinq enable {svlan} raw-vlan-id-inbound 20 ge2")))
    cli.run("exit")
    both("enable, no free entry", "qinq enable 2007 raw-vlan-id-inbound 20 ge2", QINQ + ".2.1.4.1", qinq(2007))
    return out


def reports(cli):
    """The PON ports' reports, each setting of the rows shown by one."""
    shows = ["show qinq"]
    for pon in range(1, 5):
        shows += [f"show olt {pon} {r}" for r in ("admin", "encrypt", "mac-learning", "p2p", "mpcp-config",
                                                   "vlan-pool all", "acl", "modified-vlan", "tpid out-tpid",
                                                   "all-onu-info")]
    return {show: cli.run(show) for show in shows}


def running_olt(cli):
    return [l for l in cli.run("show running-config olt") if l.strip()]


@pytest.fixture(scope="module")
def trip(tmp_path_factory):
    t = SimpleNamespace()
    with unit_factory(tmp_path_factory) as factory:
        unit = factory(binary="qelolt", onus=0, agent=True)
        port = unit.launcher.ports["snmp"]
        cli = Cli(unit.ports["telnet"])
        t.rules = room_rules()
        t.provision = [(line, cli.run(line)) for line in PROVISION]
        t.state = state_cases(unit, cli)
        t.verdicts, t.reads, kept = set_all(unit, cli, t.rules)
        t.plus = [(line, cli.run(line)) for line in PLUS]
        time.sleep(RELOAD)
        r = save_and_restart(factory, unit, cli,
                             lambda _, c: ({oid: got(port, oid) for oid in kept}, reports(c), running_olt(c)),
                             binary="qelolt", onus=0, agent=True)
        (t.before, t.reports_before, t.running_before), (t.after, t.reports_after, t.running_after) = r.before, r.after
        t.save, t.log = r.save, r.log
        yield t


def test_every_rule_of_the_pon_ports_has_a_row(trip):
    assert sorted(set(trip.rules) ^ set(SPECS)) == []


def test_both_front_ends_give_the_rules_verdict(trip):
    wrong = wrong_verdicts(trip.verdicts)
    assert wrong == [], "\n".join(map(repr, wrong))


def test_taken_values_read_as_set(trip):
    assert wrong_reads(trip.reads) == {}


def test_qinq_state_is_refused_by_both(trip):
    wrong = {name: (answer, snmp) for name, (answer, rc, snmp) in trip.state.items()
             if not REFUSED.search(" ".join(answer)) or rc == 0 or "inconsistentValue" not in snmp}
    assert wrong == {}


def test_values_come_back_after_a_restart(trip):
    assert [(line, out) for line, out in trip.provision + trip.plus if REFUSED.search(" ".join(out))] == []
    assert "type QEL2" in " ".join(trip.running_before)
    assert "mac-address-table aging-time 600" in [" ".join(l.split()) for l in trip.running_after]
    assert "  1     9    00-11-22-33-44-09  powerdown                8" in trip.reports_before["show olt 1 all-onu-info"]
    assert trip.save and "Done" in trip.save[-1], trip.save
    assert trip.after == trip.before
    changed = {show: (trip.reports_before[show], trip.reports_after[show]) for show in trip.reports_before
               if trip.reports_before[show] != trip.reports_after[show]}
    assert changed == {}
    assert lost_and_gained(trip.running_before, trip.running_after) == ([], [])
    assert replay_problems(trip.log) == []
