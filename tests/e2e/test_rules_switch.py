"""The switch's settings under their rules, as an operator meets them: for
each rule (from the product's own list) its lowest and highest values and one
past each, typed over telnet and set with snmpset on different ports or
trunks, give the same verdict over both front ends (inside SNMP's declared
subset); each taken value reads the same over SNMP before and after
`system save all` and a restart, the switch's running configuration is the
same after it, and the start logs no failed or refused line. The state cases
(the VLAN mode off, ge5-ge8, a trunk member) are refused by both front ends.
A speed of 1000 Mbit/s and an alarm's variable with a long instance come back
as they were set.
One unit and one restart serve the whole file."""
import re
from dataclasses import dataclass
from types import SimpleNamespace

import pytest

from conftest import rule_edges, setting_rules, snmp_get, snmp_set, unit_factory, wrong_reads, wrong_verdicts
from test_cfg_round_trip import Cli, lost_and_gained, replay_problems, save_and_restart

Q = ".1.3.6.1.4.1.47163.1.3.2"
PORT_CFG = Q + ".3.2.1"
RSTP_PORT = Q + ".6.2.1"
HISTORY = ".1.3.6.1.2.1.16.2.1.1"
ALARM = ".1.3.6.1.2.1.16.3.1.1"
EVENT = ".1.3.6.1.2.1.16.9.1.1"
REFUSED = re.compile(r"(?i)error|fail|invalid|bad |can't|can not|cannot|not exist|exceed|used by system|not taken")
# The rules whose data is the switch's: the ones this file must cover.
ROOM = re.compile(r"(swport|trunk|vlan member|swmode|rstp|mirror|igmp mode|igmp proxy|mac-address aging|rmon|"
                  r"dhcp-snooping|acl)( |$)")

ON_OFF = {0: "disable", 1: "enable"}
EDGE = {0: "non-edge", 1: "edge", 2: "auto"}
P2P = {0: "shared", 1: "p2p", 2: "auto"}
ADMIT = {0: "all", 1: "tagged", 2: "untagged"}
PVE = {1: "normal", 2: "switch", 3: "onebyone", 4: "uplink-isolate", 5: "isolate"}
SPEED = {0: "speed 10m duplex full", 1: "speed 100m duplex full", 2: "speed 1000m duplex full", 3: "auto-nego"}
# Numbers typed with a "+", after the rows: (line, its saved form).
PLUS = [("mac-address aging +500", "mac-address aging 500")]


@dataclass
class Spec:
    """How a rule's value is set and read. cli: (mode lines, set line with
    {v} and {t}, CLI targets (lowest, highest)); words: the CLI's word for a
    value (a choice typed as a keyword; values without one are not typed);
    snmp: (OID with {t}, type, SNMP target); enc: the value as SNMP writes
    it; snmp_max: the top of SNMP's declared subset; refuse: values of the
    range a state refuses on both; also: more values tried; read: whether
    taken SNMP values are read back (a column that reads what was set)."""
    cli: tuple = None
    words: dict = None
    snmp: tuple = None
    enc: object = None
    snmp_max: int = None
    refuse: tuple = ()
    also: tuple = ()
    read: bool = True
    out_only: bool = False   # only the values outside the range: the ones inside need a state set up elsewhere
    snmp_out_only: bool = False   # the same, over SNMP alone (a column of an entry that exists)
    enters: bool = False     # a taken set line enters a mode: left again with `exit`


def port(col, t=3):
    return (PORT_CFG + f".{col}.{{t}}", "i", t)


def onoff(v):
    """1 on, 2 off; the values past the rule past the encoding."""
    return {0: 2, 1: 1}.get(v, 0 if v < 0 else 3)


