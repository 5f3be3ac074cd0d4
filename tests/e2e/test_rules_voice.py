"""The ONU voice settings' rules, round trip: every voice rule the product
lists has a row here. Each setting line is set at its rule's lowest values on
some ONUs and at its highest on others, over the CLI on PON ports 1-2 and over
SNMP on PON ports 3-4; one past each edge is refused by both front ends (over
SNMP a declared subset of a 32-bit rule is its signed half). Every value taken
reads the same in the reports and over SNMP, before and after `system save
all` and a restart, the running configuration is the same, and the start logs
no refused or failed line. One unit, one restart."""
import time
from dataclasses import dataclass

import pytest

from conftest import setting_rules, snmp_cmd, snmp_set
from test_cfg_round_trip import Cli as RoundTripCli, REFUSED, replay_problems

IAD = ".1.3.6.1.4.1.47163.1.3.4.11"
H248, SIP = IAD + ".3", IAD + ".4"
RELOAD = 6  # s: a voice table is read from the ONUs again after 5 s without a GET
IP_MODE = {"static": 0, "pppoe": 2}
INT32 = 2 ** 31


@dataclass
class Field:
    rule: str
    kind: str            # "num", "ip", "text" or "enum"
    col: int             # the SNMP column
    label: str = None    # its report line's label; None: not shown (a password)
    words: tuple = ()    # an enum's command words, by value
    shown: tuple = ()    # an enum's report words, by value
    snmp_max: int = None  # the SNMP subset's highest value, where narrower

    def rule_of(self):
        return setting_rules()[self.rule]


@dataclass
class Group:
    name: str
    line: str            # the command, a {} per field
    table: str           # the SNMP table's entry OID
    fields: list
    show: str            # the report: "ctc voip ..." or, in the POTS mode, "pots 1 ctc ..."
    pots: bool = False
    variant: str = None  # the address mode it is saved under

    def index(self, pon, onu):
        return f".1.{pon}.{onu}" + (".1" if self.pots else "")


def n(rule, col, label, **kw):
    return Field(rule, "num", col, label, **kw)


def ip(rule, col, label):
    return Field(rule, "ip", col, label)


def text(rule, col, label=None):
    return Field(rule, "text", col, label)


def enum(rule, col, label, words, shown):
    return Field(rule, "enum", col, label, tuple(words), tuple(shown))


GV = "ctc voip global-config "
HP = "ctc voip h248-config parameter "
SP = "ctc voip sip-config parameter "
PORT0 = SP + "backup-proxy-server reg-server backup-reg-server PortNo"
PORT1 = "ctc voip sip-config parameter proxy-server outbound-server PortNo"
SIP_IP = "ctc voip sip-config parameter <server> IP"


def server(word, ip_col, port_col, ip_label, port_label, port_rule):
    return Group(word, SP + word + " {} {}", SIP + ".1.1",
                 [ip(SIP_IP, ip_col, ip_label), n(port_rule, port_col, port_label)], "ctc voip sip-config")


