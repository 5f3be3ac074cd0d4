"""The IPTV (BTV) and multicast VLAN settings under their rules, as an
operator meets them over telnet: for each rule (from the product's own list)
its lowest and highest values are taken and one past each refused; an entry
another names stays while it is named; every taken value reads the same in
the reports and the running configuration before and after `system save all`
and a restart, and the start logs no failed or refused line. These commands
have no SNMP objects. One unit and one restart serve the whole file."""
import re
from dataclasses import dataclass
from types import SimpleNamespace

import pytest

from conftest import rule_edges, setting_rules, unit_factory
from test_cfg_round_trip import Cli, lost_and_gained, replay_problems, save_and_restart

REFUSED = re.compile(r"(?i)error|fail|invalid|bad |not exist|not taken|in use")
ROOM = re.compile(r"(btv igmp|multicast-vlan)( |$)")
REPORTS = ["show igmp user all", "show igmp preview all", "show igmp profile all", "show igmp profile profile-index 5",
           "show igmp control all", "show igmp program all", "show igmp multicast-vlan-member all",
           "show vlan all"]


@dataclass
class Spec:
    """How a rule's value is typed: mode lines, the set line with {v} and {t},
    the targets (lowest, highest) that keep the entries apart; enters: the
    line enters a mode of its own; refuse: values of the range a state
    refuses."""
    modes: tuple
    line: str
    targets: tuple = (1, 2)
    enters: bool = False
    refuse: tuple = ()


BTV = ("btv",)
MVLAN = ("multicast-vlan 100",)
SPECS = {
    "btv igmp user add user-index": Spec(BTV, "igmp user add user-index {v} pon 1 ont {t} vlan 30"),
    "btv igmp user add pon": Spec(BTV, "igmp user add user-index 1{t} pon {v} ont 1 vlan 31"),
    "btv igmp user add ont": Spec(BTV, "igmp user add user-index 2{t} pon 2 ont {v} vlan 32"),
    "btv igmp user add vlan": Spec(BTV, "igmp user add user-index 3{t} pon 3 ont 1 vlan {v}"),
    "btv igmp user max-program": Spec(BTV, "igmp user add user-index 4{t} pon 4 ont {t} vlan 34 no-auth {v}"),
    "btv igmp preview-profile add preview-index": Spec(BTV, "igmp preview-profile add preview-index {v} "
                                                            "duration 60 interval 30 count 3"),
    "btv igmp preview-profile add duration": Spec(BTV, "igmp preview-profile add preview-index 1{t} "
                                                       "duration {v} interval 30 count 3", (0, 1)),
    "btv igmp preview-profile add interval": Spec(BTV, "igmp preview-profile add preview-index 1{t} "
                                                       "duration 60 interval {v} count 3", (2, 3)),
    "btv igmp preview-profile add count": Spec(BTV, "igmp preview-profile add preview-index 1{t} "
                                                    "duration 60 interval 30 count {v}", (4, 5)),
    "btv igmp profile add profile-index": Spec(BTV, "igmp profile add profile-index {v}"),
    "multicast-vlan igmp program add program-index": Spec(MVLAN, "igmp program add program-index {v} ip 239.1.1.{t}"),
    # VLAN 4094 is the system's own: no switch VLAN an operator has.
    "multicast-vlan": Spec((), "multicast-vlan {v}", enters=True, refuse=(4094,)),
}

# The state each rule needs: (mode lines, line, taken), in order. An entry
# named by another stays; a user bound to an empty profile too; a preview
# entry keeps the preview profile it was given.
STATE = [
    (BTV, "igmp user add user-index 100 pon 1 ont 9 vlan 35", True),
    (BTV, "igmp user modify user-index 100 max-program 32", True),
    (BTV, "igmp user modify user-index 100 max-program 33", False),
    (BTV, "igmp user modify user-index 100 max-program 0", False),
    (BTV, "igmp profile add profile-index 5", True),
    (BTV, "igmp control bind user-index 100 profile-index 5", True),
    (BTV, "igmp user delete user-index 100", False),
    (BTV, "igmp control bind user-index 101 profile-index 5", False),
    (BTV, "igmp control bind user-index 41 profile-index 6", False),
    (MVLAN, "igmp member user-index 101", False),
    (MVLAN, "igmp member user-index 100", True),
    (MVLAN, "igmp program add program-index 7 range ip 239.7.0.1 to-ip 239.7.0.9", True),
    (MVLAN, "igmp program add program-index 8 ip 239.8.0.1", True),
    (BTV, "igmp profile profile-index 5 add program-index 7 preview 10", True),
    (BTV, "igmp profile profile-index 5 add program-index 8 watch", True),
    (BTV, "igmp profile profile-index 5 modify program-index 8 preview 12", True),
    (BTV, "igmp preview-profile delete preview-index 10", False),
    (BTV, "igmp preview-profile delete preview-index 12", False),
    (MVLAN, "igmp program delete program-index 7", False),
    ((), "no multicast-vlan 100", False),
    # The VLAN a multicast VLAN names stays (VLAN 1 from the edges); the list's other VLANs go.
    (("vlan 100",), "delete 100", False),
    (("vlan 101",), "delete 1,101", False),
    # It keeps a member port, the VLAN's only saved line; a VLAN left with none is no multicast VLAN.
    (("vlan 100",), "member del ge1", False),
    (("swport ge1",), "vlan del 100", False),
    (("vlan 202",), "member add ge2 tag", True),
    (("vlan 202",), "member del ge2", True),
    ((), "multicast-vlan 202", False),
    (("vlan 202",), "delete 202", True),
    # The management VLAN without member ports, which a move would destroy.
    ((), "system ipconfig mgmt-vlan 300", True),
    (("multicast-vlan 300",), "igmp router-port ge2", True),
    ((), "system ipconfig mgmt-vlan 400", False),
    ((), "multicast-vlan 200", False),
    # Numbers typed with a "+".
    (BTV, "igmp user add user-index +120 pon +2 ont +9 vlan +36 no-auth +16", True),
]
# The lines the saved configuration must hold for the state above.
STATE_SAVED = ["igmp user add user-index 100 pon 1 ont 9 vlan 35 no-auth 32",
               "igmp profile profile-index 5 add program-index 7 preview 10",
               "igmp profile profile-index 5 add program-index 8 preview 12",
               "igmp control bind user-index 100 profile-index 5", "igmp member user-index 100",
               "igmp user add user-index 120 pon 2 ont 9 vlan 36 no-auth 16"]


