// The OLT configuration database, its apply operations and the chip's
// bridge and port attributes, against olt-sim's chip: defaults, refusals and
// their log lines, the records the chip receives.
#include <gtest/gtest.h>

#include <cstring>

#include "chip/api_ids.h"
#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "olt/ess_port.h"
#include "olt/olt_apply.h"
#include "olt_fixture.h"

namespace {

// Uses the OltTest fixture as these tests do: oltCfg is the database in memory, log gathers the
// operations' log text, cmd sends a command to the simulator and requests counts chip requests.
class OltDbTest : public OltTest {};

// The chip answers every request of `api` with `result`.
std::string refuse(int result, ChipApiId api) {
    // The API id goes out as its decimal number, e.g. "result 1 " followed by that number.
    return "result " + std::to_string(result) + " " + std::to_string(api);
}

TEST_P(OltDbTest, ChipDefaultsSetMemoryAndChip) {
    // Registered, so the defaults reach the chip as well as memory; the preset values show what
    // the defaults overwrite and what they keep.
    qelDeviceStateSet(0, 1);
    oltCfg[0].pon[1].encrypt = 1;
    oltCfg[0].pon[1].keyPeriod = 7000;
    oltCfg[0].pon[2].admin = 0;
    oltCfg[0].pon[3].acl[5].used = 1;
    oltCfg[0].pon[0].whiteList[3].state = 4;
    ASSERT_EQ(qelOltDevChipCfgDefault(0), 0);

    const OltSlotCfg& s = oltCfg[0];
    EXPECT_EQ(s.authMode, 0);
    EXPECT_EQ(s.outTpid, 0x8100);
    // Each of the four PONs gets MPCP mode 2, frequency 5000, size 3076, gate size and timer 200,
    // admin 1 and PON-to-PON 0.
    for (int p = 0; p < OLT_PON_NUM; ++p) {
        std::uint8_t mode = 9, p2p = 9;
        std::uint16_t freq = 0, size = 0, gsize = 0, gtimer = 0;
        EXPECT_EQ(qelOltMpcpGet(0, std::uint8_t(p), &mode, &freq, &size, &gsize, &gtimer), 0);
        EXPECT_EQ(qelOltDBAdminGet(0, std::uint8_t(p)), 1);
        EXPECT_EQ(qelOltDBP2pAdminGet(0, std::uint8_t(p), &p2p), 0);
        EXPECT_EQ(p2p, 0);
        EXPECT_EQ(mode, 2);
        EXPECT_EQ(freq, 5000);
        EXPECT_EQ(size, 3076);
        EXPECT_EQ(gsize, 200);
        EXPECT_EQ(gtimer, 200);
        OltBridgeCfg b{};
        EXPECT_EQ(qelOltDBBridgeGet(0, std::uint8_t(p), &b), 0);  // the slot's one record
        EXPECT_EQ(b.macMove, 1);
        EXPECT_EQ(b.macLearning, 1);
        EXPECT_EQ(b.agingTime, 300u);
    }
    // The ACL and white-list entries set above are cleared.
    EXPECT_EQ(s.pon[3].acl[5].used, 0);
    EXPECT_EQ(s.pon[0].whiteList[3].state, 0u);
    std::uint8_t mode = 0;
    std::uint32_t period = 0;
    EXPECT_EQ(qelOltEncryptGet(0, 1, &mode, &period), 0);  // kept by the defaults
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(period, 7000u);

    // The chip: PON-to-PON off on ports 0-3, the bridge as stored.
    std::uint8_t p2p[10] = {};
    ASSERT_EQ(olt_p2p_cfg_get(0, p2p), 0);
    EXPECT_EQ(p2p[0], 0x0F);
    std::uint8_t sys = 0, move = 0, learning = 0;
    std::uint32_t age = 0;
    ASSERT_EQ(ess_bdg_mode_get(0, &sys, &move, &learning, &age), 0);
    EXPECT_EQ(move, 1);
    EXPECT_EQ(learning, 1);
    EXPECT_EQ(age, 300u);
}

// With the PON-to-PON and PON MAC writes refused, the default returns 1 but still writes memory:
// grant mode 2 and admin 1.
TEST_P(OltDbTest, ChipRefusalsAreLoggedAndTheMemoryDefaultsStillSet) {
    oltCfg[0].pon[0].grantMode = 0;
    ASSERT_EQ(cmd(refuse(1, API_olt_p2p_cfg_set)), "ok");
    ASSERT_EQ(cmd(refuse(1, API_olt_port_pon_mac_set)), "ok");
    EXPECT_EQ(qelOltDevChipCfgDefault(0), 1);
    // Log lines count slots and PONs from 1: slot 0 prints as slot 1 and PON index 2 as olt 3.
    EXPECT_TRUE(log.has("(qelOltDevChipCfgDefault) Default slot 1 olt 1~4 p2p cfg failed. "));
    EXPECT_TRUE(log.has("(qelOltDevChipCfgDefault) Default slot 1 olt 3 admin status failed."));
    EXPECT_EQ(oltCfg[0].pon[0].grantMode, 2);
    EXPECT_EQ(oltCfg[0].pon[2].admin, 1);
}

TEST_P(OltDbTest, RegistrationStateAndItsLogLines) {
    // An unregistered slot has state 0, and the wait returns false.
    EXPECT_EQ(qelSlotStateGet(0), 0);
    EXPECT_FALSE(qelSlotStateWait(0, 0));
    qelDeviceStateSet(0, 1);
    EXPECT_TRUE(log.has("Slot 1 olt 1~4 registered."));
    EXPECT_EQ(qelSlotStateGet(0), 1);
    EXPECT_EQ(qelDeviceStateGet(0), 1);
    EXPECT_EQ(qelSlotStateGet(1), 0);
    EXPECT_TRUE(qelSlotStateWait(0, 0));
    qelDeviceStateSet(0, 0);
    EXPECT_TRUE(log.has("Slot 1 olt 1~4 deregistered."));
    EXPECT_EQ(qelSlotStateGet(0), 0);
    log.clear();
    // State 2 and slot 3 are ignored: result 0, no change and no "Slot" line.
    EXPECT_EQ(qelDeviceStateSet(0, 2), 0);  // nothing happens
    EXPECT_EQ(qelDeviceStateSet(3, 1), 0);
    EXPECT_EQ(qelSlotStateGet(0), 0);
    EXPECT_FALSE(log.has("Slot"));
}

// Every refused argument: the result and the operation's own log text.
TEST_P(OltDbTest, BadParametersAreRefusedWithTheirText) {
    std::uint8_t b8 = 0;
    std::uint16_t b16 = 0;
    std::uint32_t b32 = 0;
    OltBridgeCfg br{};
    struct Case {
        const char* text;
        std::function<int()> call;
        int result;
    };
    // qelOltDBAdminGet gives 0 for bad arguments where the others give 1; several texts end in a
    // space or "\r\n" and must match exactly.
    const Case cases[] = {
        {"(qelOltDBAdminGet) Bad parameters.\n", [] { return int(qelOltDBAdminGet(1, 0)); }, 0},
        {"(qelOltDBAdminSet) Bad parameters.\n", [] { return qelOltDBAdminSet(0, 4, 1); }, 1},
        {"(qelOltDBAdminSet) Bad parameters.\n", [] { return qelOltDBAdminSet(0, 0, 2); }, 1},
        {"(qelOltDBP2pAdminGet) Bad parameters. \r\n",
         [] { return qelOltDBP2pAdminGet(0, 0, nullptr); }, 1},
        {"(qelOltDBP2pAdminSet) Bad parameters. ", [] { return qelOltDBP2pAdminSet(0, 0, 2); }, 1},
        {"(qelOltEncryptGet) Bad parameters.\n", [&] { return qelOltEncryptGet(0, 0, &b8, nullptr); }, 1},
        {"(qelOltMpcpGet) Bad parameters.\n",
         [&] { return qelOltMpcpGet(0, 9, &b8, &b16, &b16, &b16, &b16); }, 1},
        {"(qelOltDBBridgeGet) Bad parameters.\n", [&] { return qelOltDBBridgeGet(1, 0, &br); }, 1},
        {"(qelOltDBBridgeSet) Bad parameters.\n", [] { return qelOltDBBridgeSet(0, 0, nullptr); }, 1},
        {"(qelOltMpcpGrantSet) Bad parameters.\n", [] { return qelOltMpcpGrantSet(0, 0, 3, 1, 1); }, 1},
        {"(qelOltMpcpGateSet) Bad parameters.\n", [] { return qelOltMpcpGateSet(0, 4, 1, 1); }, 1},
        {"(qelOltAdminApply) Bad parameters.\n", [] { return qelOltAdminApply(0, 0, 2); }, 1},
        {"(qelOltP2pAdminApply) Bad parameters. ", [] { return qelOltP2pAdminApply(0, 0, 2); }, 1},
        {"(qelOltP2pAdminRead) Bad parameters. \r\n", [] { return qelOltP2pAdminRead(0, 0, nullptr); }, 1},
        {"(qelOltEncryptSet) Bad parameters.\n", [] { return qelOltEncryptSet(0, 0, 2, 0); }, 1},
        {"(qelOltBridgeApply) Bad parameters.\n", [] { return qelOltBridgeApply(0, 0, nullptr); }, 1},
        {"(qelOltMacTableFlush) Bad parameters.\n", [] { return qelOltMacTableFlush(0, 4); }, 1},
        {"(qelDevMacTableGetByPort) Bad parameters.\n",
         [&] { return qelDevMacTableGetByPort(0, 4, 0, 0, 0, 0, &b32, &b16, &b8); }, 1},
        {"(qelOltDevChipCfgDefault) Bad parameters.\n", [] { return qelOltDevChipCfgDefault(1); }, 1},
    };
    // Every case is refused before any chip request.
    const std::uint64_t before = requests();
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(c.call(), c.result) << c.text;
        EXPECT_TRUE(log.has(c.text)) << c.text;
    }
    EXPECT_EQ(requests(), before);  // nothing reached the chip
}

