"""Links and UNI ports over telnet, against olt-sim with two ONUs on each PON
port (ONU 2 of PON 1 with a second LLID): the link SLA, MAC limit, encryption
and rules at the chip, the UNI settings in the ONU's frames, their reports,
the saved lines and their replay after a restart."""
import re

import pytest

from conftest import cli_admin, cli_run, close_child, wait_for

ROOT = "epon# "
OLT = "epon(olt-1)# "
ONU1 = "epon(olt-1/onu-1)# "
ONU2 = "epon(olt-1/onu-2)# "
LINK1 = "epon(olt-1/onu-1/link-1)# "
LINK2 = "epon(olt-1/onu-2/link-2)# "
UNI1 = "epon(olt-1/onu-1/uni-1)# "


def onu_mac(sim, port, llid):
    """The MAC olt-sim gives the ONU on (port, llid), as text."""
    m = re.search(rf"\b{port}/{llid}=([0-9a-f:]+),", sim.cmd("onu list"))
    return m.group(1) if m else None


def requests(sim, api):
    """The messages (bytes) of the last requests of a chip API."""
    return [bytes.fromhex(h) for h in sim.cmd(f"requests {api}").split()[2:]]


def sent(sim, api):
    """How many requests of a chip API olt-sim received."""
    return int(sim.cmd(f"requests {api}").split()[1].split("=")[1])


def last_rule_subscriber(sim):
    """(subscriber id, direction) of the last LLID rule olt-sim was sent (the first key words
    after the request's nine header words)."""
    msg = requests(sim, "olt_cls_s_rule_set")[-1]
    return int.from_bytes(msg[36:40], "big"), int.from_bytes(msg[40:44], "big")


def second_llid(unit, cli):
    """Registers a second LLID for ONU 2 of PON 1: its MAC plus one, naming ONU 2's MAC as its
    base in the serial number; it is the ONU's link 2, within the two LLIDs set for it."""
    sim = unit.proc.sim
    cli_run(cli, "olt 1", OLT)
    cli_run(cli, "onu 2", ONU2)
    cli_run(cli, "ctc multi-llid 2", ONU2)
    cli_run(cli, "exit", OLT)
    cli_run(cli, "exit", ROOT)
    base = onu_mac(sim, 0, 1).replace(":", "")
    n = int(base, 16) + 1
    mac2 = ":".join(f"{(n >> s) & 0xFF:02x}" for s in range(40, -8, -8))
    assert sim.cmd(f"onu add 0 5 mac={mac2} down") == "ok"
    sn = "5153494d" "53494d31" + base + "48572d312e300000" "53572d312e302e30" + "00" * 8
    assert sim.cmd("onu var 0 5 0xC7 0x0001 " + sn) == "ok"
    assert sim.cmd("onu link 0 5 up") == "ok"
    assert wait_for(lambda: "failed" not in cli_run(cli, "show olt 1 onu 2 link 2 sla", ROOT), 20)


def wait_online(root, onu, llid):
    """Waits for the ONU's online line: its link-up configuration, which holds the ONU busy
    ("ONU is busy..."), is through. Its id shows in the reports before that."""
    log = root / "mnt" / "log.txt"
    line = re.compile(rf"{onu} \(llid-{llid},[^)]*\)online\.\.\.")
    assert wait_for(lambda: log.exists() and line.search(log.read_text(errors="replace")), 20), onu


@pytest.fixture
def unit(units):
    return units(onus=2)


