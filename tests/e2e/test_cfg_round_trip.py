"""What the unit accepts comes back after a restart: every saving command of
the switch, authentication, OLT, ONU, link, UNI, POTS and template modes sets
a value other than the default, `system save all` saves, qelolt starts again
on the same root with the ONUs online, and each report and the running
configuration say what they said before. One start and one restart serve the
whole table; each row is its own test.

A row: the mode it is typed in (the lines that enter it from the root), the
lines that set it, the saved lines it gives (in that mode's block unless a
line names its own block), the reports that show it and what they must show.
A new saving command joins by a row. Left out, and why:
- `system hostname`: the prompt follows it; the switch file's own round trip
  covers it (test_cfg_save).
- `system user ...`: accounts live in the account file, which the replay skips.
- The OLT file's statistics alarm lines: no command or object sets them.
- The authentication modes other than the blacklist, with their LOID lines
  and the manual mode's bindings: one mode is saved at a time, and the others
  keep olt-sim's ONUs from coming online unless each is listed.
- The other form of a setting that has one at a time: the other PVE and IGMP
  modes, the "+" time zone, `system log admin all` (the ONU on/off log lines
  are what tells the ONUs are online).
- `apply-to-all-onu`: it gives every ONU the template.
- Switch ACL rule actions other than deny, and the IP precedence match: no
  command sets them, and the file has no line for them.
- The files of an ONU's further links: a second LLID registers only with the
  serial number olt-sim is given for it (test_cli_link_uni replays one).
"""
import re
import time
from dataclasses import dataclass, field
from types import SimpleNamespace

import pytest

import conftest
from conftest import Onu, check_all, close_child, unit_factory, wait_for

PROMPT = re.compile(r"epon(\([^)]*\))?# ")
PAGE = "Press any key to continue (Q to quit)"
LOG_LINE = re.compile(r"\d\d/\d\d/\d\d \d\d:\d\d:\d\d  \[")
# Typed after a refused line to find its end: a word no line holds.
REFUSAL_MARK = "zqxmark"
# What a setting line must not answer.
REFUSED = re.compile(r"(?i)error|fail|invalid|bad |not support|unknown|no such|not online|busy|"
                     r"repeatedly|incomplete|missing|not exist|exceed|conflict|not config|not taken")

# The extra ONU: olt 4 ONU 3 speaks the vendor extension and has a CATV port.
EXTRA = (3, 2, "00:0a:5e:03:00:02")

OLT1 = ("olt 1",)
ONU11 = ("olt 1", "onu 1")
ONU12 = ("olt 1", "onu 2")
ONU21 = ("olt 2", "onu 1")
ONU43 = ("olt 4", "onu 3")
ONUS = [(pon, onu) for pon in range(1, 5) for onu in (1, 2)] + [(4, 3)]


def uni(onu, n):
    return (*onu, f"uni {n}")


@dataclass
class Row:
    name: str
    mode: tuple
    set: list
    # Lines the save writes: text in the row's mode, or (mode, text).
    saved: list = None
    # Each a line typed at the root, or (mode lines, line) typed in a mode.
    reports: list = field(default_factory=list)
    # Texts the reports show once set.
    shows: list = field(default_factory=list)
    # 0: typed first, before the ONUs register again.
    phase: int = 1

    def saved_lines(self):
        lines = self.set if self.saved is None else self.saved
        return [l if isinstance(l, tuple) else (self.mode, l) for l in lines]


