"""System settings over telnet against the running unit: loop detection, the
access control, the MTU and the loop period on the switch model; log modules,
levels and the copies to telnet sessions; SNMP communities and destinations
with the net-snmp tools and snmptrapd; the debug accounts; the web server's
start, stop and port; and the saved lines of these settings replayed at
start."""
import os
import random
import re
import shutil
import socket
import subprocess
import time

import pytest

from conftest import (LIGHTTPD, Proc, check_all, cli_admin, cli_login, cli_run, close_child, dump, free_port,
                      port_field, snmp_answers, tcp_listening, telnet, telnet_ready, unit_started,
                      wait_agent, wait_for)

P = ".1.3.6.1.4.1.47163.1.3"
ONU_ONLINE_STATUS = P + ".6.0.7"
PROMPT = "epon# "
CONF = ("agentaddress udp:127.0.0.1:161\n"
        "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
        "rocommunity garnet default -V qelepon\n"
        "rwcommunity lantern default -V qelepon\n"
        "trap2sink {sink} garnet\n")


def run(c, line):
    return cli_run(c, line, PROMPT)


def refused(c, line):
    """Types a line the session may not use (the engine refuses its words as
    they are typed) and waits for the refusal."""
    c.send(line + "\r")
    c.expect(r"Error: [^\r\n]*\r\n")
    c.expect_exact(PROMPT)


def log_text(root):
    path = root / "mnt" / "log.txt"
    return path.read_bytes().decode("latin-1") if path.exists() else ""


def notifications(receiver, trap_oid):
    """(binding, value) after sysUpTime and snmpTrapOID of each notification of that kind."""
    out = []
    for t in receiver.traps():
        binds = t.split("\t")
        if len(binds) >= 3 and binds[1].endswith("= OID: " + trap_oid):
            out.append(tuple(binds[2].split(" = ", 1)))
    return out


def start_trapd(tmp_path, address):
    """snmptrapd on address (host:port); None where it cannot bind."""
    d = tmp_path / "snmptrapd"
    d.mkdir(exist_ok=True)
    conf = d / "snmptrapd.conf"
    conf.write_text("disableAuthorization yes\n")
    env = dict(os.environ, SNMP_PERSISTENT_DIR=str(d), MIBS="")
    p = Proc(["snmptrapd", "-f", "-Lo", "-C", "-c", str(conf), "-On", "-F", "TRAP %v\n", "udp:" + address],
             d / "snmptrapd.log", env=env)
    p.traps = lambda: [l[5:] for l in p.output().splitlines() if l.startswith("TRAP ")]
    if not p.wait_output("NET-SNMP version", 10):
        p.stop()
        return None
    return p


def field_entries(w):
    return [l for l in dump(w, "field") if l.startswith("entry ") and " installed=1 " in l]


# ---------------------------------------------------------------- switch settings

