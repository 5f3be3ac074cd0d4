"""ONU admission by hand over telnet, against olt-sim's ONUs (MAC
00:0a:5e:PP:00:LL, two on each PON port): the authentication modes and lists,
the LOID admission and the refused ONUs, ONU ids bound by hand in manual
mode, offline ONUs, unbinding while the links flap, and the authentication
file and the OLT file's binding section replayed after a restart."""
import re
import threading
import time

import pytest

from conftest import cli_session, close_child, wait_for
from test_onu_life import CONF, ONU_ONLINE_STATUS, P, log_lines, notifications

OLT = "epon(olt-1)# "
# A refused ONU stays down until a test links it up: the refused lists count
# its tries.
NO_RETRY = ("--onu-backoff", "0")


def mac(pon, llid):
    return f"00-0a-5e-{pon:02x}-00-{llid:02x}"


def online_lines(root, pon, llid):
    """The online lines of olt-sim's ONU at (PON port, LLID): [ONU id, ...]."""
    pat = re.compile(rf"onu-1-{pon + 1}-(\d+) \(llid-{llid},mac-{mac(pon, llid)},ctc-30\)online\.\.\.")
    return [int(m.group(1)) for l in log_lines(root) for m in [pat.match(l)] if m]


def mac_table(root, pon=1):
    data = (root / "mnt" / f"olt-1-{pon}.macTable").read_bytes()
    return {i + 1: data[6 * i:6 * i + 6].hex("-") for i in range(len(data) // 6)
            if data[6 * i:6 * i + 6] != bytes(6)}


def last_is_reset(sim, llid):
    """Whether the last frame olt-sim's ONU (0, LLID) got is a CTC reset
    (extended action 0x0001)."""
    frames = sim.cmd(f"onu frames 0 {llid}").split()[1:]
    return bool(frames) and "c9000100" in frames[-1]


def requests(sim, api):
    return int(sim.cmd(f"requests {api}").split()[1].split("=")[1])


def ask(c, line, reply, prompt=OLT):
    """Types a line that asks a question, answers it; what it printed."""
    c.c.send(line + "\r")
    c.c.expect_exact("<y/n>?")
    out = c.c.before
    c.c.send(reply + "\r")
    c.c.expect_exact(prompt)
    return out


def restart(unit, units, c):
    """Stops qelolt and its olt-sim and starts both again on the same root;
    returns once the start-up is through (ONUs register by themselves)."""
    close_child(c.c)
    unit.proc.stop()
    unit.proc.sim.stop()
    return units(onus=2, binary="qelolt", sim_extra=NO_RETRY, online=False).proc


@pytest.fixture
def unit(units, unit_root, trap_receiver):
    """qelolt (oprig) with its notifications going to snmptrapd, and olt-sim's
    eight ONUs online in mode 0."""
    (unit_root / "mnt" / "snmpd.conf").write_text(CONF.format(port=trap_receiver.port))
    return units(onus=2, sim_extra=NO_RETRY)


DEREG = "olt_mpcp_dereg_llid_set"


def test_lists_and_loid_admission_replayed(units, unit, unit_root, cli_telnet):
    sim = unit.proc.sim
    c = cli_session(cli_telnet)
    deregs = requests(sim, DEREG)
    assert c.run("auth ctc-mode loid") == ["Set slot 1 loid-auth mode successfully.", ""]
    assert c.run("auth blacklist add 1 onu 00-11-22-33-44-55") == \
        ["Slot 1 current auth-mode is ctc-mode loid.", ""]
    assert c.run("auth whitelist add 1 onu 01-00-5E-00-00-01") == ["ERROR: Bad mac address!"]
    assert c.run("show auth loid 12") == ["Input bad value: 12"]
    # Every ONU answers no LOID: all eight are refused and taken off.
    assert wait_for(lambda: requests(sim, DEREG) >= deregs + 8, 30), c.run("show auth illegal-onu")

    assert c.run("auth ctc-mode add-loid abc password pw1") == \
        ["Add ONU Loid(abc) to slot 1 successfully.", ""]
    assert sim.cmd("onu loid 0 0 abc pw1") == "ok"
    assert sim.cmd("onu loid 0 1 abc pw2") == "ok"
    before = len(online_lines(unit_root, 0, 0))
    assert sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: len(online_lines(unit_root, 0, 0)) > before, 15), log_lines(unit_root)[-10:]
    assert sim.cmd("onu link 0 1 up") == "ok"
    refused = f" pon-1    {mac(0, 1)}.(tries:  2)  loid[abc], password[********]"
    assert wait_for(lambda: refused in c.run("show auth illegal-onu 1"), 15), c.run("show auth illegal-onu 1")
    assert c.run("show auth loid") == [" valid onu loid: ", " pon-1     loid[01] abc ********",
                                       " Total is 1.", ""]
    assert all("pw" not in l for l in c.run("show auth illegal-onu"))

    # The authentication file, replayed by the next start.
    assert unit.op("auth_file_write").split()[:2] == ["ok", "0"]
    path = unit_root / "mnt" / "auth.cfg"
    assert path.read_bytes() == b"auth ctc-mode loid \r\nauth ctc-mode add-loid abc password pw1 \r\n"
    assert path.stat().st_mode & 0o777 == 0o600
    p = restart(unit, units, c)
    c = cli_session(cli_telnet)
    assert c.run("show auth mode") == ["Slot 1 current auth-mode is ctc-mode loid.", ""]
    assert c.run("show auth loid 1") == [" valid onu loid: ", " pon-1\t  loid[01] abc ********",
                                         " Total is 1.", ""]
    # The new olt-sim's ONUs answer no LOID at first: refused, then admitted.
    assert wait_for(lambda: requests(p.sim, DEREG) >= 8, 30), c.run("show auth illegal-onu")
    before = len(online_lines(unit_root, 0, 0))
    assert p.sim.cmd("onu loid 0 0 abc pw1") == "ok"
    assert p.sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: len(online_lines(unit_root, 0, 0)) > before, 15), log_lines(unit_root)[-10:]
    assert "Restore configuration failed" not in (unit_root / "mnt" / "log.txt").read_text(errors="replace")

    assert c.run("auth whitelist enable") == ["Set slot 1 whitelist mode successfully.", ""]
    assert c.run("auth whitelist add 1 onu 00-11-22-33-44-55") == \
        ["Add ONU (00-11-22-33-44-55) to slot 1 PON 1 whitelist successfully.", ""]
    assert c.run("show auth whitelist") == [" whitelist onu mac: ", " pon-1    00-11-22-33-44-55",
                                            " Total is 1.", ""]