GROUPS = [
    Group("fax", "ctc voip fax-modem {} {}", IAD + ".5.1",
          [enum("ctc voip fax-modem voiceT38Enable", 1, "FaxModem-Mode", ("t30", "t38"), ("T30", "T38")),
           enum("ctc voip fax-modem voice-fax-modem-control", 2, "FaxModem-Control", ("Negotiation", "auto-vbd"),
                ("Nego", "Auto VDB"))], "ctc voip fax-modem"),
    Group("ip-mode", GV + "ip-mode {}", IAD + ".2.1",
          [enum(GV + "ip-mode", 1, "IADGlobalCfg-IPMode", ("static-ip", "dhcp", "pppoe"),
                ("static ip", "dhcp", "pppoe"))], "ctc voip global-config"),
    Group("static-ip", GV + "static-ip {} {} {}", IAD + ".2.1",
          [ip(GV + "static-ip", 2, "IADGlobalCfg-ip"), ip(GV + "static-ip", 3, "IADGlobalCfg-netmask"),
           ip(GV + "static-ip", 4, "IADGlobalCfg-gateway")], "ctc voip global-config", variant="static"),
    Group("pppoe", GV + "pppoe {} {} {}", IAD + ".2.1",
          [enum(GV + "pppoe mode", 5, "IADGlobalCfg-PppoeMode", ("auto", "chap", "pap"), ("auto", "CHAP", "PAP")),
           text(GV + "pppoe username password", 6, "IADGlobalCfg-Pppoeuser"),
           text(GV + "pppoe username password", 7)], "ctc voip global-config", variant="pppoe"),
    Group("voice-tag", GV + "tagged-handle {} {} {} {}", IAD + ".2.1",
          [enum(GV + "tagged-handle tagged-mode", 8, "VoiceTag-mode", ("transparent", "tag", "vlan-stacking"),
                ("transparent", "tag", "vlan-stacking")),
           n(GV + "tagged-handle voice-CVlan voice-SVlan", 9, "VoiceTag-CVLAN"),
           n(GV + "tagged-handle voice-CVlan voice-SVlan", 10, "VoiceTag-SVLAN"),
           n(GV + "tagged-handle voice-priority", 11, "VoiceTag-priority")], "ctc voip global-config"),
    Group("h248-heartbeat", "ctc voip h248-config heartbeat {} {} {}", H248 + ".1.1",
          [enum("ctc voip h248-config heartbeat heartbeat-mode", 9, "H248Param-Heartbeatmode",
                ("closed", "china-ctc"), ("close", "china CTC")),
           n("ctc voip h248-config heartbeat heartbeat-cycle", 10, "H248Param-Heartbeatcycle"),
           n("ctc voip h248-config heartbeat heartbeat-count", 11, "H248Param-Heartbeatcount")],
          "ctc voip h248-config"),
    Group("h248-parameter", HP + "{} {} {} {} {} {} {}", H248 + ".1.1",
          [n(HP + "MGPortNo MgcComPortNo Backup-MgcComPortNo", 1, "H248Param-MGPortNum"),
           ip(HP + "MGCIP Backup-MgcIp", 2, "H248Param-MGCIP"),
           n(HP + "MGPortNo MgcComPortNo Backup-MgcComPortNo", 3, "H248Param-MgcComPortNo"),
           enum(HP + "RegMode", 7, "H248Param-regMode", ("ip-addr", "domain-name", "device-name"),
                ("ip Address", "domain-name", "device-name")),
           text(HP + "MID", 8, "H248Param-mid"),
           ip(HP + "MGCIP Backup-MgcIp", 4, "H248Param-MGCBackupIP"),
           n(HP + "MGPortNo MgcComPortNo Backup-MgcComPortNo", 5, "H248Param-MGCBackupComPortNo")],
          "ctc voip h248-config"),
    Group("rtp-tid", "ctc voip h248-rtp-tid {} {} {} {} {}", H248 + ".3.1",
          [n("ctc voip h248-rtp-tid number-of-RTP-TID", 1, "H248RtpTid-num"),
           text("ctc voip h248-rtp-tid RTP-TID-Prefix", 2, "H248RtpTid-prefix"),
           n("ctc voip h248-rtp-tid RTP-TID-Digit-Begin", 3, "H248RtpTid-digit", snmp_max=INT32 - 1),
           enum("ctc voip h248-rtp-tid RTP-TID-Mode", 4, "H248RtpTid-mode", ("alignment", "no-alignment"),
                ("alignment", "no-alignment")),
           n("ctc voip h248-rtp-tid RTP-TID-Digit-Length", 5, "H248RtpTid-length")], "ctc voip h248-rtp-tid"),
    Group("sip-heartbeat", "ctc voip sip-config heartbeat {} {} {}", SIP + ".1.1",
          [enum("ctc voip sip-config heartbeat heartbeatSwitch", 14, "SipConfig-Heartbeatmode",
                ("enable", "disable"), ("Enable", "Disable")),
           n("ctc voip sip-config heartbeat heartbeatCycle", 15, "SipConfig-Heartbeatcycle"),
           n("ctc voip sip-config heartbeat heartbeatCount", 16, "SipConfig-Heartbeatcount")],
          "ctc voip sip-config"),
    Group("sip-misc", SP + "misc {} {}", SIP + ".1.1",
          [n(SP + "misc MGPortNo", 1, "SipConfig-MGPortNo"),
           n(SP + "misc RegInterval", 13, "SipConfig-regInterval", snmp_max=INT32 - 1)], "ctc voip sip-config"),
    server("proxy-server", 2, 3, "SipConfig-proxyIp", "SipConfig-proxyPortNo", PORT1),
    server("backup-proxy-server", 4, 5, "SipConfig-backupProxyIp", "SipConfig-backupProxyPort", PORT0),
    server("reg-server", 7, 8, "SipConfig-regIp", "SipConfig-regPortNo", PORT0),
    server("backup-reg-server", 9, 10, "SipConfig-backupRegIp", "SipConfig-backupRegPort", PORT0),
    server("outbound-server", 11, 12, "SipConfig-outBoundIp", "SipConfig-outBoundPort", PORT1),
    Group("pots-admin", "ctc admin {}", IAD + ".8.1",
          [enum("pots ctc admin", 2, "Admin-State", ("disable", "enable"), ("Disable", "Enable"))],
          "pots 1 ctc status", pots=True),
    Group("user-tid", "ctc h248-user-tid {}", H248 + ".2.1",
          [text("pots ctc h248-user-tid", 2, "H248-UserTid")], "pots 1 ctc h248-user-tid", pots=True),
    Group("sip-user", "ctc sip-user-config {} {} {}", SIP + ".2.1",
          [text("pots ctc sip-user-config user-account user-password", 1, "SipUser-account"),
           text("pots ctc sip-user-config user-name", 2, "SipUser-user"),
           text("pots ctc sip-user-config user-account user-password", 3)], "pots 1 ctc sip-user-config",
          pots=True),
]

