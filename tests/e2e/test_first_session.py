"""The README's first session as a new user types it: telnet login, `?`, the
ONUs online, the OLT mode and back, a refused line back for editing and
cleared with Ctrl-C, sysName with the documented community, and olt-sim's
ONUs through `olt-sim ctl`."""
import subprocess

from conftest import OLT_SIM, cli_login, snmp_cmd, snmp_get


def test_readme_first_session(units, cli_telnet, ports, unit_root):
    unit = units(onus=2, binary="qelolt", switch_wire=False, agent=True)
    assert unit.online() == 8, unit.log()
    c = cli_telnet(rows=200, cols=120)  # the whole help on one page
    cli_login(c, "admin", "vetch")
    c.send("?")
    c.expect_exact("olt")
    c.expect_exact("epon# ")
    c.send("show olt 1 online-onu\r")
    c.expect_exact("  1     1    00-0a-5e-00-00-00  SIM1 ")
    c.expect_exact("  1     2    00-0a-5e-00-00-01  SIM1 ")
    c.expect_exact("  Total: 2 online.")
    c.expect_exact("epon# ")
    c.send("olt 1\r")
    c.expect_exact("epon(olt-1)# ")
    c.send("exit\r")
    c.expect_exact("\r\nepon# ")
    # A refused line comes back for editing; Ctrl-C clears it.
    c.send("olt 1 x\r")
    c.expect_exact("Error: Too many parameters\r\n\r\nepon# olt 1 x")
    c.send("\x03\r")
    c.expect_exact("\r\nepon# \r\nepon# ")
    c.send("logout\r")
    c.expect("Connection closed by foreign host")
    # sysName answers; an unknown community gets no answer at all.
    assert snmp_get(ports["snmp"], ".1.3.6.1.2.1.1.5.0") == '.1.3.6.1.2.1.1.5.0 = STRING: "epon"'
    assert "Timeout" in snmp_cmd("snmpget", ports["snmp"], "public", ".1.3.6.1.2.1.1.1.0", timeout=1)[1]

    # One line to olt-sim's control socket, its answer printed; an error, or no
    # olt-sim there, says so in the status.
    ctl = lambda *words: subprocess.run([OLT_SIM, "ctl", "--control", unit.sim.ctl, *words],
                                        capture_output=True, text=True, timeout=10)
    r = ctl("onu", "list")
    assert r.returncode == 0 and r.stdout.startswith("ok 0/0=00:0a:5e:00:00:00,"), r
    assert r.stdout.count(",link=up") == 8, r.stdout
    r = ctl("onu", "frobnicate", "0", "0")
    assert (r.returncode, r.stdout) == (1, "error: unknown onu command frobnicate\n"), r
    r = subprocess.run([OLT_SIM, "ctl", "status"], capture_output=True, text=True, timeout=10,
                       cwd=unit_root, env={"QEL_SIM_CONTROL": str(unit_root / "nothing")})
    assert r.returncode == 2 and "no olt-sim at " in r.stderr, r