def test_manual_binding_offline_onus_and_replay(units, unit, unit_root, cli_telnet, trap_receiver):
    sim = unit.proc.sim
    c = cli_session(cli_telnet)
    online_before = len(log_lines(unit_root))
    assert c.run("auth manual") == ["Set slot 1 manual mode successfully.", ""]
    # The PON ports went down and up: the bound ONUs are back.
    assert wait_for(lambda: sum(")online..." in l for l in log_lines(unit_root)[online_before:]) == 8, 30)
    found = c.run(f"show onu-position {mac(0, 0)}")
    first = int(re.match(r"  Found ONU\(1-1-(\d+)\), state : online\.", found[0]).group(1))
    other = 2 if first == 1 else 1   # the id of the PON's other ONU (LLID 1)
    c.run("olt 1", OLT)

    # Unbinding resets the ONU and removes its link files and its binding.
    link_file = unit_root / "mnt" / f"link-1-1-{first}-1.cfg"
    link_file.write_bytes(b"olt 1\r\nonu %d\r\nexit\r\nexit\r\n" % first)
    onu_col = P + f".4.1.1.11.1.1.{first}"
    # Its notifications so far: online, offline and online again with the mode change.
    assert wait_for(lambda: notifications(trap_receiver, ONU_ONLINE_STATUS).count((onu_col, "INTEGER: 3")) == 2,
                    10), trap_receiver.traps()
    went_off = notifications(trap_receiver, ONU_ONLINE_STATUS).count((onu_col, "INTEGER: 2"))
    assert c.run(f"no-bind onu-id {first}", OLT) == []
    assert not link_file.exists()
    assert first not in mac_table(unit_root)
    assert wait_for(lambda: last_is_reset(sim, 0), 5), sim.cmd("onu frames 0 0")
    assert wait_for(lambda: notifications(trap_receiver, ONU_ONLINE_STATUS).count((onu_col, "INTEGER: 2")) ==
                    went_off + 1, 10), trap_receiver.traps()

    # When it registers again it is not bound: listed as LLID code 0x1101.
    assert sim.cmd("onu link 0 0 down") == "ok"
    assert sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: any(l.startswith(f"1/1    0x1101     {mac(0, 0)}")
                                for l in c.run("show auth illegal-onu 1", OLT)), 15), \
        c.run("show auth illegal-onu 1", OLT)
    assert not last_is_reset(sim, 0)
    assert c.run("illegal-onu reboot 0x1101", OLT) == []
    assert wait_for(lambda: last_is_reset(sim, 0), 5), sim.cmd("onu frames 0 0")

    # Bound to id 3 by hand: its entry in the binding file, its LLID taken off,
    # and it comes back as ONU 3.
    deregs = requests(sim, "olt_mpcp_dereg_llid_set")
    assert c.run(f"bind onu-id 3 mac-address {mac(0, 0)} type sim1", OLT) == []
    assert mac_table(unit_root)[3] == mac(0, 0)
    assert wait_for(lambda: requests(sim, "olt_mpcp_dereg_llid_set") > deregs, 5)
    assert sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: 3 in online_lines(unit_root, 0, 0), 15), log_lines(unit_root)[-10:]
    assert c.run(f"bind onu-id 5 mac-address {mac(0, 0)} type SIM1", OLT) == ["MAC is been bound."]

    # Offline ONUs: a template that does not exist, one provisioned, and an
    # online one whose deletion is not confirmed.
    assert c.run("offline-onu add 4 00-11-22-33-44-66 3", OLT) == \
        ["Current onu template configure is not exist."]
    assert c.run("offline-onu add 20 00-11-22-33-44-66 0", OLT) == []
    assert "Current ONU is online." in ask(c, "offline-onu del 3", "n")
    assert mac_table(unit_root)[3] == mac(0, 0)
    assert mac_table(unit_root)[20] == "00-11-22-33-44-66"
    # The PON's other ONU loses its link: offline (a new line: the mode
    # change above already logged one).
    offline_other = f"onu-1-1-{other} (ctc-30) offline..."
    offline_before = log_lines(unit_root).count(offline_other)
    assert sim.cmd("onu link 0 1 down") == "ok"
    assert wait_for(lambda: log_lines(unit_root).count(offline_other) > offline_before, 10)
    rows = {int(l.split()[1]): l for l in c.run("show olt 1 all-onu-info", OLT) if re.match(r"  1 +\d", l)}
    assert re.match(rf"  1     3    {mac(0, 0)}  online     \S+ +0\(system\)$", rows[3]), rows
    assert re.match(rf"  1     {other:<3}  {mac(0, 1)}  offline    +0\(system\)$", rows[other]), rows
    assert rows[20] == "  1     20   00-11-22-33-44-66  powerdown                0(system)"

    # The binding section and the authentication file, replayed by the next
    # start: ONU 3 keeps its id.
    assert unit.op("olt_bind_file_write 1").split()[:2] == ["ok", "0"]
    section = (unit_root / "mnt" / "olt-1-1.cfg").read_bytes()
    assert f"bind onu-id 3 mac-address {mac(0, 0)} type SIM1\r\n".encode() in section
    assert unit.op("auth_file_write").split()[:2] == ["ok", "0"]
    assert (unit_root / "mnt" / "auth.cfg").read_bytes() == b"auth manual \r\n"
    table = mac_table(unit_root)
    before = len(online_lines(unit_root, 0, 0))
    restart(unit, units, c)
    assert wait_for(lambda: len(online_lines(unit_root, 0, 0)) > before, 30), log_lines(unit_root)[-10:]
    assert online_lines(unit_root, 0, 0)[-1] == 3
    c = cli_session(cli_telnet)
    assert c.run("show auth mode") == ["Slot 1 current auth-mode is manual.", ""]
    assert mac_table(unit_root) == table


