"""The web server of the start-up: a unit root holding /mnt/web.tar.bz2 gets
the archive's opt tree under /opt, its own web files over the archive's, and
Debian's lighttpd (carried in the archive) serving on the port of the
archive's lighttpd.conf as a child of qelolt, which stops it when it ends.
Skipped where lighttpd is not installed."""
import os
import socket
import stat
import tarfile
import urllib.request

import pytest

from conftest import LIGHTTPD, START_WAIT, check_all, wait_for, web_archive

KNET_OK = "init switch knet .....................................OK"
WEB_OK = "init web server ......................................OK"
WEB_ERR = "init web server .....................................ERR"


def store_web_archive(root, port, extra=()):
    """The archive in the unit's /mnt, with the web pages' community files."""
    files = (("cgi/snmp_read.txt", b"public"), ("cgi/snmp_write.txt", b"private"))
    (root / "mnt" / "web.tar.bz2").write_bytes(web_archive(root, port, files=files, extra=extra))


def children(pid):
    """The pids of a process's children named lighttpd."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as f:
                comm = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == pid and comm == "lighttpd":
            found.append(int(entry))
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def get(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as r:
        return r.read().decode()


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


@pytest.fixture
def lighttpd():
    if not os.access(LIGHTTPD, os.X_OK):
        pytest.skip("lighttpd is not installed")


def test_archive_starts_lighttpd_and_the_exit_stops_it(lighttpd, unit_root, ports, start_qelolt):
    store_web_archive(unit_root, ports["web"])
    mnt = unit_root / "mnt"
    (mnt / "oem.txt").write_text("unit oem\n")
    (mnt / "web_login.txt").write_text("webadmin")
    (mnt / "web_passwd.txt").write_text("hidden")
    # The agent's configuration the community files follow.
    (mnt / "snmpd.conf").write_text(
        "agentaddress udp:161\n"
        "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
        "rocommunity amber default -V qelepon\n"
        "rwcommunity cobalt default -V qelepon\n")

    p = start_qelolt()
    assert p.wait_output(WEB_OK, 60), p.output()[-3000:]
    out = p.output()
    assert out.index(KNET_OK) < out.index(WEB_OK)

    # The server binds its port a moment after it was started; its own
    # start-up line goes to its log, never into the console.
    assert wait_for(lambda: listening(ports["web"]), 10), p.output()[-3000:]
    web_log = unit_root / "var/log/lighttpd.log"
    assert wait_for(lambda: web_log.exists() and "server started" in web_log.read_text(), 10)
    assert "server started" not in p.output() and WEB_OK + "\r\n" in p.output(), p.output()[-3000:]
    assert get(ports["web"], "/index.html") == "qel web\n"
    assert get(ports["web"], "/cgi/oem.txt") == "unit oem\n"
    cgi = unit_root / "opt/lighttpd/web/cgi"
    assert (cgi / "web_passwd.txt").read_text() == "hidden"

    def owner_only(case):
        name, community = case
        if community is not None:
            assert (cgi / name).read_text() == community
        assert stat.S_IMODE((cgi / name).stat().st_mode) == 0o600
    check_all((("snmp_read.txt", "amber"), ("snmp_write.txt", "cobalt"), ("web_passwd.txt", None),
               ("web_login.txt", None)), owner_only, name=lambda case: case[0])
    assert not (unit_root / "web_tmp").exists()
    assert not [n for n in os.listdir(unit_root / "tmp") if n.startswith("web_tmp")]

    servers = children(p.p.pid)
    assert len(servers) == 1
    p.stop()
    assert p.p.returncode == 0, p.output()[-3000:]
    assert wait_for(lambda: not alive(servers[0]), 5)


def test_chip_link_failure_stops_the_web_server(lighttpd, unit_root, ports, start_qelolt):
    # The web server starts before the chip link is opened; a link that cannot
    # be opened ends the process with its own status, and the server with it.
    store_web_archive(unit_root, ports["web"])
    p = start_qelolt("--chip-link", "packet:qelnolink0")
    assert p.wait_output(WEB_OK, 60), p.output()[-3000:]
    status = p.p.wait(60)
    out = p.output()
    assert "OLT chip link packet:qelnolink0: " in out, out[-3000:]
    assert status in (8, 9), out[-3000:]
    assert wait_for(lambda: not listening(ports["web"]), 5), out[-3000:]
    assert "Sanitizer" not in out, out[-6000:]


def test_hostile_archive_installs_and_starts_nothing(lighttpd, unit_root, ports, start_qelolt):
    link = tarfile.TarInfo("web_tmp/opt/lighttpd/web/passwd")
    link.type, link.linkname = tarfile.SYMTYPE, "/etc/passwd"
    escape = tarfile.TarInfo("lib/libc.so.6")
    store_web_archive(unit_root, ports["web"], extra=(link, escape))

    p = start_qelolt()
    assert p.wait_output(WEB_ERR, 60), p.output()[-3000:]
    assert "init olt" in p.output() or p.wait_output("init olt", START_WAIT)
    assert not (unit_root / "opt").exists()
    assert not (unit_root / "lib").exists()
    assert children(p.p.pid) == []
