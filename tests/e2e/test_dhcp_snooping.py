"""DHCP snooping with option 82 and ARP detection end to end: frames from the
ONUs behind olt-sim's PON ports and from scapy peers on the switch's wire,
settings through oprig (the commands are not in the tree yet)."""
import re
import signal
import threading
import time

import pytest
from scapy.layers.dhcp import BOOTP, DHCP
from scapy.layers.inet import IP, UDP
from scapy.layers.l2 import ARP, Ether

from conftest import wait_for

CLIENT = "02:00:00:00:0c:01"
SERVER = "02:00:00:00:5e:01"


def system_mac(root):
    with open(root / "var/log/qelolt-host.log") as f:
        return re.search(r"ifconfig eth1 hw ether (\S+)", f.read()).group(1)


@pytest.fixture
def unit(units, unit_root, wire):
    """oprig on the wire with four online ONUs on each PON port; the links of
    PON 1 and GE 1-2 up."""
    rig = units(onus=4)
    for port in (17, 21, 22):
        assert wire.ctl(f"link {port} up").startswith("ok")
    rig.root = unit_root
    return rig


def ok(rig, line, result="0"):
    answer = rig.op(line)
    assert answer == f"ok {result}".rstrip(), (line, answer)


def snooping(rig):
    for line in ("kpx_dhcpsnooping_set 1", "kpx_dhcp_option82_admin_set 1", "kpx_dhcp_vlan_add 1",
                 "kpx_dhcp_trust_port_set 21"):
        ok(rig, line)


def dhcp(op, mtype, options=(), yiaddr="0.0.0.0", src=CLIENT, dst="ff:ff:ff:ff:ff:ff"):
    client = op == 1
    return (Ether(src=src, dst=dst) /
            IP(src="0.0.0.0" if client else "10.0.0.1", dst="255.255.255.255") /
            UDP(sport=68 if client else 67, dport=67 if client else 68) /
            BOOTP(op=op, chaddr=bytes.fromhex(CLIENT.replace(":", "")), xid=0x4242, yiaddr=yiaddr) /
            DHCP(options=[("message-type", mtype), *options, "end"]))


def from_onu(rig, frame):
    """A frame from ONU id 3 (LLID 3) of PON 1."""
    assert rig.sim.cmd("packet 0 3 " + bytes(frame).hex()) == "ok"


def relay_info(frame):
    for o in frame[DHCP].options:
        if isinstance(o, tuple) and o[0] == "relay_agent_information":
            return o[1]
    return None


def option_names(frame):
    return [o[0] for o in frame[DHCP].options if isinstance(o, tuple)]


def bindings(rig):
    words = rig.op("dhcp_bindings").split()
    return words[2:]


