"""The OLT branch's link, chip, optics and encryption tables of qelolt's agent
over the net-snmp tools, with olt-sim's two ONUs on each PON port online:
golden walks, every SET path and its refusal, and below them what olt-sim
was asked. llidConfigTable rows stay as loaded while the table is read;
they are rebuilt after 5 s without a read (or four time-outs after the load)."""
import time

import pytest

from conftest import (check_all, golden_walk, set_cases, snmp_cmd, snmp_get as get, snmp_refused as refused,
                      snmp_set as set_, snmp_value as value, wait_for, walk_objects, watch_cache_cap)

P = ".1.3.6.1.4.1.47163.1.3"
LC = P + ".3.12.1.1"       # llidConfigTable entry


def start(factory):
    """Two ONUs online on each PON port (LLIDs 0 and 1: ONU ids 1 and 2)."""
    return factory(onus=2, binary="qelolt", switch_wire=False, agent=True)


@pytest.fixture
def unit(units):
    return start(units)


@pytest.fixture(scope="class")
def llid_config(shared_units):
    """A unit of its own for llidConfigTable's walk and refusals, which change nothing."""
    return start(shared_units)


# ---- llidConfigTable ----

class TestLlidConfig:
    """llidConfigTable's walk and refusals, on a unit of their own."""

    def test_llid_config_golden_walk(self, llid_config):
        golden_walk(llid_config.port, "llidConfigTable")

    @pytest.mark.parametrize("reason, args", set_cases(LC, [
        ("wrongValue", (LC + ".6.1.1.257", "i", "65536")),
        ("wrongValue", (LC + ".6.1.1.257", "i", "-1")),
        ("wrongValue", (LC + ".7.1.1.257", "i", "0")),
        ("wrongValue", (LC + ".7.1.1.257", "i", "17")),
        ("wrongValue", (LC + ".10.1.1.257", "i", "1")),
        ("wrongValue", (LC + ".10.1.1.257", "i", "7")),
        ("wrongType", (LC + ".9.1.1.257", "i", "5")),
        ("notWritable", (LC + ".4.1.1.257", "x", "000a5e000009")),
        ("notWritable", (LC + ".2.1.1.257", "u", "3")),
        ("noCreation", (LC + ".6.1.1.258", "i", "1")),
    ]))
    def test_llid_config_refusals(self, llid_config, reason, args):
        llid_config.refused(reason, *args)

    def test_llid_config_commit_refusals(self, llid_config):
        unit, port = llid_config, llid_config.port
        # Inside the ranges every setting is refused by the commit, named by its
        # first column, and keeps its value.
        refused(port, "(genError)", LC + ".6.1.1.257", "i", "100")
        assert "llidConfigTable column keyChangeTimer commit failed" in unit.p.output()
        assert value(port, LC + ".6.1.1.257") == "INTEGER: 0"
        refused(port, "(genError)", LC + ".10.1.2.513", "i", "3", LC + ".7.1.2.513", "i", "2")
        assert "llidConfigTable column llidBridgeType commit failed" in unit.p.output()
        assert "llidConfigTable column llidOperation commit failed" not in unit.p.output()
        refused(port, "(genError)", LC + ".9.1.4.513", "u", "7")
        assert "llidConfigTable column crossConnectLinkId commit failed" in unit.p.output()
        assert value(port, LC + ".9.1.4.513") == "Gauge32: 0"
        unit.answers()


def test_llid_config_rows_stay_while_read(unit):
    port, sim = unit.port, unit.sim
    rows = lambda: [l.split(" = ")[0][len(LC) + 3:] for l in walk_objects(port, LC + ".3")]
    assert rows()[:2] == ["1.1.257", "1.1.513"]

    def read(n):
        # A row there from the start in the same GET: the request reads the table.
        rc, out = snmp_cmd("snmpget", port, "garnet", f"{LC}.3.1.1.257", f"{LC}.3.1.1.{769 + 256 * n}")
        assert rc == 0 and f"{LC}.3.1.1.257 = " in out, out
        return "No Such Instance" not in out

    def add(n):
        assert sim.cmd(f"onu add 0 {5 + n}") == "ok"
    # A fresh ONU on PON 1 (the next id): read every half second, the table
    # keeps its rows until the age cap, four time-outs (20 s) after the load.
    n = watch_cache_cap(5, read, add, ready=lambda n: unit.online() >= 9 + n)
    # Gone unread for 5 s, the table shows what changed at once.
    assert sim.cmd(f"onu add 0 {6 + n}") == "ok"
    assert wait_for(lambda: unit.online() >= 10 + n, 20)
    time.sleep(5.5)
    assert rows()[:n + 5] == ["1.1.257", "1.1.513"] + [f"1.1.{769 + 256 * i}" for i in range(n + 2)] + ["1.2.257"]


# ---- llidSlaTable, slaWeightTable ----

SLA = P + ".3.12.3.1.1"
HEAD = 36   # the chip request's header, before its key


def sent(sim, api):
    """The requests of an API id olt-sim kept (the last 32), as bytes."""
    return [bytes.fromhex(h) for h in sim.cmd(f"requests {api}").split()[2:]]


