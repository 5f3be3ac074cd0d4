"""The system tables of qelolt's agent over the net-snmp tools: the local
users, the PON card, the ONU event log switches and the optical-amplifier
tables. Rows are cached for 3 s: a check "after the reload" waits that long
without reading the table."""
import hashlib
import os
import re
import struct
import time

import pytest

from conftest import (AMPLIFIER_VIEW_CONF, check_all, cli_session, snmp_cmd, snmp_get as get, snmp_refuse_all,
                      snmp_refused, snmp_set as set_, snmp_value as value, wait_agent)

P = ".1.3.6.1.4.1.47163.1.3"
U = P + ".1.7.1.1"
C = P + ".1.5.2.1.1"
L = P + ".1.2.16.2.1.2"
A = ".1.3.6.1.4.1.17409.1.11"
RELOAD = 3.5   # past the 3 s cache of the user, card and log tables


def refused(port, reason, *args):
    """The SET fails with the reason, and the agent still answers."""
    snmp_refused(port, reason, *args)
    assert "Timeout" not in get(port, P + ".1.1.1.0")


def walk(port, base, community="garnet"):
    rc, out = snmp_cmd("snmpwalk", port, community, base)
    assert rc == 0, out
    return [l for l in out.splitlines() if l.startswith(base + ".") and "No more variables" not in l]


def start(start_qelolt, ports):
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    return p, ports["snmp"]


def test_user_table(start_qelolt, ports, cli_telnet):
    """The table is a front end of the accounts the command line logs in with."""
    _, port = start(start_qelolt, ports)
    # The built-in accounts a manager may manage: admin, and the console's guest.
    assert walk(port, U) == [
        f'{U}.2.1 = STRING: "admin"', f'{U}.2.2 = STRING: "guest"', f'{U}.3.1 = ""', f'{U}.3.2 = ""',
        f"{U}.4.1 = Gauge32: 3", f"{U}.4.2 = Gauge32: 1", f"{U}.5.1 = Gauge32: 0", f"{U}.5.2 = Gauge32: 0",
        f"{U}.6.1 = Gauge32: 0", f"{U}.6.2 = Gauge32: 0", f"{U}.7.1 = INTEGER: 1", f"{U}.7.2 = INTEGER: 1"]

    # createAndWait, then within 3 s name, password and active in one request.
    assert set_(port, U + ".7.3", "i", "5")[0] == 0
    rc, out = set_(port, U + ".2.3", "s", "bob", U + ".3.3", "s", "pw1", U + ".7.3", "i", "1")
    assert rc == 0, out
    # createAndGo makes the account at once; without a name or a password it
    # makes nothing.
    refused(port, "inconsistentValue", U + ".7.4", "i", "4")
    refused(port, "inconsistentValue", U + ".3.4", "s", "pw2", U + ".7.4", "i", "4")
    assert "No Such Instance" in get(port, U + ".2.4")
    assert set_(port, U + ".2.4", "s", "carol", U + ".3.4", "s", "pw2", U + ".7.4", "i", "4")[0] == 0
    assert value(port, U + ".2.4") == 'STRING: "carol"'
    assert value(port, U + ".4.4") == "Gauge32: 1"
    # A name another account holds, or a second createAndGo on the row.
    refused(port, "inconsistentValue", U + ".2.5", "s", "bob", U + ".3.5", "s", "x", U + ".7.5", "i", "4")
    refused(port, "inconsistentValue", U + ".7.4", "i", "4")
    # Beyond the five slots: createAndGo refused for want of room,
    # createAndWait taken, made active refused the same way.
    refused(port, "resourceUnavailable", U + ".2.7", "s", "dan", U + ".3.7", "s", "x", U + ".7.7", "i", "4")
    assert set_(port, U + ".7.7", "i", "5")[0] == 0
    refused(port, "resourceUnavailable", U + ".7.7", "i", "1")
    refused(port, "inconsistentValue", U + ".7.7", "i", "4")
    refused(port, "inconsistentValue", U + ".7.3", "i", "5")
    assert value(port, U + ".7.7") == "INTEGER: 3"
    # The built-in account keeps its name; its own name is no change.
    refused(port, "inconsistentValue", U + ".2.1", "s", "boss")
    assert set_(port, U + ".2.1", "s", "admin")[0] == 0
    snmp_refuse_all(port, [
        ("wrongLength", (U + ".2.2", "s", "n" * 16)),
        ("wrongLength", (U + ".3.3", "s", "p" * 16)),
        ("notWritable", (U + ".4.1", "u", "1")),
        ("notWritable", (U + ".1.1", "i", "1")),
        ("notWritable", (U + ".6.1", "u", "1")),
        ("wrongValue", (U + ".7.1", "i", "7")),
        ("wrongType", (U + ".2.1", "i", "1")),
        ("wrongValue", (U + ".2.3", "s", 'a"b')),
        ("wrongValue", (U + ".2.3", "s", "a b")),
    ])

    time.sleep(RELOAD)
    rows = walk(port, U)
    assert f"{U}.4.3 = Gauge32: 1" in rows and f'{U}.3.3 = ""' in rows and f'{U}.2.3 = STRING: "bob"' in rows
    assert f'{U}.2.4 = STRING: "carol"' in rows
    # The waiting row stays until it is made active or destroyed.
    assert f"{U}.7.7 = INTEGER: 3" in rows, rows

    # The accounts are the command line's: listed there, and they log in.
    admin = cli_session(cli_telnet)
    users = admin.run("show system user")
    assert any(l.split() == ["bob", "0"] for l in users) and any(l.split() == ["carol", "0"] for l in users), users
    bob = cli_session(cli_telnet, "bob", "pw1")
    assert bob.run("show system user")[0].startswith("User")
    # An account the command line removes leaves the table.
    assert admin.run("system user delete carol") == []
    time.sleep(RELOAD)
    assert "No Such Instance" in get(port, U + ".2.4")

    # Renamed with a new password through the table, the account logs in so.
    assert set_(port, U + ".2.3", "s", "robert", U + ".3.3", "s", "pw9")[0] == 0
    assert "robert" in " ".join(admin.run("show system user"))
    cli_session(cli_telnet, "robert", "pw9")

    # destroy removes the accounts (the built-in guest too) and ends the
    # waiting row.
    assert set_(port, U + ".7.2", "i", "6", U + ".7.3", "i", "6", U + ".7.7", "i", "6")[0] == 0
    time.sleep(RELOAD)
    assert walk(port, U) == [f'{U}.2.1 = STRING: "admin"', f'{U}.3.1 = ""', f"{U}.4.1 = Gauge32: 3",
                             f"{U}.5.1 = Gauge32: 0", f"{U}.6.1 = Gauge32: 0", f"{U}.7.1 = INTEGER: 1"]
    names = " ".join(admin.run("show system user")).split()
    assert "robert" not in names and "guest" not in names and "admin" in names


