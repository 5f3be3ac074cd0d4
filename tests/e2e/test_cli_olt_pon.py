"""PON port commands over telnet, against olt-sim: admin, encryption, MPCP,
VLAN pools, the bridge and the packet filters as deny rules at olt-sim, and
their OLT file sections replayed after a restart."""
import pytest

from conftest import (bits, cli_admin, cli_login, cli_run, close_child, cls_pairs, cls_rules, dump)

OLT = "epon(olt-1)# "


@pytest.fixture
def unit(units):
    """A unit without ONUs: these settings are the PON port's."""
    return units(onus=0)


def filter_rule(match, action):
    """(source port or EtherType id, deny) of a rule."""
    src = int.from_bytes(match[84:86], "big") if match[78] == 2 else None
    return src, action[22] == 0


def last_set(sim, api):
    """(key, record) of the last request of the API id olt-sim received."""
    msg = bytes.fromhex(sim.cmd("requests " + api).split()[-1])
    klen = int.from_bytes(msg[28:32], "big")
    return msg[36:36 + klen], msg[36 + klen:]


def test_pon_settings_and_reports(unit, cli_telnet):
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1")
    assert cli_run(c, "encrypt enable") == \
        "Set slot 1 olt 1 encrypt status to Enable successfully. \r\n\r\n"
    key, rec = last_set(sim, "olt_crypto_pon_cfg_set")
    assert int.from_bytes(key[:4], "big") == 0 and int.from_bytes(rec[8:12], "big") == 9996
    assert cli_run(c, "show olt 1 encrypt") == \
        "Slot 1 olt 1 encrypt status: Enable, interval:9996ms.\r\n\r\n"
    assert cli_run(c, "admin") == "Slot 1 olt 1 admin status: Enable.\r\n\r\n"
    assert cli_run(c, "mpcp-config grant periodical 6000") == \
        "Configure slot 1 olt 1 MPCP Grant successfully. \r\n\r\n"
    key, rec = last_set(sim, "olt_mpcp_cfg_set")
    assert (rec[0], int.from_bytes(rec[2:4], "big"), int.from_bytes(rec[4:6], "big")) == (2, 6000, 3076)
    assert cli_run(c, "show olt 1 mpcp-config") == (
        "slot 1 olt 1 MPCP configuration:\r\n\r\n"
        "  grant mode: periodical\r\n"
        "  grant freq: 6000(unit:0.1ms)\r\n"
        "  grant size: 3076(unit:TQ)\r\n"
        "  gate size: 200(unit:TQ)\r\n"
        "  gate tmr: 200(unit:0.1ms)\r\n\r\n")
    assert cli_run(c, "show olt 1 vlan-pool 01") == "Bad value: 01\r\n"
    assert cli_run(c, "mac-address-table aging-time 100") == \
        "Set slot 1 olt 1 bridge cfg successfully! \r\n\r\n"
    assert " Aging time   : 100(s) \r\n" in cli_run(c, "show olt 1 mac-learning")


def test_packet_filters_are_deny_rules_at_the_chip(unit, cli_telnet):
    sim = unit.proc.sim
    base = cls_rules(sim, filter_rule)
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1")
    assert cli_run(c, "packet-filter dhcp enable") == ""
    assert cli_run(c, "packet-filter netbios enable") == ""
    new = {p: r for p, r in cls_rules(sim, filter_rule).items() if base.get(p) != r}
    assert new == {16: [(67, True), (137, True)]}, new
    assert cli_run(c, "packet-filter dhcp disable") == ""
    assert cli_run(c, "packet-filter eoc_mme enable") == ""
    shown = cli_run(c, "show olt 1 packet-filter")
    assert shown.endswith(" 8036 RTK loopback : disable\r\n\r\n\r\n"), shown
    assert " EOC MME : enable\r\n" in shown and " DHCP : disable\r\n" in shown


