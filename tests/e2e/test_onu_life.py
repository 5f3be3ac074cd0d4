"""The ONU life cycle in the running system: olt-sim's ONUs register by
themselves (--onu-events), are negotiated, authenticated, identified, bound
and configured, and come online with their log line and notifications at
snmptrapd; a lost link takes them offline; their alarms reach snmptrapd and
the log."""
import re
import time

import pytest

from conftest import START_WAIT, wait_for

P = ".1.3.6.1.4.1.47163.1.3"
ONU_LINK_STATUS = P + ".6.0.6"      # onuLinkStatusChange
ONU_ONLINE_STATUS = P + ".6.0.7"    # onuOnlineStatusChange
ONU_PORT_STATUS = P + ".6.0.8"      # onuPortStatusChange
ONU_DYING_GASP = P + ".6.0.17"      # onuDyingGasp

CONF = ("agentaddress udp:127.0.0.1:161\n"
        "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
        "rocommunity garnet default -V qelepon\n"
        "rwcommunity lantern default -V qelepon\n"
        "trap2sink 127.0.0.1:{port} garnet\n")

MAC0 = "00:0a:5e:00:00:00"   # olt-sim's ONU at PON port 0, LLID 0
ONLINE_1_1_1 = "onu-1-1-1 (llid-0,mac-00-0a-5e-00-00-00,ctc-30)online..."
OFFLINE_1_1_1 = "onu-1-1-1 (ctc-30) offline..."


def log_lines(root):
    path = root / "mnt" / "log.txt"
    if not path.exists():
        return []
    return [l.split("] ", 1)[1] for l in path.read_text(errors="replace").splitlines() if "] " in l]


def notifications(receiver, trap_oid):
    """The (binding name, value) after sysUpTime and snmpTrapOID of each
    notification of that kind, in arrival order."""
    out = []
    for t in receiver.traps():
        binds = t.split("\t")
        if len(binds) >= 3 and binds[1].endswith("= OID: " + trap_oid):
            name, value = binds[2].split(" = ", 1)
            out.append((name, value))
    return out


@pytest.fixture
def unit(unit_root, units, trap_receiver):
    """qelolt with its notifications going to snmptrapd, against an olt-sim
    whose ONUs register by themselves; no ONU is there until a test adds it.
    An ONU the unit deregisters stays down (back-off 0): the tests look at
    it after its loss."""
    (unit_root / "mnt" / "snmpd.conf").write_text(CONF.format(port=trap_receiver.port))
    return units(onus=[], binary="qelolt", switch_wire=False, sim_extra=("--onu-backoff", "0")).proc


def online(unit_root, p, sim, port, llid, line, timeout=15):
    """Adds (or brings up) the ONU and waits for its online line."""
    assert wait_for(lambda: line in log_lines(unit_root), timeout), \
        (log_lines(unit_root)[-20:], sim.cmd(f"onu frames {port} {llid}"))


def last_ingress(sim):
    """(LLID, the two traffic fields: bytes 6 and 21) of the last LLID ingress
    behaviour record the chip was sent by the traffic switch (key: port, LLID,
    mask 0x420). The whole records the LLID's service set-up writes (mask
    0xFFFFFFFF) are left out: that thread may run after the life cycle's steps."""
    kept = [bytes.fromhex(h) for h in sim.cmd("requests olt_llid_ingress_behavior_set").split()[2:]]
    switched = [m for m in kept if len(m) >= 36 + 12 + 24 and m[-28:-24] == bytes.fromhex("00000420")]
    if not switched:
        return None
    msg = switched[-1]
    return int.from_bytes(msg[-32:-28], "big"), msg[-24 + 6], msg[-24 + 21]


def traffic(sim):
    """The two traffic fields of the traffic switch's last record."""
    last = last_ingress(sim)
    return last and last[1:]