def test_operator_row_stays_and_rows_keep_their_index(start_qelolt, unit_root, ports, cli_telnet):
    """Row 1, the operator's account, is neither destroyed nor taken out of
    service; every account keeps its row across a restart."""
    p, port = start(start_qelolt, ports)
    for status in ("6", "2"):
        refused(port, "inconsistentValue", U + ".7.1", "i", status)
    # Refused with a new row in the same request: neither is made.
    refused(port, "inconsistentValue", U + ".2.4", "s", "dora", U + ".3.4", "s", "pw4", U + ".7.4", "i", "4",
            U + ".7.1", "i", "6")
    assert "No Such Instance" in get(port, U + ".2.4")
    assert set_(port, U + ".2.4", "s", "dora", U + ".3.4", "s", "pw4", U + ".7.4", "i", "4")[0] == 0
    assert set_(port, U + ".2.5", "s", "eve", U + ".3.5", "s", "pw5", U + ".7.5", "i", "4")[0] == 0
    rows = [f'{U}.2.1 = STRING: "admin"', f'{U}.2.2 = STRING: "guest"', f'{U}.2.4 = STRING: "dora"',
            f'{U}.2.5 = STRING: "eve"']
    assert walk(port, U + ".2") == rows
    cli_session(cli_telnet)

    p.stop()
    p.sim.stop()
    p, port = start(start_qelolt, ports)
    assert walk(port, U + ".2") == rows
    assert value(port, U + ".7.1") == "INTEGER: 1"
    for status in ("6", "2"):
        refused(port, "inconsistentValue", U + ".7.1", "i", status)
    for user, password in (("admin", "vetch"), ("dora", "pw4")):
        cli_session(cli_telnet, user, password)


