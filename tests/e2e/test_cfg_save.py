"""Saving, showing and defaulting the configuration files over telnet against
the running unit: the bytes a save writes, their replay at the next start,
the running and startup shows, the default and factory commands."""
import os
import time
import re

from conftest import Cli, check_all, cli_login, cli_session, close_child, dump, unit_started, wait_for


def mnt(root, name):
    return root / "mnt" / name


def test_fresh_unit_saves_an_empty_switch_file_and_no_olt_file(start_qelolt, wire, cli_telnet, unit_root):
    p = start_qelolt()
    assert unit_started(p), p.output()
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
    # Proxy mode first: it marks only the VLANs of the moment, so the VLANs
    # made later keep forwarding unknown multicast, each saved with its own
    # policy.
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
    def taken(item):
        if isinstance(item, str):
            out = cli.run(item)
            assert not refused(out), out
            return
        entry, lines = item
        cli.run(entry)
        outs = [(line, cli.run(line)) for line in lines]
        cli.run("exit")
        assert [(line, out) for line, out in outs if refused(out)] == []
    check_all(SETTINGS, taken, lambda item: item if isinstance(item, str) else item[0])
    # Last: the prompt follows the host name.
    assert cli.run("system hostname olt-lab", HOST) == []


def restarted(p, units):
    p.stop()
    if p.sim:
        p.sim.stop()
    return units(onus=2, binary="qelolt").proc


def test_saved_switch_file_replays_to_the_same_state(units, wire, cli_telnet, unit_root):
    p = units(onus=2, binary="qelolt").proc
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

    restarted(p, units)
    log = mnt(unit_root, "log.txt").read_text(errors="replace")
    assert "Restore configuration " not in log
    c = cli_telnet(rows=200, cols=120)
    cli_login(c, "admin", "vetch", HOST)
    cli = Cli(c)
    assert cli.run("system save olt", HOST) == ["Saving configurations, please wait.... Done"]
    assert mnt(unit_root, "sw.cfg").read_bytes() == saved
    assert cli.run("show running-config switch", HOST) == shown
    assert model(wire) == tables

    # "system save all": a dot for each of the three writers and the eight ONUs.
    out = cli.run("system save all", HOST)
    assert mnt(unit_root, "sw.cfg").read_bytes() == saved
    assert out == ["Saving configurations, please wait." + "." * 11 + " Done"], out


STORED = ["account.tdb", "sw.cfg", "auth.cfg", "snmpd.conf", "olt-1-2.cfg", "link-1-1-3-1.cfg", "startup.cfg"]
TRAP_CONF = ("agentaddress udp:127.0.0.1:161\n"
             "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
             "rocommunity garnet default -V qelepon\n"
             "rwcommunity lantern default -V qelepon\n"
             "trap2sink 127.0.0.1:{port} garnet\n")


def stored_files(root, conf=""):
    for name in STORED:
        if name == "snmpd.conf" and conf:
            mnt(root, name).write_text(conf)
        elif name != "account.tdb" or not mnt(root, name).exists():
            mnt(root, name).write_bytes(b"exit\r\n" if name != "account.tdb" else b"")


def left(root):
    return sorted(n for n in STORED if mnt(root, n).exists())


def test_default_answered_no_keeps_running_yes_reboots(start_qelolt, cli_telnet, unit_root, ports, trap_receiver):
    stored_files(unit_root, TRAP_CONF.format(port=trap_receiver.port))
    mnt(unit_root, "account.tdb").unlink()
    p = start_qelolt()
    assert unit_started(p), p.output()
    cli = cli_session(cli_telnet)
    cli.c.send("system default switch\r")
    cli.c.expect_exact("\r\nReboot the system now<y/n>?")
    assert cli.run("n") == []
    assert left(unit_root) == sorted(set(STORED) - {"sw.cfg", "account.tdb"})
    assert cli.run("show exec-timeout") != []
    cli.c.send("system default auth\r")
    cli.c.expect_exact("Reboot the system now<y/n>?")
    cli.c.send("y\r")
    assert p.exited() == 0
    assert "auth.cfg" not in left(unit_root)
    assert wait_for(lambda: any(".1.7.1.1.2.1" in t and "admin" in t for t in trap_receiver.traps()), 5), \
        trap_receiver.traps()


