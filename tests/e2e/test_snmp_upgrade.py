"""The upgrade group over the net-snmp tools: the OLT system image fetched
from tftpd-hpa on loopback into the bank the boot parameters name, the
images it refuses (bad trailer, missing file, wrong CRC) with both banks
left alone, the request values it refuses, and the reboot of the system,
answered before it happens."""
import os
import zlib

from conftest import check_all, snmp_ok, snmp_refuse_all, snmp_value, wait_agent, wait_for

P = ".1.3.6.1.4.1.47163.1.3"
U = P + ".1.8"
SERVER, USER, PASSWD, FILE, TARGET = (U + f".{n}.0" for n in (1, 2, 3, 4, 6))
CRC_CHECK, CRC_VALUE, MAP, STATUS, OPERATION, PROGRESS = (U + f".{n}.0" for n in (7, 8, 9, 10, 11, 12))
SELECT, BANK1_MARK, BANK2_MARK = 0x1FFFD, 0x1FFFE, 0x1FFFF
TRAILER = bytes([0xA0, 0xB0, 0xC0, 0xDC])


def mtd(root, n):
    """A partition's bytes; one never opened is erased (None stands for it)."""
    path = root / "dev" / f"mtd{n}"
    return path.read_bytes() if path.exists() else None


def unit(start_qelolt, ports, tftp_port):
    p = start_qelolt("--tftp-port", str(tftp_port))
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    return p, ports["snmp"]


def integer(port, oid):
    return int(snmp_value(port, oid).split(": ")[1])


def run(port):
    """Starts a run and polls the status until the run ends; the statuses read."""
    snmp_ok(port, OPERATION, "i", "2")
    seen = [integer(port, STATUS)]
    wait_for(lambda: seen.append(integer(port, STATUS)) or seen[-1] not in (3, 9), 60, 0.02)
    return seen


def test_olt_image_into_the_standby_bank(start_qelolt, ports, unit_root, tftpd):
    _, port = unit(start_qelolt, ports, tftpd.port)
    # The start confirmed bank 1: a new system image goes to bank 2 (/dev/mtd4).
    assert mtd(unit_root, 2)[SELECT] == 1
    image = os.urandom(300000) + TRAILER
    (tftpd.folder / "sys.img").write_bytes(image)
    snmp_ok(port, SERVER, "s", "127.0.0.1", FILE, "s", "sys.img", TARGET, "i", "3")
    seen = run(port)
    assert seen[-1] == 8 and set(seen) <= {3, 9, 8}, seen
    assert integer(port, PROGRESS) == 0
    assert mtd(unit_root, 4)[:len(image)] == image
    assert mtd(unit_root, 2)[BANK2_MARK] == 0xFF
    assert not (unit_root / "tmp" / "image").exists()

    # Refused: a bad trailer, a file the server does not have, a CRC that
    # does not match; both banks as they were.
    (tftpd.folder / "bad.img").write_bytes(os.urandom(1000) + b"\xA0\xB0\xC0\xDD")
    other = os.urandom(5000) + TRAILER
    (tftpd.folder / "other.img").write_bytes(other)
    banks = mtd(unit_root, 3), mtd(unit_root, 4)

    def refused(case):
        name, crc_check, crc = case
        snmp_ok(port, FILE, "s", name, CRC_CHECK, "i", str(crc_check), CRC_VALUE, "u", str(crc))
        seen = run(port)
        assert seen[-1] == 4, seen
        assert (mtd(unit_root, 3), mtd(unit_root, 4)) == banks, "a bank changed"
        assert not (unit_root / "tmp" / "image").exists()
    check_all([("bad.img", 2, 0), ("missing.img", 2, 0), ("other.img", 1, zlib.crc32(other) ^ 1)], refused)
    # The right CRC: written.
    snmp_ok(port, CRC_VALUE, "u", str(zlib.crc32(other)))
    assert run(port)[-1] == 8
    assert mtd(unit_root, 4)[:len(other)] == other
    assert snmp_value(port, CRC_VALUE) == f"Gauge32: {zlib.crc32(other)}"


def test_request_values_refused_and_kept(start_qelolt, ports, unit_root, tftpd):
    _, port = unit(start_qelolt, ports, tftpd.port)
    snmp_ok(port, SERVER, "s", "127.0.0.1", FILE, "s", "sys.img")
    snmp_refuse_all(port, [(reason, (oid, kind, value)) for reason, oid, kind, value in [
        ("wrongValue", TARGET, "i", "1"),
        ("wrongValue", TARGET, "i", "4"),
        ("wrongValue", CRC_CHECK, "i", "3"),
        ("wrongLength", MAP, "x", "01" * 9),
        ("wrongLength", MAP, "x", "01" * 11),
        ("wrongValue", SERVER, "s", "1.2.3.4;touch x"),
        ("wrongValue", SERVER, "s", "tftp.example"),
        ("wrongLength", SERVER, "s", "1" * 65),
        ("wrongValue", FILE, "s", "-x"),
        ("wrongValue", FILE, "s", "a;touch x"),
        ("wrongLength", FILE, "s", "a" * 65),
        ("wrongLength", USER, "s", "u" * 65),
        ("wrongType", OPERATION, "s", "2"),
    ]])
    assert snmp_value(port, SERVER) == 'STRING: "127.0.0.1"'
    assert snmp_value(port, FILE) == 'STRING: "sys.img"'
    assert snmp_value(port, TARGET) == "INTEGER: 1"
    assert not (unit_root / "x").exists() and not os.path.exists("x")
    assert list(tftpd.folder.iterdir()) == []

    # The map keeps the low four bits of its PON byte.
    snmp_ok(port, MAP, "x", "AA FF 01 02 03 04 05 06 07 08")
    assert snmp_value(port, MAP) == "Hex-STRING: AA 0F 01 02 03 04 05 06 07 08"
    # The password is taken but never answered.
    snmp_ok(port, PASSWD, "s", "s3cret", USER, "s", "ops")
    assert snmp_value(port, PASSWD) == '""'
    assert snmp_value(port, USER) == 'STRING: "ops"'
    # Any other operation is recorded only; a start with target 1 runs nothing.
    snmp_ok(port, OPERATION, "i", "5")
    assert snmp_value(port, OPERATION) == "INTEGER: 5"
    snmp_ok(port, OPERATION, "i", "2")
    assert snmp_value(port, OPERATION) == "INTEGER: 2"
    assert integer(port, STATUS) == 8
    assert snmp_value(port, ".1.3.6.1.2.1.1.5.0") == 'STRING: "epon"'


def test_system_reboot_is_answered_first(start_qelolt, ports, unit_root, tftpd):
    p, port = unit(start_qelolt, ports, tftpd.port)
    snmp_ok(port, OPERATION, "i", "3")  # target 1, the system itself
    assert wait_for(lambda: p.p.poll() is not None, 15), p.output()[-2000:]
    assert p.p.returncode == 0