def test_link_sla_limit_encryption_and_reports(unit, cli_telnet):
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    cli_run(c, "link 1", LINK1)
    assert cli_run(c, "sla upstream 0 1 512 1", LINK1) == \
        "Set slot 1 olt 1 onu 1 link 1 sla successfuly. \r\n\r\n"
    sent = requests(sim, "olt_dba_upstream_sla_cfg_set")[-1]
    assert bytes.fromhex("00000000" "00000001" "00000200" "0001") in sent
    count = len(requests(sim, "olt_dba_upstream_sla_cfg_set"))
    assert cli_run(c, "sla upstream 600 600 600 1", LINK1) == \
        "Set slot 1 olt 1 onu 1 link 1 sla failed. \r\n\r\n"
    assert len(requests(sim, "olt_dba_upstream_sla_cfg_set")) == count
    assert cli_run(c, "sla downstream 1000 128 1", LINK1) == \
        "Set slot 1 olt 1 onu 1 link 1 sla successfuly. \r\n\r\n"
    assert cli_run(c, "mac-limit 100", LINK1) == \
        "Set slot 1 olt 1 onu 1 link 1 MAC limit successfuly. \r\n\r\n"
    assert cli_run(c, "encrypt enable", LINK1) == \
        "Enable slot 1 olt 1 onu 1 link 1 encrypt successfuly. \r\n\r\n"
    cli_run(c, "exit", ONU1)
    # A link the ONU lacks: entered, every setting fails.
    cli_run(c, "link 3", "epon(olt-1/onu-1/link-3)# ")
    assert cli_run(c, "mac-limit 10", "epon(olt-1/onu-1/link-3)# ") == \
        "Set slot 1 olt 1 onu 1 link 3 MAC limit failed. \r\n\r\n"
    cli_run(c, "exit", ONU1)
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)

    sla = cli_run(c, "show olt 1 onu 1 link 1 sla", ROOT)
    assert sla == ("============== SLOT 1 OLT 1 ONU 1 LINK 1 SLA =============== \r\n"
                   " Up stream: \r\n"
                   "     FIR    : 0 Kbps \r\n"
                   "     CIR    : 1 Kbps \r\n"
                   "     PIR    : 512 Kbps \r\n"
                   "     Weight : 1 \r\n"
                   " Dn stream: \r\n"
                   "     PIR    : 1000 Kbps \r\n"
                   "     Burst  : 128(32768Bytes) \r\n"
                   "     Weight : 1 \r\n\r\n")
    assert cli_run(c, "show olt 1 onu 1 link 1 mac-limit", ROOT) == (
        "============== SLOT 1 OLT 1 ONU 1 LINK 1 MAC limit =============== \r\n"
        " Automatic learning entry limit : 100\r\n\r\n")
    enc = cli_run(c, "show olt 1 onu 1 link 1 encrypt", ROOT)
    assert enc.startswith("============== SLOT 1 OLT 1 ONU 1 LINK 1 Encrypt =============== \r\n"
                          " Admin : enable\r\n"), enc
    assert cli_run(c, "show olt 1 onu 1 link 4 sla", ROOT) == \
        "Get slot 1 olt 1 onu 1 link 4 sla failed. \r\n\r\n"

    attr = cli_run(c, "show olt 1 attribute", ROOT)
    assert attr.startswith("Slot 1 olt 1 attributes: \r\n Fw Version       : 4.2.7.58 \r\n"), attr
    assert " LLID Online      : 2 \r\n" in attr, attr
    assert re.search(r" LLID Support     : \d+ \r\n", attr), attr


def test_link_rules_on_the_links_llid(unit, cli_telnet):
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    second_llid(unit, c)
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    cli_run(c, "link 1", LINK1)
    assert cli_run(c, 'acl 1 rule downstream 5 matching "dst-port=80" action "fwd=deny"',
                   LINK1) == ""
    assert last_rule_subscriber(sim) == (0, 1)  # PON port 0, LLID 0, downstream
    cli_run(c, "exit", ONU1)
    cli_run(c, "exit", OLT)
    cli_run(c, "onu 2", ONU2)
    cli_run(c, "link 2", LINK2)
    assert cli_run(c, 'acl 1 rule downstream 5 matching "dst-port=80" action "fwd=deny"',
                   LINK2) == ""
    cli_run(c, "exit", ONU2)
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)
    assert last_rule_subscriber(sim) == (5, 1)  # the second LLID
    shown = cli_run(c, "show olt 1 onu 2 link 2 acl", ROOT)
    assert "============= SLOT 1 OLT 1 ONU  2 LINK 2 ACL  1 ============ " in shown, shown


def even_find(hexs, part):
    return any(hexs.startswith(part, i) for i in range(0, len(hexs), 2))


