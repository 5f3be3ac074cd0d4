import subprocess

import pytest

from conftest import QELOLT, check_all


def test_help_lists_platform_options():
    r = subprocess.run([QELOLT, "--help"], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0
    assert "--web-port" not in r.stdout

    def listed(opt):
        assert opt in r.stdout
    check_all(("--root", "--chip-link", "--switch-wire", "--telnet-port", "--snmp-port", "--sim"), listed)


# The web server's port is the unit's own setting, not an option.
@pytest.mark.parametrize("args, named", [pytest.param(["--snmp-port", "x"], "--snmp-port", id="snmp-port-x"),
                                         pytest.param(["--web-port", "8080"], "--web-port", id="web-port")])
def test_bad_option_is_refused(args, named):
    r = subprocess.run([QELOLT, *args], capture_output=True, text=True, timeout=30)
    assert r.returncode == 2, r.stderr
    assert named in r.stderr, r.stderr
