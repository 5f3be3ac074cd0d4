"""Values whose saved line the replay would refuse are refused at entry, over
SNMP (wrongValue) and the CLI ("Bad value..."), and the stored value stays."""
import pytest

from conftest import check_all, cli_session, snmp_get, snmp_refused

P = ".1.3.6.1.4.1.47163.1.3"
CFG = P + ".1.2"
AUTO_BACKUP = CFG + ".15.1"
RSTP = P + ".2.6.1"
AGE_PON1 = P + ".3.5.1.1.1.1"

# object, type, refused value
REFUSED = [
    (AUTO_BACKUP + ".3.0", "i", "0"),            # interval: 1-365 days
    (AUTO_BACKUP + ".3.0", "i", "366"),
    (AUTO_BACKUP + ".4.0", "a", "0.0.0.0"),      # server
    (RSTP + ".7.0", "i", "10"),                  # hello time: 1-2 s
    (RSTP + ".7.0", "i", "-1"),
    (RSTP + ".7.0", "i", "2147483647"),
    (RSTP + ".2.0", "i", "1"),                   # bridge priority: p0..p61440
    (RSTP + ".2.0", "i", "65536"),
    (RSTP + ".3.0", "i", "41"),                  # max age: 6-40 s
    (RSTP + ".4.0", "i", "3"),                   # forward delay: 4-30 s
    (RSTP + ".5.0", "i", "11"),                  # hold count: 1-10
    (P + ".2.1.3.0", "i", "65536"),              # the switch's MAC aging: 0-65535 s
    (AGE_PON1, "i", "65536"),                    # the chip's bridge: 0-65535 s
    (AGE_PON1, "i", "2419200"),
    (CFG + ".3.0", "a", "255.255.255.255"),      # management netmasks
    (CFG + ".3.0", "a", "255.0.255.0"),
    (CFG + ".14.0", "a", "255.255.255.255"),
    (CFG + ".8.0", "a", "255.255.255.255"),      # trap destination
]


@pytest.fixture(scope="class")
def unit(shared_units):
    return shared_units(onus=[], binary="qelolt", switch_wire=False, agent=True)


class TestSnmpRefusesWhatTheReplayCannotTake:
    """One unit for the cases, which change nothing."""

    @pytest.mark.parametrize("oid, kind, value", [pytest.param(*c, id=f"{c[0][len(P) + 1:]}={c[2]}") for c in REFUSED])
    def test_refused(self, unit, oid, kind, value):
        before = snmp_get(unit.port, oid)
        assert "No Such" not in before, before
        snmp_refused(unit.port, "wrongValue", oid, kind, value)
        assert snmp_get(unit.port, oid) == before, (oid, value)


def test_cli_refuses_a_full_netmask_and_a_broadcast_trap_destination(start_qelolt, cli_telnet):
    start_qelolt()
    cli = cli_session(cli_telnet)
    before = cli.run("show system ipconfig")

    def bad_value(line):
        got = cli.run(line)
        assert "Bad value..." in got, got
    check_all(("system ipconfig inband 192.0.2.7 255.255.255.255",
               "system ipconfig outband 198.51.100.7 255.255.0.255",
               "system snmp trap-ip 1 255.255.255.255"), bad_value)
    assert cli.run("show system ipconfig") == before
    assert "255.255.255.255" not in "\n".join(cli.run("show system snmp"))
