"""System operations over telnet: the CPU report, the route trace, user
accounts, the log file's listings, flush and upload, the reboot with its
notification, the host name rule over SNMP and the replay of the saved
time-out and host name after a restart."""
import datetime
import os
import re
import shutil
import time

import pytest

from conftest import cli_admin, cli_login, cli_run, snmp_cmd, telnet_ready, wait_agent, wait_for

P = "epon# "
CPU = ".1.3.6.1.4.1.47163.1.3.1.1.8.0"   # sysCpuUtilization
REBOOT_TRAP = ".1.3.6.1.4.1.47163.1.3.6.0.19"
CONF = ("agentaddress udp:127.0.0.1:161\n"
        "rocommunity garnet default\n"
        "rwcommunity lantern default\n"
        "trap2sink 127.0.0.1:{port} garnet\n")
# The unit keeps a file only with its own view line (the mark at offset 35).
TRAP_CONF = ("agentaddress udp:127.0.0.1:161\n"
             "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
             "rocommunity garnet default -V qelepon\n"
             "rwcommunity lantern default -V qelepon\n"
             "trap2sink 127.0.0.1:{port} garnet\n")


def started(start_qelolt, ports, *extra):
    p = start_qelolt(*extra)
    assert telnet_ready(p, ports["telnet"]), p.output()
    return p


def test_cpu_report_users_and_tracert(start_qelolt, ports, cli_telnet, unit_root):
    started(start_qelolt, ports)
    a = cli_admin(cli_telnet)
    assert re.fullmatch(r"  Utilization         : \d+%\r\n\r\n", cli_run(a, "show system cpu", P))
    r = cli_telnet(cols=200)
    cli_login(r, "root", "tusk418")
    assert re.fullmatch(r"  Utilization         : \d+%\r\n"
                        r"  Load Average\(1min\)  : \d+\.\d\d\r\n"
                        r"  Load Average\(5min\)  : \d+\.\d\d\r\n"
                        r"  Load Average\(15min\) : \d+\.\d\d\r\n\r\n", cli_run(r, "show system cpu", P))

    # Accounts over the built account actions.
    cli_run(a, "system user add lab2 0", "Enter new password (length:1-15):")
    cli_run(a, "pw7", "Confirm new password (length:1-15):")
    cli_run(a, "pw7", P)
    assert "lab2" in cli_run(a, "show system user", P)
    cli_run(a, "system user delete lab2", P)
    assert "lab2" not in cli_run(a, "show system user", P)

    # A host that is not an address or a plain name runs nothing.
    assert cli_run(a, "tracert 1;touch_x", P) == "invalid host\r\n"
    assert not list(unit_root.rglob("touch_x")) and not os.path.exists("touch_x")
    # The ICMP trace needs root and traceroute (scripts/deps installs it).
    if os.geteuid() != 0 or not shutil.which("traceroute"):
        pytest.skip("tracert's trace needs root and traceroute")
    out = cli_run(a, "tracert 127.0.0.1", P)
    # Each line of traceroute, its line feed included, then " \r".
    pieces = out.split(" \r")
    assert pieces[0].startswith("traceroute to 127.0.0.1"), out
    assert len(pieces) >= 3 and all(p.endswith("\n") for p in pieces[:-1]), out
    assert pieces[-1].strip() == "", out


def test_hostname_rule_over_snmp(start_qelolt, ports, unit_root):
    (unit_root / "mnt" / "snmpd.conf").write_text(CONF.format(port=1))
    p = started(start_qelolt, ports)
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    rc, out = snmp_cmd("snmpset", ports["snmp"], "lantern", ".1.3.6.1.2.1.1.5.0", "s", "a b")
    assert rc != 0 and "wrongValue" in out, out
    rc, out = snmp_cmd("snmpset", ports["snmp"], "lantern", ".1.3.6.1.2.1.1.5.0", "s", "lab-2")
    assert rc == 0, out
    rc, out = snmp_cmd("snmpget", ports["snmp"], "garnet", ".1.3.6.1.2.1.1.5.0")
    assert 'STRING: "lab-2"' in out, out


def write_log(root, lines):
    path = root / "mnt" / "log.txt"
    path.write_bytes(b"".join(l.encode() + b"\r\n" for l in lines))
    return path


