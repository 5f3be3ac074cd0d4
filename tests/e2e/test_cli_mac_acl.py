"""The switch's MAC table, port mirroring and ACLs on the command line, over
telnet against the running unit with olt-sim's ONUs online: listings and
static entries checked against the simulated switch's L2 table, mirroring
and ACL drops against frames on the switch wire, and a switch file of these
settings replayed at start-up giving the same reports and tables."""
import re
import time

from scapy.layers.inet import IP, TCP
from scapy.layers.l2 import ARP, Ether

from conftest import (PROMPT, bits, check_all, cli_admin, cli_login, cli_run, cli_session, cls_rules, dump,
                      wait_for)

A = "00:11:22:33:44:55"
B = "02:00:00:00:00:0b"
C = "02:00:00:00:00:0c"

PORT_HEADER = "Index  MacAddr               VLAN        State         Dest-port"
HEADER = "Index       MacAddr               VLAN        State         Dest-port"


def links_up(w, *ports):
    for p in ports:
        assert w.ctl(f"link {p} up") == "ok"


def l2(w, mac):
    return [l for l in dump(w, "l2") if l.startswith(f"l2 {mac} ")]


def row(n, mac, vlan, state, port):
    return f"{n:<5}\t{mac.replace(':', '-')}    {vlan:<13}{state:<12}ge-{port}         "


def test_mac_table_listings_static_entries_and_mirroring(units, wire, cli_telnet):
    u = units(onus=2)
    w, op = wire, u.op
    links_up(w, 17, 21, 22, 23, 24)
    cli = cli_session(cli_telnet)

    # Hosts learned on ge1 and ge5, one entry on VLAN 4095 and one multicast group on ge2.
    w.send(21, Ether(dst="ff:ff:ff:ff:ff:ff", src=A) / ARP())
    w.send(17, Ether(dst="ff:ff:ff:ff:ff:ff", src=B) / ARP())
    assert wait_for(lambda: l2(w, A) and l2(w, B)), dump(w, "l2")
    assert op(f"bcm_l2_addr_add 0 {C} 4095 22 0") == "ok 0"
    op("bcm_mcast_join 0 01:00:5e:01:02:03 1 22")
    assert any(l.startswith("mcast 01:00:5e:01:02:03 ") for l in dump(w, "mcast")), dump(w, "mcast")
    listing = cli.run("show mac-address-table all")
    assert listing[0] == PORT_HEADER
    assert listing[1] == row(1, A, 1, "Learned", 1), listing
    assert listing[2] == row(2, C, 1, "Learned", 2), listing
    assert row(3, B, 1, "Learned", 5) in listing, listing
    assert [int(l.split("\t")[0]) for l in listing[1:]] == list(range(1, len(listing)))
    assert not any("01-00-5e" in l for l in listing)
    by_vlan = [l.split("\t", 1)[1] for l in cli.run("show mac-address-table vlan 1")[1:]]
    assert row(0, C, 1, "Learned", 2).split("\t", 1)[1] in by_vlan, by_vlan

    # Static entries of a GE port: the saved list keeps one per MAC and VLAN.
    assert cli.run("swport ge2", "epon(GE-2)# ") == []
    assert cli.run("mac-address static 00-11-22-33-44-66 vlan 1") == []
    assert cli.run("mac-address static 01-00-5E-00-00-01 vlan 1") == ["Error: Invalid unicast mac address!"]
    assert cli.run("exit", "epon# ") == []
    assert cli.run("show mac-address-table static") == [HEADER, row(1, "00:11:22:33:44:66", 1, "Static", 2)]
    assert cli.run("swport ge3", "epon(GE-3)# ") == []
    assert cli.run("mac-address static 00-11-22-33-44-66 vlan 1") == []
    assert cli.run("exit", "epon# ") == []
    assert op("swStaticMacList") == "ok 00:11:22:33:44:66 1 23 32"
    assert [l.split()[3] for l in l2(w, "00:11:22:33:44:66")] == ["port=23"]
    assert cli.run("reset mac-address-table static") == []
    assert cli.run("show mac-address-table static") == [HEADER]
    assert op("swStaticMacList") == "ok "
    assert l2(w, "00:11:22:33:44:66") == []

    # Mirroring: ingress of ge1 and ge5 copied to ge4.
    assert cli.run("mirror admin enable") == ["\tSet switch mirror enable successful !"]
    assert cli.run("mirror dest_port none") == ["\tSet switch mirror destnation ge0 successful!"]
    assert cli.run("mirror dest_port ge4") == ["\tSet switch mirror destnation ge4 successful!"]
    assert cli.run("mirror source_port ge1 ingress") == ["\tSet switch mirror source ge1 successful!"]
    assert cli.run("mirror source_port ge5 ingress") == ["\tSet switch mirror source ge5 successful!"]
    assert cli.run("show mirror") == [
        "==================== SWITCH MIRROR CONFIG ====================", "  Admin              : enable",
        "  destnationPort     : ge4", "  sourceIngressPorts : ge5 ge1 ", "  sourceEgressPorts  : ", ""]
    assert f"dest=24 ingress={bits(17, 21):#x} egress=0x0" in dump(w, "mirror")[0]
    # A host on ge2, then a frame to it from ge1: switched to ge2 alone, copied to ge4.
    w.send(22, Ether(dst="ff:ff:ff:ff:ff:ff", src="02:00:00:00:00:22") / ARP())
    assert wait_for(lambda: l2(w, "02:00:00:00:00:22"))
    w.send(21, Ether(dst="02:00:00:00:00:22", src=A) / ARP(op=2, psrc="10.9.9.9"))
    marked = lambda port: [f for f in w.frames(port) if ARP in f and f[ARP].psrc == "10.9.9.9"]
    assert wait_for(lambda: marked(22) and marked(24))
    time.sleep(0.2)
    assert marked(23) == [] and len(marked(24)) == 1