# The ONU (PON port, ONU id) of each front end, edge and address mode.
ONUS = {("cli", "lo", "static"): (1, 1), ("cli", "hi", "static"): (1, 2),
        ("cli", "lo", "pppoe"): (2, 1), ("cli", "hi", "pppoe"): (2, 2),
        ("snmp", "lo", "static"): (3, 1), ("snmp", "hi", "static"): (3, 2),
        ("snmp", "lo", "pppoe"): (4, 1), ("snmp", "hi", "pppoe"): (4, 2)}


def is_voice(rule):
    return rule.startswith("ctc voip ") or rule.startswith("pots ctc ")


def edge(f, front, which):
    r = f.rule_of()
    if which == "lo":
        return r["min"]
    return min(r["max"], f.snmp_max) if front == "snmp" and f.snmp_max else r["max"]


def pasts(f, front):
    """The values one past each edge a front end can write."""
    r = f.rule_of()
    lo, hi = r["min"] - 1, edge(f, front, "hi") + 1
    if f.kind == "enum":
        return [] if front == "cli" else [lo, hi]   # the command's words are the choice
    if f.kind == "ip":
        return [lo] if lo >= 0 else []
    if f.kind == "text":
        return [v for v in (lo, hi) if v >= 0]
    if front == "snmp" and hi >= INT32:
        return [lo]
    if front == "cli" and lo < 0:
        return [hi]   # the command line takes no sign
    return [lo, hi]


def dotted(v):
    return ".".join(str(v >> s & 0xFF) for s in (24, 16, 8, 0))


def cli_word(f, v):
    if f.kind == "ip":
        return dotted(v)
    if f.kind == "text":
        return "x" * v if v else '""'
    if f.kind == "enum":
        return f.words[v]
    return str(v)


