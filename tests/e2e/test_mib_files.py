"""The published MIB module as a manager uses it: net-snmp's snmptable, given
mibs/ alone, lists the ONUs of the default run (two on each PON port) by
their column names."""
import os
import subprocess

from conftest import SRC


def test_snmptable_lists_the_onus_by_column_name(units, ports):
    unit = units(onus=2, binary="qelolt", switch_wire=False, agent=True)
    assert unit.online() == 8, unit.log()
    r = subprocess.run(["snmptable", "-v2c", "-c", "garnet", "-M", os.path.join(SRC, "mibs"), "-m", "QELEPON-MIB",
                        "-Cf", "|", "-Ci", f"127.0.0.1:{ports['snmp']}", "QELEPON-MIB::onuBaseManageTable"],
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0 and r.stderr == "", r.stdout + r.stderr
    # The title, a blank line, the column names, then a row per ONU.
    lines = r.stdout.splitlines()
    assert lines[0] == "SNMP table: QELEPON-MIB::onuBaseManageTable", r.stdout
    names = lines[2].split("|")
    assert names[:3] == ["index", "onuDeviceType", "onuFactorySerial"], names
    rows = [dict(zip(names, line.split("|"))) for line in lines[3:] if line]
    assert sorted(row["index"] for row in rows) == [f"1.{pon}.{onu}" for pon in range(1, 5) for onu in (1, 2)], r.stdout
    assert {row["onuOnLineStatus"] for row in rows} == {"3"}, r.stdout