def test_option82_is_added_upstream_and_removed_downstream(unit, wire):
    rig = unit
    snooping(rig)
    ok(rig, "kpx_dhcp_entry_del_time_set 2")
    sysmac = bytes.fromhex(system_mac(rig.root).replace(":", ""))

    # An offer from the untrusted GE 2 goes nowhere.
    wire.send(22, dhcp(2, "offer", [("lease_time", 3)], yiaddr="10.0.0.9", src=SERVER))
    time.sleep(1)
    assert wire.frames(17) == [] and wire.frames(21) == []

    # A discover from PON 1, ONU 4 (id 3), untagged.
    discovered = time.monotonic()
    from_onu(rig, dhcp(1, "discover", [("hostname", b"onu-client"), ("param_req_list", [1, 3, 6])]))
    out = wire.wait(21, 1)
    assert len(out) == 1
    f = out[0]
    assert relay_info(f) == (bytes.fromhex("010f0001000104") + b"\x00" * 10 +
                             bytes.fromhex("020f") + sysmac + b"\x00" * 9)
    assert option_names(f) == ["message-type", "hostname", "param_req_list", "relay_agent_information"]
    assert f[UDP].chksum == 0
    again = IP(bytes(f[IP]))
    del again.chksum
    assert IP(bytes(again))[IP].chksum == f[IP].chksum
    assert f[IP].len == 20 + f[UDP].len

    # The server's acknowledgement from GE 1 reaches PON 1 without option 82.
    ack = dhcp(2, "ack", [("lease_time", 3), ("relay_agent_information", relay_info(f)),
                          ("router", "10.0.0.1"), ("name_server", "10.0.0.2")], yiaddr="10.0.0.9", src=SERVER)
    wire.send(21, ack)
    down = wire.wait(17, 1)
    assert len(down) == 1
    assert relay_info(down[0]) is None
    assert option_names(down[0]) == ["message-type", "lease_time", "router", "name_server"]
    assert down[0][DHCP].options[2] == ("router", "10.0.0.1")

    # The binding: valid, invalid when its 3 s lease ran out, gone 2 s later
    # (its age counts from the discover: one second less when a tick fell
    # between discover and acknowledgement).
    row = f"{CLIENT}/10.0.0.9/1/17/"
    assert any(b.startswith(row) and b.endswith("/Dynamic/Valid") for b in bindings(rig)), bindings(rig)
    assert wait_for(lambda: any(b.startswith(row) and b.endswith("/Invalid") for b in bindings(rig)), 6, 0.1)
    invalid_after = time.monotonic() - discovered
    assert wait_for(lambda: not any(b.startswith(row) for b in bindings(rig)), 6, 0.1)
    gone_after = time.monotonic() - discovered - invalid_after
    assert 2.0 <= invalid_after <= 4.5 and 0.7 <= gone_after <= 3.5, (invalid_after, gone_after)

    # A new lease, then the client's release removes it. The server answers
    # once the request has gone upstream, as a real one does.
    from_onu(rig, dhcp(1, "request"))
    assert len(wire.wait(21, 2)) == 2
    wire.send(21, dhcp(2, "ack", [("lease_time", 600)], yiaddr="10.0.0.9", src=SERVER))
    assert wait_for(lambda: any(b.startswith(row) for b in bindings(rig)), 5)
    from_onu(rig, dhcp(1, "release"))
    assert wait_for(lambda: not any(b.startswith(row) for b in bindings(rig)), 5), bindings(rig)


def test_option82_names_the_uni_whose_mac_table_holds_the_client(unit, wire):
    rig = unit
    snooping(rig)
    ok(rig, "kpx_dhcp_option82_remoteId_mode_set 1")
    # UNI 2 of ONU 4 has learnt 02:00:00:02:00:00-02 (olt-sim's table of
    # port instance 2); the client is the second of them.
    assert rig.sim.cmd("onu macs 0 3 2 3") == "ok"
    client = "02:00:00:02:00:01"
    from_onu(rig, dhcp(1, "discover", src=client))
    out = wire.wait(21, 1)
    assert len(out) == 1
    onu_mac = bytes.fromhex("000a5e000003")
    assert relay_info(out[0]) == (bytes.fromhex("010f0001000104") + b"\x02" + b"\x00" * 9 +
                                  bytes.fromhex("020f") + onu_mac + b"\x00" * 9)


DB_HEAD = ("-" * 76 + "\r\n"
           " database entries count: {:<4d}     database entries delete time: 300 (s)\r\n" +
           "-" * 76 + "\r\n"
           " MacAddress       IpAddress  Vlan Port Lease(s) Type  Status\r\n" + "-" * 76 + "\r\n")


def test_binding_file_survives_a_restart_and_a_kill(units, unit, wire, unit_root):
    rig = unit
    snooping(rig)
    ok(rig, "kpx_dhcp_static_entry_add 02:00:00:00:00:0a 10.0.0.5 10 17")
    from_onu(rig, dhcp(1, "discover"))
    wire.wait(21, 1)
    wire.send(21, dhcp(2, "ack", [("lease_time", 86400)], yiaddr="10.0.0.9", src=SERVER))
    assert wait_for(lambda: any("/10.0.0.9/" in b for b in bindings(rig)), 5)
    ok(rig, "kpx_dhcp_table_write_to_flash")
    db = (unit_root / "mnt" / "dhcp_snooping.db").read_bytes().decode()
    sysmac = system_mac(unit_root).upper()
    lease = re.search(r"10\.0\.0\.9 1 ge5 (\d+) Dynamic", db).group(1)
    assert 86390 <= int(lease) <= 86400
    assert db == (DB_HEAD.format(3) +
                  f"{sysmac} 192.168.8.100 1 cpu - Static Valid \r\n"
                  f"{CLIENT.upper()} 10.0.0.9 1 ge5 {lease} Dynamic Valid \r\n"
                  "02:00:00:00:00:0A 10.0.0.5 10 ge5 - Static Valid \r\n")

    # kill -9 while the file is being rewritten: the old text or the new.
    old = db
    ok(rig, "kpx_dhcp_static_entry_add 02:00:00:00:00:0b 10.0.0.6 10 17")
    def rewrite():
        for _ in range(400):
            try:
                rig.op("kpx_dhcp_table_write_to_flash")
            except OSError:
                return
    t = threading.Thread(target=rewrite, daemon=True)
    t.start()
    time.sleep(0.3)
    rig.proc.p.send_signal(signal.SIGKILL)
    rig.proc.p.wait()  # a killed sanitized unit may take seconds to unmap
    t.join(5)
    text = (unit_root / "mnt" / "dhcp_snooping.db").read_bytes().decode()
    assert text == old or (text.startswith(DB_HEAD.format(4)) and "10.0.0.6 10 ge5 - Static Valid \r\n" in text
                           and text.count("\r\n") == 5 + 4)

    # Restart: only the dynamic row comes back (the statics come from sw.cfg).
    rig.sim.stop()
    again = units(onus=0)
    rows = bindings(again)
    assert any(b.startswith(f"{CLIENT}/10.0.0.9/1/17/") and b.endswith("/Dynamic/Valid") for b in rows), rows
    assert not any("10.0.0.5" in b or "10.0.0.6" in b for b in rows), rows


