"""The binding files across a clean stop: bindings learnt as the ONUs
register are written in batches, and a stop right after the last ONU came
online still leaves every binding in the files; the restarted unit gives
every ONU its id again."""
import re

from test_onu_life import log_lines

ONLINE = re.compile(r"onu-1-(\d)-(\d+) \(llid-\d+,mac-([0-9a-f-]+),ctc-\w+\)online\.\.\.")


def online_ids(root, skip=0):
    """{(PON, MAC): ONU id} of the online lines after the first `skip`."""
    return {(int(m.group(1)), m.group(3)): int(m.group(2))
            for l in log_lines(root)[skip:] for m in [ONLINE.match(l)] if m}


def files(root):
    """{(PON, MAC): ONU id} of the four binding files."""
    out = {}
    for pon in range(1, 5):
        data = (root / "mnt" / f"olt-1-{pon}.macTable").read_bytes()
        assert len(data) == 384, (pon, len(data))
        for i in range(64):
            if data[6 * i:6 * i + 6] != bytes(6):
                out[(pon, data[6 * i:6 * i + 6].hex("-"))] = i + 1
    return out


def test_every_learnt_binding_survives_a_stop_right_after_the_bring_up(units, unit_root):
    unit = units(onus=8)
    first = online_ids(unit_root)
    assert len(first) == 32, first
    # Stopped within the second the last bindings may still wait in memory.
    unit.proc.stop()
    unit.proc.sim.stop()
    assert files(unit_root) == first

    skip = len(log_lines(unit_root))
    units(onus=8)
    assert online_ids(unit_root, skip) == first