ROWS = [
    # ---- the switch file: system settings
    Row("exec-timeout", (), ["exec-timeout 20"], reports=["show exec-timeout"], shows=["20"]),
    Row("ntp", (), ["system date ntp server 10.1.2.3", "system date ntp interval 3600",
                    "system date ntp timezone - 5 30", "system date ntp admin enable"],
        saved=["system date ntp admin enable", "system date ntp timezone - 5 30",
               "system date ntp server 10.1.2.3", "system date ntp interval 3600"],
        reports=["show system ntp-info"], shows=["10.1.2.3", "3600"]),
    Row("auto-backup", (), ["system configurations auto-backup server 10.9.8.7",
                            "system configurations auto-backup interval 7",
                            "system configurations auto-backup backup-type onu",
                            "system configurations auto-backup admin enable"],
        saved=["system configurations auto-backup admin enable",
               "system configurations auto-backup backup-type onu",
               "system configurations auto-backup interval 7",
               "system configurations auto-backup server 10.9.8.7"],
        reports=["show system auto-backup-info"], shows=["10.9.8.7"]),
    Row("mtu", (), ["system mtu 2000"], reports=["show system mtu"], shows=["2000"]),
    Row("non-standard-mac", (), ["system non-standard-mac deny"], reports=["show system non-standard-mac"]),
    Row("aux-port", (), ["system aux-port-admin disable"], reports=["show system aux-port-admin"]),
    Row("access-control", (), ["system access-control access-ip-add 127.0.0.0 255.0.0.0",
                               "system access-control access-mac-add 00-aa-bb-00-00-00 ff-ff-ff-00-00-00",
                               "system access-control admin enable"],
        saved=["system access-control admin enable",
               "system access-control access-ip-add 127.0.0.0 255.0.0.0",
               "system access-control access-mac-add 00-aa-bb-00-00-00 ff-ff-ff-00-00-00"],
        reports=["show system access-control"], shows=["127.0.0.0"]),
    Row("loop-detect", (), ["system loop-detect admin enable auto-shutdown enable shutdown-delay 300 "
                            "recover-time 60 pon-shutdown"],
        reports=["show system loop-detect"]),
    Row("log", (), ["system log admin onu-dyinggasp-alarm disable", "system log level logfile debugging",
                    "system log level terminal errors",
                    "system log level telnet critical"],
        reports=["show system log config"]),
    Row("ipconfig", (), ["system ipconfig outband 192.168.3.10 255.255.255.0",
                         "system ipconfig inband 10.20.0.5 255.255.0.0",
                         "system ipconfig gateway 10.20.0.1", "system ipconfig mgmt-vlan 20"],
        reports=["show system ipconfig", "show system mgmt-vlan"], shows=["10.20.0.5"]),
    Row("snmp", (), ["system snmp community read-only garnet2", "system snmp trap-ip 1 10.0.0.9"],
        # The show masks the community.
        saved=["system snmp community read-only ********", "system snmp trap-ip 1 10.0.0.9"],
        reports=["show system snmp"], shows=["10.0.0.9"]),
    # ---- the switch
    Row("mac-aging", (), ["mac-address aging 600"], reports=["show mac-address aging"], shows=["600"]),
    Row("pve", (), ["swmode pve uplink-isolate"], reports=["show swmode pve"]),
    Row("igmp-globals", (), ["igmp fast-leave enable", "igmp policy discard", "igmp proxy interval 90",
                             "igmp proxy max-response-time 20", "igmp proxy robustness 3",
                             "igmp proxy source_ip 10.0.0.9", "igmp proxy sp_count 3",
                             "igmp proxy sp_interval 2000", "igmp proxy sp_response 900"],
        reports=["show igmp config"]),
    Row("dhcp-snooping", (), ["dhcp-snooping admin enable", "dhcp-snooping chaddr-check enable",
                              "dhcp-snooping option82 admin enable", "dhcp-snooping arp-detect enable",
                              "dhcp-snooping arp-reply-fast enable", "dhcp-snooping bind-table write-delay 300",
                              "dhcp-snooping bind-table delete-time 120", "dhcp-snooping option82 policy drop",
                              "dhcp-snooping vlan add 10-12", "dhcp-snooping port ge1 trust",
                              "dhcp-snooping option82 remoteId onu-mac",
                              "dhcp-snooping binding mac 00-11-22-33-44-55 ip 10.0.0.5 vlan 10 port ge5"],
        saved=["dhcp-snooping admin enable", "dhcp-snooping chaddr-check enable",
               "dhcp-snooping option82 admin enable", "dhcp-snooping arp-detect enable",
               "dhcp-snooping arp-reply-fast enable", "dhcp-snooping bind-table write-delay 300",
               "dhcp-snooping bind-table delete-time 120", "dhcp-snooping option82 policy drop",
               "dhcp-snooping option82 remoteId onu-mac", "dhcp-snooping vlan add 10-12",
               "dhcp-snooping port ge1 trust",
               "dhcp-snooping binding mac 00-11-22-33-44-55 ip 10.0.0.5 vlan 10 port ge5"],
        reports=["show dhcp-snooping configuration", "show dhcp-snooping bind-table static"],
        shows=["10.0.0.5"]),
    Row("acl", ("acl 3000",), ["rule 1", "rule 1 match ip-protocol tcp", "rule 1 match dst-port 80",
                               "rule 1 match src-ip 10.0.0.0 0.0.0.255", "rule 1 action deny",
                               "rule 2", "rule 2 match tos 3", "rule 2 match ip-protocol udp",
                               "rule 2 match dst-ip 10.1.0.1 0.0.0.0", "rule 2 match src-port 1000",
                               "rule 2 action deny", "rule 3", "rule 3 match dscp 10"],
        saved=["rule 1", "rule 1 action deny", "rule 1 match src-ip 10.0.0.0 0.0.0.255",
               "rule 1 match ip-protocol tcp", "rule 1 match dst-port 80",
               "rule 2", "rule 2 action deny", "rule 2 match dst-ip 10.1.0.1 0.0.0.0", "rule 2 match ip-protocol udp",
               "rule 2 match src-port 1000", "rule 2 match tos 3", "rule 3", "rule 3 match dscp 10"],
        reports=["show acl all"]),
    Row("acl-l2", ("acl 5001",), ["rule 1", "rule 1 match eth-type 0x8863",
                                  "rule 1 match dst-mac 00-11-22-33-44-55 00-00-00-ff-ff-ff",
                                  "rule 1 match src-mac 00-11-22-33-44-77 00-00-00-00-00-00",
                                  "rule 1 match vlan 100", "rule 1 action deny"],
        saved=["rule 1", "rule 1 action deny", "rule 1 match eth-type 0x8863",
               "rule 1 match dst-mac 00-11-22-33-44-55 00-00-00-ff-ff-ff",
               "rule 1 match src-mac 00-11-22-33-44-77 00-00-00-00-00-00", "rule 1 match vlan 100"],
        reports=["show acl all"]),
    Row("vlans", (), ["swmode vlan enable"], reports=["show swmode vlan"]),
    Row("swport-vlan", ("swport ge1",), ["pvid 100", "vlan add 100-102", "vlan del 1", "vlan add 200,202 tag"],
        saved=["pvid 100", "vlan del 1", "vlan add 100-102", "vlan add 200 tag", "vlan add 202 tag"],
        reports=["show vlan 100", "show vlan 202"], shows=["VLAN ID: 100", "VLAN ID: 202", "ge-1"]),
    Row("swport", ("swport ge2",), ["def-pri 5", "admit-frame tagged", "outer-tpid 34984", "flow-ctrl enable",
                                    "learning disable", "rate-ctrl egress 1024", "rate-ctrl ingress 2048",
                                    "speed 100m duplex full", "admin disable"],
        saved=["def-pri 5", "admit-frame tagged", "admin disable", "outer-tpid 34984", "flow-ctrl enable",
               "learning disable", "rate-ctrl egress 1024", "rate-ctrl ingress 2048",
               "speed 100m duplex full"],
        reports=["show swport attribute ge2"]),
    Row("packet-filter", ("swport ge7",), ["packet-filter install 3000"], reports=["show acl all"]),
    Row("static-mac", ("swport ge6",), ["mac-address static 00-11-22-33-44-66 vlan 1"],
        saved=["mac-address static 00-11-22-33-44-66 vlan 1"], reports=["show mac-address-table static"]),
    Row("storm", ("swport ge5",), ["storm-ctrl broadcast enable 1000", "storm-ctrl multicast enable 200",
                                   "storm-ctrl unknown-uc enable 300"],
        reports=["show swport ge5 storm-ctrl"], shows=["GE5", "enable\t1000", "enable\t200", "enable\t300"]),
    Row("storm-off", ("swport ge8",), ["storm-ctrl broadcast disable"], reports=["show swport ge8 storm-ctrl"],
        shows=["GE8", "broadcast\tdisable"]),
    Row("trunk", ("trunk 1",), ["member add ge3,ge4", "load-balance dst-ip", "admit-frame tagged",
                                "speed 100m duplex full", "def-pri 3", "flow-ctrl enable",
                                "learning disable", "pvid 5", "rate-ctrl egress 512", "rate-ctrl ingress 768",
                                "storm-ctrl multicast enable 200", "vlan add 300 tag", "vlan add 301"],
        saved=["member add ge3", "member add ge4", "load-balance dst-ip", "admit-frame tagged",
               "speed 100m duplex full", "def-pri 3", "flow-ctrl enable",
               "learning disable", "pvid 5", "rate-ctrl egress 512", "rate-ctrl ingress 768",
               "storm-ctrl multicast enable 200", "vlan add 300 tag", "vlan add 301"],
        reports=["show trunk all", "show vlan 300"],
        shows=["TRUNK-1 Load Balance    : dst-ip", "GE-3", "GE-4", "300,", "301,", "VLAN ID: 300"]),
    Row("mirror", (), ["mirror admin enable", "mirror dest_port ge1", "mirror source_port ge6 ingress"],
        reports=["show mirror"]),
    Row("rstp", (), ["rstp enable", "rstp hold-count 5", "rstp bridge hellotime 1", "rstp bridge maxage 18",
                     "rstp bridge fdelay 10", "rstp bridge priority p4096", "rstp port ge1 edgecfg edge",
                     "rstp port ge1 p2pcfg shared", "rstp port ge1 path-cost 2000", "rstp port ge1 priority p64",
                     "rstp port ge2 edgecfg non-edge", "rstp port ge2 p2pcfg p2p", "rstp port ge2 mcheck"],
        reports=["show rstp"]),
    Row("rmon", (), ['rmon history add ge1 1 10 30 ops', 'rmon event add 1 "link down" log ops',
                     "rmon alarm add 1 1.3.6.1.2.1.16.1.1.1.4.1 30 delta 100 1 10 1 ops"],
        saved=["rmon history add ge1 1 10 30 ops", 'rmon event add 1 "link down" log ops',
               "rmon alarm add 1 etherStatsOctets.1 30 delta 100 1 10 1 ops"],
        reports=["show rmon history ge1", "show rmon event 0", "show rmon alarm 0"], shows=["HistoryControlEntry 1 owned by ops", "30(sec)"]),
    Row("igmp-proxy", (), ["igmp mode proxy"], reports=["show igmp config", "show igmp multicast-unknown vlan 101"],
        shows=["discard"]),
    # Nothing typed: the management VLAN the ipconfig row made.
    # The management VLAN (made by the system row) takes the IGMP mode's policy.
    Row("mgmt-vlan-unknown", ("vlan 20",), [], saved=[], reports=["show igmp multicast-unknown vlan 20"]),
    Row("vlan-unknown", ("vlan 102",), ["igmp multicast-unknown policy transparent"],
        reports=["show igmp multicast-unknown vlan 102"], shows=["transparent"]),
    # The QinQ row below builds the VLAN table anew.
    Row("mvlan-unknown", ("multicast-vlan 100",), ["igmp multicast-unknown policy discard"],
        reports=["show igmp multicast-unknown vlan 100"], shows=["discard"]),
    Row("mvlan", ("multicast-vlan 100",), ["igmp router-port ge2",
                                           "igmp match group ip 239.3.0.1 to-ip 239.3.0.5",
                                           "igmp program add program-index 1 ip 239.1.1.1",
                                           "igmp program add program-index 2 range ip 239.2.0.1 to-ip 239.2.0.9"],
        reports=["show igmp program all", "show igmp match group all", "show igmp router-port vlan 100"]),
    Row("btv", ("btv",), ["igmp user add user-index 1 pon 1 ont 1 vlan 35",
                          "igmp preview auto-reset-time 7:05:09",
                          "igmp preview-profile add preview-index 2 duration 60 interval 30 count 3",
                          "igmp profile add profile-index 5",
                          "igmp profile profile-index 5 add program-index 1 watch",
                          "igmp profile add profile-index 6",
                          "igmp profile profile-index 6 add program-index 2 preview 2",
                          "igmp control bind user-index 1 profile-index 5", "igmp preview disable"],
        saved=["igmp user add user-index 1 pon 1 ont 1 vlan 35 no-auth 8", "igmp preview disable",
               "igmp preview auto-reset-time 7:5:9",
               "igmp preview-profile add preview-index 2 duration 60 interval 30 count 3",
               "igmp profile add profile-index 5", "igmp profile profile-index 5 add program-index 1 watch",
               "igmp profile add profile-index 6", "igmp profile profile-index 6 add program-index 2 preview 2",
               "igmp control bind user-index 1 profile-index 5"],
        reports=["show igmp user all", "show igmp preview all", "show igmp profile all", "show igmp control all"]),
    Row("mvlan-member", ("multicast-vlan 100",), ["igmp member user-index 1"],
        reports=["show igmp multicast-vlan-member all"]),
    # ---- the ONU templates: typed first, the ONUs then register with them
    Row("system-template", (), ["system onu-template-config-system catv disable",
                                "system onu-template-config-system ctc igmp mode igmp-mld-snooping",
                                "system onu-template-config-system pots ctc admin enable",
                                "system onu-template-config-system uni ctc mac-aging-time 400"],
        reports=["show system onu-template-config 0"], phase=0),
    Row("user-template", ("system onu-template-config-user 2",),
        ["config capacity 0 4 2 tplb", "config protect enable", "config ctc igmp mode controllable-igmp-mld",
         "config pots 2 ctc admin enable", "config uni 1 ctc admin disable", "config uni 1 ctc flow-ctrl enable",
         "config uni 2 ctc igmp vlan-list 100,200", "config uni 2 ctc igmp max-group 8",
         "config uni 3 ctc vlan-mode tag 0x8100 100 5", "config uni 3 bridge age-time 100",
         "config uni 4 ctc ingress-policing 1000", "config uni 4 ctc loop-detect disable", "apply 4 1"],
        reports=["show system onu-template-config 2", "show olt 4 onu 1 uni 1 ctc attribute",
                 "show olt 4 onu 1 protect"], phase=0),
    # No ONU has this model.
    Row("template-model", ("system onu-template-config-user 3",),
        ["config capacity 1 4 2 tplc", "config catv disable", "config rstp disable", "config ctc fec enable",
         "config ctc igmp fast-leave enable", "config pots 1 ctc admin enable", "config uni 1 ctc auto-nego disable",
         "config uni 1 ctc egress-policing 2000", "config uni 1 ctc igmp tag-handle switch rule1 10 20",
         "config uni 2 ctc igmp tag-handle not-strip-vlan-tag", "config uni 2 ctc looped enable",
         "config uni 2 ctc mac-aging-time 500", "config uni 3 ctc statistics enable 60",
         "config uni 4 ctc statistics disable 90",
         "config uni 3 bridge mac-limit 20", "config uni 4 qos ingress-policing 800 all",
         "config uni 4 qos egress-shapping 500 strict-priority", "apply-to-model-id 0x12345678"],
        saved=["config capacity 1 4 2 tplc", "config catv disable", "config rstp disable", "config ctc fec enable",
               "config ctc igmp fast-leave enable", "config pots 1 ctc admin enable",
               "config uni 1 ctc auto-nego disable", "config uni 1 ctc egress-policing 2000",
               "config uni 1 ctc igmp tag-handle switch rule1 10 20",
               "config uni 2 ctc igmp tag-handle not-strip-vlan-tag", "config uni 2 ctc looped enable",
               "config uni 2 ctc mac-aging-time 500", "config uni 3 ctc statistics enable 60",
               "config uni 4 ctc statistics disable 90",
               "config uni 3 bridge mac-limit 20", "config uni 4 qos ingress-policing 800 all",
               "config uni 4 qos egress-shapping 500 strict-priority", "apply-to-model 0x12345678"],
        reports=["show system onu-template-config 3"], phase=0),
    # Rate 0 limits nothing; the scheduling stays.
    Row("template-vendor", ("system onu-template-config-user 4",),
        ["config capacity 0 4 2 tpld", "config uni 1 qos egress-shapping 0 strict-priority", "apply-to-vender-id ZZZ"],
        saved=["config capacity 0 4 2 tpld", "config uni 1 qos egress-shapping 0 strict-priority", "apply-to-vender ZZZ"],
        reports=["show system onu-template-config 4"], phase=0),
    # ---- the authentication file
    # The mode change registers every ONU again.
    Row("auth", (), ["auth blacklist enable", "auth blacklist add 1 onu 00-11-22-33-44-55"], phase=0,
        saved=["auth blacklist enable", "auth blacklist add 1 onu 00-11-22-33-44-55"],
        reports=["show auth mode", "show auth blacklist"]),
    # ---- the OLT files
    Row("olt-pon", ("olt 2",), ["encrypt enable 1000", "mpcp-config grant periodical 1000 400",
                                "mpcp-config gate 300 100",
                                "vlan-pool 1 start-vlan 100 end-vlan 200", "p2p enable"],
        reports=["show olt 2 encrypt", "show olt 2 mpcp-config", "show olt 2 vlan-pool all", "show olt 2 p2p"],
        shows=["interval:1000ms", "grant freq: 1000(", "grant size: 400(", "gate size: 300(", "gate tmr: 100(",
               "VLAN POOL 1 Range : 100-200.", "p2p status: Enable"]),
    Row("olt-bridge", ("olt 3",), ["mac-address-table aging-time 600", "mac-address-table learning disable",
                                   "mac-address-table move disable"],
        reports=[("olt 3", "mac-address-table aging-time"), "show olt 3 mac-learning"],
        shows=["Aging time   : 600(s)", "MAC learning : Disable", "MAC move     : Disable"]),
    Row("olt-acl", OLT1, ['acl 1 rule upstream 4 matching "top-vid=50" action "cos=3"', "tpid out-tpid 34984"],
        saved=['acl 1 rule upstream 4 matching "top-vid=50 " action "cos=3 " ', "tpid out-tpid 34984"],
        reports=["show olt 1 acl", ("olt 1", "tpid out-tpid")], shows=["Output tpid : 34984(0X88A8)"]),
    Row("olt-packet-filter", OLT1, ["packet-filter dhcp enable"], reports=["show olt 1 packet-filter"]),
    Row("olt-qinq", ("olt 3",), ["qinq enable 300 raw-vlan-id-inbound 10 ge1"], reports=["show qinq"]),
    Row("modified-vlan", OLT1, ["modified-vlan add 100 200"], reports=["show olt 1 modified-vlan"]),
    # ---- the link files: ONU, UNI, link and POTS modes
    Row("onu-description", ONU11, ["description lab-onu"], saved=['description "lab-onu"'],
        reports=["show olt 1 onu 1 description"], shows=["lab-onu"]),
    Row("onu-mng-ip", ONU11, ["ctc mng-ip 10.1.1.2 255.255.255.0 10.1.1.1 100 200 3"],
        reports=["show olt 1 onu 1 ctc mng-ip"]),
    Row("onu-protect", ONU11, ["protect enable"], reports=["show olt 1 onu 1 protect"]),
    # On as its template (which no push sends) is written too.
    Row("onu-protect-as-template", ("olt 4", "onu 1"), ["protect enable"], reports=["show olt 4 onu 1 protect"]),
    Row("onu-igmp", ONU12, ["ctc igmp mode controllable-igmp-mld"], reports=["show olt 1 onu 2 ctc igmp config"]),
    Row("onu-fast-leave", ONU12, ["ctc igmp fast-leave enable"], reports=["show olt 1 onu 2 ctc igmp config"]),
    Row("onu-alarms", ONU11, ["ctc alarm device onuTempHigh enable 80 70", "ctc alarm pon-if TempLow disable",
                              "ctc alarm port uni 4 EthPortCongestion enable 10 5",
                              "ctc alarm port pots 2 POTSPortFail enable"],
        reports=["show olt 1 onu 1 ctc alarm device", "show olt 1 onu 1 ctc alarm pon-if",
                 "show olt 1 onu 1 ctc alarm port"]),
    Row("onu-fec", ONU12, ["ctc fec enable"], saved=["ctc fec enable"]),
    # The show masks the communities; no report shows the LLID count.
    Row("onu-mng-snmp", ONU21, ["ctc mng-snmp v2c 10.9.0.9 1162 1161 garnet3 lantern3"],
        saved=["ctc mng-snmp v2c 10.9.0.9 1162 1161 ********"], reports=["show olt 2 onu 1 ctc mng-snmp"],
        shows=["1162", "1161"]),
    Row("onu-multi-llid", ONU21, ["ctc multi-llid 4"]),
    Row("onu-pon-statistics", ONU12, ["pon ctc statistics enable 60"],
        reports=["show olt 1 onu 2 pon ctc statistics"]),
    Row("onu-catv", ONU43, ["catv enable"], reports=["show olt 4 onu 3 catv"]),
    Row("onu-rstp", ONU43, ["rstp disable"], reports=["show olt 4 onu 3 rstp"]),
    Row("uni-admin", uni(ONU11, 1), ["ctc admin disable"], reports=["show olt 1 onu 1 uni 1 ctc attribute"],
        shows=["Admin-State         : Disable"]),
    Row("uni-description", uni(ONU11, 1), ["description lab-uni"], saved=['description "lab-uni"'],
        reports=["show olt 1 onu 1 uni 1 description"]),
    Row("uni-flow", uni(ONU11, 2), ["ctc flow-ctrl enable", "ctc auto-nego disable", "ctc loop-detect disable",
                                    "ctc looped enable"],
        reports=["show olt 1 onu 1 uni 2 ctc attribute"]),
    Row("uni-policing", uni(ONU11, 3), ["ctc ingress-policing 1000", "ctc egress-policing 2000"],
        reports=["show olt 1 onu 1 uni 3 ctc attribute"]),
    Row("uni-aging", uni(ONU11, 4), ["ctc mac-aging-time 600"],
        reports=["show olt 1 onu 1 uni 4 ctc mac-aging-time"]),
    Row("uni-bridge", uni(ONU12, 1), ["bridge mac-limit 10"], reports=["show olt 1 onu 2 uni 1 bridge"]),
    Row("uni-storm", uni(ONU12, 2), ["storm-ctrl enable broadcast 100"], saved=["storm-ctrl enable broadcast 100"],
        reports=["show olt 1 onu 2 uni 2 storm-ctrl"]),
    Row("uni-speed", uni(ONU12, 3), ["speed-duplex 100m-full"], reports=["show olt 1 onu 2 uni 3 speed-duplex"]),
    Row("uni-statistics", uni(ONU12, 4), ["ctc statistics enable 30"],
        reports=["show olt 1 onu 2 uni 4 ctc statistics"]),
    Row("onu-pon-statistics-off", ("olt 2", "onu 2"), ["pon ctc statistics disable 90"],
        reports=["show olt 2 onu 2 pon ctc statistics"]),
    Row("uni-statistics-off", uni(("olt 2", "onu 2"), 4), ["ctc statistics disable 45"],
        reports=["show olt 2 onu 2 uni 4 ctc statistics"]),
    Row("uni-rate-off", uni(("olt 2", "onu 2"), 4), ["ctc ingress-policing 1000", "ctc ingress-policing 0"],
        reports=["show olt 2 onu 2 uni 4 ctc attribute"]),
    Row("uni-vlan-tag", uni(ONU21, 1), ["ctc vlan-mode tag 0x8100 5 100"],
        reports=["show olt 2 onu 1 uni 1 ctc vlan-mode"]),
    Row("uni-vlan-trunk", uni(ONU21, 2), ["ctc vlan-mode trunk 0x8100 0 1 vlan-list 10,20-29"],
        saved=["ctc vlan-mode trunk 0x8100 0 1 vlan-list 10,20,21-29"],
        reports=["show olt 2 onu 1 uni 2 ctc vlan-mode"]),
    Row("uni-vlan-translation", uni(ONU21, 3), ["ctc vlan-mode translation 0x8100 0 100 translate-list 2-3 5-6"],
        reports=["show olt 2 onu 1 uni 3 ctc vlan-mode"]),
    Row("uni-vlan-aggregation", uni(ONU21, 4),
        ["ctc vlan-mode aggregation 0x8100 2 9 aggregate-list 100:1-2 200:3-5"],
        saved=["ctc vlan-mode aggregation 0x8100 2 9 aggregate-list 100:1,2 200:3,4,5"],
        reports=["show olt 2 onu 1 uni 4 ctc vlan-mode"]),
    Row("uni-igmp", uni(("olt 2", "onu 2"), 1), ["ctc igmp vlan add 100,200", "ctc igmp max-group 20",
                                                  "ctc igmp tag-handle switch rule1 10 20 rule2 30 40"],
        reports=["show olt 2 onu 2 uni 1 ctc igmp config"]),
    Row("uni-tag-strip", uni(("olt 2", "onu 2"), 2), ["ctc igmp tag-handle strip-vlan-tag"],
        reports=["show olt 2 onu 2 uni 2 ctc igmp config"]),
    Row("uni-tag-keep", uni(("olt 2", "onu 2"), 3), ["ctc igmp tag-handle not-strip-vlan-tag"],
        reports=["show olt 2 onu 2 uni 3 ctc igmp config"]),
    # ONU 4/1 takes user template 2.
    Row("uni-templated", uni(("olt 4", "onu 1"), 1), ["ctc admin enable"],
        reports=["show olt 4 onu 1 uni 1 ctc attribute"]),
    Row("uni-templated-mc", uni(("olt 4", "onu 1"), 2), ["ctc igmp vlan delete 200"],
        saved=["ctc igmp vlan clear", "ctc igmp vlan add 100"], reports=["show olt 4 onu 1 uni 2 ctc igmp config"]),
    Row("uni-tk-qos", uni(ONU43, 1), ["qos ingress-policing 800 all", "qos egress-shapping 500 strict-priority",
                                      "bridge mac-limit 10", "bridge age-time 200"],
        reports=["show olt 4 onu 3 uni 1 qos ingress-policing", "show olt 4 onu 3 uni 1 qos egress-shapping",
                 "show olt 4 onu 3 uni 1 bridge"]),
    # Rate 0 limits nothing; the scheduling and traffic type stay.
    Row("uni-tk-qos-off", uni(ONU43, 2), ["qos ingress-policing 0 broadcast", "qos egress-shapping 0 strict-priority"],
        reports=["show olt 4 onu 3 uni 2 qos ingress-policing", "show olt 4 onu 3 uni 2 qos egress-shapping"],
        shows=["broadcast", "strict priority"]),
    Row("uni-tk-statistics", uni(ONU43, 1), ["ctc statistics enable 40"],
        reports=["show olt 4 onu 3 uni 1 ctc statistics"]),
    Row("link", ("olt 1", "onu 1", "link 1"), ["sla upstream 0 1 512 1", "sla downstream 1000 128 1",
                                               "mac-limit 100", "encrypt enable"],
        reports=["show olt 1 onu 1 link 1 sla", "show olt 1 onu 1 link 1 mac-limit",
                 "show olt 1 onu 1 link 1 encrypt"]),
    Row("link-acl", ("olt 1", "onu 2", "link 1"), ['acl 1 rule downstream 5 matching "dst-port=80" action "fwd=deny"'],
        saved=['acl 1 rule downstream 5 matching "dst-port=80 " action "fwd=deny " '],
        reports=["show olt 1 onu 2 link 1 acl"]),
    Row("pots", ("olt 3", "onu 1", "pots 1"), ["ctc admin disable", "ctc sip-user-config acc user pw"],
        # The show masks the password.
        saved=["ctc admin disable", "ctc sip-user-config acc user ********"],
        reports=["show olt 3 onu 1 pots 1 ctc sip-user-config"]),
    Row("pots-h248", ("olt 3", "onu 1", "pots 2"), ["ctc h248-user-tid tid7"]),
    Row("voip", ("olt 3", "onu 1"), ["ctc voip fax-modem t38 auto-vbd", "ctc voip global-config ip-mode static-ip",
                                     "ctc voip global-config static-ip 10.5.0.2 255.255.255.0 10.5.0.1",
                                     "ctc voip global-config tagged-handle tag 100 0 5",
                                     "ctc voip sip-config heartbeat enable 30 3",
                                     "ctc voip sip-config parameter proxy-server 10.5.0.9 5060",
                                     "ctc voip sip-config parameter misc 5060 3600"],
        reports=["show olt 3 onu 1 ctc voip global-config"]),
    Row("voip-h248", ("olt 3", "onu 2"), ["ctc voip h248-config heartbeat china-ctc 60 3",
                                          "ctc voip h248-config parameter 2944 10.6.0.1 2944 ip-addr mid7 "
                                          "10.6.0.2 2944",
                                          "ctc voip h248-rtp-tid 8 rtp 100 alignment 4",
                                          "ctc voip global-config pppoe chap u1 p1",
                                          "ctc voip global-config ip-mode pppoe"],
        saved=["ctc voip h248-config heartbeat china-ctc 60 3",
               "ctc voip h248-config parameter 2944 10.6.0.1 2944 ip-addr mid7 10.6.0.2 2944",
               "ctc voip h248-rtp-tid 8 rtp 100 alignment 4", "ctc voip global-config pppoe chap u1 ********",
               "ctc voip global-config ip-mode pppoe"]),
]


