"""UNI VLAN modes and ONU and UNI multicast settings over telnet, against olt-sim with ONU 1 of
PON 1: the records each command sends it, the refusals that send nothing, the reports of what
the ONU holds, the saved lines and their replay after a restart."""
import pytest

from conftest import check_all, cli_admin, cli_run, close_child, wait_for

ROOT = "epon# "
OLT = "epon(olt-1)# "
ONU1 = "epon(olt-1/onu-1)# "
UNI1 = "epon(olt-1/onu-1/uni-1)# "
OK = " \r\n"


@pytest.fixture
def unit(units):
    return units(onus=[(0, 0)])


def set_frames(sim):
    """The TLVs of the CTC set requests among the last frames ONU 1 of PON 1 was sent."""
    return [f[44:] for f in sim.cmd("onu frames 0 0").split()[1:] if f[36:44] == "11111103"]


def tlvs(frame):
    """A set request's variable containers, the UNI instance first (the zero padding off)."""
    return frame.rstrip("0")


def has(frame, part):
    return any(frame.startswith(part, i) for i in range(0, len(frame), 2))


def enter_uni(c):
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    cli_run(c, "uni 1", UNI1)


def leave_uni(c):
    cli_run(c, "exit", ONU1)
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)


def test_vlan_modes_records_and_refusals(unit, cli_telnet, unit_root):
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    enter_uni(c)
    assert cli_run(c, "ctc vlan-mode tag 0x8100 5 100", UNI1) == OK
    assert has(set_frames(sim)[-1], "c7002105" "01" "8100a064")
    assert sim.cmd("onu get 0 0 0xC7 0x0021 1") == "ok 018100a064"

    def answered(case):
        assert cli_run(c, case[0], UNI1) == case[1]
    before = set_frames(sim)
    check_all([("ctc vlan-mode tag 8100 5 100", "Bad value\r\n"),
               ("ctc vlan-mode aggregation 0x8100 0 1 aggregate-list 300:", "Bad value (300:)...\r\n"),
               ("ctc vlan-mode aggregation 0x8100 0 1 aggregate-list 7:1-16",
                "Bad value (7:1-16)...\r\nNot allow to add more than 15 VLANs\r\n\r\n")], answered,
              lambda case: case[0])
    assert set_frames(sim) == before

    # A long form is sent once, with its list; refused, it changes nothing.
    assert cli_run(c, "ctc vlan-mode trunk 0x8100 0 1 vlan-list 10,20-29", UNI1) == OK
    last = set_frames(sim)[-2:]
    assert not has(last[0], "c7002105" "04")
    tags = "".join(f"8100{v:04x}" for v in [10] + list(range(20, 30)))
    assert has(last[1], "c7002131" "04" "81000001" + tags)
    trunk = sim.cmd("onu get 0 0 0xC7 0x0021 1")
    assert trunk == "ok 0481000001" + tags
    assert cli_run(c, "ctc vlan-mode trunk 0x8100 0 1 vlan-list 1-61", UNI1) == \
        "Not allow to add more than 60 VLANs\r\n\r\n"
    assert sim.cmd("onu get 0 0 0xC7 0x0021 1") == trunk
    assert cli_run(c, "ctc vlan-mode trunk 0x8100 0 1 vlan-list 1-60", UNI1) == OK
    assert len(sim.cmd("onu get 0 0 0xC7 0x0021 1")) == len("ok ") + 2 * (5 + 4 * 60)

    # Eight translation pairs, saved; a refused list leaves the ONU and the
    # saved file as they were.
    pairs = " ".join(f"{10 + i}-{110 + i}" for i in range(8))
    assert cli_run(c, "ctc vlan-mode translation 0x8100 0 100 translate-list " + pairs, UNI1) == OK
    held = sim.cmd("onu get 0 0 0xC7 0x0021 1")
    link = unit_root / "mnt" / "link-1-1-1-1.cfg"
    cli_run(c, "exit", ONU1)
    assert cli_run(c, "save", ONU1) == "OK!\r\n"
    saved = link.read_bytes()
    assert b"translate-list " + pairs.encode() in saved, saved
    cli_run(c, "uni 1", UNI1)
    before = set_frames(sim)
    check_all([("ctc vlan-mode translation 0x8100 0 100 translate-list 2-2", "Bad value (2-2)...\r\n"),
               ("ctc vlan-mode translation 0x8100 0 100 translate-list 2-3 5-5 7-8", "Bad value (5-5)...\r\n")],
              answered, lambda case: case[0])
    assert set_frames(sim) == before
    assert sim.cmd("onu get 0 0 0xC7 0x0021 1") == held
    cli_run(c, "exit", ONU1)
    assert cli_run(c, "save", ONU1) == "OK!\r\n"
    assert link.read_bytes() == saved
    cli_run(c, "uni 1", UNI1)
    assert cli_run(c, "ctc vlan-mode translation 0x8100 3 7", UNI1) == OK
    leave_uni(c)
    assert cli_run(c, "show olt 1 onu 1 uni 1 ctc vlan-mode", ROOT) == (
        "VLAN     MODE: translate\r\nDefault VLAN: TPID-0x8100, COS-3, VID-7\r\n"
        "Traslate List:\r\n")

    enter_uni(c)
    assert cli_run(c, "ctc vlan-mode aggregation 0x8100 2 9 aggregate-list 100:1-2 200:3-5 "
                      "300:6,7-9", UNI1) == OK
    leave_uni(c)
    assert cli_run(c, "show olt 1 onu 1 uni 1 ctc vlan-mode", ROOT) == (
        "VLAN     MODE: aggeration\r\nDefault VLAN: TPID-0x8100, COS-2, VID-9\r\n"
        "Agg  Num    : 3\r\n100: 1, 2, \r\n200: 3, 4, 5, \r\n300: 6, 7, 8, 9, \r\n")
    # An offline ONU's report: its result line alone.
    assert cli_run(c, "show olt 4 onu 9 uni 1 ctc vlan-mode", ROOT) == "ONU not online...\r\n"


