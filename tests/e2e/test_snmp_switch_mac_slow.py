"""The uplink switch's MAC address table over the net-snmp tools
(swPortMacAddressTable): entries learned from frames on the wire and added
as static, and the 60 s cache that a failed walk of the switch's table does
not fill."""
import time

from scapy.layers.l2 import ARP, Dot1Q, Ether

from conftest import dump, wait_for
from test_snmp_switch_groups import Q, unit  # noqa: F401 (fixture)
from test_snmp_tables import get, refused, value, walk

MACS = Q + ".3.4.1"


def test_mac_address_table(unit):
    w, port = unit.wire, unit.port
    for p in (2, 22):
        assert w.ctl(f"link {p} up") == "ok"
    w.send(22, Ether(dst="ff:ff:ff:ff:ff:ff", src="00:11:22:33:44:55") / Dot1Q(vlan=100) / ARP())
    w.send(2, Ether(dst="ff:ff:ff:ff:ff:ff", src="02:00:00:00:00:02") / ARP())
    assert wait_for(lambda: len(dump(w, "l2")) >= 3, 5), dump(w, "l2")
    assert unit.op("kpx_unicast_static_addr_add 23 02:00:00:00:00:23 1").startswith("ok")
    learned, static = ".0.17.34.51.68.85.100", ".2.0.0.0.0.35.1"
    assert walk(port, MACS) == [
        f"{MACS}.3{learned} = INTEGER: 3", f"{MACS}.3{static} = INTEGER: 1",
        f"{MACS}.4{learned} = Gauge32: 2", f"{MACS}.4{static} = Gauge32: 3",
        f"{MACS}.5{learned} = INTEGER: 1", f"{MACS}.5{static} = INTEGER: 1"]
    assert value(port, f"{MACS}.4{learned}") == "Gauge32: 2"
    assert "No Such Instance" in get(port, f"{MACS}.4.0.17.34.51.68.85.1")
    refused(port, "notWritable", f"{MACS}.5{learned}", "i", "6")

    # An entry learned after a load shows once the 60 s cache has run out; a
    # failed walk of the switch's table then loads nothing and leaves the
    # next request to load again.
    w.send(22, Ether(dst="ff:ff:ff:ff:ff:ff", src="00:11:22:33:44:66") / Dot1Q(vlan=100) / ARP())
    assert wait_for(lambda: "00:11:22:33:44:66" in " ".join(dump(w, "l2")), 5), dump(w, "l2")
    later = f"{MACS}.4.0.17.34.51.68.102.100"
    assert "No Such Instance" in get(port, later)
    assert w.ctl("fail bcm_l2_traverse -1 1") == "ok"
    time.sleep(60.5)   # past the 60 s cache
    assert "No Such Instance" in get(port, later)
    assert value(port, later) == "Gauge32: 2"
    assert value(port, f"{MACS}.4{learned}") == "Gauge32: 2"
