"""The uplink switch on the command line, over telnet against the running unit
with olt-sim's ONUs online: management addresses, the VLAN mode and VLANs,
GE ports, storm control, trunks and working modes, checked in the reports
and in the simulated switch's tables; and a switch file of these settings
replayed at start-up gives what typing it gave."""
import re

from conftest import bits, check_all, cli_session, dump, host_runs, port_field

def vlan_line(w, vid):
    return next(l for l in dump(w, "vlan") if l.startswith(f"vlan {vid} "))


def test_addresses_vlans_ports_trunks_and_working_modes(units, wire, cli_telnet, unit_root):
    units(onus=2, binary="qelolt")
    w = wire
    cli = cli_session(cli_telnet)

    # Management addresses.
    assert cli.run("show system ipconfig") == [
        "Outband IP address    : 192.168.1.100", "Outband IP netmask    : 255.255.255.0",
        "Inband IP address     : 192.168.8.100", "Inband IP netmask     : 255.255.255.0",
        "Gateway               : 192.168.8.1", "MGMT VLAN             : 1"]
    assert cli.run("system ipconfig outband 192.168.8.5 255.255.255.0") == [
        "Error: IP address is in conflict with inband IP."]
    assert cli.run("show system ipconfig")[0] == "Outband IP address    : 192.168.1.100"
    assert cli.run("system ipconfig gateway 192.168.8.254") == []
    assert host_runs(unit_root)[-2:] == ["/sbin/route del default", "/sbin/route add default gw 192.168.8.254"]
    runs = len(host_runs(unit_root))
    assert cli.run("system ipconfig gateway 0.0.0.0") == []
    assert len(host_runs(unit_root)) == runs
    assert cli.run("show system ipconfig")[4] == "Gateway               : 192.168.8.254"

    # VLANs: refused in transparent mode, then VLAN 10 with four members.
    assert cli.run("vlan 100", "epon# ") == [" Can not do VLAN configuration while swmode vlan is disable."]
    assert cli.run("swmode vlan enable") == []
    assert cli.run("show swmode vlan") == ["VLAN  int : Enable"]
    assert cli.run("vlan 4093", "epon# ") == [" Current VLAN were used by system, can't configure them."]
    assert cli.run("vlan 10", "epon(vlan-10)# ") == []
    assert cli.run("member add ge1-ge3,ge6") == []
    members = bits(21, 22, 23, 18)
    assert f"pbmp={members:#x} ubmp={members:#x}" in vlan_line(w, 10)
    assert cli.run("exit", "epon# ") == []
    assert cli.run("show vlan 10") == ["-" * 51, "VLAN ID: 10", "Tagged ports:", "    none", "Untagged ports:",
                                       "    ge-6", "    ge-1    ge-2    ge-3"]
    assert cli.run("show vlan 010") == ["Input bad value: 010"]

    # GE ports.
    learn17 = port_field(w, 17, "learn")
    assert port_field(w, 18, "learn") == learn17
    assert cli.run("swport ge6", "epon(GE-6)# ") == []
    assert cli.run("admin enable") == ["Current Switch Port can't be configured!"]
    assert cli.run("learning disable") == []
    assert port_field(w, 18, "learn") != learn17 and port_field(w, 17, "learn") == learn17
    assert cli.run("exit", "epon# ") == []
    attr = cli.run("show swport ge6 attribute")
    assert attr[:2] == ["                        GE-6 STATE", "Learning            : Disable"], attr
    assert not any(l.startswith("Bias Current") for l in attr)
    assert cli.run("swport ge1", "epon(GE-1)# ") == []
    assert cli.run("vlan add 5-3") == ["Invalid VID list parameter.", ""]
    assert cli.run("vlan add 20-21 tag") == []
    assert f"pbmp={bits(21):#x} ubmp=0x0" in vlan_line(w, 20)
    assert cli.run("storm-ctrl broadcast enable 1000") == []
    assert cli.run("exit", "epon# ") == []
    storm = cli.run("show swport ge1 storm-ctrl")
    assert storm == ["GE1 storm control configuration:", "\ttype\t\tstatus\trate(pps)",
                     "\tbroadcast\tenable\t1000", "\tmulticast\tdisable\t-", "\tunknown unicast\tdisable\t-"]
    rate21 = next(l for l in dump(w, "rate") if l.startswith("rate 21 "))
    assert "bcast=1000/" in rate21, rate21

    # Trunks: the switch's trunk holds the members whose link is up.
    for port in (21, 22):
        assert w.ctl(f"link {port} up") == "ok"
    assert cli.run("trunk 1", "epon(trunk-1)# ") == []
    assert cli.run("member add ge1,ge2") == []
    assert [l for l in dump(w, "trunk") if "ports=21,22" in l], dump(w, "trunk")
    assert cli.run("vlan add 10-12 tag") == []
    assert cli.run("exit", "epon# ") == []
    assert cli.run("trunk 2", "epon(trunk-2)# ") == []
    assert cli.run("member add ge1") == ["Port 1 was exist in trunk 1, error!", ""]
    assert cli.run("exit", "epon# ") == []
    show = cli.run("show trunk 1")
    assert show[show.index("TAG VLAN :") + 1] == "10,11,12,", show
    assert "\t  GE-1" in show and "\t  GE-2" in show
    assert cli.run("swport ge1", "epon(GE-1)# ") == []
    assert cli.run("flow-ctrl enable") == ["Current port is in trunk, can't be configured here."]
    assert cli.run("exit", "epon# ") == []

    # Working modes: a user-defined group and its egress masks.
    assert cli.run("swmode pve diy group add 1 ge1,ge5") == []
    assert cli.run("show swmode pve") == ["system working mode: diy", "-" * 51, "Group: 1", "    ge-5", "    ge-1"]
    assert port_field(w, 17, "egress") == f"{bits(4, 5, 6, 7, 8, 21):#x}"
    assert cli.run("swmode pve diy group add 1 ge2") == ["Configure error, group was exist."]
    assert cli.run("swmode pve diy group del 12") == ["Bad value..."]
    assert cli.run("swmode pve diy group del 1") == []
    assert cli.run("show swmode pve") == ["system working mode: normal"]

    # The CPU's storm control is a debug command.
    root = cli_session(cli_telnet, "root", "tusk418")
    assert root.run("debug cpu-storm-ctrl 100 200 300") == ["Configurate CPU storm control rate success."]


