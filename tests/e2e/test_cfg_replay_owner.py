"""A stored file configures only what it belongs to: an OLT file its own PON,
a link file its own ONU and link, the switch file no PON at all. A line
entering another one is refused with its block and logged with the file's
name; the lines after it still run, and a save writes nothing of it. The
older line forms are told by their words, whatever their blanks."""
import re

from conftest import cli_admin, cli_run, cli_session, unit_started, wait_for

ROOT = "epon# "


def refused(root):
    log = (root / "mnt" / "log.txt").read_text(errors="replace")
    return [l.split("] ", 1)[1] for l in log.splitlines() if "Restore configuration refused" in l]


def foreign_lines(name, text):
    """The lines of a stored file that enter a PON or ONU not its own."""
    own = re.fullmatch(r"(?:olt-1-(\d)|link-1-(\d)-(\d+)-\d)\.cfg", name)
    pon, onu = (own.group(1) or own.group(2), own.group(3)) if own else (None, None)
    return [l for l in text.split("\r\n")
            if (l.startswith("olt ") and l != f"olt {pon}") or (l.startswith("onu ") and l != f"onu {onu}")]


def test_each_file_enters_only_its_own_pon_onu_and_link(units, unit_root, cli_telnet):
    mnt = unit_root / "mnt"
    (mnt / "sw.cfg").write_bytes(b"olt 2\r\nadmin disable\r\nexit\r\nsystem mtu 1600\r\n")
    (mnt / "olt-1-1.cfg").write_bytes(b"olt 3\r\nadmin disable\r\nexit\r\nolt 1\r\np2p enable\r\nexit\r\n")
    (mnt / "link-1-1-1-1.cfg").write_bytes(
        b"olt 1\r\nonu 2\r\ndescription \"x\"\r\nexit\r\nonu 1\r\ndescription \"one\"\r\nexit\r\nexit\r\n")
    (mnt / "link-1-1-2-1.cfg").write_bytes(b"olt 1\r\nonu 2\r\ndescription \"two\"\r\nexit\r\nexit\r\n")
    units(onus=2)
    expected = [f"Restore configuration refused, cmd:{line} (file /mnt/{name})" for name, lines in (
        ("sw.cfg", ["olt 2", "admin disable", "exit"]),
        ("olt-1-1.cfg", ["olt 3", "admin disable", "exit"]),
        ("link-1-1-1-1.cfg", ["onu 2", 'description "x"', "exit"])) for line in lines]
    assert wait_for(lambda: len(refused(unit_root)) >= len(expected), 20), refused(unit_root)
    assert refused(unit_root) == expected

    c = cli_admin(cli_telnet)
    for pon in (2, 3):
        cli_run(c, f"olt {pon}", prompt=f"epon(olt-{pon})# ")
        assert cli_run(c, "admin", prompt=f"epon(olt-{pon})# ") == f"Slot 1 olt {pon} admin status: Enable.\r\n\r\n"
        cli_run(c, "exit", prompt=ROOT)
    for onu, description in ((1, "one"), (2, "two")):
        shown = cli_run(c, f"show olt 1 onu {onu} description", prompt=ROOT)
        assert f"  onu description : {description}\r\n" in shown, shown
    assert "1600" in cli_run(c, "show system mtu", prompt=ROOT)

    cli_run(c, "system save all", prompt=ROOT)
    files = {p.name: p.read_bytes().decode() for p in mnt.glob("*.cfg")}
    assert "p2p enable" in files["olt-1-1.cfg"] and '"one"' in files["link-1-1-1-1.cfg"], files
    assert {name: foreign_lines(name, text) for name, text in files.items() if foreign_lines(name, text)} == {}
    assert not [name for name, text in files.items() if "admin disable" in text or '"x"' in text], files


def test_an_address_line_with_two_blanks_sets_the_address_it_names(start_qelolt, unit_root, cli_telnet):
    (unit_root / "mnt" / "sw.cfg").write_bytes(b"system ipconfig  inband 10.9.9.9 255.255.255.0\r\n")
    p = start_qelolt()
    assert unit_started(p), p.output()
    cli = cli_session(cli_telnet)
    shown = cli.run("show system ipconfig")
    assert shown[2:5] == ["Inband IP address     : 10.9.9.9", "Inband IP netmask     : 255.255.255.0",
                          "Gateway               : 192.168.8.1"], shown
    assert refused(unit_root) == []
