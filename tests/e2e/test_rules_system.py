"""The system's settings under their rules, as an operator meets them: the
management network, the SNMP communities and destinations, the automatic
backup, the log modules, loop detection, the clock and the sessions. For each
rule (from the product's own list) its lowest and highest values and one past
each, typed over telnet and set with snmpset, give the same verdict over both
front ends; each value SNMP takes reads back as set; after `system save all`
and a restart the SNMP objects, the reports and the running configuration are
the same, and the start logs no failed or refused line. The state cases (an
interface on the other one's network or on the gateway, two equal
communities) are refused by both. The web port, kept in the web server's
own configuration, comes back too, 80 of `system web default-port`
included. One unit and one restart serve the file."""
import bz2
import io
import re
import tarfile
import time
from dataclasses import dataclass
from types import SimpleNamespace

import pytest

from conftest import check_all, rule_edges, setting_rules, snmp_get, snmp_set, unit_factory, wait_for
from test_cfg_round_trip import Cli, replay_problems, save_and_restart

Q = ".1.3.6.1.4.1.47163.1.3.1.2"
NET_IF = ".1.3.6.1.4.1.47163.1.3.2.2.1.1"
REFUSED = re.compile(r"(?i)error|fail|invalid|bad |can't|can not|not exist|not taken|missing|incomplete")
# The rules whose data is the system's: the ones this file must cover.
ROOM = re.compile(r"(exec-timeout|system (date|configurations|ipconfig|loop-detect|snmp|web|log))( |$)")
ON_OFF = {0: "disable", 1: "enable"}
TOP = 4294967295
# The agent caches the interface table for three seconds.
RELOAD = 3.5


def sys(sub):
    return f"{Q}.{sub}.0"


@dataclass
class Spec:
    """How a rule's value is set and read. cli: the line, {v} the value;
    words: the CLI's word for a value (values without one are not typed);
    snmp: (OID, type), type "a" an address, "s" a text of the value's
    length; refuse: values of the range that both refuse; also: more values
    tried."""
    cli: str = None
    words: dict = None
    snmp: tuple = None
    refuse: tuple = ()
    also: tuple = ()
    silent: tuple = ()   # values the command refuses without a word: the report shows nothing changed


SPECS = {
    "exec-timeout": Spec(cli="exec-timeout {v}"),
    "system date ntp interval": Spec(cli="system date ntp interval {v}"),
    "system date ntp timezone hours": Spec(cli="system date ntp timezone + {v} 30"),
    "system date ntp timezone minutes": Spec(cli="system date ntp timezone - 3 {v}"),
    "system configurations auto-backup admin": Spec(cli="system configurations auto-backup admin {v}",
                                                    words=ON_OFF, snmp=(f"{Q}.15.1.1.0", "i")),
    "system configurations auto-backup backup-type": Spec(cli="system configurations auto-backup backup-type {v}",
                                                          words={1: "olt", 2: "onu", 3: "all"},
                                                          snmp=(f"{Q}.15.1.2.0", "i")),
    "system configurations auto-backup interval": Spec(cli="system configurations auto-backup interval {v}",
                                                       snmp=(f"{Q}.15.1.3.0", "i")),
    "system configurations auto-backup server": Spec(cli="system configurations auto-backup server {v}",
                                                     snmp=(f"{Q}.15.1.4.0", "a")),
    "system log admin": Spec(cli="system log admin onu-dyinggasp-alarm {v}", words=ON_OFF,
                             snmp=(f"{Q}.16.2.1.2.3", "i")),
    "system loop-detect auto-shutdown shutdown-delay": Spec(
        cli="system loop-detect admin enable auto-shutdown enable shutdown-delay {v}"),
    "system loop-detect auto-shutdown recover-time": Spec(
        cli="system loop-detect admin enable auto-shutdown enable recover-time {v}"),
    # On the stand-in web server (web_server); `system web default-port` gives 80, kept in FINAL.
    "system web port": Spec(cli="system web port {v}"),
    # The in-band address over both; its mask stays /24 on the command line, the stored one over SNMP.
    # No host holds 255.255.255.255.
    "system ipconfig inband outband ip": Spec(cli="system ipconfig inband {v} 255.255.255.0", snmp=(sys(2), "a"),
                                              refuse=(TOP,)),
    "system ipconfig inband outband netmask": Spec(cli="system ipconfig outband 172.16.0.9 {v}", snmp=(sys(14), "a")),
    "system ipconfig gateway": Spec(cli="system ipconfig gateway {v}", snmp=(sys(4), "a"), silent=(0,),
                                    refuse=(TOP,)),
    "system ipconfig mgmt-vlan": Spec(cli="system ipconfig mgmt-vlan {v}", snmp=(f"{NET_IF}.6.1", "i"),
                                      refuse=(4093, 4094), also=(4093, 4092)),
    "system snmp trap-ip ip-address": Spec(cli="system snmp trap-ip 1 {v}", snmp=(sys(9), "a")),
    # Last: the read-only community the reads use is put back after the edges.
    "system snmp community": Spec(cli="system snmp community read-only {v}", snmp=(sys(5), "s")),
}
# The values the unit keeps for the restart, typed after the edges: the two interfaces swapped,
# the out-band address on the network the in-band one starts on and the in-band address on the
# out-band's, which the saved lines must come back to.
FINAL = ["system ipconfig inband 10.20.0.5 255.255.0.0", "system ipconfig gateway 10.20.0.1",
         "system ipconfig outband 192.168.8.50 255.255.255.0", "system ipconfig inband 192.168.1.5 255.255.255.0",
         "system ipconfig gateway 192.168.1.1", "system ipconfig mgmt-vlan 20",
         "system snmp community read-only garnet", "system snmp trap-ip 1 10.0.0.9", "system web default-port",
         "exec-timeout +30", "system date ntp interval +7200"]
