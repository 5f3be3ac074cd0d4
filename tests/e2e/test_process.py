import subprocess

from conftest import QELOLT


def test_help_lists_platform_options():
    r = subprocess.run([QELOLT, "--help"], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0
    assert "--web-port" not in r.stdout
    for opt in ("--root", "--chip-link", "--switch-wire", "--telnet-port", "--snmp-port", "--sim"):
        assert opt in r.stdout


def test_bad_option_is_refused():
    # The web server's port is the unit's own setting, not an option.
    for args, named in ((["--snmp-port", "x"], "--snmp-port"), (["--web-port", "8080"], "--web-port")):
        r = subprocess.run([QELOLT, *args], capture_output=True, text=True, timeout=30)
        assert r.returncode == 2, args
        assert named in r.stderr, args
