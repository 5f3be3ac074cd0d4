"""Starting and stopping: a clean stop prints no error lines; a start removes
the temporary files that killed replacements left behind, downloads the
chip's image as soon as its loader asks, and ends with a failure status when
the chip cannot be started."""
import signal
import socket
import time

from conftest import START_WAIT, free_port, snmp_answers, telnet_ready, unit_started, wait_for, wait_snmp
from test_chip_firmware import make_files, status
from test_cli_telnet import raw_until


def test_sigterm_prints_no_error_lines(start_qelolt):
    # Threads that spun on removed queues printed a varying number of lines:
    # a few stops make that show.
    for _ in range(3):
        p = start_qelolt()
        assert unit_started(p), p.output()
        time.sleep(2)  # the chip registered, its hellos going
        before = len(p.output())
        p.p.send_signal(signal.SIGTERM)
        assert p.exited() == 0
        tail = p.output()[before:]
        assert "failed" not in tail, tail
        assert "error" not in tail.lower(), tail
        p.sim.stop()


def test_start_removes_stale_temporaries(start_qelolt, unit_root):
    mnt = unit_root / "mnt"
    stale = [mnt / "account.tdb.tmpA1b2C3", mnt / "log.txt.tmpzzzzzz", unit_root / "tmp" / "web.tar.bz2.tmp000000"]
    kept = [mnt / "notes.tmp", mnt / "config.tmpAB"]  # not a replacement's temporary file
    for f in stale + kept:
        f.write_text("left over")
    p = start_qelolt()
    assert unit_started(p), p.output()
    assert wait_for(lambda: not any(f.exists() for f in stale), 5)
    assert all(f.exists() for f in kept), [f.name for f in kept if not f.exists()]
    # The agent may be replacing snmpd.conf right now: its temporary goes at the rename.
    assert wait_for(lambda: not list(mnt.glob("*.tmp??????")), 5), list(mnt.glob("*.tmp??????"))


def test_loader_request_starts_the_download_at_once(unit_root, start_olt_sim, start_qelolt, ports):
    make_files(unit_root, "--size", "10000")
    sim = start_olt_sim("--loader")
    p = start_qelolt("--chip-link", sim.link)
    assert p.wait_output("init olt", timeout=START_WAIT), p.output()
    asked = int(status(sim)["loader_requests"])
    assert p.wait_output("OK \r\n", timeout=START_WAIT), p.output()
    # The loader asks once a second until block 1 reaches it: a wait that
    # sat out its 3 s before the download let it ask three times more.
    assert int(status(sim)["loader_requests"]) - asked <= 2, sim.cmd("status")
    assert telnet_ready(p, ports["telnet"]), p.output()
    with socket.create_connection(("127.0.0.1", ports["telnet"]), timeout=5) as s:
        assert raw_until(s, b"Username:").endswith(b"Username:")


def test_failed_chip_start_exits_with_failure(unit_root, start_olt_sim, start_qelolt):
    # The loader asks, but there is no image to send.
    sim = start_olt_sim("--loader")
    p = start_qelolt("--chip-link", sim.link)
    assert p.p.wait(START_WAIT) != 0
    assert "Fail1, system going to reboot!" in p.output()


def test_a_second_unit_on_a_root_in_use_is_refused(start_qelolt, unit_root, ports):
    first = start_qelolt()
    assert unit_started(first), first.output()
    assert wait_snmp(ports["snmp"], "garnet", START_WAIT)
    time.sleep(2)  # the start-up's last lines written
    before = first.output()
    # Its own ports and a chip link of its own: only the root is shared.
    second = start_qelolt("--telnet-port", str(free_port()), "--snmp-port", str(free_port(socket.SOCK_DGRAM)),
                          "--chip-link", "unix:" + str(unit_root / "tmp" / "none.sock"))
    assert second.p.wait(START_WAIT) == 1, second.output()
    assert f"the root {unit_root} is in use" in second.output(), second.output()
    assert f"(pid {first.p.pid})" in second.output(), second.output()
    time.sleep(1)
    assert first.p.poll() is None
    assert first.output() == before
    assert snmp_answers(ports["snmp"], "garnet")

    # A unit killed outright holds nothing: the next one starts.
    first.p.kill()
    first.p.wait()
    third = start_qelolt()
    assert unit_started(third), third.output()
    assert wait_snmp(ports["snmp"], "garnet", START_WAIT)
