"""Saving, showing and defaulting the configuration files over telnet against
the running unit: the bytes a save writes, their replay at the next start,
the running and startup shows, the default and factory commands."""
import os
import re

from conftest import Cli, cli_login, cli_session, cli_unit, dump


def mnt(root, name):
    return root / "mnt" / name


def test_fresh_unit_saves_an_empty_switch_file_and_no_olt_file(start_qelolt, wire, cli_telnet, unit_root):
    p = start_qelolt()
    assert p.wait_output("diag_shell: snmpd_main", timeout=30), p.output()
    cli = cli_session(cli_telnet)
    assert cli.run("show startup-config all") == [""]
    assert cli.run("system save olt") == ["Saving configurations, please wait.... Done"]
    assert mnt(unit_root, "sw.cfg").read_bytes() == b""
    assert os.stat(mnt(unit_root, "sw.cfg")).st_mode & 0o777 == 0o600
    assert not list((unit_root / "mnt").glob("olt-*.cfg"))
    assert not [f for f in (unit_root / "mnt").iterdir() if "~" in f.name or ".tmp" in f.name]


# Typed at the root; a tuple is a mode's block (entry line, its lines).
SETTINGS = [
    "exec-timeout 20",
    # In the file's order: the IGMP mode marks the VLANs of the moment, and
    # the VLAN mode starts the table anew.
    "igmp mode proxy",
    "swmode vlan enable",
    "mac-address aging 600",
    ("acl 3000", ["rule 1", "rule 1 match ip-protocol tcp", "rule 1 match dst-port 80", "rule 1 action deny"]),
    ("swport ge1", ["pvid 100", "vlan add 100-102", "vlan del 1", "vlan add 200,202 tag",
                    "storm-ctrl broadcast enable 1000", "mac-address static 00-11-22-33-44-66 vlan 100"]),
    ("swport ge6", ["rate-ctrl ingress 2048"]),
    ("swport ge2", ["admin disable", "flow-ctrl enable", "def-pri 5", "packet-filter install 3000"]),
    "mirror admin enable",
    "mirror dest_port ge4",
    "mirror source_port ge1 ingress",
    ("trunk 1", ["member add ge3,ge4", "load-balance dst-ip", "vlan add 300 tag"]),
    "rstp bridge maxage 18",
    "rstp bridge fdelay 10",
    'rmon event add 1 "link down" log ops',
    "dhcp-snooping admin enable",
    "dhcp-snooping binding mac 00-11-22-33-44-55 ip 10.0.0.5 vlan 10 port ge5",
    ("multicast-vlan 100", ["igmp program add program-index 1 ip 239.1.1.1"]),
    ("btv", ["igmp user add user-index 1 pon 1 ont 1 vlan 35"]),
    ("multicast-vlan 100", ["igmp member user-index 1"]),
]

HOST = "olt-lab# "
MODEL_TABLES = ["vlan", "ports", "trunk", "mirror", "rate", "mcast"]


def model(w):
    """The model's tables the configuration sets; link states follow the wire."""
    tables = {t: sorted(dump(w, t)) for t in MODEL_TABLES}
    tables["ports"] = [re.sub(r" link=\d", "", l) for l in tables["ports"] if not l.startswith("phy ")]
    # Static entries only; field entries and policers by content, not by id.
    tables["l2"] = [l for l in dump(w, "l2") if "age=" in l or int(l.rsplit("=", 1)[1], 16) & 0x20]
    tables["field"] = sorted(re.sub(r"^(entry|policer) \d+|group=\d+|policer=\d+", "", l) for l in dump(w, "field"))
    return tables


def refused(out):
    return re.search(r"(?i)\berror\b|fail|invalid|not config", " ".join(out))


def configure(cli):
    for item in SETTINGS:
        if isinstance(item, str):
            assert not refused(cli.run(item)), item
            continue
        entry, lines = item
        cli.run(entry)
        for line in lines:
            out = cli.run(line)
            assert not refused(out), (line, out)
        cli.run("exit")
    # Last: the prompt follows the host name.
    assert cli.run("system hostname olt-lab", HOST) == []


def restarted(p, start_qelolt, wire, unit_root):
    p.stop()
    if p.sim:
        p.sim.stop()
    return cli_unit(start_qelolt, wire, unit_root)


def test_saved_switch_file_replays_to_the_same_state(start_qelolt, wire, cli_telnet, unit_root):
    p = cli_unit(start_qelolt, wire, unit_root)
    cli = cli_session(cli_telnet)
    configure(cli)
    assert cli.run("system save olt", HOST) == ["Saving configurations, please wait.... Done"]
    saved = mnt(unit_root, "sw.cfg").read_bytes()
    golden = (os.path.dirname(__file__) + "/golden/sw_cfg_round_trip.cfg")
    if os.environ.get("QEL_GOLDEN_UPDATE"):
        open(golden, "wb").write(saved)
    assert saved == open(golden, "rb").read()
    shown = cli.run("show running-config switch", HOST)
    assert shown == cli.run("show startup-config switch", HOST)
    tables = model(wire)

    restarted(p, start_qelolt, wire, unit_root)
    log = mnt(unit_root, "log.txt").read_text(errors="replace")
    assert "Restore configuration failed" not in log
    c = cli_telnet(rows=200, cols=120)
    cli_login(c, "admin", "vetch", HOST)
    cli = Cli(c)
    assert cli.run("system save olt", HOST) == ["Saving configurations, please wait.... Done"]
    assert mnt(unit_root, "sw.cfg").read_bytes() == saved
    assert cli.run("show running-config switch", HOST) == shown
    assert model(wire) == tables
