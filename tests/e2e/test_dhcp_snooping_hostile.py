"""DHCP snooping against hostile subscribers, end to end: an ONU that does
not answer its option 82 look-up, a flood of DISCOVERs from made-up clients,
frames carrying option 82 twice, and binding files that do not hold what a
unit writes. Frames come from olt-sim's ONUs and scapy peers on the wire."""
import re
import time

from scapy.layers.dhcp import DHCP
from scapy.layers.l2 import Ether

from conftest import wait_for
from test_dhcp_snooping import DB_HEAD, bindings, dhcp, ok, relay_info, snooping, unit  # noqa: F401


def discover(client):
    frame = dhcp(1, "discover", src=client)
    frame[Ether].src = client
    frame["BOOTP"].chaddr = bytes.fromhex(client.replace(":", ""))
    return frame


def from_pon(rig, pon, llid, frame):
    assert rig.sim.cmd(f"packet {pon} {llid} " + bytes(frame).hex()) == "ok"


def chaddrs(frames):
    return [f["BOOTP"].chaddr[:6].hex(":") for f in frames if DHCP in f]


def requests(rig, pon, llid):
    """The extended OAM requests among the last frames the host sent an ONU."""
    return [f for f in rig.sim.cmd(f"onu frames {pon} {llid} 256").split()[1:] if f[34:36] == "fe"]


def unis(frames):
    """The UNI option 82 names, by client."""
    return {f["BOOTP"].chaddr[:6].hex(":"): relay_info(f)[7] for f in frames if DHCP in f}


def test_a_silent_onu_does_not_hold_the_other_subscribers(unit, wire):
    rig = unit
    snooping(rig)
    # UNI 2 of ONU 4 has learnt 02:00:00:02:00:00-02: its client's first
    # frame names UNI 2.
    assert rig.sim.cmd("onu macs 0 3 2 3") == "ok"
    known = "02:00:00:02:00:01"
    from_pon(rig, 0, 3, discover(known))
    assert len(wire.wait(21, 1)) == 1
    assert relay_info(wire.frames(21)[0])[7] == 2
    wire.clear()

    # The ONU falls silent. Its first frame waits a second at most and keeps
    # the UNI the ONU gave before; while the ONU is asked in the background,
    # frames of its new clients and of another PON go up at once, naming no
    # UNI for the silent ONU's.
    assert rig.sim.cmd("onu silent 0 3 on") == "ok"
    sent = time.monotonic()
    from_pon(rig, 0, 3, discover(known))
    assert wait_for(lambda: wire.count(21) == 1, 5, 0.02)
    first = time.monotonic() - sent
    assert relay_info(wire.frames(21)[0])[7] == 2
    sent = time.monotonic()
    for n in range(1, 4):
        from_pon(rig, 0, 3, discover(f"02:00:00:00:0d:0{n}"))
    from_pon(rig, 1, 3, discover("02:00:00:00:0e:01"))
    assert wait_for(lambda: wire.count(21) == 5, 5, 0.02), chaddrs(wire.frames(21))
    others = time.monotonic() - sent
    print(f"silent ONU: first frame {first:.2f} s, the next four {others:.2f} s")
    assert first < 2 and others < 1, (first, others)
    assert unis(wire.frames(21)) == {known: 2, "02:00:00:00:0d:01": 0, "02:00:00:00:0d:02": 0,
                                     "02:00:00:00:0d:03": 0, "02:00:00:00:0e:01": 0}

    # Once its look-up has timed out it is not asked for 30 s: its frames go
    # up at once, the known client's with its UNI.
    log = rig.root / "mnt" / "log.txt"
    assert wait_for(lambda: "ONU(1/1/4) does not answer" in log.read_text(errors="replace"), 10)
    wire.clear()
    asked = requests(rig, 0, 3)
    from_pon(rig, 0, 3, discover(known))
    from_pon(rig, 0, 3, discover("02:00:00:00:0d:04"))
    assert wait_for(lambda: wire.count(21) == 2, 5, 0.02)
    assert requests(rig, 0, 3) == asked
    assert unis(wire.frames(21)) == {known: 2, "02:00:00:00:0d:04": 0}


