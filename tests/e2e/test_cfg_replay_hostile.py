"""Stored configuration that arrives from outside: lines of /mnt/sw.cfg that
are no setting of the switch file (authentication, shows, saving, defaults,
accounts, reboots) are refused and logged, never run and never waited on;
the unit comes up, its files and accounts as they were, and the lines after
them applied. The same file through a download from tftpd-hpa, after a
refused archive; every line of the log is one entry."""
import gzip
import io
import re
import tarfile
import time

from conftest import START_WAIT, cli_login, cli_session, snmp_answers, tcp_listening, wait_for

HOSTILE = [
    b"auth blacklist enable",
    b"auth ctc-mode mac",
    b"show auth mode",
    b"show running-config all",
    b"system save all",
    b"system default all",
    b" system user delete admin",
    b" system user access guest 15",
    b"reboot",
    b"sys reb",
]
SW_CFG = b"system hostname lab1\r\n" + b"".join(l + b"\r\n" for l in HOSTILE) + \
    b"system hostname lab2\r\nsystem mtu 1600\r\n"
ENTRY = re.compile(r"\d\d/\d\d/\d\d \d\d:\d\d:\d\d  \[\d+\] ")


def stored(root):
    return {f.name: f.read_bytes() for f in (root / "mnt").iterdir() if f.name != "log.txt"}


def kept(root, before):
    """Every stored file there before is there, unchanged (a start may add
    its default files)."""
    after = stored(root)
    return {name: after.get(name) for name in before} == before


def log_texts(root, what):
    log = (root / "mnt" / "log.txt").read_text(errors="replace")
    return [line.split("] ", 1)[1] for line in log.splitlines() if what in line]


def up_within(p, ports, seconds):
    """The unit answers telnet and SNMP within `seconds` of its start."""
    start = time.monotonic()
    ok = wait_for(lambda: tcp_listening(ports["telnet"]) and snmp_answers(ports["snmp"], "garnet", timeout=0.3),
                  seconds)
    assert ok, p.output()[-4000:]
    return time.monotonic() - start


def refused_and_applied(root, cli_telnet):
    assert log_texts(root, "Restore configuration refused") == [
        "Restore configuration refused, cmd:" + l.decode() + " (file /mnt/sw.cfg)" for l in HOSTILE]
    c = cli_telnet(rows=200, cols=120)
    cli_login(c, "admin", "vetch", prompt="lab2# ")
    c.send("show system mtu\r")
    c.expect_exact("lab2# ")
    assert "1600" in c.before


def test_hostile_lines_of_the_switch_file(start_qelolt, unit_root, ports, cli_telnet):
    (unit_root / "mnt" / "sw.cfg").write_bytes(SW_CFG)
    (unit_root / "mnt" / "auth.cfg").write_bytes(b"auth ctc-mode loid \r\n")
    before = stored(unit_root)
    p = start_qelolt()
    # The start-up waited for nothing: without the refusals it hung for ever.
    up_within(p, ports, START_WAIT)
    refused_and_applied(unit_root, cli_telnet)
    assert kept(unit_root, before)
    # Every line of the log file is one entry.
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert [l for l in log.replace("\r\n", "\n").split("\n") if l and not ENTRY.match(l)] == []


def archive(*members):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w") as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    return gzip.compress(buf.getvalue())


def test_hostile_lines_through_a_download(start_qelolt, unit_root, ports, cli_telnet, tftpd):
    p = start_qelolt("--tftp-port", str(tftpd.port))
    up_within(p, ports, START_WAIT)
    cli = cli_session(cli_telnet)
    (tftpd.folder / "foreign.tgz").write_bytes(archive(("sw.cfg", b"x"), ("passwd", b"x")))
    assert cli.run("system configurations download olt 127.0.0.1 foreign.tgz") == ["Uncompress file failed!"]
    assert [t for t in log_texts(unit_root, "(qelCliDownloadCfg)") if "not a member of the set: passwd" in t]
    (tftpd.folder / "hostile.tgz").write_bytes(archive(("sw.cfg", SW_CFG)))
    assert cli.run("system configurations download olt 127.0.0.1 hostile.tgz")[0].startswith(
        "Download olt configurations file from host 127.0.0.1.")
    assert (unit_root / "mnt" / "sw.cfg").read_bytes() == SW_CFG
    before = stored(unit_root)
    p.stop()
    p.sim.stop()

    p = start_qelolt("--tftp-port", str(tftpd.port))
    up_within(p, ports, START_WAIT)
    refused_and_applied(unit_root, cli_telnet)
    assert kept(unit_root, before)
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert [l for l in log.replace("\r\n", "\n").split("\n") if l and not ENTRY.match(l)] == []