SPECS = {
    "swport pvid": Spec(cli=(("swport ge{t}",), "pvid {v}", (1, 2)), snmp=port(9, 3), refuse=(4094,), also=(4092,)),
    "swport def-pri": Spec(cli=(("swport ge{t}",), "def-pri {v}", (1, 2)), snmp=port(8, 3)),
    "swport rate-ctrl egress": Spec(cli=(("swport ge{t}",), "rate-ctrl egress {v}", (5, 6)), snmp=port(22, 7)),
    "swport rate-ctrl ingress": Spec(cli=(("swport ge{t}",), "rate-ctrl ingress {v}", (5, 6)), snmp=port(21, 7)),
    "swport storm-ctrl": Spec(cli=(("swport ge{t}",), "storm-ctrl multicast enable {v}", (5, 6)), snmp=port(23, 7),
                              snmp_max=1000000),
    "swport storm-ctrl enable": Spec(cli=(("swport ge{t}",), "storm-ctrl unknown-uc {v}", (5, 6)), words=ON_OFF,
                                     snmp=port(18, 8), enc=onoff),
    "swport learning": Spec(cli=(("swport ge{t}",), "learning {v}", (5, 6)), words=ON_OFF, snmp=port(20, 8), enc=onoff),
    "swport flow-ctrl": Spec(cli=(("swport ge{t}",), "flow-ctrl {v}", (1, 2)), words=ON_OFF, snmp=port(7, 3), enc=onoff),
    "swport admin": Spec(cli=(("swport ge{t}",), "admin {v}", (1, 2)), words=ON_OFF, snmp=port(11, 3), enc=onoff),
    "swport admit-frame": Spec(cli=(("swport ge{t}",), "admit-frame {v}", (1, 2)), words=ADMIT, snmp=port(13, 3),
                               enc=lambda v: {0: 2, 1: 1, 2: 3}.get(v, 4 if v > 2 else 0)),
    "swport outer-tpid": Spec(cli=(("swport ge{t}",), "outer-tpid {v}", (1, 2))),
    # Auto-negotiation, then the speeds, the last 1000 Mbit/s; ge4 is a trunk member (state_cases).
    "swport auto-nego": Spec(cli=(("swport ge{t}",), "{v}", (2, 2)), words={1: "auto-nego"}, snmp=port(6, 2),
                             read=False),
    "swport speed": Spec(cli=(("swport ge{t}",), "{v}", (1, 2)), words=SPEED, snmp=port(4, 3),
                         enc=lambda v: {0: 1, 1: 2, 2: 3, 3: 5}.get(v, 0 if v < 0 else 4), also=(2,), read=False),
    # ge3 runs at 1000 Mbit/s by now: full duplex whatever is asked.
    "swport speed duplex": Spec(cli=(("swport ge{t}",), "speed 100m duplex {v}", (1, 1)), words={0: "half", 1: "full"},
                                snmp=port(5, 3), enc=lambda v: {0: 2, 1: 1}.get(v, 0 if v < 0 else 3), read=False),
    "swport mac-address static vlan": Spec(cli=(("swport ge{t}",), "mac-address static 00-11-22-33-44-{t}{t} vlan {v}",
                                                (5, 6)), out_only=True),
    "swport packet-filter install start-id": Spec(cli=(("swport ge{t}",), "packet-filter install {v}", (7, 7)),
                                                  out_only=True),
    "swport packet-filter install end-id": Spec(cli=(("swport ge{t}",), "packet-filter install 1 {v}", (7, 7)),
                                                out_only=True),
    "trunk def-pri": Spec(cli=(("trunk {t}",), "def-pri {v}", (1, 2))),
    "trunk pvid": Spec(cli=(("trunk {t}",), "pvid {v}", (1, 2))),
    "trunk rate-ctrl egress": Spec(cli=(("trunk {t}",), "rate-ctrl egress {v}", (1, 2))),
    "trunk rate-ctrl ingress": Spec(cli=(("trunk {t}",), "rate-ctrl ingress {v}", (1, 2))),
    "trunk storm-ctrl": Spec(cli=(("trunk {t}",), "storm-ctrl multicast enable {v}", (1, 2))),
    # Ends in the 802.1Q mode the PVIDs above need to come back.
    "swmode vlan": Spec(cli=((), "swmode vlan {v}", (0, 0)), words={1: "enable", 2: "disable"},
                        snmp=(Q + ".4.4.1.0", "i", 0), also=(1,)),
    "swmode pve": Spec(cli=((), "swmode pve {v}", (0, 0)), words=PVE, snmp=(Q + ".1.1.0", "i", 0)),
    "swmode pve diy group add": Spec(cli=((), "swmode pve diy group add {v} ge1", (0, 0)), out_only=True),
    "mac-address aging": Spec(cli=((), "mac-address aging {v}", (0, 0)), snmp=(Q + ".1.3.0", "i", 0)),
    "igmp mode snooping": Spec(cli=((), "igmp mode {v}", (0, 0)), words={1: "snooping", 2: "disable"},
                               snmp=(Q + ".8.1.0", "i", 0)),
    "mirror admin": Spec(cli=((), "mirror admin {v}", (0, 0)), words=ON_OFF, snmp=(Q + ".7.5.0", "i", 0)),
    "mirror dest_port": Spec(cli=((), "mirror dest_port {v}", (0, 0)),
                             words={0: "none", 1: "ge1", 2: "ge2", 3: "ge3", 4: "ge4"}, snmp=(Q + ".7.1.0", "i", 0)),
    "mirror source_port": Spec(out_only=True, snmp=(Q + ".7.2.0", "x", 0)),
    "rstp": Spec(cli=((), "rstp {v}", (0, 0)), words={1: "enable", 2: "disable"}, snmp=(Q + ".6.1.1.0", "i", 0)),
    "rstp bridge priority": Spec(cli=((), "rstp bridge priority p{v}", (0, 0)), snmp=(Q + ".6.1.2.0", "i", 0),
                                 words={v: f"{v}" for v in range(0, 61441, 4096)}),
    "rstp hold-count": Spec(cli=((), "rstp hold-count {v}", (0, 0)), snmp=(Q + ".6.1.5.0", "i", 0)),
    "rstp bridge hellotime": Spec(cli=((), "rstp bridge hellotime {v}", (0, 0)), snmp=(Q + ".6.1.7.0", "i", 0)),
    # The times against one another: their own sequence (see test_rstp_times_against_each_other).
    "rstp bridge maxage": Spec(out_only=True, cli=((), "rstp bridge maxage {v}", (0, 0)), snmp=(Q + ".6.1.3.0", "i", 0)),
    "rstp bridge fdelay": Spec(out_only=True, cli=((), "rstp bridge fdelay {v}", (0, 0)), snmp=(Q + ".6.1.4.0", "i", 0)),
    "rstp port path-cost": Spec(cli=((), "rstp port ge{t} path-cost {v}", (1, 2)), snmp=(RSTP_PORT + ".3.{t}", "i", 3)),
    "rstp port priority": Spec(cli=((), "rstp port ge{t} priority p{v}", (1, 2)), snmp=(RSTP_PORT + ".2.{t}", "i", 3),
                               words={v: f"{v}" for v in range(0, 241, 16)}, enc=lambda v: 1 if v == 0 else v),
    "rstp port edgecfg": Spec(cli=((), "rstp port ge{t} edgecfg {v}", (1, 2)), words=EDGE,
                              snmp=(RSTP_PORT + ".5.{t}", "i", 3), enc=lambda v: v + 1),
    "rstp port p2pcfg": Spec(cli=((), "rstp port ge{t} p2pcfg {v}", (1, 2)), words=P2P,
                             snmp=(RSTP_PORT + ".7.{t}", "i", 3), enc=lambda v: v + 1),
    "rmon history add entry-number": Spec(cli=((), "rmon history add ge{t} {v} 10 30 ops", (1, 2))),
    "rmon history add buckets-number": Spec(cli=((), "rmon history add ge{t} 1{t} {v} 30 ops", (3, 4)),
                                            snmp=(HISTORY + ".3.11", "i", 0), out_only=True),
    "rmon history add interval": Spec(cli=((), "rmon history add ge{t} 2{t} 10 {v} ops", (5, 6)),
                                      snmp=(HISTORY + ".5.11", "i", 0), out_only=True),
    "rmon event add entry-number": Spec(cli=((), "rmon event add {v} ev{v} log ops", (0, 0))),
    "rmon event add type": Spec(cli=((), "rmon event add 1{t} type{t} {v} ops", (1, 2)),
                                words={1: "none", 2: "log", 3: "trap", 4: "log-trap"}, snmp=(EVENT + ".3.2", "i", 0),
                                snmp_out_only=True),
    "rmon history add port": Spec(snmp=(HISTORY + ".2.11", "o", 0), out_only=True),
    "rmon alarm add type": Spec(cli=((), "rmon alarm add 7{t} 1.3.6.1.2.1.16.1.1.1.5.{t} 30 {v} 100 1 10 1 ops", (1, 2)),
                                words={1: "absolute", 2: "delta"}, snmp=(ALARM + ".4.2", "i", 0), snmp_out_only=True),
    "rmon alarm add startup-alarm": Spec(snmp=(ALARM + ".6.2", "i", 0), out_only=True),
    "rmon alarm add alarm-variable": Spec(snmp=(ALARM + ".3.2", "o", 0), out_only=True),
    "rmon event add description": Spec(snmp=(EVENT + ".2.2", "s", 0), out_only=True),
    "rmon owner": Spec(snmp=(EVENT + ".6.2", "s", 0), out_only=True),
    "rmon alarm add entry-number": Spec(cli=((), "rmon alarm add {v} 1.3.6.1.2.1.16.1.1.1.4.{t} 30 delta 100 1 10 1 ops",
                                             (1, 2))),
    "rmon alarm add interval": Spec(cli=((), "rmon alarm add 2{t} 1.3.6.1.2.1.16.1.1.1.4.1 {v} delta 100 1 10 1 ops",
                                         (1, 2)), snmp=(ALARM + ".2.2", "i", 0), out_only=True),
    "rmon alarm add rising-value": Spec(cli=((), "rmon alarm add 3{t} 1.3.6.1.2.1.16.1.1.1.4.1 30 delta {v} 1 10 1 ops",
                                             (1, 2)), out_only=True),
    "rmon alarm add falling-value": Spec(cli=((), "rmon alarm add 4{t} 1.3.6.1.2.1.16.1.1.1.4.1 30 delta 100 1 {v} 1 ops",
                                              (1, 2)), out_only=True),
    "rmon alarm add rising-event": Spec(cli=((), "rmon alarm add 5{t} 1.3.6.1.2.1.16.1.1.1.4.1 30 delta 100 {v} 10 1 ops",
                                             (1, 2)), snmp=(ALARM + ".9.2", "i", 0), out_only=True),
    "rmon alarm add falling-event": Spec(cli=((), "rmon alarm add 6{t} 1.3.6.1.2.1.16.1.1.1.4.1 30 delta 100 1 10 {v} ops",
                                              (1, 2)), snmp=(ALARM + ".10.2", "i", 0), out_only=True),
    "igmp proxy interval": Spec(cli=((), "igmp proxy interval {v}", (0, 0))),
    "igmp proxy max-response-time": Spec(cli=((), "igmp proxy max-response-time {v}", (0, 0))),
    "igmp proxy robustness": Spec(cli=((), "igmp proxy robustness {v}", (0, 0))),
    "igmp proxy sp_count": Spec(cli=((), "igmp proxy sp_count {v}", (0, 0))),
    "igmp proxy sp_interval": Spec(cli=((), "igmp proxy sp_interval {v}", (0, 0)), out_only=True, also=(5000,)),
    # The response less than the interval: each taken at a value that keeps it so.
    "igmp proxy sp_response": Spec(cli=((), "igmp proxy sp_response {v}", (0, 0)), out_only=True, also=(4000,)),
    "dhcp-snooping bind-table delete-time": Spec(cli=((), "dhcp-snooping bind-table delete-time {v}", (0, 0))),
    "dhcp-snooping bind-table write-delay": Spec(cli=((), "dhcp-snooping bind-table write-delay {v}", (0, 0))),
    "dhcp-snooping binding vlan": Spec(cli=((), "dhcp-snooping binding mac 00-11-22-33-55-{t}{t} ip 10.0.5.{t} "
                                            "vlan {v} port ge5", (1, 2))),
    "vlan member add": Spec(out_only=True, snmp=(Q + ".4.3.1.2.300", "x", 0)),
    "acl": Spec(cli=((), "acl {v}", (0, 0)), enters=True),
    "acl rule": Spec(cli=(("acl 8001",), "rule {v}", (0, 0))),
    "acl rule match dscp": Spec(cli=(("acl 2001",), "rule {t} match dscp {v}", (1, 2))),
    "acl rule match tos": Spec(cli=(("acl 2001",), "rule {t} match tos {v}", (3, 4))),
    "acl rule match dst-port": Spec(cli=(("acl 2001",), "rule {t} match dst-port {v}", (5, 6))),
    "acl rule match src-port": Spec(cli=(("acl 2001",), "rule {t} match src-port {v}", (7, 8))),
    "acl rule match vlan": Spec(cli=(("acl 5001",), "rule {t} match vlan {v}", (1, 2))),
    "trunk member add": Spec(out_only=True),
}


