"""A reboot ends the process as a stop does, from the CLI and over SNMP: a
DHCP drop line held back and the binding of an ONU that came online while
the binding writer rested are written, and none of the unit's message
queues is left in the kernel.

While the reboot runs, untrusted DHCP replies keep coming from GE 2 and new
ONUs keep registering, so that a drop line and bindings are held back when
it ends. What the test saw taken before the reboot reset the OLT chip (its
request answered before the end begins) must be in the log and the files."""
import threading
import time

import pytest
from scapy.layers.dhcp import BOOTP, DHCP
from scapy.layers.inet import IP, UDP
from scapy.layers.l2 import Ether

from conftest import cli_login, snmp_set, wait_for
from test_cli_dhcp_snooping import _key
from test_onu_binding_file import files, online_ids

SERVER = "02:00:00:00:5e:01"
CLIENT = "02:00:00:00:0c:01"
SYS_OPERATE = ".1.3.6.1.4.1.47163.1.3.1.2.12.0"
DROPPED = "DHCP packet dropped: untrusted reply, "


def reply(xid):
    return (Ether(src=SERVER, dst="ff:ff:ff:ff:ff:ff") / IP(src="10.0.0.1", dst="255.255.255.255") /
            UDP(sport=67, dport=68) / BOOTP(op=2, xid=xid, yiaddr="10.0.0.9") /
            DHCP(options=[("message-type", "offer"), "end"]))


def discover(xid):
    return (Ether(src=CLIENT, dst="ff:ff:ff:ff:ff:ff") / IP(src="0.0.0.0", dst="255.255.255.255") /
            UDP(sport=68, dport=67) / BOOTP(op=1, xid=xid, chaddr=bytes.fromhex(CLIENT.replace(":", ""))) /
            DHCP(options=[("message-type", "discover"), "end"]))


def unit_queues(root):
    """The unit's System V message queues still in the kernel: their keys
    come from the root's /tmp/ (ten slots) and /dev/ (five)."""
    keys = {_key(root / "tmp", s) for s in range(10)} | {_key(root / "dev", s) for s in range(5)}
    with open("/proc/sysvipc/msg") as f:
        return [int(l.split()[0]) for l in f.read().splitlines()[1:] if int(l.split()[0]) in keys]


def chip_resets(sim):
    """The OLT chip reset requests olt-sim has answered."""
    return sim.cmd("requests olt_mgmt_sys_reset").split()[1]


class Traffic(threading.Thread):
    """Untrusted replies from GE 2, each followed by a discover whose
    forwarding shows the reply was taken, and a new ONU, round by round
    until the reboot has reset the OLT chip or the unit has ended (its
    wire gone). .drops and .online: what was taken before."""

    def __init__(self, unit, wire, new_onus):
        super().__init__(daemon=True)
        self.unit, self.wire, self.new_onus = unit, wire, list(new_onus)
        self.drops, self.online, self.error = 0, {}, None

    def run(self):
        try:
            resets = chip_resets(self.unit.sim)
            end = time.monotonic() + 120
            n = 0
            while time.monotonic() < end:
                if self.new_onus:
                    pon, llid = self.new_onus.pop(0)
                    self.unit.sim.cmd(f"onu add {pon} {llid}")
                n += 1
                self.wire.send(22, reply(0x5000 + n))
                self.wire.send(22, discover(0x6000 + n))
                if not wait_for(lambda: self.forwarded(0x6000 + n), 20, 0.005):
                    return
                online = online_ids(self.unit.root)
                # The reboot waits for the chip's answer to its reset before
                # the end: unanswered, the end has not begun.
                if chip_resets(self.unit.sim) != resets:
                    return
                self.drops, self.online = n, online
        except OSError as e:
            # The unit's end closes its end of the wire: the end of the traffic.
            if self.unit.proc.exited() is None:
                self.error = e
        except Exception as e:   # noqa: BLE001 - reported by the test
            self.error = e

    def forwarded(self, xid):
        return any(BOOTP in f and f[BOOTP].xid == xid for f in self.wire.frames(21))


@pytest.mark.parametrize("how", ["cli", "snmp"])
def test_a_reboot_writes_what_is_held_and_removes_the_queues(how, units, wire, cli_telnet, unit_root):
    unit = units(onus=2, binary="qelolt", agent=True, bindings=True)
    for port in (21, 22):
        assert wire.ctl(f"link {port} up") == "ok"
    admin = cli_telnet(rows=200, cols=120)
    cli_login(admin, "admin", "vetch")
    admin.send("dhcp-snooping admin enable\r")
    admin.expect_exact("Set dhcp snooping admin status to enable successfully.")
    admin.expect_exact("epon# ")
    assert unit_queues(unit_root), "no queue of the unit found"
    if how == "cli":
        admin.send("system reboot\r")
        admin.expect_exact("Continue <y/n>?")

    traffic = Traffic(unit, wire, [(pon, llid) for llid in range(2, 64) for pon in range(4)])
    traffic.start()
    before = online_ids(unit_root)
    # Some replies and ONUs taken first: the writers hold some back now.
    assert wait_for(lambda: traffic.drops >= 3 and len(traffic.online) >= len(before) + 4, 60), \
        (traffic.drops, traffic.online, traffic.error)
    if how == "cli":
        admin.send("y\r")
    else:
        rc, out = snmp_set(unit.port, SYS_OPERATE, "i", "2")
        assert rc == 0, out
    assert unit.proc.exited() == 0, unit.output()[-3000:]
    traffic.join(60)
    assert traffic.error is None, traffic.error

    print(f"{how}: {traffic.drops} replies and {len(traffic.online) - len(before)} new ONUs taken before the chip reset")
    counts = [int(l.split(DROPPED, 1)[1].split(" ", 1)[0])
              for l in (unit_root / "mnt" / "log.txt").read_text(errors="replace").splitlines() if DROPPED in l]
    in_files = files(unit_root)
    missing = {"drop line": (counts, traffic.drops) if max(counts, default=0) < traffic.drops else None,
               "bindings": {k: v for k, v in traffic.online.items() if in_files.get(k) != v},
               "queues": unit_queues(unit_root)}
    assert {k: v for k, v in missing.items() if v} == {}
    assert len(traffic.online) > len(before)
