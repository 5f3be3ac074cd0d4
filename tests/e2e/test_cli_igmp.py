"""IGMP snooping and proxy on the command line, over telnet against the
running unit with olt-sim's ONUs online: the mode and its effect on the
simulated switch, the proxy parameters, the multicast VLAN mode with its
router ports, and the group table a report from an ONU fills."""
from scapy.contrib.igmp import IGMP
from scapy.layers.inet import IP
from scapy.layers.l2 import Dot1Q, Ether

from conftest import check_all, cli_session, dump, wait_for

PROXY_BLOCK = ["  Global config:", "  Igmp mode                           : Proxy",
               "  Igmp policy                         : Pass", "  Fast leave                          : Off", "",
               "  Proxy config:", "  Robustness count                    : 2",
               "  General query max response time(s)  : 10", "  General query interval(s)           : 60",
               "  Specific query interval(ms)         : 1000", "  Specific query count                : 2",
               "  Specific query max response time(ms): 800", "  Source ip of the proxy              : 192.168.100.254",
               ""]


def controls(w):
    return {int(l.split()[1].split("=")[0]): int(l.split("=")[1]) for l in dump(w, "control")}


def flood(w, vid):
    line = next(l for l in dump(w, "vlan") if l.startswith(f"vlan {vid} "))
    return line.split("flood=")[1]


def test_mode_proxy_parameters_multicast_vlan_and_groups(units, wire, cli_telnet):
    p = units(onus=2, binary="qelolt").proc
    w = wire
    cli = cli_session(cli_telnet)

    # Snooping off: proxy turns it on and every VLAN drops unknown multicast.
    assert cli.run("show igmp config") == ["  Global config:", "  Igmp mode                           : Disable", ""]
    transparent = flood(w, 1)
    assert cli.run("igmp mode proxy") == []
    assert {c: controls(w).get(c) for c in (106, 99, 100)} == {106: 1, 99: 1, 100: 1}, dump(w, "control")
    assert flood(w, 1) != transparent
    assert cli.run("show igmp config") == PROXY_BLOCK
    tables = dump(w, "vlan"), dump(w, "control")
    assert cli.run("igmp mode proxy") == []
    assert (dump(w, "vlan"), dump(w, "control")) == tables
    assert cli.run("igmp proxy sp_response 1000") == [
        "Error:The sp_response must less than sp_intervla!", "", "The current sp_interval is 1000(ms)", ""]
    assert cli.run("igmp proxy sp_response 900") == ["Set igmp specific query response to 900ms successfully."]
    assert cli.run("igmp proxy robustness 3") == ["Set igmp robustness to 3s successfully."]
    assert cli.run("igmp mode disable") == []
    assert flood(w, 1) == transparent
    assert cli.run("igmp mode disable") == []
    assert cli.run("show igmp config") == ["  Global config:", "  Igmp mode                           : Disable", ""]

    # The multicast VLAN mode needs the VLAN; its router ports show as a run.
    assert cli.run("multicast-vlan 100", "epon# ") == ["  Error: VLAN does not exist!", ""]
    for line in ("swmode vlan enable", "vlan 100", "member add ge1-ge8 tag", "exit", "igmp mode snooping"):
        assert cli.run(line) == [], line
    assert cli.run("multicast-vlan 100", "epon(multicast-vlan-100)# ") == []
    for n in (1, 2, 3):
        assert cli.run(f"igmp router-port ge{n}") == []
    assert cli.run("igmp multicast-unknown policy transparent") == []
    assert cli.run("exit", "epon# ") == []
    assert cli.run("show igmp router-port vlan 100") == [" VID          : 100 ", " Router       : Ge1-Ge3", ""]
    assert cli.run("show igmp multicast-unknown vlan 100") == [
        "Unknown multicast policy of vlan 100 is transparent", ""]
    assert cli.run("show igmp multicast-unknown vlan 4000") == [" ERROR:Vlan not exist!"]

    # A report from an ONU of PON 2 makes a group with member P2.
    assert cli.run("show igmp group all") == ["  ERROR : There is not any group address record", ""]
    for port in (18, 21):
        assert w.ctl(f"link {port} up") == "ok"
    frame = Ether(src="02:00:00:00:00:35") / Dot1Q(vlan=100) / IP(src="10.0.0.35", dst="239.1.1.1", ttl=1) / \
        IGMP(type=0x16, gaddr="239.1.1.1")
    assert p.sim.cmd(f"packet 1 0 {bytes(frame).hex()}") == "ok"
    assert wait_for(lambda: len(cli.run("show igmp group all")) > 2, 20)
    assert cli.run("show igmp group all") == [
        "Total Group:1", "",
        "=========================== IGMP SNOOPING ENTRIES ===========================",
        " Index  Multicast-IP      Multicast-MAC       VID   RouterPort    MemberPort",
        " 1      239.1.1.1         01:00:5e:01:01:01   100   Ge1-Ge3       P2",
        "=============================================================================", ""]
    assert cli.run("show igmp group ip-address 239.1.1.1")[3:8] == [
        " Multicast-IP : 239.1.1.1 ", " Multicast-MAC: 01:00:5e:01:01:01",
        " VID          : 100 ", " Router       : Ge1-Ge3", " Host         : P2"]

    # IPTV: programs of the multicast VLAN, users in the BTV mode, a member user.
    assert cli.run("multicast-vlan 100", "epon(multicast-vlan-100)# ") == []
    assert cli.run("igmp program add program-index 1 ip 224.0.0.5") == ["  ERROR:Invalid multicast IP address!", ""]
    assert cli.run("igmp program add program-index 1 ip 239.1.1.1") == []
    assert cli.run("exit", "epon# ") == []
    assert cli.run("no multicast-vlan 100") == [" ERROR:This mvlan is using!"]
    assert cli.run("btv", "epon(btv)# ") == []
    assert cli.run("igmp user add user-index 1 pon 1 ont 1 vlan 35") == []
    assert cli.run("igmp user add user-index 2 pon 1 ont 1 vlan 35") == [" ERROR:The user has existed!"]
    assert cli.run("igmp preview auto-reset-time 24:00:00") == [
        " ERROR:Time format error! The correct format is hh:mm:ss!"]
    assert cli.run("igmp preview auto-reset-time 7:05:09") == []
    assert cli.run("exit", "epon# ") == []
    assert cli.run("show igmp user all")[6] == "     1         p1      1      35      no-auth      offline      8 "
    assert cli.run("show igmp preview auto-reset-time") == [" Iptv preview auto-reset-time is 7:5:9", ""]
    assert cli.run("multicast-vlan 100", "epon(multicast-vlan-100)# ") == []
    assert cli.run("igmp member user-index 1") == []
    assert cli.run("exit", "epon# ") == []
    assert cli.run("btv", "epon(btv)# ") == []
    assert cli.run("igmp user delete user-index 1") == [" ERROR:The user in using!"]
    assert cli.run("exit", "epon# ") == []

    # Debug switches are for root.
    root = cli_session(cli_telnet, "root", "tusk418")
    assert root.run("debug igmp packet enable") == ["Set igmp snooping debug status to Enable successfully."]