def room_rules():
    return {name: r for name, r in setting_rules().items() if ROOM.match(name)}


def typed(cli, spec, t, v):
    """Types the rule's line for value v on target t; None when the value has
    no word to type; else whether it was taken and the answer."""
    if spec.words is not None and v not in spec.words:
        return None
    modes, line, _ = spec.cli
    for m in modes:
        cli.run(m.format(t=t))
    out = cli.run_set(line.format(v=spec.words[v] if spec.words is not None else v, t=t))
    if out and out[0].startswith("not taken"):
        # The editor refused a word: the rest of the line goes with the refused one.
        cli.c.send("\x03\r")
        cli.drain()
    taken = not REFUSED.search(" ".join(out))
    if spec.enters and taken:
        cli.run("exit")
    for _ in modes:
        cli.run("exit")
    return taken, out


def snmp_value(spec, v):
    oid, kind, t = spec.snmp
    if kind == "x":
        return oid.format(t=t), kind, "00" * max(v, 0)
    if kind == "s":
        return oid.format(t=t), kind, "o" * max(v, 0)
    if kind == "o":
        return oid.format(t=t), kind, ".1.3" + ".1" * (v - 2)
    return oid.format(t=t), kind, str(spec.enc(v) if spec.enc else v)


def got(port, oid):
    line = snmp_get(port, oid)
    return line.split(" = ", 1)[1].strip() if " = " in line else None


