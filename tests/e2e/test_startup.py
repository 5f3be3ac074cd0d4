"""Start-up of qelolt on a fresh root: the sequence's steps in order, the
tick thread running, the process staying up until it is stopped."""
import os
import signal
import time

from conftest import wait_for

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
    assert p.wait_output("diag_shell: snmpd_main", timeout=20), p.output()
    out = p.output()
    assert steps_seen(out) == STEPS
    # The SDK's shell start-up (I2C probe) comes before the system's steps.
    assert out.index("found DS1339") < out.index("diag_shell: qelSysLogInit")
    assert wait_for(lambda: "qelSysHandle" in thread_names(p.p.pid), 5)
    # From the system log's own step on, the steps are logged to /mnt/log.txt.
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert [line.split("] ", 1)[1] for line in log.splitlines() if "diag_shell: " in line] == \
        ["diag_shell: " + s for s in STEPS[1:]]
    time.sleep(1.5)
    assert p.p.poll() is None
    p.p.send_signal(signal.SIGTERM)
    assert p.p.wait(5) == 0


def test_ctrl_c_ends_cleanly(start_qelolt):
    p = start_qelolt()
    assert p.wait_output("diag_shell: snmpd_main", timeout=20), p.output()
    p.p.send_signal(signal.SIGINT)
    assert p.p.wait(5) == 0
    assert "exit ****" not in p.output()


def test_sigquit_gives_crash_report_and_status_255(start_qelolt, unit_root):
    p = start_qelolt()
    assert p.wait_output("diag_shell: " + STEPS[-1], timeout=20), p.output()
    time.sleep(0.5)
    p.p.send_signal(signal.SIGQUIT)
    assert p.p.wait(10) == 255
    out = p.output()
    assert "info.si_signo = 3\n" in out
    assert "stack top=0x" in out
    report = unit_root / "mnt" / "crash.txt"
    assert (report.stat().st_mode & 0o777) == 0o600
    assert "* info.si_signo = 3 " in report.read_text(errors="replace")
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert "exit: signal 3," in log
