// The LLID life cycle against olt-sim's chip and ONUs: link events, the
// state rule, the state task and its steps from registration to online and
// back, laser alarms.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "chip/api_ids.h"
#include "life_fixture.h"
#include "olt/ess_queues.h"
#include "olt/olt.h"
#include "olt/olt_db.h"
#include "onu/core/llid.h"
#include "onu/core/pool.h"
#include "onu/core/tables.h"
#include "osal/queue.h"

namespace {

class LlidTest : public LifeTest {
protected:
    void SetUp() override {
        LifeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(cs_queue_create(&qel_onu_alarm_msg_q, "OnuAlarmMsgQ", 400, 8), 0);
        qelDeviceStateSet(0, 1);
        qelOnuInit();
    }
    void go() {
        olt_init_done = 1;
        qelOnuLifeCycleGo();
    }
    static bool eventually(const std::function<bool()>& done, int ms = 8000) {
        for (int i = 0; i < ms / 10; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    std::uint8_t state(int pon, int llid) { return epon_drv_llid_state_get(0, pon, llid); }
    // The LLID's link event as the chip layer hands it over.
    static void link_event(std::uint16_t port, std::uint16_t llid, bool up,
                           const std::uint8_t mac[6]) {
        std::uint8_t buf[50] = {};
        std::memcpy(buf, &port, 2);
        std::memcpy(buf + 2, mac, 6);
        std::memcpy(buf + 8, &llid, 2);
        const std::uint32_t u = up;
        std::memcpy(buf + 12, &u, 4);
        for (int i = 0; i < 16; ++i) {
            buf[16 + i] = std::uint8_t(0x10 + i);  // local
            buf[32 + i] = std::uint8_t(0x20 + i);  // remote
        }
        epon_drv_llid_link_update(buf);
    }
    // The traffic switch requests (API 40) the chip got: (mask, field value).
    std::vector<std::pair<std::uint32_t, int>> traffic() {
        std::vector<std::pair<std::uint32_t, int>> out;
        for (const SimRequest& r : chip_requests(API_olt_llid_ingress_behavior_set))
            if (r.key_word(2) == 0x420) out.push_back({r.key_word(2), r.record[6] + r.record[21]});
        return out;
    }
};
INSTANTIATE_TEST_SUITE_P(Unix, LlidTest, testing::Values(LinkKind::Unix), link_name);

TEST_P(LlidTest, LinkEventsRecordTheLlidAndWaitForTheOltSide) {
    const std::uint8_t mac[6] = {0, 0x0A, 0x5E, 0, 0, 9};
    link_event(0, 9, true, mac);
    const LlidCfgEntry& e = llidCfg[0][9];
    EXPECT_TRUE(epon_drv_llid_online(0, 0, 9));
    EXPECT_EQ(state(0, 9), LLID_ST_REGISTERED);
    EXPECT_EQ(e.state & LLID_ONU_MASK, ONU_ID_NONE);
    EXPECT_EQ(ponLlidCount[0], 1);
    // The remote block first, then the local one.
    ASSERT_NE(e.oamInfo, nullptr);
    EXPECT_EQ(e.oamInfo[0], 0x20);
    EXPECT_EQ(e.oamInfo[16], 0x10);
    EXPECT_TRUE(log.has("llid(0-0-9) 0009 link up!"));
    link_event(0, 9, true, mac);
    EXPECT_TRUE(log.has("llid(0-0-9) error, link again."));
    // Before the OLT side is up nothing moves on.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(state(0, 9), LLID_ST_REGISTERED);
    link_event(0, 9, false, mac);
    EXPECT_EQ(state(0, 9), LLID_ST_LOST);
    EXPECT_EQ(ponLlidCount[0], 0);
    EXPECT_EQ(e.oamInfo, nullptr);
    link_event(0, 9, false, mac);
    EXPECT_TRUE(log.has("llid(0-0-9) error, lost again."));
    link_event(4, 9, true, mac);
    EXPECT_TRUE(log.has("epon_drv_llid_link_update param error."));
}

TEST_P(LlidTest, StateRuleTakesNeighboursAndRefusesJumps) {
    struct Case {
        std::uint8_t from, to, after;
        bool refused;
    };
    const Case cases[] = {
        {6, 5, 5, false}, {2, 3, 3, false}, {4, 1, 1, false}, {0, 7, 7, false},
        {7, 4, 0, true},  {1, 3, 0, true},  {5, 0, 5, false}, {5, 9, 5, false},
    };
    for (const Case& c : cases) {
        llidCfg[1][3].state = std::uint32_t(c.from) << LLID_STATE_SHIFT;
        log.clear();
        epon_drv_llid_state_update(0, 1, 3, c.to);
        EXPECT_EQ(state(1, 3), c.after) << int(c.from) << "->" << int(c.to);
        char line[64];
        std::snprintf(line, sizeof line, "llid(0-1-3) state error from %d to %d.", c.from, c.to);
        EXPECT_EQ(log.has(line), c.refused) << line;
    }
    // A refused change deregisters the LLID (reason 2).
    const auto dereg = chip_requests(API_olt_mpcp_dereg_llid_set);
    ASSERT_EQ(dereg.size(), 2u);
    EXPECT_EQ(dereg[0].key_word(1), 3u);
    EXPECT_EQ(dereg[0].key_word(2), 2u);
}

// Every step carries its registration (the key's top byte): a step of one
// that ended, by a link-down or a return after it, changes nothing and
// deregisters nothing, even where it would otherwise fail the LLID.
TEST_P(LlidTest, AStepOfAnEndedRegistrationIsDropped) {
    const std::uint8_t mac[6] = {0, 0x0A, 0x5E, 0, 0, 9};
    const std::uint32_t at = pon_pool_key(0, 0, 9);
    auto key = [&](std::uint32_t reg) { return at | reg << 24; };
    link_event(0, 9, true, mac);
    const std::uint32_t first = (llidCfg[0][9].state.load() & LLID_REG_MASK) >> LLID_REG_SHIFT;
    ASSERT_NE(first, 0u);
    link_event(0, 9, false, mac);
    // Down: the steps of the registration that ended.
    for (auto step : {epon_drv_llid_discovery_handle, epon_drv_llid_loid_handle, epon_drv_llid_ctc_info_handle})
        EXPECT_EQ(step(key(first)), 1);
    EXPECT_EQ(state(0, 9), LLID_ST_LOST);
    link_event(0, 9, true, mac);
    const std::uint32_t second = (llidCfg[0][9].state.load() & LLID_REG_MASK) >> LLID_REG_SHIFT;
    EXPECT_NE(second, first);
    // Back as the next one: the old steps still act on nothing.
    for (auto step : {epon_drv_llid_discovery_handle, epon_drv_llid_loid_handle, epon_drv_llid_ctc_info_handle})
        EXPECT_EQ(step(key(first)), 1);
    EXPECT_EQ(state(0, 9), LLID_ST_REGISTERED);
    EXPECT_TRUE(chip_requests(API_olt_mpcp_dereg_llid_set).empty());
    char line[64];
    std::snprintf(line, sizeof line, "llid(0-0-9) step of registration %u dropped.", first);
    EXPECT_TRUE(log.has(line));
    EXPECT_FALSE(log.has("state error"));
}

TEST_P(LlidTest, LaserAlarmsNameThePonTheOnuOrTheLlid) {
    const std::uint8_t mac[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    link_event(1, 2, true, mac);
    epon_drv_llid_lao_alarm(0, 1, 255);
    epon_drv_llid_lol_alarm(0, 1, 2);
    epon_drv_llid_lao_alarm(0, 1, 64);
    EXPECT_TRUE(log.has("\r\nWarning: Laser Always On detected on PON 2 \r\n"));
    EXPECT_TRUE(log.has("Warning: Laser Over-Lapping detected on PON 2 LLID 2 MAC AA:BB:CC:DD:EE:FF"));
    EXPECT_FALSE(log.has("LLID 64"));
}

}  // namespace
