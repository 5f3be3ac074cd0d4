"""DHCP snooping on the command line, over telnet against the running unit
with olt-sim's ONUs online: turning it on and off, static and learnt
bindings in the binding-table reports, the settings report, export objects a
killed unit left behind, the upload of the binding file to tftpd-hpa, and
the snooping lines of a switch file replayed at start-up."""
import ctypes
import os
import re

from scapy.layers.dhcp import BOOTP, DHCP
from scapy.layers.inet import IP, UDP
from scapy.layers.l2 import Dot1Q, Ether

from conftest import check_all, cli_session, dump, system_mac, wait_for
from test_cli_rmon import refused

OFF = [" Please enable dhcp snooping first!"]
CLIENT = "02:00:00:00:0c:01"
SERVER = "02:00:00:00:5e:01"
RULE = "-" * 77
HEADER = "     MacAddress      IpAddress       Vlan   Port  Lease(s)   Type     Status"
STATIC_ROW = " 00:11:22:33:44:55   10.0.0.5         10    ge5    -        Static    Valid  "


def controls(w):
    return {int(l.split()[1].split("=")[0]): int(l.split("=")[1]) for l in dump(w, "control")}


def dhcp(op, mtype, options=(), yiaddr="0.0.0.0", src=CLIENT, vid=10):
    client = op == 1
    return (Ether(src=src, dst="ff:ff:ff:ff:ff:ff") / Dot1Q(vlan=vid) /
            IP(src="0.0.0.0" if client else "10.0.0.1", dst="255.255.255.255") /
            UDP(sport=68 if client else 67, dport=67 if client else 68) /
            BOOTP(op=op, chaddr=bytes.fromhex(CLIENT.replace(":", "")), xid=0x4242, yiaddr=yiaddr) /
            DHCP(options=[("message-type", mtype), *options, "end"]))


def table(rows, count, rule=RULE):
    """A binding-table report: its head, the rows, the closing rule."""
    return [RULE, f" database entries count: {count:<4d}     database entries delete time: 300 (s)", RULE,
            HEADER, rule, *rows, RULE]


# ---- System V export objects, as a unit killed in the middle of a show leaves them ----

_libc = ctypes.CDLL(None, use_errno=True)
IPC_CREAT = 0o1000