def test_log_listings_and_flush(start_qelolt, ports, cli_telnet, unit_root):
    started(start_qelolt, ports)
    a = cli_admin(cli_telnet)
    lines = [f"12/14/26 10:00:{i:02d}  [7] line {i:02d}" for i in range(1, 41)]
    lines[4] = "12/14/26 10:00:05  [7] onu-1-1-1 (llid-0,mac-00-0a-5e-00-00-00,ctc-30)online..."
    lines[9] = "12/14/26 10:00:10  [7] onu-1-1-1 (ctc-30) offline..."
    lines[11] = "12/14/26 10:00:12  [7] Dying Gasp Alarm onu-1-1-1"
    write_log(unit_root, lines)

    a.send("show system log all\r")
    a.expect(r"More\?\(-\d\d%-\)")
    shown = a.before
    assert lines[15] + "\r\n" in shown and lines[16] not in shown
    a.send(" ")
    a.expect(r"More\?\(-\d\d%-\)")
    page = a.before
    assert lines[16] in page and lines[31] in page and lines[32] not in page
    a.send("\r")
    a.expect(r"More\?\(-\d\d%-\)")
    assert lines[32] in a.before and lines[33] not in a.before
    a.send("q")
    a.expect_exact(P)
    assert lines[33] not in a.before

    assert cli_run(a, "show system log tail 3", P) == "".join(l + "\r\n" for l in lines[-3:])
    assert cli_run(a, "show system log tail 64", P) == "".join(l + "\r\n" for l in lines)
    assert cli_run(a, "show system log type onu-on-off-line", P) == lines[4] + "\r\n" + lines[9] + "\r\n"
    assert cli_run(a, "show system log type onu-dyinggasp-alarm", P) == lines[11] + "\r\n"

    assert cli_run(a, "system log flush", P) == "Flush log file successfully!\r\n"
    # Logging goes on into the emptied file.
    cli_run(a, "system reboot", "Continue <y/n>?")
    cli_run(a, "n", P)
    text = (unit_root / "mnt" / "log.txt").read_bytes()
    assert b"line 01" not in text


def test_snmp_cpu_utilization_is_the_report(start_qelolt, ports, cli_telnet):
    p = started(start_qelolt, ports)
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    a = cli_admin(cli_telnet)
    end = time.monotonic() + 2   # a load for a mean above 0
    while time.monotonic() < end:
        pass

    def report():
        return int(re.fullmatch(r"  Utilization         : (\d+)%\r\n\r\n", cli_run(a, "show system cpu", P)).group(1))
    # The mean moves once a second: read between two reports that agree, the
    # object gives their value.
    for _ in range(10):
        before = report()
        rc, out = snmp_cmd("snmpget", ports["snmp"], "garnet", CPU)
        after = report()
        if before == after:
            break
    assert rc == 0 and before == after, (out, before, after)
    assert out.strip().endswith(f" = INTEGER: {before}"), (out, before)
    assert before > 0


def test_log_backup(start_qelolt, ports, cli_telnet, unit_root, tftpd):
    started(start_qelolt, ports, "--tftp-port", str(tftpd.port))
    a = cli_admin(cli_telnet)
    write_log(unit_root, ["ab"])  # 4 bytes
    assert cli_run(a, "system log backup 127.0.0.1", P) == "No logs to backup! err...\r\n"
    assert not os.listdir(tftpd.folder)
    path = write_log(unit_root, [f"12/14/26 10:00:{i:02d}  [7] line {i}" for i in range(10)])
    out = cli_run(a, "system log backup 127.0.0.1", P)
    name = f"log_bak_epon_1.100_{datetime.date.today():%Y%m%d}.txt"
    assert out == f"Backup local log file to host 127.0.0.1.\r\nRemote filename: {name}.\r\n"
    assert (tftpd.folder / name).read_bytes() == path.read_bytes()
    assert not [n for n in os.listdir(unit_root / "tmp") if n.startswith("cfg_tt")]
    assert not (unit_root / "cfg_tt").exists()


def test_reboot_asks_notifies_and_ends(start_qelolt, ports, cli_telnet, unit_root, trap_receiver):
    (unit_root / "mnt" / "snmpd.conf").write_text(TRAP_CONF.format(port=trap_receiver.port))
    p = started(start_qelolt, ports)
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    a = cli_admin(cli_telnet)
    assert cli_run(a, "system reboot", "Continue <y/n>?") == "System will be restarted.\r\n"
    cli_run(a, "n", P)
    assert cli_run(a, "show exec-timeout", P).startswith("  ")
    cli_run(a, "system reboot", "Continue <y/n>?")
    a.send("y\r")
    assert p.exited() == 0
    assert wait_for(lambda: any(REBOOT_TRAP in t and '"admin"' in t for t in trap_receiver.traps()), 5), \
        trap_receiver.traps()
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert "System restart by user(admin)!" in log and "System restart by cli command!" in log


def test_saved_timeout_and_hostname_replayed(start_qelolt, ports, cli_telnet, unit_root):
    (unit_root / "mnt" / "sw.cfg").write_text("exec-timeout 30 \nsystem hostname lab1 \n")
    started(start_qelolt, ports)
    a = cli_telnet(cols=200)
    cli_login(a, "admin", "vetch", prompt="lab1# ")
    assert cli_run(a, "show exec-timeout", "lab1# ") == "  The timeout value is 30 min.\r\n"