def test_two_sessions_list_at_once_each_numbered_alone(units, cli_telnet):
    u = units(onus=2)
    for i in range(200):
        assert u.op(f"bcm_l2_addr_add 0 02:00:00:00:{i >> 8:02x}:{i & 0xFF:02x} 1 23 0") == "ok 0"
    sessions = []
    for _ in range(2):
        c = cli_telnet(rows=400, cols=120)
        cli_login(c, "admin", "vetch")
        sessions.append(c)
    for c in sessions:
        c.send("show mac-address-table port ge3\r")
    def numbered(n):
        c = sessions[n]
        c.expect(PROMPT)
        rows = [l for l in c.before.replace("\r\n", "\n").split("\n") if "\t02-00-00-00-" in l]
        assert [int(l.split("\t")[0]) for l in rows] == list(range(1, 201))
    check_all([0, 1], numbered, lambda n: f"session {n + 1}")


SWITCH_LINES = [
    "mac-address aging 100",
    "mirror admin enable",
    "mirror dest_port ge4",
    "mirror source_port ge1 ingress",
    "mirror source_port ge5 ingress",
]
ACL_TYPED = [
    ("acl 5001", "epon(acl-link-5001)# "),
    ("rule 2", None),
    ("rule 2 action deny", None),
    ("rule 2 match dst-mac 00-0a-7e-01-02-03 00-00-00-ff-ff-ff", None),
    ("rule 2 match eth-type 0x88a8", None),
    ("exit", "epon# "),
]
STATIC_BLOCK = ["swport ge2", "mac-address static 00-11-22-33-44-66 vlan 1", "exit"]
REPORTS = ["show acl all", "show mirror", "show mac-address-table static", "show mac-address aging"]


def state(cli, w):
    shows = {line: cli.run(line) for line in REPORTS}
    tables = {"mirror": dump(w, "mirror")}
    # Entry ids follow the order of creation, which the start-up and the replay interleave.
    tables["field"] = sorted(re.sub(r"^entry \d+ ", "entry ", l) for l in dump(w, "field"))
    tables["l2"] = [l for l in dump(w, "l2") if "flags=0x20" in l or l.startswith("l2 age=")]
    return shows, tables