def test_multicast_settings_and_reports(unit, cli_telnet, unit_root):
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    # Fast leave as the default configuration left it: the report says what the ONU holds.
    assert sim.cmd("onu get 0 0 0xC9 0x0048") == "ok 00000001"
    assert cli_run(c, "show olt 1 onu 1 ctc igmp config", ROOT).endswith("IGMP-FASTLEAVE-MODE : Disable\r\n")
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    assert cli_run(c, "ctc igmp mode igmp-mld-snooping", ONU1) == OK
    assert has(set_frames(sim)[-1], "c7004301" "00")
    assert cli_run(c, "ctc igmp fast-leave disable", ONU1) == OK
    cli_run(c, "uni 1", UNI1)
    before = set_frames(sim)
    assert cli_run(c, "ctc igmp vlan add 1-17", UNI1) == "Bad parameter....\r\n"
    assert set_frames(sim) == before
    assert cli_run(c, "ctc igmp vlan add 100,200", UNI1) == OK
    assert has(set_frames(sim)[-1], "c7004105" "01" "006400c8")
    # A second add: the ONU adds to its list, and so do the report and the saved line.
    assert cli_run(c, "ctc igmp vlan add 300,100", UNI1) == OK
    assert sim.cmd("onu get 0 0 0xC7 0x0041 1") == "ok 03006400c8012c"
    assert cli_run(c, "ctc igmp max-group 20", UNI1) == OK
    assert cli_run(c, "ctc igmp tag-handle switch rule1 10 20 rule2 30 40", UNI1) == OK
    assert sim.cmd("onu get 0 0 0xC7 0x0042 1").startswith("ok 0202000a0014001e0028")
    leave_uni(c)

    assert cli_run(c, "show olt 1 onu 1 ctc igmp config", ROOT) == (
        "IGMP-WORKING-MODE   : igmp/mld-snooping\r\nIGMP-FASTLEAVE-MODE : Disable\r\n")
    assert cli_run(c, "show olt 1 onu 1 uni 1 ctc igmp config", ROOT) == (
        "Multicast Strip Mode: Switch VLAN Tag\r\n"
        "Switch VLAN Tag Rule 1: 10-20\r\n\r\nSwitch VLAN Tag Rule 2: 30-40\r\n\r\n"
        "Max number of groups: 20\r\nMulticast VLANs: 100,200,300\r\n")
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    assert cli_run(c, "save", ONU1) == "OK!\r\n"
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)
    assert b"ctc igmp vlan add 100,200,300\r\n" in (unit_root / "mnt" / "link-1-1-1-1.cfg").read_bytes()

    enter_uni(c)
    assert cli_run(c, "ctc igmp vlan clear", UNI1) == OK
    assert has(set_frames(sim)[-1], "c7004101" "02")
    assert cli_run(c, "ctc igmp tag-handle strip-vlan-tag", UNI1) == OK
    cli_run(c, "exit", ONU1)
    assert cli_run(c, "ctc igmp mode pass-through", ONU1) == OK
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)
    # Not snooping: the strip mode alone.
    assert cli_run(c, "show olt 1 onu 1 uni 1 ctc igmp config", ROOT) == \
        "Multicast Strip Mode: Strip VLAN Tag\r\n\r\n"
    assert cli_run(c, "show olt 1 onu 1 ctc igmp config", ROOT).startswith(
        "IGMP-WORKING-MODE   : pass-through\r\n")


