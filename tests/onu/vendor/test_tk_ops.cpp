// The vendor-extension operations against olt-sim's ONU: the bytes each one
// sends, what the ONU's answers make of the result and the cache, and the
// refusals before anything is sent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "onu/core/oam_record.h"
#include "tk_fixture.h"

namespace {

class TkOpsTest : public TkTest {};
INSTANTIATE_TEST_SUITE_P(Unix, TkOpsTest, testing::Values(LinkKind::Unix), link_name);

// The test ages the requests itself, tick by tick.
class TkAgeingTest : public TkTest {
protected:
    bool ageing_thread() override { return false; }
    // The age of the request waiting on ONU 1-1-1's LLID; -1 when none waits.
    static int waiting_age() {
        std::lock_guard lk(recordGroup[0].lock);
        for (const OamRequestRecord& r : recordGroup[0].rec)
            if (r.state() == OAM_REC_WAIT && r.port() == 0 && r.llid() == kLlid) return r.age();
        return -1;
    }
};
INSTANTIATE_TEST_SUITE_P(Unix, TkAgeingTest, testing::Values(LinkKind::Unix), link_name);

TEST_P(TkOpsTest, EachOperationSendsItsFrame) {
    put_tk_online();
    std::uint8_t b = 0, rev[TK_FW_REV_MAX];
    std::uint32_t rate = 0;
    char hw[4];
    struct Case {
        const char* what;
        std::function<std::uint8_t()> call;
        Bytes frame;  // from the head on
    };
    const Case cases[] = {
        // 07 00 83 (aging), width 2, 286 s = 32,685 units of 8.75 ms: 34 bytes
        {"age 286", [] { return qelOnuTkPortMacAgeSet(0, 0, 0, 0, 286); },
         join(join(tk_head(3), kCtxUni1), {0x07, 0x00, 0x83, 0x02, 0x7F, 0xAD})},
        {"age 1", [] { return qelOnuTkPortMacAgeSet(0, 0, 0, 0, 1); },
         join(join(tk_head(3), kCtxUni1), {0x07, 0x00, 0x83, 0x02, 0x00, 0x72})},
        // isolation: the ONU object, 35 bytes; its get 34
        {"isolation set", [] { return qelOnuTkUniIsolateAdminSet(0, 0, 0, 1); },
         join(join(tk_head(3), kCtxOnu), {0x07, 0x00, 0xD5, 0x01, 0x01})},
        {"isolation get", [&] { return qelOnuTkUniIsolateAdminGet(0, 0, 0, &b); },
         join(join(tk_head(1), kCtxOnu), {0x07, 0x00, 0xD5, 0x00})},
        {"spanning tree", [] { return qelOnuTkRstpAdminSet(0, 0, 0, 2); },
         join(join(tk_head(3), kCtxStp), {0x07, 0x00, 0xC3, 0x01, 0x02})},
        {"clear nvs", [] { return qelOnuTkClearNvs(0, 0, 0); },
         join(join(tk_head(3), kCtxOnu), {0x09, 0x00, 0x95, 0x80})},
        {"clear MAC table", [] { return qelOnuTkPortMacTblClear(0, 0, 0, 0); },
         join(join(tk_head(3), kCtxUni1), {0x09, 0x00, 0x80, 0x80})},
        {"clear counters", [] { return qelOnuTkAllStatClear(0, 0, 0); },
         join(join(tk_head(3), kCtxOnu), {0x09, 0x00, 0x88, 0x00})},
        {"table size", [] { return qelOnuTkPortMacTblSizeSet(0, 0, 0, 0, 64); },
         join(join(tk_head(3), kCtxUni1), {0x07, 0x00, 0x82, 0x02, 0x00, 0x40})},
        {"forward mode", [] { return qelOnuTkPortMacForwardModeSet(0, 0, 0, 0, 1); },
         join(join(tk_head(3), kCtxUni1), {0x07, 0x00, 0xD0, 0x01, 0x01})},
        {"shaping", [] { return qelOnuTkPortQosEgressShappingSet(0, 0, 0, 0, 100000, 1); },
         join(join(tk_head(3), kCtxUni1),
              {0x07, 0x00, 0xB8, 0x10, 0x1F, 0x00, 0x01, 0x00, 0x00, 0x01, 0x86, 0xA0, 0x00, 0x00,
               0x01, 0x04, 0x08, 0x04, 0x02, 0x01})},
        {"policing", [] { return qelOnuTkPortQosIngressPolicingSet(0, 0, 0, 0, 5000, 3); },
         join(join(tk_head(3), kCtxUni1),
              {0x07, 0x00, 0xB9, 0x07, 0x00, 0x01, 0x13, 0x00, 0x00, 0x13, 0x88})},
        {"gpio 3", [] { return qelOnuTkGpioValueSet(0, 0, 0, 3, 1); },
         join(join(tk_head(3), kCtxOnu),
              {0x09, 0x00, 0x8C, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08})},
        {"firmware revision", [&] { return qelOnuTkFwRevGet(0, 0, 0, &b, rev); },
         join(join(tk_head(1), kCtxOnu), {0x07, 0x00, 0x80, 0x00})},
        {"hardware revision", [&] { return qelOnuTkHwRevGet(0, 0, 0, hw); },
         join(join(tk_head(1), kCtxOnu), {0x07, 0x00, 0x81, 0x00})},
        {"shaping get", [&] { return qelOnuTkPortQosEgressShappingGet(0, 0, 0, 0, &rate, &b); },
         join(join(tk_head(1), kCtxUni1), {0x07, 0x00, 0xB8, 0x00})},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.call(), ONU_RSP_OK) << c.what;
        EXPECT_EQ(last_frame(), c.frame) << c.what;
    }
    EXPECT_EQ(cases[0].frame.size(), 34u);
    EXPECT_EQ(cases[2].frame.size(), 35u);
    EXPECT_EQ(cases[3].frame.size(), 34u);