def test_silent_onus_hold_only_their_own_clients(unit, wire):
    """Six ONUs fall silent, each with a new client's discover; four healthy
    ONUs' new clients follow. The healthy ones' discovers reach GE 1 first,
    naming the UNI their ONU answered; the silent ones' leave after the
    second their look-up is given, naming no UNI (their clients are new)."""
    rig = unit
    snooping(rig)
    silent = [(0, 0), (0, 1), (0, 2), (0, 3), (1, 0), (1, 1)]
    healthy = [(2, 0), (2, 1), (3, 0), (3, 1)]
    # UNI 2 of healthy ONU n has learnt 02:00:00:02:00:00 to 02:00:00:02:00:n.
    for n, (pon, llid) in enumerate(healthy):
        assert rig.sim.cmd(f"onu macs {pon} {llid} 2 {n + 1}") == "ok"
    for pon, llid in silent:
        assert rig.sim.cmd(f"onu silent {pon} {llid} on") == "ok"
    sent = {}
    clients = [(onu, f"02:00:00:00:0d:{n:02x}") for n, onu in enumerate(silent)]
    clients += [(onu, f"02:00:00:02:00:{n:02x}") for n, onu in enumerate(healthy)]
    for (pon, llid), client in clients:
        sent[(pon, llid)] = time.time()
        from_pon(rig, pon, llid, discover(client))
    assert wait_for(lambda: wire.count(21) >= 10, 20, 0.02), chaddrs(wire.frames(21))
    time.sleep(0.5)
    frames = wire.frames(21)
    assert len(frames) == 10, chaddrs(frames)
    # (PON, ONU id) and UNI from option 82, in the order the frames left.
    got = [((relay_info(f)[5] - 1, relay_info(f)[6] - 1), relay_info(f)[7]) for f in frames]
    assert sorted(got[:4]) == [(onu, 2) for onu in healthy], got
    assert sorted(got[4:]) == [(onu, 0) for onu in silent], got
    delays = {onu: f.time - sent[onu] for (onu, _), f in zip(got, frames)}
    assert all(delays[onu] >= 1.0 for onu in silent), delays
    print("healthy discovers behind six silent ONUs, s:", [round(delays[onu], 3) for onu in healthy])


def test_a_silent_onus_forty_new_clients_take_no_other_onus_look_ups(unit, wire):
    """One subscriber behind a silent ONU sends 40 new clients back to
    back; new clients of healthy ONUs of other PONs follow, one discover
    each: each reaches GE 1 naming the UNI its ONU answered."""
    rig = unit
    snooping(rig)
    healthy = [(1, 0), (1, 2), (2, 1), (2, 3), (3, 0), (3, 2)]
    # UNI 2 of healthy ONU n has learnt 02:00:00:02:00:00 to 02:00:00:02:00:n.
    for n, (pon, llid) in enumerate(healthy):
        assert rig.sim.cmd(f"onu macs {pon} {llid} 2 {n + 1}") == "ok"
    assert rig.sim.cmd("onu silent 0 1 on") == "ok"
    for n in range(40):
        from_pon(rig, 0, 1, discover(f"02:00:00:0a:00:{n:02x}"))
    sent = time.time()
    for n, (pon, llid) in enumerate(healthy):
        from_pon(rig, pon, llid, discover(f"02:00:00:02:00:{n:02x}"))
    want = {f"02:00:00:02:00:{n:02x}" for n in range(len(healthy))}
    assert wait_for(lambda: want <= set(chaddrs(wire.frames(21))), 5, 0.02), chaddrs(wire.frames(21))
    up = [f for f in wire.frames(21) if DHCP in f and f["BOOTP"].chaddr[:6].hex(":") in want]
    assert unis(up) == {c: 2 for c in want}, unis(up)
    print("healthy discovers behind 40 new clients of a silent ONU, s:", [round(f.time - sent, 3) for f in up])


