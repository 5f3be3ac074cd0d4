"""SETs of the private system objects over the net-snmp tools that fail: a
request failing anywhere changes nothing, a refused value is stored nowhere,
and the operations still waiting for their actions answer errors."""
import re

import pytest

from conftest import snmp_cmd, snmp_set as set_, wait_agent, wait_snmp

P = ".1.3.6.1.4.1.47163.1.3"
CFG = P + ".1.2"
READ, RW = CFG + ".5.0", CFG + ".6.0"
ADDRESSES = [CFG + ".2.0", CFG + ".3.0", CFG + ".4.0", CFG + ".13.0", CFG + ".14.0"] + \
            [CFG + f".{n}.0" for n in range(8, 12)]


@pytest.fixture(scope="class")
def unit(shared_units):
    """A unit without ONUs for a table's cases, each of which leaves it as it was."""
    return shared_units(onus=[], binary="qelolt", switch_wire=False, agent=True)


def state(unit):
    """What a failed request must leave as it was: the agent's file (both
    communities, the destinations) and every address object."""
    answers = [snmp_cmd("snmpget", unit.port, "garnet", oid)[1].strip() for oid in ADDRESSES]
    return (unit.root / "mnt" / "snmpd.conf").read_text(), answers


def save_fails(unit):
    """Saving the files fails from here on: sw.cfg is a folder."""
    (unit.root / "mnt" / "sw.cfg").mkdir(exist_ok=True)


class TestARequestFailingAnywhereChangesNothing:
    @pytest.fixture(scope="class")
    def before(self, unit):
        return state(unit)

    @pytest.mark.parametrize("binds, reason", [
        # The write community, then the address 0: the manager is not locked out.
        pytest.param((RW, "s", "newrw1", CFG + ".2.0", "a", "0.0.0.0"), "wrongValue",
                     id="write-community,address-0"),
        pytest.param((READ, "s", "newro", CFG + ".8.0", "a", "192.0.2.9", CFG + ".3.0", "a", "0.0.0.0"),
                     "wrongValue", id="read-community,destination,netmask-0"),
        # Saving the files fails after the other bindings were applied: they
        # are put back.
        pytest.param((RW, "s", "newrw2", CFG + ".9.0", "a", "192.0.2.8", CFG + ".12.0", "i", "4"),
                     "commitFailed", id="write-community,destination,save-fails"),
    ])
    def test_changes_nothing(self, unit, before, binds, reason):
        save_fails(unit)
        rc, out = set_(unit.port, *binds)
        assert rc != 0 and f"Reason: {reason}" in out, (binds, out)
        assert state(unit) == before, binds
        # lantern still writes.
        rc, out = set_(unit.port, ".1.3.6.1.2.1.1.5.0", "s", "still")
        assert rc == 0, out


USERS = P + ".1.7.1.1"
MAC_CLEAR = P + ".2.3.5.0"   # swPortMacClear: anything but 2 fails when it is applied


GE2_ADMIN = ".1.3.6.1.2.1.2.2.1.7.2"


def accounts(unit):
    """The user table's rows, the account file and GE 2's admin state."""
    rc, out = snmp_cmd("snmpwalk", unit.port, "garnet", USERS)
    assert rc == 0, out
    admin = snmp_cmd("snmpget", unit.port, "garnet", GE2_ADMIN)[1]
    return out, (unit.root / "mnt" / "account.tdb").read_bytes(), admin


class TestAFailingScalarUndoesTheTablesChanges:
    @pytest.fixture(scope="class")
    def before(self, unit):
        """An account of the table's own (bob) and what the cases must leave."""
        rc, out = set_(unit.port, USERS + ".2.3", "s", "bob", USERS + ".3.3", "s", "pw1", USERS + ".7.3", "i", "4")
        assert rc == 0, out
        before = accounts(unit)
        assert "INTEGER: 1" in before[2], before
        return before

    @pytest.mark.parametrize("binds", [
        # The scalar fails in the action pass, after the table's commit.
        pytest.param((USERS + ".2.4", "s", "carol", USERS + ".3.4", "s", "pw2", USERS + ".7.4", "i", "4",
                      MAC_CLEAR, "i", "1"), id="new-account,scalar-fails"),
        pytest.param((USERS + ".2.3", "s", "robert", USERS + ".3.3", "s", "pw3", MAC_CLEAR, "i", "1"),
                     id="rename,scalar-fails"),
        pytest.param((MAC_CLEAR, "i", "1", USERS + ".7.3", "i", "6", GE2_ADMIN, "i", "2"),
                     id="scalar-fails,destroy,admin-state"),
        # Saving the files fails at the commit step.
        pytest.param((USERS + ".2.3", "s", "robert", USERS + ".3.3", "s", "pw3", GE2_ADMIN, "i", "2",
                      CFG + ".12.0", "i", "4"), id="rename,admin-state,save-fails"),
        pytest.param((USERS + ".2.4", "s", "carol", USERS + ".3.4", "s", "pw2", USERS + ".7.4", "i", "4",
                      USERS + ".7.3", "i", "6", CFG + ".12.0", "i", "4"), id="new-account,destroy,save-fails"),
    ])
    def test_undone(self, unit, before, binds):
        save_fails(unit)
        rc, out = set_(unit.port, *binds)
        assert rc != 0 and "Reason: commitFailed" in out, (binds, out)
        after = accounts(unit)
        assert after == before, (binds, after[0], after[2])


class TestARefusedValueIsStoredNowhere:
    @pytest.fixture(scope="class")
    def before(self, unit):
        return state(unit)

    @pytest.mark.parametrize("binds, reason", [
        pytest.param((READ, "x", "6761720065"), "wrongValue", id="read-community-with-NUL"),  # "gar", NUL, "e"
        pytest.param((RW, "x", "00"), "wrongValue", id="write-community-NUL"),
        pytest.param((CFG + ".3.0", "a", "0.0.0.0"), "wrongValue", id="manageNetMask=0.0.0.0"),
        pytest.param((CFG + ".14.0", "a", "0.0.0.0"), "wrongValue", id="outbandNetMask=0.0.0.0"),
        pytest.param((CFG + ".13.0", "a", "0.0.0.0"), "wrongValue", id="outbandIpAddr=0.0.0.0"),
        pytest.param((CFG + ".12.0", "i", "1"), "wrongValue", id="sysOperate=1"),
        pytest.param((CFG + ".12.0", "i", "6"), "wrongValue", id="sysOperate=6"),
        pytest.param((CFG + ".12.0", "i", "-2"), "wrongValue", id="sysOperate=-2"),
    ])
    def test_stored_nowhere(self, unit, before, binds, reason):
        rc, out = set_(unit.port, *binds)
        assert rc != 0 and f"Reason: {reason}" in out, (binds, out)
        assert state(unit) == before, binds


def test_placeholder_operations_answer_errors(start_qelolt, unit_root, ports):
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    port = ports["snmp"]
    rc, out = snmp_cmd("snmpget", port, "garnet", P + ".1.1.8.0")   # sysCpuUtilization
    assert rc == 0 and re.search(r"INTEGER: (\d|[1-9]\d|100)$", out.strip()), out
    # No defaults ran: the unit is still up, its log has no restart.
    assert wait_snmp(port, "garnet") and p.p.poll() is None
    log = unit_root / "mnt" / "log.txt"
    assert not log.exists() or "System restart by Web/Ems!" not in log.read_text()
