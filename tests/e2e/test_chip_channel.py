"""qelolt's management channel against olt-sim: the chip registers during the
start-up, is listed in the host's hellos, and its events are acknowledged."""
import subprocess
import time

from conftest import OLT_SIM, check_all, unit_started, wait_for


def status(sim):
    words = sim.cmd("status").split()
    assert words[0] == "ok", words
    return dict(w.split("=", 1) for w in words[1:])


def test_help_lists_control_commands():
    r = subprocess.run([OLT_SIM, "--help"], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0

    def listed(c):
        assert f"\n  {c} " in r.stdout
    check_all(("status", "event", "control", "silent", "hello", "delay", "result", "reset", "requests", "quit"),
              listed)


def test_startup_registers_the_chip_and_acks_its_events(start_qelolt):
    p = start_qelolt()
    assert unit_started(p), p.output()
    out = p.output()
    assert "init olt." in out and "OK \r\n" in out
    sim = p.sim
    assert wait_for(lambda: status(sim)["registered"] == "1", 10), sim.cmd("status")
    # The host's hello: 2000 ms, budget 6, one entry for device 0 with flag 1.
    assert wait_for(lambda: sim.cmd("last-hello").endswith("payload=000007d0000000060001000000000001"), 6), \
        sim.cmd("last-hello")
    # olt-sim sent the control message once registered: events are acked with their bit.
    assert wait_for(lambda: status(sim)["acks"] == "1", 5)
    assert sim.cmd("event 52 0000000148656c6c6f00") == "ok"
    assert sim.cmd("event 52 0007000978") == "ok"
    assert wait_for(lambda: sim.cmd("acks").startswith("ok count=3"), 5), sim.cmd("acks")
    assert sim.cmd("acks").endswith("values=ffffffff,0,1")
    assert p.wait_output("type [MEMORY_USAGE_OVERFLOW] status [RAISED] info [Hello]", 5), p.output()
    assert p.wait_output("type [unknown] status [unknown] info [x]", 5), p.output()


def test_bad_control_commands_are_refused(olt_sim):
    assert olt_sim.cmd("bogus").startswith("error: unknown command")
    assert olt_sim.cmd("event x").startswith("error:")
    assert olt_sim.cmd("event 6 zz").startswith("error:")
    # Nothing to send to before the host has said hello.
    assert olt_sim.cmd("event 6 00") == "error: host not seen yet"
    assert olt_sim.cmd("delay 10 olt_app_cfg_get") == "ok"
    assert olt_sim.cmd("silent maybe").startswith("error:")

    def usage(bad):
        answer = olt_sim.cmd(bad)
        assert answer == "error: usage: requests API", answer
    check_all(("requests", "requests no_such_api", "requests 1 2"), usage)
    assert olt_sim.cmd("requests olt_app_cfg_get") == "ok count=0"


def test_a_client_that_leaves_at_once_does_not_end_olt_sim(olt_sim):
    import socket
    for _ in range(3):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(olt_sim.ctl)
            s.sendall(b"reset\n")
    assert olt_sim.cmd("status").startswith("ok device=0")
    assert olt_sim.p.poll() is None


def test_the_hello_tick_class_from_the_wire_is_ignored(start_qelolt):
    p = start_qelolt()
    assert unit_started(p), p.output()
    sim = p.sim
    assert wait_for(lambda: status(sim)["registered"] == "1", 10), sim.cmd("status")

    def hellos():
        return int(sim.cmd("last-hello").split()[1].split("=", 1)[1])

    before = hellos()
    for _ in range(50):
        assert sim.cmd("send 6 00") == "ok"
    time.sleep(1.0)
    # Only the host's own two-second tick says hello meanwhile.
    assert hellos() - before <= 2, sim.cmd("last-hello")
    assert sim.cmd("status").startswith("ok")
    assert p.p.poll() is None
