"""ONU software upgrades typed on the command line, the image fetched from
tftpd-hpa on loopback and sent over the CTC software download to olt-sim's
ONUs: one ONU from its mode, then the ONUs of one model across the unit.
Each run sits through the 20 s the upgrade gives the ONUs to restart before
it commits."""
import os

from conftest import cli_admin, cli_run, wait_for

OLT = "epon(olt-1)# "
ONU = "epon(olt-1/onu-1)# "
ROOT = "epon# "
RUN = 120  # s: a run's transfer, its settle wait and the commit


def serial_number(model, mac):
    """The serial number variable's value naming the model (4 characters)
    and the ONU's MAC (hex)."""
    return ("51534d31" + model.encode().hex() + mac + "48572d312e300000" +
            "53572d312e302e30" + "0000000000000000")


def typed(c, line, prompt):
    """A command that runs for a while: what it printed after its echo."""
    c.send(line + "\r")
    c.expect_exact(prompt, timeout=RUN)
    return c.before.split("\r\n", 1)[1] if "\r\n" in c.before else ""


def test_one_onu_then_the_onus_of_one_model(units, unit_root, cli_telnet, tftpd):
    image = os.urandom(3000)  # three blocks, the last a short one
    (tftpd.folder / "onu.img").write_bytes(image)
    unit = units(onus=2, extra=("--tftp-port", str(tftpd.port)))
    sim = unit.proc.sim
    # A third ONU on PON 2, of model QEL2; the others are SIM1.
    log = unit_root / "mnt" / "log.txt"
    assert sim.cmd("onu add 1 2 mac=02:00:00:00:01:02 down") == "ok"
    assert sim.cmd("onu var 1 2 ctc 0xC7 0x0001 " + serial_number("QEL2", "020000000102")) == "ok"
    assert sim.cmd("onu link 1 2 up") == "ok"
    assert wait_for(lambda: log.read_text(errors="replace").count(")online...") >= 9, 30)
    others = [(p, l) for p in range(4) for l in range(2) if (p, l) != (0, 0)]

    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU)
    assert typed(c, "ctc upgrade 127.0.0.1 onu.img", ONU).endswith("update ONU OK!\r\n")
    assert sim.cmd("onu download 0 0 image") == "ok " + image.hex()
    first = sim.cmd("onu download 0 0")
    assert "file=onu.img" in first and "committed=1" in first, first
    assert [(p, l) for p, l in others + [(1, 2)] if "bytes=0 " not in sim.cmd(f"onu download {p} {l}")] == []

    # The model typed in lower case: its ONU alone takes the image.
    cli_run(c, "exit", OLT)
    cli_run(c, "exit", ROOT)
    assert "Error..." not in typed(c, "system update onu 127.0.0.1 onu.img qel2", ROOT)
    assert sim.cmd("onu download 1 2 image") == "ok " + image.hex()
    assert "committed=1" in sim.cmd("onu download 1 2")
    assert sim.cmd("onu download 0 0") == first
    assert [(p, l) for p, l in others if "bytes=0 " not in sim.cmd(f"onu download {p} {l}")] == []
    # A model the unit cannot upgrade: nothing is fetched.
    assert typed(c, "system update onu 127.0.0.1 onu.img nosuch", ROOT) == \
        "no support this type devices, error...\r\n"