def test_eight_silent_onus_full_aside_leave_healthy_onus_their_places(unit, wire):
    """Eight silent ONUs, one client each sending 48 discovers back to back,
    each holding up to 32 aside; four healthy ONUs' new clients follow. All
    four reach GE 1 with their UNI and none of theirs is dropped; every
    silent discover leaves GE 1, at most 32 a client, or is counted by
    reason. (While the DHCP thread is not scheduled an ONU's discovers
    beyond its share of the records queued for it are dropped before they
    are set aside: 48 leave a client 16 of those and still 32 aside.)"""
    rig = unit
    snooping(rig)
    silent = [(pon, llid) for pon in (0, 1) for llid in range(4)]
    healthy = [(2, 0), (2, 1), (3, 0), (3, 1)]
    for n, (pon, llid) in enumerate(healthy):
        assert rig.sim.cmd(f"onu macs {pon} {llid} 2 {n + 1}") == "ok"
    for pon, llid in silent:
        assert rig.sim.cmd(f"onu silent {pon} {llid} on") == "ok"
    lost = unsent(rig)
    for n, (pon, llid) in enumerate(silent):
        frame = discover(f"02:00:00:0b:00:{n:02x}")
        for _ in range(48):
            from_pon(rig, pon, llid, frame)
    sent = time.time()
    for n, (pon, llid) in enumerate(healthy):
        from_pon(rig, pon, llid, discover(f"02:00:00:02:00:{n:02x}"))
    accounted = lambda: wire.count(21) + sum(drops(rig).values()) + unsent(rig) - lost
    assert wait_for(lambda: accounted() >= 8 * 48 + 4, 15, 0.02), (wire.count(21), drops(rig))
    time.sleep(0.5)
    by_client = {}
    for f in wire.frames(21):
        by_client.setdefault(f["BOOTP"].chaddr[:6].hex(":"), []).append(f)
    healthy_up = {f"02:00:00:02:00:{n:02x}": by_client.get(f"02:00:00:02:00:{n:02x}", []) for n in range(4)}
    assert all(len(v) == 1 for v in healthy_up.values()), (healthy_up, drops(rig))
    assert unis([v[0] for v in healthy_up.values()]) == {c: 2 for c in healthy_up}
    held = [len(by_client.get(f"02:00:00:0b:00:{n:02x}", [])) for n in range(8)]
    assert all(0 < n <= 32 for n in held), held
    assert set(drops(rig)) <= {"share exceeded", "queue full"}, drops(rig)
    assert accounted() == 8 * 48 + 4, (held, drops(rig), unsent(rig) - lost)
    print("healthy discovers behind eight full ONUs, s:", [round(v[0].time - sent, 3) for v in healthy_up.values()],
          f"silent clients' discovers forwarded {held}, dropped {drops(rig)}")


def test_one_onus_flood_delays_no_other_onus_clients(unit, wire):
    """One ONU floods new clients' discovers at 200 a second for 4 s while
    other ONUs' known and new clients send a discover each every 0.2 s: each
    reaches GE 1 within a second, while the flood runs, naming its UNI;
    each flood discover reaches GE 1 or is counted by reason."""
    rig = unit
    snooping(rig)
    lost = unsent(rig)
    others = [(1, 0), (2, 1), (3, 2), (1, 3)]
    # UNI 2 of each has learnt 02:00:00:02:00:00 to 02:00:00:02:00:3f.
    for pon, llid in others:
        assert rig.sim.cmd(f"onu macs {pon} {llid} 2 64") == "ok"
    # The known clients: each ONU's first, its UNI answered before the flood.
    for n, (pon, llid) in enumerate(others):
        from_pon(rig, pon, llid, discover(f"02:00:00:02:00:{n:02x}"))
    assert wait_for(lambda: wire.count(21) == len(others), 5, 0.02)
    wire.clear()

    template = bytes(discover("02:f1:00:00:00:00"))
    chaddr = template.index(bytes.fromhex("02f100000000"), 12)
    probes, flood = [], 0
    started = time.monotonic()
    next_probe = started + 0.1
    while (now := time.monotonic()) < started + 4:
        if now >= next_probe:
            k = len(probes)
            n = k % len(others)
            # Known and new clients in turn.
            client = f"02:00:00:02:00:{n:02x}" if k % 2 == 0 else f"02:00:00:02:00:{0x10 + k:02x}"
            probes.append((client, time.time()))
            from_pon(rig, *others[n], discover(client))
            next_probe += 0.2
        while flood < (now - started) * 200:
            flood += 1
            mac = bytes.fromhex("02f1") + flood.to_bytes(4, "big")
            assert rig.sim.cmd("packet 0 3 " + (template[:6] + mac + template[12:chaddr] + mac +
                                                template[chaddr + 6:]).hex()) == "ok"
        time.sleep(0.001)
    ended = time.time()
    # Each flood discover leaves GE 1 or is counted: those aside within their
    # second, a drop line held back once its second is over.
    flooded = lambda: sum(1 for c in chaddrs(wire.frames(21)) if c.startswith("02:f1"))
    counted = lambda: sum(drops(rig).values()) + unsent(rig) - lost
    assert wait_for(lambda: flooded() + counted() >= flood, 30, 0.1), (flooded(), drops(rig), unsent(rig) - lost, flood)
    frames = wire.frames(21)
    waits = []
    for client, at in probes:
        up = [f for f in frames if f["BOOTP"].chaddr[:6].hex(":") == client and f.time >= at]
        assert up, (client, chaddrs(frames)[-20:])
        assert relay_info(up[0])[7] == 2, (client, relay_info(up[0]))
        waits.append(round(up[0].time - at, 3))
        assert up[0].time - at < 1 and up[0].time < ended, (client, waits)
    assert flooded() + counted() == flood, (flooded(), drops(rig), unsent(rig) - lost, flood)
    print(f"flood: {flood} discovers, {flooded()} forwarded, dropped {drops(rig)}; "
          f"other ONUs' discovers waited (s) {sorted(waits)}")