def _key(path, proj=1):
    """The unit's IPC key of a path: FNV-1a over its device, inode and project, 31 bits."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.touch(exist_ok=True)
    st = os.stat(path)
    h = 0xCBF29CE484222325
    for v in (st.st_dev, st.st_ino, proj):
        for _ in range(8):
            h = ((h ^ (v & 0xFF)) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
            v >>= 8
    return ((h ^ (h >> 31)) & 0x7FFFFFFF) or 1


def leave_export_objects(root):
    shm = _libc.shmget(_key(root / "tmp" / "dhcp_snooping"), ctypes.c_size_t(0x50000), IPC_CREAT | 0o644)
    sem = _libc.semget(_key(root / "tmp" / "dhcp_snoopinglock"), 1, IPC_CREAT | 0o644)
    assert shm >= 0 and sem >= 0, ctypes.get_errno()


def export_objects_left(root):
    shm = _libc.shmget(_key(root / "tmp" / "dhcp_snooping"), ctypes.c_size_t(0), 0)
    sem = _libc.semget(_key(root / "tmp" / "dhcp_snoopinglock"), 0, 0)
    return shm >= 0, sem >= 0


def test_snooping_bindings_and_reports(units, wire, cli_telnet, unit_root):
    # Export objects left under the reports' keys before the start.
    leave_export_objects(unit_root)
    p = units(onus=2, binary="qelolt").proc
    w = wire
    cli = cli_session(cli_telnet)

    # Off: every command but the on/off one refuses, the reports too.
    def off(line):
        assert cli.run(line) == OFF
    check_all(["dhcp-snooping vlan add 1,11-27,4094", "show dhcp-snooping configuration",
               "show dhcp-snooping bind-table all", "dhcp-snooping port ge1 trust",
               "dhcp-snooping binding mac 00-11-22-33-44-55 ip 10.0.0.5 vlan 10 port ge5"], off)
    assert 95 not in controls(w)
    assert cli.run("dhcp-snooping admin enable") == ["Set dhcp snooping admin status to enable successfully."]
    assert controls(w).get(95) == 1 and controls(w).get(96) == 1

    # The first report after the start succeeds: the old objects went.
    assert cli.run("show dhcp-snooping bind-table all") == table(
        [f" {system_mac(unit_root).upper()}   192.168.8.100    1     cpu    -        Static    Valid  "], 1)
    assert export_objects_left(unit_root) == (False, False)

    # Settings and their report.
    def taken(line):
        assert cli.run(line) == []
    check_all(["dhcp-snooping vlan add 1,11-27,4094", "dhcp-snooping vlan add 10", "dhcp-snooping vlan delete 12",
               "dhcp-snooping option82 admin enable", "dhcp-snooping option82 policy keep",
               "dhcp-snooping option82 remoteId onu-mac", "dhcp-snooping arp-detect enable",
               "dhcp-snooping bind-table write-delay 600", "dhcp-snooping port ge1,ge6-ge8 trust",
               "dhcp-snooping port ge7 untrust"], taken)
    assert cli.run("dhcp-snooping option82 remoteId olt-mac") == []
    assert cli.run("dhcp-snooping vlan add 1,4095") == ["  Error: Bad vlan list.", ""]
    assert cli.run("dhcp-snooping port ge1,ge9 trust") == [" Error: Invalid port list!", ""]
    assert refused(cli, "dhcp-snooping bind-table write-delay 100")
    assert cli.run("show dhcp-snooping configuration") == [
        RULE, " DHCP Snooping Configurations", " " + "-" * 76 + " ",
        " Switch DHCP Snooping status                 : Enable",
        " DHCP Snooping verification of hwaddr status : Disable",
        " DHCP Snooping option82 status               : Enable",
        " DHCP Snooping option82 policy               : Keep",
        " DHCP Snooping option82 remoteId             : OLT MAC",
        " DHCP Snooping database wirte-delay time(s)  : 600",
        " Switch ARP dectection status                : Enable",
        " Switch ARP reply-fast status                : Disable",
        " ", " DHCP Snooping is configured on following vlans :", RULE + " ",
        " 1,10,11,13-27,4094",
        " ", " Port status information:", RULE + " ",
        " Trust port list   : ge6,ge8,ge1", " Untrust port list : ge5,ge7,ge2-ge4", RULE]

    # A static binding, refused forms first.
    assert cli.run("dhcp-snooping binding mac 01-11-22-33-44-55 ip 10.0.0.5 vlan 10 port ge5") == [
        " Invalid mac address!"]
    assert cli.run("dhcp-snooping binding mac 00-11-22-33-44-55 ip 224.0.0.5 vlan 10 port ge5") == [
        " Invalid IP address!"]
    assert cli.run("dhcp-snooping binding mac 00-11-22-33-44-55 ip 10.0.0.5 vlan 10 port ge5") == []
    assert cli.run("dhcp-snooping binding mac 00-11-22-33-44-66 ip 10.0.0.5 vlan 10 port ge5") == [
        " IP address has been used! Please config other IP address!"]
    assert cli.run("show dhcp-snooping bind-table vlan 10 all") == table([STATIC_ROW], 1, " " + "-" * 76)
    assert cli.run("show dhcp-snooping bind-table ip 0.0.0.0") == [" Invalid IP address!"]

    # A binding learnt from an exchange in VLAN 10: ONU 1 of PON 1, the
    # server behind GE 1.
    for line in ("swmode vlan enable", "vlan 10", "member add ge1-ge8 tag", "exit"):
        assert cli.run(line, "epon(vlan-10)# " if line == "vlan 10" else None) == [], line
    for port in (17, 21):
        assert w.ctl(f"link {port} up") == "ok"
    assert p.sim.cmd("packet 0 0 " + bytes(dhcp(1, "discover")).hex()) == "ok"
    assert wait_for(lambda: any(DHCP in f for f in w.frames(21)), 10), w.frames(21)
    w.send(21, dhcp(2, "ack", [("lease_time", 86400)], yiaddr="10.0.0.9", src=SERVER))
    dynamic = re.compile(r" 02:00:00:00:0C:01   10\.0\.0\.9         10    ge5    86\d{3}    Dynamic   Valid  $")
    assert wait_for(lambda: len(cli.run("show dhcp-snooping bind-table vlan 10 all")) == 8, 10)
    rows = cli.run("show dhcp-snooping bind-table vlan 10 all")[5:7]
    assert STATIC_ROW in rows and any(dynamic.match(r) for r in rows), rows
    assert cli.run("show dhcp-snooping bind-table vlan 10 static") == table([STATIC_ROW], 1, " " + "-" * 76)
    got = cli.run("show dhcp-snooping bind-table vlan 10 dynamic")
    assert len(got) == 7 and dynamic.match(got[5]), got
    assert cli.run("show dhcp-snooping bind-table vlan 11 all") == ["There is not any record.", ""]
    assert cli.run("show dhcp-snooping bind-table vlan 5000 all") == ["There is not any record.", ""]

    # A trunk member is left out of the port and binding commands.
    assert cli.run("trunk 1", "epon(trunk-1)# ") == []
    assert cli.run("member add ge3") == []
    assert cli.run("exit", "epon# ") == []
    assert cli.run("dhcp-snooping port ge2-ge3 trust") == ["GE-3 is in trunk, can't be configured here."]
    assert cli.run("dhcp-snooping binding mac 00-11-22-33-44-77 ip 10.0.0.7 vlan 10 port ge3") == [
        "Current port is in trunk, can't be configured here."]
    assert cli.run("show dhcp-snooping configuration")[-3:-1] == [
        " Trust port list   : ge6,ge8,ge1,ge2", " Untrust port list : ge5,ge7,ge3,ge4"]

    # Clearing by type, then the question of turning snooping off.
    assert cli.run("dhcp-snooping bind-table clear vlan 10 dynamic") == []
    assert cli.run("show dhcp-snooping bind-table vlan 10 all") == table([STATIC_ROW], 1, " " + "-" * 76)
    def kept_on(answer):
        cli.c.send("dhcp-snooping admin disable\r")
        cli.c.expect_exact("  Are you sure to continue? (y/n):")
        assert cli.run(answer) == []
        assert controls(w).get(95) == 1
    check_all(["Y", "n", ""], kept_on)
    cli.c.send("dhcp-snooping admin disable\r")
    cli.c.expect_exact("  The saved DHCP snooping configuratons wouldn't be restored after reboot system!\r\n"
                       "  Are you sure to continue? (y/n):")
    assert cli.run("y") == ["Set dhcp snooping admin status to disable successfully."]
    assert 95 not in controls(w)
    assert cli.run("show dhcp-snooping bind-table all") == OFF


# The lines the snooping section of the switch file holds for these settings.
SWITCH_FILE = [
    "dhcp-snooping admin enable",
    "dhcp-snooping option82 admin enable",
    "dhcp-snooping vlan add 10",
    "dhcp-snooping port ge1 trust",
    "dhcp-snooping binding mac 00-11-22-33-44-55 ip 10.0.0.5 vlan 10 port ge5",
]
REPORTS = ["show dhcp-snooping configuration", "show dhcp-snooping bind-table static"]


def test_switch_file_snooping_lines_replay(units, cli_telnet, unit_root):
    p = units(onus=2, binary="qelolt").proc
    cli = cli_session(cli_telnet)
    def typed_in(line):
        assert cli.run(line) == (["Set dhcp snooping admin status to enable successfully."]
                                 if line == SWITCH_FILE[0] else [])
    check_all(SWITCH_FILE, typed_in)
    typed = {line: cli.run(line) for line in REPORTS}
    assert STATIC_ROW in typed["show dhcp-snooping bind-table static"]
    p.stop()
    p.sim.stop()

    (unit_root / "mnt" / "sw.cfg").write_bytes("".join(l + "\r\n" for l in SWITCH_FILE).encode())
    units(onus=2, binary="qelolt")
    cli = cli_session(cli_telnet)
    assert {line: cli.run(line) for line in REPORTS} == typed
    assert "Restore configuration " not in (unit_root / "mnt" / "log.txt").read_text(errors="replace")
