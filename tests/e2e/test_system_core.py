"""System information and system log of a running qelolt: what a unit root's
/mnt files make of the start-up."""
import re

from conftest import check_all, unit_started

LOG_LINE = re.compile(r"^\d\d/\d\d/\d\d \d\d:\d\d:\d\d  \[\d+\] .*\r$")
# The chip's firmware load ends its messages with a bare line feed.
FW_LOAD_LINE = re.compile(r"^\d\d/\d\d/\d\d \d\d:\d\d:\d\d  \[\d+\] "
                          r"\((qelMifLoad|qelStartupCfgLoad|qelMifBuild|qelOltDevUgInit|"
                          r"qelOltImageUpgradeProc)\) [^\r]*$")


def test_wrong_length_system_information_is_reported(start_qelolt, unit_root):
    info = bytes(range(200))
    (unit_root / "mnt" / "sysInfo.dat").write_bytes(info)
    p = start_qelolt()
    assert unit_started(p, "qelSysHandle"), p.output()
    out = p.output()
    assert "[qelSysInfoInit:49]info 200-1385\r\n" in out
    assert out.index("diag_shell: qelSysInit") < out.index("[qelSysInfoInit:49]")
    # The file itself is only read.
    assert (unit_root / "mnt" / "sysInfo.dat").read_bytes() == info


def test_log_lines_have_the_system_form(start_qelolt, unit_root):
    p = start_qelolt()
    assert unit_started(p, "qelSysHandle"), p.output()
    log = (unit_root / "mnt" / "log.txt").read_bytes().decode("latin-1")
    lines = log.split("\n")[:-1]
    assert lines, log

    def system_form(line):
        assert LOG_LINE.match(line) or FW_LOAD_LINE.match(line), "not of the system's form"
    check_all(lines, system_form)
    assert "[qelSysInfoInit" not in log
