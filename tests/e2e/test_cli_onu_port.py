"""ONU alarms, the PON port's laser checks and the ONU and UNI port features over telnet,
against olt-sim with two ONUs on each PON port: ONU 1 of PON 1 (LLID 0) a CTC ONU with 4 UNIs
and 2 POTS ports, ONU 2 (LLID 1) brought up again answering the vendor extension with a CATV
port. `onu get` shows what an ONU holds, `onu frames` what it was sent, `requests` what the
chip was asked."""
import pytest

from conftest import check_all, cli_admin, cli_run, close_child, unit_log, wait_for

ROOT = "epon# "
OLT = "epon(olt-1)# "
ONU1 = "epon(olt-1/onu-1)# "
ONU2 = "epon(olt-1/onu-2)# "
UNI1 = "epon(olt-1/onu-1/uni-1)# "
UNI2_1 = "epon(olt-1/onu-2/uni-1)# "
# Capabilities: 1 LLID; 4 GE, 2 POTS and 1 CATV port.
CAPS_CATV = "00000000" "01" "000000" "03" "000000000004" "000000020002" "000000080001" "00"
LAO_BLOCK = bytes.fromhex("00000000" "07041010" "30000000")


def held(sim, llid, dialect, branch, leaf, port=None):
    answer = sim.cmd(f"onu get 0 {llid} {dialect} {branch} {leaf}" + (f" {port}" if port else ""))
    assert answer.startswith("ok "), answer
    return answer.split()[1].lower()


def frames(sim, llid):
    return sim.cmd(f"onu frames 0 {llid}").split()[1:]


def with_var(sim, llid, var):
    """The ONU's frames from the host that carry `var` (branch and leaf, hex)."""
    return [f for f in frames(sim, llid) if var in f]


def requests(sim, api):
    return [bytes.fromhex(h) for h in sim.cmd(f"requests {api}").split()[2:]]


def extension_onu(unit, root):
    """ONU 2 of PON 1 linked up again answering the vendor extension, with a CATV port."""
    sim = unit.proc.sim
    online = unit_log(root).count(")online...")
    assert sim.cmd("onu link 0 1 down") == "ok"
    assert wait_for(lambda: "onu-1-1-2 (ctc-30) offline..." in unit_log(root), 10)
    assert sim.cmd("onu tk 0 1 on") == "ok"
    assert sim.cmd(f"onu var 0 1 0xC7 0x0007 {CAPS_CATV}") == "ok"
    assert sim.cmd("onu link 0 1 up") == "ok"
    assert wait_for(lambda: unit_log(root).count(")online...") > online, 20)


@pytest.fixture
def unit(units, unit_root):
    u = units(onus=2)
    extension_onu(u, unit_root)
    return u


def enter(c, *steps):
    """Types each (line, prompt) step; the last prompt."""
    for line, prompt in steps:
        cli_run(c, line, prompt)
    return steps[-1][1]