def test_sections_replayed_after_a_restart(units, unit, cli_telnet, wire, unit_root):
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1")
    for line in ("encrypt enable 9996", "mpcp-config gate 200 300",
                 "vlan-pool 2 start-vlan 100 end-vlan 200", "mac-address-table aging-time 100",
                 "packet-filter dhcp enable", "qinq enable 100 raw-vlan-id-inbound 10-20 ge1"):
        cli_run(c, line)
    reports = [cli_run(c, f"show olt 1 {r}") for r in
               ("encrypt", "mpcp-config", "vlan-pool all", "mac-learning", "packet-filter")] + \
        [cli_run(c, "show qinq 1")]
    assert unit.op("olt_file_write 1").split()[:2] == ["ok", "0"]
    assert (unit_root / "mnt" / "olt-1-1.cfg").read_bytes() == (
        b"olt 1\r\n"
        b"encrypt enable 9996 \r\n"
        b"mpcp-config gate 200 300 \r\n"
        b"vlan-pool 2 start-vlan 100 end-vlan 200 \r\n"
        b"mac-address-table aging-time 100 \r\n"
        b"packet-filter dhcp enable \r\n"
        b"qinq enable 100 raw-vlan-id-inbound 10-20 ge1\r\n"
        b"exit\r\n")
    rules = cls_rules(unit.proc.sim, filter_rule)
    pushes = cls_rules(unit.proc.sim, push_rule)
    vlan = vlan_line(wire, 100)
    close_child(c)
    unit.proc.stop()
    unit.proc.sim.stop()

    again = units(onus=0)
    c = cli_admin(cli_telnet)
    assert [cli_run(c, f"show olt 1 {r}", "epon# ") for r in
            ("encrypt", "mpcp-config", "vlan-pool all", "mac-learning", "packet-filter")] + \
        [cli_run(c, "show qinq 1", "epon# ")] == reports
    assert again.op("kpx_8021Q_vlan_get").split()[1:] == ["0", "1"]
    assert vlan_line(again.wire, 100) == vlan
    assert cls_rules(again.proc.sim, push_rule) == pushes
    assert cls_rules(again.proc.sim, filter_rule) == rules
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert "Restore configuration " not in log


def vlan_line(wire, vid):
    return next((l for l in dump(wire, "vlan") if l.split()[1] == str(vid)), "")


def push_rule(match, action):
    """(top VID low-high, pushed VLAN) of a rule."""
    vids = (int.from_bytes(match[30:32], "big"), int.from_bytes(match[28:30], "big"))
    return vids, int.from_bytes(action[2:4], "big")


def test_qinq_entry_is_a_push_rule_and_a_switch_vlan(unit, cli_telnet):
    sim, wire = unit.proc.sim, unit.wire
    assert unit.op("kpx_8021Q_vlan_get").split()[1:] == ["0", "0"]  # transparent
    base = cls_rules(sim, push_rule)
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1")
    assert cli_run(c, "qinq enable 100 raw-vlan-id-inbound 10-20 ge1") == ""
    line = vlan_line(wire, 100)
    pbmp = int(line.split("pbmp=")[1].split()[0], 16)
    ubmp = int(line.split("ubmp=")[1].split()[0], 16)
    assert pbmp & bits(17, 21) == bits(17, 21) and ubmp & bits(17, 21) == bits(17), line
    assert unit.op("kpx_8021Q_vlan_get").split()[1:] == ["0", "1"]
    new = {p: r for p, r in cls_rules(sim, push_rule).items() if base.get(p) != r}
    assert list(new.values()) == [[((10, 20), 100)]], new
    assert cls_pairs(sim)[16][4] == 2  # in ACL id 31: the first half of PON 1's pair 16
    assert cli_run(c, "show qinq 1") == \
        "=================== QinQ =================== \r\n" \
        " slot-1 olt-1 : s-vlan 100, c-vlan :10-20, uplink port : ge1\r\n\r\n"
    # The same S-VLAN again: "y" replaces it, one ACL id stays in use.
    c.send("qinq enable 100 raw-vlan-id-inbound 30 ge2\r")
    c.expect_exact("Current qinq vid was exist.\r\nDelete it and continue<y/n>?")
    c.send("y\r")
    c.expect_exact("epon(olt-1)# ")
    new = {p: r for p, r in cls_rules(sim, push_rule).items() if base.get(p) != r}
    assert list(new.values()) == [[((30, 30), 100)]], new
    assert cli_run(c, "qinq disable 7") == "qinq vid was not exist.\r\n"
    assert cli_run(c, "qinq enable 200 raw-vlan-id-inbound 10-20,30-40,50-60") == \
        "Enable QinQ fail.\r\n"
    # Refused before the switch is touched: no VLAN 200, and 802.1Q mode kept
    # while S-VLAN 100's entry is in use.
    assert vlan_line(wire, 200) == ""
    assert unit.op("kpx_8021Q_vlan_get").split()[1:] == ["0", "1"]
    assert cli_run(c, "qinq disable 100") == ""
    assert {p: r for p, r in cls_rules(sim, push_rule).items() if base.get(p) != r} == {}

    # The SNMP table's forms (slot 0, PON 0-3): an S-VLAN in use is refused.
    assert unit.op("qelSnmpOltQinQEnable 0 1 1 300 5-6 ge3").split()[:2] == ["ok", "0"]
    assert unit.op("qelSnmpOltQinQEnable 0 1 1 300 7 ge3").split()[:2] == ["ok", "1"]
    assert " slot-1 olt-2 : s-vlan 300, c-vlan :5-6, uplink port : ge3\r\n" in \
        cli_run(c, "show qinq 2")
    assert unit.op("qelSnmpOltQinQDisable 0 1 300").split()[:2] == ["ok", "0"]
    assert unit.op("qelSnmpOltQinQDisable 0 1 300").split()[:2] == ["ok", "1"]