def sent_value(sim, port, llid, part):
    """Whether the last CTC set request the host sent the ONU holds the hex text."""
    sets = [f for f in sim.cmd(f"onu frames {port} {llid}").split()[1:] if f[36:44] == "11111103"]
    return bool(sets) and even_find(sets[-1][44:], part)


COUNTER_LABELS = [
    "Downstream DropEvents       : ", "Upstream DropEvents         : ",
    "Downstream Octets           : ", "Upstream Octets             : ",
    "Downstream Frames           : ", "Upstream Frames             : ",
    "Downstream Broadcast Frames : ", "Upstream Broadcast Frames   : ",
    "Downstream Multicast Frames : ", "Upstream Multicast Frames   : ",
    "Downstream CRC error frames : ", "Downstream Undersize Frames : ",
    "Upstream Undersize Frames   : ", "Downstream Oversize Frames  : ",
    "Upstream Oversize Frames    : ", "Downstream Fragments        : ",
    "Downstream Jabbers          : "]
COUNTERS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 19]


def test_uni_settings_frames_and_reports(unit, cli_telnet):
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    assert cli_run(c, "uni 5", ONU1) == "no such uni...\r\n"
    cli_run(c, "uni 1", UNI1)
    # Operation 1, CIR 1000, CBS 2048, EBS 0 (24 bits each); then operation 0 alone.
    assert cli_run(c, "ctc ingress-policing 1000", UNI1) == " \r\n"
    assert sent_value(sim, 0, 0, "c700130a" "01" "0003e8" "000800" "000000")
    assert cli_run(c, "ctc ingress-policing 0", UNI1) == " \r\n"
    assert sent_value(sim, 0, 0, "c7001301" "00")
    assert cli_run(c, "ctc statistics enable", UNI1) == " \r\n"
    assert cli_run(c, "description 'a\"b'", UNI1) == "Bad value...\r\n"
    assert cli_run(c, "description lab", UNI1) == " \r\n"
    assert cli_run(c, "ctc re-auto-nego", UNI1) == " \r\n"
    assert cli_run(c, "ctc mac-aging-time 600", UNI1) == " \r\n"
    assert sent_value(sim, 0, 0, "c7001904" "00000258")
    cli_run(c, "exit", ONU1)
    assert cli_run(c, "pon ctc statistics enable 60", ONU1) == " \r\n"
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)

    attr = cli_run(c, "show olt 1 onu 1 uni 1 ctc attribute", ROOT).split("\r\n")
    assert attr[0] == " " + "-" * 76 and attr[2] == attr[0]
    assert attr[1] == "           ONU-1/1 UNI-1 Attibute"
    assert attr[3:12] == [" Link-State          : linkUp",
                          " Admin-State         : Enable",
                          " FlowCtrl-State      : Disable",
                          " AutoNego-State      : Enable",
                          " LoopDetect-State    : Enable",
                          " Looped-State\t     : Disable",  # olt-sim's ONUs speak CTC 3.0
                          " Ingress-Rate        : Unlimit",
                          " Egress-Rate         : Unlimit",
                          attr[0]], attr
    table = cli_run(c, "show olt 1 onu 1 ctc attribute", ROOT).split("\r\n")
    assert table[1] == "  PON ONU Port Admin   Link Flow-control Auto-neg Ingress-rate Egress-rate"
    assert table[3] == "  1   1   1    enable  up   disable      enable   Unlimit      Unlimit     "
    assert len([r for r in table if r.startswith("  1   1   ")]) == 4
    assert cli_run(c, "show olt 1 onu 1 uni 1 ctc statistics", ROOT) == \
        "STATE : enable\r\nTIME  : 1 second(s)\r\n"
    assert cli_run(c, "show olt 1 onu 1 pon ctc statistics", ROOT) == \
        "STATE : enable\r\nTIME  : 60 second(s)\r\n"
    assert cli_run(c, "show olt 1 onu 1 uni 1 description", ROOT) == \
        "  uni description : lab\r\n\r\n"
    assert cli_run(c, "show olt 1 onu 1 uni 1 ctc mac-aging-time", ROOT) == \
        "STATE : enable\r\nTIME  : 600 second(s)\r\n"

    # The counters of UNI 1 (instance 1): counter n holds n.
    values = "".join(f"{n:016x}" for n in range(1, 38))
    assert sim.cmd(f"onu var 0 0 0xC7 0x00B2 1 {values}") == "ok"
    lines = cli_run(c, "show olt 1 onu 1 uni 1 ctc current-period-statistics", ROOT)
    assert lines == "".join(f"{l}{n}\r\n" for l, n in zip(COUNTER_LABELS, COUNTERS))
    last = cli_run(c, "show olt 1 onu 1 pon ctc lasttime-period-statistics", ROOT)
    assert last == "".join(f"{l}0\r\n" for l in COUNTER_LABELS)