# An IPTV set as typed, with the VLAN and mode lines the switch sections give first.
SETUP = ["swmode vlan enable", "vlan 100", "member add ge1-ge8 tag", "exit", "igmp mode snooping"]
TYPED = [
    "multicast-vlan 100", "igmp router-port ge2", "igmp match group ip 239.3.0.1 to-ip 239.3.0.5",
    "igmp program add program-index 1 ip 239.1.1.1",
    "igmp program add program-index 2 range ip 239.2.0.1 to-ip 239.2.0.9", "exit",
    "btv", "igmp user add user-index 1 pon 1 ont 1 vlan 35", "igmp user add user-index 3 pon 2 ont 3 vlan 36 auth 4",
    "igmp preview auto-reset-time 1:2:5",
    "igmp preview-profile add preview-index 2 duration 60 interval 30 count 3",
    "igmp profile add profile-index 5", "igmp profile profile-index 5 add program-index 1 watch",
    "igmp profile profile-index 5 add program-index 2 preview 2", "igmp profile add profile-index 6",
    "igmp profile profile-index 6 add program-index 1 forbidden",
    "igmp control bind user-index 1 profile-index 5", "exit",
    "multicast-vlan 100", "igmp member user-index 3", "igmp member user-index 1", "exit"]
# The switch file's IPTV sections for that set.
SECTIONS = [
    "btv", "igmp user add user-index 1 pon 1 ont 1 vlan 35 no-auth 8",
    "igmp user add user-index 3 pon 2 ont 3 vlan 36 auth 4", "exit",
    "multicast-vlan 100", "igmp router-port ge2", "igmp match group ip 239.3.0.1 to-ip 239.3.0.5",
    "igmp program add program-index 1 ip 239.1.1.1",
    "igmp program add program-index 2 range ip 239.2.0.1 to-ip 239.2.0.9",
    "igmp member user-index 3", "igmp member user-index 1", "exit",
    "btv", "igmp preview auto-reset-time 1:2:5",
    "igmp preview-profile add preview-index 2 duration 60 interval 30 count 3",
    "igmp profile add profile-index 5", "igmp profile profile-index 5 add program-index 1 watch",
    "igmp profile profile-index 5 add program-index 2 preview 2", "igmp profile add profile-index 6",
    "igmp profile profile-index 6 add program-index 1 forbidden",
    "igmp control bind user-index 1 profile-index 5", "exit"]
REPORTS = ["show igmp config", "show igmp router-port vlan 100", "show igmp program all", "show igmp match group all",
           "show igmp user all", "show igmp multicast-vlan-member all", "show igmp profile all",
           "show igmp profile profile-index 5", "show igmp profile profile-index 6", "show igmp preview all",
           "show igmp control all", "show igmp control user-index 1", "show igmp preview auto-reset-time"]


def test_iptv_sections_replayed_give_what_typing_gave(units, cli_telnet, unit_root):
    p = units(onus=2, binary="qelolt").proc
    cli = cli_session(cli_telnet)
    def taken(line):
        assert cli.run(line) == []
    check_all(SETUP + TYPED, taken)
    typed = {r: cli.run(r) for r in REPORTS}
    assert typed["show igmp user all"][6:8] == [  # newest first
        "     3         p2      3      36      auth         offline      4 ",
        "     1         p1      1      35      no-auth      offline      8 "], typed["show igmp user all"]
    p.stop()
    p.sim.stop()

    (unit_root / "mnt" / "sw.cfg").write_bytes("".join(l + "\r\n" for l in SETUP + SECTIONS).encode())
    p = units(onus=2, binary="qelolt").proc
    cli = cli_session(cli_telnet)
    assert {r: cli.run(r) for r in REPORTS} == typed
    assert "Restore configuration " not in (unit_root / "mnt" / "log.txt").read_text(errors="replace")

    # The switch file's writer gives the sections' lines in their order (with
    # lines of its own between them), and its file the same reports.
    assert cli.run("system save olt") == ["Saving configurations, please wait.... Done"]
    saved = iter((unit_root / "mnt" / "sw.cfg").read_bytes().decode().split("\r\n"))
    assert all(line in saved for line in SECTIONS), "the sections' lines in their order"
    p.stop()
    p.sim.stop()
    units(onus=2, binary="qelolt")
    cli = cli_session(cli_telnet)
    assert {r: cli.run(r) for r in REPORTS} == typed
