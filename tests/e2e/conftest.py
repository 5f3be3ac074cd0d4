"""Shared fixtures of the end-to-end tests: a fresh unit root, free ports,
and the programs under test (qelolt, olt-sim) started as a user would."""
import bz2
import contextlib
import fcntl
import io
import os
import pathlib
import random
import re
import shutil
import signal
import socket
import subprocess
import tarfile
import time

import pytest

BIN = os.environ.get("QEL_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build/test"))
SRC = os.environ.get("QEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
QELOLT = os.path.join(BIN, "qelolt")
OLT_SIM = os.path.join(BIN, "olt-sim")
OPRIG = os.path.join(BIN, "tests", "oprig")
GOLDEN = pathlib.Path(__file__).parent / "golden"


# A program under test binds its ports again at every restart. They come from
# below the kernel's ephemeral range, so no client socket of a parallel test
# takes one in between, and a lock file per port (held until this process
# ends) keeps parallel tests from picking the same one.
PORT_LOCKS = "/tmp/qel-e2e-ports"
_port_locks = []


def _ephemeral_low():
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        return int(f.read().split()[0])


def _port_range():
    low = _ephemeral_low()
    return (20000, low - 1) if low > 21000 else (low // 2, low - 1)


def free_port(kind=socket.SOCK_STREAM, span=None):
    """A free port, locked for this process; span (low, high) narrows the
    choice to what the program under test takes, below the ephemeral range."""
    os.makedirs(PORT_LOCKS, mode=0o1777, exist_ok=True)
    low, high = span or _port_range()
    if high >= _ephemeral_low():
        raise ValueError(f"ports {low}-{high} reach into the ephemeral range")
    for _ in range(1000):
        port = random.randint(low, high)
        fd = os.open(f"{PORT_LOCKS}/{port}", os.O_CREAT | os.O_RDWR, 0o666)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            with socket.socket(socket.AF_INET, kind) as s:
                s.bind(("127.0.0.1", port))
        except OSError:
            os.close(fd)
            continue
        _port_locks.append(fd)
        return port
    raise RuntimeError(f"no free port in {low}-{high}")


def wait_for(pred, timeout=10.0, step=0.05):
    """Polls pred() until it is true or the time-out passes; returns its last value."""
    end = time.monotonic() + timeout
    while True:
        v = pred()
        if v or time.monotonic() > end:
            return v
        time.sleep(step)


def bindings_written(root, per_pon, pons=4, first=1):
    """Each PON's binding file holds per_pon ONUs: learnt bindings are written
    in batches, within a second of the online lines."""
    for pon in range(first, first + pons):
        f = root / "mnt" / f"olt-1-{pon}.macTable"
        data = f.read_bytes() if f.exists() else b""
        if sum(data[i:i + 6] != bytes(6) for i in range(0, len(data) - 5, 6)) != per_pon:
            return False
    return True


# How long a unit's start-up may take to reach a step: about a second on an
# idle machine, tens of seconds for a sanitized unit beside other work. A
# ceiling costs nothing when the start is quick.
START_WAIT = 60.0


def unit_started(p, step="snmpd_main", timeout=START_WAIT):
    """Waits for the unit's start-up to reach step (its "diag_shell: STEP"
    line, the last step by default); False when the program ends first."""
    line = "diag_shell: " + step
    wait_for(lambda: line in p.output() or p.p.poll() is not None, timeout)
    return line in p.output()


def telnet_ready(p, port):
    """Waits for the unit's telnet listener on port: the start-up's CLI step
    starts its thread, which then binds."""
    return unit_started(p, "cli_start") and wait_for(lambda: tcp_listening(port), START_WAIT)


def make_root(root):
    for d in ("mnt", "tmp", "dev", "broadcom", "etc/qelolt", "var/log"):
        (root / d).mkdir(parents=True, exist_ok=True)
    return root


def free_ports():
    return {"telnet": free_port(), "snmp": free_port(socket.SOCK_DGRAM), "web": free_port()}


@pytest.fixture
def unit_root(tmp_path):
    return make_root(tmp_path / "root")


@pytest.fixture
def ports():
    return free_ports()


# How long a program may take to end once it stops. The unit's own stop
# takes well under a second; in the sanitizer build the leak check at exit
# then stops every thread and reads the whole heap, seconds on a loaded
# machine. A stop that hangs still fails here.
EXIT_WAIT = 30.0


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

    def exited(self):
        """Waits for the program to end: its exit status, None when it goes on."""
        try:
            return self.p.wait(EXIT_WAIT)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.p.poll() is None:
            self.p.terminate()
            try:
                self.p.wait(EXIT_WAIT)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()
        self.log.close()


class OltSim(Proc):
    """olt-sim on a UNIX link under the test's root, with its control socket.
    cmd(line) runs one control command (see `olt-sim --help`) and returns its
    answer line ("ok ..." or "error: ...")."""

    def __init__(self, root, log_path, *extra):
        self.sock = str(root / "tmp" / "olt-sim.sock")
        self.ctl = self.sock + ".ctl"
        for path in (self.sock, self.ctl):
            if os.path.exists(path):
                os.unlink(path)
        super().__init__([OLT_SIM, "--link", "unix:" + self.sock, "--control", self.ctl,
                          "--onus", "2", "--root", str(root), *extra], log_path)
        # The line comes once both sockets listen (the socket file appears
        # at bind, before listen, when a connect is still refused).
        if not wait_for(lambda: "olt-sim: link" in self.output() or self.p.poll() is not None, 10) \
                or self.p.poll() is not None:
            raise RuntimeError("olt-sim did not start: " + self.output())
        self.link = "unix:" + self.sock

    def cmd(self, line, timeout=5.0):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(timeout)
            s.connect(self.ctl)
            s.sendall(line.encode() + b"\n")
            buf = b""
            while not buf.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                buf += chunk
        return buf.decode().strip()


@pytest.fixture
def start_olt_sim(launcher):
    """Starts olt-sim for the test's root; extra arguments go to olt-sim."""
    return launcher.olt_sim


@pytest.fixture
def olt_sim(start_olt_sim):
    """One olt-sim, running its chip (hellos, answers) for the test's root."""
    return start_olt_sim()


CHIP_MIF = "broadcom/oltchip_img_4.2.7.58.mif"
CHIP_CFG = "broadcom/qel_startup_cfg"


# The chip image and start-up configuration mkmif writes, made by the build.
CHIP_FILES = os.path.join(BIN, "tests", "e2e-chip")


def chip_image(root):
    """A small chip image in the root for the olt-sim the fixture starts: the
    start-up resets the chip, whose loader then asks for it (a loaded image
    is removed, so each start gets a new one; a configuration is kept)."""
    if (root / CHIP_MIF).exists():
        return
    (root / "broadcom").mkdir(parents=True, exist_ok=True)
    shutil.copyfile(os.path.join(CHIP_FILES, "image.mif"), root / CHIP_MIF)
    if not (root / CHIP_CFG).exists():
        shutil.copyfile(os.path.join(CHIP_FILES, "startup_cfg"), root / CHIP_CFG)


class Launcher:
    """Starts the programs under test on one root and its ports, their logs in
    the folder logs; close() stops them (olt-sims last) and fails on a leak
    the test build reports when it is stopped."""

    def __init__(self, root, ports, logs):
        self.root, self.ports, self.logs = root, ports, logs
        self.sims, self.procs = [], []

    def olt_sim(self, *extra):
        sim = OltSim(self.root, self.logs / f"olt-sim-{len(self.sims)}.log", *extra)
        self.sims.append(sim)
        return sim

    def qelolt(self, *extra, binary=QELOLT, env=None, sim_args=()):
        """Starts qelolt on the root. Without a --chip-link of the caller's
        own, an olt-sim is started first (with sim_args) and qelolt is linked
        to it (the start-up waits for the chip); p.sim is that olt-sim."""
        sim = None
        if "--chip-link" not in extra:
            chip_image(self.root)
            sim = self.olt_sim(*sim_args)
            extra = (*extra, "--chip-link", sim.link, "--sim-control", sim.ctl)
        args = [binary, "--sim", "--root", str(self.root), "--telnet-port", str(self.ports["telnet"]),
                "--snmp-port", str(self.ports["snmp"]), *extra]
        p = Proc(args, self.logs / f"qelolt-{len(self.procs)}.log", env=env)
        p.sim = sim
        self.procs.append(p)
        return p

    def close(self):
        for p in self.procs:
            p.stop()
        for sim in self.sims:
            sim.stop()
        for p in self.procs:
            assert "LeakSanitizer" not in p.output(), p.output()[-6000:]


@pytest.fixture
def launcher(unit_root, ports, tmp_path):
    l = Launcher(unit_root, ports, tmp_path)
    yield l
    l.close()


@pytest.fixture
def start_qelolt(launcher):
    """Starts qelolt on the test's root (Launcher.qelolt)."""
    return launcher.qelolt


# ---- SNMP peers: the net-snmp tools and snmptrapd ----

# The snmpd.conf the unit writes when it has none of its own (the factory
# communities), and the form of one it owns, with the two communities to fill.
SNMPD_DEFAULT = (
    "agentaddress udp:161\n"
    "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
    "view qelepon included .1.3.6.1.2.1.1\n"
    "view qelepon included .1.3.6.1.2.1.2\n"
    "view qelepon included .1.3.6.1.2.1.16\n"
    "view qelepon included .1.3.6.1.2.1.31\n"
    "rocommunity garnet default -V qelepon\n"
    "rwcommunity lantern default -V qelepon\n"
    + "trap2sink 0.0.0.0 garnet\n" * 4
)

SNMPD_OWN = (
    "agentaddress udp:127.0.0.1:161\n"
    "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
    "view qelepon included .1.3.6.1.2.1.1\n"
    "rocommunity {ro} default -V qelepon\n"
    "rwcommunity {rw} default -V qelepon\n"
)

# An snmpd.conf whose view adds the optical-amplifier branch to the private one.
AMPLIFIER_VIEW_CONF = (
    "agentaddress udp:127.0.0.1:161\n"
    "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
    "view qelepon included .1.3.6.1.4.1.17409\n"
    "rocommunity garnet default -V qelepon\n"
    "rwcommunity lantern default -V qelepon\n")


def snmp_cmd(tool, port, community, *args, timeout=2):
    """Runs a net-snmp tool (snmpget, snmpwalk, snmpset, snmpbulkwalk) against the
    agent on loopback with numeric OIDs; returns (exit status, output)."""
    argv = [tool, "-v2c", "-c", community, "-On", "-r0", "-t", str(timeout),
            f"udp:127.0.0.1:{port}", *args]
    r = subprocess.run(argv, capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout + r.stderr


def snmp_get(port, oid, community="garnet"):
    """The agent's answer line for one object."""
    return snmp_cmd("snmpget", port, community, oid)[1].strip()


def snmp_value(port, oid):
    """The value part of the answer line ("INTEGER: 3")."""
    return snmp_get(port, oid).split(" = ", 1)[1]


def snmp_ints(port, *oids):
    """The integer values of objects read in one GET."""
    rc, out = snmp_cmd("snmpget", port, "garnet", *oids)
    assert rc == 0, out
    return [int(line.rsplit(" ", 1)[1]) for line in out.strip().splitlines()]


def snmp_set(port, *binds, community="lantern"):
    # A SET that changes a setting writes its file (account, configuration)
    # with syncs before it answers: 2 s is short for that on a loaded disk.
    return snmp_cmd("snmpset", port, community, *binds, timeout=10)


def snmp_ok(port, *binds):
    rc, out = snmp_set(port, *binds)
    assert rc == 0, out


def refused_for(reason, rc, out):
    """Whether a SET failed, reason part of the reason the agent named."""
    return rc != 0 and "Reason: " in out and reason in out.split("Reason: ")[-1].split("\n")[0]


def check_all(cases, check, name=repr):
    """check(case) for every case of a scenario's table: each is tried and the
    failing ones are reported together, each named by name(case) with what
    its check asserted."""
    failed = []
    for case in cases:
        try:
            check(case)
        except AssertionError as e:
            failed.append(f"{name(case)}: {e}")
    assert not failed, "\n".join(failed)


def snmp_refuse_all(port, cases):
    """Each (reason, binds) SET of a scenario fails with its reason, the
    agent answering after them; every case is tried, the failing ones named
    (one the agent did not answer with its time-out)."""
    def refused(case):
        rc, out = snmp_set(port, *case[1])
        assert refused_for(case[0], rc, out), out.strip()[-300:]
    check_all(cases, refused)
    assert snmp_answers(port, "garnet", timeout=5), "agent gone"


def snmp_refused(port, reason, *binds):
    """The SET fails with the reason the agent names."""
    rc, out = snmp_set(port, *binds)
    assert rc != 0 and f"Reason: {reason}" in out, (binds, out)


def watch_cache_cap(timeout, read, change, ready=None, tries=3, every=0.5, load_asks=False):
    """Watches the age cap of a table cached `timeout` s after its last read
    (each read re-stamps it) and reloaded all the same at the first read
    four time-outs after its load. A try: left unread past the time-out, the
    table loads at read(n), which must not show change n yet; change(n)
    makes the change, in effect once ready(n) (when given) is true; read(n)
    then reads the table every `every` s until it shows the change (True).
    Each read is timed from before it begins to after it ends, ready asked
    before it begins.
    A read that misses a change in effect reloaded nothing, and a read comes
    before an expiry when it ends less than the time-out after the one
    before began. The change showing before the cap fails when its read
    came before an expiry; a read begun past the cap (counted from the end
    of the load) that misses it fails when the change was in effect before
    any read could reach the cap and no read before that came after an
    expiry; but where the load asks the ONUs (load_asks), a reload whose
    answer timed out keeps the row's value, and such a miss starts another
    try. A try counts when the change showed past the cap after a read
    before the cap missed it in effect. Otherwise (a reload before the cap
    not ruled out, or the change in effect too late to be missed) another
    try begins (n + 1, at most `tries`). Returns the try that counted."""
    cap = 4 * timeout
    for n in range(tries):
        time.sleep(timeout + 0.5)
        begun = time.monotonic()
        assert not read(n), f"change {n} showed before it was made"
        loaded = time.monotonic()
        change(n)
        before = begun           # when the last read began
        in_effect = None         # when the first read began with the change in effect
        kept = True              # no read before that came after an expiry
        capped = None            # when the first read that could reach the cap began
        held = False             # a read before the cap missed the change in effect
        while True:
            time.sleep(every)
            now_ready = ready is None or ready(n)
            asked = time.monotonic()
            seen = read(n)
            done = time.monotonic()
            if in_effect is None and now_ready:
                in_effect = asked
            if capped is None and done >= begun + cap:
                capped = asked
            if seen:
                if done >= begun + cap:
                    if held:
                        return n
                    break
                # Before the cap: a reload only an expiry explains.
                assert done - before >= timeout, \
                    f"change {n} showed {done - begun:.2f} s after the load, {done - before:.2f} s after a read"
                break
            held = held or (now_ready and done < begun + cap)
            if not now_ready:
                kept = kept and done - before < timeout
            if asked >= loaded + cap:
                assert load_asks or not (kept and in_effect is not None and in_effect <= capped), \
                    f"change {n} missing {asked - loaded:.2f} s after the load"
                break
            before = asked
    raise AssertionError(f"none of {tries} changes showed a cache held until its cap")


def set_cases(base, cases):
    """pytest.param of each SET case (reason, (oid, type, value, ...), ...),
    named by its reason and its OIDs below base with their values."""
    def bind(oid, value):
        oid = oid[len(base) + 1:] if oid.startswith(base + ".") else oid
        return oid + "=" + (value if len(value) <= 16 else value[:13] + "...")

    def name(reason, args):
        return reason.strip("()") + ":" + ",".join(bind(args[i], args[i + 2]) for i in range(0, len(args), 3))
    return [pytest.param(*c, id=name(c[0], c[1])) for c in cases]


def _values(text):
    """A table's values: (min, max, choices), choices empty for a range."""
    if ".." in text:
        lo, hi = text.split("..")
        return int(lo, 0), int(hi, 0), []
    choices = [int(c, 0) for c in text.split(",")]
    return choices[0], choices[-1], choices


def rule_table():
    """The setting rules' table (tests/support/setting_rules.table), by rule
    name: min, max, choices (empty for a range), the SNMP objects tied to
    the rule with their own (min, max, choices), and the departure."""
    rules = {}
    with open(os.path.join(SRC, "tests", "support", "setting_rules.table")) as f:
        for line in f.read().splitlines()[1:-1]:
            if not line.strip() or line.startswith("#"):
                continue
            name, values, objects, departure = (c.strip() for c in line.split("|"))
            lo, hi, choices = _values(values)
            snmp = {}
            for o in objects.split():
                obj, _, own = o.partition("=")
                snmp[obj] = _values(own) if own else (lo, hi, choices)
            rules[name] = {"rule": name, "min": lo, "max": hi, "choices": choices, "snmp": snmp,
                           "departure": departure}
    return rules


_rules = None


def setting_rules():
    """The rules of the settings both front ends take, by name, as the
    table of setting rules writes them (rule_table()), each with the command
    parameters tied to it ("swport pvid <pvid>"), as the unit test of the
    ties lists them from the command tree. The unit test holds the table
    and the product's rules equal; the values here are the table's."""
    global _rules
    if _rules is None:
        import json
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "ties.json")
            env = dict(os.environ, QEL_RULES_OUT=out, ASAN_OPTIONS="detect_leaks=0")
            subprocess.run([os.path.join(BIN, "tests", "test_snmp_mib"), "--gtest_filter=SettingRules.Ties"],
                           env=env, check=True, stdout=subprocess.DEVNULL, timeout=120)
            with open(out) as f:
                ties = {r["rule"]: r["cli"] for r in map(json.loads, f)}
        _rules = rule_table()
        for name, r in _rules.items():
            r["cli"] = ties.get(name, [])
    return _rules


def rule_edges(rule):
    """The values a round trip tries for a rule: its lowest and highest, and
    one past each (taken, taken, refused, refused); a choice tries its first
    and last values and the values just outside its bounds."""
    lo, hi = rule["min"], rule["max"]
    return [(lo, True), (hi, True), (lo - 1, False), (hi + 1, False)]


def snmp_answer(rc, out):
    """What the agent answered a SET: "taken", or the error it named
    (wrongValue, wrongLength, inconsistentValue, ...), or the tool's words
    when no answer named one."""
    if rc == 0:
        return "taken"
    m = re.search(r"Reason: (\w+)", out)
    return m.group(1) if m else "no reason: " + " ".join(out.split())[-120:]


def snmp_expected(taken, reason="wrongValue"):
    """The answer a SET of a value should get: taken, or refused for its
    reason (a range or choice wrongValue, a text's length wrongLength, a
    state or conflict inconsistentValue)."""
    return "taken" if taken else reason


def wrong_verdicts(verdicts):
    """The edges whose front end gave another verdict than the rule's:
    verdicts {rule: [(front end, value, expected, taken, answer)]}."""
    return [(name, r[0], r[1], r[2], r[4][-200:]) for name, rows in verdicts.items() for r in rows
            if r[2] != r[3]]


def wrong_reads(reads):
    """The values taken that do not read as set: reads {key: (shown, value)}."""
    return {k: v for k, v in reads.items() if v[0] is None or v[0].split()[-1] != v[1]}


def debug_log(root):
    """Before the unit starts on root: its stored configuration lets the log
    file take the debugging lines (OAM time-outs, how a read ended)."""
    (root / "mnt" / "sw.cfg").write_bytes(b"system log level logfile debugging\r\n")


def unit_log(root):
    """The unit's log file as text ("" before it exists)."""
    path = root / "mnt" / "log.txt"
    return path.read_text(errors="replace") if path.exists() else ""


def golden(path):
    """A golden walk: its base OID (the "# walk" line) and its lines, each
    without its comment; "*" stands for a value that varies."""
    base, rows = None, []
    for line in path.read_text().splitlines():
        if line.startswith("# walk "):
            base = line.split()[2].rstrip(":")
        elif line.strip() and not line.startswith("#"):
            rows.append(" ".join(line.split("  #")[0].split()))
    return base, rows


def walk_objects(port, base, timeout=2):
    """The walk's lines of the scalar objects directly under base (base.N.0),
    of a scalar registered at base itself (base.0) or of the table at base
    (base.1.column.index), a Hex-STRING's continuation lines joined, blanks
    normalised."""
    rc, out = snmp_cmd("snmpwalk", port, "garnet", base, timeout=timeout)
    assert rc == 0, out
    lines = []
    for line in out.splitlines():
        if line.startswith("."):
            lines.append(line)
        elif lines:
            lines[-1] += " " + line
    own = re.compile(re.escape(base) + r"\.(0|\d+\.0|1(\.\d+){2,}) = ")
    return [" ".join(l.split()) for l in lines if own.match(l) and "No more variables" not in l]


def golden_matches(path, got):
    """The walk's lines are the golden walk's, "*" matching any text."""
    want = golden(path)[1]
    assert len(got) == len(want), (path.name, got)
    for g, w in zip(got, want):
        pattern = ".*".join(re.escape(part) for part in w.split("*"))
        assert re.fullmatch(pattern, g), (path.name, g, w)


def golden_walk(port, name, timeout=2):
    """The agent's walk below golden/<name>.walk's base OID matches it."""
    path = GOLDEN / f"{name}.walk"
    golden_matches(path, walk_objects(port, golden(path)[0], timeout))


def snmp_answers(port, community, oid=".1.3.6.1.2.1.1.3.0", timeout=1):
    rc, out = snmp_cmd("snmpget", port, community, oid, timeout=timeout)
    return "Timeout" not in out and out.strip() != ""


def wait_snmp(port, community, timeout=15.0):
    return wait_for(lambda: snmp_answers(port, community, timeout=0.3), timeout)


def wait_agent(p, port, community):
    """Waits for the unit's start-up to reach its agent (its own line; a
    loaded machine may take long to get there), then for the agent."""
    return unit_started(p) and wait_snmp(port, community, START_WAIT)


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


# ---- TFTP: tftpd-hpa on loopback ----

TFTPD = "/usr/sbin/in.tftpd"


def udp_listening(port):
    """Whether something is bound to the UDP port (read from /proc)."""
    with open("/proc/net/udp") as f:
        return any(row.split()[1].endswith(f":{port:04X}") for row in f.read().splitlines()[1:])


@contextlib.contextmanager
def tftp_server(d):
    """tftpd-hpa on a free loopback port, serving (and taking new files
    into) a folder of its own under d: .folder and .port; needs root."""
    if os.geteuid() != 0 or not os.access(TFTPD, os.X_OK):
        pytest.skip("tftpd-hpa needs root")
    folder = d / "tftp"
    folder.mkdir()
    folder.chmod(0o777)
    port = free_port(socket.SOCK_DGRAM)
    p = Proc([TFTPD, "-L", "-c", "-a", f"127.0.0.1:{port}", "-s", str(folder)], d / "tftpd.log")
    try:
        assert wait_for(lambda: udp_listening(port), 5)
        p.folder, p.port = folder, port
        yield p
    finally:
        p.stop()


@pytest.fixture
def tftpd(tmp_path):
    with tftp_server(tmp_path) as p:
        yield p


# ---- The web server's content archive ----

LIGHTTPD = "/usr/sbin/lighttpd"


def web_archive(root, port, page=b"qel web\n", binary=True, files=(), extra=()):
    """The web content archive as the unit keeps it (tar.bz2 of
    web_tmp/opt/lighttpd/...): Debian's lighttpd (left out without binary)
    serving page from root's /opt/lighttpd/web on the loopback port, then
    files ((path below web/, bytes) pairs) and the extra members (TarInfo)."""
    conf = (f'server.document-root = "{root}/opt/lighttpd/web"\n'
            f'server.port = {port}\n'
            'server.bind = "127.0.0.1"\n')
    base = "web_tmp/opt/lighttpd/"
    members = [(base + "config/lighttpd.conf", conf.encode(), 0o644),
               (base + "web/index.html", page, 0o644),
               (base + "web/cgi/oem.txt", b"archive oem\n", 0o644)]
    if binary:
        with open(LIGHTTPD, "rb") as f:
            members.insert(0, (base + "sbin/lighttpd", f.read(), 0o755))
    members += [(base + "web/" + name, data, 0o644) for name, data in files]
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w") as t:
        for name, data, mode in members:
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), mode
            t.addfile(info, io.BytesIO(data))
        for info in extra:
            t.addfile(info)
    return bz2.compress(buf.getvalue())


# ---- CLI: telnet clients and the console ----

def close_child(c):
    """Closes a pexpect child. pexpect gives a killed child 0.1 s to go and
    raises after; under load (a sanitized unit unmapping its memory) that is
    too short, so a child still there is killed and waited for."""
    import pexpect
    try:
        c.close(force=True)
    except pexpect.ExceptionPexpect:
        if c.isalive():
            c.kill(signal.SIGKILL)
        c.wait()
        c.close(force=True)


@pytest.fixture
def cli_telnet(ports):
    """Opens Debian's telnet client on the unit's telnet port (a pexpect child
    on a pty of the given size); the children are closed at the end."""
    children = []

    def open_(rows=24, cols=80, term="vt100"):
        children.append(telnet(ports["telnet"], rows, cols, term))
        return children[-1]

    yield open_
    for c in children:
        close_child(c)


def telnet(port, rows=24, cols=80, term="vt100"):
    """Debian's telnet client on a unit's telnet port, a pexpect child on a
    pty of the given size (the caller closes it)."""
    import pexpect
    # The listener comes up after the start-up's last log line.
    wait_for(lambda: tcp_listening(port), START_WAIT)
    env = dict(os.environ, TERM=term)
    return pexpect.spawn("telnet", ["127.0.0.1", str(port)], env=env,
                         dimensions=(rows, cols), timeout=10, encoding="latin-1")


def tcp_listening(port):
    """Whether something listens on the TCP port (read from /proc, without
    connecting)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            cols = row.split()
            if cols[1].rsplit(":", 1)[1] == f"{port:04X}" and cols[3] == "0A":
                return True
    return False


def cli_login(child, user, password, prompt="epon# "):
    child.expect("Username:")
    child.send(user + "\r")
    child.expect("Password:")
    child.send(password + "\r")
    child.expect_exact(prompt)


# ---- Commands over telnet against the running unit ----

PROMPT = re.compile(r"epon(\([^)]*\))?# ")
# A log line the unit writes to every session (the ONUs coming online).
LOG_LINE = re.compile(r"\d\d/\d\d/\d\d \d\d:\d\d:\d\d  \[")


class Cli:
    """One telnet session: run(line) types a line and returns the lines the
    unit wrote before the next prompt (the echo left out)."""

    def __init__(self, child):
        self.c = child

    def run(self, line, prompt=None):
        self.c.send(line + "\r")
        if prompt:
            self.c.expect_exact(prompt)
        else:
            self.c.expect(PROMPT)
        lines = [l for l in self.c.before.replace("\r\n", "\n").split("\n") if not LOG_LINE.match(l)]
        if lines and lines[0].endswith(line):
            lines = lines[1:]
        elif lines and line.startswith(lines[0]):
            # The echo, cut in pieces by log lines written while it went out.
            echo, n = lines[0], 1
            while n < len(lines) and echo != line and line.startswith(echo + lines[n]):
                echo, n = echo + lines[n], n + 1
            if echo == line:
                lines = lines[n:]
        return lines[:-1] if lines and lines[-1] == "" else lines


def cli_session(cli_telnet, user="admin", password="vetch"):
    c = cli_telnet(rows=200, cols=120)
    cli_login(c, user, password)
    return Cli(c)


@pytest.fixture
def qelolt_console(unit_root, ports, start_olt_sim):
    """Starts qelolt with its console on a pty (a pexpect child), linked to
    an olt-sim of its own."""
    import pexpect
    children = []

    def start(*extra):
        if "--chip-link" not in extra:
            extra = (*extra, "--chip-link", start_olt_sim().link)
        args = ["--sim", "--root", str(unit_root), "--telnet-port", str(ports["telnet"]),
                "--snmp-port", str(ports["snmp"]), *extra]
        c = pexpect.spawn(QELOLT, args, timeout=60, encoding="latin-1")
        children.append(c)
        return c

    yield start
    for c in children:
        close_child(c)


# ---- The switch's frame wire and oprig ----

def unix_request(path, line, done, timeout=5.0):
    """Sends one line on a stream socket and reads until done(text) holds."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(path)
        s.sendall(line.encode() + b"\n")
        buf = b""
        while not done(buf.decode(errors="replace")):
            chunk = s.recv(65536)
            if not chunk:
                break
            buf += chunk
    return buf.decode(errors="replace").rstrip("\n")


def ctl_done(text):
    """A control answer ends with a line beginning "ok" or "error: "."""
    if not text.endswith("\n"):
        return False
    last = text.rstrip("\n").rsplit("\n", 1)[-1]
    return last.startswith("ok") or last.startswith("error: ")


class Wire:
    """The switch's wire folder (qelolt --switch-wire DIR): a peer socket per
    front port that keeps every frame leaving the port, send() into a port,
    ctl() lines to DIR/ctl; every frame in and out is also written to
    DIR/wire.pcap. Frames are kept as bytes with the time they arrived and
    parsed (scapy Ether, its .time the arrival) when frames() first hands
    them out. The reader thread only appends; frames(), count(), wait() and
    clear() are the test's."""

    PORTS = (1, 2, 17, 18, 19, 20, 21, 22, 23, 24)

    def __init__(self, d):
        import threading
        from scapy.utils import RawPcapWriter
        self.dir = str(d)
        d.mkdir(parents=True, exist_ok=True)
        self.pcap = RawPcapWriter(os.path.join(self.dir, "wire.pcap"), linktype=1, sync=True)
        self.lock = threading.Lock()
        self.raw = {p: [] for p in (*self.PORTS, "kernel")}   # by port, (arrival, bytes)
        self.parsed = {p: [] for p in self.raw}   # by port, its first raw frames parsed
        self.socks = {}
        for p in self.raw:
            name = f"p{p}" if p != "kernel" else "kernel"
            s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            peer = os.path.join(self.dir, name + ".peer")
            if os.path.exists(peer):
                os.unlink(peer)
            s.bind(peer)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
            self.socks[p] = s
        self.stopping = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        import select
        by_fd = {s.fileno(): p for p, s in self.socks.items()}
        while not self.stopping:
            ready, _, _ = select.select(list(self.socks.values()), [], [], 0.2)
            for s in ready:
                data = s.recv(65536)
                arrived = time.time()
                with self.lock:
                    self.raw[by_fd[s.fileno()]].append((arrived, data))
                    self.pcap.write(data)

    def send(self, port, frame):
        data = bytes(frame)
        name = f"p{port}" if port != "kernel" else "kernel"
        with self.lock:
            self.pcap.write(data)
        self.socks[port].sendto(data, os.path.join(self.dir, name))

    def count(self, port):
        """How many frames port has left."""
        with self.lock:
            return len(self.raw[port])

    def frames(self, port):
        from scapy.layers.l2 import Ether
        parsed = self.parsed[port]
        with self.lock:
            new = self.raw[port][len(parsed):]
        for arrived, data in new:
            f = Ether(data)
            f.time = arrived
            parsed.append(f)
        return list(parsed)

    def wait(self, port, n, timeout=5.0):
        """Waits until port has left n frames; returns them."""
        wait_for(lambda: self.count(port) >= n, timeout)
        return self.frames(port)

    def clear(self):
        with self.lock:
            for p in self.raw:
                self.raw[p].clear()
                self.parsed[p].clear()

    def ctl(self, line):
        return unix_request(os.path.join(self.dir, "ctl"), line, ctl_done)

    def close(self):
        self.stopping = True
        self.thread.join(2)
        for s in self.socks.values():
            s.close()
        self.pcap.close()


@pytest.fixture
def wire(tmp_path):
    w = Wire(tmp_path / "wire")
    yield w
    w.close()


class Oprig:
    """oprig (qelolt with an operation socket) on the test's root and wire;
    op(line) runs one operation ("NAME ARG...") and returns its answer; .sim
    is the olt-sim it was linked to by start_qelolt (None for a link of the
    test's own)."""

    def __init__(self, proc, path, wire):
        self.proc, self.path, self.wire = proc, path, wire
        self.sim = getattr(proc, "sim", None)

    def op(self, line):
        return unix_request(self.path, line, lambda t: t.endswith("\n"))


@pytest.fixture
def oprig(start_qelolt, wire, unit_root):
    """oprig started and through its start-up (the switch is INIT-ed), on the
    wire fixture's folder."""
    path = str(unit_root / "tmp" / "oprig.sock")
    env = dict(os.environ, QEL_OPRIG=path)
    p = start_qelolt("--switch-wire", wire.dir, binary=OPRIG, env=env)
    assert unit_started(p), p.output()
    return Oprig(p, path, wire)


# ---- The simulated switch's tables and the host log ----

def bits(*ports):
    """A port mask of the switch ports given."""
    return sum(1 << p for p in ports)


def dump(w, table):
    """One table of the simulated switch (wire control "dump"), one line each."""
    out = w.ctl("dump " + table)
    assert out.endswith("ok"), out
    return out.splitlines()[:-1]


def port_field(w, port, field):
    """One field of a port's line in the "ports" table."""
    import re
    line = next(l for l in dump(w, "ports") if l.startswith(f"port {port} "))
    return re.search(field + r"=(\S+)", line).group(1)


def host_runs(root):
    """The network commands recorded under --sim, in order."""
    text = (root / "var" / "log" / "qelolt-host.log").read_text()
    return [l.split("run: ", 1)[1] for l in text.splitlines() if "run: " in l]


def system_mac(root):
    """The system MAC, as the start-up gave it to eth1."""
    return next(r.split()[-1] for r in host_runs(root) if " hw ether " in r)


# ---- A unit with ONUs online: the factory every test of a running unit uses ----

# The sim lines that make an ONU, added down, speak a dialect before it links up.
DIALECTS = {"ctc": (), "ctc21": ("onu ctc {pon} {llid} 0x21",), "tk": ("onu tk {pon} {llid} on",)}


class Onu(tuple):
    """An ONU olt-sim adds: PON port (0-3), LLID, dialect (a DIALECTS key),
    the sim lines run before it links up and a MAC of its own."""

    def __new__(cls, pon, llid, dialect="ctc", setup=(), mac=None):
        return super().__new__(cls, (pon, llid, dialect, tuple(setup), mac))


class Unit:
    """A running unit (qelolt or oprig) and its olt-sim: .proc (also .p),
    .sim, .root, .ports, .port (the agent's), .wire; op() on oprig's
    operation socket; what the agent, olt-sim, the log and /mnt hold."""

    def __init__(self, proc, root, ports, wire=None, path=None):
        self.proc = self.p = proc
        self.sim = proc.sim
        self.root, self.ports, self.port, self.wire, self.path = root, ports, ports["snmp"], wire, path

    def op(self, line):
        return unix_request(self.path, line, lambda t: t.endswith("\n"))

    def output(self):
        return self.proc.output()

    def lines(self, text):
        """How many times the program wrote text."""
        return self.proc.output().count(text)

    def log(self):
        return unit_log(self.root)

    def online(self):
        return self.log().count(")online...")

    def offline(self):
        return self.log().count(") offline...")

    def sent(self, api):
        """The requests of an API id olt-sim kept (the last 32), as bytes."""
        return [bytes.fromhex(h) for h in self.sim.cmd(f"requests {api}").split()[2:]]

    def requests(self, api):
        """How many requests of an API id olt-sim was sent."""
        return int(self.sim.cmd(f"requests {api}").split()[1].split("=")[1])

    def onu_held(self, pon, llid, dialect, branch, leaf, port=None):
        """What an ONU holds for a variable (hex), as olt-sim's "onu get" shows it."""
        answer = self.sim.cmd(f"onu get {pon} {llid} {dialect} {branch} {leaf}" + (f" {port}" if port else ""))
        assert answer.startswith("ok "), answer
        return answer.split()[1].lower()

    def onu_frames(self, pon, llid, what):
        """How many of an ONU's last 16 frames from the host carry what (hex)."""
        return sum(what in f for f in self.sim.cmd(f"onu frames {pon} {llid}").split()[1:])

    def onu_down(self, pon, llid):
        """Links an ONU down and waits for its offline line."""
        before = self.offline()
        assert self.sim.cmd(f"onu link {pon} {llid} down") == "ok"
        assert wait_for(lambda: self.offline() > before, 10), self.log()

    def get(self, oid):
        return snmp_get(self.port, oid)

    def value(self, oid):
        return snmp_value(self.port, oid)

    def set(self, *binds):
        return snmp_set(self.port, *binds)

    def ok(self, *binds):
        rc, out = self.set(*binds)
        assert rc == 0, (binds, out)

    def answers(self):
        assert self.value(".1.3.6.1.2.1.1.5.0").startswith("STRING"), "agent gone"

    def refused(self, reason, *binds):
        """The SET fails with the reason the agent names (reason is part of
        its line), and the agent answers after."""
        rc, out = self.set(*binds)
        assert refused_for(reason, rc, out), (binds, out)
        self.answers()

    def refuse_all(self, cases):
        snmp_refuse_all(self.port, cases)

    def mnt_files(self):
        """What the unit keeps under /mnt, but its log."""
        return {p.relative_to(self.root): p.read_bytes() for p in (self.root / "mnt").rglob("*")
                if p.is_file() and p.name != "log.txt"}


def start_unit(launcher, wire=None, onus=2, more=(), at_once=False, binary="oprig", extra=(), sim_extra=(),
               agent=False, bindings=False, online=True, env=None):
    """Starts a unit on the launcher's root, returned once its ONUs are
    online: onus per PON port registering by themselves (CTC), or a list of
    ONUs ((pon, llid), (pon, llid, dialect) or Onu) added one at a time, so
    their ids follow the list (at_once: all added, then waited for, where
    the order does not matter); the ONUs in more are added after those. binary
    is "oprig" (with its operation socket) or "qelolt"; with a wire the
    switch runs on it; agent waits for the agent to answer (a community of
    its own, or "garnet"), bindings for the binding files to hold the ONUs;
    online=False returns after the start-up (for ONUs the test expects
    refused). A restart on the same root counts only what the new run logs
    (the log's size before it is .kept)."""
    path = str(launcher.root / "tmp" / "oprig.sock")
    env = dict(os.environ, **(env or {}), **({"QEL_OPRIG": path} if binary == "oprig" else {}))
    log = launcher.root / "mnt" / "log.txt"
    kept = log.stat().st_size if log.exists() else 0

    def onlines():
        data = log.read_bytes() if log.exists() else b""
        return data[kept if len(data) >= kept else 0:].count(b")online...")
    per_pon = onus if isinstance(onus, int) else 0
    added = [Onu(*o) for o in ([] if isinstance(onus, int) else onus) + list(more)]
    if wire is not None:
        extra = ("--switch-wire", wire.dir, *extra)
    p = launcher.qelolt(*extra, binary=OPRIG if binary == "oprig" else QELOLT, env=env,
                        sim_args=("--onus", str(per_pon), "--onu-events", *sim_extra))
    assert unit_started(p), p.output()[-3000:]
    if agent:
        community = agent if isinstance(agent, str) else "garnet"
        assert wait_snmp(launcher.ports["snmp"], community, START_WAIT), p.output()[-3000:]
    if online:
        assert wait_for(lambda: onlines() >= 4 * per_pon, 60), unit_log(launcher.root)
        for n, (pon, llid, dialect, setup, mac) in enumerate(added, 4 * per_pon + 1):
            lines = [l.format(pon=pon, llid=llid) for l in DIALECTS[dialect]] + list(setup)
            add = f"onu add {pon} {llid}" + (f" mac={mac}" if mac else "")
            if lines:
                assert p.sim.cmd(add + " down") == "ok"
                for line in lines:
                    assert p.sim.cmd(line) == "ok", line
                assert p.sim.cmd(f"onu link {pon} {llid} up") == "ok"
            else:
                assert p.sim.cmd(add) == "ok"
            if not at_once:
                assert wait_for(lambda: onlines() >= n, 30), unit_log(launcher.root)
        assert wait_for(lambda: onlines() >= 4 * per_pon + len(added), 30), unit_log(launcher.root)
    if bindings:
        on_pon = [per_pon + sum(o[0] == pon for o in added) for pon in range(4)]
        assert wait_for(lambda: all(bindings_written(launcher.root, n, pons=1, first=pon + 1)
                                    for pon, n in enumerate(on_pon)), 5), unit_log(launcher.root)
    u = Unit(p, launcher.root, launcher.ports, wire, path if binary == "oprig" else None)
    u.launcher, u.kept = launcher, kept
    return u


@pytest.fixture
def units(launcher, wire):
    """start_unit on the test's root, ports and wire: units(onus=..., ...)
    starts a unit (again, for a restart on the same root)."""
    return lambda **spec: start_unit(launcher, wire if spec.pop("switch_wire", True) else None, **spec)


@contextlib.contextmanager
def unit_factory(tmp_path_factory):
    """start_unit for units a class or module shares: start(**spec) starts
    one on a root, ports and wire of its own, start(again=unit, **spec) again
    on unit's; all are stopped when the block ends."""
    made = []

    def start(again=None, **spec):
        wired = spec.pop("switch_wire", True)
        if again is not None:
            return start_unit(again.launcher, again.wire, **spec)
        d = tmp_path_factory.mktemp("unit")
        launcher = Launcher(make_root(d / "root"), free_ports(), d)
        w = Wire(d / "wire") if wired else None
        made.append((launcher, w))
        return start_unit(launcher, w, **spec)

    try:
        yield start
    finally:
        for launcher, w in made:
            try:
                launcher.close()
            finally:
                if w is not None:
                    w.close()


@pytest.fixture(scope="class")
def shared_units(tmp_path_factory):
    """unit_factory for the tests of a class to share (a table's cases),
    its units stopped once the class's last test ends."""
    with unit_factory(tmp_path_factory) as start:
        yield start


def cli_admin(cli_telnet):
    """A telnet session logged in as admin, 200 columns wide."""
    c = cli_telnet(cols=200)
    cli_login(c, "admin", "vetch")
    return c


def cli_run(c, line, prompt="epon(olt-1)# "):
    """Types the line and waits for the prompt; what it printed after its echo
    (a log line written while the echo went out cuts it in pieces: the pieces
    after the log line are left out too, the log line kept)."""
    c.send(line + "\r")
    c.expect_exact(prompt)
    if "\r\n" not in c.before:
        return ""
    echo, rest = c.before.split("\r\n", 1)
    segments = rest.split("\r\n")
    # A log line written between the unit's look at the line being typed and
    # its write starts right after the echo's first piece, on no line of its own.
    glued = LOG_LINE.search(echo)
    if glued and line.startswith(echo[:glued.start()]):
        segments.insert(0, echo[glued.start():])
        echo = echo[:glued.start()]
    i = 0
    while echo != line and line.startswith(echo) and i < len(segments) - 1:
        if LOG_LINE.match(segments[i]):
            i += 1
        elif segments[i] and line.startswith(echo + segments[i]):
            echo += segments.pop(i)
        else:
            break
    return "\r\n".join(segments)


# The chip's port classification pair (260 bytes): match entries at 4 and
# 104 (state at 0: 2 used, 5 free; VID selector 25, top VID 28; EtherType id
# 35; L4 selector 78, source port 84), action entries at 204 and 232 (queue
# at 10, permit at 22: 0 deny). Port rules of PON port 0 use pairs 16-25.
CLS_PAIR = 260


def cls_pairs(sim):
    """{pair: record} of the last port rule pair records the chip was sent."""
    last = {}
    for h in sim.cmd("requests olt_cls_g_rule_set").split()[2:]:
        msg = bytes.fromhex(h)
        last[int.from_bytes(msg[36:40], "big")] = msg[-CLS_PAIR:]
    return last


def cls_rules(sim, show):
    """{pair: [show(match, action) of each used half]} of the pairs holding rules."""
    out = {}
    for pair, rec in cls_pairs(sim).items():
        used = [show(rec[m:m + 100], rec[a:a + 28]) for m, a in ((4, 204), (104, 232))
                if rec[m] == 2]
        if used:
            out[pair] = used
    return out


# A file whose tests passed but some skipped (a tool, root or a port missing
# here) ends with this code, which CTest reports as skipped, not passed.
SKIPPED_EXIT = 77
_skipped = []


def pytest_runtest_logreport(report):
    if report.skipped and not hasattr(report, "wasxfail"):
        _skipped.append(report.nodeid)


def pytest_sessionfinish(session, exitstatus):
    if exitstatus == 0 and _skipped:
        session.exitstatus = SKIPPED_EXIT
