"""The SNMP agent of qelolt: its configuration file at start, the read and
write communities, notifications to a receiver."""
import os
import random
import stat

import pytest

from conftest import SNMPD_DEFAULT, SNMPD_OWN, snmp_answers, snmp_cmd, wait_agent, wait_for


def test_default_file_written_and_read_community_answers(start_qelolt, unit_root, ports):
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    conf = unit_root / "mnt" / "snmpd.conf"
    assert conf.read_text() == SNMPD_DEFAULT
    assert stat.S_IMODE(os.stat(conf).st_mode) == 0o600
    rc, out = snmp_cmd("snmpget", ports["snmp"], "garnet", ".1.3.6.1.4.1.47163.1.3.1")
    assert "No Such Object" in out
    assert not snmp_answers(ports["snmp"], "public")
    # The library keeps its persistent data under the root.
    assert (unit_root / "var" / "net-snmp").is_dir()


def test_foreign_file_is_replaced(start_qelolt, unit_root, ports):
    (unit_root / "mnt" / "snmpd.conf").write_text(
        "agentaddress udp:161\nrocommunity public default\nview all included .1\n")
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    assert (unit_root / "mnt" / "snmpd.conf").read_text() == SNMPD_DEFAULT
    assert not snmp_answers(ports["snmp"], "public")


def test_own_file_is_kept(start_qelolt, unit_root, ports):
    text = SNMPD_OWN.format(ro="amber", rw="basalt")
    (unit_root / "mnt" / "snmpd.conf").write_text(text)
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "amber"), p.output()[-3000:]
    assert (unit_root / "mnt" / "snmpd.conf").read_text() == text
    assert not snmp_answers(ports["snmp"], "garnet")


def test_file_with_an_error_is_rewritten_and_the_agent_starts(start_qelolt, unit_root, ports):
    (unit_root / "mnt" / "snmpd.conf").write_text(
        SNMPD_OWN.format(ro="amber", rw="basalt") + "view broken included\n")
    p = start_qelolt()
    # What was read stays in force for this run; the default waits for the next.
    assert wait_agent(p, ports["snmp"], "amber"), p.output()[-3000:]
    assert (unit_root / "mnt" / "snmpd.conf").read_text() == SNMPD_DEFAULT


def test_cold_start_reaches_the_destination(start_qelolt, unit_root, ports, trap_receiver):
    (unit_root / "mnt" / "snmpd.conf").write_text(
        SNMPD_OWN.format(ro="garnet", rw="lantern") + f"trap2sink 127.0.0.1:{trap_receiver.port} garnet\n")
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    assert wait_for(lambda: trap_receiver.traps(), 10)
    assert ".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.6.3.1.1.5.1" in trap_receiver.traps()[0]


@pytest.mark.parametrize("conf", [None, random.Random(101).randbytes(3000)], ids=["missing", "random-bytes"])
def test_first_start_applies_the_stored_snmp_lines(start_qelolt, unit_root, ports, conf):
    """The switch file's SNMP lines edit the agent's file: a first start
    without a usable one applies them as every later start does."""
    mnt = unit_root / "mnt"
    (mnt / "sw.cfg").write_bytes(b"system snmp community read-only pubX1\r\nsystem snmp trap-ip 1 10.1.1.1\r\n")
    if conf is not None:
        (mnt / "snmpd.conf").write_bytes(conf)
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "pubX1"), p.output()[-3000:]
    assert not snmp_answers(ports["snmp"], "garnet")
    text = (mnt / "snmpd.conf").read_text()
    assert "rocommunity pubX1 default -V qelepon\n" in text and "trap2sink 10.1.1.1 garnet\n" in text, text
    assert "Restore configuration" not in (mnt / "log.txt").read_text(errors="replace")
