"""The README's first session as a new user types it: telnet login, `?`,
the OLT mode and back, and sysDescr with the documented community."""
from conftest import cli_login, snmp_cmd, snmp_get, wait_agent


def test_readme_first_session(start_qelolt, cli_telnet, ports):
    p = start_qelolt()
    assert wait_agent(p, ports["snmp"], "garnet"), p.output()[-3000:]
    c = cli_telnet(rows=200, cols=120)  # the whole help on one page
    cli_login(c, "admin", "vetch")
    c.send("?")
    c.expect_exact("olt")
    c.expect_exact("epon# ")
    c.send("olt 1\r")
    c.expect_exact("epon(olt-1)# ")
    c.send("exit\r")
    c.expect_exact("\r\nepon# ")
    c.send("logout\r")
    c.expect("Connection closed by foreign host")
    # An empty description on a fresh root; an unknown community gets no answer at all.
    assert snmp_get(ports["snmp"], ".1.3.6.1.2.1.1.1.0").startswith(".1.3.6.1.2.1.1.1.0 = ")
    assert "Timeout" in snmp_cmd("snmpget", ports["snmp"], "public", ".1.3.6.1.2.1.1.1.0", timeout=1)[1]
