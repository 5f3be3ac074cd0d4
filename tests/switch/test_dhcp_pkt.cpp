// The DHCP thread's handling of one record at a time over the simulated
// switch: tagging, the checks, learning from acknowledgements, option 82
// and where the frame goes.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "dhcp_fixture.h"
#include "platform/host/at_end.h"
#include "switch/port.h"
#include "system/sysinfo.h"

namespace {

// Flushing after the base set-up gives every frame test an empty binding table.
struct DhcpPkt : DhcpSwitch {
    void SetUp() override {
        DhcpSwitch::SetUp();
        kpx_dhcp_entry_flush_all();
    }
    // Wraps a frame as a received record with the given port, flags, PON and ONU, and sets the ONU
    // MAC to mac_of(0xEE), which the ONU-MAC remote id later carries. The record then runs through
    // qelDhcpPacketHandle.
    static void handle(int port, const Bytes& frame, std::uint32_t flags = 0, std::uint8_t pon = 0, std::uint8_t onu = 0) {
        DhcpMsg m = dhcp_msg(port, frame, flags);
        m.pon = pon;
        m.onu = onu;
        std::memcpy(m.onuMac, mac_of(0xEE).data(), 6);
        qelDhcpPacketHandle(m);
    }
    // Ports a frame left by, with the frame that left the first.
    static std::vector<int> out_ports(Bytes* first = nullptr) {
        std::vector<int> ports;
        for (auto& [p, frames] : sent()) {
            ports.push_back(p);
            if (first && ports.size() == 1) *first = frames.front();
        }
        return ports;
    }
    static void check_ip(const Bytes& f) {
        // Frames carrying the 0x8100 tag type have their IP header at offset 18; untagged ones
        // have it at 14.
        const int ip = get_be16(&f[12]) == 0x8100 ? 18 : 14;
        EXPECT_EQ(get_be16(&f[ip + 10]), qelDhcpIpChecksum(&f[ip])) << "IP checksum";
        // The UDP checksum, six bytes into the UDP header, must be 0 after an edit. The IP total
        // length must equal the UDP length plus a 20-byte IP header, so an inserted or removed
        // option has to show in both length fields.
        EXPECT_EQ(get_be16(&f[ip + 28 - 2]), 0) << "UDP checksum";
        const int udp_len = get_be16(&f[ip + 24]);
        EXPECT_EQ(get_be16(&f[ip + 2]), udp_len + 20);
        EXPECT_LE(ip + 20 + udp_len, int(f.size()));
    }
};

// Builds the 34-byte option 82 value expected from the switch. Sub-option 1 (circuit id) has
// length 15, with the VID in bytes 2-3 and PON, ONU and UNI in bytes 5-7. Sub-option 2 (remote id)
// has length 15 and starts with a 6-byte MAC. Example: VID 1, PON 1, ONU 4 gives 01 0F 00 01 00 01
// 04 00, then zeros to byte 16.
Bytes option82_of(std::uint16_t vid, std::uint8_t pon, std::uint8_t onu, std::uint8_t uni, const std::uint8_t* rid) {
    Bytes v(34, 0);
    v[0] = 1;
    v[1] = 15;
    put_be16(&v[2], vid);
    v[5] = pon;
    v[6] = onu;
    v[7] = uni;
    v[17] = 2;
    v[18] = 15;
    std::memcpy(&v[19], rid, 6);
    return v;
}

// An untagged discover from PON port 17 leaves by ports 21 to 24, with option 82 added after the
// options it already had: 53, 12 and 55.
TEST_F(DhcpPkt, AnUntaggedDiscoverFromThePonSideGetsTagAndOption82) {
    snooping(true);
    DhcpFrame d;
    d.options = {{12, {'h', 'o', 's', 't'}}, {55, {1, 3, 6}}};
    handle(17, d.build(), DHCP_MSG_UNTAGGED_PON, 0, 3);
    Bytes f;
    std::vector<int> ports = out_ports(&f);
    EXPECT_EQ(ports, (std::vector<int>{21, 22, 23, 24}));
    ASSERT_FALSE(f.empty());
    std::uint8_t sys[6];
    qelSysMacGet(sys);
    Parsed p = parse_dhcp(f);
    EXPECT_EQ(p.order, (std::vector<int>{53, 12, 55, 82}));
    // The record's PON 0 and ONU 3 appear as 1 and 4, one more than the record's numbers, with VID
    // 1. The remote id is the system MAC from qelSysMacGet.
    EXPECT_EQ(p.options[82], option82_of(1, 1, 4, 0, sys));
    EXPECT_EQ(p.options[12], (Bytes{'h', 'o', 's', 't'}));
    check_ip(f);
    // The frame grows by 36 bytes (option 82's two header bytes and 34 value bytes), plus 4 when
    // it left with a VLAN tag.
    EXPECT_EQ(int(f.size()), int(d.build().size()) + 36 + (p.ip == 18 ? 4 : 0));
    // The client is pending in the VLAN, on its port.
    EXPECT_EQ(qelDhcpBindingPortCheck(d.chaddr.data(), 1, 17), 0);

    // The ONU's MAC as remote id.
    clear();
    kpx_dhcp_option82_remoteId_mode_set(1);
    handle(17, d.build(), DHCP_MSG_UNTAGGED_PON, 2, 63);
    ASSERT_EQ(out_ports(&f).size(), 4u);
    // In remote-id mode 1 the remote id is the ONU's MAC from the record, and PON 2, ONU 63 are
    // written as 3 and 64.
    EXPECT_EQ(parse_dhcp(f).options[82], option82_of(1, 3, 64, 0, mac_of(0xEE).data()));
}

TEST_F(DhcpPkt, SnoopingOffForwardsEverythingUnchanged) {
    DhcpFrame offer;
    offer.op = 2;
    offer.type = 2;
    offer.vid = 1;
    Bytes in = offer.build();
    // With snooping off, an offer from port 22, which the next test refuses once snooping is on,
    // reaches every other port from 17 to 24 with only its option 53, as built.
    handle(22, in);
    Bytes f;
    EXPECT_EQ(out_ports(&f), (std::vector<int>{17, 18, 19, 20, 21, 23, 24}));
    Parsed p = parse_dhcp(f);
    EXPECT_EQ(p.order, (std::vector<int>{53}));
}

TEST_F(DhcpPkt, RepliesComeOnlyFromTrustedPortsAndLoseTheirOption82Only) {
    snooping(true);
    DhcpFrame offer;
    offer.op = 2;
    offer.type = 2;
    offer.vid = 1;
    offer.yiaddr = ip4(10, 0, 0, 9);
    std::uint8_t rid[6] = {};
    offer.options = {{1, u32_bytes(ip4(255, 255, 255, 0))}, {82, option82_of(1, 1, 1, 0, rid)},
                     {3, u32_bytes(ip4(10, 0, 0, 1))}, {6, u32_bytes(ip4(10, 0, 0, 2))}};
    // With snooping on, the offer from port 22 is dropped, while the same frame from port 21 is
    // sent on.
    handle(22, offer.build());
    EXPECT_TRUE(sent().empty()) << "untrusted port";
    handle(21, offer.build());
    Bytes f;
    EXPECT_EQ(out_ports(&f), (std::vector<int>{17, 18, 19, 20, 22, 23, 24}));
    Parsed p = parse_dhcp(f);
    // Option 82 is gone, while options 1, 3 and 6 keep their order and values.
    EXPECT_EQ(p.order, (std::vector<int>{53, 1, 3, 6}));
    EXPECT_EQ(p.options[6], u32_bytes(ip4(10, 0, 0, 2)));
    check_ip(f);
    // The frame loses the 36 bytes of option 82, and 4 more when it leaves untagged, since it came
    // in tagged with VLAN 1.
    EXPECT_EQ(int(f.size()), int(offer.build().size()) - 36 - (p.ip == 18 ? 0 : 4));

    // A broadcast address offered is refused.
    clear();
    offer.yiaddr = ip4(10, 0, 0, 255);
    handle(21, offer.build());
    EXPECT_TRUE(sent().empty());
}

TEST_F(DhcpPkt, AcknowledgementsBindTheClientByTheirRules) {
    snooping(false);
    DhcpFrame disc;
    disc.vid = 1;
    handle(22, disc.build());
    ASSERT_EQ(qelDhcpBindingPortCheck(disc.chaddr.data(), 1, 22), 0);
    // Sends an acknowledgement for client, by default the discover's chaddr, from port 21 after
    // clearing what was sent, and returns whether it was forwarded.
    auto ack = [&](std::uint32_t ip, std::optional<std::uint32_t> lease, Mac client = mac_of(0x10)) {
        DhcpFrame a;
        a.op = 2;
        a.type = 5;
        a.vid = 1;
        a.chaddr = client;
        a.yiaddr = ip;
        if (lease) a.options = {{51, u32_bytes(*lease)}};
        clear();
        handle(21, a.build());
        return !sent().empty();
    };
    EXPECT_TRUE(ack(ip4(10, 0, 0, 9), std::nullopt));   // no lease: forwarded, nothing learnt
    EXPECT_EQ(binding(disc.chaddr).ip, 0u);
    EXPECT_TRUE(ack(ip4(10, 0, 0, 9), 100));
    DhcpBindingEntry b = binding(disc.chaddr);
    EXPECT_EQ(b.ip, ip4(10, 0, 0, 9));
    EXPECT_EQ(b.lease, 100u);
    EXPECT_EQ(b.valid, 1);
    // The binding keeps the discover's port 22, although the acknowledgement came in on port 21.
    EXPECT_EQ(b.port, 22u);
    EXPECT_EQ(dhcp_binding_count(), 1u);

    // An address held statically by another MAC: dropped.
    auto st = entry(mac_of(0x77), ip4(10, 0, 0, 50), 1, 23);
    ASSERT_EQ(kpx_dhcp_static_entry_add(&st), 0);
    // An acknowledgement for an address another MAC holds statically, or for a multicast address,
    // is not forwarded.
    EXPECT_FALSE(ack(ip4(10, 0, 0, 50), 100));
    EXPECT_FALSE(ack(ip4(224, 0, 0, 1), 100));
    // An address held dynamically by another MAC moves to the new client.
    DhcpFrame other = disc;
    other.chaddr = other.src = mac_of(0x11);
    handle(23, other.build());
    EXPECT_TRUE(ack(ip4(10, 0, 0, 9), 200, mac_of(0x11)));
    EXPECT_EQ(binding(mac_of(0x11)).ip, ip4(10, 0, 0, 9));
    EXPECT_EQ(qelDhcpBindingPortCheck(disc.chaddr.data(), 1, 22), -1);
    // Outside the snooped VLANs nothing is learnt.
    kpx_dhcp_vlan_del(1);
    DhcpFrame third = disc;
    third.chaddr = third.src = mac_of(0x12);
    handle(22, third.build());
    EXPECT_EQ(qelDhcpBindingPortCheck(third.chaddr.data(), 1, 22), -1);
}

TEST_F(DhcpPkt, ReleaseDeclineAndNakForgetTheClient) {
    snooping(false);
    DhcpFrame req;
    req.type = 3;
    req.vid = 1;
    handle(22, req.build());
    DhcpFrame ack;
    ack.op = 2;
    ack.type = 5;
    ack.vid = 1;
    ack.yiaddr = ip4(10, 0, 0, 9);
    ack.options = {{51, u32_bytes(60)}};
    handle(21, ack.build());
    ASSERT_EQ(binding(req.chaddr).ip, ip4(10, 0, 0, 9));
    DhcpFrame rel = req;
    rel.type = 7;
    handle(23, rel.build());   // from another port: kept
    EXPECT_EQ(qelDhcpBindingPortCheck(req.chaddr.data(), 1, 22), 0);
    // A release from the binding's own port removes it and empties the table.
    handle(22, rel.build());
    EXPECT_EQ(qelDhcpBindingPortCheck(req.chaddr.data(), 1, 22), -1);
    EXPECT_EQ(dhcp_binding_count(), 0u);

    handle(22, req.build());   // pending again
    DhcpFrame nak = ack;
    nak.type = 6;
    nak.yiaddr = 0;
    nak.options.clear();
    // A NAK without an address or lease removes the pending record the repeated request just made.
    handle(21, nak.build());
    EXPECT_EQ(qelDhcpBindingPortCheck(req.chaddr.data(), 1, 22), -1);
}

TEST_F(DhcpPkt, RequestsWithOption82FollowThePolicy) {
    snooping(true);
    std::uint8_t sys[6];
    qelSysMacGet(sys);
    DhcpFrame d;
    d.vid = 1;
    d.options = {{82, {1, 2, 0xAB, 0xCD}}, {12, {'x'}}};
    struct Case {
        DhcpOption82Policy policy;
        int port;
        bool sent;
        Bytes value;
    };
    // Under DROP, any frame holding option 82 is dropped, uplink port 21 included. KEEP forwards
    // it unchanged. REPLACE writes the switch's own value only for a frame from PON-side port 18,
    // where record PON and ONU 0 become 1 and 1; a frame from port 22 is left as it came.
    const Case cases[] = {
        {DHCP_OPT82_DROP, 22, false, {}},
        {DHCP_OPT82_DROP, 21, false, {}},   // from an uplink too
        {DHCP_OPT82_KEEP, 22, true, {1, 2, 0xAB, 0xCD}},
        {DHCP_OPT82_REPLACE, 18, true, option82_of(1, 1, 1, 0, sys)},
        {DHCP_OPT82_REPLACE, 22, true, {1, 2, 0xAB, 0xCD}},   // uplinks build none
    };
    for (const Case& c : cases) {
        clear();
        kpx_dhcp_option82_policy_set(c.policy);
        handle(c.port, d.build());
        Bytes f;
        out_ports(&f);
        ASSERT_EQ(!f.empty(), c.sent) << int(c.policy) << " " << c.port;
        if (!c.sent) continue;
        Parsed p = parse_dhcp(f);
        // The option keeps its place right after 53 under every policy, so a replacement is
        // written where the old value stood.
        EXPECT_EQ(p.order, (std::vector<int>{53, 82, 12}));
        EXPECT_EQ(p.options[82], c.value);
        // Only a replaced value changes the frame's length, so only then are the checksum and
        // length fields checked.
        if (c.value.size() == 34) check_ip(f);
    }
}

TEST_F(DhcpPkt, EveryOption82OfAFrameIsReplacedOrStripped) {
    snooping(true);
    std::uint8_t sys[6];
    qelSysMacGet(sys);
    const Bytes forged = {1, 2, 0xAB, 0xCD}, forged2 = {2, 3, 0xEF, 0x01, 0x02};
    kpx_dhcp_option82_policy_set(DHCP_OPT82_REPLACE);
    struct Case {
        std::uint8_t op, type;
        int port;
        std::vector<int> order;   // of the frame sent on
    };
    const Case cases[] = {
        {1, 1, 18, {53, 82, 12, 60}},   // a request: our value once, in the first's place
        {2, 5, 21, {53, 12, 60}},       // a reply: none reaches the client
    };
    for (const Case& c : cases) {
        clear();
        DhcpFrame d;
        d.op = c.op;
        d.type = c.type;
        d.vid = 1;
        d.yiaddr = c.op == 2 ? ip4(10, 0, 0, 9) : 0;
        // Three option 82 copies, two alike and one different, are spread around options 12 and
        // 60, so a handler that treated only the first would leave others behind.
        d.options = {{82, forged}, {12, {'x'}}, {82, forged2}, {60, {'v', 'c'}}, {82, forged}};
        handle(c.port, d.build());
        Bytes f;
        out_ports(&f);
        ASSERT_FALSE(f.empty()) << int(c.op);
        Parsed p = parse_dhcp(f);
        EXPECT_EQ(p.order, c.order) << int(c.op);
        if (c.op == 1) {
            EXPECT_EQ(p.options[82], option82_of(1, 1, 1, 0, sys));
        }
        EXPECT_EQ(p.options[60], (Bytes{'v', 'c'}));
        check_ip(f);
    }
    // Only drop, keep and replace are policies.
    EXPECT_EQ(kpx_dhcp_option82_policy_set(3), 1);
    DhcpSnoopingCfg c;
    kpx_dhcp_configure_get(&c);
    EXPECT_EQ(c.option82Policy, DHCP_OPT82_REPLACE);
}

TEST_F(DhcpPkt, ChaddrCheckAndMalformedFramesDrop) {
    snooping(true);
    DhcpFrame d;
    d.vid = 1;
    // The source MAC differs from the chaddr, a mismatch that only the chaddr check refuses.
    d.src = mac_of(0x55);
    handle(22, d.build());
    EXPECT_FALSE(sent().empty()) << "check off";
    clear();
    kpx_dhcp_chaddr_check_set(1);
    handle(22, d.build());
    EXPECT_TRUE(sent().empty());

    // An option running past the end, a frame without a message type.
    kpx_dhcp_chaddr_check_set(0);
    DhcpFrame long_name;
    long_name.vid = 1;
    long_name.options = {{12, Bytes(40, 'a')}};
    Bytes cut = long_name.build();
    // Options start at 18 + 28 + 240: the tagged Ethernet header, 20 bytes of IP and 8 of UDP,
    // then 236 fixed BOOTP bytes and the 4-byte magic cookie. Option 53 takes three bytes there,
    // so option 12's code sits at +3 and its length at +4. A length of 200 is far more than the 40
    // bytes that follow.
    ASSERT_EQ(cut[18 + 28 + 240 + 3], 12);
    cut[18 + 28 + 240 + 4] = 200;   // option 12 runs past the end
    clear();
    handle(18, cut);
    EXPECT_TRUE(sent().empty());
    DhcpFrame plain;
    plain.vid = 1;
    Bytes no_type = plain.build();
    no_type[18 + 28 + 240] = 50;   // option 53 becomes 50
    // A sender repeating it gets its line at most once a second, however
    // long the frames take (the first waits out a line this process wrote
    // less than a second ago).
    auto lines = [&] {
        const std::string log = read("/mnt/log.txt");
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find("MsgType field not exist! ret: 1", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    using std::chrono::steady_clock;
    const auto started = steady_clock::now();
    for (int i = 0; i < 50; ++i) handle(22, no_type);
    while (lines() == 0 && steady_clock::now() - started < std::chrono::seconds(3)) handle(22, no_type);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now() - started);
    EXPECT_TRUE(sent().empty());
    EXPECT_GE(lines(), 1u);
    // The bound is one line for each whole second the run took, plus one.
    EXPECT_LE(lines(), 1u + std::size_t(took.count()));
}

TEST_F(DhcpPkt, FramesTooLongForTheRecordAreNotOverrun) {
    snooping(true);
    // Insertion that would pass the record: forwarded without option 82, and
    // said so (at most once a second: again, until a line this process wrote
    // less than a second ago has aged).
    DhcpFrame big;
    big.vid = 1;
    // The padding leaves 20 bytes below the 1546-byte record, short of the 36 that option 82
    // needs.
    big.pad = 1546 - int(big.build().size()) - 20;
    const auto started = std::chrono::steady_clock::now();
    do {
        clear();
        handle(18, big.build());
    } while (read("/mnt/log.txt").find("sent without it") == std::string::npos &&
             std::chrono::steady_clock::now() - started < std::chrono::seconds(3));
    Bytes f;
    out_ports(&f);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(parse_dhcp(f).options.count(82), 0u);
    EXPECT_NE(read("/mnt/log.txt").find("sent without it"), std::string::npos);
    // Replacement that would pass it: dropped.
    clear();
    kpx_dhcp_option82_policy_set(DHCP_OPT82_REPLACE);
    // pad was fixed before this option was added, so its 5 bytes leave only 15 spare. Replacing it
    // with 36 bytes needs 31 more, and the frame is dropped.
    big.options = {{82, {1, 1, 0}}};
    handle(18, big.build());
    EXPECT_TRUE(sent().empty());
    // An untagged PON frame with no room for its tag: dropped.
    DhcpFrame pon;
    // Only 2 bytes of room are left, fewer than the 4 a VLAN tag needs, so the handler returns 1.
    pon.pad = 1546 - int(pon.build().size()) - 2;
    clear();
    DhcpMsg m = dhcp_msg(17, pon.build(), DHCP_MSG_UNTAGGED_PON);
    EXPECT_EQ(qelDhcpPacketHandle(m), 1);
    EXPECT_TRUE(sent().empty());
}

TEST_F(DhcpPkt, EveryDropIsCountedByItsReasonAndLoggedWithTheCount) {
    snooping(true);
    // Sums every reason's counter, so a case that counts under the wrong reason, or under two,
    // shows up in the total.
    auto total = [] {
        std::uint64_t n = 0;
        for (int r = 0; r < int(DhcpDrop::Count); ++r) n += dhcpDropCount(DhcpDrop(r));
        return n;
    };
    DhcpFrame plain;
    plain.vid = 1;
    DhcpFrame foreign = plain;
    foreign.src = mac_of(0x55);
    DhcpFrame offer = plain;
    offer.op = 2;
    offer.type = 2;
    DhcpFrame all_ones = offer;   // 10.0.0.255 in a /24
    all_ones.yiaddr = ip4(10, 0, 0, 255);
    all_ones.options = {{1, u32_bytes(ip4(255, 255, 255, 0))}};
    Bytes no_type = plain.build();
    no_type[18 + 28 + 240] = 50;
    DhcpFrame relayed = plain;
    relayed.options = {{82, {1, 1, 0}}};
    DhcpFrame big = relayed;
    big.pad = 1546 - int(big.build().size()) - 20;
    DhcpFrame untagged;
    untagged.pad = 1546 - int(untagged.build().size()) - 2;
    DhcpFrame group_ack = offer;   // an acknowledgement binding a group MAC
    group_ack.type = 5;
    group_ack.chaddr = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    group_ack.yiaddr = ip4(10, 0, 0, 9);
    group_ack.options = {{51, u32_bytes(600)}};
    struct Case {
        const char* what;
        int port;
        Bytes frame;
        DhcpDrop reason;
        // The set hook switches a case's setting on before its frame and off after it, so later
        // cases run without that setting; by default the hook does nothing.
        std::function<void(bool)> set = [](bool) {};
        std::uint32_t flags = 0;
    };
    const Case cases[] = {
        {"short", 22, Bytes(200, 0), DhcpDrop::Malformed},
        {"no room for the tag", 17, untagged.build(), DhcpDrop::TooLong, [](bool) {}, DHCP_MSG_UNTAGGED_PON},
        {"subnet mask", 21, all_ones.build(), DhcpDrop::BadMask},
        {"no type", 22, no_type, DhcpDrop::NoType},
        {"chaddr", 22, foreign.build(), DhcpDrop::Chaddr, [](bool on) { kpx_dhcp_chaddr_check_set(on); }},
        {"untrusted", 22, offer.build(), DhcpDrop::Untrusted},
        {"policy drop", 18, relayed.build(), DhcpDrop::Opt82Policy,
         [](bool on) { kpx_dhcp_option82_policy_set(on ? DHCP_OPT82_DROP : DHCP_OPT82_KEEP); }},
        {"no room to replace", 18, big.build(), DhcpDrop::Opt82Edit,
         [](bool on) { kpx_dhcp_option82_policy_set(on ? DHCP_OPT82_REPLACE : DHCP_OPT82_KEEP); }},
        {"acknowledgement refused", 21, group_ack.build(), DhcpDrop::AckRefused},
        {"send failed", 22, plain.build(), DhcpDrop::SendFailed,
         [](bool on) { soc_sim_fail("bcm_tx", SOC_E_FAIL, on ? 1 : 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must send nothing, raise its own reason by one and raise the total by exactly
        // one.
        const auto before = dhcpDropCount(c.reason), all = total();
        c.set(true);
        clear();
        DhcpMsg m = dhcp_msg(c.port, c.frame, c.flags);
        qelDhcpPacketHandle(m);
        c.set(false);
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(dhcpDropCount(c.reason), before + 1);
        EXPECT_EQ(total(), all + 1);
    }
    // A forwarded frame counts nothing.
    const auto all = total();
    // A frame that is forwarded raises no counter.
    handle(22, plain.build());
    EXPECT_FALSE(sent().empty());
    EXPECT_EQ(total(), all);

    // Lines held back within the second: the reason's last line, written
    // once the second is over, carries its count.
    for (int i = 0; i < 3; ++i) dhcp_drop(DhcpDrop::SendFailed);
    const std::string last = "DHCP packet dropped: send failed, " +
                             std::to_string(dhcpDropCount(DhcpDrop::SendFailed)) + " in all";
    const auto started = std::chrono::steady_clock::now();
    while (read("/mnt/log.txt").find(last) == std::string::npos &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(read("/mnt/log.txt").find(last), std::string::npos) << read("/mnt/log.txt");
}

// Whether a thread of this process bears the name.
bool thread_named(const std::string& name) {
    // Reads each thread's name from its comm entry under /proc/self/task and returns true on the
    // first exact match.
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(t.path() / "comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name) return true;
    }
    return false;
}

// The switch's stop (tests) and the process's end join the writer of held
// lines and write what it held: a writer left running writes after the
// process's statics are gone.
TEST_F(DhcpPkt, TheStopEndsTheHeldLinesWriterAndWritesWhatItHeld) {
    const struct { const char* what; void (*stop)(); } stops[] = {
        {"switch stop", qelSwitchStop},
        {"process end", host_at_end_run},
    };
    for (const auto& s : stops) {
        SCOPED_TRACE(s.what);
        // A drop within its reason's second is held, and its writer starts.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!thread_named("dhcp_drop_log") && std::chrono::steady_clock::now() < until) {
            dhcp_drop(DhcpDrop::SendFailed);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(thread_named("dhcp_drop_log"));
        // The expected line is built before the stop, with the count at that moment, because the
        // stop itself must write what was held.
        const std::string last = "DHCP packet dropped: send failed, " +
                                 std::to_string(dhcpDropCount(DhcpDrop::SendFailed)) + " in all";
        s.stop();
        // After either stop the writer thread is gone and the held line has reached the log.
        EXPECT_FALSE(thread_named("dhcp_drop_log"));
        EXPECT_NE(read("/mnt/log.txt").find(last), std::string::npos) << read("/mnt/log.txt");
    }
}

TEST_F(DhcpPkt, EgressMasksFollowTheWorkMode) {
    auto mask = [](int mode, int port) {
        // Sets the global work mode, then returns the low word of the port's egress mask.
        swCfg.workMode = std::uint8_t(mode);
        bcm_pbmp_t s;
        qelPortEgressMaskGet(&s, port);
        return s.pbits[0];
    };
    // pon covers bits 17 to 20, ge bits 21 to 24 and low bits 4 to 8.
    constexpr std::uint32_t pon = 0x1E0000, ge = 0x1E00000, low = 0x1F0;
    auto bit = [](int p) { return 1u << p; };
    struct Case { int mode, port; std::uint32_t set; };
    swCfg.diyMask[0] = bit(17) | bit(21);
    swCfg.diyMask[1] = bit(17) | bit(18);
    // In mode 5, port 17 sits in both diyMask groups, and its mask is their union without itself
    // (18 and 21) plus the low bits. Port 9, in neither group, gets only the low bits. Mode 2
    // pairs 18 with 22 and 23 with 19, and in mode 3 port 17 reaches bits 4 to 24 except its own.
    for (Case c : {Case{0, 17, ge | low}, {0, 21, ((pon | ge) & ~bit(21)) | low}, {0, 9, 0},
                   {1, 17, ((pon | ge) & ~bit(17)) | low}, {2, 18, bit(22) | low}, {2, 23, bit(19) | low},
                   {3, 17, 0x1FFFFF0u & ~bit(17)}, {3, 22, pon | low}, {4, 17, ge | low}, {4, 22, pon | low},
                   {5, 17, bit(18) | bit(21) | low}, {5, 9, low}, {6, 17, 0}})
        EXPECT_EQ(mask(c.mode, c.port), c.set) << "mode " << c.mode << " port " << c.port;
}

}  // namespace
