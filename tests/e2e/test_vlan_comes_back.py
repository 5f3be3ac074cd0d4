"""A VLAN that exists comes back after `system save all` and a restart, with
or without ports, and qVlanTable answers what it did. VLANs emptied each of
four ways (`member del` of the last port, a GE port's `vlan del`, a row made
by createAndGo without a port list, `qinq disable`) come back with their
unknown-multicast policy; `qinq disable` of a multicast VLAN's VLAN is
refused as `member del` of its last port is, and the multicast VLAN comes
back with its router port. Over SNMP a port list written is the VLAN's ports
(read back, shown, saved, restarted), and createAndGo on an existing VLAN
answers inconsistentValue and changes nothing. One unit and one restart
serve these; a VLAN's policy kept while the 802.1Q mode is off comes back on
a unit of its own, the mode off."""
from types import SimpleNamespace

import pytest

from conftest import snmp_get, snmp_set, unit_factory, wait_for
from test_cfg_round_trip import Cli, blocks, lost_and_gained, replay_problems, save_and_restart

VLAN = ".1.3.6.1.4.1.47163.1.3.2.4.3.1"
MVLAN_LAST = "Vlan 800 is in use as a multicast VLAN, its last member port can't be deleted."
# The four ways a VLAN is left without ports, each with a policy other than the mode's.
EMPTIED = {
    601: (["vlan 601", "member add ge1", "member del ge1", "exit"], "discard"),
    602: (["swport ge2", "vlan add 602 tag", "vlan del 602", "exit"], "discard"),
    603: (None, "discard"),   # qVlanRowStatus createAndGo, no port list
    604: (["olt 1", "qinq enable 604 raw-vlan-id-inbound 100 ge3", "qinq disable 604", "exit"], "discard"),
}


def lists(port, vid):
    return [snmp_get(port, f"{VLAN}.{col}.{vid}").split(" = ", 1)[-1] for col in (2, 3)]


def shows(cli):
    out = {}
    for vid in [*EMPTIED, 620, 450, 800]:
        out[f"show vlan {vid}"] = cli.run(f"show vlan {vid}")
        out[f"policy {vid}"] = cli.run(f"show igmp multicast-unknown vlan {vid}")
    out["router-port"] = cli.run("show igmp router-port vlan 800")
    out["mvlans"] = cli.run("show running-config switch")
    out["qinq"] = cli.run("show qinq 1")
    return out


@pytest.fixture(scope="module")
def trip(tmp_path_factory):
    t = SimpleNamespace()
    with unit_factory(tmp_path_factory) as factory:
        unit = factory(binary="qelolt", onus=0, agent=True)
        port = unit.launcher.ports["snmp"]
        cli = Cli(unit.ports["telnet"])
        cli.run("swmode vlan enable")
        t.answers = {}
        for vid, (lines, policy) in EMPTIED.items():
            if lines is None:
                t.answers[vid] = [snmp_set(port, f"{VLAN}.4.{vid}", "i", "4")]
            else:
                t.answers[vid] = [cli.run(l) for l in lines]
            t.answers[vid] += [cli.run(l) for l in (f"vlan {vid}", f"igmp multicast-unknown policy {policy}", "exit")]

        # A multicast VLAN on a QinQ S-VLAN: the disable would empty it.
        for line in ("olt 1", "qinq enable 800 raw-vlan-id-inbound 200 ge2", "exit",
                     "multicast-vlan 800", "igmp router-port ge2", "exit"):
            cli.run(line)
        cli.run("olt 1")
        t.disable = cli.run("qinq disable 800")
        cli.run("exit")

        # qVlanTable: VLAN 620 with ge1 tagged and ge2 untagged; its egress list set to ge1 alone.
        for line in ("vlan 620", "member add ge1 tag", "member add ge2", "exit",
                     "vlan 450", "member add ge1 tag", "exit"):
            cli.run(line)
        t.list_set = snmp_set(port, f"{VLAN}.2.620", "x", "80")
        t.list_read = lists(port, 620)
        # createAndGo on VLAN 450, which exists: refused, nothing changes.
        t.create = snmp_set(port, f"{VLAN}.2.450", "x", "C0000000", f"{VLAN}.4.450", "i", "4")
        # The table shows VLAN 450 once its rows are read again: its cache is loaded again after
        # 3 s without a read, so the reads wait longer than that between them.
        assert wait_for(lambda: "No Such" not in lists(port, 450)[0], 10, 3.5)
        t.create_read = lists(port, 450)

        r = save_and_restart(factory, unit, cli, lambda u, c: (shows(c), {v: lists(port, v) for v in (620, 450)}),
                             binary="qelolt", onus=0, agent=True)
        (t.before, t.lists_before), (t.after, t.lists_after) = r.before, r.after
        t.save, t.log = r.save, r.log
        t.file = (r.unit.root / "mnt" / "sw.cfg").read_text(errors="replace").replace("\r\n", "\n")
        yield t


