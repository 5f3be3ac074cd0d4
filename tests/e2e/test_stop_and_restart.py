"""Stopping and starting again: a clean stop prints no error lines, and a
start removes the temporary files that killed replacements left behind."""
import signal
import time

from conftest import wait_for


def test_sigterm_prints_no_error_lines(start_qelolt):
    # Threads that spun on removed queues printed a varying number of lines:
    # a few stops make that show.
    for _ in range(3):
        p = start_qelolt()
        assert p.wait_output("diag_shell: snmpd_main", timeout=20), p.output()
        time.sleep(2)  # the chip registered, its hellos going
        before = len(p.output())
        p.p.send_signal(signal.SIGTERM)
        assert p.p.wait(5) == 0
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
    assert p.wait_output("diag_shell: snmpd_main", timeout=20), p.output()
    assert wait_for(lambda: not any(f.exists() for f in stale), 5)
    assert all(f.exists() for f in kept)
    assert not list(mnt.glob("*.tmp??????"))