def snmp_bind(g, f, pon, onu, v):
    oid = f"{g.table}.{f.col}{g.index(pon, onu)}"
    if f.kind == "ip":
        return [oid, "a", dotted(v)]
    if f.kind == "text":
        return [oid, "s", "x" * v]
    if g.name == "pots-admin":
        v = 2 if v == 1 else 1 if v == 0 else v + 1   # 2 enabled, 1 disabled
    return [oid, "i", str(v)]


def expected(f, v):
    """What a value reads as: the text of its length, else the number."""
    return "x" * v if f.kind == "text" else v


def groups_of(variant):
    return [g for g in GROUPS if g.variant in (None, variant)]


# ---- the two front ends

class Telnet:
    """The round trip's telnet session: a line the editor or the parser does
    not take answers "not taken" or its error, and is cleared."""

    def __init__(self, port):
        self.cli = RoundTripCli(port)

    def run(self, line):
        return self.cli.run_set(line)

    def in_mode(self, g, pon, onu, line):
        entered = [f"olt {pon}", f"onu {onu}"] + (["pots 1"] if g.pots else [])
        for e in entered:
            self.cli.run(e)
        out = self.run(line)
        for _ in entered:
            self.cli.run("exit")
        return out

    def report(self, g, pon, onu):
        """The report's "label : value" lines of the group's ONU."""
        lines = self.run(f"show olt {pon} onu {onu} {g.show}")
        return {k.strip(): v.strip() for k, v in (l.split(":", 1) for l in lines if ":" in l)}

    def close(self):
        self.cli.close()


def cli_set(t, g, pon, onu, values):
    out = t.in_mode(g, pon, onu, g.line.format(*(cli_word(f, v) for f, v in zip(g.fields, values))))
    return not REFUSED.search(" ".join(out)), out


def snmp_group_set(port, g, pon, onu, values):
    binds = [b for f, v in zip(g.fields, values) for b in snmp_bind(g, f, pon, onu, v)]
    rc, out = snmp_set(port, *binds)
    return rc == 0, out


def cli_read(f, shown):
    if f.kind == "enum":
        return f.shown.index(shown) if shown in f.shown else shown
    if f.kind == "ip":
        a = [int(x) for x in shown.split(".")]
        return a[0] << 24 | a[1] << 16 | a[2] << 8 | a[3]
    if f.kind == "text":
        return shown
    return int(shown.rstrip("s"))


def snmp_read(g, f, answer):
    kind, _, v = answer.partition(": ")
    if f.kind == "text":
        return v.strip('"') if kind == "STRING" else ""
    if f.kind == "ip":
        return cli_read(f, v)
    v = int(v)
    if g.name == "pots-admin":
        return 1 if v == 2 else 0
    return v % 2 ** 32 if f.snmp_max else v


def snmp_row(port, g, pon, onu):
    oids = [f"{g.table}.{f.col}{g.index(pon, onu)}" for f in g.fields]
    rc, out = snmp_cmd("snmpget", port, "garnet", *oids, timeout=10)
    values = dict(l.split(" = ", 1) for l in out.strip().splitlines() if " = " in l)
    return [values.get(o, "") for o in oids]


def reads(t, port):
    """What both front ends read of every ONU's settings: {(onu, group, field index): (cli, snmp)}."""
    got = {}
    for (front, edge_, variant), (pon, onu) in ONUS.items():
        reports = {}
        for g in groups_of(variant):
            if g.show not in reports:
                reports[g.show] = t.report(g, pon, onu)
            row = snmp_row(port, g, pon, onu)
            for i, f in enumerate(g.fields):
                shown = reports[g.show].get(f.label) if f.label else None
                got[(pon, onu, g.name, i)] = (None if shown is None else cli_read(f, shown),
                                              snmp_read(g, f, row[i]) if f.label else None)
    return got


