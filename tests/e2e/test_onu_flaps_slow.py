"""Free link flaps against the ONU life cycle: four of olt-sim's ONUs on PON
port 1 go down and up at random gaps of 0 to 2 s, 200 flaps in all, each
ONU on its own. olt-sim's re-registration is off (back-off 0), so an ONU the
unit deregistered would stay down and nothing heals what the unit did.
Afterwards the unit's views (the LLID states, `show olt 1 online-onu`, the
SNMP ONU list) agree with olt-sim's, and no deregistration went out."""
import random
import re
import threading
import time

from conftest import cli_session, snmp_cmd, wait_for

ONUS = 4
FLAPS = 200
IDENTIFIED, LOSS = "ok 6", "ok 8"   # the LLID states online and after its loss step
B = ".1.3.6.1.4.1.47163.1.3.4.1.1"  # onuBaseManageTable
RELOAD = 5.5                        # past the 5 s cache of the ONU tables


def mac(llid):
    return f"00-0a-5e-00-00-{llid:02x}"


def gap(rng):
    """0 to 2 s, most of them short: a flap lands anywhere in the steps of
    the registration before it, and now and then after it is online."""
    return 2 * rng.random() ** 4


def sim_up(sim):
    """olt-sim's ONUs of PON port 0 whose link is up: {LLID}."""
    return {int(m.group(1)) for m in re.finditer(r"0/(\d+)=\S+?,link=up", sim.cmd("onu list"))}


def cli_online(c):
    """The MACs `show olt 1 online-onu` lists."""
    return sorted(w for l in c.run("show olt 1 online-onu", "epon# ") for w in l.split()
                  if re.fullmatch(r"(?:[0-9a-f]{2}-){5}[0-9a-f]{2}", w))


def snmp_online(port):
    """The base MACs of the rows of PON 1 that onuOnLineStatus gives as online (3)."""
    rc, status = snmp_cmd("snmpwalk", port, "garnet", B + ".11")
    assert rc == 0, status
    rc, macs = snmp_cmd("snmpwalk", port, "garnet", B + ".7")
    assert rc == 0, macs
    base = {m.group(1): m.group(2).lower().replace(" ", "-")
            for m in re.finditer(r"\.7\.(1\.1\.\d+) = Hex-STRING: ((?:[0-9A-F]{2} ?){6})", macs)}
    return sorted(base[r].strip("-") for r in re.findall(r"\.11\.(1\.1\.\d+) = INTEGER: 3", status))


def test_free_flaps_leave_the_views_true_and_deregister_nothing(units, cli_telnet, ports):
    unit = units(onus=0, sim_extra=("--onu-backoff", "0"))
    sim = unit.proc.sim
    for llid in range(ONUS):
        assert sim.cmd(f"onu add 0 {llid}") == "ok"
    c = cli_session(cli_telnet)
    assert wait_for(lambda: cli_online(c) == [mac(n) for n in range(ONUS)], 30), cli_online(c)

    seed = random.randrange(1 << 32)
    errors = []

    def flap(llid):
        rng = random.Random(seed + llid)
        try:
            for _ in range(FLAPS // ONUS):
                assert sim.cmd(f"onu link 0 {llid} down") == "ok"
                time.sleep(gap(rng))
                assert sim.cmd(f"onu link 0 {llid} up") == "ok"
                time.sleep(gap(rng))
        except Exception as e:  # noqa: BLE001 - reported by the main thread
            errors.append((llid, e))
    threads = [threading.Thread(target=flap, args=(n,)) for n in range(ONUS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, (seed, errors)
    assert unit.proc.p.poll() is None, unit.proc.output()[-3000:]

    def states():
        return [unit.op(f"epon_drv_llid_state_get 0 0 {llid}") for llid in range(ONUS)]
    everyone = [mac(n) for n in range(ONUS)]
    assert sim_up(sim) == set(range(ONUS)), (seed, sim.cmd("onu list"))
    assert wait_for(lambda: states() == [IDENTIFIED] * ONUS and cli_online(c) == everyone, 30), \
        (seed, states(), cli_online(c), sim.cmd("onu list"))
    assert sim.cmd("requests olt_mpcp_dereg_llid_set") == "ok count=0", seed
    time.sleep(RELOAD)
    assert snmp_online(ports["snmp"]) == everyone, seed

    # The loss step still runs after the flaps: one ONU down is offline in every view.
    assert sim.cmd("onu link 0 1 down") == "ok"
    left = [m for m in everyone if m != mac(1)]
    assert wait_for(lambda: states()[1] == LOSS and cli_online(c) == left, 15), (seed, states(), cli_online(c))
    time.sleep(RELOAD)
    assert snmp_online(ports["snmp"]) == left, seed
    assert sim.cmd("requests olt_mpcp_dereg_llid_set") == "ok count=0", seed
    assert "AddressSanitizer" not in unit.proc.output()