@pytest.mark.parametrize("vid", list(EMPTIED))
def test_emptied_vlan_comes_back_with_its_policy(trip, vid):
    assert not [a for a in trip.answers[vid] if "rror" in str(a) or "fail" in str(a)], trip.answers[vid]
    shown = trip.before[f"show vlan {vid}"]
    assert f"VLAN ID: {vid}" in shown and shown.count("    none") == 2, shown
    policy = EMPTIED[vid][1]
    assert policy in " ".join(trip.before[f"policy {vid}"]), trip.before[f"policy {vid}"]
    assert f"vlan {vid}\nexit\n" in trip.file
    assert f"vlan {vid}\nigmp multicast-unknown policy {policy}\nexit\n" in trip.file
    for key in (f"show vlan {vid}", f"policy {vid}"):
        assert trip.after[key] == trip.before[key], key


def test_qinq_disable_of_a_multicast_vlans_vlan_is_refused(trip):
    assert trip.disable == [MVLAN_LAST], trip.disable
    assert "s-vlan 800" in " ".join(trip.before["qinq"]), trip.before["qinq"]
    assert "ge2" in " ".join(trip.before["router-port"]).lower(), trip.before["router-port"]
    for key in ("show vlan 800", "policy 800", "router-port"):
        assert trip.after[key] == trip.before[key], key


def test_port_list_is_what_was_written(trip):
    rc, out = trip.list_set
    assert rc == 0, out
    assert trip.list_read == ["Hex-STRING: 80 00 00 00", "Hex-STRING: 00 00 00 00"], trip.list_read
    shown = trip.before["show vlan 620"]
    assert shown[shown.index("Tagged ports:") + 1:] == ["    ge-1", "Untagged ports:", "    none"], shown
    assert trip.lists_after[620] == trip.list_read
    assert trip.after["show vlan 620"] == shown


def test_create_and_go_on_an_existing_vlan_changes_nothing(trip):
    rc, out = trip.create
    assert rc != 0 and "inconsistentValue" in out, out
    assert trip.create_read == ["Hex-STRING: 80 00 00 00", "Hex-STRING: 00 00 00 00"], trip.create_read
    shown = trip.before["show vlan 450"]
    assert "ge-2" not in " ".join(shown), shown
    saved = blocks(trip.file.splitlines())
    assert (("swport ge1",), "vlan add 450 tag") in saved
    assert [line for line in saved if line[0] == ("swport ge2",) and "450" in line[1]] == []
    assert trip.lists_after[450] == trip.create_read
    assert trip.after["show vlan 450"] == shown


def test_start_is_clean(trip):
    assert replay_problems(trip.log) == []
    assert lost_and_gained(trip.before["mvlans"], trip.after["mvlans"]) == ([], [])


def test_a_policy_kept_with_the_mode_off_comes_back(tmp_path_factory):
    lines = ["swmode vlan enable", "vlan 702", "member add ge2", "igmp multicast-unknown policy discard", "exit",
             "swmode vlan disable"]
    with unit_factory(tmp_path_factory) as factory:
        unit = factory(binary="qelolt", onus=0)
        cli = Cli(unit.ports["telnet"])
        answers = [cli.run(l) for l in lines]
        r = save_and_restart(factory, unit, cli,
                             lambda _, c: [c.run(l) for l in ("show igmp multicast-unknown vlan 702",
                                                                  "show swmode vlan")],
                             binary="qelolt", onus=0)
    assert [a for a in answers if a] == [], answers
    for policy, mode in (r.before, r.after):
        assert policy == ["Unknown multicast policy of vlan 702 is discard"], policy
        assert mode == ["VLAN  int : Disable"], mode
    assert replay_problems(r.log) == []