# The saved forms of the lines above typed with a "+".
PLUS_SAVED = ["exec-timeout 30", "system date ntp interval 7200"]
# What both front ends show, read before and after the restart.
KEPT = [sys(n) for n in (2, 3, 4, 8, 9, 10, 11, 13, 14)] + [f"{Q}.15.1.{n}.0" for n in (1, 2, 3, 4)] + \
       [f"{Q}.16.2.1.2.{m}" for m in (1, 2, 3)] + [f"{NET_IF}.{c}.{r}" for c in (3, 4, 5, 6) for r in (1, 2)]
REPORTS = ["show system ipconfig", "show system mgmt-vlan", "show running-config all", "show web service-Port"]
# A web server that binds nothing and ends with the unit that started it.
WEB_STUB = b"#!/bin/sh\nwhile kill -0 $PPID 2>/dev/null; do sleep 1; done\n"


def dotted(v):
    return ".".join(str(v >> s & 255) for s in (24, 16, 8, 0))


def text_of(spec, v):
    """The value as the CLI types it and SNMP writes it: None when it has none."""
    kind = spec.snmp[1] if spec.snmp else "i"
    if kind == "a":
        return dotted(v) if 0 <= v <= TOP else None
    if kind == "s":
        return "c" * v if v >= 0 else None
    return str(v)


def typed(cli, spec, v):
    """Whether the command took value v, and its answer; None when the value
    has no form to type."""
    word = spec.words.get(v) if spec.words is not None else text_of(spec, v)
    if not word:
        return None
    shown = cli.run("show system ipconfig") if v in spec.silent else None
    out = cli.run_set(spec.cli.format(v=word))
    if out and out[0].startswith("not taken"):
        cli.c.send("\x03\r")
        cli.drain()
    if shown is not None and not out:
        return cli.run("show system ipconfig") != shown, out
    return not REFUSED.search(" ".join(out)), out


def got(port, oid):
    line = snmp_get(port, oid)
    return line.split(" = ", 1)[1].strip() if " = " in line else None


def edges(spec, rule):
    return [(v, ok and v not in spec.refuse) for v, ok in rule_edges(rule)] + [(v, v not in spec.refuse)
                                                                               for v in spec.also]


def set_all(port, cli, rules):
    """Every row's values over both front ends: the verdicts, and the SNMP
    values read back at once."""
    verdicts, reads = [], []
    for name, spec in SPECS.items():
        for v, ok in edges(spec, rules[name]):
            r = typed(cli, spec, v)
            if r is not None:
                verdicts.append((name, "cli", v, ok, r[0], r[1]))
            value = text_of(spec, v) if spec.snmp else None
            if value is None:
                continue
            oid, kind = spec.snmp
            rc, out = snmp_set(port, oid, kind, value)
            verdicts.append((name, "snmp", v, ok, rc == 0, out))
            if rc == 0 and kind != "s":
                reads.append((name, v, got(port, oid), value))
    return verdicts, reads


def state_cases(port, cli):
    """Each state the rules check, refused by both front ends, at the
    addresses the unit starts with (out-band 192.168.1.100/24, in-band
    192.168.8.100/24, gateway 192.168.8.1)."""
    cases = [("in-band on the out-band network", "system ipconfig inband 192.168.1.7 255.255.255.0",
              [(sys(2), "a", "192.168.1.7"), (f"{NET_IF}.3.1", "a", "192.168.1.7")]),
             ("out-band on the in-band network", "system ipconfig outband 192.168.8.7",
              [(sys(13), "a", "192.168.8.7"), (f"{NET_IF}.3.2", "a", "192.168.8.7")]),
             ("in-band on the gateway", "system ipconfig inband 192.168.8.1 255.255.255.0",
              [(sys(2), "a", "192.168.8.1")]),
             ("equal communities", "system snmp community read-only lantern", [(sys(5), "s", "lantern")])]
    return {name: (cli.run(line), [snmp_set(port, *b) for b in binds]) for name, line, binds in cases}