MAC_HEAD = " Index    MAC Address            ONU      VID     Aging(s) \r\n"


def mac_rows(shown):
    """(MAC, ONU column, VID, age) of each entry row of a MAC table report."""
    rows = []
    for line in shown.split("\r\n"):
        f = line.split()
        if len(f) == 5 and f[0].isdigit() and f[1].count(":") == 5:
            rows.append((f[1], f[2], int(f[3]), int(f[4])))
    return rows


def test_fdb_entries_listed_per_onu_and_mac(units, cli_telnet):
    # ONUs 1-3 of PON 1 and ONU 1 of PON 2 are used: three on each PON port,
    # registering together.
    sim = units(onus=3).proc.sim
    # ONU 1 of PON 1 is LLID 0 of port 0, ONU 2 LLID 1; an entry not in use
    # (state 0) and one of another kind are not listed; PON 2's entry is not
    # PON 1's.
    for line in ("0 0 00:11:22:33:44:55 vid=100 age=51", "0 0 00:11:22:33:44:66 vid=200 age=255",
                 "0 0 00:11:22:33:44:77 state=0", "0 0 00:11:22:33:44:88 kind=1",
                 "0 1 00:11:22:33:44:99 vid=7 age=0", "1 0 00:11:22:33:44:aa"):
        assert sim.cmd("fdb add " + line) == "ok"
    c = cli_telnet(rows=200, cols=200)  # the longest report on one page
    cli_login(c, "admin", "vetch")
    assert cli_run(c, "show olt 1 mac-address-table 1", "epon# ") == (
        "========== SLOT 1 OLT 1 ONU 1  MAC Address Table =========== \r\n" + MAC_HEAD +
        " 1        00:11:22:33:44:55      01       100     60  \r\n"
        " 2        00:11:22:33:44:66      01       200     300 \r\n"
        "\r\n===========    2 MAC Address Table Entries Found ===========\r\n\r\n")
    shown = cli_run(c, "show olt 1 mac-address-table", "epon# ")
    assert shown.startswith("============== SLOT 1 OLT 1 MAC Address Table ============== \r\n" + MAC_HEAD)
    assert mac_rows(shown) == [("00:11:22:33:44:55", "01", 100, 60), ("00:11:22:33:44:66", "01", 200, 300),
                               ("00:11:22:33:44:99", "02", 7, 0)]
    assert "===========    3 MAC Address Table Entries Found" in shown
    shown = cli_run(c, "show olt 1 mac-address 00-11-22-33-44-66", "epon# ")
    assert mac_rows(shown) == [("00:11:22:33:44:66", "01", 200, 300)]
    assert "===========    1 MAC Address Table Entries Found" in shown
    # The age follows the aging time; an ONU without entries lists none.
    cli_run(c, "olt 1")
    cli_run(c, "mac-address-table aging-time 100")
    assert [r[3] for r in mac_rows(cli_run(c, "show olt 1 mac-address-table 1"))] == [20, 100]
    assert "===========    0 MAC Address Table Entries Found" in cli_run(c, "show olt 1 mac-address-table 3")

    # More entries than one page of 50: the walk goes on from where the chip says.
    for i in range(60):
        assert sim.cmd(f"fdb add 0 2 02:00:00:00:01:{i:02x} vid={i + 1}") == "ok"
    rows = mac_rows(cli_run(c, "show olt 1 mac-address-table 3"))
    assert [r[2] for r in rows] == list(range(1, 61))

    # The flush empties PON 1's part of the table only.
    assert cli_run(c, "mac-address-table flush") == "Flush slot 1 olt 1 mac address table successfully!\r\n\r\n"
    assert "===========    0 MAC Address Table Entries Found" in cli_run(c, "show olt 1 mac-address-table")
    assert mac_rows(cli_run(c, "show olt 2 mac-address-table")) == [("00:11:22:33:44:AA", "01", 1, 0)]
