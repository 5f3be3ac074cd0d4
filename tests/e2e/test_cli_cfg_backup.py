"""Backup and download of the stored configuration over telnet, against
tftpd-hpa on loopback: the archives the server receives, the round trip of a
saved unit's OLT archive into a fresh unit and its replay after a restart,
the archives a download refuses with /mnt left as it was, and the names and
servers that never reach the TFTP client."""
import datetime
import gzip
import io
import os
import re
import socket
import tarfile
from types import SimpleNamespace

import pytest

from conftest import Cli, cli_login, cli_session, close_child, telnet, tftp_server

P = "epon# "
OLT_SET = re.compile(r"^(sw\.cfg|auth\.cfg|snmpd\.conf|account\.tdb|olt-1-[1-4]\.cfg)$")
ONU_SET = re.compile(r"^(olt-1-[1-4]\.macTable|link-1-[1-4]-\d+-[1-8]\.cfg)$")
UNCOMPRESS = "Uncompress file failed!"
NO_FILE = "No file, or bad file! please check the tftp-server. err.."


def unit(units, port):
    """qelolt on the TFTP port with two ONUs on each PON, once all are online
    and their bindings written."""
    return units(onus=2, binary="qelolt", extra=("--tftp-port", str(port)), bindings=True).proc


def stop(p):
    p.stop()
    p.sim.stop()


def members(path):
    with tarfile.open(path, "r:gz") as t:
        return sorted(m.name for m in t.getmembers())


def stored(root, pattern):
    return {f.name: f.read_bytes() for f in (root / "mnt").iterdir() if pattern.match(f.name)}