TEST_P(OltDbTest, MpcpGrantAndGateReachTheChipOnlyWhileRegistered) {
    // Unregistered: stored, nothing sent, result 0.
    std::uint64_t before = requests();
    // Unregistered: the values go to memory only, with result 0.
    EXPECT_EQ(qelOltMpcpGrantSet(0, 2, 1, 100, 200), 0);
    EXPECT_EQ(qelOltMpcpGateSet(0, 2, 0x1234, 300), 0);
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(oltCfg[0].pon[2].grantMode, 1);
    EXPECT_EQ(oltCfg[0].pon[2].gateSize, 0x1234);

    qelDeviceStateSet(0, 1);
    // Key word 0 is the PON and the second key word is 0x1 for a grant write (0x2 for a gate write
    // below); grant mode is byte 0, frequency and size big-endian at bytes 2 and 4.
    EXPECT_EQ(qelOltMpcpGrantSet(0, 2, 2, 4000, 3000), 0);
    ChipRequest r = last_request();
    EXPECT_EQ(r.api, API_olt_mpcp_cfg_set);
    EXPECT_EQ(r.key_word(0), 2u);
    EXPECT_EQ(r.key_word(1), 0x1u);
    EXPECT_EQ(r.record[0], 2);
    EXPECT_EQ(get_be16(&r.record[2]), 4000);
    EXPECT_EQ(get_be16(&r.record[4]), 3000);

    // The gate size goes low byte first; the database keeps the value.
    EXPECT_EQ(qelOltMpcpGateSet(0, 1, 0x1234, 0x0102), 0);
    r = last_request();
    EXPECT_EQ(r.key_word(1), 0x2u);
    EXPECT_EQ(r.record[6], 0x34);
    EXPECT_EQ(r.record[7], 0x12);
    EXPECT_EQ(get_be16(&r.record[8]), 0x0102);
    EXPECT_EQ(oltCfg[0].pon[1].gateSize, 0x1234);

    // A refusal is returned, the values stored all the same.
    ASSERT_EQ(cmd(refuse(1, API_olt_mpcp_cfg_set)), "ok");
    // The refusal 1 is returned, yet grant mode 0 and frequency 10 are stored.
    EXPECT_EQ(qelOltMpcpGrantSet(0, 3, 0, 10, 20), 1);
    EXPECT_EQ(oltCfg[0].pon[3].grantMode, 0);
    EXPECT_EQ(oltCfg[0].pon[3].grantFreq, 10);
}