def test_alarm_settings_and_their_report(unit, cli_telnet):
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    p = enter(c, ("olt 1", OLT), ("onu 1", ONU1))
    # A raise threshold alone: refused before anything is sent.
    before = frames(sim, 0)
    assert cli_run(c, "ctc alarm device onuTempHigh enable 80", p) == "Error: Missing parameter\r\n"
    assert frames(sim, 0) == before
    # State and thresholds, in silence.
    assert cli_run(c, "ctc alarm device onuTempHigh enable 80 70", p) == ""
    assert held(sim, 0, "ctc", "0xC7", "0x0081") == "000100000002"
    assert held(sim, 0, "ctc", "0xC7", "0x0082") == "00010000005000000046"
    assert cli_run(c, "ctc alarm pon-if TempLow disable", p) == ""
    assert held(sim, 0, "ctc", "0xC7", "0x0081") == "010a00000001"
    assert cli_run(c, "ctc alarm port uni 4 EthPortCongestion enable 10 5", p) == ""
    assert cli_run(c, "ctc alarm port pots 2 POTSPortFail enable", p) == ""
    assert "c70081060401" "00000002" in with_var(sim, 0, "c70081")[-1]
    # The frame statistics alarms are accepted and go nowhere.
    before = frames(sim, 0)
    assert cli_run(c, "ctc alarm statistics pon-if downCRCErr enable 1 2", p) == ""
    assert frames(sim, 0) == before
    # A refused threshold after an accepted state: nothing printed, the state stays.
    assert sim.cmd("onu fault 0 0 ctc 0xC7 0x0082 ind 0x86") == "ok"
    assert cli_run(c, "ctc alarm device PowerAlarm enable 1 2", p) == ""
    assert sim.cmd("onu fault 0 0 ctc 0xC7 0x0082 off") == "ok"
    enter(c, ("exit", OLT), ("exit", ROOT))

    device = cli_run(c, "show olt 1 onu 1 ctc alarm device", ROOT)
    assert device == (
        "  Alarm(device)          State   Threshold    ClearingAlarmThreshold\r\n"
        "  onuTempHigh         enable     80           70\r\n"
        "  onuTemplow          disable    0            0\r\n"
        "  PowerAlarm          enable     0            0\r\n"
        "  IADConnectionFail   disable    0            0\r\n"
        "  SleepStatusUpdate   disable    0            0\r\n")
    assert "  TempLow             disable    0            0\r\n" in \
        cli_run(c, "show olt 1 onu 1 ctc alarm pon-if", ROOT)
    port = cli_run(c, "show olt 1 onu 1 ctc alarm port", ROOT).split("\r\n")[:-1]
    assert port[0] == "  Port     Alarm(port)          State   Threshold    ClearingAlarmThreshold"
    assert len(port) == 1 + 20 + 2, port
    assert "  uni-4    EthPortCongestion   enable     10           5" in port
    # Link-up enabled every UNI's loopback alarm.
    assert "  uni-1    EthPortLoopback     enable     0            0" in port
    assert port[-2:] == ["\tpots-1\t  POTSPortFail        disable    0        \t 0",
                         "\tpots-2\t  POTSPortFail        enable     0        \t 0"]
    assert cli_run(c, "show olt 1 onu 1 ctc alarm statistics", ROOT) == ""
    assert cli_run(c, "show olt 1 onu 3 ctc alarm device", ROOT) == "Current ONU is not online.\r\n"


def test_laser_checks(unit, cli_telnet):
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    enter(c, ("olt 1", OLT))
    assert cli_run(c, "optical lao", OLT) == ""
    sent = requests(sim, "olt_om_lao_mode_set")
    assert len(sent) == 2
    # On, then off, each with the parameter block after the switch word.
    assert [m[-16:] for m in sent] == [bytes([0, 0, 0, 1]) + LAO_BLOCK,
                                      bytes([0, 0, 0, 0]) + LAO_BLOCK]
    # Refused: the error line once, the check still switched off.
    assert sim.cmd("result 7 olt_om_lao_mode_set") == "ok"
    assert cli_run(c, "optical lao", OLT) == \
        "Error: Set slot 1 olt 1 lao detecting failed. ret: 7 \r\n\r\n"
    assert sim.cmd("result off") == "ok"
    sent = requests(sim, "olt_om_lao_mode_set")
    assert len(sent) == 4 and sent[-1][-16:-12] == bytes(4)

    # The overlap check: the count of LLIDs and the first of them.
    assert cli_run(c, "optical lol 5 6 7", OLT) == ""
    sent = requests(sim, "olt_om_lol_mode_set")
    assert len(sent) == 2
    def record(case):
        m, on = case
        assert m[-16:] == on.to_bytes(4, "big") + (3).to_bytes(4, "big") + \
            bytes.fromhex("0005000000000000"), m.hex()
    check_all(list(zip(sent, (1, 0))), record, lambda case: ("off", "on")[case[1]])


