"""The link-up's read of UNI 1's learned MAC table against olt-sim's ONUs:
a full table (more than a small buffer holds) re-read at every link-up, and
an ONU that never stops flagging more pages."""
from conftest import debug_log, wait_for
from test_onu_life import log_lines

ONLINE = "onu-1-1-{onu} (llid-{llid},mac-00-0a-5e-00-00-{llid:02x},ctc-30)online..."
OFFLINE = "onu-1-1-1 (ctc-30) offline..."


def requests(sim, llid):
    """The requests olt-sim's ONU at PON port 0 got so far."""
    for item in sim.cmd("onu list").split()[1:]:
        if item.startswith(f"0/{llid}="):
            return int(item.split(",")[1].split("=")[1])
    return None


def test_full_mac_table_on_uni_1_survives_twenty_link_flaps(units, unit_root):
    p = units(onus=[(0, 0)], binary="qelolt", switch_wire=False).proc
    sim = p.sim
    online = ONLINE.format(onu=1, llid=0)
    assert online in log_lines(unit_root), log_lines(unit_root)[-10:]
    # 87 learned addresses, then the most a table holds: 24 pages of 87 and one of 24.
    tables = ["87", ",".join(["87"] * 24 + ["24"])]
    for n in range(20):
        assert sim.cmd("onu macs 0 0 1 " + tables[n % 2]) == "ok"
        assert sim.cmd("onu link 0 0 down") == "ok"
        assert wait_for(lambda: log_lines(unit_root).count(OFFLINE) == n + 1, 10), \
            (n, log_lines(unit_root)[-10:])
        assert sim.cmd("onu link 0 0 up") == "ok"
        assert wait_for(lambda: log_lines(unit_root).count(online) == n + 2, 15), \
            (n, log_lines(unit_root)[-10:], p.output()[-3000:])
        assert p.p.poll() is None, p.output()[-3000:]
    assert not (unit_root / "mnt" / "crash.txt").exists()


def test_onu_flagging_more_pages_for_ever_holds_no_pon(units, unit_root):
    debug_log(unit_root)   # how each read ended
    p = units(onus=[], binary="qelolt", switch_wire=False).proc
    sim = p.sim
    # ONU 1's table: one page of 87, then empty pages that always flag more.
    assert sim.cmd("onu add 0 0") == "ok"
    assert sim.cmd("onu macs 0 0 1 87,0+") == "ok"
    assert sim.cmd("onu link 0 0 down") == "ok"
    assert sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: (requests(sim, 0) or 0) > 100, 15), sim.cmd("onu list")
    # ONU 2 of the same PON registers while ONU 1 is being read.
    assert sim.cmd("onu add 0 1") == "ok"
    assert wait_for(lambda: ONLINE.format(onu=2, llid=1) in log_lines(unit_root), 60), \
        (log_lines(unit_root)[-10:], sim.cmd("onu list"))
    # ONU 1's reads (the first and the one more after its failure) ended at
    # 2,112 pages each, or, on a starved machine, at a page answered after
    # the time-out; it came online all the same.
    assert wait_for(lambda: ONLINE.format(onu=1, llid=0) in log_lines(unit_root), 60), \
        (log_lines(unit_root)[-10:], sim.cmd("onu list"))
    ends = [l for l in log_lines(unit_root) if l.startswith("onu(1-1-1) (qelOnuUniMacTableGet) ")]
    capped = sum(l.endswith("MAC table read ended after 2112 pages, 87 entries...") for l in ends)
    timed_out = sum(l.endswith("response timeout...") for l in ends)
    assert len(ends) == 2 and capped + timed_out == 2, ends
    assert requests(sim, 0) >= capped * 2112, (ends, sim.cmd("onu list"))
    assert p.p.poll() is None, p.output()[-3000:]