def test_loop_detection_access_control_and_mtu(units, wire, unit_root, cli_telnet):
    unit = units(onus=2)
    w, op = unit.wire, unit.op
    a = cli_admin(cli_telnet)
    line = "system loop-detect admin enable auto-shutdown enable shutdown-delay 0 pon-shutdown"
    before = field_entries(w)
    assert run(a, line) == ""
    assert run(a, line) == ""
    added = [e for e in field_entries(w) if e not in before]
    assert len(added) == 1 and "=0x8400/0xffff" in added[0], added
    show = run(a, "show system loop-detect")
    assert show.endswith("  Loop port auto shutdown : enable\r\n  Loop PON port shutdown  : shutdown\r\n"
                         "  Loop port shutdown delay: 0s\r\n  Loop port recover time  : never\r\n"), show

    # GE 1 and GE 2 (switch ports 21, 22) only in VLAN 100.
    for l in ("kpx_8021Q_vlan_set 1", "kpx_vlan_create 100 1", "kpx_vlan_member_add 100 21 1",
              "kpx_vlan_member_add 100 22 1", "kpx_vlan_member_del 1 21", "kpx_vlan_member_del 1 22"):
        assert op(l) == "ok 0", l
    assert w.ctl("link 21 up") == "ok" and w.ctl("link 22 up") == "ok"
    assert len(w.wait(21, 2, timeout=5)) >= 2
    # Root stretches the period: no second frame within seconds.
    r = cli_telnet(cols=200)
    cli_login(r, "root", "tusk418")
    assert run(r, "debug loop-detect 600") == ""
    time.sleep(1.2)
    w.clear()
    time.sleep(3)
    assert w.count(21) <= 1, w.frames(21)
    assert run(r, "debug loop-detect 1") == ""
    assert len(w.wait(21, 2, timeout=5)) >= 2

    # The port's own frames coming back: found, and disabled at once.
    assert w.ctl("reflect 22 on") == "ok"
    assert wait_for(lambda: port_field(w, 22, "enable") == "0", 10)
    assert " Detected loop form GE 2(VLAN 100).\r\n" in log_text(unit_root)
    assert port_field(w, 21, "enable") == "1"
    # The session got the lines before the file did.
    assert wait_for(lambda: " GE 2 was disabled success" in log_text(unit_root), 5)
    assert "GE 2 was disabled success" in run(a, "")

    # Access control: four addresses, the fifth refused; on, the system MAC's
    # cache entry goes and the out-band and access rules come.
    def added(n):
        assert run(a, f"system access-control access-ip-add 10.0.0.{n} 255.255.255.0") == \
            f"  Add system access IP 10.0.0.{n} success.\r\n"
    check_all(range(1, 5), added)
    assert run(a, "system access-control access-ip-add 10.0.0.5") == \
        "  Add system access IP error : access table is full.\r\n"
    assert [l.split()[1] for l in dump(w, "cache")] == ["0", "2"]
    count = len(field_entries(w))
    assert run(a, "system access-control admin enable") == "  Enable system access control success.\r\n"
    assert [l.split()[1] for l in dump(w, "cache")] == ["2"]
    # The out-band rule (port 2 to the out-band address) joins; the access
    # rules are installed again in place of their own.
    rules = field_entries(w)
    assert len(rules) == count + 1, rules
    assert len([e for e in rules if " q13=0x4/0x1ffffff q10=0xc0a80164/0xffffffff " in e]) == 1, rules
    assert len([e for e in rules if " q9=0xa00000" in e and "/0xffffff00 " in e]) == 4, rules
    assert run(a, "system access-control admin enable") == "  Make configuration repeatedly.\r\n"
    assert run(a, "system access-control admin disable") == "  Disable system access control success.\r\n"
    assert [l.split()[1] for l in dump(w, "cache")] == ["0", "2"]
    assert len(field_entries(w)) == count - 4

    assert run(a, "system mtu 2021") == ""
    assert {p: port_field(w, p, "frame_max") for p in range(5, 25)} == {p: "2039" for p in range(5, 25)}
    assert run(a, "show system mtu") == "  MTU : 2021\r\n"


# ---------------------------------------------------------------- log modules and levels

LOG_CONFIG = ("-" * 77 + "\r\n"
              " syslog logfile level  : informational\r\n"
              " syslog terminal level : informational\r\n"
              " syslog telnet level   : {telnet}\r\n"
              + "-" * 77 + "\r\n"
              "  module                      admin\r\n"
              "  onu-on-off-line             {onoff}\r\n"
              "  onu-dyinggasp-alarm         enable\r\n"
              "  onu-uni-loopback-alarm      enable\r\n"
              + "-" * 77 + "\r\n")


@pytest.fixture
def trapd(tmp_path):
    port = free_udp()
    p = start_trapd(tmp_path, f"127.0.0.1:{port}")
    assert p
    p.port = port
    yield p
    p.stop()


def free_udp():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_log_modules_levels_and_the_copies_to_sessions(units, unit_root, cli_telnet, trapd):
    (unit_root / "mnt" / "snmpd.conf").write_text(CONF.format(sink=f"127.0.0.1:{trapd.port}"))
    p = units(onus=2, binary="qelolt", switch_wire=False, online=False).proc
    assert wait_for(lambda: len(notifications(trapd, ONU_ONLINE_STATUS)) >= 8, 60), trapd.traps()
    a = cli_admin(cli_telnet)
    b = cli_admin(cli_telnet)
    assert run(a, "show system log config") == LOG_CONFIG.format(telnet="errors", onoff="enable")

    # The ONU coming online now is neither copied nor logged.
    assert run(a, "system log admin onu-on-off-line disable") == "  Configure system log success.\r\n"
    assert p.sim.cmd("onu add 0 2") == "ok"
    assert wait_for(lambda: len(notifications(trapd, ONU_ONLINE_STATUS)) >= 9, 20), trapd.traps()
    time.sleep(1)
    assert "onu-1-1-3 " not in log_text(unit_root)
    assert "online..." not in run(a, "")
    assert run(a, "show system log config") == LOG_CONFIG.format(telnet="errors", onoff="disable")

    # A level-6 line passes the telnet level 3 by no session.
    assert run(a, "system date manual soon") == ""
    assert "Recognized TIME formats:" in log_text(unit_root)
    assert "Recognized" not in run(b, "")
    # At informational it reaches them, on a fresh line where the user types.
    assert run(a, "system log level telnet informational") == "  Configure system log success.\r\n"
    b.send("show sys")
    b.expect_exact("show sys")
    a.send("system date manual soon\r")
    b.expect_exact("Recognized TIME formats:\r\n")
    assert re.fullmatch(r"\r\n\d\d/\d\d/\d\d \d\d:\d\d:\d\d  \[\d+\] ", b.before), b.before
    a.expect_exact(PROMPT)
    assert "Recognized TIME formats:" in a.before
    b.send("\r")
    b.expect_exact(PROMPT)
    assert run(a, "show system log config") == LOG_CONFIG.format(telnet="informational", onoff="disable")