TEST_P(OltDbTest, MpcpRestoreSendsOnlyWhatDiffersFromTheDefaults) {
    qelDeviceStateSet(0, 1);
    ASSERT_EQ(qelOltDevChipCfgDefault(0), 0);
    std::uint64_t before = requests();
    // Right after the defaults nothing differs, so nothing is sent.
    EXPECT_EQ(qelSlotMpcpCfgRestore(0), 0);
    EXPECT_EQ(requests(), before);

    oltCfg[0].pon[1].gateTimer = 250;
    // Only PON 1's gate timer differs: one gate write (0x2) carrying 250.
    EXPECT_EQ(qelSlotMpcpCfgRestore(0), 0);
    EXPECT_EQ(requests(), before + 1);
    ChipRequest r = last_request();
    EXPECT_EQ(r.key_word(0), 1u);
    EXPECT_EQ(r.key_word(1), 0x2u);
    EXPECT_EQ(get_be16(&r.record[8]), 250);
}

TEST_P(OltDbTest, AdminApplyStoresOnlyWhatTheChipAccepted) {
    // Unregistered: refused with 1.
    EXPECT_EQ(qelOltAdminApply(0, 1, 0), 1);  // not registered
    EXPECT_EQ(oltCfg[0].pon[1].admin, 0);
    oltCfg[0].pon[1].admin = 1;
    qelDeviceStateSet(0, 1);

    ASSERT_EQ(cmd(refuse(1, API_olt_port_pon_laser_set)), "ok");
    // The laser write is refused: result 1, and the stored admin keeps 1.
    EXPECT_EQ(qelOltAdminApply(0, 1, 0), 1);
    EXPECT_EQ(oltCfg[0].pon[1].admin, 1);
    ASSERT_EQ(cmd("result off"), "ok");

    // Accepted: the laser record gets 2, the PON MAC record's enable byte 20 gets 0, and admin 0
    // is stored.
    EXPECT_EQ(qelOltAdminApply(0, 1, 0), 0);
    ChipRequest r = last_request();
    EXPECT_EQ(r.key_word(1), 1u);
    EXPECT_EQ(r.record[0], 2);  // laser off
    EXPECT_EQ(oltCfg[0].pon[1].admin, 0);
    std::uint8_t mac[36] = {};
    ASSERT_EQ(olt_port_pon_mac_get(0, 1, mac), 0);
    EXPECT_EQ(mac[20], 0);
}

