"""The chip's firmware load: olt-sim is reset into its boot loader, which asks
qelolt for the image; qelolt sends the container with its start-up
configuration by L2FTP, the chip boots it and registers by hello."""
import os
import subprocess
import time

import pytest

from conftest import BIN, START_WAIT, unit_log, wait_for

MKMIF = os.path.join(BIN, "mkmif")
MIF = "broadcom/oltchip_img_4.2.7.58.mif"
CFG = "broadcom/qel_startup_cfg"


def status(sim):
    words = sim.cmd("status").split()
    assert words[0] == "ok", words
    return dict(w.split("=", 1) for w in words[1:])


def make_files(root, *extra):
    subprocess.run([MKMIF, "--size", "100000", "--mif", str(root / MIF), "--cfg", str(root / CFG),
                    *extra], check=True, timeout=30)


def test_reset_chip_gets_its_image_and_registers(unit_root, start_olt_sim, start_qelolt):
    make_files(unit_root)
    mif_size = os.path.getsize(unit_root / MIF)
    cfg_size = os.path.getsize(unit_root / CFG)
    sim = start_olt_sim()
    assert sim.cmd("reset") == "ok"  # what the board's GPIO tells it on a chip reset
    assert status(sim)["loader"] == "requesting"
    p = start_qelolt("--chip-link", sim.link)
    assert p.wait_output("OK \r\n", timeout=START_WAIT), p.output()
    assert wait_for(lambda: status(sim)["registered"] == "1", 10), sim.cmd("status")
    st = status(sim)
    assert st["loader"] == "firmware", st
    # The whole container went over, with the start-up configuration appended.
    assert int(st["image"]) == mif_size + 24 + cfg_size, st
    assert st["tlvs"] == "1" and st["cfg"] == "1" and st["fault"] == "-", st
    assert int(st["blocks"]) == (mif_size + 24 + cfg_size) // 1024 + 1, st
    # Read whole and checked: the container file is gone, the configuration stays.
    assert not (unit_root / MIF).exists()
    assert (unit_root / CFG).exists()
    # No second download: the loader asked until block 1 came, never after.
    requests = st["loader_requests"]
    time.sleep(1.5)  # longer than the loader's request period
    assert status(sim)["loader_requests"] == requests


def test_bad_container_is_refused_and_kept(unit_root, start_olt_sim, start_qelolt):
    make_files(unit_root, "--bad-magic")
    original = (unit_root / MIF).read_bytes()
    sim = start_olt_sim("--loader")
    p = start_qelolt("--chip-link", sim.link)
    assert wait_for(lambda: status(sim)["loader"] == "failed", 30), sim.cmd("status")
    st = status(sim)
    assert st["fault"] == "bad_magic" and st["registered"] == "0", st
    # The bad container is sent as read (no entry appended) and its file kept.
    assert int(st["image"]) == len(original)
    assert (unit_root / MIF).read_bytes() == original
    assert "mif magic error!" in p.output()


# The loader's frames reach the unit in another order than the chip sent them:
# olt-sim stalls as the unit resets the chip (a chip process a busy machine
# does not run: its request from before the reset waits in its socket beside
# the reset), or repeats its request right after block 1's or the last
# block's acknowledgement (a request read late). Each start downloads once,
# the chip registers and the start comes up.
@pytest.mark.parametrize("fault", ["stall 3000", "loader repeat 1", "loader repeat last"])
def test_start_comes_up_whatever_order_the_loader_is_read_in(unit_root, start_olt_sim, start_qelolt,
                                                             fault):
    make_files(unit_root)
    sim = start_olt_sim("--loader")
    assert sim.cmd(fault) == "ok"
    p = start_qelolt("--chip-link", sim.link, "--sim-control", sim.ctl)
    assert p.wait_output("OK \r\n", timeout=START_WAIT), p.output()[-2000:] + sim.cmd("status")
    assert wait_for(lambda: status(sim)["registered"] == "1", 10), sim.cmd("status")
    st = status(sim)
    assert st["loader"] == "firmware" and st["fault"] == "-", st
    log = unit_log(unit_root)
    assert log.count("Slot 1 olt 1~4 deregistered.") == 1, log
    assert log.count("Slot 1 olt 1~4 registered.") == 1, log