# ---------------------------------------------------------------- SNMP and the debug accounts

def test_snmp_communities_destinations_and_debug_traps(start_qelolt, unit_root, ports, cli_telnet, tmp_path):
    # Destination 1 is typed by address only (port 162): snmptrapd listens on
    # a loopback address of its own so that parallel runs do not meet.
    host = f"127.{random.randint(1, 254)}.{random.randint(1, 254)}.{random.randint(2, 254)}"
    trapd = start_trapd(tmp_path, host + ":162")
    if trapd is None:
        pytest.skip("cannot listen on port 162")
    try:
        (unit_root / "mnt" / "snmpd.conf").write_text(CONF.format(sink="0.0.0.0"))
        p = start_qelolt()
        assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
        a = cli_admin(cli_telnet)
        assert run(a, "system snmp community read-write garnet") == (
            "Set snmp community failed: the read-only and the read-write community differ!\r\n")
        assert run(a, "system snmp community read-only public1") == ""
        assert wait_for(lambda: snmp_answers(ports["snmp"], "public1"), 10)
        assert not snmp_answers(ports["snmp"], "garnet")
        assert run(a, f"system snmp trap-ip 1 {host}") == ""
        assert run(a, "show system snmp") == (" Read-only community  : ********\r\n"
                                               " Read-write community : ********\r\n"
                                               f" Trap IP 1            : {host}\r\n")
        assert "public1" not in run(a, "show system snmp")

        # Root sends a notification on demand: ONU 5 of PON 1.
        r = cli_telnet(cols=200)
        cli_login(r, "root", "tusk418")
        assert run(r, "debug trap onuOnlineStatusChange 1 1 5 1") == ""
        assert wait_for(lambda: notifications(trapd, ONU_ONLINE_STATUS), 10), trapd.traps()
        assert notifications(trapd, ONU_ONLINE_STATUS) == [(P + ".4.1.1.11.1.1.5", "INTEGER: 1")]

        # print-oam is the debug account's alone; admin has no debug rows.
        refused(r, "debug print-oam enable")
        d = cli_telnet(cols=200)
        cli_login(d, "debug", "plank907")
        assert run(d, "debug print-oam enable") == "oam pkt print opened.\r\n"
        assert run(d, "debug print-oam disable") == "oam pkt print closed.\r\n"
        refused(a, "debug trap onuOnlineStatusChange 1 1 6 1")
        time.sleep(1)
        assert len(notifications(trapd, ONU_ONLINE_STATUS)) == 1
    finally:
        trapd.stop()


# ---------------------------------------------------------------- the web server

def http_ok(port):
    import urllib.request
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/index.html", timeout=2) as r:
            return r.read() == b"qel web\n"
    except OSError:
        return False