def test_unbinding_all_while_links_flap(units, unit_root, cli_telnet):
    unit = units(onus=8)
    sim = unit.proc.sim
    c = cli_session(cli_telnet)
    c.run("olt 1", OLT)
    done = threading.Event()

    def flap():
        for i in range(300):
            sim.cmd(f"onu link 0 {i % 8} down")
            sim.cmd(f"onu link 0 {i % 8} up")
        done.set()
    t = threading.Thread(target=flap)
    t.start()
    while not done.is_set():
        assert c.run("no-bind onu-id all", OLT) == []
    t.join()
    assert unit.proc.p.poll() is None, unit.proc.output()[-3000:]

    def listed():
        return [l.split() for l in c.run("show olt 1 all-onu-info", OLT) if re.match(r"  1 +\d", l)]

    def states():
        return [unit.op(f"epon_drv_llid_state_get 0 0 {llid}") for llid in range(8)]

    def settled():
        """The PON's LLID states and bindings, once two reads a second apart agree."""
        last = None
        for _ in range(30):
            now = (states(), listed())
            if now == last:
                return now
            last = now
            time.sleep(1)
        raise AssertionError(f"not settled: {last}")
    # Whatever the flaps left, the binding file holds exactly what the list
    # shows (learnt bindings within a second).
    rows = settled()[1]
    assert wait_for(lambda: {int(r[1]): r[2] for r in rows} == mac_table(unit_root), 5), (rows, mac_table(unit_root))

    # Every ONU of the PON unbound, then each linked down and up once more:
    # bound again (mode 0), each to one id, in the file as in the list.
    assert c.run("no-bind onu-id all", OLT) == []
    for llid in range(8):
        assert sim.cmd(f"onu link 0 {llid} down") == "ok"
        # Down: its loss step ran.
        assert wait_for(lambda: unit.op(f"epon_drv_llid_state_get 0 0 {llid}") == "ok 8", 10), \
            (llid, states(), [l for l in log_lines(unit_root) if "(0-0-" in l or "1-1-" in l][-40:])
        assert sim.cmd(f"onu link 0 {llid} up") == "ok"
    assert wait_for(lambda: sorted(r[2] for r in listed() if r[3] == "online") ==
                    [mac(0, n) for n in range(8)], 60), (listed(), states())
    rows = listed()
    assert wait_for(lambda: {int(r[1]): r[2] for r in rows} == mac_table(unit_root), 5), (rows, mac_table(unit_root))
    assert unit.proc.p.poll() is None
    assert "AddressSanitizer" not in unit.proc.output()


