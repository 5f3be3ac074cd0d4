"""Shared fixtures of the end-to-end tests: a fresh unit root, free ports,
and the programs under test (qelolt, olt-sim) started as a user would."""
import os
import socket
import subprocess
import time

import pytest

BIN = os.environ.get("QEL_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build/test"))
SRC = os.environ.get("QEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
QELOLT = os.path.join(BIN, "qelolt")
OLT_SIM = os.path.join(BIN, "olt-sim")


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(pred, timeout=10.0, step=0.05):
    """Polls pred() until it is true or the time-out passes; returns its last value."""
    end = time.monotonic() + timeout
    while True:
        v = pred()
        if v or time.monotonic() > end:
            return v
        time.sleep(step)


@pytest.fixture
def unit_root(tmp_path):
    root = tmp_path / "root"
    for d in ("mnt", "tmp", "dev", "broadcom", "etc/qelolt", "var/log"):
        (root / d).mkdir(parents=True, exist_ok=True)
    return root


@pytest.fixture
def ports():
    return {"telnet": free_port(), "snmp": free_port(socket.SOCK_DGRAM), "web": free_port()}


class Proc:
    """A program under test with its output collected in a file."""

    def __init__(self, args, log_path, env=None):
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=self.log,
                                  stderr=subprocess.STDOUT, env=env)

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("latin-1")

    def wait_output(self, text, timeout=10.0):
        return wait_for(lambda: text in self.output(), timeout)

    def stop(self):
        if self.p.poll() is None:
            self.p.terminate()
            try:
                self.p.wait(5)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()
        self.log.close()


@pytest.fixture
def start_qelolt(unit_root, ports, tmp_path):
    procs = []

    def start(*extra):
        args = [QELOLT, "--sim", "--root", str(unit_root),
                "--telnet-port", str(ports["telnet"]), "--snmp-port", str(ports["snmp"]),
                "--web-port", str(ports["web"]), *extra]
        p = Proc(args, tmp_path / f"qelolt-{len(procs)}.log")
        procs.append(p)
        return p

    yield start
    for p in procs:
        p.stop()


# ---- SNMP peers: the net-snmp tools and snmptrapd ----

def snmp_cmd(tool, port, community, *args, timeout=2):
    """Runs a net-snmp tool (snmpget, snmpwalk, snmpset, snmpbulkwalk) against the
    agent on loopback with numeric OIDs; returns (exit status, output)."""
    argv = [tool, "-v2c", "-c", community, "-On", "-r0", "-t", str(timeout),
            f"udp:127.0.0.1:{port}", *args]
    r = subprocess.run(argv, capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout + r.stderr


def snmp_answers(port, community, oid=".1.3.6.1.2.1.1.3.0", timeout=1):
    rc, out = snmp_cmd("snmpget", port, community, oid, timeout=timeout)
    return "Timeout" not in out and out.strip() != ""


def wait_snmp(port, community, timeout=15.0):
    return wait_for(lambda: snmp_answers(port, community, timeout=0.3), timeout)


@pytest.fixture
def trap_receiver(tmp_path):
    """snmptrapd on a free loopback port; .traps() lists one text line per
    notification (its varbinds separated by tabs)."""
    port = free_port(socket.SOCK_DGRAM)
    d = tmp_path / "snmptrapd"
    d.mkdir()
    conf = d / "snmptrapd.conf"
    conf.write_text("disableAuthorization yes\n")
    env = dict(os.environ, SNMP_PERSISTENT_DIR=str(d), MIBS="")
    p = Proc(["snmptrapd", "-f", "-Lo", "-C", "-c", str(conf), "-On", "-F", "TRAP %v\n",
              f"udp:127.0.0.1:{port}"], d / "snmptrapd.log", env=env)
    p.port = port
    p.traps = lambda: [l[5:] for l in p.output().splitlines() if l.startswith("TRAP ")]
    assert p.wait_output("NET-SNMP version", 10)
    yield p
    p.stop()