# The account file as the unit writes it: a header (the records' offset, the
# form, each account's row a nibble), then ten records of a name, a salt with
# the start of the password's PBKDF2-HMAC-SHA256 and the access word, all
# under TEA with the built-in key.
ACCOUNT_KEY = struct.unpack(">4I", bytes.fromhex("5a3c9e17d2b84f60a1e7c3950b6d28f4"))


def tea(block):
    m, k = 0xFFFFFFFF, ACCOUNT_KEY
    v0, v1 = struct.unpack(">2I", block)
    s = 0
    for _ in range(32):
        s = (s + 0x9E3779B9) & m
        v0 = (v0 + ((((v1 << 4) + k[0]) ^ (v1 + s) ^ ((v1 >> 5) + k[1])))) & m
        v1 = (v1 + ((((v0 << 4) + k[2]) ^ (v0 + s) ^ ((v0 >> 5) + k[3])))) & m
    return struct.pack(">2I", v0, v1)


def account_file(accounts):
    """accounts: (name, password, access, row) in the file's order."""
    image = bytearray(8 + 10 * 36)
    image[0], image[1] = 8, 1
    for i, (name, password, access, row) in enumerate(accounts):
        image[2 + i // 2] |= row << (0 if i % 2 else 4)
        salt = os.urandom(4)
        digest = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, 10000, 12)
        image[8 + i * 36: 8 + (i + 1) * 36] = name.encode().ljust(16, b"\0") + salt + digest + struct.pack(">I", access)
    return b"".join(tea(bytes(image[i:i + 8])) for i in range(0, len(image), 8))


def rows_by_name(port):
    """The table's row of each account."""
    return {line.split('"')[1]: int(line.split(" = ")[0].rsplit(".", 1)[1]) for line in walk(port, U + ".2")}


BUILT_IN = [("root", "tusk418", 0x102, 0), ("debug", "plank907", 0x202, 0)]


def add_user(cli, name, level, password):
    cli.c.send(f"system user add {name} {level}\r")
    for prompt in ("Enter new password", "Confirm new password"):
        cli.c.expect(prompt)
        cli.c.send(password + "\r")
    cli.c.expect_exact("epon# ")


@pytest.mark.parametrize("admin_row, guest_row, accounts", [
    pytest.param(2, 1, BUILT_IN + [("guest", "", 0, 1), ("admin", "vetch", 1, 2)], id="admin-on-row-2"),
    pytest.param(5, 3, BUILT_IN + [("admin", "vetch", 1, 5), ("guest", "", 0, 3)], id="admin-on-row-5"),
    pytest.param(1, 2, None, id="factory"),
])
def test_administrators_stay_out_of_reach(start_qelolt, unit_root, ports, cli_telnet, admin_row, guest_row,
                                          accounts):
    """The table changes only accounts of the guest level it makes: the rows
    of admin, wherever the file's header puts it, and of an administrator made
    on the command line read and refuse every change; no account is taken out
    of service; row 1 is never destroyed."""
    tdb = unit_root / "mnt" / "account.tdb"
    if accounts:
        tdb.write_bytes(account_file(accounts))
    p, port = start(start_qelolt, ports)
    add_user(cli_session(cli_telnet), "boss", 1, "pw8")
    time.sleep(RELOAD)
    rows = rows_by_name(port)
    assert rows["admin"] == admin_row and rows["guest"] == guest_row, rows
    boss_row = rows["boss"]

    stored = tdb.read_bytes()
    binds = {(f"{U}.{col}.{row}", kind, v) for row in (admin_row, boss_row)
             for col, kind, v in ((7, "i", "6"), (7, "i", "2"), (2, "s", "mallory"), (3, "s", "pwX"))}
    binds |= {(f"{U}.7.{guest_row}", "i", "2"), (U + ".7.1", "i", "6"), (U + ".7.1", "i", "2")}
    snmp_refuse_all(port, [("inconsistentValue", b) for b in sorted(binds)])
    assert tdb.read_bytes() == stored
    time.sleep(RELOAD)
    assert rows_by_name(port) == rows
    assert value(port, f"{U}.4.{admin_row}") == value(port, f"{U}.4.{boss_row}") == "Gauge32: 3"

    # An account of the table's own level is still changed and destroyed.
    assert set_(port, U + ".2.4", "s", "temp", U + ".3.4", "s", "pw1", U + ".7.4", "i", "4")[0] == 0
    assert set_(port, U + ".3.4", "s", "pw2")[0] == 0
    cli_session(cli_telnet, "temp", "pw2")
    assert set_(port, U + ".7.4", "i", "6")[0] == 0
    time.sleep(RELOAD)
    assert "No Such Instance" in get(port, U + ".2.4")

    p.stop()
    p.sim.stop()
    p, port = start(start_qelolt, ports)
    assert rows_by_name(port) == rows
    for user, password in (("admin", "vetch"), ("boss", "pw8")):
        cli_session(cli_telnet, user, password)


