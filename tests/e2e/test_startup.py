"""Start-up of qelolt on a fresh root: the sequence's steps in order, the
tick thread running, the process staying up until it is stopped."""
import os
import socket
import subprocess
import signal
import time

from conftest import QELOLT, START_WAIT, unit_started, wait_for

STEPS = ["qelSysLogInit", "qelSysInit", "cli_init", "qelOnuCfgInit", "qelSwitchInit", "qelSwitchRestore", "kpx_knet_init",
         "qelOltInit",
         "qelSwPortReInit", "update_ntp_time",
         "qelSysHandle", "cli_start", "snmpd_main"]


def steps_seen(text):
    return [line[len("diag_shell: "):].rstrip("\r")
            for line in text.split("\n") if line.startswith("diag_shell: ")]


def thread_names(pid):
    names = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


def test_start_up_order_and_stays_up(start_qelolt, unit_root):
    p = start_qelolt()
    assert unit_started(p), p.output()
    out = p.output()
    assert steps_seen(out) == STEPS
    # The SDK's shell start-up (I2C probe) comes before the system's steps.
    assert out.index("found DS1339") < out.index("diag_shell: qelSysLogInit")
    assert wait_for(lambda: "qelSysHandle" in thread_names(p.p.pid), 5)
    # The process keeps its name; the agent runs on a thread of its own.
    ps = subprocess.run(["ps", "-o", "comm=", "-p", str(p.p.pid)], capture_output=True, text=True)
    assert ps.stdout.strip() == "qelolt"
    assert "snmpd" in thread_names(p.p.pid)
    # From the system log's own step on, the steps are logged to /mnt/log.txt.
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert [line.split("] ", 1)[1] for line in log.splitlines() if "diag_shell: " in line] == \
        ["diag_shell: " + s for s in STEPS[1:]]
    time.sleep(1.5)
    assert p.p.poll() is None
    p.p.send_signal(signal.SIGTERM)
    assert p.exited() == 0


def test_ctrl_c_ends_cleanly(start_qelolt):
    p = start_qelolt()
    assert unit_started(p), p.output()
    p.p.send_signal(signal.SIGINT)
    assert p.exited() == 0
    assert "exit ****" not in p.output()


def test_sigquit_gives_crash_report_and_status_255(start_qelolt, unit_root):
    p = start_qelolt()
    assert unit_started(p), p.output()
    time.sleep(0.5)
    p.p.send_signal(signal.SIGQUIT)
    assert p.exited() == 255
    out = p.output()
    assert "info.si_signo = 3\n" in out
    assert "stack top=0x" in out
    report = unit_root / "mnt" / "crash.txt"
    assert (report.stat().st_mode & 0o777) == 0o600
    assert "* info.si_signo = 3 " in report.read_text(errors="replace")
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert "exit: signal 3," in log


def test_taken_snmp_port_ends_the_process_with_an_error(start_qelolt, ports):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as taken:
        taken.bind(("127.0.0.1", ports["snmp"]))
        p = start_qelolt("--listen-address", "127.0.0.1")
        status = p.p.wait(START_WAIT)
    out = p.output()
    assert f'Error opening specified endpoint "udp:127.0.0.1:{ports["snmp"]}"' in out, out[-3000:]
    assert f"SNMP agent: cannot open udp:127.0.0.1:{ports['snmp']}, the process ends" in out, out[-3000:]
    assert status != 0, out[-3000:]
    assert "Sanitizer" not in out, out[-6000:]


def test_taken_telnet_port_is_named_and_the_console_still_serves(qelolt_console, ports):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as taken:
        taken.bind(("127.0.0.1", ports["telnet"]))
        taken.listen(1)
        c = qelolt_console("--listen-address", "127.0.0.1")
        c.expect_exact(f"Bind failed w/ error: 98 - Address already in use, 127.0.0.1:{ports['telnet']}")
        c.expect_exact("ErrLog:  Error Level=3\t"
                       f"[telnet server: bind 127.0.0.1:{ports['telnet']}: Address already in use]")
        c.expect_exact("Username:")
        c.send("root\r")
        c.expect_exact("Password:")
        c.send("tusk418\r")
        c.expect_exact("epon# ")
        c.send("who\r")
        c.expect("Console      root ")
        c.expect_exact("epon# ")


def test_missing_chip_link_names_the_option(unit_root, ports):
    r = subprocess.run([QELOLT, "--sim", "--root", str(unit_root), "--telnet-port", str(ports["telnet"]),
                        "--snmp-port", str(ports["snmp"])], stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, errors="replace", timeout=60)
    assert r.returncode in (8, 9), r.stdout[-3000:]
    assert "OLT chip link packet:eth1.4093: " in r.stdout and "--chip-link" in r.stdout, r.stdout[-3000:]
    assert "Sanitizer" not in r.stdout + r.stderr, (r.stdout + r.stderr)[-6000:]


def test_chip_link_with_nothing_behind_it_is_named_once(start_qelolt, unit_root):
    """A --chip-link unix:PATH with no olt-sim there: the first failed send
    names the link and what it waits for; the sends that fail after it (a
    hello a second) are held back, not printed one line each."""
    path = str(unit_root / "tmp" / "nobody.sock")
    p = start_qelolt("--chip-link", "unix:" + path)
    named = f"OLT chip link unix:{path}: nothing at {path} ("
    assert p.wait_output(named, timeout=START_WAIT), p.output()[-3000:]
    time.sleep(4)  # three hellos or more
    out = p.output()
    assert out.count(named) == 1, out[-3000:]
    assert f"waiting for the chip there (olt-sim --link unix:{path}, or name another with --chip-link)" \
        in out, out[-3000:]
    assert out.count("sendto error") == 1, out[-3000:]
