"""qinqConfigTable reloads 60 s after its last load: the rules written over
SNMP then read as the PON's rules, each in the rule it landed in, and a
row's 01 alone removes the rule that row loaded."""
import time

from conftest import check_all, snmp_set as set_, snmp_value as value

QINQ = ".1.3.6.1.4.1.47163.1.3.3.15.1"


def octets(answer):
    assert answer.startswith("Hex-STRING: "), answer
    return bytes.fromhex("".join(answer.split()[1:]))


def test_rules_read_back_after_the_reload(units):
    port = units(onus=2, agent=True).port
    loaded = time.monotonic()
    assert octets(value(port, f"{QINQ}.2.1.1.1")) == b"\x01"
    assert set_(port, f"{QINQ}.2.1.1.1", "x", "02006400C8000088")[0] == 0
    assert set_(port, f"{QINQ}.2.1.1.4", "x", "02012C000A001480")[0] == 0
    assert set_(port, f"{QINQ}.2.1.3.6", "x", "0200070005000020")[0] == 0
    time.sleep(max(0.0, 61 - (time.monotonic() - loaded)))
    rows = {(pon, rule): octets(value(port, f"{QINQ}.2.1.{pon}.{rule}")) for pon in (1, 3) for rule in range(1, 7)}
    assert rows.pop((1, 1)) == bytes.fromhex("02006400C8000088")
    assert rows.pop((1, 2)) == bytes.fromhex("02012C000A001480")
    assert rows.pop((3, 1)) == bytes.fromhex("0200070005000020")
    assert set(rows.values()) == {b"\x01"}
    # 01 alone on a row removes the rule the row loaded, once.
    def removed_once(row):
        assert set_(port, f"{QINQ}.2.1.{row}", "x", "01")[0] == 0
        assert set_(port, f"{QINQ}.2.1.{row}", "x", "01")[0] != 0
    check_all(("1.1", "1.2"), removed_once, name=str)
    time.sleep(61)
    assert [octets(value(port, f"{QINQ}.2.1.1.{rule}")) for rule in range(1, 7)] == [b"\x01"] * 6