def test_onu_online_offline_and_back(unit, unit_root, trap_receiver):
    sim = unit.sim
    # The start-up's chip wait: its dots and the padding make 45, then "OK".
    m = re.search(r"init olt\.(\.+)OK \r\n", unit.output())
    assert m and len(m.group(1)) == 45, unit.output()
    assert sim.cmd(f"onu add 0 0 mac={MAC0}") == "ok"
    online(unit_root, unit, sim, 0, 0, ONLINE_1_1_1)
    # Bound to ONU id 0 of PON 1: its MAC heads the PON's binding file (a
    # learnt binding is written within a second).
    binding = unit_root / "mnt" / "olt-1-1.macTable"
    assert wait_for(lambda: binding.exists() and binding.read_bytes()[:6] == bytes.fromhex("000a5e000000"), 5)
    onu_col = P + ".4.1.1.11.1.1.1"      # (PON 1, ONU 1)
    link_col = P + ".3.12.1.1.5.1.1.257"  # (PON 1, ONU 1, link 1)
    assert wait_for(lambda: notifications(trap_receiver, ONU_LINK_STATUS), 10), trap_receiver.traps()
    assert notifications(trap_receiver, ONU_ONLINE_STATUS) == [(onu_col, "INTEGER: 3")]
    assert notifications(trap_receiver, ONU_LINK_STATUS) == [(link_col, "INTEGER: 3")]
    # Online once: the line is not repeated.
    assert log_lines(unit_root).count(ONLINE_1_1_1) == 1
    assert traffic(sim) == (1, 1)

    assert sim.cmd("onu link 0 0 down") == "ok"
    assert wait_for(lambda: OFFLINE_1_1_1 in log_lines(unit_root), 10), log_lines(unit_root)[-10:]
    assert wait_for(lambda: len(notifications(trap_receiver, ONU_LINK_STATUS)) == 2, 10), trap_receiver.traps()
    assert notifications(trap_receiver, ONU_ONLINE_STATUS)[1:] == [(onu_col, "INTEGER: 2")]
    assert notifications(trap_receiver, ONU_LINK_STATUS)[1:] == [(link_col, "INTEGER: 2")]
    # The lost LLID's traffic is blocked at the chip (the two fields of mask 0x420).
    assert wait_for(lambda: traffic(sim) == (0, 0), 5), traffic(sim)
    # The same ONU comes back under its id.
    assert sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: log_lines(unit_root).count(ONLINE_1_1_1) == 2, 15), log_lines(unit_root)[-10:]
    assert wait_for(lambda: len(notifications(trap_receiver, ONU_ONLINE_STATUS)) == 3, 10)
    assert notifications(trap_receiver, ONU_ONLINE_STATUS)[2] == (onu_col, "INTEGER: 3")


def test_a_link_lost_during_its_link_up_goes_offline_after_its_online_line(unit, unit_root):
    """The link-up push of an identified link runs beside its PON's next
    steps; the loss of the link waits for it: the online line comes first,
    then the offline one, and the ONU comes back under its id."""
    sim = unit.sim
    binding = unit_root / "mnt" / "olt-1-1.macTable"
    assert sim.cmd(f"onu add 0 0 mac={MAC0} down") == "ok"
    # Every answer late: the push's waited gets take seconds.
    assert sim.cmd("onu delay 0 0 300") == "ok"
    assert sim.cmd("onu link 0 0 up") == "ok"
    # The binding file is written as the link-up begins; its waited gets
    # still take a second or more.
    assert wait_for(lambda: binding.exists() and binding.read_bytes()[:6] == bytes.fromhex("000a5e000000"), 20)
    assert sim.cmd("onu link 0 0 down") == "ok"
    assert wait_for(lambda: OFFLINE_1_1_1 in log_lines(unit_root), 30), log_lines(unit_root)[-10:]
    lines = log_lines(unit_root)
    assert lines.count(ONLINE_1_1_1) == 1 and lines.index(ONLINE_1_1_1) < lines.index(OFFLINE_1_1_1), lines[-10:]
    assert sim.cmd("onu delay 0 0 0") == "ok"
    assert sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: log_lines(unit_root).count(ONLINE_1_1_1) == 2, 15), log_lines(unit_root)[-10:]


def dying_gasp(mac, state, port=0):
    """Chip event 8: PON port, MAC, 2 bytes, kind 1 (dying gasp), state, 4 bytes."""
    return "event 8 " + f"{port:04x} {mac.replace(':', '')} 0000 0001 {state:04x} 00000000".replace(" ", "")


def test_dying_gasp_twice_within_30_s_gives_one_notification(unit, unit_root, trap_receiver):
    sim = unit.sim
    assert sim.cmd(f"onu add 0 0 mac={MAC0}") == "ok"
    online(unit_root, unit, sim, 0, 0, ONLINE_1_1_1)
    acks = lambda: int(sim.cmd("acks").split()[1].split("=")[1])
    before = acks()
    raised = "EVT_OAM_ALERT: onu-1-1-1 Dying Gasp Alarm raised"
    assert sim.cmd(dying_gasp(MAC0, 1)) == "ok"
    assert wait_for(lambda: notifications(trap_receiver, ONU_DYING_GASP), 10), trap_receiver.traps()
    assert sim.cmd(dying_gasp(MAC0, 1)) == "ok"
    # A cleared report is a state of its own: it passes at once.
    assert sim.cmd(dying_gasp(MAC0, 0)) == "ok"
    assert wait_for(lambda: len(notifications(trap_receiver, ONU_DYING_GASP)) == 2, 10), trap_receiver.traps()
    # The repeated raise came before the clear: it was dropped, not delayed.
    assert notifications(trap_receiver, ONU_DYING_GASP) == [(P + ".4.1.1.11.1.1.1", "INTEGER: 1")] * 2
    lines = log_lines(unit_root)
    assert lines.count(raised) == 1 and lines.count("EVT_OAM_ALERT: onu-1-1-1 Dying Gasp Alarm clear") == 1
    # A MAC no bound ONU has: nothing.
    assert sim.cmd(dying_gasp("00:0a:5e:00:00:77", 1)) == "ok"
    # The chip had every event acknowledged, the dropped ones too.
    assert wait_for(lambda: acks() == before + 4, 5), (before, sim.cmd("acks"))
    time.sleep(0.3)
    assert len(notifications(trap_receiver, ONU_DYING_GASP)) == 2


