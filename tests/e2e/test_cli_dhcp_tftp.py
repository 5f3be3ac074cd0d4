"""The binding file uploaded on the command line: to tftpd-hpa on loopback,
where the server's copy must equal the unit's file, and with no server
listening (two client time-outs of 25 s each)."""
import os
import socket

from conftest import cli_session, free_port, wait_for


def unit_on_tftp_port(start_qelolt, wire, unit_root, port):
    log = unit_root / "mnt" / "log.txt"
    p = start_qelolt("--switch-wire", wire.dir, "--tftp-port", str(port), sim_args=("--onus", "2", "--onu-events"))
    assert p.wait_output("diag_shell: snmpd_main", timeout=30), p.output()
    assert wait_for(lambda: log.exists() and log.read_text(errors="replace").count(")online...") >= 8, 60)
    return p


def test_binding_file_upload_and_read_back(start_qelolt, wire, cli_telnet, unit_root, tftpd):
    unit_on_tftp_port(start_qelolt, wire, unit_root, tftpd.port)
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


def test_binding_file_upload_without_a_server(start_qelolt, wire, cli_telnet, unit_root):
    port = free_port(socket.SOCK_DGRAM)
    unit_on_tftp_port(start_qelolt, wire, unit_root, port)
    cli = cli_session(cli_telnet)
    assert cli.run("dhcp-snooping admin enable") == ["Set dhcp snooping admin status to enable successfully."]
    cli.c.timeout = 120
    assert cli.run("dhcp-snooping bind-table save-to-tftp 127.0.0.1") == [
        "No data! Please check the tftp-server, err..."]
    assert (unit_root / "mnt" / "dhcp_snooping.db").exists()