def up_sla(msg):
    """(port, LLID, FIR, CIR, PIR, weight) of an upstream SLA request."""
    w = lambda at, n=4: int.from_bytes(msg[HEAD + at:HEAD + at + n], "big")
    return w(0), w(4), w(8), w(12), w(16), w(20, 2)


class TestLlidSlaWalks:
    """The SLA tables' walks, on a unit of their own."""

    @pytest.fixture(scope="class")
    def walked(self, shared_units):
        return start(shared_units)

    @pytest.mark.parametrize("table", ["llidSlaTable", "slaWeightTable"])
    def test_llid_sla_golden_walk(self, walked, table):
        golden_walk(walked.port, table)

    def test_sla_weight_table_has_no_row(self, walked):
        assert "No Such Instance" in get(walked.port, P + ".3.12.3.2.1.1.1.1.257.1")


def test_llid_sla_sets(unit):
    port, sim, out = unit.port, unit.sim, unit.p.output
    llid = int(value(port, LC + ".2.1.1.257").split()[1])
    up = lambda: up_sla(sent(sim, "olt_dba_upstream_sla_cfg_set")[-1])
    # The upstream row: FIR 0, the row's CIR and PIR, the stored weight.
    assert set_(port, SLA + ".1.1.1.257.1", "i", "50000")[0] == 0
    assert up() == (0, llid, 0, 50000, 1000000, 1)
    assert set_(port, SLA + ".2.1.1.257.1", "i", "100000")[0] == 0
    assert up() == (0, llid, 0, 50000, 100000, 1)
    # What the `sla upstream` line cannot carry is refused before anything is
    # sent: a CIR of 0, a PIR under 512, a CIR above the PIR.
    count = len(sent(sim, "olt_dba_upstream_sla_cfg_set"))
    unit.refuse_all([
        ("wrongValue", (SLA + ".1.1.1.257.1", "i", "0")),
        ("wrongValue", (SLA + ".2.1.1.257.1", "i", "511")),
        ("inconsistentValue", (SLA + ".1.1.1.257.1", "i", "100001")),
    ])
    assert len(sent(sim, "olt_dba_upstream_sla_cfg_set")) == count
    # delaySensitive always fails, after the SLA of its request went out.
    refused(port, "(genError)", SLA + ".2.1.1.257.1", "i", "200000", SLA + ".3.1.1.257.1", "i", "2")
    assert up() == (0, llid, 0, 50000, 200000, 1)
    assert "llidSlaTable column delaySensitive commit failed" in out()
    assert "llidSlaTable column maxAllowedBW commit failed" not in out()

    # The downstream row: a rate and burst, then disabled: the full rate.
    assert set_(port, SLA + ".2.1.1.257.2", "i", "500000", SLA + ".4.1.1.257.2", "i", "128")[0] == 0
    time.sleep(3.5)
    assert value(port, SLA + ".2.1.1.257.2") == "INTEGER: 500000"
    assert value(port, SLA + ".4.1.1.257.2") == "INTEGER: 128"
    assert set_(port, SLA + ".5.1.1.257.2", "i", "2")[0] == 0
    assert value(port, SLA + ".5.1.1.257.2") == "INTEGER: 2"   # the row until the reload
    time.sleep(3.5)
    assert value(port, SLA + ".2.1.1.257.2") == "INTEGER: 1000000"
    assert value(port, SLA + ".4.1.1.257.2") == "INTEGER: 512"
    assert value(port, SLA + ".5.1.1.257.2") == "INTEGER: 1"

    unit.refuse_all([
        ("wrongValue", (SLA + ".4.1.1.257.2", "i", "31")),
        ("wrongValue", (SLA + ".4.1.1.257.2", "i", "127")),   # the `sla downstream` burst: 128 and up
        ("wrongValue", (SLA + ".4.1.1.257.2", "i", "4097")),
        ("wrongValue", (SLA + ".2.1.1.257.1", "i", "1000001")),
        ("wrongValue", (SLA + ".5.1.1.257.1", "i", "3")),
        ("noCreation", (SLA + ".2.1.1.258.1", "i", "1000")),
        ("noCreation", (SLA + ".2.1.1.257.3", "i", "1000")),
        ("noCreation", (P + ".3.12.3.2.1.1.1.1.257.1", "i", "5")),
    ])


# ---- oltChipInfoTable, oltDdmInfoTable, oltEncryptTable ----

CHIP, DDM, ENC = P + ".3.4.1", P + ".3.4.5", P + ".3.4.6"
CHIP_APIS = ("olt_mgmt_pers_get", "olt_om_opm_status_get", "olt_mgmt_i2c_read")