def test_web_server_start_stop_and_port(start_qelolt, unit_root, ports, cli_telnet, tmp_path):
    if not os.access(LIGHTTPD, os.X_OK):
        pytest.skip("lighttpd is not installed")
    from test_web_server import store_web_archive
    store_web_archive(unit_root, ports["web"])
    p = start_qelolt()
    assert p.wait_output("init web server ......................................OK", 60), p.output()[-3000:]
    assert wait_for(lambda: http_ok(ports["web"]), 10)
    assert telnet_ready(p, ports["telnet"]), p.output()
    a = cli_admin(cli_telnet)
    assert run(a, "system web enable") == "Error: Web Server is already enabled!\r\n"
    assert run(a, "show web service-Port") == f"  web server port              : {ports['web']}\r\n"

    # Another process named lighttpd is no business of the unit's.
    decoy_bin = tmp_path / "lighttpd"
    shutil.copy("/bin/sleep", decoy_bin)
    decoy = subprocess.Popen([str(decoy_bin), "300"])
    try:
        assert run(a, "system web disable") == ""
        assert wait_for(lambda: not tcp_listening(ports["web"]), 10)
        assert not http_ok(ports["web"])
        assert decoy.poll() is None
        assert run(a, "system web disable") == "Error: Web Server is already disabled!\r\n"
        assert run(a, "system web enable") == ""
        assert wait_for(lambda: http_ok(ports["web"]), 10)
        assert decoy.poll() is None
    finally:
        decoy.kill()
        decoy.wait()

    port = free_port(span=(8000, 9999))  # the command's range
    assert run(a, f"system web port {port}") == ""
    def one_port(f):
        text = (unit_root / f).read_bytes()
        assert f"server.port = {port}\r\n".encode() in text and text.count(b"server.port") == 1, text
    check_all(["opt/lighttpd/config/lighttpd.conf", "mnt/lighttpd.conf"], one_port)
    assert wait_for(lambda: http_ok(port), 10)
    assert not http_ok(ports["web"])
    assert run(a, "show web service-Port") == f"  web server port              : {port}\r\n"

    # The kept copy brings the port back after a restart.
    p.stop()
    p = start_qelolt()
    assert p.wait_output("init web server ......................................OK", 60), p.output()[-3000:]
    assert wait_for(lambda: http_ok(port), 10)


class TestWebCommandsWithoutTheServer:
    """One unit without the web server's files for the commands."""

    @pytest.fixture(scope="class")
    def session(self, shared_units):
        unit = shared_units(onus=[], binary="qelolt", switch_wire=False)
        c = telnet(unit.ports["telnet"], cols=200)
        cli_login(c, "admin", "vetch")
        yield c
        close_child(c)

    @pytest.mark.parametrize("line", ["system web enable", "system web disable", "system web default-port",
                                      "show web service-Port"])
    def test_refused(self, session, line):
        assert run(session, line) == "Error: Web Server file is not exist!\r\n"


# ---------------------------------------------------------------- replay

SAVED = (b"system date ntp timezone - 5 30\r\n"
         b"system mtu 1800\r\n"
         b"system access-control admin enable\r\n"
         b"system access-control access-ip-add 10.0.0.7 255.255.255.0\r\n"
         b"system loop-detect admin enable auto-shutdown enable shutdown-delay 30 recover-time 60 pon-shutdown\r\n"
         b"system log admin onu-dyinggasp-alarm disable\r\n"
         b"system log level telnet informational\r\n"
         b"system snmp community read-only public1\r\n"
         b"system snmp trap-ip 2 10.1.1.1\r\n")


def test_saved_settings_replayed_at_start(start_qelolt, wire, unit_root, ports, cli_telnet):
    (unit_root / "mnt" / "snmpd.conf").write_text(CONF.format(sink="0.0.0.0"))
    (unit_root / "mnt" / "sw.cfg").write_bytes(SAVED)
    p = start_qelolt("--switch-wire", wire.dir)
    assert unit_started(p), p.output()
    assert "Restore configuration" not in log_text(unit_root)
    a = cli_admin(cli_telnet)
    assert run(a, "show system ntp-info").endswith("  ntp timezone                     : -05:30\r\n")
    assert run(a, "show system mtu") == "  MTU : 1800\r\n"
    assert port_field(wire, 24, "frame_max") == "1818"
    assert run(a, "show system access-control") == (
        "-" * 77 + "\r\n  Access control admin : enable\r\n " + "-" * 76 + "\r\n"
        "  Access IP  : 10.0.0.7, MASK : 255.255.255.0\r\n" + "-" * 77 + "\r\n")
    # Access control stays on in the switch: no cache entry for the system MAC.
    assert [l.split()[1] for l in dump(wire, "cache")] == ["2"]
    assert run(a, "show system loop-detect") == (
        "  Loop detect             : enable\r\n  Loop port auto shutdown : enable\r\n"
        "  Loop PON port shutdown  : shutdown\r\n  Loop port shutdown delay: 30s\r\n"
        "  Loop port recover time  : 60s\r\n")
    log = run(a, "show system log config")
    assert " syslog telnet level   : informational\r\n" in log
    assert "  onu-dyinggasp-alarm         disable\r\n" in log and "  onu-on-off-line             enable\r\n" in log
    assert run(a, "show system snmp") == (" Read-only community  : ********\r\n"
                                           " Read-write community : ********\r\n"
                                           " Trap IP 2            : 10.1.1.1\r\n")
    assert wait_agent(p, ports["snmp"], "public1"), p.output()[-3000:]