def test_acl_commands_filter_frames_and_replay(units, wire, cli_telnet, unit_root):
    u = units(onus=2)
    w, op = wire, u.op
    links_up(w, 21, 22, 23)
    cli = cli_session(cli_telnet)

    assert cli.run("acl 3000", "epon(acl-adv-3000)# ") == ["  Create 1 ACL(s) success"]
    assert cli.run("rule 1") == ["  Create 1 rule(s) success"]
    assert cli.run("rule 1 match dst-port 80") == ["Ip-protocol UDP or TCP not config."]
    assert cli.run("rule 1 match ip-protocol tcp") == []
    assert cli.run("rule 1 match dst-port 80") == []
    assert cli.run("rule 1 action deny") == []
    assert cli.run("exit", "epon# ") == []
    assert cli.run("swport ge1", "epon(GE-1)# ") == []
    assert cli.run("packet-filter install 3000") == ["  Bound ACL 3000 to ge-1 success."]
    assert cli.run("exit", "epon# ") == []
    drops = [l for l in dump(w, "field") if " a39(0,0)" in l and " q28=0x50/" in l]
    assert len(drops) == 1 and f"q13={bits(21):#x}/" in drops[0], drops

    tcp = Ether(dst=B, src=A) / IP(src="10.0.0.1", dst="10.0.0.2")
    w.send(21, tcp / TCP(sport=1234, dport=80))
    w.send(21, tcp / TCP(sport=1234, dport=81))
    w.wait(23, 1)
    time.sleep(0.3)
    assert [f[TCP].dport for f in w.frames(23) if TCP in f] == [81]

    assert cli.run("show acl 3000") == [
        "  ACL: 3000", "  Installed on: ge-1 ", "  Rule 1 action: deny",
        "      Match: destination protocol port 80~80", "      Match: ip protocol tcp"]
    assert cli.run("acl 3000", "epon(acl-adv-3000)# ") == ["  ACL 3000 already exists", "  Create 0 ACL(s) success"]
    assert cli.run("no rule all") == ["  Current ACL is installed and can't be changed", "  Remove 0 rule(s) success"]
    assert cli.run("exit", "epon# ") == []
    assert cli.run("acl-del 03000") == ["Input bad value: 03000"]
    assert cli.run("acl 5001", "epon(acl-link-5001)# ") == ["  Create 1 ACL(s) success"]
    assert cli.run("rule 1") == ["  Create 1 rule(s) success"]
    assert cli.run("rule 1 match eth-type 0x88") == ["Parameter length should be 4"]
    assert cli.run("rule 1 match eth-type 0x88zz") == ["Parameter should be hex format! must begin with '0x'"]
    assert cli.run("exit", "epon# ") == []
    for line, prompt in ACL_TYPED:
        cli.run(line, prompt)
    for line in STATIC_BLOCK + SWITCH_LINES:
        cli.run(line)
    typed = state(cli, w)

    # The file as the writers give it: the ACL lines, then the port blocks and settings.
    acl_lines = op("qelSwAclCfgSave").split(" ", 2)[2].rstrip("|").split("|")
    assert "rule 2 match dst-mac 00-0a-7e-01-02-03 00-00-00-ff-ff-ff" in acl_lines, acl_lines
    port_lines = op("qelSwAclPortCfgSave 21").split(" ", 2)[2].rstrip("|").split("|")
    assert port_lines == ["packet-filter install 3000"]
    u.proc.stop()
    u.proc.sim.stop()
    text = acl_lines + ["swport ge1"] + port_lines + ["exit"] + STATIC_BLOCK + SWITCH_LINES
    (unit_root / "mnt" / "sw.cfg").write_bytes("".join(l + "\r\n" for l in text).encode())

    units(onus=2)
    replayed = state(cli_session(cli_telnet), wire)
    # Whole: a difference names every report and table it is in.
    assert replayed[0] == typed[0]
    assert {t: replayed[1][t] for t in typed[1]} == typed[1]
    assert "l2 age=100" in replayed[1]["l2"]
    log = (unit_root / "mnt" / "log.txt").read_text(errors="replace")
    assert "Restore configuration " not in log


OLT = "epon(olt-1)# "


def top_vid(match, action):
    return int.from_bytes(match[28:30], "big") if match[25] == 1 else None


def chip_vids(sim):
    """The top VIDs the chip's port rules match, as one sorted list."""
    return sorted(v for halves in cls_rules(sim, top_vid).values() for v in halves if v is not None)


def test_vlan_translations_of_a_pon_and_their_classifier_rules(units, cli_telnet):
    u = units(onus=2)
    sim = u.proc.sim
    base = chip_vids(sim)
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", OLT)
    assert cli_run(c, "modified-vlan add 100 200") == ""
    assert chip_vids(sim) == sorted(base + [100, 200])
    assert cli_run(c, "modified-vlan add 100 300") == "Configuration already exist.\r\n"
    assert cli_run(c, "show olt 1 modified-vlan") == (
        "Vlan Translation:\r\nc-vid\t  s-vid\r\n-------------------\r\n    100        200\r\n")

    # An odd number of free ids left: the last translation gets its upstream
    # rule but no downstream one, and takes both back.
    cli_run(c, "packet-filter netbios enable")
    vid = 101
    while True:
        before = chip_vids(sim)
        out = cli_run(c, f"modified-vlan add {vid} {vid + 1000}")
        if out:
            break
        vid += 1
    assert out == "%Configure error\r\n"
    assert vid == 104   # ids 31-40: 100 took two, the filter one, 101-103 six
    assert chip_vids(sim) == before
    shown = cli_run(c, "show olt 1 modified-vlan")
    assert f"    {vid - 1}       {vid + 999}\r\n" in shown and f"    {vid} " not in shown
    assert cli_run(c, f"modified-vlan add {vid} {vid + 1000}") == "%Configure error\r\n"

    assert cli_run(c, "modified-vlan del 0100") == "Input bad value: 0100\r\n"
    assert cli_run(c, "modified-vlan del all") == ""
    assert cli_run(c, "show olt 1 modified-vlan") == "Vlan Translation:\r\nc-vid\t  s-vid\r\n-------------------\r\n"
    assert len(chip_vids(sim)) == len(base)

    # One entry goes by its VID whatever the switch's VLAN 100 holds.
    assert cli_run(c, "modified-vlan add 100 200") == ""
    assert cli_run(c, "modified-vlan del 100") == ""
    assert cli_run(c, "show olt 1 modified-vlan") == "Vlan Translation:\r\nc-vid\t  s-vid\r\n-------------------\r\n"
    assert len(chip_vids(sim)) == len(base)
    assert cli_run(c, "modified-vlan del 100") == "Get data error.\r\n"