def test_texts_beginning_with_a_quote_come_back_as_typed(units, unit, unit_root, cli_telnet):
    """A LOID, its password and a template name that begin with a quote are
    saved quoted, shown masked, and replayed as typed: the ONU answering the
    LOID is admitted after the restart."""
    c = cli_session(cli_telnet)
    assert c.run("auth ctc-mode loid") == ["Set slot 1 loid-auth mode successfully.", ""]
    assert c.run("auth ctc-mode add-loid \"'L7\" password \"'p7\"") == \
        ["Add ONU Loid('L7) to slot 1 successfully.", ""]
    shown = c.run("show running-config auth")
    assert "auth ctc-mode add-loid \"'L7\" password ********" in shown, shown
    assert not any("p7" in l for l in shown), shown
    assert c.run("show auth loid") == [" valid onu loid: ", " pon-1     loid[01] 'L7 ********", " Total is 1.", ""]
    c.run("system onu-template-config-user 3", "epon(onu-template-3)# ")
    assert c.run("config capacity 1 4 1 \"'tplQ\"", "epon(onu-template-3)# ") == []
    c.run("exit")
    template = "Current template name:'tplQ, 1 CATV, 4 PORT, 1 POTS"
    assert template in c.run("show system onu-template-config 3")
    assert "Done" in " ".join(c.run("system save all"))
    assert b"auth ctc-mode add-loid \"'L7\" password \"'p7\" \r\n" in (unit_root / "mnt" / "auth.cfg").read_bytes()
    # The password stays in the file that stores it: not in the history, the log or /tmp.
    assert not any("p7" in l for l in c.run("history")), c.run("history")
    held = [str(f) for f in unit_root.rglob("*") if f.is_file() and f.name != "auth.cfg" and b"'p7" in f.read_bytes()]
    assert held == [], held
    assert b"config capacity 1 4 1 \"'tplQ\"\r\n" in (unit_root / "mnt" / "sw.cfg").read_bytes()

    p = restart(unit, units, c)
    c = cli_session(cli_telnet)
    assert c.run("show auth loid 1") == [" valid onu loid: ", " pon-1\t  loid[01] 'L7 ********", " Total is 1.", ""]
    assert template in c.run("show system onu-template-config 3")
    assert "Restore configuration" not in (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    # The ONUs answer no LOID at first: refused; the one answering 'L7 then is admitted.
    assert wait_for(lambda: requests(p.sim, DEREG) >= 8, 30), c.run("show auth illegal-onu")
    before = len(online_lines(unit_root, 0, 0))
    assert p.sim.cmd("onu loid 0 0 'L7 'p7") == "ok"
    assert p.sim.cmd("onu link 0 0 up") == "ok"
    assert wait_for(lambda: len(online_lines(unit_root, 0, 0)) > before, 15), log_lines(unit_root)[-10:]
