"""The switch layer as the running system sets it up, seen on the simulated
switch's wire and tables: the start-up's console lines and defaults, the
management interfaces and filters, frames to the kernel side, VLANs, storm
control, user groups, counter rates and trunks with their notification."""
import time

import pytest
from scapy.layers.inet import IP, UDP
from scapy.layers.l2 import ARP, Dot1Q, Ether

from conftest import bits, check_all, dump, host_runs, port_field, system_mac, unit_started, wait_for

BCAST = "ff:ff:ff:ff:ff:ff"
A = "02:00:00:00:00:0a"
OWN = ("agentaddress udp:127.0.0.1:161\n"
       "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
       "rocommunity garnet default -V qelepon\n"
       "rwcommunity lantern default -V qelepon\n")


def test_start_up_lines_defaults_and_cpu_path(oprig, unit_root):
    w, out = oprig.wire, oprig.proc.output()
    steps = ["init switch storm-control ....", "init switch vlan ....", "init switch trunking ....",
             "diag_shell: qelSwitchRestore", "init switch knet .....................................OK",
             "diag_shell: qelOltInit"]
    at = [out.find(s) for s in steps]
    assert -1 not in at and at == sorted(at), out
    vlans = {int(l.split()[1]): l for l in dump(w, "vlan")}
    assert f"pbmp={bits(*range(4, 25)):#x} ubmp={bits(*range(4, 25)):#x}" in vlans[1]
    assert all(f"pbmp={bits(*range(4, 25)):#x} ubmp=0x0" in vlans[v] for v in (2, 100, 4092)), \
        [vlans[v] for v in (2, 100, 4092)]
    assert f"pbmp={bits(1):#x} ubmp={bits(1):#x}" in vlans[4093]
    assert f"pbmp={bits(2):#x} ubmp={bits(2):#x}" in vlans[4094]

    def default_port(p):
        assert (port_field(w, p, "pvid"), port_field(w, p, "frame_max")) == ("1", "1518")
    check_all(range(5, 25), default_port, name=lambda p: f"port {p}")
    rates = {int(l.split()[1]): l for l in dump(w, "rate")}
    assert sorted(rates) == list(range(9, 25)) and all("bcast=500/4" in rates[p] for p in rates), rates
    assert port_field(w, 2, "enable") == "1" and port_field(w, 3, "enable") == "0"
    assert [l.split()[1] for l in dump(w, "cache")] == ["0", "2"]
    assert len([l for l in dump(w, "knet") if l.startswith("filter ")]) == 10
    runs = host_runs(unit_root)
    assert runs[:3] == ["/sbin/ifconfig eth1 down", "/sbin/ifconfig eth1 hw ether " + system_mac(unit_root),
                        "/sbin/ifconfig eth1 up"], runs
    assert runs[3:5] == ["vconfig add eth1 4093", "/sbin/ifconfig eth1.4093 up"]

    # A frame to the system MAC on the out-band port reaches the kernel side
    # tagged 4094, and is not switched.
    assert w.ctl("link 2 up") == "ok"
    w.send(2, Ether(dst=system_mac(unit_root), src=A) / IP(dst="192.168.1.100") / UDP(dport=7))
    got = w.wait("kernel", 1)
    assert got and got[0][Dot1Q].vlan == 4094, got


def test_a_failing_step_prints_its_failure_and_the_rest_follows(start_qelolt, wire):
    with open(wire.dir + "/ctl.init", "w") as f:
        f.write("fail bcm_cosq_config_set -4\n")
    p = start_qelolt("--switch-wire", wire.dir)
    assert unit_started(p), p.output()
    out = p.output()
    err = out.find("init switch cos .....................................ERR")
    assert err >= 0, out
    assert out.find("init switch trunking ....", err) > err
    assert out.find("init switch knet .....................................OK", err) > err


@pytest.fixture(scope="class")
def rig(shared_units):
    return shared_units(onus=0)


class TestOprigRefusesAMissingOrMalformedArgumentBeforeCalling:
    """One unit for the cases, which call nothing."""

    @pytest.mark.parametrize("line, why", [pytest.param(*c, id=c[0]) for c in (
        ("bcm_vlan_create 0", "missing argument 2"),
        ("bcm_vlan_create 0 12x", "bad number 12x"),
        ("bcm_l2_addr_add 0 00:11:22:33:44 1 21", "bad MAC 00:11:22:33:44"),
        ("bcm_tx 0 0x200000 0 zz", "bad hex bytes zz"),
        ("bcm_tx 0 0x200000", "missing argument 3"))])
    def test_refused(self, rig, line, why):
        called = ("bcm_vlan_create", "bcm_l2_addr_add", "bcm_pkt_alloc")
        calls = lambda: {f: rig.wire.ctl(f"calls {f}") for f in called}
        before = calls()
        answer = rig.op(line)
        assert answer.startswith(f"error: {why} ("), answer
        assert calls() == before