def saved_form(line):
    """A line as the writer writes it: a user with the authority and the
    programs it was given by default; a multicast VLAN as its block's line."""
    if line.startswith("igmp user add") and "auth" not in line:
        return line + " no-auth 8"
    return line


def room_rules():
    return {name: r for name, r in setting_rules().items() if ROOM.match(name)}


def typed(cli, modes, line, enters=False):
    """Types a line in its modes; whether it was taken and the answer."""
    for m in modes:
        cli.run(m)
    out = cli.run(line)
    taken = not REFUSED.search(" ".join(out))
    if enters and taken:
        cli.run("exit")
    for _ in modes:
        cli.run("exit")
    return taken, out


def set_all(cli, rules):
    verdicts = {}
    for name, spec in SPECS.items():
        rule, rows = rules[name], []
        for v, ok in rule_edges(rule):
            ok = ok and v not in spec.refuse
            t = spec.targets[0] if v <= rule["min"] else spec.targets[1]
            line = spec.line.format(v=v, t=t)
            rows.append((line, ok) + typed(cli, spec.modes, line, spec.enters))
        verdicts[name] = rows
    return verdicts


def shown(cli):
    return {show: cli.run(show) for show in REPORTS}


def running(cli):
    return [l for l in cli.run("show running-config all") if l.strip()]


@pytest.fixture(scope="module")
def trip(tmp_path_factory):
    t = SimpleNamespace()
    with unit_factory(tmp_path_factory) as factory:
        unit = factory(binary="qelolt", onus=0)
        cli = Cli(unit.ports["telnet"])
        t.rules = room_rules()
        t.prepared = [cli.run(l) for l in ["swmode vlan enable", "vlan 100", "member add ge1 tag", "exit"]]
        t.verdicts = set_all(cli, t.rules)
        t.state = [(line, ok) + typed(cli, modes, line) for modes, line, ok in STATE]
        r = save_and_restart(factory, unit, cli, lambda _, c: (shown(c), running(c)), binary="qelolt", onus=0)
        (t.reports_before, t.running_before), (t.reports_after, t.running_after) = r.before, r.after
        t.save, t.log = r.save, r.log
        yield t


def test_every_rule_of_the_room_has_a_row(trip):
    assert sorted(set(trip.rules) ^ set(SPECS)) == []


def test_the_edges_take_and_refuse_as_the_rule_says(trip):
    assert [out for out in trip.prepared if out] == []
    wrong = [(name, line, ok, out) for name, rows in trip.verdicts.items() for line, ok, taken, out in rows
             if ok != taken]
    assert wrong == [], "\n".join(map(repr, wrong))


def test_entries_another_names_stay_and_state_is_checked(trip):
    wrong = [(line, ok, out) for line, ok, taken, out in trip.state if ok != taken]
    assert wrong == [], "\n".join(map(repr, wrong))
    assert [l for l in STATE_SAVED if l not in trip.running_before] == []


def test_values_come_back_after_a_restart(trip):
    assert trip.save and "Done" in trip.save[-1], trip.save
    unsaved = [line for name, rows in trip.verdicts.items() for line, ok, _, _ in rows
               if ok and saved_form(line) not in trip.running_before]
    assert unsaved == []
    assert trip.reports_after == trip.reports_before
    assert lost_and_gained(trip.running_before, trip.running_after) == ([], [])
    assert replay_problems(trip.log) == []


