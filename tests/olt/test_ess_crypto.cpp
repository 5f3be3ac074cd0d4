// The key exchange against olt-sim's chip: when requests leave and what
// they carry, which responses install a key and into which slot, the rekey
// period; and the PON optical module reads from canned chip records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "chip/olt_ops.h"
#include "ess_fixture.h"
#include "olt/ess_crypto.h"
#include "olt/olt_optics.h"

namespace {

// The ONU's MAC as ess_crypto_add_onu gets it; every request frame below must carry it as its
// first six bytes and again at offset 14.
constexpr std::uint8_t kOnuMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// Each test starts with mode 7 and a 65000 period stored for port 1, and four bytes stored for
// pon_dbg, all put before ess_crypto_init runs; tests that need other settings call pon_cfg again
// afterwards.
class EssCryptoTest : public EssTest {
protected:
    void SetUp() override {
        EssTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        pon_cfg(7, 65000);
        store(API_olt_crypto_pon_dbg_get, {1}, B{0x12, 0x34, 0x56, 0x78});
        ess_crypto_init();
    }
    // A 12-byte record: the mode in byte 0 and the period big-endian in bytes 8 to 11, e.g. 300000
    // gives the 300-poll rekey wait tested below.
    void pon_cfg(std::uint8_t mode, std::uint32_t period) {
        B rec(12, 0);
        rec[0] = mode;
        put_be32(&rec[8], period);
        store(API_olt_crypto_pon_cfg_get, {1}, rec);
    }
    // Port packets the chip has received once every request before is
    // answered (a request after them makes sure they arrived).
    std::uint64_t sent() {
        // The answer to this get is the sync point; the record it fills is not looked at.
        std::uint8_t sys[12];
        olt_sys_cfg_get(0, sys);
        return sim_.with_chip([](sim::Chip& c) { return c.port_packet_count(); });
    }
    B last_packet() {
        return sim_.with_chip([](sim::Chip& c) { return c.last_port_packet(); });
    }
    // Polls until a request leaves; the number of polls, or -1 after `max`.
    int polls_to_request(int max) {
        const auto before = sent();
        for (int i = 1; i <= max; ++i) {
            ess_crypto_timer_polling();
            if (sent() != before) return i;
        }
        return -1;
    }
    // A frame of `len` zero bytes with the marker values at 12, 26 and 28, and up to 16 key bytes
    // from offset 42, handed in as one buffer from port 1, LLID 5. A length of 58 holds exactly 16
    // key bytes, and 57 drops the last.
    void respond(std::size_t len, std::uint8_t first) {
        B f(len, 0);
        put_be16(&f[12], 0xFFFF);
        put_be16(&f[26], 3);
        put_be32(&f[28], 0x0C02);
        for (std::size_t i = 0; i < 16 && 42 + i < len; ++i) f[42 + i] = std::uint8_t(first + i);
        PortPacketDesc d{};
        d.port = 1;
        d.llid = 5;
        d.buf_num = 1;
        d.buf[0].data = f.data();
        d.buf[0].len = std::uint16_t(len);
        d.buf[0].word = 0;
        EXPECT_EQ(ess_process_host_msg(&d), 0);
    }
    // The key stored for port 1, LLID 5 in the given slot; 16 zero bytes while nothing was
    // installed.
    B key_slot(std::uint32_t slot) { return stored(API_olt_crypto_llid_key_get, {1, 5, slot}); }
};

TEST_P(EssCryptoTest, RequestsLeaveOnlyForAnEnabledEntryAndRepeat) {
    ASSERT_EQ(ess_crypto_add_onu(0, 1, 5, kOnuMac), 0);
    // A second add for the same port and LLID is refused; deleting twice below fails the same way.
    EXPECT_EQ(ess_crypto_add_onu(0, 1, 5, kOnuMac), -1);
    EXPECT_EQ(polls_to_request(5), -1);  // disabled

    ASSERT_EQ(ess_crypto_set_enable(0, 1, 5, 1), 0);
    EXPECT_EQ(polls_to_request(5), 3);  // state 3 to 0
    const B p = last_packet();
    // A 9-byte header (port in bytes 2-3, LLID in 4-5, CoS in byte 8) before a 40-byte frame.
    ASSERT_EQ(p.size(), 9u + 40);
    EXPECT_EQ(get_be16(&p[2]), 1);
    EXPECT_EQ(get_be16(&p[4]), 5);
    EXPECT_EQ(p[8], 7);  // CoS
    const std::uint8_t* f = &p[9];
    EXPECT_EQ(B(f, f + 6), B(kOnuMac, kOnuMac + 6));
    EXPECT_EQ(B(f + 14, f + 20), B(kOnuMac, kOnuMac + 6));
    EXPECT_EQ(B(f + 6, f + 12), B(f + 20, f + 26));  // the chip's MAC twice
    EXPECT_EQ(B(f + 12, f + 14), (B{0xFF, 0xFF}));
    // The request carries 0x0C01 where the answers built by respond carry 0x0C02; 0x56 0x78 are
    // the last two bytes stored for pon_dbg in SetUp.
    EXPECT_EQ(B(f + 26, f + 40), (B{0, 3, 0, 0, 0x0C, 0x01, 0x56, 0x78, 0, 0, 0, 1, 0, 0}));
    // Unanswered: again at 6, 3 and 0 of the next 9 down to 0.
    EXPECT_EQ(polls_to_request(10), 4);
    EXPECT_EQ(polls_to_request(10), 3);
    EXPECT_EQ(polls_to_request(10), 3);

    // Disabled again: keys back to the chip, nothing more sent.
    ASSERT_EQ(ess_crypto_set_enable(0, 1, 5, 0), 0);
    // Turning encryption off also clears the switch-enable word the chip holds.
    EXPECT_EQ(stored(API_olt_crypto_llid_sw_enable_get, {1, 5}), (B{0, 0, 0, 0}));
    EXPECT_EQ(polls_to_request(10), -1);
    EXPECT_EQ(ess_crypto_del_onu(0, 1, 5), 0);
    EXPECT_EQ(ess_crypto_del_onu(0, 1, 5), -1);
}

TEST_P(EssCryptoTest, ResponsesToARequestInstallKeysInTurn) {
    pon_cfg(7, 300000);
    ASSERT_EQ(ess_crypto_add_onu(0, 1, 5, kOnuMac), 0);
    respond(58, 0x10);  // disabled: not taken
    EXPECT_EQ(key_slot(0), B(16, 0));
    ASSERT_EQ(ess_crypto_set_enable(0, 1, 5, 1), 0);
    respond(58, 0x10);  // no request yet: not taken
    EXPECT_EQ(key_slot(0), B(16, 0));

    // Enabling alone sends nothing within the 300000 period until polls start: the first request
    // still comes on the third poll.
    ASSERT_EQ(polls_to_request(5), 3);
    respond(57, 0x10);  // too short
    EXPECT_EQ(key_slot(0), B(16, 0));
    respond(58, 0x10);
    B key(16);
    for (int i = 0; i < 16; ++i) key[std::size_t(i)] = std::uint8_t(0x10 + i);
    EXPECT_EQ(key_slot(0), key);
    EXPECT_EQ(stored(API_olt_crypto_llid_sw_enable_get, {1, 5}), (B{0, 0, 0, 1}));
    // Only one answer is taken per request, so these bytes never reach slot 1.
    respond(58, 0x40);  // a second, unrequested: not taken
    EXPECT_EQ(key_slot(1), B(16, 0));

    // The whole rekey period (300 s), then a request for slot 1.
    EXPECT_EQ(polls_to_request(400), 300);
    // Frame byte 38 names the slot: 0 in the first request, 1 here.
    EXPECT_EQ(last_packet()[9 + 38], 1);
    respond(58, 0x40);
    EXPECT_EQ(key_slot(1)[0], 0x40);
}

TEST_P(EssCryptoTest, EntriesOfOtherModesAreKeptButIdle) {
    pon_cfg(3, 65000);
    ASSERT_EQ(ess_crypto_add_onu(0, 1, 5, kOnuMac), 0);
    // LLID 0xFFFF reaches the entry for LLID 5, as the get that follows shows.
    ASSERT_EQ(ess_crypto_set_enable(0, 1, 0xFFFF, 1), 0);
    std::uint8_t en = 0;
    ASSERT_EQ(ess_crypto_get_enable(0, 1, 5, &en), 0);
    EXPECT_EQ(en, 1);
    EXPECT_EQ(polls_to_request(10), -1);
    ASSERT_EQ(ess_crypto_set_mode(0, 1, 5, 8), 0);
    EXPECT_EQ(polls_to_request(10), 3);
    // Under mode 7 these six bytes read 0, 0, 0, 1, 0, 0.
    EXPECT_EQ(slice(last_packet(), 9 + 34, 6), (B{0, 0, 0, 0, 0, 1}));  // mode 8
    std::uint8_t hdr[28] = {};
    ASSERT_EQ(ess_build_onu_host_frame_header(0, 1, 5, hdr), 0);
    EXPECT_EQ(B(hdr, hdr + 6), B(kOnuMac, kOnuMac + 6));
    // LLID 6 was never added, so no header is built.
    EXPECT_EQ(ess_build_onu_host_frame_header(0, 1, 6, hdr), -1);
}

INSTANTIATE_TEST_SUITE_P(Unix, EssCryptoTest, testing::Values(LinkKind::Unix), link_name);

// Pages are 255 bytes read over I2C with the key words port, 0x50, 0, 255; put_status lays out a
// 56-byte status record with big-endian values at 0, 8, 16, 24 and 34 and the raw bits of a float
// at 48.
class OpticsTest : public EssTest {
protected:
    B page() { return B(255, 0); }
    void put_page(std::uint32_t port, const B& p) { store(API_olt_mgmt_i2c_read, {port, 0x50, 0, 255}, p); }
    void put_status(std::uint32_t port, std::uint16_t t, std::uint16_t v, std::uint16_t b,
                    std::uint16_t tx, std::uint16_t rx, float c1) {
        B s(56, 0);
        put_be16(&s[0], t);
        put_be16(&s[8], v);
        put_be16(&s[16], b);
        put_be16(&s[24], tx);
        put_be16(&s[34], rx);
        std::uint32_t w = 0;
        std::memcpy(&w, &c1, 4);
        put_be32(&s[48], w);
        store(API_olt_om_opm_status_get, {port}, s);
    }
};

TEST_P(OpticsTest, ModuleIdentification) {
    B p = page();
    std::memcpy(&p[20], "ACME", 4);
    p[37] = 0x00;
    p[38] = 0x90;
    p[39] = 0x65;
    std::memcpy(&p[40], "PN-1234567890ABC", 16);  // all 16, no terminator
    std::memcpy(&p[56], "A1", 2);
    std::memcpy(&p[68], "SN0001", 6);
    std::memcpy(&p[84], "20261214", 8);
    put_page(2, p);
    OltSfpInfo info{};
    ASSERT_EQ(qelOltSFPInfoGet(0, 2, &info), 0);
    EXPECT_EQ(info.present, 1);
    EXPECT_STREQ(info.vendorName, "ACME");
    EXPECT_EQ(B(info.vendorOui, info.vendorOui + 3), (B{0x00, 0x90, 0x65}));
    EXPECT_STREQ(info.partNumber, "PN-1234567890ABC");
    EXPECT_STREQ(info.revision, "A1");
    EXPECT_STREQ(info.serialNumber, "SN0001");
    // Of the eight bytes put at offset 84, only the first seven come back.
    EXPECT_STREQ(info.dateCode, "2026121");

    // A page of all 0xFF reads as no module: present 0 and empty strings, yet the call still
    // returns 0.
    put_page(3, B(255, 0xFF));  // an empty cage
    ASSERT_EQ(qelOltSFPInfoGet(0, 3, &info), 0);
    EXPECT_EQ(info.present, 0);
    EXPECT_STREQ(info.vendorName, "");

    // Port 4 is refused with 1 and a log line; a chip failure on the read also gives 1.
    EXPECT_EQ(qelOltSFPInfoGet(0, 4, &info), 1);
    EXPECT_TRUE(eventually([&] { return log.has("(qelOltSFPInfoGet) Bad parameters."); }));
    ASSERT_EQ(cmd("result 1 olt_mgmt_i2c_read"), "ok");
    EXPECT_EQ(qelOltSFPInfoGet(0, 2, &info), 1);
}

TEST_P(OpticsTest, MeasurementsFromRawValues) {
    // The expectations fit temperature = raw / 256 (6400 gives 25), voltage = raw × 0.0001 (33000
    // gives 3.3), bias = raw × 0.002 (5000 gives 10) and transmit power = 10·log10(raw / 10000)
    // dBm (1000 gives -10).
    put_status(1, 0x1900, 33000, 5000, 1000, 2, 5000.0f);
    float t = 0, v = 0, b = 0, tx = 0, rx = 7;
    const std::uint16_t llid = 9;
    ASSERT_EQ(qelOltOpticalPowerGet(0, 1, &llid, &t, &v, &b, &tx, &rx), 0);
    EXPECT_FLOAT_EQ(t, 25.0f);
    EXPECT_NEAR(v, 3.3f, 1e-6);
    EXPECT_FLOAT_EQ(b, 10.0f);
    EXPECT_NEAR(tx, -10.0f, 1e-5);
    EXPECT_NEAR(rx, 0.0f, 1e-5);
    // The trigger record starts with the LLID passed, 9 here.
    EXPECT_EQ(stored(API_olt_om_opm_trigger_get, {1}),
              (B{0, 9, 0, 0, 0, 20, 0, 0, 3, 0, 0, 0, 0, 0, 0, 25, 0, 50, 0, 25, 0, 0, 0, 0}));

    // No LLID and no online ONU: LLID 0. A transmit power of 10000 is 0 dBm.
    put_status(1, 0, 0, 0, 10000, 0, 0.0f);
    // Null output pointers are skipped.
    ASSERT_EQ(qelOltOpticalPowerGet(0, 1, nullptr, nullptr, nullptr, nullptr, &tx, &rx), 0);
    EXPECT_NEAR(tx, 0.0f, 1e-6);
    EXPECT_EQ(rx, 0.0f);
    EXPECT_EQ(stored(API_olt_om_opm_trigger_get, {1})[1], 0);

    // All-0xFFFF raw values read as zero for every measurement.
    put_status(1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 5000.0f);  // no module
    ASSERT_EQ(qelOltOpticalPowerGet(0, 1, nullptr, &t, &v, &b, &tx, &rx), 0);
    EXPECT_EQ(t + v + b + tx + rx, 0.0f);

    ASSERT_EQ(cmd("result 1 olt_om_opm_status_get"), "ok");
    t = 99;
    // On a failed status read the call returns 1 and leaves the outputs as they were.
    EXPECT_EQ(qelOltOpticalPowerGet(0, 1, nullptr, &t, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(t, 99.0f);
}

INSTANTIATE_TEST_SUITE_P(Unix, OpticsTest, testing::Values(LinkKind::Unix), link_name);

}  // namespace