def saved_text(line):
    return " ".join(line.split())


# ---- the unit: qelolt and olt-sim on one root, started twice

def start(factory, again=None):
    """qelolt on the wire with olt-sim's two ONUs on each PON port, then the
    extra one (a vendor-extension ONU with its own ports), last, which gives
    it its id at the first start."""
    port, llid, mac = EXTRA
    extra = Onu(port, llid, "tk", [f"onu ports {port} {llid} 4 0 2 1"], mac)
    return factory(again=again, onus=2, more=[extra], binary="qelolt")


def log_text(unit):
    path = unit.root / "mnt" / "log.txt"
    return path.read_bytes().decode("latin-1") if path.exists() else ""


def online_again(unit, since):
    online = lambda: log_text(unit)[since:].count(")online...")
    assert wait_for(lambda: online() >= len(ONUS), 60), log_text(unit)[since:][-3000:]


def stop(unit):
    unit.proc.stop()
    unit.sim.stop()
    assert "LeakSanitizer" not in unit.proc.output(), unit.proc.output()[-6000:]


class Cli:
    """A telnet session that answers each line with what the unit wrote
    before the next prompt, pages read through."""

    def __init__(self, port):
        import pexpect
        wait_for(lambda: conftest.tcp_listening(port), conftest.START_WAIT)
        # Each send goes at once (pexpect sleeps 50 ms before each by default): what comes back is
        # waited for instead.
        self.c = pexpect.spawn("telnet", ["127.0.0.1", str(port)], dimensions=(200, 200), timeout=20,
                               encoding="latin-1")
        self.c.delaybeforesend = None
        self.c.expect("Username:")
        self.c.send("admin\r")
        self.c.expect("Password:")
        self.c.send("vetch\r")
        self.c.expect(PROMPT)

    def run(self, line):
        import pexpect
        self.c.send(line)
        # The echo, or the editor's refusal of a word: after the echo of
        # the words it took, the line shown again on a new prompt, the
        # refused word's space dropped. A log line in the middle of the echo
        # leaves the time-out, the last resort.
        shown = ""
        while True:
            try:
                if self.c.expect([re.escape(line), r"\r\n" + PROMPT.pattern], timeout=5) == 0:
                    refused = False
                    break
            except pexpect.TIMEOUT:
                refused = line not in re.sub(r"\r\n" + LOG_LINE.pattern + r"[^\r]*\r\n", "", self.c.before)
                shown += self.c.before
                break
            shown += self.c.before + self.c.after
            if self.c.before.startswith(line.split(" ", 1)[0]):
                refused = True
                break
        if refused:
            # Drop the line, then type a mark and drop it too: what comes
            # before the mark is the refusal's, and the prompt after it the
            # last.
            self.c.send("\x03" + REFUSAL_MARK + "\x03")
            self.c.expect_exact(REFUSAL_MARK)
            shown += self.c.before
            self.c.expect(PROMPT)
            return ["not taken: " + shown]
        self.c.send("\r")
        text = ""
        while True:
            i = self.c.expect([re.escape(PAGE), PROMPT])
            text += self.c.before
            if i == 1:
                break
            self.c.send(" ")
        if "Error" in text:
            # A refused line comes back for editing: Ctrl-C clears it.
            self.c.send("\x03\r")
            self.c.expect(PROMPT)
            self.c.expect(PROMPT)
        # What the terminal shows of each line: the page prompt is wiped
        # with a carriage return.
        lines = [l.replace("\0", "").rsplit("\r", 1)[-1] for l in text.split("\r\n")]
        return [l.rstrip() for l in lines if l.strip() and not LOG_LINE.match(l)]

    def run_set(self, line):
        """Types a setting line; again while the ONU is busy or slow to
        answer."""
        for _ in range(20):
            out = self.run(line)
            if not any("busy" in l or "Timeout" in l for l in out):
                break
            time.sleep(0.5)
        return out

    def drain(self):
        text = ""
        try:
            while True:
                text += self.c.read_nonblocking(65536, timeout=0.3)
        except Exception:
            return text

    def close(self):
        close_child(self.c)


