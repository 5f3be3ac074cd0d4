"""The log backup over telnet with no TFTP server answering: the upload and
its read-back each wait out the client's time-out, then the report says the
server failed, and no copy is left behind."""
import datetime
import socket

from conftest import cli_admin, cli_run, telnet_ready
from test_cli_system_ops import P, write_log


def test_log_backup_with_no_server_answering(start_qelolt, ports, cli_telnet, unit_root):
    # A socket that takes requests and never answers stands for the server.
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    server.settimeout(0.5)
    p = start_qelolt("--tftp-port", str(server.getsockname()[1]))
    assert telnet_ready(p, ports["telnet"]), p.output()
    a = cli_admin(cli_telnet)
    a.timeout = 150
    write_log(unit_root, [f"12/14/26 10:00:{i:02d}  [7] line {i}" for i in range(10)])
    assert cli_run(a, "system log backup 127.0.0.1", P) == "No logs! Please check the tftp-server, err...\r\n"
    name = f"log_bak_epon_1.100_{datetime.date.today():%Y%m%d}.txt".encode()
    asked = []
    try:
        while True:
            asked.append(server.recv(2048))
    except socket.timeout:
        pass
    server.close()
    # The upload (write request, opcode 2) was asked for, then its read-back (1).
    firsts = [m[:2] for m in asked if name in m]
    assert b"\x00\x02" in firsts and b"\x00\x01" in firsts, asked
    assert not [n.name for n in (unit_root / "tmp").iterdir() if n.name.startswith("cfg_tt")]