def running_switch(cli):
    return [l for l in cli.run("show running-config switch") if l.strip()]


def prepare(cli):
    """The state the rows need: the 802.1Q mode, mirroring on, two trunks
    without members, RMON rows for the SNMP range checks, an alarm on a
    history entry past 9999, ACLs with the rules the match rows fill (the
    port rows' with their protocol)."""
    for line in ["swmode vlan enable", "mirror admin enable", "trunk 1", "exit", "trunk 2", "exit",
                 "rmon history add ge8 11 10 30 ops", "rmon event add 2 prepared log ops",
                 "rmon alarm add 2 1.3.6.1.2.1.16.1.1.1.4.8 30 delta 100 1 10 1 ops",
                 "rmon alarm add 9 etherHistoryOctets.12345 30 delta 100 1 10 1 ops",
                 "acl 2001", *[f"rule {n}" for n in range(1, 9)], "rule 5 match ip-protocol tcp",
                 "rule 6 match ip-protocol tcp", "rule 7 match ip-protocol udp", "rule 8 match ip-protocol udp", "exit",
                 "acl 5001", "rule 1", "rule 2", "exit"]:
        cli.run(line)


def edges(spec, rule):
    values = [(v, ok and v not in spec.refuse) for v, ok in rule_edges(rule)]
    if spec.snmp is not None and spec.snmp[1] in "xs":
        values = [(v, ok) for v, ok in values if v >= 0]   # a length
    return [(v, ok) for v, ok in values if not (spec.out_only and ok)] + [(v, True) for v in spec.also]


