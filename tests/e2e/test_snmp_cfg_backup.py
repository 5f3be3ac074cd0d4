"""The configuration groups below sysConfig over the net-snmp tools: a
backup to tftpd-hpa on loopback (the OLT archive the server receives), a
restore of that archive into /mnt, the refusals that leave /mnt and the
server alone, the automatic backup settings kept in the system
configuration, and the log level that cannot be set."""
import contextlib
import socket
import subprocess
import tarfile
import time

from conftest import check_all, snmp_cmd, snmp_ok, snmp_refuse_all, snmp_refused, snmp_value, wait_agent

P = ".1.3.6.1.4.1.47163.1.3"
X = P + ".1.2.15"
SYS_OPERATE = P + ".1.2.12.0"
TRANSFER = 40  # s: a request that waits for a TFTP transfer


def unit(start_qelolt, ports, tftp_port):
    p = start_qelolt("--tftp-port", str(tftp_port))
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    return ports["snmp"]


def set_slow(port, *binds):
    return snmp_cmd("snmpset", port, "lantern", *binds, timeout=TRANSFER)


def mnt(root):
    return {f.name: f.read_bytes() for f in (root / "mnt").iterdir() if f.is_file() and f.name != "log.txt"}


def test_backup_then_restore_of_the_olt_archive(start_qelolt, ports, unit_root, tftpd):
    port = unit(start_qelolt, ports, tftpd.port)
    snmp_ok(port, X + ".1.1.0", "i", "1")  # sw.cfg holds a line
    snmp_ok(port, SYS_OPERATE, "i", "4")  # every file saved: the OLT set is on /mnt
    assert snmp_value(port, X + ".2.1.0") == "INTEGER: 1"
    snmp_ok(port, X + ".2.1.0", "i", "7")
    assert snmp_value(port, X + ".2.1.0") == "INTEGER: 3"

    # Type and server in one request: the backup runs with the new type.
    rc, out = set_slow(port, X + ".2.1.0", "i", "1", X + ".2.2.0", "a", "127.0.0.1")
    assert rc == 0, out
    names = [f.name for f in tftpd.folder.iterdir()]
    assert len(names) == 1 and names[0].startswith("olt_cfg_bak_epon_"), names
    archive = tftpd.folder / names[0]
    with tarfile.open(archive, "r:gz") as t:
        members = {m.name[2:]: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}
    saved = mnt(unit_root)
    assert {"sw.cfg", "auth.cfg", "snmpd.conf"} <= set(members) and members["sw.cfg"]
    assert members == {n: saved[n] for n in members}
    assert snmp_value(port, X + ".2.2.0") == "IpAddress: 127.0.0.1"
    assert snmp_value(port, X + ".2.1.0") == "INTEGER: 1"

    # The restore: /mnt takes the archive's files byte for byte.
    (unit_root / "mnt" / "sw.cfg").write_bytes(b"changed\r\n")
    (unit_root / "mnt" / "auth.cfg").unlink()
    snmp_ok(port, X + ".3.2.0", "a", "127.0.0.1")
    rc, out = set_slow(port, X + ".3.3.0", "s", names[0])
    assert rc == 0, out
    after = mnt(unit_root)
    assert {n: after[n] for n in members} == members
    assert snmp_value(port, X + ".3.3.0") == '""'

    # A missing archive, and names that are no plain file name: refused, /mnt as it was.
    before = mnt(unit_root)
    rc, out = set_slow(port, X + ".3.3.0", "s", "missing.tar.gz")
    assert rc != 0 and "Reason: commitFailed" in out, out
    snmp_refuse_all(port, [("wrongLength" if len(bad) > 255 else "wrongValue", (X + ".3.3.0", "s", bad))
                           for bad in ("-x", "a;touch x", "a b", "x" * 256)])
    assert mnt(unit_root) == before
    assert not (unit_root / "x").exists() and not (unit_root / "mnt" / "x").exists()
    assert snmp_value(port, ".1.3.6.1.2.1.1.5.0") == 'STRING: "epon"'


def test_backup_to_a_server_that_does_not_answer_fails(start_qelolt, ports, unit_root, tftpd):
    port = unit(start_qelolt, ports, tftpd.port)
    # tftpd listens on 127.0.0.1 only.
    rc, out = set_slow(port, X + ".2.2.0", "a", "127.0.0.2")
    assert rc != 0 and "Reason: commitFailed" in out, out
    assert snmp_value(port, X + ".2.2.0") == "IpAddress: 0.0.0.0"
    assert list(tftpd.folder.iterdir()) == []


