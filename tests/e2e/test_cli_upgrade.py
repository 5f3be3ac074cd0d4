"""Image upgrades over telnet from tftpd-hpa on loopback: the system image
into the bank that does not run and its mark in the boot parameters, the
boot loader image (root), refused images and names, the flash erase (root),
and the web server content replaced only by an image that holds the server,
with Debian's lighttpd serving the old page or the new one."""
import bz2
import io
import os
import struct
import tarfile
import time
import urllib.request
import zlib

import pytest

from conftest import (LIGHTTPD, START_WAIT, Cli, check_all, cli_login, cli_session, telnet_ready, unit_log, wait_for,
                      web_archive)

P = "epon# "
REBOOT = "\r\nReboot the system now<y/n>?"
MTD_SIZES = {0: 0x80000, 1: 0x20000, 2: 0x40000, 3: 0x700000, 4: 0x700000}
SELECT, BANK1_MARK, BANK2_MARK = 0x1FFFD, 0x1FFFE, 0x1FFFF


def mtd(root, n):
    """A partition's bytes; one never opened is erased."""
    path = root / "dev" / f"mtd{n}"
    return path.read_bytes() if path.exists() else b"\xff" * MTD_SIZES[n]


def started(start_qelolt, ports, port, *extra):
    p = start_qelolt("--tftp-port", str(port), *extra)
    assert telnet_ready(p, ports["telnet"]), p.output()
    return p


def upgrade(cli, line, answer="n"):
    """Runs an image upgrade to its reboot question and answers it; the
    output before the question."""
    cli.c.send(line + "\r")
    cli.c.expect_exact(REBOOT, timeout=60)
    out = cli.c.before
    cli.c.send(answer + "\r")
    cli.c.expect_exact(P)
    return out


def test_system_and_boot_images_and_erase(start_qelolt, ports, cli_telnet, unit_root, tftpd):
    (unit_root / "dev" / "mtd1").write_bytes(bytes(MTD_SIZES[1]))
    p = started(start_qelolt, ports, tftpd.port)
    # The start confirmed bank 1: a new system image goes to bank 2 (/dev/mtd4).
    assert mtd(unit_root, 2)[SELECT] == 1
    image = os.urandom(200000) + bytes([0xA0, 0xB0, 0xC0, 0xDC])
    (tftpd.folder / "sys.img").write_bytes(image)
    cli = cli_session(cli_telnet)
    out = upgrade(cli, "system update firmware sys.img tftp-server 127.0.0.1")
    assert out.startswith("system update firmware sys.img tftp-server 127.0.0.1\r\n"
                          "Transfering the Image file, please wait...\r\n"), out
    assert mtd(unit_root, 4)[:len(image)] == image
    assert mtd(unit_root, 2)[BANK2_MARK] == 0xFF
    assert set(mtd(unit_root, 3)) == {0xFF}
    assert p.p.poll() is None  # "n" keeps the unit
    assert not list((unit_root / "tmp").glob("image*"))

    # Refused: a bad trailer, a name that is no plain file name.
    banks = mtd(unit_root, 3), mtd(unit_root, 4)
    (tftpd.folder / "bad.img").write_bytes(os.urandom(1000) + b"\xA0\xB0\xC0\xDD")
    assert cli.run("system update firmware bad.img tftp-server 127.0.0.1") == [
        "Transfering the Image file, please wait...", "Transfer error or bad image file, upgrade error..."]
    assert cli.run("system update firmware x;y tftp-server 127.0.0.1") == ["Input bad value, err..."]
    assert cli.run("system update firmware missing.img tftp-server 127.0.0.1")[-1] == \
        "Transfer error or bad image file, upgrade error..."
    assert (mtd(unit_root, 3), mtd(unit_root, 4)) == banks

    # Bank 2 running: the image goes to bank 1 (/dev/mtd3) and its mark.
    params = bytearray(mtd(unit_root, 2))
    params[SELECT] = 2
    (unit_root / "dev" / "mtd2").write_bytes(params)
    upgrade(cli, "system update firmware sys.img tftp-server 127.0.0.1")
    assert mtd(unit_root, 3)[:len(image)] == image
    assert mtd(unit_root, 2)[BANK1_MARK] == 0xFF

    # Root only: the boot loader image and the erase (an admin's line is
    # refused as it is typed).
    boot = os.urandom(5000) + bytes([0x11, 0x22, 0x33, 0x44])
    (tftpd.folder / "boot.img").write_bytes(boot)
    a = cli_session(cli_telnet)
    a.c.send("system update cfe boot.img tftp-server 127.0.0.1\r")
    a.c.send("qel-sys erase env\r")
    time.sleep(2)
    assert mtd(unit_root, 0) == b"\xff" * MTD_SIZES[0] and mtd(unit_root, 1) == bytes(MTD_SIZES[1])
    r = cli_telnet(rows=200, cols=120)
    cli_login(r, "root", "tusk418")
    root = Cli(r)
    upgrade(root, "system update cfe boot.img tftp-server 127.0.0.1")
    assert mtd(unit_root, 0)[:len(boot)] == boot
    assert root.run("system update cfe sys.img tftp-server 127.0.0.1")[-1] == \
        "Transfer error or bad image file, upgrade error..."
    assert mtd(unit_root, 0)[:len(boot)] == boot
    root.run("qel-sys erase env")
    assert mtd(unit_root, 1) == b"\xff" * MTD_SIZES[1]


def web_image(data):
    """The web image: its 64-byte header (seal, type 5, header version 1,
    file version, build date, CRC of the data, data length), then the data."""
    crc = zlib.crc32(data) ^ 0xFFFFFFFF
    header = struct.pack(">IBB6x4s6s", 0x01060201, 5, 1, b"\x01\x02\x03\x04", b"261215")
    header = header.ljust(56, b"\0") + struct.pack(">II", crc, len(data))
    return header + data