def test_vendor_extension_onu_statistics(unit, unit_root, cli_telnet):
    sim = unit.proc.sim
    assert sim.cmd("onu add 1 5 mac=00:0a:5e:01:00:05 down") == "ok"
    assert sim.cmd("onu tk 1 5 on") == "ok"
    assert sim.cmd("onu link 1 5 up") == "ok"
    c = cli_admin(cli_telnet)
    wait_online(unit_root, "onu-1-2-3", 5)
    assert " Link-State          : " in cli_run(c, "show olt 2 onu 3 uni 1 ctc attribute", ROOT)
    # The forms that ask the ONU come before the UNI's sampling, whose reads
    # every second now and then hold the LLID with a request outstanding
    # (a form meeting one answers "ONU is busy...").
    cur = cli_run(c, "show olt 2 onu 3 uni 1 ctc current-period-statistics", ROOT).split("\r\n")
    assert len(cur) == 14 and cur[-1] == "", cur
    assert cur[0].startswith("Downstream Octets           : ")
    assert cur[12].startswith("Upstream Oversize Frames    : ")
    # The PON interface's forms use the CTC statistics, as for other ONUs.
    pon = cli_run(c, "show olt 2 onu 3 pon ctc statistics", ROOT)
    assert pon.startswith("STATE : "), pon
    assert len(cli_run(c, "show olt 2 onu 3 pon ctc current-period-statistics",
                       ROOT).split("\r\n")) == 18
    prompt = "epon(olt-2/onu-3/uni-1)# "
    cli_run(c, "olt 2", "epon(olt-2)# ")
    cli_run(c, "onu 3", "epon(olt-2/onu-3)# ")
    cli_run(c, "uni 1", prompt)
    assert cli_run(c, "ctc statistics enable 1", prompt) == " \r\n"
    cli_run(c, "exit", "epon(olt-2/onu-3)# ")
    cli_run(c, "exit", "epon(olt-2)# ")
    cli_run(c, "exit", ROOT)
    assert cli_run(c, "show olt 2 onu 3 uni 1 ctc statistics", ROOT) == \
        "STATE : enable\r\nTIME  : 1 second(s)\r\n"
    # The last period's counters from the sampling's first sample on (the
    # housekeeping thread's next second).
    last = lambda: cli_run(c, "show olt 2 onu 3 uni 1 ctc lasttime-period-statistics", ROOT)
    assert wait_for(lambda: len(last().split("\r\n")) == 14, 10), last()

ADMIN_DISABLE = "09000504" "00000001"  # UNI admin state 1 (disable)
RULE = 'acl 1 rule downstream 5 matching "dst-port=80" action "fwd=deny"'