def test_auto_backup_settings_and_the_log_level(start_qelolt, ports, unit_root, tftpd):
    port = unit(start_qelolt, ports, tftpd.port)

    def reads(case):
        oid, kind, value, shown = case
        snmp_ok(port, oid, kind, value)
        assert snmp_value(port, oid) == shown
    check_all([
        (X + ".1.1.0", "i", "1", "INTEGER: 1"),
        (X + ".1.2.0", "i", "3", "INTEGER: 3"),
        (X + ".1.2.0", "i", "2", "INTEGER: 2"),
        (X + ".1.3.0", "i", "7", "INTEGER: 7"),
        (X + ".1.4.0", "a", "10.1.2.3", "IpAddress: 10.1.2.3"),
    ], reads, name=lambda c: f"{c[0][len(X) + 1:]}={c[2]}")
    # Days outside 1-365 are refused: the saved line could not be replayed.
    snmp_refuse_all(port, [("wrongValue", (X + ".1.3.0", "i", days)) for days in ("0", "366", "65537")] +
                    [("wrongValue", (X + ".1.1.0", "i", v)) for v in ("-1", "2", "5")] +
                    [("wrongValue", (X + ".1.2.0", "i", v)) for v in ("0", "4", "9")])
    assert snmp_value(port, X + ".1.3.0") == "INTEGER: 7"
    # They are the system configuration's: the save writes them.
    snmp_ok(port, SYS_OPERATE, "i", "4")
    sw = (unit_root / "mnt" / "sw.cfg").read_bytes().decode()
    assert "system configurations auto-backup admin enable\r\n" in sw
    assert "system configurations auto-backup backup-type onu\r\n" in sw
    assert "system configurations auto-backup server 10.1.2.3\r\n" in sw
    assert "system configurations auto-backup interval 7\r\n" in sw

    # The log level reads the log file's level and is never set.
    assert snmp_value(port, X + ".1.0") == "INTEGER: 6"
    snmp_refused(port, "commitFailed", X + ".1.0", "i", "3")
    snmp_refused(port, "wrongType", X + ".1.1.0", "s", "1")
    assert snmp_value(port, X + ".1.0") == "INTEGER: 6"
    assert snmp_value(port, X + ".1.1.0") == "INTEGER: 1"


def test_a_transfer_toward_a_silent_server_leaves_the_agent_to_the_others(start_qelolt, ports, unit_root):
    # A server that takes the requests and never answers.
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as silent:
        silent.bind(("127.0.0.1", 0))
        port = unit(start_qelolt, ports, silent.getsockname()[1])
        snmp_ok(port, X + ".3.2.0", "a", "127.0.0.1")
        argv = ["snmpset", "-v2c", "-c", "lantern", "-On", "-r0", "-t", str(TRANSFER),
                f"udp:127.0.0.1:{port}", X + ".3.3.0", "s", "olt.tar.gz"]
        restore = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            asked = [silent.recvfrom(2048)]  # the transfer asks
            # Meanwhile another manager's requests are answered; a second
            # transfer is refused while the first runs (a blocked agent would
            # take it up after the first, toward the same silent server).
            gets = 0
            while restore.poll() is None:
                rc, out = snmp_cmd("snmpget", port, "garnet", ".1.3.6.1.2.1.1.3.0", X + ".3.2.0", timeout=5)
                assert rc == 0 and "IpAddress: 127.0.0.1" in out, out
                gets += 1
                if gets == 1:
                    snmp_refused(port, "resourceUnavailable", X + ".3.3.0", "s", "other.tar.gz")
                    snmp_refused(port, "resourceUnavailable", X + ".2.2.0", "a", "127.0.0.1")
                    assert restore.poll() is None
                time.sleep(0.2)
            out = restore.communicate(timeout=TRANSFER)[0]
        finally:
            if restore.poll() is None:
                restore.kill()
        silent.setblocking(False)
        with contextlib.suppress(BlockingIOError):
            while True:
                asked.append(silent.recvfrom(2048))
    assert restore.returncode != 0 and "Reason: commitFailed" in out, out
    # The client alone asks every 5 s and gives up after its fifth request
    # (25 s); the unit ends it at 8 s, after its second (a third if the end
    # comes late), and reports the failure.
    assert len(asked) <= 3 and len(set(asked)) == 1, asked
    assert snmp_value(port, X + ".2.2.0") == "IpAddress: 0.0.0.0"