def test_chip_golden_walks_and_loads(unit):
    port, sim = unit.port, unit.sim

    check_all(("oltChipInfoTable", "oltDdmInfoTable", "oltEncryptTable"), lambda t: golden_walk(port, t), name=str)
    # One request per PON port and load; however often read, the chip-backed
    # tables load once in 60 s.
    counts = [len(sent(sim, api)) for api in CHIP_APIS]
    assert counts == [4, 4, 4]
    for _ in range(3):
        walk_objects(port, CHIP)
        walk_objects(port, DDM)
        get(port, CHIP + ".1.3.1.2")
    assert [len(sent(sim, api)) for api in CHIP_APIS] == counts
    unit.refuse_all([("notWritable", args) for args in [
        (CHIP + ".1.3.1.1", "u", "5"), (CHIP + ".1.1.1.4", "u", "1"), (DDM + ".1.1.1.1", "i", "1"),
        (DDM + ".1.6.1.2", "s", "x")]])


def test_ddm_module_and_firmware(unit):
    port, sim = unit.port, unit.sim
    assert sim.cmd("optics 1 module ACME PN-100 A1 SN0001") == "ok"
    assert sim.cmd("optics 1 measure 35.5 3.3 12.5 2.5 -20.376") == "ok"
    assert sim.cmd("firmware 5.1.0.9") == "ok"

    def sim_refuses(line):
        answer = sim.cmd(line)
        assert answer.startswith("error: "), answer
    check_all(("firmware 5.1.0", "firmware 5.1.0.256", "firmware 5.1.0.9.1", "optics 4 none",
               "optics 0 module VENDOR-NAME-17-CHR P R S", "optics 0 measure 35 3.3 10 0",
               "optics 0 measure -1 3.3 10 0 0", "optics 0 page 0g"), sim_refuses, name=str)
    assert [l.split(" = ")[1] for l in walk_objects(port, DDM) if l.split(" = ")[0].endswith(".1.2")] == [
        "INTEGER: 3550", "INTEGER: 330", "INTEGER: 1250", "INTEGER: 250", "INTEGER: -2037",
        "Hex-STRING: 41 43 4D 45" + " 20" * 12 + " 00",           # "ACME", padded, and its NUL
        "Hex-STRING: 50 4E 2D 31 30 30" + " 20" * 10 + " 00",     # "PN-100"
        "Hex-STRING: 41 31 20 20 00",                             # "A1"
        "Hex-STRING: 53 4E 30 30 30 31" + " 20" * 10 + " 00",     # "SN0001"
    ]
    assert value(port, DDM + ".1.6.1.1") == '""'
    assert value(port, CHIP + ".1.3.1.4") == "Gauge32: %d" % (5 << 24 | 1 << 16 | 9)


def test_refused_chip_reads_leave_no_rows(unit):
    port, sim = unit.port, unit.sim
    assert sim.cmd("result 1 olt_mgmt_i2c_read") == "ok"
    assert sim.cmd("result 1 olt_mgmt_pers_get") == "ok"
    assert walk_objects(port, DDM) == []
    assert walk_objects(port, CHIP) == []
    assert len(sent(sim, "olt_mgmt_i2c_read")) == 4
    assert sim.cmd("result off") == "ok"
    # Still empty within the minute: no reload is asked for.
    assert walk_objects(port, CHIP) == [] and walk_objects(port, DDM) == []
    assert len(sent(sim, "olt_mgmt_pers_get")) == 4
    unit.answers()


def crypto(sim):
    """(port, mode, period) of the last PON encryption request olt-sim got."""
    msg = sent(sim, "olt_crypto_pon_cfg_set")[-1]
    return (int.from_bytes(msg[HEAD:HEAD + 4], "big"), msg[HEAD + 8],
            int.from_bytes(msg[HEAD + 16:HEAD + 20], "big"))


def test_encryption(unit):
    port, sim = unit.port, unit.sim
    assert set_(port, ENC + ".1.1.1.1", "x", "0200002710")[0] == 0
    assert crypto(sim) == (0, 1, 10000)
    time.sleep(1.2)
    assert value(port, ENC + ".1.1.1.1").split() == ["Hex-STRING:", "02", "00", "00", "27", "10"]

    count = len(sent(sim, "olt_crypto_pon_cfg_set"))
    unit.refuse_all([("wrongValue", (ENC + ".1.1.1.1", "x", v)) for v in ("0200000305", "02000bfffb", "03")])
    assert len(sent(sim, "olt_crypto_pon_cfg_set")) == count
    refused(port, "wrongLength", ENC + ".1.1.1.1", "x", "02" * 65)
    refused(port, "wrongType", ENC + ".1.1.1.1", "i", "2")
    refused(port, "noCreation", ENC + ".1.1.1.5", "x", "01")

    # 02 alone: the period the row loaded, kept on an encrypted row; an
    # unencrypted row has none to keep.
    time.sleep(1.2)
    assert set_(port, ENC + ".1.1.1.1", "x", "02")[0] == 0
    assert crypto(sim) == (0, 1, 10000)
    refused(port, "wrongValue", ENC + ".1.1.1.2", "x", "02")
    assert len(sent(sim, "olt_crypto_pon_cfg_set")) == count + 1

    assert set_(port, ENC + ".1.1.1.1", "x", "01")[0] == 0
    assert crypto(sim) == (0, 0, 9996)
    assert value(port, ENC + ".1.1.1.1") == "Hex-STRING: 01"
    time.sleep(1.2)
    assert value(port, ENC + ".1.1.1.1") == "Hex-STRING: 01"