DROPPED = re.compile(r"DHCP packet dropped: (.+), (\d+) in all")


def drops(rig):
    """The DHCP drops by reason, as their last log lines count them."""
    counts = {}
    for reason, n in DROPPED.findall((rig.root / "mnt" / "log.txt").read_text(errors="replace")):
        counts[reason] = max(counts.get(reason, 0), int(n))
    return counts


def unsent(rig):
    """Frames olt-sim's link did not take."""
    return int(dict(w.split("=", 1) for w in rig.sim.cmd("status").split()[1:] if "=" in w)["unsent"])


def test_every_discover_of_a_burst_is_forwarded_or_counted(unit, wire):
    """Twenty discovers of new clients from one ONU, back to back, three
    times: each leaves by GE 1, or is counted where it was dropped (the
    unit's drop lines, olt-sim's unsent frames)."""
    rig = unit
    snooping(rig)
    lost = unsent(rig)
    for burst in range(3):
        for n in range(20):
            from_pon(rig, 0, 3, discover(f"02:00:00:0f:{burst:02x}:{n:02x}"))
        accounted = lambda: wire.count(21) + sum(drops(rig).values()) + unsent(rig) - lost
        assert wait_for(lambda: accounted() >= 20 * (burst + 1), 15), (wire.count(21), drops(rig))
        # A drop line held back is written within the second.
        time.sleep(1.5)
        assert accounted() == 20 * (burst + 1), (wire.count(21), drops(rig), unsent(rig) - lost)
    print(f"bursts: {wire.count(21)} of 60 forwarded, dropped {drops(rig)}, unsent {unsent(rig) - lost}")


def relay_infos(frame):
    return [o[1] for o in frame[DHCP].options if isinstance(o, tuple) and o[0] == "relay_agent_information"]


def test_a_second_option82_reaches_neither_server_nor_client(unit, wire):
    rig = unit
    snooping(rig)
    ok(rig, "kpx_dhcp_option82_policy_set 2")
    ok(rig, "kpx_dhcp_option82_policy_set 3", "1")
    forged = [("relay_agent_information", b"\x01\x02\xab\xcd"), ("hostname", b"x"),
              ("relay_agent_information", b"\x02\x03\xef\x01\x02")]
    from_pon(rig, 0, 3, dhcp(1, "discover", forged))
    up = wire.wait(21, 1)
    assert len(up) == 1
    infos = relay_infos(up[0])
    assert len(infos) == 1 and infos[0][:7] == bytes.fromhex("010f0001000104"), up[0][DHCP].options
    wire.send(21, dhcp(2, "ack", [("lease_time", 600), *forged], yiaddr="10.0.0.9"))
    down = wire.wait(17, 1)
    assert len(down) == 1 and relay_infos(down[0]) == [], down[0][DHCP].options
    assert ("hostname", b"x") in down[0][DHCP].options