def test_pon_card_and_log_tables(start_qelolt, unit_root, ports):
    p, port = start(start_qelolt, ports)
    assert value(port, C + ".2.1") == "INTEGER: 17237505"
    assert "No Such Instance" in get(port, C + ".6.1")
    ticks = int(re.search(r"\((\d+)\)", value(port, C + ".8.1")).group(1))
    assert abs(ticks - int(time.clock_gettime(time.CLOCK_BOOTTIME)) * 100) < 1000
    assert value(port, C + ".9.1") == "INTEGER: 2"
    snmp_refuse_all(port, [
        ("wrongValue", (C + ".9.1", "i", "1")),
        ("wrongValue", (C + ".9.1", "i", "7")),
        ("notWritable", (C + ".7.1", "i", "4")),
        ("notWritable", (C + ".1.1", "i", "1")),
        ("(genError)", (C + ".6.1", "i", "1")),   # no object
        ("noCreation", (C + ".9.2", "i", "6")),
    ])
    assert set_(port, C + ".9.1", "i", "6")[0] == 0
    # Replay: the four OLT files go through the script runner.
    (unit_root / "mnt" / "olt-1-2.cfg").write_text("no-such-olt-command 7\r\n")
    assert set_(port, C + ".9.1", "i", "5")[0] == 0
    assert "Restore configuration refused, cmd:no-such-olt-command 7" in (unit_root / "mnt" / "log.txt").read_text()

    def reads_1(row):
        assert value(port, f"{L}.{row}") == "INTEGER: 1"
    check_all((1, 2, 3), reads_1)
    assert set_(port, L + ".2", "i", "0")[0] == 0
    refused(port, "wrongValue", L + ".2", "i", "2")
    refused(port, "noCreation", L + ".4", "i", "1")
    time.sleep(RELOAD)
    assert value(port, L + ".2") == "INTEGER: 0"
    assert set_(port, L + ".2", "i", "1")[0] == 0
    assert value(port, L + ".2") == "INTEGER: 1"

    # The default view leaves the amplifier tables out.
    def out_of_view(oid):
        assert "No Such Object" in get(port, oid)
    check_all((A + ".7.1.2.1", A + ".4.1.2.1"), out_of_view)

    # Reboot: answered first, then the process ends.
    rc, out = set_(port, C + ".9.1", "i", "2")
    assert rc == 0 and f"{C}.9.1 = INTEGER: 2" in out, out
    assert p.exited() is not None
    assert "System restart by Web/Ems!" in (unit_root / "mnt" / "log.txt").read_text()


def test_amplifier_tables(start_qelolt, unit_root, ports):
    (unit_root / "mnt" / "snmpd.conf").write_text(AMPLIFIER_VIEW_CONF)
    _, port = start(start_qelolt, ports)
    power = walk(port, A + ".7")
    assert power == [f"{A}.7.1.{col}.{row} = {form.format(row)}"
                     for col, form in [(1, "INTEGER: {}"), (2, "INTEGER: 0"), (3, "INTEGER: 0"), (4, '""')]
                     for row in range(1, 7)]
    pumps = walk(port, A + ".4")
    assert pumps == [f"{A}.4.1.{col}.{row} = INTEGER: {row if col == 1 else 0}"
                     for col in range(1, 5) for row in range(1, 5)]
    refused(port, "notWritable", A + ".7.1.2.1", "i", "5")
    refused(port, "notWritable", A + ".4.1.3.2", "i", "5")