def archive(*members, compress=True):
    """A gzip tar of (name, bytes) regular files or prepared TarInfo members."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w") as t:
        for m in members:
            if isinstance(m, tarfile.TarInfo):
                t.addfile(m)
            else:
                info = tarfile.TarInfo(m[0])
                info.size = len(m[1])
                t.addfile(info, io.BytesIO(m[1]))
    return gzip.compress(buf.getvalue()) if compress else buf.getvalue()


def special(name, kind, link=""):
    info = tarfile.TarInfo(name)
    info.type, info.linkname = kind, link
    return info


def test_backup_all_and_the_olt_archive_into_a_fresh_unit(units, cli_telnet, unit_root, tftpd):
    p = unit(units, tftpd.port)
    cli = cli_session(cli_telnet)
    for line in ("system mtu 2000", "mac-address aging 600", "rstp bridge maxage 18", "system save all"):
        cli.run(line)
    date = datetime.date.today().strftime("%Y%m%d")
    cli.c.timeout = 60
    cli.c.send("system configurations backup all 127.0.0.1\r")
    cli.c.expect_exact(P)
    out = cli.c.before
    names = re.findall(r"Remote filename: (\S+)\.\r\n", out)
    assert [n[:4] for n in names] == ["olt_", "onu_"], out
    assert re.fullmatch(r"olt_cfg_bak_epon_\d+\.\d+_" + date + r"\.tar\.gz", names[0]), names
    assert (f"Backup olt configurations file to host 127.0.0.1.\r\nRemote filename: {names[0]}.\r\n" in out)
    assert (f"Backup onu configurations file to host 127.0.0.1.\r\nRemote filename: {names[1]}.\r\n" in out)
    olt_files, onu_files = stored(unit_root, OLT_SET), stored(unit_root, ONU_SET)
    assert "sw.cfg" in olt_files and any(n.startswith("link-") for n in onu_files)
    assert members(tftpd.folder / names[0]) == sorted(["."] + ["./" + n for n in olt_files])
    assert members(tftpd.folder / names[1]) == sorted(["."] + ["./" + n for n in onu_files])
    shown = cli.run("show running-config switch")
    assert "system mtu 2000" in "\n".join(shown)
    stop(p)

    # A fresh unit: nothing stored.
    for f in (unit_root / "mnt").iterdir():
        f.unlink()
    p = unit(units, tftpd.port)
    cli = cli_session(cli_telnet)
    assert cli.run("show running-config switch") != shown
    assert cli.run(f"system configurations download olt 127.0.0.1 {names[0]}") == [
        "Download olt configurations file from host 127.0.0.1. ", "",
        "You need to reboot the device to make the configuration effect!"]
    assert stored(unit_root, OLT_SET) == olt_files
    assert os.stat(unit_root / "mnt" / "sw.cfg").st_mode & 0o777 == 0o600
    stop(p)
    unit(units, tftpd.port)
    assert cli_session(cli_telnet).run("show running-config switch") == shown


def session(unit):
    c = telnet(unit.ports["telnet"], rows=200, cols=120)
    cli_login(c, "admin", "vetch")
    return Cli(c)


def kept_files(root):
    return {f.name: f.read_bytes() for f in (root / "mnt").iterdir() if f.name != "log.txt"}


REFUSED = {
    "symlink.tgz": archive(("sw.cfg", b"x"), special("auth.cfg", tarfile.SYMTYPE, "/etc/shadow")),
    "dotdot.tgz": archive(("../x", b"x")),
    "device.tgz": archive(special("sw.cfg", tarfile.CHRTYPE)),
    "big.tgz": archive(("sw.cfg", b"a" * (2 << 20))),
    "foreign.tgz": archive(("sw.cfg", b"x"), ("passwd", b"x")),
    "plain.tar": archive(("sw.cfg", b"x"), compress=False),
}


class TestRefusedArchivesLeaveMntAlone:
    """One saved unit and server for the archives."""

    @pytest.fixture(scope="class")
    def saved(self, shared_units, tmp_path_factory):
        with tftp_server(tmp_path_factory.mktemp("tftp")) as tftpd:
            unit = shared_units(onus=2, binary="qelolt", extra=("--tftp-port", str(tftpd.port)), bindings=True)
            cli = session(unit)
            cli.run("system save all")
            yield SimpleNamespace(unit=unit, tftpd=tftpd, cli=cli, before=kept_files(unit.root))
            close_child(cli.c)

    @pytest.mark.parametrize("name", REFUSED)
    def test_refused(self, saved, name):
        (saved.tftpd.folder / name).write_bytes(REFUSED[name])
        assert saved.cli.run(f"system configurations download olt 127.0.0.1 {name}") == [UNCOMPRESS]
        assert kept_files(saved.unit.root) == saved.before

    def test_missing_and_nothing_left_outside(self, saved):
        assert saved.cli.run("system configurations download olt 127.0.0.1 missing.tgz") == [NO_FILE]
        root = saved.unit.root
        assert not (root / "x").exists() and not list((root / "tmp").glob("cfg_xfer*"))


class TestNoServerAndNamesThatNeverReachTheClient:
    """One unit whose server (a socket that takes requests and never
    answers) hears nothing of the refused names."""

    @pytest.fixture(scope="class")
    def silent(self, shared_units):
        server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        server.bind(("127.0.0.1", 0))   # the kernel's port, held from here on
        server.setblocking(False)
        unit = shared_units(onus=2, binary="qelolt", extra=("--tftp-port", str(server.getsockname()[1])),
                            bindings=True)
        cli = session(unit)
        yield SimpleNamespace(server=server, cli=cli)
        close_child(cli.c)
        server.close()

    @pytest.mark.parametrize("line", ["system configurations download onu 127.0.0.1 x;y",
                                      "system configurations download onu 127.0.0.1;id name.tgz",
                                      "system configurations download olt 127.0.0.1 -x"])
    def test_name_refused(self, silent, line):
        assert silent.cli.run(line) == [NO_FILE]
        with pytest.raises(BlockingIOError):
            silent.server.recv(2048)

    def test_backup_without_an_answer(self, silent):
        silent.cli.c.timeout = 120
        assert silent.cli.run("system configurations backup olt 127.0.0.1") == [
            "No configuration! Please check the tftp-server, err..."]
        assert b"olt_cfg_bak_" in silent.server.recv(2048)  # the upload was asked for
