"""System identity and idle time-out commands over telnet: the host name in
every session's prompt, the manufacture identity setters and the time-out."""
import re

from conftest import check_all, cli_admin, cli_login, cli_run, telnet_ready


def started(start_qelolt, ports):
    p = start_qelolt()
    # The start-up waits for the chip: its CLI step comes first, then the listener.
    assert telnet_ready(p, ports["telnet"]), p.output()
    return p


def test_hostname_reaches_every_prompt(start_qelolt, ports, cli_telnet):
    started(start_qelolt, ports)
    a = cli_admin(cli_telnet)
    b = cli_admin(cli_telnet)
    name = "n" * 30 + "abcdefghij"
    assert cli_run(a, f"system hostname {name}", prompt=name[:31] + "# ") == ""
    # The other session shows the name from its next prompt on.
    assert cli_run(b, "", prompt=name[:31] + "# ") == ""
    assert cli_run(a, "system hostname a;b", prompt=name[:31] + "# ") == \
        "Error: Bad hostname.\r\n"
    cli_run(a, "system hostname epon", prompt="epon# ")


def test_identity_setters_and_timeout(start_qelolt, ports, cli_telnet, unit_root):
    started(start_qelolt, ports)
    c = cli_telnet(cols=200)
    cli_login(c, "root", "tusk418")
    prompt = "epon# "
    assert cli_run(c, "qel-sys model kv2207m", prompt) == "Modefy devices model OK!\r\n"
    def set_text(cmd):
        assert cli_run(c, f"qel-sys {cmd} lab-{cmd}", prompt) == ""
    check_all(["contact", "description", "location", "software-version"], set_text)
    data = (unit_root / "mnt" / "sysInfo.dat").read_bytes()
    assert len(data) == 1385

    def stored_at(case):
        cmd, at = case
        text = f"lab-{cmd}".encode()
        assert data[at:at + len(text) + 1] == text + b"\0"
    check_all([("software-version", 105), ("description", 361), ("location", 617), ("contact", 1129)], stored_at)

    # The device identity: a multicast address changes nothing; long texts are cut.
    assert cli_run(c, "qel-sys mac 01-00-00-00-00-01 serial s hardware h", prompt) == \
        "ERROR: Bad mac address!\r\n"
    assert (unit_root / "mnt" / "sysInfo.dat").read_bytes() == data
    serial, hw = "S" * 40, "H" * 25
    assert cli_run(c, f"qel-sys mac 00-1a-2b-3c-4d-5e serial {serial} hardware {hw}", prompt) == \
        "Please reboot your system now!\r\n"
    data = (unit_root / "mnt" / "sysInfo.dat").read_bytes()
    assert data[0:6] == bytes([0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e])
    assert data[6:26] == b"H" * 19 + b"\0" and data[26:59] == b"S" * 32 + b"\0"
    assert data[1129:1129 + 12] == b"lab-contact\0"

    assert cli_run(c, "exec-timeout 0", prompt) == ""
    assert cli_run(c, "show exec-timeout", prompt) == "  No timeout, wait forever.\r\n"
    assert cli_run(c, "exec-timeout 30", prompt) == ""
    a = cli_admin(cli_telnet)
    assert cli_run(a, "show exec-timeout", prompt) == "  The timeout value is 30 min.\r\n"
    # Admin may not use the manufacture commands.
    assert "Modefy" not in cli_run(a, "qel-sys model kv2207c", prompt)


def test_banner_and_system_report(start_qelolt, ports, cli_telnet, unit_root):
    rec = bytearray(1385)
    rec[0:6] = bytes([0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e])
    rec[6:6 + 4] = b"HW-3"
    rec[26:26 + 6] = b"SN0042"
    rec[361:361 + 4] = b"olt7"
    rec[617:617 + 3] = b"lab"
    (unit_root / "mnt" / "sysInfo.dat").write_bytes(bytes(rec))
    started(start_qelolt, ports)
    c = cli_telnet(cols=200)
    c.expect_exact("*" * 68 + "\r\n")
    c.expect_exact("Username:")
    banner = c.before
    assert "Hardware Ver:  HW-3  \r\n" in banner
    assert "Software Ver:  2.4.04_000  \r\n" in banner
    assert re.search(r"Created Time:  \w{3} [ \d]\d \d{4} \d\d:\d\d:\d\d \r\n", banner)
    assert banner.rstrip().endswith("*" * 68)
    c.send("admin\r")
    c.expect("Password:")
    c.send("vetch\r")
    c.expect_exact("epon# ")
    out = cli_run(c, "show system infor", "epon# ")
    sep = "-" * 77
    lines = out.split("\r\n")
    assert lines[0:3] == ["", sep, ""]
    assert lines[3] == "System Description : olt7"
    lines.pop(3)
    assert lines[3].startswith("Software Version   : 2.4.04_000(")
    assert lines[4:7] == ["Hardware Version   : HW-3", "MAC                : 00-1a-2b-3c-4d-5e",
                          "Serial Number      : SN0042"]
    assert re.fullmatch(r"System Time        : .* [+-]\d\d:\d\d", lines[7])
    # No contact; no web server block without its archive.
    assert lines[8:10] == ["Location           : lab", sep]
    assert lines[10].startswith("System Temperature : ")
    assert lines[11:] == ["FAN[1]             : Normal", "FAN[2]             : Normal", sep, "", ""]


def test_memory_and_uptime_reports(start_qelolt, ports, cli_telnet):
    started(start_qelolt, ports)
    c = cli_admin(cli_telnet)
    out = cli_run(c, "show system memory", "epon# ")
    assert re.fullmatch(r"\r\n  Total memory   : \d+MB\r\n  Free memory    : \d+MB\r\n"
                        r"  Utilization    : \d+%\r\n\r\n", out), out
    out = cli_run(c, "show system uptime", "epon# ")
    assert re.fullmatch(r"  System up time     : \d+ day \d+ hour \d+ minute \d+ second\r\n"
                        r"  System boot time   : \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\n\r\n", out), out
