// H.248 (0xC7/0x0063) and SIP (0xC7/0x0067) parameters against olt-sim's
// ONU: the blocks the setters send, what they copy from the cache and read
// first after link-up, the getters.
#include <gtest/gtest.h>

#include <cstring>

#include "voice_fixture.h"

namespace {

class H248SipTest : public VoiceTest {};
INSTANTIATE_TEST_SUITE_P(Unix, H248SipTest, testing::Values(LinkKind::Unix), link_name);

Bytes be(std::uint32_t v, int n) {
    Bytes b;
    for (int i = n - 1; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
    return b;
}

// The H.248 value: MG port, MGC, backup MGC, active MGC, registration mode,
// MID, heartbeat mode, cycle, count.
Bytes h248(std::uint16_t mg, std::uint32_t mgc, std::uint16_t mgc_port, std::uint32_t bk,
           std::uint16_t bk_port, std::uint8_t active, std::uint8_t reg, const std::string& mid,
           std::uint8_t hb, std::uint16_t cycle, std::uint8_t count) {
    Bytes b = cat(cat(cat(cat(be(mg, 2), be(mgc, 4)), be(mgc_port, 2)), be(bk, 4)), be(bk_port, 2));
    b.push_back(active);
    b.push_back(reg);
    b = cat(b, bytes(mid, 64));
    b.push_back(hb);
    b = cat(b, be(cycle, 2));
    b.push_back(count);
    return b;
}

TEST_P(H248SipTest, H248SettersCarryEachOthersGroup) {
    put_online(CTC_VER_21);
    link_up();
    // The ONU's heartbeat: on, every 30 s, 3 misses.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0063 " + hex(h248(0, 0, 0, 0, 0, 0, 0, "", 1, 30, 3))), "ok");
    const std::string mid(64, 'm');
    ASSERT_EQ(qelOnuVoipH248ParameterSet(0, 0, 0, 2944, 0x0A000001, 2944, 1, mid.c_str(),
                                         0x0A000002, 2945),
              ONU_RSP_OK);
    // The heartbeat was unknown: read first, then kept in the set.
    const auto got = received(0, kLlid);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], cat(request_head(OAM_OP_GET_REQ), {0xC7, 0x00, 0x63, 0x00}));
    const Bytes sent = h248(2944, 0x0A000001, 2944, 0x0A000002, 2945, 0, 1, mid, 1, 30, 3);
    EXPECT_EQ(got[1], cat(cat(request_head(OAM_OP_SET_REQ), {0xC7, 0x00, 0x63, 0x54}), sent));
    EXPECT_EQ(got[1].size(), 110u);  // the MID fills its field, no terminator
    EXPECT_EQ(std::string(voice().mid), mid);
    std::uint16_t mg = 0, mgc_port = 0, bk_port = 0, cycle = 0;
    std::uint32_t mgc = 0, bk = 0;
    std::uint8_t reg = 0, active = 0, hb = 0, count = 0;
    char got_mid[ONU_MID_MAX + 1];
    ASSERT_EQ(qelOnuVoipH248ParameterGet(0, 0, 0, &mg, &mgc, &mgc_port, &reg, got_mid, &bk,
                                         &bk_port, &active),
              ONU_RSP_OK);
    EXPECT_EQ(std::string(got_mid), mid);

    // The heartbeat set carries the parameters just set, without a read.
    ASSERT_EQ(qelOnuVoipH248HearbeatSet(0, 0, 0, 0, 60, 5), ONU_RSP_OK);
    EXPECT_EQ(value_of(last_frame()),
              h248(2944, 0x0A000001, 2944, 0x0A000002, 2945, 0, 1, mid, 0, 60, 5));
    EXPECT_EQ(requests(), 4u);

