"""olt-sim's port packets: the control command that sends a frame to the host
as from a PON port and LLID."""
import subprocess

from conftest import OLT_SIM, unit_started, wait_for


def test_help_lists_the_packet_command():
    r = subprocess.run([OLT_SIM, "--help"], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0
    assert "\n  packet " in r.stdout


def test_packet_needs_a_host_and_a_good_frame(olt_sim):
    assert olt_sim.cmd("packet 0 1 0011") == "error: host not seen yet"
    assert olt_sim.cmd("packet 4 1 00").startswith("error: usage")
    assert olt_sim.cmd("packet 0 1 zz").startswith("error: usage")
    assert olt_sim.cmd("packet 0 1").startswith("error: usage")


def test_packets_reach_a_running_host(start_qelolt):
    p = start_qelolt()
    assert unit_started(p), p.output()
    sim = p.sim
    assert wait_for(lambda: "registered=1" in sim.cmd("status"), 10), sim.cmd("status")
    oam = "0180c2000002" + "000a0b0c0d0e" + "8809" + "03" + "0050" + "fe" + "111111" + "00" * 40
    assert sim.cmd("packet 2 5 " + oam) == "ok"
    assert sim.cmd("packet 2 5 " + oam + " len=1400") == "ok"
    assert sim.cmd("packet 1 1 " + "00" * 1600).startswith("error:")
    # The host keeps running and answering after packets nobody has asked for.
    assert sim.cmd("status").startswith("ok")
    assert p.p.poll() is None