    // The counter reads: 18 and 19 descriptors, no closing byte.
    TkPortCounters c{};
    ASSERT_EQ(qelOnuTkPortRxStatGet(0, 0, 0, 0, &c), ONU_RSP_OK);
    Bytes f = last_frame();
    ASSERT_EQ(f.size(), 82u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 31), join(join(tk_head(1), kCtxUni1), {0x07, 0x00, 0x0E}));
    EXPECT_EQ(Bytes(f.end() - 3, f.end()), (Bytes{0x07, 0x00, 0x06}));
    ASSERT_EQ(qelOnuTkPortTxStatGet(0, 0, 0, 0, &c), ONU_RSP_OK);
    f = last_frame();
    ASSERT_EQ(f.size(), 85u);
    EXPECT_EQ(Bytes(f.begin() + 28, f.begin() + 31), (Bytes{0x07, 0x00, 0x08}));
    EXPECT_EQ(Bytes(f.end() - 3, f.end()), (Bytes{0x07, 0x00, 0x0B}));
}

TEST_P(TkOpsTest, AnswersDecideResultAndCache) {
    put_tk_online();
    std::uint16_t age = 0;
    // Accepted: 3 and cached, with the result line.
    ASSERT_EQ(qelOnuTkPortMacAgeSet(0, 0, 0, 0, 286), ONU_RSP_OK);
    ASSERT_EQ(qelOnuTkPortMacAgeGet(0, 0, 0, 0, &age), ONU_RSP_OK);
    EXPECT_EQ(age, 286);
    EXPECT_TRUE(log.has("[qelOnuTkPortMacAgeSet:"));
    EXPECT_EQ(tk("get 0 1 tk 7 0x83 1"), "ok 7fad");

    // Refused (0x86): 2, the cache kept.
    ASSERT_EQ(tk("fault 0 1 tk 7 0x83 ind 0x86"), "ok");
    EXPECT_EQ(qelOnuTkPortMacAgeSet(0, 0, 0, 0, 100), ONU_RSP_BAD_VALUE);
    ASSERT_EQ(qelOnuTkPortMacAgeGet(0, 0, 0, 0, &age), ONU_RSP_OK);
    EXPECT_EQ(age, 286);

    // Two at once on one ONU: the second gets 8 at once.
    ASSERT_EQ(tk("fault 0 1 tk 7 0xD0 delay 300"), "ok");
    std::thread first([] { EXPECT_EQ(qelOnuTkPortMacForwardModeSet(0, 0, 0, 0, 1), ONU_RSP_OK); });
    EXPECT_TRUE(wait_pending(0, kLlid));
    EXPECT_EQ(qelOnuTkPortMacTblSizeSet(0, 0, 0, 0, 9), ONU_RSP_BUSY);
    first.join();

    // Hardware revision: the number cut to "V" and two digits.
    char hw[4];
    for (auto [hex, text] : {std::pair{"000000000000000000000000000000000012", "V12"},
                             std::pair{"000000000000000000000000000000000123", "V12"}}) {
        ASSERT_EQ(tk(std::string("var 0 1 tk 7 0x81 ") + hex), "ok");
        ASSERT_EQ(qelOnuTkHwRevGet(0, 0, 0, hw), ONU_RSP_OK);
        EXPECT_STREQ(hw, text);
    }
    // Firmware revision bytes.
    std::uint8_t count = 0, rev[TK_FW_REV_MAX];
    ASSERT_EQ(qelOnuTkFwRevGet(0, 0, 0, &count, rev), ONU_RSP_OK);
    EXPECT_EQ(Bytes(rev, rev + count), (Bytes{0x01, 0x02, 0x1A}));

    // Shaping and policing read back as the ONU holds them.
    ASSERT_EQ(qelOnuTkPortQosIngressPolicingSet(0, 0, 0, 0, 7000, 4), ONU_RSP_OK);
    std::uint32_t rate = 0;
    std::uint8_t type = 0;
    ASSERT_EQ(qelOnuTkPortQosIngressPolicingGet(0, 0, 0, 0, &rate, &type), ONU_RSP_OK);
    EXPECT_EQ(rate, 7000u);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(uni_cache(0).tkPolicingRate, 7000u);
    EXPECT_EQ(uni_cache(0).tkTrafficType, 4);

    // GPIO: line 3 accepted leaves the CATV state; line 10 needs a CATV port.
    onuCfg[0][0].cache->first = 0;
    ASSERT_EQ(qelOnuTkGpioValueSet(0, 0, 0, 3, 1), ONU_RSP_OK);
    EXPECT_EQ(onuCfg[0][0].cache->first, 0u);
    std::uint8_t v = 0;
    EXPECT_EQ(qelOnuTkGpioValueGet(0, 0, 0, 3, &v), ONU_RSP_ERROR);
    log.clear();
    EXPECT_EQ(qelOnuTkGpioValueSet(0, 0, 0, 10, 1), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuTkGpioValueSet) doestn't have CATV ..."));
    onuCfg[0][0].linkStatus |= ONU_LS_CATV;
    ASSERT_EQ(qelOnuTkGpioValueSet(0, 0, 0, 10, 1), ONU_RSP_OK);
    ASSERT_EQ(qelOnuTkGpioValueGet(0, 0, 0, 10, &v), ONU_RSP_OK);
    EXPECT_EQ(v, 1);
}