# The lines the switch file writer gives for these settings, in its order.
SWITCH_FILE = [
    "swmode pve onebyone",
    "swmode vlan enable",
    "swport ge1",
    "pvid 100",
    "def-pri 3",
    "admit-frame tagged",
    "admin disable",
    "outer-tpid 34984",
    "flow-ctrl enable",
    "learning disable",
    "rate-ctrl egress 2000",
    "rate-ctrl ingress 3000",
    "speed 100m duplex half",
    "vlan del 1",
    "vlan add 100-102",
    "vlan add 200 tag",
    "exit",
    "trunk 1",
    "member add ge3",
    "member add ge4",
    "load-balance src-dst-ip",
    "pvid 300",
    "storm-ctrl multicast enable 300",
    "vlan add 300-301 tag",
    "vlan add 302",
    "exit",
    "swport ge5",
    "storm-ctrl broadcast disable",
    "storm-ctrl unknown-uc enable 800",
    "exit",
    "system ipconfig inband 192.168.9.100 255.255.255.0",
    "system ipconfig mgmt-vlan 100 ",
]

REPORTS = ["show system ipconfig", "show swmode pve", "show swmode vlan", "show swport ge1 attribute",
           "show swport ge3 attribute", "show swport ge1 storm-ctrl", "show swport ge5 storm-ctrl",
           "show trunk all", "show vlan all"]


def state(cli, w):
    shows = {line: cli.run(line) for line in REPORTS}
    tables = {t: dump(w, t) for t in ("vlan", "trunk", "rate")}
    # Link states follow the wire, not the configuration.
    tables["ports"] = [re.sub(r" link=\d", "", l) for l in dump(w, "ports") if not l.startswith("phy ")]
    return shows, tables


def test_switch_file_replayed_gives_what_typing_gave(units, wire, cli_telnet, unit_root):
    p = units(onus=2, binary="qelolt").proc
    cli = cli_session(cli_telnet)
    def taken(line):
        assert cli.run(line) == []
    check_all(SWITCH_FILE, taken)
    typed = state(cli, wire)
    assert "system working mode: onebyone" in typed[0]["show swmode pve"]
    assert "Admin-State         : Disable" in typed[0]["show swport ge1 attribute"]
    p.stop()
    p.sim.stop()

    (unit_root / "mnt" / "sw.cfg").write_bytes("".join(l + "\r\n" for l in SWITCH_FILE).encode())
    units(onus=2, binary="qelolt")
    replayed = state(cli_session(cli_telnet), wire)
    # Whole: a difference names every report and table it is in.
    assert replayed[0] == typed[0]
    assert {t: replayed[1][t] for t in typed[1]} == typed[1]
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert "Restore configuration failed" not in log


def test_a_port_group_typed_with_blanks_comes_back(units, wire, cli_telnet, unit_root):
    p = units(onus=2, binary="qelolt").proc
    cli = cli_session(cli_telnet)
    assert cli.run('swmode pve diy group add 1 "ge1, ge5"') == []
    typed = cli.run("show swmode pve")
    assert typed == ["system working mode: diy", "-" * 51, "Group: 1", "    ge-5", "    ge-1"]
    egress = port_field(wire, 17, "egress")
    assert "Done" in " ".join(cli.run("system save all"))
    assert b'swmode pve diy group add 1 "ge1, ge5"\r\n' in (unit_root / "mnt" / "sw.cfg").read_bytes()
    p.stop()
    p.sim.stop()

    units(onus=2, binary="qelolt")
    assert cli_session(cli_telnet).run("show swmode pve") == typed
    assert port_field(wire, 17, "egress") == egress
    assert "Restore configuration" not in (unit_root / "mnt" / "log.txt").read_text(errors="replace")