def arp(op, src, psrc, pdst, hwdst="00:00:00:00:00:00", dst="ff:ff:ff:ff:ff:ff"):
    return Ether(src=src, dst=dst) / ARP(op=op, hwsrc=src, psrc=psrc, pdst=pdst, hwdst=hwdst)


def test_arp_detection_and_fast_reply(unit, wire):
    rig = unit
    ok(rig, "kpx_dhcpsnooping_set 1")
    # Only the CPU forwards ARP now: the ARP rule drops in the switch.
    assert re.search(r"installed=1 .*q29=0x806/.* a39\(", wire.ctl("dump field")), wire.ctl("dump field")
    ok(rig, "kpx_arp_detection_set 1")
    ok(rig, "kpx_dhcp_static_entry_add 02:00:00:00:00:20 10.0.0.20 1 22")

    # A request whose sender is bound to another MAC goes nowhere.
    wire.clear()
    wire.send(21, arp(1, "02:00:00:00:00:99", "10.0.0.20", "10.0.0.30"))
    time.sleep(1)
    assert all(wire.frames(p) == [] for p in (17, 21, 22)), {p: wire.frames(p) for p in (17, 21, 22)}
    # Fast reply: one reply from the bound MAC, on the receive port only.
    ok(rig, "kpx_arp_reply_fast_set 1")
    wire.send(21, arp(1, "02:00:00:00:00:31", "10.0.0.31", "10.0.0.20"))
    got = wire.wait(21, 1)
    time.sleep(0.5)
    assert wire.count(21) == 1
    r = got[0]
    assert r[Ether].src == "02:00:00:00:00:20" and r[Ether].dst == "02:00:00:00:00:31"
    assert r[ARP].op == 2 and r[ARP].psrc == "10.0.0.20" and r[ARP].hwsrc == "02:00:00:00:00:20"
    assert r[ARP].pdst == "10.0.0.31" and r[ARP].hwdst == "02:00:00:00:00:31"
    assert wire.frames(17) == [] and wire.frames(22) == []


def test_arp_to_the_unit_under_sim_is_recorded_not_learnt(unit, wire):
    """Under --sim the kernel entry an ARP request to the in-band address
    makes goes to the host log, once while it stays the same; a frame that
    claims the in-band address itself makes none. (Snooping on: ARP frames
    come to the ARP thread, not to the kernel's interface.)"""
    ok(unit, "kpx_dhcpsnooping_set 1")
    host_log = unit.root / "var/log/qelolt-host.log"
    line = "arp: set 192.168.8.1 at 02:00:00:00:00:41 dev eth1.1"
    for _ in range(3):
        wire.send(21, arp(1, "02:00:00:00:00:41", "192.168.8.1", "192.168.8.100"))
    assert wait_for(lambda: line in host_log.read_text(), 10), host_log.read_text()[-2000:]
    wire.send(21, arp(1, "02:00:00:00:00:42", "192.168.8.100", "192.168.8.100"))
    wire.send(21, arp(1, "02:00:00:00:00:41", "192.168.8.1", "192.168.8.100"))
    time.sleep(1)
    text = host_log.read_text()
    assert text.count(line) == 1 and "192.168.8.100 at" not in text, text[-2000:]
