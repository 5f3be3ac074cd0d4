"""The ONU counter tables keep the rows of their load 60 s, however often
they are read: an ONU taken down after the load keeps its rows and reads 0,
an ONU come online meanwhile has none; the reload after 60 s shows both."""
import time

from conftest import snmp_cmd, snmp_get as get, unit_log as log_text, wait_for
from test_snmp_onu_counters import C, bring_up, unit  # noqa: F401 (the fixture)


def test_rows_of_the_load_for_sixty_seconds(unit):
    sim, port, root = unit.sim, unit.port, unit.root
    pon_octets = C + ".1.1.3.1.1.{}"
    uni_octets = C + ".2.1.3.1.1.{}.2"
    assert get(port, pon_octets.format(1)).endswith("Counter32: 5")
    assert get(port, uni_octets.format(1)).endswith("Counter32: 205")
    loaded = time.monotonic()
    assert sim.cmd("onu link 0 0 down") == "ok"
    assert wait_for(lambda: "onu-1-1-1 (ctc-30) offline..." in log_text(root), 10), log_text(root)
    bring_up(sim, root, 3, None, 4)
    # Read every 5 s until just before the reload.
    while time.monotonic() - loaded < 55:
        rc, out = snmp_cmd("snmpget", port, "garnet", pon_octets.format(1), uni_octets.format(1),
                           pon_octets.format(4), timeout=8)
        assert rc == 0, out
        lines = out.strip().splitlines()
        assert lines[0].endswith("Counter32: 0") and lines[1].endswith("Counter32: 0"), out
        assert "No Such Instance" in lines[2], out
        time.sleep(5)
    time.sleep(max(0.0, 61 - (time.monotonic() - loaded)))
    assert "No Such Instance" in get(port, pon_octets.format(1))
    assert "No Such Instance" in get(port, uni_octets.format(1))
    assert get(port, pon_octets.format(4)).endswith("Counter32: 5")
    assert get(port, uni_octets.format(4)).endswith("Counter32: 205")