def set_all(unit, cli, rules):
    """Every row's values over both front ends: the verdicts, and the SNMP
    values read back at once."""
    port = unit.launcher.ports["snmp"]
    verdicts, reads, kept = {}, {}, {}
    for name in [n for n in SPECS if n in rules]:
        rule, spec = rules[name], SPECS[name]
        rows = []
        for v, ok in edges(spec, rule):
            if spec.cli is not None:
                targets = spec.cli[2]
                t = targets[0] if v <= rule["min"] else targets[1]
                r = typed(cli, spec, t, v)
                if r is not None:
                    rows.append(("cli", v, ok, r[0], r[1]))
            if spec.snmp is not None and not (spec.snmp_out_only and ok):
                snmp_ok = ok and (spec.snmp_max is None or v <= spec.snmp_max)
                oid, kind, value = snmp_value(spec, v)
                rc, out = snmp_set(port, oid, kind, value)
                rows.append(("snmp", v, snmp_ok, rc == 0, out))
                if rc == 0 and kind == "i" and spec.read:
                    reads[(name, v)] = (got(port, oid), value)
                    kept[oid] = value
        verdicts[name] = rows
    return verdicts, reads, kept


@pytest.fixture(scope="module")
def trip(tmp_path_factory):
    t = SimpleNamespace()
    with unit_factory(tmp_path_factory) as factory:
        unit = factory(binary="qelolt", onus=0, agent=True)
        port = unit.launcher.ports["snmp"]
        cli = Cli(unit.ports["telnet"])
        t.rules = room_rules()
        t.state = state_cases(unit, cli)
        prepare(cli)
        t.verdicts, t.reads, kept = set_all(unit, cli, t.rules)
        t.rstp = rstp_times(unit, cli)
        t.plus = [cli.run(line) for line, _ in PLUS]
        kept.update({oid: v for oid, v in t.rstp[1].items()})
        kept[ALARM + ".3.9"] = None   # the variable's whole instance
        r = save_and_restart(factory, unit, cli,
                             lambda _, c: ({oid: got(port, oid) for oid in kept}, running_switch(c)),
                             binary="qelolt", onus=0, agent=True)
        (t.before, t.running_before), (t.after, t.running_after) = r.before, r.after
        t.save, t.log = r.save, r.log
        yield t


