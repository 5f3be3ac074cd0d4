"""The binding file uploaded on the command line: to tftpd-hpa on loopback,
where the server's copy must equal the unit's file, and with no server
listening (two client time-outs of 25 s each)."""
import os
import socket

from conftest import cli_session, free_port


def unit_on_tftp_port(units, port):
    return units(onus=2, binary="qelolt", extra=("--tftp-port", str(port))).proc


def test_binding_file_upload_and_read_back(units, cli_telnet, unit_root, tftpd):
    unit_on_tftp_port(units, tftpd.port)
    cli = cli_session(cli_telnet)
    assert cli.run("dhcp-snooping bind-table save-to-tftp 127.0.0.1") == [" Please enable dhcp snooping first!"]
    assert cli.run("dhcp-snooping admin enable") == ["Set dhcp snooping admin status to enable successfully."]
    assert cli.run("dhcp-snooping binding mac 00-11-22-33-44-55 ip 10.0.0.5 vlan 10 port ge5") == []
    assert cli.run("dhcp-snooping bind-table save-to-tftp 127.0.0.1") == [
        "Backup local DHCP bind table to host 127.0.0.1.", "Remote filename: dhcp_snooping.db."]
    local = (unit_root / "mnt" / "dhcp_snooping.db").read_bytes()
    assert (tftpd.folder / "dhcp_snooping.db").read_bytes() == local
    assert b"00:11:22:33:44:55 10.0.0.5 10 ge5 - Static Valid \r\n" in local
    # The read-back leaves nothing behind.
    assert not [n for n in os.listdir(unit_root / "tmp") if n.startswith("dhcp-readback")]
    assert not (unit_root / "data_tt").exists()


def test_binding_file_upload_without_a_server(units, cli_telnet, unit_root):
    port = free_port(socket.SOCK_DGRAM)
    unit_on_tftp_port(units, port)
    cli = cli_session(cli_telnet)
    assert cli.run("dhcp-snooping admin enable") == ["Set dhcp snooping admin status to enable successfully."]
    cli.c.timeout = 120
    assert cli.run("dhcp-snooping bind-table save-to-tftp 127.0.0.1") == [
        "No data! Please check the tftp-server, err..."]
    assert (unit_root / "mnt" / "dhcp_snooping.db").exists()
