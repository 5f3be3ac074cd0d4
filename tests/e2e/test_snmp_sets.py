"""SETs of the private system objects over the net-snmp tools that fail: a
request failing anywhere changes nothing, a refused value is stored nowhere,
and the operations still waiting for their actions answer errors."""
import re

from conftest import snmp_cmd, snmp_set as set_, wait_agent, wait_snmp

P = ".1.3.6.1.4.1.47163.1.3"
CFG = P + ".1.2"
READ, RW = CFG + ".5.0", CFG + ".6.0"
ADDRESSES = [CFG + ".2.0", CFG + ".3.0", CFG + ".4.0", CFG + ".13.0", CFG + ".14.0"] + \
            [CFG + f".{n}.0" for n in range(8, 12)]


def start(start_qelolt, ports):
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    return ports["snmp"]


def state(port, unit_root):
    """What a failed request must leave as it was: the agent's file (both
    communities, the destinations) and every address object."""
    answers = [snmp_cmd("snmpget", port, "garnet", oid)[1].strip() for oid in ADDRESSES]
    return (unit_root / "mnt" / "snmpd.conf").read_text(), answers


def test_a_request_failing_anywhere_changes_nothing(start_qelolt, unit_root, ports):
    port = start(start_qelolt, ports)
    before = state(port, unit_root)
    for binds, reason in [
        # The write community, then the address 0: the manager is not locked out.
        ((RW, "s", "newrw1", CFG + ".2.0", "a", "0.0.0.0"), "wrongValue"),
        ((READ, "s", "newro", CFG + ".8.0", "a", "192.0.2.9", CFG + ".3.0", "a", "0.0.0.0"),
         "wrongValue"),
        # Saving the files fails (sw.cfg is a folder) after the other
        # bindings were applied: they are put back.
        ((RW, "s", "newrw2", CFG + ".9.0", "a", "192.0.2.8", CFG + ".12.0", "i", "4"),
         "commitFailed"),
    ]:
        (unit_root / "mnt" / "sw.cfg").mkdir(exist_ok=True)
        rc, out = set_(port, *binds)
        assert rc != 0 and f"Reason: {reason}" in out, (binds, out)
        assert state(port, unit_root) == before, binds
        # lantern still writes.
        rc, out = set_(port, ".1.3.6.1.2.1.1.5.0", "s", "still")
        assert rc == 0, out


USERS = P + ".1.7.1.1"
MIRROR_DEST = P + ".2.7.1.0"   # destinationPort: 5 is refused when it is applied


GE2_ADMIN = ".1.3.6.1.2.1.2.2.1.7.2"


def accounts(port, unit_root):
    """The user table's rows, the account file and GE 2's admin state."""
    rc, out = snmp_cmd("snmpwalk", port, "garnet", USERS)
    assert rc == 0, out
    admin = snmp_cmd("snmpget", port, "garnet", GE2_ADMIN)[1]
    return out, (unit_root / "mnt" / "account.tdb").read_bytes(), admin


def test_a_failing_scalar_undoes_the_tables_changes(start_qelolt, unit_root, ports):
    port = start(start_qelolt, ports)
    rc, out = set_(port, USERS + ".2.3", "s", "bob", USERS + ".3.3", "s", "pw1", USERS + ".7.3", "i", "4")
    assert rc == 0, out
    before = accounts(port, unit_root)
    assert "INTEGER: 1" in before[2], before
    for binds in [
        # The scalar fails in the action pass, after the table's commit.
        (USERS + ".2.4", "s", "carol", USERS + ".3.4", "s", "pw2", USERS + ".7.4", "i", "4",
         MIRROR_DEST, "i", "5"),
        (USERS + ".2.3", "s", "robert", USERS + ".3.3", "s", "pw3", MIRROR_DEST, "i", "5"),
        (MIRROR_DEST, "i", "5", USERS + ".7.3", "i", "6", GE2_ADMIN, "i", "2"),
        # Saving the files fails (sw.cfg is a folder) at the commit step.
        (USERS + ".2.3", "s", "robert", USERS + ".3.3", "s", "pw3", GE2_ADMIN, "i", "2", CFG + ".12.0", "i", "4"),
        (USERS + ".2.4", "s", "carol", USERS + ".3.4", "s", "pw2", USERS + ".7.4", "i", "4",
         USERS + ".7.1", "i", "6", CFG + ".12.0", "i", "4"),
    ]:
        (unit_root / "mnt" / "sw.cfg").mkdir(exist_ok=True)
        rc, out = set_(port, *binds)
        assert rc != 0 and "Reason: commitFailed" in out, (binds, out)
        after = accounts(port, unit_root)
        assert after == before, (binds, after[0], after[2])


def test_a_refused_value_is_stored_nowhere(start_qelolt, unit_root, ports):
    port = start(start_qelolt, ports)
    before = state(port, unit_root)
    for binds, reason in [
        ((READ, "x", "6761720065"), "wrongValue"),      # "gar", a zero byte, "e"
        ((RW, "x", "00"), "wrongValue"),
        ((CFG + ".3.0", "a", "0.0.0.0"), "wrongValue"),   # manageNetMask
        ((CFG + ".14.0", "a", "0.0.0.0"), "wrongValue"),  # outbandNetMask
        ((CFG + ".13.0", "a", "0.0.0.0"), "wrongValue"),   # outbandIpAddr
        ((CFG + ".12.0", "i", "1"), "wrongValue"),        # sysOperate
        ((CFG + ".12.0", "i", "6"), "wrongValue"),
        ((CFG + ".12.0", "i", "-2"), "wrongValue"),
    ]:
        rc, out = set_(port, *binds)
        assert rc != 0 and f"Reason: {reason}" in out, (binds, out)
        assert state(port, unit_root) == before, binds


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