def page(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/index.html", timeout=5) as r:
            return r.read()
    except OSError:
        return None


def tree(root):
    return {str(f.relative_to(root)): (f.read_bytes() if f.is_file() else None)
            for f in sorted(root.rglob("*"))}


@pytest.fixture
def lighttpd():
    if not os.access(LIGHTTPD, os.X_OK):
        pytest.skip("lighttpd is not installed")


def test_web_server_content(lighttpd, start_qelolt, ports, cli_telnet, unit_root, tftpd):
    mnt = unit_root / "mnt"
    (mnt / "web.tar.bz2").write_bytes(web_archive(unit_root, ports["web"], b"old page\n"))
    (mnt / "web_login.txt").write_text("webadmin")
    (mnt / "web_passwd.txt").write_text("hidden")
    p = started(start_qelolt, ports, tftpd.port)
    assert p.wait_output("init web server", 30)
    assert wait_for(lambda: page(ports["web"]) == b"old page\n", 15), p.output()[-3000:]
    opt, archive = tree(unit_root / "opt"), (mnt / "web.tar.bz2").read_bytes()
    cli = cli_session(cli_telnet)

    link = tarfile.TarInfo("web_tmp/opt/lighttpd/web/cgi/web_passwd.txt")
    link.type, link.linkname = tarfile.SYMTYPE, "/etc/shadow"
    bad = {"nobinary.img": web_archive(unit_root, ports["web"], b"bad\n", binary=False),
           "symlink.img": web_archive(unit_root, ports["web"], b"bad\n", extra=[link])}
    def refused(name):
        (tftpd.folder / name).write_bytes(web_image(bad[name]))
        assert cli.run(f"system update web-server {name} tftp-server 127.0.0.1") == [
            "Transfering the Web Server file, please wait...", "Upgrading Web Server ...",
            "Restarting Web Server ...", "Bad Web Server file, error..."]
        assert page(ports["web"]) == b"old page\n"
        assert tree(unit_root / "opt") == opt and (mnt / "web.tar.bz2").read_bytes() == archive
    check_all(bad, refused)
    corrupt = bytearray(web_image(bad["nobinary.img"]))
    corrupt[100] ^= 1
    (tftpd.folder / "corrupt.img").write_bytes(corrupt)
    assert cli.run("system update web-server corrupt.img tftp-server 127.0.0.1")[-1] == \
        "Transfer error or bad Web Server file, upgrade error..."
    assert cli.run("system update web-server x;y tftp-server 127.0.0.1") == ["Input bad value, err..."]

    (unit_root / "opt/lighttpd/web/stale.html").write_text("stale")
    new = web_archive(unit_root, ports["web"], b"new page\n")
    (tftpd.folder / "web.img").write_bytes(web_image(new))
    assert cli.run("system update web-server web.img tftp-server 127.0.0.1") == [
        "Transfering the Web Server file, please wait...", "Upgrading Web Server ...",
        "Restarting Web Server ...", "OK!"]
    assert wait_for(lambda: page(ports["web"]) == b"new page\n", 15)
    cgi = unit_root / "opt/lighttpd/web/cgi"
    assert (cgi / "web_login.txt").read_text() == "webadmin" and (cgi / "web_passwd.txt").read_text() == "hidden"
    assert (mnt / "web.tar.bz2").read_bytes() == new + b"\x01\x02\x03\x04261215"
    assert not (unit_root / "opt/lighttpd/web/stale.html").exists()  # replaced, not merged
    assert not (unit_root / "lib").exists()
    assert not list((unit_root / "tmp").glob("web*"))


def zeros_archive(size):
    """A web archive whose one file is `size` zero bytes, compressed as it is
    written: a few hundred bytes whatever the size."""
    out = bytearray()
    c = bz2.BZ2Compressor(9)

    class Sink:
        def write(self, b):
            out.extend(c.compress(b))
            return len(b)

    class Zeros(io.RawIOBase):
        def __init__(self, n):
            self.n = n

        def readinto(self, b):
            k = min(len(b), self.n)
            b[:k] = bytes(k)
            self.n -= k
            return k

    with tarfile.open(fileobj=Sink(), mode="w|", format=tarfile.USTAR_FORMAT) as t:
        info = tarfile.TarInfo("web_tmp/opt/lighttpd/web/zeros")
        info.size = size
        t.addfile(info, Zeros(size))
    out.extend(c.flush())
    return bytes(out)


def test_web_archive_past_the_limit_is_refused_at_start(start_qelolt, ports, unit_root):
    (unit_root / "opt/lighttpd/web").mkdir(parents=True)
    (unit_root / "opt/lighttpd/web/index.html").write_text("old")
    archive = zeros_archive(64 << 20)
    assert len(archive) < 1024
    (unit_root / "mnt/web.tar.bz2").write_bytes(archive)
    p = start_qelolt()
    assert p.wait_output("init web server ...", START_WAIT), p.output()
    assert p.wait_output("init web server ..." + "." * 34 + "ERR\r", 10), p.output()
    assert wait_for(lambda: "Web server archive refused: web_tmp/opt/lighttpd/web/zeros: the archive "
                    "unpacks to more than 64 MiB" in unit_log(unit_root), 10), unit_log(unit_root)
    assert tree(unit_root / "opt") == {"lighttpd": None, "lighttpd/web": None,
                                        "lighttpd/web/index.html": b"old"}
    assert not list((unit_root / "tmp").glob("web*"))