def test_vlan_storm_groups_and_rates(oprig):
    w = oprig.wire
    for p in (21, 22, 23):
        assert w.ctl(f"link {p} up") == "ok"
    # 802.1Q: a VLAN created twice is one SDK call; a VLAN 100 frame from
    # 21 leaves 22 tagged.
    assert oprig.op("kpx_8021Q_vlan_set 1") == "ok 0"
    calls = int(w.ctl("calls bcm_vlan_create").split()[1])
    assert oprig.op("kpx_vlan_create 100 1") == "ok 0"
    assert oprig.op("kpx_vlan_create 100 1") == "ok 0"
    assert int(w.ctl("calls bcm_vlan_create").split()[1]) == calls + 1
    for p in (21, 22):
        assert oprig.op(f"kpx_vlan_member_add 100 {p} 1") == "ok 0"
    w.send(21, Ether(dst=BCAST, src=A) / Dot1Q(vlan=100) / ARP())
    got = w.wait(22, 1)
    assert got and got[0][Dot1Q].vlan == 100
    assert w.frames(23) == []

    # Storm control: with the clock frozen, 500 of 600 broadcasts get through.
    assert oprig.op("kpx_8021Q_vlan_set 0") == "ok 0"
    assert w.ctl("clock freeze").startswith("ok")
    w.clear()
    for i in range(600):
        w.send(21, Ether(dst=BCAST, src=A) / IP() / UDP(dport=9))
    w.wait(22, 500)
    time.sleep(0.5)
    assert w.count(22) == 500

    # Counter rates: 1,500 bytes/s received is 12000 bit/s.
    assert oprig.op("kpx_port_rate_get 24").startswith("ok 0")
    assert w.ctl("counter 24 0 1500") == "ok"
    assert w.ctl("clock +1").startswith("ok")
    assert oprig.op("kpx_port_rate_get 24").split()[1:] == ["0", "0", "0", "12000", "0"]

    # User groups: each port forwards within its groups and to 4-8.
    assert oprig.op("kpx_olt_work_mode_diy 1 ge1,ge2 0") == "ok 0"
    assert oprig.op("kpx_olt_work_mode_diy 2 ge2,ge3 0") == "ok 0"
    m48 = bits(4, 5, 6, 7, 8)
    assert int(port_field(w, 21, "egress"), 16) == m48 | bits(22)
    assert int(port_field(w, 22, "egress"), 16) == m48 | bits(21, 23)
    assert int(port_field(w, 23, "egress"), 16) == m48 | bits(22)
    assert oprig.op("kpx_olt_work_mode_diy 2 - 1") == "ok 0"
    assert int(port_field(w, 23, "egress"), 16) == m48
    assert oprig.op("kpx_olt_work_mode_diy 9 ge1 0") == "ok 1"


def test_trunk_follows_the_links_and_notifies(units, wire, unit_root, trap_receiver):
    (unit_root / "mnt").mkdir(parents=True, exist_ok=True)
    (unit_root / "mnt" / "snmpd.conf").write_text(OWN + f"trap2sink 127.0.0.1:{trap_receiver.port} garnet\n")
    rig = units(onus=0, agent=True)
    link = ".1.3.6.1.4.1.47163.1.3.2.3.1.1.5"
    assert wire.ctl("link 22 up") == "ok"
    assert wait_for(lambda: any(f"{link}.2 = INTEGER: 1" in t for t in trap_receiver.traps()), 10)
    assert rig.op("kpx_trunk_create 1") == "ok 0"
    assert rig.op("kpx_trunk_member_add 1 1 1 0 0") == "ok 0"
    assert dump(wire, "trunk") == ["trunk 0 psc=1 ports=22"]
    assert rig.op("trunkGetMasterPort 0") == "ok 1"
    assert wire.ctl("link 21 up") == "ok"
    assert wait_for(lambda: dump(wire, "trunk") == ["trunk 0 psc=1 ports=21,22"], 5), dump(wire, "trunk")
    assert wait_for(lambda: any(f"{link}.1 = INTEGER: 1" in t for t in trap_receiver.traps()), 10)
    time.sleep(1)
    assert len([t for t in trap_receiver.traps() if f"{link}.1 " in t]) == 1, trap_receiver.traps()
    assert rig.op("isTrunkPort 21") == "ok 1"
