"""olt-sim's ONUs: the ones --onus puts on each PON port and the control
command that adds, removes and misconfigures them."""
import subprocess

from conftest import OLT_SIM, check_all


def accepted(sim):
    """A check that sim answers a control line with ok."""
    def check(line):
        got = sim.cmd(line)
        assert got == "ok", got
    return check


def refused(sim, start="error:"):
    """A check that sim answers a control line with an error that starts so."""
    def check(line):
        got = sim.cmd(line)
        assert got.startswith(start), got
    return check


def test_help_lists_the_onu_command():
    r = subprocess.run([OLT_SIM, "--help"], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0
    assert "\n  onu " in r.stdout


def test_onus_per_pon_and_their_control(olt_sim):
    # --onus 2: LLIDs 0 and 1 on each of the four PON ports.
    listed = olt_sim.cmd("onu list").split()[1:]
    assert [e.split("=")[0] for e in listed] == [f"{p}/{l}" for p in range(4) for l in (0, 1)]
    assert listed[0] == "0/0=00:0a:5e:00:00:00,requests=0,answers=0,ctc=00,auth=0,link=waiting"
    assert "onus=8" in olt_sim.cmd("status")

    assert olt_sim.cmd("onu add 3 9 mac=00:11:22:33:44:55") == "ok"
    assert "3/9=00:11:22:33:44:55,requests=0,answers=0,ctc=00,auth=0,link=waiting" in olt_sim.cmd("onu list")
    assert olt_sim.cmd("onu add 3 9") == "error: an ONU is there already"
    check_all(("onu silent 3 9 on", "onu delay 3 9 100 200", "onu ind 3 9 0x86",
               "onu ind 3 9 off", "onu instance 3 9 wrong",
               "onu var 3 9 0xC7 0x0003 0102", "onu var 3 9 tk 0x07 0x0080 2 0100"), accepted(olt_sim))
    assert olt_sim.cmd("onu del 3 9") == "ok"
    assert olt_sim.cmd("onu silent 3 9 on") == "error: no such ONU"
    check_all(("onu", "onu add 4 0", "onu silent 0 0 maybe", "onu ind 0 0 0x10",
               "onu var 0 0 0xC7 0x0003 0g", "onu delay 0 0", "onu reboot 0 0"), refused(olt_sim))


def test_onu_variables_faults_and_frames(olt_sim):
    # Every ONU holds the variables the operations use, with defaults, per port.
    assert olt_sim.cmd("onu get 0 1 0xC7 0x0009") == "ok " + "00" * 17
    assert olt_sim.cmd("onu get 0 1 private 0xC7 0x0101") == "ok 0007"
    assert olt_sim.cmd("onu var 0 1 0xC7 0x0021 2 " + "04" + "8100000a" * 60) == "ok"
    assert olt_sim.cmd("onu get 0 1 0xC7 0x0021 2") == "ok " + "04" + "8100000a" * 60
    assert olt_sim.cmd("onu get 0 1 0xC7 0x0021 3") == "ok 00"
    check_all(("onu fault 0 1 0xC7 0x0011 silent", "onu fault 0 1 0xC7 0x0011 delay 50",
               "onu fault 0 1 0x09 0x0005 ind 0x87", "onu fault 0 1 0xC7 0x0021 short",
               "onu fault 0 1 private 0xC7 0x0101 instance", "onu fault 0 1 0xC7 0x0011 off"),
              accepted(olt_sim))
    # Nothing sent to it yet.
    assert olt_sim.cmd("onu frames 0 1") == "ok"
    check_all(("onu get 0 1 0xC7", "onu fault 0 1 0xC7 0x0011 loud", "onu frames 0 1 all",
               "onu var 0 1 0xC7 0x0021 " + "00" * 297), refused(olt_sim, "error: usage"))
