"""The simulated uplink switch seen from its wire: frames sent into front
ports with scapy, switched by what the SDK calls (through oprig) set, cables
and time played through DIR/ctl."""
import os
import time

import pytest
from scapy.layers.l2 import ARP, Dot1Q, Ether

from conftest import dump, port_field, unit_started, wait_for

BCAST = "ff:ff:ff:ff:ff:ff"
A = "02:00:00:00:00:0a"
B = "02:00:00:00:00:0b"


def links_up(wire, *ports):
    for p in ports:
        assert wire.ctl(f"link {p} up") == "ok"


def test_flood_learn_and_age(oprig):
    w = oprig.wire
    links_up(w, 21, 22, 17)                       # 23 stays down
    w.send(21, Ether(dst=BCAST, src=A) / ARP(psrc="10.0.0.1", pdst="10.0.0.2"))
    assert len(w.wait(22, 1)) == 1
    assert len(w.wait(17, 1)) == 1
    assert w.frames(22)[0][ARP].psrc == "10.0.0.1"
    assert w.frames(23) == [] and w.frames(21) == []

    w.clear()
    w.send(22, Ether(dst=A, src=B) / ARP(op=2))
    assert len(w.wait(21, 1)) == 1
    time.sleep(0.2)
    assert w.frames(17) == []

    # Past the ageing time the learned entry is gone: the reply floods again.
    assert w.ctl("clock +301").startswith("ok ")
    w.clear()
    w.send(22, Ether(dst=A, src=B) / ARP(op=2))
    assert len(w.wait(21, 1)) == 1
    assert len(w.wait(17, 1)) == 1
    assert os.path.getsize(os.path.join(w.dir, "wire.pcap")) > 24


def test_trunk_spreads_source_macs_over_its_members(oprig):
    w = oprig.wire
    links_up(w, 17, 21, 22)
    assert oprig.op("bcm_trunk_create_id 0 0") == "ok 0"
    assert oprig.op("bcm_trunk_set 0 0 3 21 22") == "ok 0"          # psc 3: source and destination MAC
    # The start-up's storm control (500 broadcasts a second) would drop some.
    assert oprig.op("kpx_storm_control_admin 17 1 0 0") == "ok 0"
    for i in range(1000):
        w.send(17, Ether(dst=BCAST, src="02:00:00:01:%02x:%02x" % (i >> 8, i & 0xFF)) / ARP())
    assert wait_total(w, (21, 22), 1000)
    n21, n22 = w.count(21), w.count(22)
    assert n21 + n22 == 1000
    assert n21 > 300 and n22 > 300, (n21, n22)