def running(t):
    return [l for l in t.run("show running-config all") if l.strip() and not l.startswith("slot-")]


@pytest.fixture(scope="class")
def trip(shared_units):
    class T:
        pass
    t = T()
    unit = shared_units(onus=2, binary="qelolt", agent=True)
    port = unit.port
    cli = Telnet(unit.ports["telnet"])
    t.verdicts, t.values = [], {}
    # Over the CLI first: the SNMP sets load the voice tables after the CLI's changes.
    for front in ("cli", "snmp"):
        for (f_, which, variant), (pon, onu) in ONUS.items():
            if f_ != front:
                continue
            mode = [g for g in GROUPS if g.name == "ip-mode"][0]
            plan = [(mode, [IP_MODE[variant]])] + [
                (g, [edge(f, front, which) for f in g.fields]) for g in groups_of(variant) if g is not mode]
            for g, values in plan:
                ok, out = (cli_set(cli, g, pon, onu, values) if front == "cli"
                           else snmp_group_set(port, g, pon, onu, values))
                t.verdicts.append((front, g.name, values, True, ok, out))
                for i, v in enumerate(values):
                    if g.fields[i].label:   # a password reads back over neither front end
                        t.values[(pon, onu, g.name, i)] = expected(g.fields[i], v)
                if which != "lo" or (g.variant is None and variant != "static"):
                    continue   # each front end refuses each group's pasts on one ONU
                for i, f in enumerate(g.fields):   # one past each edge, the other values taken
                    for past in pasts(f, front):
                        bad = values[:i] + [past] + values[i + 1:]
                        ok, out = (cli_set(cli, g, pon, onu, bad) if front == "cli"
                                   else snmp_group_set(port, g, pon, onu, bad))
                        t.verdicts.append((front, f.rule, bad, False, ok, out))
    # Numbers typed with a "+": the CLI's high static ONU keeps the values it has.
    g = [g for g in GROUPS if g.name == "sip-misc"][0]
    values = [edge(f, "cli", "hi") for f in g.fields]
    out = cli.in_mode(g, *ONUS[("cli", "hi", "static")], g.line.format(*(f"+{v}" for v in values)))
    t.verdicts.append(("cli", "+N", values, True, not REFUSED.search(" ".join(out)), out))
    time.sleep(RELOAD)
    t.before = reads(cli, port)
    t.running_before = running(cli)
    t.save = cli.run("system save all")
    cli.close()
    unit.proc.stop()
    unit.sim.stop()
    unit = shared_units(again=unit, onus=2, binary="qelolt", agent=True)
    cli = Telnet(unit.ports["telnet"])
    t.after = reads(cli, unit.port)
    t.running_after = running(cli)
    t.log = unit.log()[unit.kept:]
    cli.close()
    return t


class TestVoiceRules:
    def test_every_voice_rule_has_a_row(self):
        listed = {r for r in setting_rules() if is_voice(r)}
        rows = {f.rule for g in GROUPS for f in g.fields}
        assert listed == rows

    def test_both_front_ends_give_the_rules_verdicts(self, trip):
        wrong = [(front, what, values, out) for front, what, values, want, ok, out in trip.verdicts if ok != want]
        assert wrong == [], "\n".join(map(repr, wrong))

    def test_every_value_taken_reads_the_same_over_both_front_ends(self, trip):
        wrong = {k: (v, trip.before.get(k)) for k, v in trip.values.items() if trip.before.get(k) != (v, v)}
        assert wrong == {}

    def test_save_and_restart_bring_every_value_back(self, trip):
        assert trip.save[-1].endswith("Done"), trip.save
        changed = {k: (trip.before[k], trip.after.get(k)) for k in trip.before if trip.after.get(k) != trip.before[k]}
        assert changed == {}
        assert sum("ctc voip" in l for l in trip.running_before) > len(ONUS) * 10
        assert trip.running_after == trip.running_before
        assert replay_problems(trip.log) == []