def test_port_features(unit, cli_telnet):
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    # ONU 1, a CTC ONU: isolation, the vendor extension's settings refused.
    p = enter(c, ("olt 1", OLT), ("onu 1", ONU1))
    assert cli_run(c, "protect enable", p) == " \r\n"
    assert held(sim, 0, "private", "0xC7", "0x0102") == "00"
    assert cli_run(c, "rstp enable", p) == "Not support...\r\n"
    p = enter(c, ("uni 1", UNI1))
    assert cli_run(c, "speed-duplex 100m-full", p) == " \r\n"
    assert held(sim, 0, "private", "0xC7", "0x0104", 1) == "04"
    # Auto-negotiation on, the forced mode kept.
    assert cli_run(c, "speed-duplex auto-nego", p) == " \r\n"
    assert "09000c0400000002" in with_var(sim, 0, "09000c")[-1]
    assert cli_run(c, "storm-ctrl enable broadcast 100", p) == " \r\n"
    assert cli_run(c, "qos egress-shapping 500 strict-priority", p) == "Not support...\r\n"
    assert cli_run(c, "mac-addr-table-clear", p) == "Not support...\r\n"
    enter(c, ("exit", ONU1), ("exit", OLT))

    # ONU 2, the vendor-extension ONU.
    p = enter(c, ("onu 2", ONU2))
    assert cli_run(c, "catv enable", p) == " \r\n"
    assert with_var(sim, 1, "09008c")
    assert cli_run(c, "rstp enable", p) == " \r\n"
    assert held(sim, 1, "tk", "0x07", "0x00C3") == "02"
    p = enter(c, ("uni 1", UNI2_1))
    mode_sets, size_sets = len(with_var(sim, 1, "0700d0")), len(with_var(sim, 1, "070082"))
    assert cli_run(c, "bridge mac-limit 10", p) == " \r\n"
    assert (held(sim, 1, "tk", "0x07", "0x00D0", 1), held(sim, 1, "tk", "0x07", "0x0082", 1)) == \
        ("01", "000a")
    assert len(with_var(sim, 1, "0700d0")) == mode_sets + 1
    assert len(with_var(sim, 1, "070082")) == size_sets + 1
    assert cli_run(c, "bridge mac-limit 0", p) == " \r\n"
    assert held(sim, 1, "tk", "0x07", "0x00D0", 1) == "00"
    assert cli_run(c, "qos egress-shapping 500 strict-priority", p) == " \r\n"
    assert cli_run(c, "qos ingress-policing 800 all", p) == " \r\n"
    enter(c, ("exit", ONU2), ("exit", OLT), ("exit", ROOT))

    assert cli_run(c, "show olt 1 onu 1 protect", ROOT) == "UNI ISOLATE STATE: Enable\r\n"
    assert cli_run(c, "show olt 1 onu 1 uni 1 speed-duplex", ROOT) == \
        " UNI-1 Speed Duplex Mode : 100M Full\r\n"
    assert cli_run(c, "show olt 1 onu 1 uni 5 speed-duplex", ROOT) == \
        "Error: UniPort is not exist!\r\n"
    assert cli_run(c, "show olt 1 onu 1 uni 1 storm-ctrl", ROOT) == (
        " UNI-1 Storm Ctrl Configuration :\r\n  state : enable\r\n  type  : broadcast\r\n"
        "  rate  : 100(kbps)\r\n")
    assert cli_run(c, "show olt 1 onu 1 rstp", ROOT) == "Not support...\r\n"
    assert cli_run(c, "show olt 1 onu 2 catv", ROOT) == "CATV State: Enable\r\n"
    assert cli_run(c, "show olt 1 onu 2 rstp", ROOT) == "ONU Rapid Spanning Tree: enable\r\n"
    assert cli_run(c, "show olt 1 onu 2 uni 1 bridge", ROOT).startswith(
        "  automatic learning entry limit :0\r\n")
    assert cli_run(c, "show olt 1 onu 2 uni 1 qos egress-shapping", ROOT) == (
        "  max traffic ouput rate  :500(kbps)\r\n  schedule algorithm      :strict priority\r\n")
    assert cli_run(c, "show olt 1 onu 2 uni 1 qos ingress-policing", ROOT) == (
        "  max traffic input rate  :800(kbps)\r\n  traffic type            :all\r\n")


def test_mac_tables(unit, cli_telnet):
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    assert sim.cmd("onu macs 0 0 1 3") == "ok"
    assert sim.cmd("onu macs 0 1 2 2") == "ok"
    one = cli_run(c, "show olt 1 onu 1 uni 1 mac-address-table", ROOT).split("\r\n")[:-1]
    assert one[0] == "uni  index              mac     type"
    assert one[1:4] == ["1    1      02:00:00:01:00:00  dynamic",
                        "1    2      02:00:00:01:00:01  dynamic",
                        "1    3      02:00:00:01:00:02  dynamic"], one
    assert one[-1] == "3 mac address found on uni-1(onu-1-1-1)"
    assert cli_run(c, "show olt 1 onu 1 uni 2 mac-address-table", ROOT) == (
        "uni  index              mac     type\r\n0 mac address found on uni-2(onu-1-1-1)\r\n")
    every = cli_run(c, "show olt 1 onu 2 mac-address-table", ROOT).split("\r\n")[:-1]
    assert every[0] == "uni  index              mac     type"
    assert len(every) == 3 and all(r.startswith("2    ") and r.endswith("  dynamic")
                                   for r in every[1:]), every
    assert cli_run(c, "show olt 1 onu 2 uni 1 mac-address-table", ROOT) == \
        "ONU(1/1/2) UNI-1 dynamic mac table is empty.\r\n"