TEST_P(OltDbTest, P2pApplyWritesOnlyAChange) {
    // 0x0F marks PON-to-PON off on PONs 0-3, one bit each.
    std::uint8_t rec[10] = {0x0F};
    ASSERT_EQ(olt_p2p_cfg_set(0, 1, rec), 0);
    std::uint64_t before = requests();
    // PON 2 is already off, so the apply only reads, sending one request.
    EXPECT_EQ(qelOltP2pAdminApply(0, 2, 0), 0);  // already disabled: read only
    EXPECT_EQ(requests(), before + 1);
    EXPECT_EQ(qelOltP2pAdminApply(0, 2, 1), 0);
    ASSERT_EQ(olt_p2p_cfg_get(0, rec), 0);
    // Enabling PON 2 clears its bit 1 << 2: 0x0F becomes 0x0B, and memory stores 1.
    EXPECT_EQ(rec[0], 0x0B);
    EXPECT_EQ(oltCfg[0].pon[2].p2p, 1);
    oltCfg[0].pon[2].p2p = 0;
    std::uint8_t on = 9;
    // The read refreshes memory from the chip, so the cleared memory value comes back as 1.
    EXPECT_EQ(qelOltP2pAdminRead(0, 2, &on), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(oltCfg[0].pon[2].p2p, 1);
}

TEST_P(OltDbTest, EncryptionWithoutPeriodKeepsTheStoredPeriod) {
    qelDeviceStateSet(0, 1);
    // With a period the second key word is 0x15; with period 0 it is 0x05, the period isn't sent
    // and the stored 9000 stays.
    EXPECT_EQ(qelOltEncryptSet(0, 3, 1, 9000), 0);
    ChipRequest r = last_request();
    EXPECT_EQ(r.api, API_olt_crypto_pon_cfg_set);
    EXPECT_EQ(r.key_word(1), 0x15u);
    EXPECT_EQ(get_be32(&r.record[8]), 9000u);
    EXPECT_EQ(qelOltEncryptSet(0, 3, 0, 0), 0);
    EXPECT_EQ(last_request().key_word(1), 0x05u);
    std::uint8_t mode = 9;
    std::uint32_t period = 0;
    ASSERT_EQ(qelOltEncryptGet(0, 3, &mode, &period), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(period, 9000u);
}

TEST_P(OltDbTest, BridgeApplyAndReadBack) {
    // The bridge config is slot-wide: applied through PON 2, read back through PON 0 and stored in
    // oltCfg[0].bridge.
    const OltBridgeCfg cfg{0, 0, 0};
    EXPECT_EQ(qelOltBridgeApply(0, 2, &cfg), 0);
    OltBridgeCfg back{9, 9, 9};
    EXPECT_EQ(qelDevBridgeRead(0, 0, &back), 0);
    EXPECT_EQ(back.macMove, 0);
    EXPECT_EQ(back.macLearning, 0);
    EXPECT_EQ(back.agingTime, 0u);
    EXPECT_EQ(oltCfg[0].bridge.agingTime, 0u);

    // A refused bulk write returns 1, logs the chip's result and keeps the stored aging time 0.
    ASSERT_EQ(cmd(refuse(1, API_olt_sub_ingress_behavior_mset)), "ok");
    const OltBridgeCfg next{1, 1, 600};
    EXPECT_EQ(qelOltBridgeApply(0, 0, &next), 1);
    EXPECT_TRUE(log.has("(qelOltBridgeApply) Set device 0 bridge cfg failed, return 1."));
    EXPECT_EQ(oltCfg[0].bridge.agingTime, 0u);
}

TEST_P(OltDbTest, PortEnableReadsBackWhatWasSet) {
    // Ports 2 and 5 both read back the enable state just set.
    for (std::uint16_t port : {2, 5}) {
        std::uint8_t on = 9;
        ASSERT_EQ(ess_port_enable_set(0, port, 1), 0) << port;
        ASSERT_EQ(ess_port_enable_get(0, port, &on), 0) << port;
        EXPECT_EQ(on, 1) << port;
        ASSERT_EQ(ess_port_enable_set(0, port, 0), 0) << port;
        ASSERT_EQ(ess_port_enable_get(0, port, &on), 0) << port;
        EXPECT_EQ(on, 0) << port;
    }
    // PON port 2 off: enable byte 0, laser bytes 2, 2.
    std::uint8_t mac[36] = {}, laser[4] = {};
    ASSERT_EQ(olt_port_pon_mac_get(0, 2, mac), 0);
    ASSERT_EQ(olt_port_pon_laser_get(0, 2, laser), 0);
    EXPECT_EQ(mac[20], 0);
    EXPECT_EQ(laser[0], 2);
    EXPECT_EQ(laser[1], 2);
    // Enabled, but with the laser off: not enabled.
    ASSERT_EQ(ess_port_enable_set(0, 1, 1), 0);
    laser[0] = laser[1] = 2;
    ASSERT_EQ(olt_port_pon_laser_set(0, 1, -1, laser), 0);
    std::uint8_t on = 9;
    ASSERT_EQ(ess_port_enable_get(0, 1, &on), 0);
    EXPECT_EQ(on, 0);
    const std::uint64_t before = requests();
    // Value 2 and port 8 are refused with 2 before any request.
    EXPECT_EQ(ess_port_enable_set(0, 2, 2), 2);
    EXPECT_EQ(ess_port_enable_set(0, 8, 1), 2);
    EXPECT_EQ(ess_port_enable_get(0, 8, &on), 2);
    EXPECT_EQ(requests(), before);
}

TEST_P(OltDbTest, ForwardingSearchRanges) {
    struct Case {
        std::uint16_t port, llid;
        std::uint8_t onePort, oneLlid;
        std::uint16_t portLo, portHi, subLo, subHi;
    };
    // Subscribers are port * 512 + llid: one LLID gives 2 * 512 + 5 = 1029, the port's block is
    // 1024-1535, and every port spans ports 0-3 and subscribers 0-2047.
    const Case cases[] = {
        {2, 5, 1, 1, 2, 2, 1029, 1029},  // one LLID
        {2, 5, 1, 0, 2, 2, 1024, 1535},  // the port's block of subscribers
        {2, 5, 0, 1, 0, 3, 0, 2047},     // every port
    };
    for (const auto& c : cases) {
        std::uint8_t entries[OLT_FDB_PAGE * OLT_FDB_ENTRY];
        std::uint16_t count = 99;
        std::uint8_t more = 9;
        // The simulator's table is empty, so count and more come back 0; the page size goes as the
        // second key word.
        ASSERT_EQ(qelDevMacTableGetByPort(0, c.port, c.llid, c.onePort, c.oneLlid, 0, entries,
                                          &count, &more), 0);
        EXPECT_EQ(last_request().key_word(1), OLT_FDB_PAGE);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(more, 0);
        std::uint8_t srch[24] = {};
        ASSERT_EQ(olt_l2_fdb_srch_get(0, srch), 0);  // the search record, as the chip holds it
        // Byte 2 and the 4095 and 1023 bounds stay the same in every case.
        EXPECT_EQ(srch[2], 3);
        EXPECT_EQ(rec_get16(srch, 6), 4095);
        EXPECT_EQ(rec_get16(srch, 10), 1023);
        EXPECT_EQ(rec_get16(srch, 12), c.portLo);
        EXPECT_EQ(rec_get16(srch, 14), c.portHi);
        EXPECT_EQ(rec_get16(srch, 16), c.subLo);
        EXPECT_EQ(rec_get16(srch, 18), c.subHi);
    }
}

TEST_P(OltDbTest, FlushOfAPonSelectsItsSubscribers) {
    // PON 3's subscribers run from 3 * 512 = 1536 to 2047, the high bound at byte 10 and the low
    // bound at byte 12.
    EXPECT_EQ(qelOltMacTableFlush(0, 3), 0);
    ChipRequest r = last_request();
    EXPECT_EQ(r.key_word(0), 0x20u);
    EXPECT_EQ(get_be16(&r.record[10]), 3 * 512 + 511);
    EXPECT_EQ(get_be16(&r.record[12]), 3 * 512);
    ASSERT_EQ(cmd(refuse(2, API_olt_l2_fdb_flush_set)), "ok");
    // A chip result of 2 comes back as 1 and is logged with PON 3 as olt 4.
    EXPECT_EQ(qelOltMacTableFlush(0, 3), 1);
    EXPECT_TRUE(log.has("(qelOltMacTableFlush) flush slot 1 olt 4 mac address table failed, return 2."));
}

INSTANTIATE_TEST_SUITE_P(Unix, OltDbTest, testing::Values(LinkKind::Unix), link_name);

}  // namespace