def test_a_discover_flood_leaves_room_for_real_clients(unit, wire):
    rig = unit
    snooping(rig)
    # The start-up's storm control (500 broadcasts a second) would drop some.
    ok(rig, "kpx_storm_control_admin 22 1 0 0")
    # 5,000 made-up clients on GE 2, paced to the DHCP queue's ten records
    # and to 800 a second, under the CPU path's 1,000 for subscriber frames:
    # each eight at least 10 ms after the eight before, never catching up
    # after a stall (a burst would empty the CPU path's rate bucket).
    template = bytes(discover("02:f1:00:00:00:00"))
    chaddr = template.index(bytes.fromhex("02f100000000"), 12)
    sent = 0
    started = time.monotonic()
    while sent < 5000:
        batch = time.monotonic()
        for _ in range(8):
            sent += 1
            mac = bytes.fromhex("02f1") + sent.to_bytes(4, "big")
            wire.send(22, template[:6] + mac + template[12:chaddr] + mac + template[chaddr + 6:])
        assert wait_for(lambda: wire.count(21) >= sent, 10, 0.002), (sent, wire.count(21))
        time.sleep(max(0.0, batch + 8 / 800 - time.monotonic()))
    print(f"flood: {sent} discovers in {time.monotonic() - started:.1f} s")

    # Frames without a message type, as fast as they come: their line at most
    # once a second, however long the unit takes over them.
    typeless = discover("02:f2:00:00:00:01")
    typeless[DHCP].options = [("hostname", b"x"), "end"]
    log = rig.root / "mnt" / "log.txt"
    no_type = lambda: [l for l in log.read_text(errors="replace").splitlines() if "MsgType field not exist!" in l]
    started = time.monotonic()
    for _ in range(200):
        wire.send(22, typeless)
    assert wait_for(no_type, 10)

    # A real client from an ONU still gets its binding, and a static one fits.
    client = "02:00:00:00:0c:01"
    from_pon(rig, 0, 3, dhcp(1, "discover"))
    assert wait_for(lambda: wire.count(21) == sent + 1, 10)
    # Never more than one line a second since the first typeless frame.
    lines, took = no_type(), time.monotonic() - started
    assert len(lines) <= 1 + int(took), (lines, took)
    wire.send(21, dhcp(2, "ack", [("lease_time", 600)], yiaddr="10.0.0.9"))
    assert wait_for(lambda: any(b.startswith(f"{client}/10.0.0.9/1/17/") for b in bindings(rig)), 5), \
        bindings(rig)
    ok(rig, "kpx_dhcp_static_entry_add 02:00:00:00:00:0a 10.0.0.5 10 17")


def test_files_read_at_start_bring_back_no_ghosts_and_no_copies(units, unit_root):
    mnt = unit_root / "mnt"
    mnt.mkdir(parents=True, exist_ok=True)
    # PON 1's binding file is a byte short and names a MAC at id 11; PON 2's
    # binds the MAC of its ONU on LLID 2 twice, and a group MAC.
    ghost, twice, group = (bytes.fromhex(m) for m in ("020000aa0001", "000a5e010002", "01005e000001"))
    (mnt / "olt-1-1.macTable").write_bytes((bytes(60) + ghost + bytes(384))[:383])
    (mnt / "olt-1-2.macTable").write_bytes((twice + bytes(24) + twice + group + bytes(384))[:384])
    # The binding file with 6,000 copies of one line, then the same address
    # for another client.
    row = "02:00:00:00:0C:01 10.0.0.9 1 ge5 600 Dynamic Valid \r\n"
    (mnt / "dhcp_snooping.db").write_bytes((DB_HEAD.format(1) + row * 6000 +
                                            "02:00:00:00:0C:02 10.0.0.9 1 ge5 600 Dynamic Valid \r\n").encode())
    # The unit fixture's start, on the root seeded above.
    rig = units(onus=4)

    # One binding restored, beside the unit's own.
    rows = bindings(rig)
    assert len(rows) == 2 and rows[0].startswith("02:00:00:00:0c:01/10.0.0.9/1/17/"), rows
    # The ONUs' bindings rewrote both files from what is bound (learnt
    # bindings within a second).
    def rewritten():
        pon1 = (mnt / "olt-1-1.macTable").read_bytes()
        pon2 = (mnt / "olt-1-2.macTable").read_bytes()
        return (len(pon1) == 384 and ghost not in pon1 and len(pon2) == 384 and pon2.count(twice) == 1 and
                group not in pon2 and
                sorted(pon2[i:i + 6].hex() for i in range(0, 24, 6)) == [f"000a5e01000{n}" for n in range(4)])
    assert wait_for(rewritten, 5), ((mnt / "olt-1-1.macTable").read_bytes().hex(),
                                    (mnt / "olt-1-2.macTable").read_bytes().hex())