def no_host_cases(port, cli):
    """Addresses no host can hold, as the in-band address and as the gateway
    over both front ends, at the addresses the unit starts with (in-band
    192.168.8.0/24, out-band 192.168.1.0/24)."""
    cases = []
    for a in ("0.0.0.0", "255.255.255.255", "224.0.0.1", "127.0.0.1", "192.168.8.255"):
        cases.append((f"in-band {a}", cli.run(f"system ipconfig inband {a} 255.255.255.0"),
                      [snmp_set(port, sys(2), "a", a), snmp_set(port, f"{NET_IF}.3.1", "a", a)]))
    for a in ("255.255.255.255", "224.0.0.1", "127.0.0.1", "192.168.8.255", "192.168.1.255"):
        cases.append((f"gateway {a}", cli.run(f"system ipconfig gateway {a}"),
                      [snmp_set(port, sys(4), "a", a), snmp_set(port, f"{NET_IF}.5.1", "a", a)]))
    return cases


def web_server(root):
    """The stand-in web server in the unit's /opt, as a start unpacks it, and
    in the archive the next start unpacks (its port then the kept copy's)."""
    files = [("lighttpd/sbin/lighttpd", WEB_STUB, 0o755),
             ("lighttpd/config/lighttpd.conf", b"server.port = 8080\n", 0o644)]
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w") as t:
        for name, data, mode in files:
            info = tarfile.TarInfo("web_tmp/opt/" + name)
            info.size, info.mode = len(data), mode
            t.addfile(info, io.BytesIO(data))
            path = root / "opt" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
            path.chmod(mode)
    (root / "mnt" / "web.tar.bz2").write_bytes(bz2.compress(buf.getvalue()))


def reads_of(port, cli):
    shown = {oid: got(port, oid) for oid in KEPT}
    for report in REPORTS:
        shown[report] = cli.run(report)
    return shown


@pytest.fixture(scope="module")
def trip(tmp_path_factory):
    t = SimpleNamespace()
    with unit_factory(tmp_path_factory) as factory:
        unit = factory(binary="qelolt", onus=0, agent=True)
        port = unit.launcher.ports["snmp"]
        cli = Cli(unit.ports["telnet"])
        web_server(unit.root)
        t.web = cli.run("system web enable")
        t.rules = {name: r for name, r in setting_rules().items() if ROOM.match(name)}
        t.state = state_cases(port, cli)
        t.no_host = no_host_cases(port, cli)
        t.start_addresses = cli.run("show system ipconfig")
        t.verdicts, t.reads = set_all(port, cli, t.rules)
        t.final = [(line, cli.run(line)) for line in FINAL]
        t.final.append(("trapDstIpAddr2", snmp_set(port, sys(9), "a", "10.0.0.10")))
        # The agent reads the read-only community again after the line's answer.
        assert wait_for(lambda: got(port, sys(2)) is not None, 10)
        # The interface table answers from a cache the edges' SETs filled.
        time.sleep(RELOAD)
        r = save_and_restart(factory, unit, cli, lambda _, c: reads_of(port, c), binary="qelolt", onus=0, agent=True)
        t.before, t.after, t.save, t.log = r.before, r.after, r.save, r.log
        yield t


def test_every_rule_of_the_room_has_a_row(trip):
    assert sorted(set(trip.rules) ^ set(SPECS)) == []


def test_both_front_ends_give_the_rules_verdict(trip):
    wrong = [(name, end, v, ok, " ".join(map(str, out))[-200:]) for name, end, v, ok, taken, out in trip.verdicts
             if ok != taken]
    assert wrong == [], "\n".join(map(repr, wrong))


def test_taken_values_read_as_set(trip):
    def same(r):
        name, v, shown, value = r
        assert shown is not None and shown.split()[-1] == value, (name, v, shown)
    check_all(trip.reads, same)


def test_state_cases_are_refused_by_both(trip):
    def refused(item):
        name, (answer, sets) = item
        assert REFUSED.search(" ".join(answer)), answer
        for rc, out in sets:
            assert rc != 0 and "inconsistentValue" in out, out
    check_all(sorted(trip.state.items()), refused)


def test_values_come_back_after_a_restart(trip):
    assert [(line, out) for line, out in trip.final[:-1] if REFUSED.search(" ".join(out))] == []
    assert trip.final[-1][1][0] == 0, trip.final[-1]
    assert trip.save and "Done" in trip.save[-1], trip.save
    assert trip.before[sys(13)].endswith("192.168.8.50") and trip.before[sys(2)].endswith("192.168.1.5")
    assert trip.web == []
    assert trip.before["show web service-Port"] == ["  web server port              : 80"]
    running = [" ".join(l.split()) for l in trip.after["show running-config all"]]
    assert [line for line in PLUS_SAVED if line not in running] == []

    def same(k):
        assert trip.after[k] == trip.before[k]
    check_all(sorted(trip.before), same)
    assert replay_problems(trip.log) == []


def test_an_address_no_host_can_hold_is_refused_by_both(trip):
    def refused(case):
        name, answer, sets = case
        assert "Bad value" in " ".join(answer), answer
        for rc, out in sets:
            assert rc != 0 and "wrongValue" in out, out
    check_all(trip.no_host, refused)
    assert [l for l in trip.start_addresses if "Inband" in l or "Gateway" in l] == [
        "Inband IP address     : 192.168.8.100", "Inband IP netmask     : 255.255.255.0",
        "Gateway               : 192.168.8.1"]
