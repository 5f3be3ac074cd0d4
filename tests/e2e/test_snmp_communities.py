"""The agent's communities against net-snmp's reader: a community the rule
takes is one the agent answers to, whole and alone, after the agent reads
its file again and after a restart; one it cannot read ("#" first, or the
option "-v") is refused on both front ends and in a stored line; the factory
communities pass the same rule, and the destinations' lines carry the
factory read community; a file the library finds an error in is replaced,
and the system log says why."""
import subprocess

import pytest

from conftest import (SNMPD_DEFAULT, SNMPD_OWN, START_WAIT, cli_session, snmp_answers, snmp_cmd, snmp_set,
                      unit_started, wait_agent, wait_for, wait_snmp)

P = ".1.3.6.1.4.1.47163.1.3"
COMMUNITY_OID = [P + ".1.2.5.0", P + ".1.2.6.0"]  # snmpReadCommunity, snmpRWCommunity
KEYWORD = ["rocommunity", "rwcommunity"]
MTU = P + ".1.1.9.0"
TRAP_DST = P + ".1.2.8.0"  # trapDstIpAddr1
REFUSED_HASH = 'Set snmp community failed: a community cannot begin with "#"!'
REFUSED_V = 'Set snmp community failed: a community cannot be "-v"!'

# The printable characters besides letters and digits.
PUNCTUATION = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"
# Those a community cannot hold, and the one it cannot begin with.
NEVER, NOT_FIRST = "\"'\\", "#"
# The characters after whose communities the unit restarts: those a command
# line or a reader may take for more than a character.
RESTART_AFTER = "!#-;?|~"
# Whole words a reader may take for an option, two taken ones to a restart;
# the one it cannot take as a community.
WORDS = [["-V", "-c"], ["-Cn", "-s"], ["-v", "-"]]
NOT_WORD = "-v"


def table():
    """Rows of communities holding, ending in and beginning with each
    character, each distinct and no prefix of another, then the whole words;
    whether the unit restarts after the row."""
    return ([(ch in RESTART_AFTER, [f"h{n}{ch}x", f"e{n}x{ch}", f"{ch}b{n}"]) for n, ch in enumerate(PUNCTUATION)] +
            [(True, row) for row in WORDS])


def hexed(text):
    return text.encode().hex()


def log_text(root):
    path = root / "mnt" / "log.txt"
    return path.read_text(errors="replace") if path.exists() else ""


def stopped(p):
    p.stop()
    p.sim.stop()


def test_a_community_the_agent_cannot_read_is_refused(start_qelolt, unit_root, ports, cli_telnet):
    p = start_qelolt()
    port = ports["snmp"]
    assert wait_agent(p, port, "garnet"), p.output()[-3000:]
    cli = cli_session(cli_telnet)
    assert cli.run("system snmp community read-only opsR1") == []
    assert cli.run("system snmp community read-write opsW1") == []
    assert any("Done" in l for l in cli.run("system save all"))
    assert wait_snmp(port, "opsW1")
    conf = (unit_root / "mnt" / "snmpd.conf").read_text()

    for index, value in ((1, "#w8"), (0, "#r8"), (1, "-v"), (0, "-v")):
        rc, out = snmp_set(port, COMMUNITY_OID[index], "s", value, community="opsW1")
        assert rc != 0 and "Reason: wrongValue" in out, (value, out)
    assert cli.run('system snmp community read-write "#w"') == [REFUSED_HASH]
    assert cli.run('system snmp community read-only "#"') == [REFUSED_HASH]
    assert cli.run("system snmp community read-write -v") == [REFUSED_V]
    assert cli.run('system snmp community read-only "-v"') == [REFUSED_V]
    # A "#" inside or at the end stays taken.
    assert cli.run("system snmp community read-write wr#9") == []
    assert cli.run('system snmp community read-write "x#"') == []
    assert wait_snmp(port, "x#")
    assert snmp_set(port, COMMUNITY_OID[1], "s", "opsW1", community="x#")[0] == 0

    # The manager keeps its communities, the factory ones stay out.
    assert wait_for(lambda: snmp_set(port, MTU, "i", "2021", community="opsW1")[0] == 0, 10)
    assert snmp_answers(port, "opsR1")
    assert [c for c in ("lantern", "garnet", "#w8", "#r8", "#w", "x#", "-v") if snmp_answers(port, c, timeout=0.5)] == []
    assert (unit_root / "mnt" / "snmpd.conf").read_text() == conf
    assert "snmpd.conf replaced" not in log_text(unit_root)