def state_cases(unit, cli):
    """Each state the rules check, refused by both front ends: the VLAN mode
    off (a GE port's PVID, a VLAN's members, a trunk's VLAN), ge5 (admin),
    a trunk member (flow control); a member's admin state is taken by both."""
    port = unit.launcher.ports["snmp"]
    out = {}

    def both(name, lines, oid, kind, value):
        answers = [cli.run(l) for l in lines]
        rc, snmp = snmp_set(port, oid, kind, value)
        out[name] = (answers, rc, snmp)
    cli.run("swmode vlan disable")
    both("pvid, VLAN mode off", ["swport ge1", "pvid 100", "exit"], PORT_CFG + ".9.1", "i", "100")
    both("VLAN members, VLAN mode off", ["vlan 300", "member add ge1", "exit"], Q + ".4.3.1.2.300", "x", "80")
    both("trunk VLAN, VLAN mode off", ["trunk 1", "vlan add 300 tag", "exit"], Q + ".4.3.1.4.301", "i", "4")
    both("admin of ge5", ["swport ge5", "admin disable", "exit"], PORT_CFG + ".11.5", "i", "2")
    cli.run("trunk 2")
    cli.run("member add ge4")
    cli.run("exit")
    both("flow control of a trunk member", ["swport ge4", "flow-ctrl enable", "exit"], PORT_CFG + ".7.4", "i", "1")
    both("auto-negotiation of a trunk member", ["swport ge4", "auto-nego", "exit"], PORT_CFG + ".6.4", "i", "1")
    both("speed of ge5", ["swport ge5", "speed 100m duplex full", "exit"], PORT_CFG + ".4.5", "i", "2")
    return out


def rstp_times(unit, cli):
    """Max age and forward delay over their whole ranges in an order each
    takes, and against each other refused by both."""
    port = unit.launcher.ports["snmp"]
    maxage, fdelay = Q + ".6.1.3.0", Q + ".6.1.4.0"
    steps = [("cli", "rstp bridge fdelay 30", True), ("snmp", (maxage, "40"), True),
             ("cli", "rstp bridge fdelay 20", False), ("snmp", (fdelay, "20"), False),
             ("cli", "rstp bridge maxage 6", True), ("snmp", (fdelay, "4"), True),
             ("cli", "rstp bridge maxage 7", False), ("snmp", (maxage, "7"), False),
             ("cli", "rstp bridge fdelay 31", False), ("snmp", (fdelay, "3"), False),
             ("snmp", (fdelay, "16"), True), ("cli", "rstp bridge maxage +30", True)]
    results = []
    for kind, what, ok in steps:
        if kind == "cli":
            out = cli.run(what)
            results.append((what, ok, not REFUSED.search(" ".join(out)), out))
        else:
            rc, out = snmp_set(port, what[0], "i", what[1])
            results.append((what, ok, rc == 0, out))
    return results, {maxage: "30", fdelay: "16"}


def test_every_rule_of_the_switch_has_a_row(trip):
    assert sorted(set(trip.rules) ^ set(SPECS)) == []


def test_both_front_ends_give_the_rules_verdict(trip):
    wrong = wrong_verdicts(trip.verdicts)
    assert wrong == [], "\n".join(map(repr, wrong))


def test_taken_values_read_as_set(trip):
    assert wrong_reads(trip.reads) == {}


def test_state_cases_are_refused_by_both(trip):
    wrong = {}
    for name, (answers, rc, snmp) in trip.state.items():
        cli_refused = any(REFUSED.search(" ".join(a)) for a in answers)
        if not cli_refused or rc == 0 or "inconsistentValue" not in snmp:
            wrong[name] = (answers, snmp)
    assert wrong == {}


def test_rstp_times_against_each_other(trip):
    assert [(w, ok, got_, out) for w, ok, got_, out in trip.rstp[0] if ok != got_] == []


def test_values_come_back_after_a_restart(trip):
    assert trip.save and "Done" in trip.save[-1], trip.save
    assert trip.after == trip.before
    assert trip.before[Q + ".6.1.3.0"].endswith(": 30")
    assert [out for out in trip.plus if REFUSED.search(" ".join(out))] == []
    assert [saved for _, saved in PLUS if saved not in [" ".join(l.split()) for l in trip.running_after]] == []
    assert lost_and_gained(trip.running_before, trip.running_after) == ([], [])
    assert replay_problems(trip.log) == []
