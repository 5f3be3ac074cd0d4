import subprocess

from conftest import QELOLT


def test_help_lists_platform_options():
    r = subprocess.run([QELOLT, "--help"], capture_output=True, text=True, timeout=10)
    assert r.returncode == 0
    for opt in ("--root", "--chip-link", "--switch-wire", "--telnet-port", "--snmp-port", "--sim"):
        assert opt in r.stdout


def test_bad_option_is_refused():
    r = subprocess.run([QELOLT, "--snmp-port", "x"], capture_output=True, text=True, timeout=10)
    assert r.returncode == 2
    assert "--snmp-port" in r.stderr
