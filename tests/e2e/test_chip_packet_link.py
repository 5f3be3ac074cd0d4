"""qelolt and olt-sim over the packet socket, in a network namespace of the
test's own: eth1.4093 as one end of a veth pair whose other end is olt-sim's
chip, and eth1.4093 as the TAP of the simulated switch's kernel side with
olt-sim's chip on switch port 1. Skipped where no network namespace can be
made (not root)."""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
CHIP_MAC = "00:13:25:00:00:20"  # the chip's source MACs begin 00:13:25


def run_unit(bin_dir, root, sim_link, host_args, checks=lambda: []):
    """Starts olt-sim on sim_link and qelolt with host_args on the root, waits
    for the chip's registration, then runs checks (a list of failures).
    Returns 0 when the chip registered and every check passed."""
    for d in ("mnt", "tmp", "dev", "broadcom", "etc/qelolt", "var/log"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    ctl = os.path.join(root, "tmp", "olt-sim.ctl")
    sim_log = open(os.path.join(root, "olt-sim.log"), "wb")
    sim = subprocess.Popen([os.path.join(bin_dir, "olt-sim"), "--link", sim_link, "--mac", CHIP_MAC,
                            "--control", ctl, "--root", root], stdout=sim_log, stderr=sim_log)
    log_path = os.path.join(root, "qelolt.log")
    log = open(log_path, "wb")
    host = subprocess.Popen([os.path.join(bin_dir, "qelolt"), "--root", root,
                             "--chip-link", "packet:eth1.4093", "--telnet-port", "2323",
                             "--snmp-port", "1161", *host_args],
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
    failures = checks() if ok else ["the chip did not register"]
    for p in (host, sim):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
    if failures:
        print("\n".join(failures))
        with open(log_path, "rb") as f:
            sys.stdout.write(f.read().decode("latin-1"))
    return 1 if failures else 0


def inner_veth(bin_dir, root):
    """eth1.4093 is one end of a veth pair, olt-sim's chip the other (--sim)."""
    for argv in (["ip", "link", "add", "eth1.4093", "type", "veth", "peer", "name", "chipside"],
                 ["ip", "link", "set", "eth1.4093", "mtu", "1600", "up"],
                 ["ip", "link", "set", "chipside", "mtu", "1600", "up"]):
        subprocess.run(argv, check=True)
    return run_unit(bin_dir, root, "packet:chipside", ["--sim"])


def ctl(wire, line):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        s.connect(os.path.join(wire, "ctl"))
        s.sendall(line.encode() + b"\n")
        buf = b""
        while not re.search(rb"(^|\n)(ok[^\n]*|error: [^\n]*)\n$", buf):
            chunk = s.recv(65536)
            if not chunk:
                break
            buf += chunk
    return buf.decode().splitlines()


def inner_wire(bin_dir, root):
    """The unit's own path without --sim: olt-sim's chip on switch port 1 of
    the simulated switch, qelolt's kernel side on TAPs (eth1, eth1.N made by
    vconfig), so the chip registers through VLAN 4093 of the switch, its
    cache entries and filters."""
    wire = os.path.join(root, "wire")
    os.makedirs(wire)
    with open(os.path.join(wire, "ctl.init"), "w") as f:
        f.write("link 1 up\n")

    def checks():
        failures = []
        cache = ctl(wire, "dump cache")
        sysmac = re.search(r"^cache 0 mac=(\S+) ", cache[0]).group(1) if cache else ""
        if [l.split()[1] for l in cache[:-1]] != ["0", "2"] or "mac=01:13:25:00:00:02" not in cache[1]:
            failures.append("cache entries: %r" % cache)
        knet = ctl(wire, "dump knet")
        filters = [l for l in knet if l.startswith("filter ")]
        if len(filters) != 10 or not any("name=eth1 " in l for l in knet):
            failures.append("netif and filters: %r" % knet)
        links = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True).stdout
        for tap in ("eth1", "eth1.4093", "eth1.4094", "eth1.1"):
            if not re.search(rf"^\d+: {re.escape(tap)}: .*link/ether {sysmac} ", links, re.M):
                failures.append(f"{tap} is no TAP with the system MAC {sysmac}: {links}")
        addrs = subprocess.run(["ip", "-o", "-4", "addr"], capture_output=True, text=True).stdout
        for tap, addr in (("eth1.4094", "192.168.1.100/24"), ("eth1.1", "192.168.8.100/24")):
            if not re.search(rf"{re.escape(tap)}\s+inet {addr}", addrs):
                failures.append(f"{tap} has no {addr}: {addrs}")
        if os.path.exists(os.path.join(root, "var", "log", "qelolt-host.log")):
            failures.append("network commands were recorded, not run")
        return failures

    return run_unit(bin_dir, root, "unix:" + os.path.join(wire, "p1.peer"), ["--switch-wire", wire], checks)


SCENES = {"veth": inner_veth, "wire": inner_wire}


def in_namespace(scene):
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        pytest.skip("needs root, unshare and ip")
    if subprocess.run(["unshare", "-n", "true"]).returncode != 0:
        pytest.skip("no network namespace here")
    bin_dir = os.environ.get("QEL_BINARY_DIR", os.path.join(HERE, "../../build/test"))
    root = tempfile.mkdtemp(prefix="qel-pkt-")
    try:
        r = subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(__file__), scene,
                            bin_dir, root], capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, r.stdout + r.stderr
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_startup_registers_the_chip_over_eth1_4093():
    in_namespace("veth")


def test_chip_on_switch_port_1_registers_through_vlan_4093_without_sim():
    if not os.path.exists("/dev/net/tun"):
        pytest.skip("no TAP devices here")
    in_namespace("wire")


if __name__ == "__main__":
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    sys.exit(SCENES[sys.argv[1]](sys.argv[2], sys.argv[3]))