def ready(cli):
    """Waits until every ONU answers (a new one is busy with its configuration
    for a while)."""
    for pon, onu in ONUS:
        assert wait_for(lambda: not [l for l in cli.run(f"show olt {pon} onu {onu} ctc sn")
                                     if "busy" in l or "not online" in l], 30, 0.5), (pon, onu)


def rstp_scanned(cli):
    """Waits for the RSTP link scan to have passed GE1 (link down, set shared):
    the scan sets its operational link type from the full duplex again."""
    assert wait_for(lambda: [l for l in cli.run("show rstp") if l.startswith(" 1 ") and " Shared P2P " in l],
                    10, 0.2)


def configure(cli, rows):
    answers = {}
    for row in rows:
        got = []
        for entry in row.mode:
            got.append(("enter", cli.run(entry)))
        for line in row.set:
            got.append((line, cli.run_set(line)))
        for _ in row.mode:
            cli.run("exit")
        answers[row.name] = got
    return answers


HEADER = re.compile(r"(olt|onu|uni|link|pots|trunk|multicast-vlan|acl|vlan) \d+$|swport ge\d+$|btv$|"
                    r"system onu-template-config-user \d+$")


def blocks(text_lines):
    """The (mode, line) pairs of a configuration text with its exit lines."""
    out, stack = [], []
    for line in text_lines:
        line = saved_text(line)
        if line == "exit":
            if stack:
                stack.pop()
            continue
        if HEADER.fullmatch(line):
            stack.append(line)
            continue
        out.append((tuple(stack), line))
    return out


