"""ONU images that are no image, against tftpd-hpa on loopback and olt-sim's
ONU: a file larger than the largest image is fetched no further than that
size and refused; a file shorter than an image header is refused before
any frame reaches the ONU. Both answer "update ONU err..." with the reason
in the log."""
import threading

from conftest import cli_admin, cli_run

OLT = "epon(olt-1)# "
ONU = "epon(olt-1/onu-1)# "
IMAGE_MAX = 65534 * 1400 + 1400 - 1  # 16-bit block numbers from 1, 1400 bytes each
IMAGE_MIN = 64                       # one image header


def log_text(root):
    # Whole: a line written without its end runs into the next.
    return (root / "mnt" / "log.txt").read_text(errors="replace")


def typed(c, line, prompt, timeout=120):
    c.send(line + "\r")
    c.expect_exact(prompt, timeout=timeout)
    return c.before.split("\r\n", 1)[1] if "\r\n" in c.before else ""


def test_images_too_large_or_too_short_are_refused(units, unit_root, cli_telnet, tftpd):
    # 120 MiB without writing them: a sparse file.
    with open(tftpd.folder / "big.img", "wb") as f:
        f.truncate(120 << 20)
    (tftpd.folder / "tiny.img").write_bytes(b"\x27\x05\x19\x56")
    unit = units(onus=1, extra=("--tftp-port", str(tftpd.port)))
    sim = unit.proc.sim
    c = cli_admin(cli_telnet)
    cli_run(c, "olt 1", OLT)
    cli_run(c, "onu 1", ONU)

    # The image file's size, watched while the fetch runs.
    image = unit_root / "var" / "tmp" / "onuImage"
    largest, done = [0], threading.Event()

    def watch():
        while not done.is_set():
            try:
                largest[0] = max(largest[0], image.stat().st_size)
            except FileNotFoundError:
                pass
            done.wait(0.01)
    t = threading.Thread(target=watch)
    t.start()
    try:
        out = typed(c, "ctc upgrade 127.0.0.1 big.img", ONU)
    finally:
        done.set()
        t.join()
    assert out.endswith("update ONU err...\r\n"), out
    assert 0 < largest[0] <= IMAGE_MAX, largest[0]
    assert not image.exists()
    assert f"(qelOnuUpdate) onuImage is larger than {IMAGE_MAX} bytes, fetch stopped..." in \
        log_text(unit_root)

    assert typed(c, "ctc upgrade 127.0.0.1 tiny.img", ONU).endswith("update ONU err...\r\n")
    assert f"(qelOnuUpdate) onuImage of 4 bytes is shorter than an image header ({IMAGE_MIN} bytes)..." in \
        log_text(unit_root)
    # Nothing reached the ONU: no write request, no block.
    state = sim.cmd("onu download 0 0")
    assert "file=- bytes=0 blocks=0" in state, state
    assert not image.exists()