def test_factory_removes_every_stored_file_and_empties_the_bindings(start_qelolt, cli_telnet, unit_root,
                                                                    trap_receiver):
    p = start_qelolt()
    assert unit_started(p), p.output()
    stored_files(unit_root, TRAP_CONF.format(port=trap_receiver.port))
    for pon in range(1, 5):
        mnt(unit_root, f"olt-1-{pon}.macTable").write_bytes(b"\x00\x0a\x7e\x00\x00\x01" + b"\0" * 378)
    c = cli_telnet(cols=120)
    cli_login(c, "root", "tusk418")
    c.send("qel-sys factory\r")
    c.expect_exact("Reboot the system now<y/n>?")
    assert left(unit_root) == []
    assert [pon for pon in range(1, 5) if mnt(unit_root, f"olt-1-{pon}.macTable").read_bytes() != b""] == []
    c.send("y\r")
    assert p.exited() == 0
    assert not [t for t in trap_receiver.traps() if ".1.7.1.1.2" in t]


MAIN_CARD_OPERATE = ".1.3.6.1.4.1.47163.1.3.1.5.1.7.0"
SYS_OPERATE = ".1.3.6.1.4.1.47163.1.3.1.2.12.0"


def test_snmp_saves_replays_and_defaults(start_qelolt, cli_telnet, unit_root, ports):
    from conftest import snmp_cmd, wait_agent
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    cli = cli_session(cli_telnet)
    assert cli.run("exec-timeout 30") == []
    rc, out = snmp_cmd("snmpset", ports["snmp"], "lantern", MAIN_CARD_OPERATE, "i", "4")
    assert rc == 0, out
    assert mnt(unit_root, "sw.cfg").read_bytes() == b"exec-timeout 30 \r\n"
    assert mnt(unit_root, "auth.cfg").exists()
    # A replay of the stored file (written by hand here) sets what it holds.
    mnt(unit_root, "sw.cfg").write_bytes(b"exec-timeout 45 \r\n")
    rc, out = snmp_cmd("snmpset", ports["snmp"], "lantern", MAIN_CARD_OPERATE, "i", "5")
    assert rc == 0, out
    assert "45" in " ".join(cli.run("show exec-timeout"))
    # Default: the answer leaves first, then the six sets go and the unit ends.
    stored_files(unit_root)
    rc, out = snmp_cmd("snmpset", ports["snmp"], "lantern", SYS_OPERATE, "i", "3")
    assert rc == 0, out
    assert p.exited() is not None
    assert left(unit_root) == ["startup.cfg"]


def test_running_shows_at_once_print_whole_copies(start_qelolt, cli_telnet, unit_root):
    p = start_qelolt()
    assert unit_started(p), p.output()
    a, b = cli_session(cli_telnet), cli_session(cli_telnet)
    for n in range(1, 40):
        a.run(f'rmon event add {n} "event {n}" log ops')
    a.c.send("show running-config all\r")
    b.c.send("show running-config all\r")
    shows = []
    for cli in (a, b):
        cli.c.expect_exact("epon# ", timeout=20)
        shows.append([l for l in cli.c.before.replace("\r\n", "\n").split("\n")[1:] if l])
    assert shows[0] == shows[1]
    assert len([l for l in shows[0] if l.startswith("rmon event add")]) == 39
    assert not list((unit_root / "tmp").glob("*.cfg.tmp"))


def test_a_save_killed_at_any_moment_leaves_one_whole_version(start_qelolt, cli_telnet, unit_root):
    import random
    import signal
    versions = {b"", b"system hostname alt \r\n"}
    rng = random.Random(59)
    for _ in range(4):
        # Until a save has finished there is no file: a kill before the
        # first one leaves none, which is the version before it.
        before = mnt(unit_root, "sw.cfg").exists()
        p = start_qelolt()
        assert unit_started(p), p.output()
        assert not [f.name for f in (unit_root / "mnt").iterdir() if f.name.startswith("sw.cfg") and f.name != "sw.cfg"]
        c = cli_telnet(cols=120)
        cli_login(c, "admin", "vetch", "# ")
        c.send("system hostname alt\rsystem save olt\rsystem hostname epon\rsystem save olt\r" * 30)
        time.sleep(rng.uniform(0.2, 1.5))
        p.p.send_signal(signal.SIGKILL)
        p.p.wait()
        if before or mnt(unit_root, "sw.cfg").exists():
            assert mnt(unit_root, "sw.cfg").read_bytes() in versions
        p.stop()
        p.sim.stop()
        close_child(c)