def test_every_community_the_rule_takes_is_the_one_the_agent_answers(start_qelolt, unit_root, ports, cli_telnet):
    """The table set in turn, read-only and read-write alternately, over SNMP
    with the read-write community in force; restarts from the stored lines
    alone (the agent's file removed) after the last two of some characters."""
    port = ports["snmp"]
    conf = unit_root / "mnt" / "snmpd.conf"
    p = start_qelolt()
    assert wait_agent(p, port, "garnet"), p.output()[-3000:]
    current = ["garnet", "lantern"]
    pending = []   # the snmpget runs of communities that must not answer

    def must_not_answer(*communities):
        for c in communities:
            if c and c not in current:
                argv = ["snmpget", "-v2c", "-c", c, "-On", "-r0", "-t", "1", f"udp:127.0.0.1:{port}",
                        ".1.3.6.1.2.1.1.3.0"]
                pending.append((c, subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                                    text=True)))

    def restart():
        nonlocal p
        assert any("Done" in l for l in cli_session(cli_telnet).run("system save all"))
        stopped(p)
        conf.unlink()
        p = start_qelolt()
        assert wait_agent(p, port, current[0]), (current, p.output()[-3000:])
        assert snmp_answers(port, current[1])
        must_not_answer("garnet", "lantern")

    taken, refused = 0, []
    for restart_after, row in table():
        for c in row:
            index = taken % 2
            rc, out = snmp_set(port, COMMUNITY_OID[index], "x", hexed(c), community=current[1])
            if rc != 0:
                refused.append((c, "Reason: wrongValue" in out))
                continue
            taken += 1
            old, current[index] = current[index], c
            assert wait_snmp(port, c, 10), f"{c} taken, not answered"
            text = conf.read_text()
            assert f"{KEYWORD[index]} {c} default -V qelepon\n" in text, (c, text)
            must_not_answer(old, c[:-1], c[1:])
        if restart_after:
            restart()
    assert refused == [(c, True) for _, row in table() for c in row
                       if any(ch in c for ch in NEVER) or c.startswith(NOT_FIRST) or c == NOT_WORD], refused
    answered = [c for c, run in pending if "Timeout" not in run.communicate(timeout=60)[0]]
    assert answered == [], answered
    log = log_text(unit_root)
    assert "snmpd.conf replaced" not in log and "Restore configuration" not in log, log


@pytest.mark.parametrize("kind, typed", [("read-only", '"#x"'), ("read-write", "-v")])
def test_a_stored_community_the_agent_cannot_read_is_refused_at_the_replay(start_qelolt, unit_root, ports, kind,
                                                                           typed):
    mnt = unit_root / "mnt"
    text = SNMPD_OWN.format(ro="amber", rw="basalt")
    (mnt / "snmpd.conf").write_text(text)
    (mnt / "sw.cfg").write_bytes(f"system snmp community {kind} {typed}\r\n".encode())
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "amber"), p.output()[-3000:]
    log = log_text(unit_root)
    assert f"Restore configuration failed, cmd:system snmp community {kind} ******** (file /mnt/sw.cfg)" in log, log
    assert (mnt / "snmpd.conf").read_text() == text
    assert "error(s) in config file(s)" not in p.output() and "snmpd.conf replaced" not in log
    assert snmp_answers(ports["snmp"], "basalt") and not snmp_answers(ports["snmp"], "garnet")


def test_a_file_with_an_error_is_replaced_and_the_system_log_says_why(start_qelolt, unit_root, ports):
    mnt = unit_root / "mnt"
    (mnt / "snmpd.conf").write_text(SNMPD_OWN.format(ro="amber", rw="#w8"))
    p = start_qelolt()
    # The library finds the error in its first pass: the second reads the default.
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    assert (mnt / "snmpd.conf").read_text() == SNMPD_DEFAULT
    log = log_text(unit_root)
    lines = [l for l in log.splitlines() if "snmpd.conf" in l or "error(s) in config file(s)" in l]
    assert len(lines) == 3, log
    assert "Blank line following rwcommunity token" in lines[0], lines
    assert lines[1].endswith("net-snmp: 1 error(s) in config file(s)"), lines
    assert lines[2].endswith("snmpd.conf replaced by the default"), lines


@pytest.mark.parametrize("read, write, why", [
    ("#fact", "slate", {"read": 'a community cannot begin with "#"'}),
    ("-v", "-v", {"read": 'a community cannot be "-v"', "write": 'a community cannot be "-v"'}),
    ("amber", "-v", {"write": 'a community cannot be "-v"'}),
], ids=["hash-read", "v-both", "v-write"])
def test_a_factory_community_the_rule_refuses_gives_way_to_the_built_in_one(start_qelolt, unit_root, ports, read,
                                                                            write, why):
    """The built-in community takes the refused one's place, in the
    destinations' lines too, which keep the factory read community when the
    operator sets another."""
    (unit_root / "etc" / "qelolt" / "factory.conf").write_text(
        f"snmp.community.read = {read}\nsnmp.community.write = {write}\n")
    ro = "garnet" if "read" in why else read
    rw = "lantern" if "write" in why else write
    port = ports["snmp"]
    p = start_qelolt()
    assert wait_agent(p, port, ro), p.output()[-3000:]
    conf = unit_root / "mnt" / "snmpd.conf"
    expect = SNMPD_DEFAULT.replace("garnet", ro).replace("rwcommunity lantern", f"rwcommunity {rw}")
    assert conf.read_text() == expect, conf.read_text()
    assert snmp_answers(port, rw)
    log = log_text(unit_root)
    for key, builtin in (("read", "garnet"), ("write", "lantern")):
        assert log.count(f"snmp.community.{key}") == (key in why), log
        if key in why:
            assert f"Factory setting snmp.community.{key} refused ({why[key]}): {builtin} used" in log, log
    assert "#fact" not in log

    assert snmp_set(port, COMMUNITY_OID[0], "s", "opsR1", community=rw)[0] == 0
    assert snmp_set(port, TRAP_DST, "a", "10.0.0.9", community=rw)[0] == 0
    text = conf.read_text()
    assert [l for l in text.splitlines() if l.startswith("trap2sink")] == \
        [f"trap2sink 10.0.0.9 {ro}"] + [f"trap2sink 0.0.0.0 {ro}"] * 3, text
    assert text.count("opsR1") == 1, text
