// The chip channel against olt-sim's chip: hello, requests, events.
#include <array>
#include <functional>
#include <thread>

#include "channel_fixture.h"
#include "chip/ess.h"
#include "osal/queue.h"
#include "platform/host/bytes.h"
#include "sim/frame.h"

namespace {

std::int32_t app_cfg_get(std::array<std::uint8_t, 4>& rec) {
    return cs_ess_sdk_request_ex("olt_app_cfg_get", 0, 0, API_olt_app_cfg_get, 0, 4, rec.data());
}

std::int32_t app_cfg_set(std::array<std::uint8_t, 4> rec) {
    std::array<std::uint8_t, 8> buf{};
    std::uint32_t mask = 0xFFFFFFFFu;
    std::memcpy(buf.data(), &mask, 4);
    std::memcpy(buf.data() + 4, rec.data(), 4);
    return cs_ess_sdk_request_ex("olt_app_cfg_set", 0, 1, API_olt_app_cfg_set, 4, 4, buf.data());
}

// Polls a condition the core thread makes true shortly after an event.
bool soon(std::function<bool()> pred) {
    for (int i = 0; i < 100; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

std::string captured_after(std::function<void()> fn) {
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_P(ChannelTest, HelloAnnouncesAndListsTheChip) {
    // Registered: the next host hello lists device 0 with the flags it sent.
    sim::Bytes last;
    soon([&] {
        last = sim_.with_chip([](sim::Chip& c) { return c.last_hello(); });
        return last.size() == 16;
    });
    // interval 1000 ms, budget 6, one entry: device 0, flags 0
    EXPECT_EQ(sim::hex_text(last), "000003e8000000060001000000000000");
    OltRecord* r = epon_olt_record_find_by_device_id(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, OLT_STATUS_REGISTERED);
    auto sim_mac = sim_.with_chip([](sim::Chip& c) { return c.config().mac; });
    EXPECT_EQ(0, std::memcmp(r->mac.data(), sim_mac.data(), 6));
    // New parameters are announced by the next hello; the chip's answer
    // restores the new budget.
    cs_mgmt_para_set(5, 3);
    cs_hello_tick_now();
    EXPECT_TRUE(soon([&] {
        last = sim_.with_chip([](sim::Chip& c) { return c.last_hello(); });
        return sim::hex_text(last).rfind("0000138800000003", 0) == 0;
    }));
    EXPECT_TRUE(soon([] { return epon_olt_record_find_by_device_id(0)->hello_budget_left == 3; }));
}

// A budget of one hello; the test ticks the hello itself (the timer's period
// is longer than a case may run).
class ShortBudgetTest : public ChannelTest {
protected:
    std::pair<std::uint32_t, std::uint32_t> hello_params() override { return {120, 1}; }

    // One tick, once the chip has its hello: whether that hello listed the chip.
    bool tick_lists_chip() {
        const auto hellos = [this] { return sim_.with_chip([](sim::Chip& c) { return c.hello_count(); }); };
        const std::uint64_t before = hellos();
        cs_hello_tick_now();
        EXPECT_TRUE(soon([&] { return hellos() > before; }));
        return sim_.with_chip([](sim::Chip& c) { return c.last_hello(); }).size() == 16;
    }
};

class LongPeriodTest : public ChannelTest {
    std::pair<std::uint32_t, std::uint32_t> hello_params() override { return {30, 6}; }
};

TEST_P(LongPeriodTest, RegistrationSendsAListingHelloAtOnce) {
    // The start-up hello found the chip; the hello that lists it follows the
    // registration, not the 30 s period, and the chip answers as listed.
    sim::Bytes last;
    EXPECT_TRUE(soon([&] {
        last = sim_.with_chip([](sim::Chip& c) { return c.last_hello(); });
        return last.size() == 16;
    }));
    EXPECT_EQ(sim::hex_text(last), "00007530000000060001000000000000");
    EXPECT_EQ(sim_.with_chip([](sim::Chip& c) { return c.hello_count(); }), 2u);
    EXPECT_TRUE(soon([] { return epon_olt_record_find_by_device_id(0)->hello_flags == 1; }));
    // That hello spent none of the chip's budget.
    EXPECT_EQ(epon_olt_record_find_by_device_id(0)->hello_budget_left, 6);
}

TEST_P(ShortBudgetTest, SilentChipIsDroppedAndRestartReregisters) {
    const auto listed = [] {
        OltRecord* r = epon_olt_record_find_by_device_id(0);
        return r && r->hello_flags;
    };
    ASSERT_TRUE(soon(listed));  // the registration's hello answered
    EXPECT_EQ(cmd("hello off"), "ok");
    // The silent chip is listed in one hello and dropped at the next tick.
    int listing = 0;
    while (listing < 10 && tick_lists_chip()) ++listing;
    EXPECT_EQ(listing, 1);
    EXPECT_TRUE(event_log().wait(EVT_SC_LINK, 0, 1));
    EXPECT_FALSE(epon_olt_record_find_by_device_id(0));
    EXPECT_EQ(cs_ess_sdk_request_ex("t", 0, 0, API_olt_app_cfg_get, 0, 4,
                                    std::array<std::uint8_t, 4>{}.data()),
              ESS_REQ_NO_DEVICE);
    EXPECT_EQ(cmd("hello on"), "ok");
    tick_lists_chip();
    ASSERT_TRUE(event_log().wait(EVT_SC_LINK, 1, 2));
    // Once listed, a restart of the chip (flag bit cleared) drops it; its next
    // hello registers it again.
    EXPECT_TRUE(soon(listed));
    EXPECT_EQ(cmd("reboot"), "ok");
    ASSERT_TRUE(event_log().wait(EVT_SC_LINK, 0, 2));
    tick_lists_chip();
    ASSERT_TRUE(event_log().wait(EVT_SC_LINK, 1, 3));
}

TEST_P(ChannelTest, RequestFramesAndResults) {
    // A set: key word then record, data length as sent.
    EXPECT_EQ(app_cfg_set({0x11, 0x22, 0x33, 0x44}), 0);
    sim::Bytes set_msg = sim_.with_chip([](sim::Chip& c) { return c.last_request(); });
    ASSERT_EQ(set_msg.size(), 36u + 8u);  // frame of 72 bytes
    EXPECT_EQ(sim::hex_text(std::span(set_msg).first(12)), "040000010000000100000000");
    EXPECT_EQ(sim::hex_text(std::span(set_msg).subspan(20)),
              "00000000" "00000011" "00000004" "00000004" "ffffffff" "11223344");
    // A get: data length 0 on the wire, the record comes back.
    std::array<std::uint8_t, 4> rec{};
    EXPECT_EQ(app_cfg_get(rec), 0);
    EXPECT_EQ(rec, (std::array<std::uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
    sim::Bytes get_msg = sim_.with_chip([](sim::Chip& c) { return c.last_request(); });
    ASSERT_EQ(get_msg.size(), 36u);  // frame of 64 bytes
    EXPECT_EQ(sim::hex_text(std::span(get_msg).subspan(20)),
              "00000000" "00000010" "00000000" "00000000");
    EXPECT_EQ(get_be32(&get_msg[4]), 2u);  // request ids count up

    // Result 3 still delivers the record; result 1 leaves the buffer alone.
    EXPECT_EQ(cmd("result 3 olt_app_cfg_get"), "ok");
    rec = {};
    EXPECT_EQ(app_cfg_get(rec), 3);
    EXPECT_EQ(rec[0], 0x11);
    EXPECT_EQ(cmd("result 1 olt_app_cfg_get"), "ok");
    rec = {9, 9, 9, 9};
    EXPECT_EQ(app_cfg_get(rec), 1);
    EXPECT_EQ(rec, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
    // A set never has anything copied back.
    EXPECT_EQ(cmd("result 3 olt_app_cfg_set"), "ok");
    std::array<std::uint8_t, 8> buf{0, 0, 0, 0, 5, 6, 7, 8};
    EXPECT_EQ(cs_ess_sdk_request_ex("t", 0, 1, API_olt_app_cfg_set, 4, 4, buf.data()), 3);
    EXPECT_EQ(buf[4], 5);
}

TEST_P(ChannelTest, RefusedRequestsSendNothing) {
    std::uint64_t before = sim_requests();
    std::vector<std::uint8_t> big(1600);
    // Key and record of 1487 bytes do not fit one frame.
    EXPECT_EQ(cs_ess_sdk_request_ex("t", 0, 1, API_olt_app_cfg_set, 4, 1483, big.data()),
              ESS_REQ_NO_DEVICE);
    EXPECT_EQ(cs_ess_sdk_request_ex("t", 0, 0, API_olt_app_cfg_get, 0, 1487, big.data()),
              ESS_REQ_NO_DEVICE);
    EXPECT_EQ(cs_ess_sdk_request_ex("t", 1, 0, API_olt_app_cfg_get, 0, 4, big.data()),
              ESS_REQ_NO_DEVICE);
    EXPECT_EQ(cs_ess_sdk_request_ex("t", 0, 0, CHIP_API_ID_COUNT, 0, 4, big.data()),
              ESS_REQ_NO_DEVICE);
    // 1486 bytes do.
    EXPECT_EQ(cs_ess_sdk_request_ex("t", 0, 1, API_olt_app_cfg_set, 4, 1482, big.data()), 0);
    EXPECT_EQ(sim_requests(), before + 1);
}

TEST_P(ChannelTest, NoAnswerTimesOutAndALateAnswerFindsNoRecord) {
    EXPECT_EQ(cmd("delay 2200 olt_app_cfg_get"), "ok");
    std::array<std::uint8_t, 4> rec{7, 7, 7, 7};
    std::int32_t rc = 0;
    long long ms = 0;
    std::string out = captured_after([&] {
        auto t0 = std::chrono::steady_clock::now();
        rc = app_cfg_get(rec);
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    EXPECT_EQ(rc, ESS_REQ_TIMEOUT);
    EXPECT_GE(ms, 1950);
    EXPECT_EQ(rec[0], 7);
    EXPECT_NE(out.find("found no req record!"), std::string::npos);
    // The next request is not disturbed by the late answer.
    EXPECT_EQ(cmd("delay 0"), "ok");
    EXPECT_EQ(app_cfg_set({1, 2, 3, 4}), 0);
}

// After the chips' reset at a reboot: a request waiting for its answer gives
// up at once, not at its time-out, and a later one sends nothing.
TEST_P(ChannelTest, EndedRequestsGiveUpAtOnce) {
    EXPECT_EQ(cmd("delay 5000 olt_app_cfg_get"), "ok");
    const std::uint64_t before = sim_requests();
    std::array<std::uint8_t, 4> rec{7, 7, 7, 7};
    std::int32_t rc = 0;
    long long ms = 0;
    std::thread waiting([&] {
        auto t0 = std::chrono::steady_clock::now();
        rc = app_cfg_get(rec);
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - t0).count();
    });
    ASSERT_TRUE(soon([&] { return sim_requests() == before + 1; }));
    cs_ess_sdk_requests_end();
    waiting.join();
    EXPECT_EQ(rc, ESS_REQ_TIMEOUT);
    EXPECT_LT(ms, 1950);  // its time-out is 2000 ms
    EXPECT_EQ(rec[0], 7);
    EXPECT_EQ(app_cfg_set({1, 2, 3, 4}), ESS_REQ_TIMEOUT);
    EXPECT_EQ(sim_requests(), before + 1);
}

TEST_P(ChannelTest, AnswersOutOfOrderAreMatched) {
    ASSERT_EQ(app_cfg_set({0xA1, 0xA2, 0xA3, 0xA4}), 0);
    std::array<std::uint8_t, 16> sys{};
    std::uint32_t mask = 0xFFFFFFFFu;
    std::memcpy(sys.data(), &mask, 4);
    for (int i = 0; i < 12; ++i) sys[4 + i] = std::uint8_t(0xB0 + i);
    ASSERT_EQ(cs_ess_sdk_request_ex("olt_sys_cfg_set", 0, 1, API_olt_sys_cfg_set, 4, 12,
                                    sys.data()),
              0);
    EXPECT_EQ(cmd("delay 400 olt_app_cfg_get"), "ok");
    std::array<std::uint8_t, 4> rec{};
    std::int32_t slow = -100;
    std::chrono::steady_clock::time_point slow_done, fast_done;
    std::thread t([&] {
        slow = app_cfg_get(rec);
        slow_done = std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::array<std::uint8_t, 12> cfg{};
    EXPECT_EQ(cs_ess_sdk_request_ex("olt_sys_cfg_get", 0, 0, API_olt_sys_cfg_get, 0, 12,
                                    cfg.data()),
              0);
    fast_done = std::chrono::steady_clock::now();
    t.join();
    EXPECT_EQ(slow, 0);
    EXPECT_LT(fast_done, slow_done);
    EXPECT_EQ(rec[0], 0xA1);
    EXPECT_EQ(cfg[0], 0xB0);
    EXPECT_EQ(cfg[11], 0xBB);
}

// With every semaphore of the OS layer taken, a request waits for one within
// its time-out, and the answer's wait keeps only what is left of it.
TEST_P(ChannelTest, RequestWaitsForAFreeSemaphore) {
    std::vector<std::uint32_t> sems;
    for (std::uint32_t id; cs_semaphore_init(&id, "hog", 0, 0) == 0;) sems.push_back(id);
    ASSERT_FALSE(sems.empty());
    std::thread freer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cs_semaphore_destroy(sems.back());
    });
    std::array<std::uint8_t, 4> rec{};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(app_cfg_get(rec), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
    freer.join();
    ASSERT_EQ(cs_semaphore_init(&sems.back(), "hog", 0, 0), 0);  // every slot taken again
    // Freed late in the time-out, the slot leaves the answer the rest.
    EXPECT_EQ(cmd("delay 400 olt_app_cfg_get"), "ok");
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));
        cs_semaphore_destroy(sems.back());
    });
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(app_cfg_get(rec), ESS_REQ_TIMEOUT);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 1950);
    EXPECT_LT(ms, 3000);
    late.join();
    sems.pop_back();
    for (auto id : sems) cs_semaphore_destroy(id);
    EXPECT_EQ(cmd("delay 0"), "ok");
}

TEST_P(ChannelTest, DdrTestHoldsTheChannelUntilItsEvent) {
    cs_log_print_level_set(CS_MOD_SC, 6);
    std::array<std::uint8_t, 8> key{};
    EXPECT_EQ(cs_ess_sdk_request_ex("olt_mgmt_frame_ddr_test", 0, 0, API_olt_mgmt_frame_ddr_test,
                                    8, 0, key.data()),
              0);
    std::uint64_t before = sim_requests();
    std::int32_t rc1 = 0, rc2 = 0;
    std::string out = captured_after([&] {
        std::array<std::uint8_t, 4> rec{};
        rc1 = app_cfg_get(rec);
        rc2 = cs_ess_sdk_request_ex("t", 0, 0, API_olt_mgmt_frame_ddr_test, 8, 0, key.data());
    });
    EXPECT_EQ(rc1, ESS_REQ_LOCKED);
    EXPECT_EQ(rc2, ESS_REQ_LOCKED);
    EXPECT_NE(out.find("OLT channel is inusing"), std::string::npos);
    EXPECT_EQ(sim_requests(), before);
    // Event 49 releases the channel.
    bool released = false;
    out = captured_after([&] {
        cmd("event 49 00000000000000010000000200000003");
        released = soon([] { return !epon_olt_record_find_by_device_id(0)->inusing; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    EXPECT_TRUE(released);
    EXPECT_NE(out.find("EVT_FRAME_DDR_TEST: dev 0x0 ,status 0x00000000, addr 0x00000001"),
              std::string::npos);
    std::array<std::uint8_t, 4> rec{};
    EXPECT_EQ(app_cfg_get(rec), 0);
    // A test that fails before its frame leaves does not hold the channel.
    std::vector<std::uint32_t> sems;
    for (std::uint32_t id; cs_semaphore_init(&id, "hog", 0, 0) == 0;) sems.push_back(id);
    EXPECT_EQ(cs_ess_sdk_request_ex("t", 0, 0, API_olt_mgmt_frame_ddr_test, 8, 0, key.data()),
              ESS_REQ_NO_RESOURCE);
    for (auto id : sems) cs_semaphore_destroy(id);
    EXPECT_EQ(app_cfg_get(rec), 0);
    // A flash test the chip refuses does not hold the channel.
    EXPECT_EQ(cmd("result 4 olt_mgmt_flash_test"), "ok");
    EXPECT_EQ(cs_ess_sdk_request_ex("olt_mgmt_flash_test", 0, 1, API_olt_mgmt_flash_test, 0, 0,
                                    key.data()),
              4);
    EXPECT_EQ(app_cfg_get(rec), 0);
}

TEST_P(ChannelTest, EventsAreAcknowledgedWithTheirBit) {
    ASSERT_EQ(olt_evt_unreg(EVT_ONU_REG, qelRegEvtHandler, nullptr), 0);
    ASSERT_EQ(olt_evt_reg(EVT_ONU_REG, record_event, nullptr), 0);
    auto acks = [&](std::size_t n) {
        for (int i = 0; i < 100; ++i) {
            auto a = sim_.with_chip([](sim::Chip& c) { return c.acks(); });
            if (a.size() >= n) return std::vector<std::uint32_t>(a.begin(), a.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::vector<std::uint32_t>{};
    };
    // Before the control message: every event is acknowledged with -1.
    EXPECT_EQ(cmd("event 6 000100002233445500050010000000000000000100000000"), "ok");
    ASSERT_TRUE(event_log().wait(EVT_ONU_REG, 1));  // PON port 1, converted
    EXPECT_EQ(acks(1), (std::vector<std::uint32_t>{0xFFFFFFFFu}));
    // The control message, then events with their own bits, a repeat included.
    EXPECT_EQ(cmd("control"), "ok");
    EXPECT_EQ(cmd("event 6 0002"), "ok");
    EXPECT_EQ(cmd("event 6 0002"), "ok");
    EXPECT_EQ(cmd("event 6 0002 bit=1"), "ok");
    ASSERT_TRUE(event_log().wait(EVT_ONU_REG, 2, 3));
    EXPECT_EQ(acks(5), (std::vector<std::uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 1, 1}));
    // An unregistered id is acknowledged and otherwise dropped.
    EXPECT_EQ(cmd("event 53 0000000100000002"), "ok");
    EXPECT_EQ(acks(6).back(), 0u);
    EXPECT_EQ(event_log().count(EVT_LOCK_CHANGE), 0);
}

TEST_P(ChannelTest, OnuAlarmEventsGoToTheirQueueOnly) {
    std::uint32_t q;
    ASSERT_EQ(cs_queue_create(&q, "OnuAlarmMsgQ", 400, 8), 0);
    cs_pkt_onu_alarm_queue_set(q);
    ASSERT_EQ(olt_evt_reg(EVT_OAM_ALERT, record_event, nullptr), 0);
    EXPECT_EQ(cmd("event 8 000100112233445500000001"), "ok");
    void* addr = nullptr;
    ASSERT_EQ(cs_queue_get_addr(q, &addr, 3000), 0);
    ASSERT_NE(addr, nullptr);
    auto* blk = static_cast<FrameBlock*>(addr);
    EXPECT_EQ(get_be32(blk->frame + 40), 8u);
    cs_sys_pool_free(blk, "test", __LINE__, 1);
    // Neither handled nor acknowledged by the channel.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(event_log().count(EVT_OAM_ALERT), 0);
    EXPECT_EQ(sim_.with_chip([](sim::Chip& c) { return c.ack_count(); }), 0u);
}

TEST_P(ChannelTest, FramesFromAnotherStationAreDropped) {
    ASSERT_EQ(olt_evt_unreg(EVT_OM_OPM_VALUE, om_opm_evt_handler, nullptr), 0);
    ASSERT_EQ(olt_evt_reg(EVT_OM_OPM_VALUE, record_event, nullptr), 0);
    OltRecord* r = epon_olt_record_find_by_device_id(0);
    ASSERT_NE(r, nullptr);
    auto inject = [&](const MacAddr& src) {
        std::uint8_t* f = epon_frame_alloc(mport[0].mac, mport[0].mac, SC_CLASS_ESS, 0, 0);
        ASSERT_NE(f, nullptr);
        std::memcpy(f + 6, src.data(), 6);
        std::uint8_t* m = f + MGMT_HDR_LEN;
        put_be32(m, ESS_MSG_EVENT);
        put_be32(m + 4, 0xFFFFFFFFu);
        put_be32(m + 8, 0);
        put_be32(m + 12, EVT_OM_OPM_VALUE);
        put_be32(m + 16, 4);
        put_be32(m + 20, 0x01000000);
        frame_block_of(f)->length = MGMT_HDR_LEN + 24;
        ASSERT_EQ(cs_queue_put_addr(msgq_frame_rx, frame_block_of(f), 0), 0);
    };
    inject(MacAddr{0x02, 0, 0, 0, 0, 0x66});
    inject(r->mac);
    ASSERT_TRUE(event_log().wait(EVT_OM_OPM_VALUE, 0x100));
    EXPECT_EQ(event_log().count(EVT_OM_OPM_VALUE), 1);
}

TEST_P(ChannelTest, OnlyFramesForThisHostAreTaken) {
    ASSERT_EQ(olt_evt_unreg(EVT_OM_OPM_VALUE, om_opm_evt_handler, nullptr), 0);
    ASSERT_EQ(olt_evt_reg(EVT_OM_OPM_VALUE, record_event, nullptr), 0);
    // An event to another station, then to all host controllers, then to this host.
    const std::string ev = "0400000300000000000000000000000900000004";
    EXPECT_EQ(cmd("send 3 " + ev + "00010000 dst=02:00:00:00:00:99"), "ok");
    EXPECT_EQ(cmd("send 3 " + ev + "00020000 dst=01:13:25:00:00:02"), "ok");
    EXPECT_EQ(cmd("send 3 " + ev + "00030000"), "ok");
    ASSERT_TRUE(event_log().wait(EVT_OM_OPM_VALUE, 3));
    EXPECT_TRUE(event_log().wait(EVT_OM_OPM_VALUE, 2));
    EXPECT_EQ(event_log().count(EVT_OM_OPM_VALUE), 2);
    // Classes without a handler are dropped.
    EXPECT_EQ(cmd("send 4 00"), "ok");
    EXPECT_EQ(cmd("send 7 00"), "ok");
    EXPECT_EQ(cmd("send 3 " + ev + "00040000"), "ok");
    ASSERT_TRUE(event_log().wait(EVT_OM_OPM_VALUE, 4));
}

INSTANTIATE_TEST_SUITE_P(Link, ChannelTest, testing::Values(LinkKind::Unix, LinkKind::Packet),
                         link_name);
INSTANTIATE_TEST_SUITE_P(Link, ShortBudgetTest, testing::Values(LinkKind::Unix, LinkKind::Packet),
                         link_name);
INSTANTIATE_TEST_SUITE_P(Link, LongPeriodTest, testing::Values(LinkKind::Unix, LinkKind::Packet),
                         link_name);