def test_saved_lines_and_their_replay(units, unit_root, cli_telnet):
    unit = units(onus=2)
    extension_onu(unit, unit_root)
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    p = enter(c, ("olt 1", OLT), ("onu 1", ONU1))
    def quiet(line):
        assert cli_run(c, line, p) == ""
    check_all(["ctc alarm device onuTempHigh enable 80 70", "ctc alarm port pots 2 POTSPortFail enable"], quiet)
    assert cli_run(c, "protect enable", p) == " \r\n"
    p = enter(c, ("uni 1", UNI1))
    for line in ("storm-ctrl enable broadcast 100", "speed-duplex 100m-full",
                 "ctc mac-aging-time 100"):
        cli_run(c, line, p)
    p = enter(c, ("exit", ONU1))
    assert cli_run(c, "save", p) == "OK!\r\n"
    p = enter(c, ("exit", OLT), ("onu 2", ONU2))
    assert cli_run(c, "catv disable", p) == " \r\n"
    assert cli_run(c, "rstp disable", p) == " \r\n"
    p = enter(c, ("uni 1", UNI2_1))
    def taken(line):
        assert cli_run(c, line, p) == " \r\n"
    check_all(["bridge mac-limit 10", "qos egress-shapping 500 strict-priority"], taken)
    p = enter(c, ("exit", ONU2))
    assert cli_run(c, "save", p) == "OK!\r\n"
    enter(c, ("exit", OLT), ("exit", ROOT))

    mnt = unit_root / "mnt"
    assert (mnt / "link-1-1-1-1.cfg").read_bytes() == (
        b"olt 1\r\nonu 1\r\nprotect enable\r\n"
        b"ctc alarm device onuTempHigh enable 80 70\r\n"
        b"ctc alarm port pots 2 POTSPortFail enable\r\n"
        b"uni 1\r\nbridge age-time 100\r\nstorm-ctrl enable broadcast 100\r\n"
        b"speed-duplex 100m-full\r\nexit\r\nexit\r\nexit\r\n")
    assert (mnt / "link-1-1-2-1.cfg").read_bytes() == (
        b"olt 1\r\nonu 2\r\ncatv disable\r\nrstp disable\r\n"
        b"uni 1\r\nbridge mac-limit 10\r\nqos egress-shapping 500 strict-priority\r\nexit\r\n"
        b"exit\r\nexit\r\n")

    reports = ["show olt 1 onu 1 ctc alarm device", "show olt 1 onu 1 ctc alarm port",
               "show olt 1 onu 1 protect", "show olt 1 onu 1 uni 1 storm-ctrl",
               "show olt 1 onu 1 uni 1 speed-duplex", "show olt 1 onu 2 catv",
               "show olt 1 onu 2 rstp", "show olt 1 onu 2 uni 1 bridge",
               "show olt 1 onu 2 uni 1 qos egress-shapping"]
    before = [cli_run(c, r, ROOT) for r in reports]
    # The sets as the ONUs received them: alarms, isolation, storm, speed, aging; GPIO,
    # spanning tree, forwarding mode, table size, shaping.
    ctc_vars = ["c70081", "c70082", "c70102", "c70013", "c70104", "c70019"]
    tk_vars = ["09008c", "0700c3", "0700d0", "070082", "0700b8"]
    sets = lambda: ({v: with_var(sim, 0, v)[-1:] for v in ctc_vars},
                    {v: with_var(sim, 1, v)[-1:] for v in tk_vars})
    typed = sets()
    assert all(typed[0].values()) and all(typed[1].values()), typed
    close_child(c)
    unit.proc.stop()
    sim.stop()

    again = units(onus=2)
    sim = again.proc.sim
    extension_onu(again, unit_root)
    c = cli_admin(cli_telnet)
    assert wait_for(lambda: [cli_run(c, r, ROOT) for r in reports] == before, 30), \
        [cli_run(c, r, ROOT) for r in reports]
    assert sets() == typed
