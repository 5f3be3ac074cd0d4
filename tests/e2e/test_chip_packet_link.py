"""qelolt and olt-sim over the packet socket: eth1.4093 is one end of a veth
pair in a network namespace of the test's own, olt-sim's chip the other end.
Skipped where no network namespace can be made (not root)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))


def inner(bin_dir, root):
    """Runs inside the new network namespace."""
    for argv in (["ip", "link", "set", "lo", "up"],
                 ["ip", "link", "add", "eth1.4093", "type", "veth", "peer", "name", "chipside"],
                 ["ip", "link", "set", "eth1.4093", "mtu", "1600", "up"],
                 ["ip", "link", "set", "chipside", "mtu", "1600", "up"]):
        subprocess.run(argv, check=True)
    for d in ("mnt", "tmp", "dev", "broadcom", "etc/qelolt", "var/log"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    ctl = os.path.join(root, "tmp", "olt-sim.ctl")
    sim_log = open(os.path.join(root, "olt-sim.log"), "wb")
    sim = subprocess.Popen([os.path.join(bin_dir, "olt-sim"), "--link", "packet:chipside",
                            "--control", ctl, "--root", root], stdout=sim_log, stderr=sim_log)
    log_path = os.path.join(root, "qelolt.log")
    log = open(log_path, "wb")
    host = subprocess.Popen([os.path.join(bin_dir, "qelolt"), "--sim", "--root", root,
                             "--chip-link", "packet:eth1.4093", "--telnet-port", "2323",
                             "--snmp-port", "1161", "--web-port", "8080"],
                            stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
    ok = False
    end = time.monotonic() + 40  # start-up on a loaded machine; ends at "init olt....OK"
    while time.monotonic() < end and host.poll() is None:
        with open(log_path, "rb") as f:
            # The dots up to 45, then OK; the firmware load's complaint about
            # the missing container (standard error) may come in between.
            if re.search(rb"init olt\.(?:file open error[^\n]*\n)?\.+OK", f.read()):
                ok = True
                break
        time.sleep(0.1)
    for p in (host, sim):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
    if not ok:
        with open(log_path, "rb") as f:
            sys.stdout.write(f.read().decode("latin-1"))
    return 0 if ok else 1


def test_startup_registers_the_chip_over_eth1_4093():
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        pytest.skip("needs root, unshare and ip")
    if subprocess.run(["unshare", "-n", "true"]).returncode != 0:
        pytest.skip("no network namespace here")
    bin_dir = os.environ.get("QEL_BINARY_DIR", os.path.join(HERE, "../../build/test"))
    root = tempfile.mkdtemp(prefix="qel-pkt-")
    try:
        r = subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(__file__),
                            bin_dir, root], capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, r.stdout + r.stderr
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(inner(sys.argv[1], sys.argv[2]))
