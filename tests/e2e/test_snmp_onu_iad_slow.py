"""onuIADParamCfgTable's 60 s cache over the net-snmp tools: a poller keeps
the values of its first load, and a minute without a GET loads afresh (the
fixture of test_snmp_onu_iad)."""
import time

from conftest import snmp_value as value
from test_snmp_onu_iad import W, unit  # noqa: F401 (the fixture)

USER = W + ".2.1.6.1.1.1"


def test_parameters_kept_for_a_poller_and_reloaded_after_a_quiet_minute(unit):
    sim, port = unit.sim, unit.port
    assert value(port, USER) == '""'
    record = bytearray(84)
    record[14:19] = b"user1"
    assert sim.cmd(f"onu var 0 0 ctc 0xC7 0x0062 {record.hex()}") == "ok"
    start = time.monotonic()
    while time.monotonic() - start < 70:
        time.sleep(2)
        assert value(port, USER) == '""'
    time.sleep(61)
    assert value(port, USER) == 'STRING: "user1"'