def test_saved_files_and_their_replay(units, unit_root, cli_telnet):
    unit = units(onus=2)
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    second_llid(unit, c)
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    cli_run(c, "link 1", LINK1)
    cli_run(c, "mac-limit 100", LINK1)
    cli_run(c, "exit", ONU1)
    cli_run(c, "uni 1", UNI1)
    assert cli_run(c, "ctc admin disable", UNI1) == " \r\n"
    assert sent_value(sim, 0, 0, ADMIN_DISABLE)
    cli_run(c, "exit", ONU1)
    assert cli_run(c, "save", ONU1) == "OK!\r\n"
    cli_run(c, "exit", OLT)
    cli_run(c, "onu 2", ONU2)
    cli_run(c, "link 2", LINK2)
    assert cli_run(c, RULE, LINK2) == ""
    cli_run(c, "exit", ONU2)
    assert cli_run(c, "save", ONU2) == "OK!\r\n"
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)

    mnt = unit_root / "mnt"
    assert (mnt / "link-1-1-1-1.cfg").read_bytes() == (
        b"olt 1\r\nonu 1\r\nlink 1\r\nmac-limit 100\r\nexit\r\n"
        b"uni 1\r\nctc admin disable\r\nexit\r\nexit\r\nexit\r\n")
    # ONU 2: its LLID count, the rest of its own settings the template's; link 2 has its rule alone.
    assert (mnt / "link-1-1-2-1.cfg").read_bytes() == b"olt 1\r\nonu 2\r\nctc multi-llid 2\r\nexit\r\nexit\r\n"
    assert (mnt / "link-1-1-2-2.cfg").read_bytes() == (
        b'olt 1\r\nonu 2\r\nlink 2\r\n'
        b'acl 1 rule downstream 5 matching "dst-port=80 " action "fwd=deny " \r\n'
        b'exit\r\nexit\r\nexit\r\n')

    # An SLA of link 1 joins the saved link block.
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    cli_run(c, "link 1", LINK1)
    cli_run(c, "sla upstream 0 1 512 1", LINK1)
    cli_run(c, "exit", ONU1)
    assert cli_run(c, "save", ONU1) == "OK!\r\n"
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)
    assert (mnt / "link-1-1-1-1.cfg").read_bytes().startswith(
        b"olt 1\r\nonu 1\r\nlink 1\r\nsla upstream 0 1 512 1\r\nmac-limit 100\r\nexit\r\n")

    reports = ["show olt 1 onu 1 link 1 mac-limit", "show olt 1 onu 1 link 1 sla",
               "show olt 1 onu 1 uni 1 ctc attribute", "show olt 1 onu 2 link 2 acl"]
    before = [cli_run(c, r, ROOT) for r in reports]
    assert "Admin-State         : Disable" in before[2]
    close_child(c)
    unit.proc.stop()
    sim.stop()

    again = units(onus=2)
    sim = again.proc.sim
    c = cli_admin(cli_telnet)
    second_llid(again, c)
    # The files are replayed as the links come up.
    assert wait_for(lambda: [cli_run(c, r, ROOT) for r in reports] == before, 30), \
        [cli_run(c, r, ROOT) for r in reports]
    assert any(even_find(f[44:], ADMIN_DISABLE)
               for f in sim.cmd("onu frames 0 0").split()[1:] if f[36:44] == "11111103")
    assert last_rule_subscriber(sim) == (5, 1)
    sla = bytes.fromhex("00000000" "00000001" "00000200" "0001")
    assert any(sla in m for m in requests(sim, "olt_dba_upstream_sla_cfg_set"))


def test_ctc_21_onu_has_no_looped_port_setting(unit, unit_root, cli_telnet):
    sim = unit.proc.sim
    assert sim.cmd("onu add 2 5 mac=00:0a:5e:02:00:05 down") == "ok"
    assert sim.cmd("onu ctc 2 5 0x21") == "ok"
    assert sim.cmd("onu link 2 5 up") == "ok"
    c = cli_admin(cli_telnet)
    wait_online(unit_root, "onu-1-3-3", 5)
    attr = cli_run(c, "show olt 3 onu 3 uni 2 ctc attribute", ROOT)
    assert " LoopDetect-State    : Enable\r\n Ingress-Rate        : Unlimit\r\n" in attr, attr
    prompt = "epon(olt-3/onu-3/uni-2)# "
    cli_run(c, "olt 3", "epon(olt-3)# ")
    cli_run(c, "onu 3", "epon(olt-3/onu-3)# ")
    cli_run(c, "uni 2", prompt)
    assert cli_run(c, "ctc looped enable", prompt) == "Not support...\r\n"
