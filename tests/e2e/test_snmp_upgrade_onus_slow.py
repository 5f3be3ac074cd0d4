"""The ONU run of the upgrade group over the net-snmp tools: the ONUs of a
device map upgraded one after the other from tftpd-hpa on loopback over
olt-sim's CTC software download, an offline ONU counted as a failure, a
start during the run refused, then a reboot of the same map. Each ONU sits
through the 20 s its upgrade gives it to restart."""
import os
import re

from conftest import check_all, snmp_ok, snmp_value, wait_agent, wait_for

P = ".1.3.6.1.4.1.47163.1.3"
U = P + ".1.8"
SERVER, FILE, TARGET, MAP, STATUS, OPERATION, PROGRESS = (U + f".{n}.0" for n in (1, 4, 6, 9, 10, 11, 12))
RESET = "11111103c90001"  # the CTC reset action 0xC9/0x0001


def integer(port, oid):
    return int(snmp_value(port, oid).split(": ")[1])


def test_onu_run_over_a_map_with_an_offline_onu(units, unit_root, ports, tftpd):
    image = os.urandom(3000)
    (tftpd.folder / "onu.img").write_bytes(image)
    unit = units(onus=3, extra=("--tftp-port", str(tftpd.port)))
    sim, proc, port = unit.proc.sim, unit.proc, ports["snmp"]
    assert wait_agent(proc, port, "garnet"), proc.output()[-3000:]
    log = unit_root / "mnt" / "log.txt"
    assert sim.cmd("onu link 0 1 down") == "ok"
    assert wait_for(lambda: re.search(r"onu-1-1-2 \([^)]*\) offline\.\.\.", log.read_text(errors="replace")), 10)

    # PON 1, ONUs 1-3.
    snmp_ok(port, SERVER, "s", "127.0.0.1", FILE, "s", "onu.img", TARGET, "i", "6",
            MAP, "x", "00 01 07 00 00 00 00 00 00 00")
    snmp_ok(port, OPERATION, "i", "2")
    progress, statuses = [], []

    def poll():
        s, p = integer(port, STATUS), integer(port, PROGRESS)
        statuses.append(s)
        if not progress or progress[-1] != p:
            progress.append(p)
        return s not in (3, 6)
    assert wait_for(lambda: integer(port, STATUS) == 6, 10)
    # A start during the run changes the last operation only.
    snmp_ok(port, OPERATION, "i", "9")
    snmp_ok(port, OPERATION, "i", "2")
    assert snmp_value(port, OPERATION) == "INTEGER: 2"
    assert wait_for(poll, 150, 0.2), (statuses, progress)
    assert statuses[-1] == 7 and set(statuses[:-1]) <= {6}, statuses
    # Every pair adds 2 from 7; ONU 2 is skipped at once, ONU 3 takes its time.
    assert progress[-1] == 0 and 7 in progress and 11 in progress, progress
    assert progress[:-1] == sorted(progress[:-1]) and set(progress[:-1]) <= {7, 9, 11, 13}, progress
    assert integer(port, PROGRESS) == 0

    def updated(llid):
        assert sim.cmd(f"onu download 0 {llid} image") == "ok " + image.hex()
        assert "committed=1" in sim.cmd(f"onu download 0 {llid}")
    check_all((0, 2), updated, name=lambda llid: f"LLID {llid}")
    assert "bytes=0 " in sim.cmd("onu download 0 1")
    out = proc.output()
    assert "SNMP will update OLT  1 ONU  2, Please wait...\r\nERROR: OLT  1 ONU  2 is not exist, err...\r\n" in out
    assert "update OLT  1 ONU  1 OK!\r\n" in out and "update OLT  1 ONU  3 OK!\r\n" in out

    # Reboot over the same map: the online ONUs get the reset, the offline one is named.
    resets = lambda llid: sum(RESET in f for f in sim.cmd(f"onu frames 0 {llid}").split()[1:])
    before = [resets(llid) for llid in range(3)]
    snmp_ok(port, OPERATION, "i", "3")
    assert [resets(llid) for llid in range(3)] == [before[0] + 1, before[1], before[2] + 1]
    out = proc.output()
    assert "reboot OLT  1 ONU  1 ,Please wait...\r\n" in out and "reboot OLT  1 ONU  3 ,Please wait...\r\n" in out
    assert out.count("ERROR: OLT  1 ONU  2 is not exist, err...\r\n") == 2