// A silent ONU: 6 at the second ageing tick (not the first), and the LLID
// takes the next request.
TEST_P(TkAgeingTest, ASilentOnuTimesOutAtTheSecondTick) {
    put_tk_online();
    ASSERT_EQ(tk("fault 0 1 tk 7 0x83 silent"), "ok");
    std::atomic<int> rc{-1};
    std::thread set([&] { rc = qelOnuTkPortMacAgeSet(0, 0, 0, 0, 100); });
    for (int i = 0; i < 2000 && waiting_age() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(waiting_age(), 0);
    EXPECT_TRUE(qelOnuOamTimeoutTick());
    EXPECT_EQ(waiting_age(), 1);
    qelOnuOamTimeoutTick();
    EXPECT_EQ(waiting_age(), -1);
    set.join();
    EXPECT_EQ(rc, ONU_RSP_TIMEOUT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuTkPortMacAgeSet) response timeout...\r\n"));
    EXPECT_EQ(qelOnuTkPortMacTblSizeSet(0, 0, 0, 0, 8), ONU_RSP_OK);
}

// Each getter's value at its full width, then cut to every shorter width:
// a cut answer fails the read and leaves the outputs as they were.
TEST_P(TkOpsTest, ShortAnswersFailTheRead) {
    put_tk_online();
    std::uint32_t rate = 0;
    std::uint8_t b = 0;
    char hw[4] = "V00";
    struct Case {
        const char* what;
        const char* leaf;   // and the object instance: UNI 1 or the ONU
        std::string value;  // hex, the full width
        std::function<std::uint8_t()> call;
        std::function<bool()> untouched;
    };
    const Case cases[] = {
        {"shaping", "0xB8 1", "1f00010000002710000001040804020a",
         [&] { return qelOnuTkPortQosEgressShappingGet(0, 0, 0, 0, &rate, &b); },
         [&] { return rate == 0xAAAAAAAA && b == 0xAA; }},
        {"policing", "0xB9 1", "00011300001388",
         [&] { return qelOnuTkPortQosIngressPolicingGet(0, 0, 0, 0, &rate, &b); },
         [&] { return rate == 0xAAAAAAAA && b == 0xAA; }},
        {"hardware revision", "0x81", "000000000000000000000000000000000012",
         [&] { return qelOnuTkHwRevGet(0, 0, 0, hw); },
         [&] { return std::string(hw) == "V00"; }},
    };
    for (const Case& c : cases) {
        const std::size_t full = c.value.size() / 2;
        for (std::size_t w = 1; w < full; ++w) {
            ASSERT_EQ(tk("var 0 1 tk 7 " + std::string(c.leaf) + " " + c.value.substr(0, 2 * w)), "ok");
            rate = 0xAAAAAAAA;
            b = 0xAA;
            std::strcpy(hw, "V00");
            log.clear();
            EXPECT_EQ(c.call(), ONU_RSP_ERROR) << c.what << " width " << w;
            EXPECT_TRUE(c.untouched()) << c.what << " width " << w;
            EXPECT_TRUE(log.has("Get parameter width error-" + std::to_string(w) + "..."))
                << c.what << " width " << w;
        }
        ASSERT_EQ(tk("var 0 1 tk 7 " + std::string(c.leaf) + " " + c.value), "ok");
        EXPECT_EQ(c.call(), ONU_RSP_OK) << c.what;
    }
    // The full answers read as sent.
    ASSERT_EQ(qelOnuTkPortQosEgressShappingGet(0, 0, 0, 0, &rate, &b), ONU_RSP_OK);
    EXPECT_EQ(std::pair(rate, b), std::pair(10000u, std::uint8_t(1)));
    ASSERT_EQ(qelOnuTkPortQosIngressPolicingGet(0, 0, 0, 0, &rate, &b), ONU_RSP_OK);
    EXPECT_EQ(std::pair(rate, b), std::pair(5000u, std::uint8_t(3)));
    ASSERT_EQ(qelOnuTkHwRevGet(0, 0, 0, hw), ONU_RSP_OK);
    EXPECT_STREQ(hw, "V12");
}

TEST_P(TkOpsTest, RefusalsComeBeforeAnythingIsSent) {
    put_tk_online();
    const std::uint64_t before = requests();
    std::uint16_t age;
    // UNI 24: 2 and the parameter line, before any other check.
    onuCfg[0][0].flags &= ~ONU_FLAG_TK;
    log.clear();
    EXPECT_EQ(qelOnuTkPortMacAgeSet(0, 0, 0, 24, 10), ONU_RSP_BAD_VALUE);
    EXPECT_TRUE(log.has("onu(1-1-1) configure qelOnuTkPortMacAgeSet input parameter error..\r\n"));
    EXPECT_EQ(qelOnuTkPortMacAgeSet(0, 0, 0, 0, TK_MAC_AGE_MAX + 1), ONU_RSP_BAD_VALUE);
    // Not a vendor-extension ONU: 7 from all but the revision gets.
    EXPECT_EQ(qelOnuTkPortMacAgeSet(0, 0, 0, 0, 10), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuTkPortMacAgeSet) is not support TK OAM ...\r\n"));
    EXPECT_EQ(qelOnuTkPortMacAgeGet(0, 0, 0, 0, &age), ONU_RSP_NOT_SUPPORT);
    TkPortCounters c;
    EXPECT_EQ(qelOnuTkPortRxStatGet(0, 0, 0, 0, &c), ONU_RSP_NOT_SUPPORT);
    EXPECT_EQ(qelOnuTkPortHistStatMonitorSet(0, 0, 0, 0, TK_HIST_ON, 0), ONU_RSP_NOT_SUPPORT);
    EXPECT_EQ(requests(), before);
    std::uint8_t count, rev[TK_FW_REV_MAX];
    EXPECT_EQ(qelOnuTkFwRevGet(0, 0, 0, &count, rev), ONU_RSP_OK);
    onuCfg[0][0].flags |= ONU_FLAG_TK;
    // Traffic type 5: 2 without a line, nothing sent.
    const std::uint64_t sent = requests();
    log.clear();
    EXPECT_EQ(qelOnuTkPortQosIngressPolicingSet(0, 0, 0, 0, 100, 5), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(requests(), sent);
    EXPECT_FALSE(log.has("qelOnuTkPortQosIngressPolicingSet"));
    // An ONU that is offline: 1 silently.
    EXPECT_EQ(qelOnuTkRstpAdminSet(0, 0, 1, 2), ONU_RSP_OFFLINE);
}

}  // namespace