def event_notification(mac, alarm, uni, state):
    """A CTC Event Notification OAMPDU from the ONU: one organisation-specific
    event TLV (FE, length 16, OUI 11-11-11, 2 bytes, UNI instance, alarm id,
    2 bytes, state), then the end TLV; padded to 60 bytes."""
    tlv = f"fe10111111 0000 010000{uni:02x} {alarm:04x} 0000 {state:02x}"
    frame = f"0180c2000002 {mac.replace(':', '')} 8809 03 0050 01 0001 {tlv} 00".replace(" ", "")
    return frame + "00" * (60 - len(frame) // 2)


def test_uni_los_gives_the_port_notification_and_log_line(unit, unit_root, trap_receiver):
    sim = unit.sim
    assert sim.cmd(f"onu add 0 0 mac={MAC0}") == "ok"
    online(unit_root, unit, sim, 0, 0, ONLINE_1_1_1)
    assert sim.cmd("packet 0 0 " + event_notification(MAC0, 0x0302, 3, 0)) == "ok"
    assert wait_for(lambda: notifications(trap_receiver, ONU_PORT_STATUS), 10), trap_receiver.traps()
    assert sim.cmd("packet 0 0 " + event_notification(MAC0, 0x0302, 3, 1)) == "ok"
    assert wait_for(lambda: len(notifications(trap_receiver, ONU_PORT_STATUS)) == 2, 10)
    uni3 = P + ".4.3.1.3.1.1.1.3"   # (PON 1, ONU 1, UNI 3)
    assert notifications(trap_receiver, ONU_PORT_STATUS) == [(uni3, "INTEGER: 2"), (uni3, "INTEGER: 1")]
    assert wait_for(lambda: "EVT_OAM_ALERT: onu(1-1-1) uni 3 link up " in log_lines(unit_root), 5)
    assert "EVT_OAM_ALERT: onu(1-1-1) uni 3 link down " in log_lines(unit_root)


def test_state_error_logs_and_deregisters(unit_root, units, trap_receiver):
    """A refused state change (6 to 4, not a neighbour) through oprig: the
    state-error line, the LLID deregistered at the chip, whose link then goes
    down and takes the ONU offline."""
    (unit_root / "mnt" / "snmpd.conf").write_text(CONF.format(port=trap_receiver.port))
    rig = units(onus=[], switch_wire=False, sim_extra=("--onu-backoff", "0"))  # it stays down
    p, op, sim = rig.proc, rig.op, rig.sim
    assert sim.cmd(f"onu add 0 0 mac={MAC0}") == "ok"
    online(unit_root, p, sim, 0, 0, ONLINE_1_1_1)
    assert op("epon_drv_llid_state_get 0 0 0") == "ok 6"
    assert op("sysLogL 0 7") == "ok 0"     # the log file takes debugging lines
    assert sim.cmd("requests olt_mpcp_dereg_llid_set") == "ok count=0"
    # Left at 0; or, when the link-down the deregistration brings was
    # handled before the state was read back, 7 (lost) or 8 (loss step due).
    assert op("epon_drv_llid_state_update 0 0 0 4") in ("ok 0", "ok 7", "ok 8")
    assert "llid(0-0-0) state error from 6 to 4." in log_lines(unit_root)
    kept = sim.cmd("requests olt_mpcp_dereg_llid_set").split()
    assert kept[1] == "count=1", kept
    # Key {port 0, LLID 0, reason}: the flag deregister.
    assert kept[2][-24:-8] == "0000000000000000", kept
    # The chip's link-down report runs the loss step.
    assert wait_for(lambda: OFFLINE_1_1_1 in log_lines(unit_root), 10), log_lines(unit_root)[-10:]
    assert wait_for(lambda: notifications(trap_receiver, ONU_ONLINE_STATUS)[-1:] ==
                    [(P + ".4.1.1.11.1.1.1", "INTEGER: 2")], 10), trap_receiver.traps()
    assert op("epon_drv_llid_state_get 0 0 0") == "ok 8"


def test_scripts_run_brings_the_simulated_onus_online(tmp_path, ports):
    """scripts/run on a fresh root, as a new user starts it: olt-sim's two
    ONUs on each PON port come online within seconds."""
    import os
    import signal
    import subprocess
    from conftest import BIN, SRC
    root = tmp_path / "var-root"    # not there yet: scripts/run makes it
    env = dict(os.environ, QEL_BUILD_DIR=os.path.abspath(BIN), QEL_ROOT=str(root),
               QEL_TELNET_PORT=str(ports["telnet"]), QEL_SNMP_PORT=str(ports["snmp"]))
    out = open(tmp_path / "run.log", "wb")
    p = subprocess.Popen([os.path.join(SRC, "scripts", "run")], env=env, stdin=subprocess.PIPE,
                         stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        started = None

        def onlines():
            return [l for l in log_lines(root) if l.endswith(")online...")]

        assert wait_for(lambda: "diag_shell: snmpd_main" in log_lines(root), START_WAIT), \
            (tmp_path / "run.log").read_text(errors="replace")
        started = time.monotonic()
        assert wait_for(lambda: len(onlines()) == 8, 20), (onlines(), log_lines(root)[-20:])
        took = time.monotonic() - started
        want = {f"onu-1-{port + 1}-{llid + 1} (llid-{llid},mac-00-0a-5e-{port:02x}-00-{llid:02x},ctc-30)online..."
                for port in range(4) for llid in range(2)}
        assert set(onlines()) == want
        assert took < 15, took
    finally:
        # qelolt and olt-sim stop with the script's process group.
        os.killpg(p.pid, signal.SIGTERM)
        if not wait_for(lambda: p.poll() is not None and group_gone(p.pid), 20):
            os.killpg(p.pid, signal.SIGKILL)
        p.wait()
        out.close()
    text = (tmp_path / "run.log").read_text(errors="replace")
    assert "LeakSanitizer" not in text, text[-4000:]


def group_gone(pgid):
    import os
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return True
    return False


def test_onu_answering_the_teknovus_extension_comes_online(unit, unit_root):
    """An ONU that also answers the vendor extension is admitted like a CTC
    one. It is added down and linked once it answers the extension."""
    sim = unit.sim
    assert sim.cmd("onu add 1 0 down") == "ok" and sim.cmd("onu tk 1 0 on") == "ok"
    assert sim.cmd("onu link 1 0 up") == "ok"
    online(unit_root, unit, sim, 1, 0, "onu-1-2-1 (llid-0,mac-00-0a-5e-01-00-00,ctc-30)online...")


def test_a_cloned_mac_goes_and_the_first_onu_keeps_its_id(unit, unit_root, trap_receiver):
    sim = unit.sim
    assert sim.cmd(f"onu add 0 0 mac={MAC0}") == "ok"
    online(unit_root, unit, sim, 0, 0, ONLINE_1_1_1)
    assert wait_for(lambda: notifications(trap_receiver, ONU_ONLINE_STATUS), 10), trap_receiver.traps()
    # A second ONU with the same MAC registers on LLID 5 of the same PON.
    assert sim.cmd(f"onu add 0 5 mac={MAC0}") == "ok"
    clone = "ONU(llid-5,00-0a-5e-00-00-00) MAC is online on llid-0 of PON 1, is going down..."
    taken = "onu-1-1-1 (llid-5,mac-00-0a-5e-00-00-00,ctc-30)online..."
    assert wait_for(lambda: clone in log_lines(unit_root) or taken in log_lines(unit_root), 15), \
        log_lines(unit_root)[-20:]
    assert taken not in log_lines(unit_root)
    # Deregistered with NACK: key {port 0, LLID 5, reason 4}.
    # The line is logged before the request goes out.
    assert wait_for(lambda: sim.cmd("requests olt_mpcp_dereg_llid_set").split()[1] == "count=1", 5)
    kept = sim.cmd("requests olt_mpcp_dereg_llid_set").split()
    assert kept[1] == "count=1" and kept[2][-24:] == "000000000000000500000004", kept
    # The clone's link is down; its loss step has blocked its own traffic.
    sim.cmd("onu del 0 5")
    assert wait_for(lambda: last_ingress(sim) == (5, 0, 0), 10), last_ingress(sim)
    lines = log_lines(unit_root)
    assert OFFLINE_1_1_1 not in lines and lines.count(ONLINE_1_1_1) == 1
    assert notifications(trap_receiver, ONU_ONLINE_STATUS) == [(P + ".4.1.1.11.1.1.1", "INTEGER: 3")]
    assert len(notifications(trap_receiver, ONU_LINK_STATUS)) == 1
    # The first still holds id 1 on LLID 0: its own loss takes it offline.
    assert sim.cmd("onu link 0 0 down") == "ok"
    assert wait_for(lambda: OFFLINE_1_1_1 in log_lines(unit_root), 10), log_lines(unit_root)[-10:]
    assert wait_for(lambda: last_ingress(sim) == (0, 0, 0), 10), last_ingress(sim)