def running(cli):
    lines = []
    for show in ("show running-config switch", "show running-config auth", "show running-config olt",
                 "show running-config onu"):
        lines += [l for l in cli.run(show) if not l.startswith("slot-")]
    return blocks(lines)


def report(cli, show):
    """A report's lines: typed at the root, or in the modes before it."""
    if isinstance(show, str):
        return cli.run(show)
    *modes, line = show
    for m in modes:
        cli.run(m)
    text = cli.run(line)
    for _ in modes:
        cli.run("exit")
    return text


def reports(cli, rows):
    def answered(show):
        text = []

        def done():
            text[:] = report(cli, show)
            # An ONU busy with its link-up configuration, or slow to answer.
            return not any("busy" in l or "Timeout" in l for l in text)
        wait_for(done, 20, 0.5)
        return text
    return {show: answered(show) for show in dict.fromkeys(s for row in rows for s in row.reports)}


def save_and_restart(start, unit, cli, read, **spec):
    """What `read(unit, cli)` finds, then `system save all`, a restart by
    `start(again=unit, **spec)` and what `read` finds on the new unit, with
    the log of its start. Closes `cli`."""
    before = read(unit, cli)
    save = cli.run("system save all")
    cli.close()
    stop(unit)
    unit = start(again=unit, **spec)
    cli = Cli(unit.ports["telnet"])
    after = read(unit, cli)
    log = log_text(unit)[unit.kept:]
    cli.close()
    return SimpleNamespace(unit=unit, save=save, before=before, after=after, log=log)