def wait_total(w, ports, n, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if sum(w.count(p) for p in ports) >= n:
            return True
        time.sleep(0.05)
    return False


def test_vlans_tags_and_directed_transmit(oprig):
    w = oprig.wire
    links_up(w, 21, 22, 23)
    assert oprig.op("bcm_vlan_destroy_all 0") == "ok 0"   # the start-up's transparent VLANs
    assert oprig.op("bcm_vlan_create 0 100") == "ok 0"
    assert oprig.op("bcm_vlan_create 0 100") == "ok -8"
    assert oprig.op("bcm_vlan_port_get 0 200") == "ok -7 0x0 0x0"
    assert oprig.op("bcm_vlan_port_add 0 100 0x600000 0x200000") == "ok 0"   # 21 untagged, 22 tagged
    w.send(21, Ether(dst=BCAST, src=A) / Dot1Q(vlan=100) / ARP())
    got = w.wait(22, 1)
    assert got[0][Dot1Q].vlan == 100
    time.sleep(0.2)
    assert w.frames(23) == []
    # A directed transmit leaves a blocking port too, padded to 60 bytes.
    assert oprig.op("bcm_port_stp_set 0 23 1") == "ok 0"
    frame = bytes(Ether(dst=BCAST, src=A, type=0x8400) / (b"\xa5" * 6))
    assert oprig.op(f"bcm_tx 0 0x800000 0x800000 {frame.hex()}") == "ok 0"
    sent = w.wait(23, 1)
    assert len(bytes(sent[0])) == 60 and sent[0].type == 0x8400


def test_control_socket_plays_faults_and_dumps_tables(oprig):
    w = oprig.wire
    assert w.ctl("link 99 up").startswith("error: ")
    assert oprig.op("bcm_vlan_destroy_all 0") == "ok 0"   # the start-up's transparent VLANs
    assert w.ctl("fail bcm_vlan_create -4 2") == "ok"
    assert oprig.op("bcm_vlan_create 0 10") == "ok 0"
    assert oprig.op("bcm_vlan_create 0 11") == "ok -4"
    assert oprig.op("bcm_vlan_create 0 11") == "ok 0"
    calls = int(w.ctl("calls bcm_vlan_create").split()[1])
    assert calls >= 3
    dump = w.ctl("dump vlan").splitlines()
    assert dump[-1] == "ok"
    assert any(l.startswith("vlan 10 ") for l in dump)
    assert w.ctl("dump").count("\nport ") >= 24
    # The shell's counter report, as the port-rate reader parses it.
    out = oprig.op("sh_process_command show c c ge20")
    assert out.startswith("ok 0 GRPKT.ge20"), out
    assert "GRBYT.ge20" in out and out.rstrip("|").endswith("/s")


def test_kernel_side_under_sim(oprig):
    """Frames for the kernel leave tagged on DIR/kernel; frames sent there
    are switched as from the CPU."""
    w = oprig.wire
    links_up(w, 21, 22)
    netif = oprig.op("bcm_knet_netif_create 0 eth1").split()
    assert netif[:2] == ["ok", "0"]
    assert oprig.op(f"bcm_knet_filter_create 0 0 1 {netif[2]} 0 16 0806").startswith("ok 0 ")
    assert oprig.op(f"bcm_l2_cache_set 0 0 {B} 0x11") == "ok 0 0"
    w.send(21, Ether(dst=B, src=A) / ARP())
    got = w.wait("kernel", 1)
    assert got[0][Dot1Q].vlan == 1 and got[0].haslayer(ARP)
    time.sleep(0.2)
    assert w.frames(22) == []
    w.send("kernel", Ether(dst=BCAST, src=B) / Dot1Q(vlan=1) / ARP())
    assert len(w.wait(21, 1)) == 1 and len(w.wait(22, 1)) == 1


def test_ctl_init_runs_before_start_up(start_qelolt, wire):
    with open(os.path.join(wire.dir, "ctl.init"), "w") as f:
        f.write("# links before the system starts\nlink 21 up\nlink 22 up\n")
    p = start_qelolt("--switch-wire", wire.dir)
    # The start-up holds every port disabled until its port step: the frame
    # goes once both ports are up, enabled and forwarding, with no link
    # command after the start.
    assert unit_started(p), p.output()

    def forwarding(port):
        return [port_field(wire, port, f) for f in ("link", "enable", "stp")] == ["1", "1", "4"]
    assert wait_for(lambda: forwarding(21) and forwarding(22), 10), dump(wire, "ports")
    wire.send(21, Ether(dst=BCAST, src=A) / ARP())
    assert len(wire.wait(22, 1)) == 1


@pytest.fixture(scope="class")
def rig(shared_units):
    return shared_units(onus=0)


def vlans(w):
    return [l.split()[1] for l in dump(w, "vlan")]


class TestOprigRefusesAMissingOrMalformedArgumentBeforeCalling:
    """One unit for the cases; each starts without VLAN 3000."""

    USAGE = {"bcm_vlan_create": "unit vid)", "bcm_l2_addr_add": "unit mac vid port [flags])"}

    @pytest.mark.parametrize("line, error", [pytest.param(*c, id=c[0]) for c in (
        ("bcm_vlan_create 0", "missing argument 2"),
        ("bcm_vlan_create 0 3000 7", "too many arguments"),
        ("bcm_vlan_create 0 1x", "bad number 1x"),
        ("bcm_vlan_create 0 68536", "out of range 68536"),   # 3000 once cut to 16 bits
        ("bcm_vlan_create 0x 3000", "bad number 0x"),
        ("bcm_l2_addr_add 0 02:00:00:00:00:0a:1 100 21", "bad MAC 02:00:00:00:00:0a:1"))])
    def test_refused(self, rig, line, error):
        rig.op("bcm_vlan_destroy 0 3000")
        before = vlans(rig.wire)
        name = line.split()[0]
        assert rig.op(line) == f"error: {error} ({name} {self.USAGE[name]}"
        assert vlans(rig.wire) == before and "3000" not in before

    def test_the_well_formed_line_is_called(self, rig):
        rig.op("bcm_vlan_destroy 0 3000")
        before = vlans(rig.wire)
        assert rig.op("bcm_vlan_create 0 3000") == "ok 0"
        assert vlans(rig.wire) == sorted(before + ["3000"], key=int)