RULE = "=" * 71 + "\r\n"


def test_group_report(unit, cli_telnet):
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    assert cli_run(c, "show olt 1 onu 1 ctc igmp multicast-group", ROOT) == \
        "  ERROR : There is not any onu group address record\r\n"
    # Two groups, the first's VLAN field with bits above the thirteenth set.
    entries = "0001e06401005e000001" "000300c801005e010203"
    assert sim.cmd("onu var 0 0 0xC7 0x0044 03" "0002" + entries) == "ok"
    table = ("Total Group:2\r\n\r\n" + RULE + "\r\n"
             " Uni    Multicast-Group-Mac       Vid\r\n"
             "  1     01:00:5e:00:00:01         100 \r\n"
             "  3     01:00:5e:01:02:03         200 \r\n" + RULE + "\r\n\r\n")
    assert cli_run(c, "show olt 1 onu 1 ctc igmp multicast-group", ROOT) == table
    # A count past the entries answered: the entries received only.
    assert sim.cmd("onu var 0 0 0xC7 0x0044 03" "0009" + entries) == "ok"
    assert cli_run(c, "show olt 1 onu 1 ctc igmp multicast-group", ROOT) == \
        table.replace("Total Group:2", "Total Group:9")
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    assert cli_run(c, "ctc igmp clear-all-multicast-ctrl-group", ONU1) == OK
    assert sim.cmd("onu get 0 0 0xC7 0x0044") == "ok 030000"


SETTINGS = [
    (ONU1, "ctc igmp fast-leave enable"),
    (ONU1, "ctc igmp mode igmp-mld-snooping"),
    (UNI1, "ctc vlan-mode trunk 0x8100 0 1 vlan-list 10,20-29"),
    (UNI1, "ctc igmp max-group 20"),
    (UNI1, "ctc igmp tag-handle switch rule1 10 20 rule2 30 40"),
    (UNI1, "ctc igmp vlan add 100,200"),
]
SAVED = (b"olt 1\r\nonu 1\r\nctc igmp fast-leave enable\r\nctc igmp mode igmp-mld-snooping\r\n"
         b"uni 1\r\nctc vlan-mode trunk 0x8100 0 1 vlan-list 10,20,21-29\r\n"
         b"ctc igmp max-group 20\r\nctc igmp tag-handle switch rule1 10 20 rule2 30 40\r\n"
         b"ctc igmp vlan add 100,200\r\nexit\r\nexit\r\nexit\r\n")
REPORTS = ["show olt 1 onu 1 uni 1 ctc vlan-mode", "show olt 1 onu 1 ctc igmp config",
           "show olt 1 onu 1 uni 1 ctc igmp config"]


def test_saved_lines_and_their_replay(units, unit_root, cli_telnet):
    unit = units(onus=[(0, 0)])
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU1)
    sent = []  # the last record each setting sent

    def set_one(case):
        n, (prompt, line) = case
        if prompt == UNI1 and (n == 0 or SETTINGS[n - 1][0] == ONU1):
            cli_run(c, "uni 1", UNI1)
        assert cli_run(c, line, prompt).startswith(OK)
        sent.append(tlvs(set_frames(sim)[-1]))
    check_all(list(enumerate(SETTINGS)), set_one, lambda case: case[1][1])
    cli_run(c, "exit", ONU1)
    assert cli_run(c, "save", ONU1) == "OK!\r\n"
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)
    assert (unit_root / "mnt" / "link-1-1-1-1.cfg").read_bytes() == SAVED
    assert [l for l in SAVED.split(b"\r\n") if len(l) + 2 > 255] == []
    before = [cli_run(c, r, ROOT) for r in REPORTS]
    close_child(c)
    unit.proc.stop()
    sim.stop()

    again = units(onus=[(0, 0)])
    sim = again.proc.sim
    last = sent[-1]
    # The replay sends ONU 1 the same records, byte for byte.
    assert wait_for(lambda: last in map(tlvs, set_frames(sim)), 30), set_frames(sim)
    frames = list(map(tlvs, set_frames(sim)))
    assert sent == [f for f in frames if f in sent], frames
    c = cli_admin(cli_telnet)
    assert [cli_run(c, r, ROOT) for r in REPORTS] == before