    // The getters read what the ONU holds: the MID whole, the active MGC last.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0063 " +
                  hex(h248(1, 2, 3, 4, 5, 1, 2, std::string("ab\0cd", 5) + std::string(59, 'x'),
                           1, 7, 8))),
              "ok");
    ASSERT_EQ(qelOnuVoipH248ParameterGet(0, 0, 0, &mg, &mgc, &mgc_port, &reg, got_mid, &bk,
                                         &bk_port, &active),
              ONU_RSP_OK);
    EXPECT_EQ(std::tuple(mg, mgc, mgc_port, reg, bk, bk_port, active),
              std::tuple(std::uint16_t(1), 2u, std::uint16_t(3), std::uint8_t(2), 4u,
                         std::uint16_t(5), std::uint8_t(1)));
    EXPECT_EQ(std::string(got_mid), "abcd" + std::string(59, 'x'));
    ASSERT_EQ(qelOnuVoipH248HearbeatGet(0, 0, 0, &hb, &cycle, &count), ONU_RSP_OK);
    EXPECT_EQ(std::tuple(hb, cycle, count), std::tuple(std::uint8_t(1), std::uint16_t(7), std::uint8_t(8)));
    EXPECT_EQ(last_frame().size(), 26u);

    // Refused: MGC or backup 0, registration mode 3, MID of 65 or with a
    // space, heartbeat mode 2; nothing sent.
    const std::uint64_t before = requests();
    const std::string mid65(65, 'm');
    log.clear();
    EXPECT_EQ(qelOnuVoipH248ParameterSet(0, 0, 0, 1, 0, 1, 0, "m", 2, 1), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipH248ParameterSet(0, 0, 0, 1, 1, 1, 0, "m", 0, 1), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipH248ParameterSet(0, 0, 0, 1, 1, 1, 3, "m", 2, 1), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipH248ParameterSet(0, 0, 0, 1, 1, 1, 0, mid65.c_str(), 2, 1),
              ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipH248ParameterSet(0, 0, 0, 1, 1, 1, 0, "m g", 2, 1), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipH248ParameterSet(0, 0, 0, 1, 1, 1, 0, nullptr, 2, 1), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipH248HearbeatSet(0, 0, 0, 2, 0, 0), ONU_RSP_BAD_VALUE);
    EXPECT_TRUE(log.has("onu(1-1-1) configure qelOnuVoipH248ParameterSet input parameter error..\r\n"));
    EXPECT_EQ(requests(), before);

    // A set that times out keeps the cache.
    ASSERT_EQ(fault("0xC7 0x0063 silent"), "ok");
    EXPECT_EQ(qelOnuVoipH248HearbeatSet(0, 0, 0, 1, 1, 1), ONU_RSP_TIMEOUT);
    EXPECT_EQ(std::tuple(voice().flags >> 12 & 3, voice().heartbeatCycle),
              std::tuple(0u, std::uint16_t(60)));
}

// The SIP value: MG port, proxy, backup proxy, active proxy, registrar,
// backup registrar, outbound, interval, heartbeat switch, cycle, count.
struct Sip {
    std::uint16_t mg = 0;
    std::uint32_t ip[5] = {};
    std::uint16_t port[5] = {};
    std::uint32_t active = 0, interval = 0;
    std::uint8_t hb = 0;
    std::uint16_t cycle = 0, count = 0;

    Bytes bytes() const {
        Bytes b = be(mg, 2);
        for (int s = 0; s < 5; ++s) {
            if (s == 2) b = cat(b, be(active, 4));
            b = cat(cat(b, be(ip[s], 4)), be(port[s], 2));
        }
        b = cat(b, be(interval, 4));
        b.push_back(hb);
        return cat(cat(b, be(cycle, 2)), be(count, 2));
    }
};