def lost_and_gained(before, after):
    return [l for l in before if l not in after], [l for l in after if l not in before]


@pytest.fixture(scope="module")
def trip(tmp_path_factory):
    def read(unit, cli):
        ready(cli)
        rstp_scanned(cli)
        return reports(cli, ROWS), running(cli)

    with unit_factory(tmp_path_factory) as factory:
        unit = start(factory)
        cli = Cli(unit.ports["telnet"])
        ready(cli)
        since = len(log_text(unit))
        answers = configure(cli, [r for r in ROWS if r.phase == 0])
        online_again(unit, since)
        ready(cli)
        answers.update(configure(cli, [r for r in ROWS if r.phase == 1]))
        t = save_and_restart(lambda again: start(factory, again), unit, cli, read)
        t.answers = answers
        (t.before, t.running_before), (t.after, t.running_after) = t.before, t.after
        yield t


def replay_problems(log):
    return [l.split("] ", 1)[-1] for l in log.splitlines()
            if "Restore configuration" in l or "restore cfg error" in l or "Restore system" in l
            or "Restore OLT-Auth" in l]


@pytest.mark.parametrize("row", [pytest.param(r, id=r.name) for r in ROWS])
def test_setting_comes_back(trip, row):
    refused = [(line, out) for line, out in trip.answers[row.name] if REFUSED.search(" ".join(out))]
    assert not refused
    shown = " ".join(" ".join(trip.before[show]) for show in row.reports)
    assert [text for text in row.shows if text not in shown] == [], shown
    saved = [(m, saved_text(l)) for m, l in row.saved_lines()]
    assert [s for s in saved if s not in trip.running_before] == [], trip.running_before
    assert [s for s in saved if s not in trip.running_after] == []
    def same(show):
        assert trip.after[show] == trip.before[show]
    check_all(row.reports, same)
    problems = replay_problems(trip.log)
    assert [p for p in problems if any(l in p for _, l in saved)] == []


def test_save_and_replay_are_clean(trip):
    # A dot for each of the three writers and each ONU.
    assert trip.save == ["Saving configurations, please wait." + "." * (3 + len(ONUS)) + " Done"], trip.save
    assert replay_problems(trip.log) == []
    assert lost_and_gained(trip.running_before, trip.running_after) == ([], [])