TEST_P(H248SipTest, SipParametersGoPairByPair) {
    put_online(CTC_VER_30);
    link_up();
    // The ONU holds a proxy and an outbound server and its heartbeat.
    Sip onu;
    onu.ip[0] = 0x0A000010, onu.port[0] = 5060;
    onu.ip[4] = 0x0A000020, onu.port[4] = 5070;
    onu.hb = 1, onu.cycle = 20, onu.count = 2, onu.active = 0x0A000010;
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0067 " + hex(onu.bytes())), "ok");

    // Selector 0 with the largest interval: read first, the ONU's servers
    // kept, the active proxy sent 0; 71 bytes.
    ASSERT_EQ(qelOnuVoipSipParameterSet(0, 0, 0, 0xFFFFFFFF, 5060, ONU_SIP_GENERAL), ONU_RSP_OK);
    ASSERT_EQ(received(0, kLlid).size(), 2u);
    Sip want = onu;
    want.active = 0, want.interval = 0xFFFFFFFF, want.mg = 5060;
    const Bytes frame = last_frame();
    EXPECT_EQ(frame, cat(cat(request_head(OAM_OP_SET_REQ), {0xC7, 0x00, 0x67, 0x2D}), want.bytes()));
    ASSERT_EQ(frame.size(), 71u);
    EXPECT_EQ(Bytes(frame.begin() + 62, frame.begin() + 66),
              Bytes({0xFF, 0xFF, 0xFF, 0xFF}));  // value bytes 36-39

    // A registrar, then a backup registrar carrying it; no more reads.
    ASSERT_EQ(qelOnuVoipSipParameterSet(0, 0, 0, 0x0A000030, 5080, ONU_SIP_REGISTRAR), ONU_RSP_OK);
    ASSERT_EQ(qelOnuVoipSipParameterSet(0, 0, 0, 0x0A000031, 5081, ONU_SIP_BACKUP_REGISTRAR),
              ONU_RSP_OK);
    want.ip[2] = 0x0A000030, want.port[2] = 5080, want.ip[3] = 0x0A000031, want.port[3] = 5081;
    EXPECT_EQ(value_of(last_frame()), want.bytes());
    // The heartbeat set carries every pair.
    ASSERT_EQ(qelOnuVoipSipHeartbeatSet(0, 0, 0, 0, 0, 0), ONU_RSP_OK);
    want.hb = 0, want.cycle = 0, want.count = 0;
    EXPECT_EQ(value_of(last_frame()), want.bytes());
    EXPECT_EQ(requests(), 5u);
    EXPECT_EQ(std::tuple(voice().sipServer[2].ip, voice().sipServer[3].port, voice().sipRegInterval),
              std::tuple(0x0A000030u, std::uint16_t(5081), 0xFFFFFFFFu));

    // Selector 6 and heartbeat switch 2: 2, nothing sent.
    log.clear();
    EXPECT_EQ(qelOnuVoipSipParameterSet(0, 0, 0, 1, 1, 6), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipSipHeartbeatSet(0, 0, 0, 2, 1, 1), ONU_RSP_BAD_VALUE);
    EXPECT_TRUE(log.has("onu(1-1-1) configure qelOnuVoipSipParameterSet input parameter error..\r\n"));
    EXPECT_EQ(requests(), 5u);

    // The getter fills its 13 outputs, the active proxy last.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0067 " + hex(onu.bytes())), "ok");
    std::uint16_t mg, pp, rp, op, bpp, brp, cycle, count;
    std::uint32_t pi, ri, oi, iv, bpi, bri, active;
    std::uint8_t hb;
    ASSERT_EQ(qelOnuVoipSipParameterGet(0, 0, 0, &mg, &pi, &pp, &ri, &rp, &oi, &op, &iv, &bpi, &bpp,
                                        &bri, &brp, &active),
              ONU_RSP_OK);
    EXPECT_EQ(std::tuple(mg, pi, pp, ri, rp, oi, op, iv, bpi, bpp, bri, brp, active),
              std::tuple(std::uint16_t(0), 0x0A000010u, std::uint16_t(5060), 0u, std::uint16_t(0),
                         0x0A000020u, std::uint16_t(5070), 0u, 0u, std::uint16_t(0), 0u,
                         std::uint16_t(0), 0x0A000010u));
    ASSERT_EQ(qelOnuVoipSipHeartbeatGet(0, 0, 0, &hb, &cycle, &count), ONU_RSP_OK);
    EXPECT_EQ(std::tuple(hb, cycle, count),
              std::tuple(std::uint8_t(1), std::uint16_t(20), std::uint16_t(2)));
    EXPECT_EQ(qelOnuVoipSipParameterGet(0, 0, 0, &mg, &pi, &pp, &ri, &rp, &oi, &op, &iv, &bpi,
                                        &bpp, &bri, &brp, nullptr),
              ONU_RSP_BAD_VALUE);
    // Refused by the ONU: 5 with its line, outputs untouched.
    ASSERT_EQ(fault("0xC7 0x0067 ind 0x87"), "ok");
    log.clear();
    EXPECT_EQ(qelOnuVoipSipHeartbeatGet(0, 0, 0, &hb, &cycle, &count), ONU_RSP_ERROR);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuVoipSipHeartbeatGet) Get parameter error-0x87...\r\n"));
    EXPECT_EQ(cycle, 20);
}

}  // namespace
