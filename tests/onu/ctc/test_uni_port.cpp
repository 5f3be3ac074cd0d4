// UNI port settings through the operation pattern against olt-sim's ONU:
// the bytes each operation sends, the failure paths of one set and one get,
// what the cache keeps, the description, and two setters racing on one UNI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "ctc_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class UniPortTest : public CtcTest {};
INSTANTIATE_TEST_SUITE_P(Unix, UniPortTest, testing::Values(LinkKind::Unix), link_name);

// UNI 1's instance in the two forms.
const Bytes kInst21 = {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x01};
const Bytes kInst20 = {0x36, 0x00, 0x01, 0x01, 0x01};

// Appends b to the copy of a and returns it, so nested calls build head, instance and container in
// order without touching the shared kInst constants.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each case is checked with the ONU at CTC 2.1 and then at 2.0. Only the instance bytes between
// the request head and the container change between the two passes. The loop-shutdown setter is
// checked once, at CTC 3.0.
TEST_P(UniPortTest, EachOperationSendsItsFrameInBothInstanceForms) {
    struct Case {
        const char* what;
        std::function<std::uint8_t()> call;
        std::uint8_t opcode;
        Bytes container;  // after the instance, up to the frame's end
    };
    // Starts as a sentinel so the check after the loop shows that the link-state case really wrote
    // through the pointer.
    std::uint8_t link = 0xEE;
    const Case cases[] = {
        // 09 00 05 (PHY admin control), width 4, 00 00 00 02 (enable)
        {"admin",
         [] { return qelOnuUniAdminSet(0, 0, 0, 0, 2); },
         OAM_OP_SET_REQ,
         {0x09, 0x00, 0x05, 0x04, 0x00, 0x00, 0x00, 0x02}},
        {"flow control",
         [] { return qelOnuUniFlowCtrlSet(0, 0, 0, 0, 1); },
         OAM_OP_SET_REQ,
         {0xC7, 0x00, 0x12, 0x01, 0x01}},
        {"auto-negotiation",
         [] { return qelOnuUniAutoNegoSet(0, 0, 0, 0, 1); },
         OAM_OP_SET_REQ,
         {0x09, 0x00, 0x0C, 0x04, 0x00, 0x00, 0x00, 0x01}},
        {"restart",
         [] { return qelOnuUniReAutoNego(0, 0, 0, 0); },
         OAM_OP_SET_REQ,
         {0x09, 0x00, 0x0B, 0x00}},
        {"MAC limit",
         [] { return qelOnuUniMacLimitSet(0, 0, 0, 0, 0xFFFF); },
         OAM_OP_SET_REQ,
         {0xC7, 0x00, 0x1C, 0x02, 0xFF, 0xFF}},
        {"loop detection",
         [] { return qelOnuUniLoopbackSet(0, 0, 0, 0, 2); },
         OAM_OP_SET_REQ,
         {0xC7, 0x00, 0x17, 0x04, 0x00, 0x00, 0x00, 0x02}},
        {"classifier clear",
         [] { return qelOnuUniClassifClear(0, 0, 0, 0); },
         OAM_OP_SET_REQ,
         {0xC7, 0x00, 0x31, 0x01, 0x02}},
        {"link state",
         [&] { return qelOnuUniLinkSateGet(0, 0, 0, 0, &link); },
         OAM_OP_GET_REQ,
         {0xC7, 0x00, 0x11}},
    };
    // Each pass brings the ONU online at its version and deletes it at the end, so the next
    // put_online starts again from an absent ONU.
    for (std::uint8_t ver : {CTC_VER_21, CTC_VER_20}) {
        put_online(ver);
        const Bytes& inst = ver == CTC_VER_21 ? kInst21 : kInst20;
        for (const Case& c : cases) {
            ASSERT_EQ(c.call(), ONU_RSP_OK) << c.what;
            // The expected frame is request head, then the 8- or 5-byte instance, then the case's
            // container, joined by cat.
            EXPECT_EQ(last_frame(), cat(cat(request_head(c.opcode), inst), c.container))
                << c.what << " at " << int(ver);
        }
        // 38 and 35 bytes for the admin set, 36 and 33 for the MAC limit.
        ASSERT_EQ(qelOnuUniAdminSet(0, 0, 0, 0, 2), ONU_RSP_OK);
        // Worked sizes: the admin container is 8 bytes, so 38 = 22 + 8 + 8 at 2.1 and 35 = 22 + 5
        // + 8 at 2.0. The 22 is the request head.
        EXPECT_EQ(last_frame().size(), ver == CTC_VER_21 ? 38u : 35u);
        EXPECT_EQ(link, 1);  // olt-sim's UNIs are up
        ASSERT_EQ(cmd("onu del 0 1"), "ok");
    }
    // Shut-down-on-loop needs CTC 3.0 exactly.
    put_online(CTC_VER_30);
    // UNI index 2 goes out as port 3, as the last instance byte 0x03 shows. Index 3 shows up as
    // port 4 further down in the same way.
    ASSERT_EQ(qelOnuUniDisableLoopedSet(0, 0, 0, 2, 1), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), cat(cat(request_head(OAM_OP_SET_REQ),
                                    {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x03}),
                                {0xC7, 0x00, 0x18, 0x04, 0x00, 0x00, 0x00, 0x01}));
}

TEST_P(UniPortTest, AcceptedSetsReachTheOnuAndTheCacheRefusedOnesNeither) {
    put_online(CTC_VER_30);
    std::uint8_t v = 0xEE;
    std::uint16_t limit = 0xEEEE;
    // Never set since start-up: 0.
    ASSERT_EQ(qelOnuUniAdminGet(0, 0, 0, 3, &v), ONU_RSP_OK);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(qelOnuUniMacLimitGet(0, 0, 0, 3, &limit), ONU_RSP_OK);
    EXPECT_EQ(limit, 0);

    ASSERT_EQ(qelOnuUniAdminSet(0, 0, 0, 3, 1), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniFlowCtrlSet(0, 0, 0, 3, 1), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniAutoNegoSet(0, 0, 0, 3, 2), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniLoopbackSet(0, 0, 0, 3, 1), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniMacLimitSet(0, 0, 0, 3, 0xFFFF), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniDisableLoopedSet(0, 0, 0, 3, 1), ONU_RSP_OK);
    // The values set above, in call order, are admin 1, flow 1, auto-negotiation 2 and loop 1. As
    // two-bit fields they give 01 01 10 01, which is 0x59 in the top byte.
    EXPECT_EQ(uni_cache(3).word[0], 0x59000000u);  // 01 01 10 01 in bits 31-24
    // The shut-down-on-loop flag is not kept in word[0]. It lives in the separate ext cache, where
    // it sets only the top bit.
    EXPECT_EQ(onuCfg[0][0].cache->ext->uni[3].word[0], 0x80000000u);
    EXPECT_EQ(onu_var(0x09, 0x0005, 4), "ok 00000001");  // UNI 4 is OAM port 4
    EXPECT_EQ(onu_var(0xC7, 0x001C, 4), "ok ffff");
    struct Get {
        std::uint8_t (*get)(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t*);
        std::uint8_t want;
    };
    // Each getter answers from the values accepted above.
    for (Get g :
         {Get{qelOnuUniAdminGet, 1}, Get{qelOnuUniFlowCtrlGet, 1}, Get{qelOnuUniAutoNegoGet, 2},
          Get{qelOnuUniLoopbackGet, 1}, Get{qelOnuUniDisableLoopedGet, 1}}) {
        ASSERT_EQ(g.get(0, 0, 0, 3, &v), ONU_RSP_OK);
        EXPECT_EQ(v, g.want);
    }
    ASSERT_EQ(qelOnuUniMacLimitGet(0, 0, 0, 3, &limit), ONU_RSP_OK);
    EXPECT_EQ(limit, 0xFFFF);

    // Refused with 0x86 (2) or 0x87 (5): the ONU and the cache keep the old value.
    for (auto [ind, want] : {std::pair{"0x86", ONU_RSP_BAD_VALUE}, {"0x87", ONU_RSP_ERROR}}) {
        // olt-sim is made to answer the admin variable with the given indication, so the set of 2
        // is refused.
        ASSERT_EQ(fault(std::string("0x09 0x0005 ind ") + ind), "ok");
        EXPECT_EQ(qelOnuUniAdminSet(0, 0, 0, 3, 2), want) << ind;
        ASSERT_EQ(qelOnuUniAdminGet(0, 0, 0, 3, &v), ONU_RSP_OK);
        // After the refusal, both the cached value and the ONU's own variable still hold the 1 set
        // earlier.
        EXPECT_EQ(v, 1);
        EXPECT_EQ(onu_var(0x09, 0x0005, 4), "ok 00000001");
    }
    // The fault is switched off so that later admin sets on this ONU go through again.
    ASSERT_EQ(fault("0x09 0x0005 off"), "ok");
    // A restart is sent and changes nothing in the cache.
    const std::uint32_t word = uni_cache(3).word[0];
    ASSERT_EQ(qelOnuUniReAutoNego(0, 0, 0, 3), ONU_RSP_OK);
    EXPECT_EQ(uni_cache(3).word[0], word);
}

TEST_P(UniPortTest, FailuresOfASetAndAGet) {
    std::uint8_t link = 0xEE;
    // Offline: 1, no line, nothing sent.
    ASSERT_EQ(cmd("onu add 0 1"), "ok");
    EXPECT_EQ(qelOnuUniAdminSet(0, 0, 0, 0, 2), ONU_RSP_OFFLINE);
    EXPECT_EQ(qelOnuUniLinkSateGet(0, 0, 0, 0, &link), ONU_RSP_OFFLINE);
    EXPECT_EQ(qelOnuUniAdminGet(0, 0, 0, 0, &link), ONU_RSP_OFFLINE);
    EXPECT_FALSE(log.has("onu(1-1-1)"));
    ASSERT_EQ(cmd("onu del 0 1"), "ok");

    // Not a CTC ONU: 7, with its line (these lines end without CR LF).
    put_online(0);
    EXPECT_EQ(qelOnuUniAdminSet(0, 0, 0, 0, 2), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniAdminSet) is not support CTC ...\r\n"));
    EXPECT_EQ(qelOnuUniLinkSateGet(0, 0, 0, 0, &link), ONU_RSP_NOT_SUPPORT);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniLinkSateGet) is not support CTC ...\r\n"));
    // Shut-down-on-loop: the CTC 3.0 gate instead, whatever the version.
    for (std::uint8_t ver : {std::uint8_t(0), CTC_VER_21}) {
        // Only the CTC version bits are replaced, with 0 and then 2.1. Both versions are refused,
        // because the shut-down-on-loop calls need exactly 3.0.
        onuCfg[0][0].linkStatus = (onuCfg[0][0].linkStatus & ~ONU_LS_CTC_MASK) | ver;
        log.clear();
        EXPECT_EQ(qelOnuUniDisableLoopedSet(0, 0, 0, 0, 1), ONU_RSP_NOT_SUPPORT);
        EXPECT_EQ(qelOnuUniDisableLoopedGet(0, 0, 0, 0, &link), ONU_RSP_NOT_SUPPORT);
        EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniDisableLoopedSet) is not support CTC-3.0 ...\r\n"));
        EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniDisableLoopedGet) is not support CTC-3.0 ...\r\n"));
    }
    // Leaves the ONU at CTC 2.1, so the bad-argument calls below get past the CTC check.
    onuCfg[0][0].linkStatus |= CTC_VER_21;
    // None of the refusals so far sent a request to the ONU.
    EXPECT_EQ(requests(), 0u);

    // Bad arguments: 2 with the one line, nothing sent.
    struct Bad {
        const char* name;
        std::function<std::uint8_t()> call;
    };
    // Admin accepts only 1 and 2, flow control accepts 0 and 1, and UNI indexes stop at 23. Null
    // outputs and device 1 for the restart are refused as well.
    const Bad bad[] = {
        {"qelOnuUniAdminSet", [] { return qelOnuUniAdminSet(0, 0, 0, 0, 3); }},
        {"qelOnuUniAdminSet", [] { return qelOnuUniAdminSet(0, 0, 0, 0, 0); }},
        {"qelOnuUniAdminSet", [] { return qelOnuUniAdminSet(0, 0, 0, 24, 2); }},
        {"qelOnuUniFlowCtrlSet", [] { return qelOnuUniFlowCtrlSet(0, 0, 0, 0, 2); }},
        {"qelOnuUniLinkSateGet", [] { return qelOnuUniLinkSateGet(0, 0, 0, 0, nullptr); }},
        {"qelOnuUniMacLimitGet", [] { return qelOnuUniMacLimitGet(0, 0, 0, 0, nullptr); }},
        {"qelOnuUniReAutoNego", [] { return qelOnuUniReAutoNego(1, 0, 0, 0); }},
    };
    for (const Bad& b : bad) {
        log.clear();
        EXPECT_EQ(b.call(), ONU_RSP_BAD_VALUE) << b.name;
        // The first number in the log prefix is the device argument plus one. For example, device
        // 1 for the restart logs as onu(2-1-1).
        const int slot = std::string(b.name) == "qelOnuUniReAutoNego" ? 2 : 1;
        EXPECT_TRUE(log.has("onu(" + std::to_string(slot) + "-1-1) configure " + b.name +
                            " input parameter error..\r\n"))
            << b.name;
    }
    EXPECT_EQ(requests(), 0u);

    // The LLID is not online: 1 with its line.
    llidCfg[0][kLlid].state &= ~LLID_ONLINE;
    EXPECT_EQ(qelOnuUniAdminSet(0, 0, 0, 0, 2), ONU_RSP_OFFLINE);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniAdminSet) llid-1 is not exist ...\r\n"));
    llidCfg[0][kLlid].state |= LLID_ONLINE;

    // A get answered with 0x87: 5, the output untouched.
    ASSERT_EQ(fault("0xC7 0x0011 ind 0x87"), "ok");
    EXPECT_EQ(qelOnuUniLinkSateGet(0, 0, 0, 0, &link), ONU_RSP_ERROR);
    // The output is still the 0xEE it has held since the start of the test, because no earlier
    // call wrote to it.
    EXPECT_EQ(link, 0xEE);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniLinkSateGet) Get parameter error-0x87...\r\n"));
    ASSERT_EQ(fault("0xC7 0x0011 off"), "ok");
    // The ONU's link-state variable is set straight to 00 in olt-sim. The next get then returns 0,
    // which shows that this getter reads the ONU rather than the cache.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0011 1 00"), "ok");
    ASSERT_EQ(qelOnuUniLinkSateGet(0, 0, 0, 0, &link), ONU_RSP_OK);
    EXPECT_EQ(link, 0);

    // A silent ONU: 6 after the time-out thread's 6 ticks, the cache kept,
    // and the LLID free again at once.
    ASSERT_EQ(qelOnuUniAdminSet(0, 0, 0, 0, 1), ONU_RSP_OK);
    ASSERT_EQ(fault("0x09 0x0005 silent"), "ok");
    const auto t0 = Clock::now();
    EXPECT_EQ(qelOnuUniAdminSet(0, 0, 0, 0, 2), ONU_RSP_TIMEOUT);
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    // These bounds bracket the time-out thread's six ticks, with 0.3 s of slack on the upper side.
    EXPECT_GE(took, 2.84);
    EXPECT_LE(took, 3.42 + 0.3);
    EXPECT_TRUE(log.has(" device-0 pon-0 llid-1 OAM response timeout...09-0005 \r\n"));
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuUniAdminSet) response timeout...\r\n"));
    ASSERT_EQ(qelOnuUniAdminGet(0, 0, 0, 0, &link), ONU_RSP_OK);
    // The cached admin value is still the 1 accepted just before the silent fault.
    EXPECT_EQ(link, 1);
    // The silent fault covers only 09 0005. This get of another variable succeeds right away,
    // which shows that the LLID was released after the time-out.
    EXPECT_EQ(qelOnuUniLinkSateGet(0, 0, 0, 0, &link), ONU_RSP_OK);  // another variable
}

TEST_P(UniPortTest, DescriptionKeepsWhatTheWriterCanQuote) {
    put_online(CTC_VER_21);
    char out[64];
    // A UNI with no stored description reads back as an empty string.
    ASSERT_EQ(qelOnuUniInfoGet(0, 0, 0, 5, out), ONU_RSP_OK);
    EXPECT_STREQ(out, "");
    // 63 characters is the longest description that fits the 64-byte buffer together with its
    // terminator.
    const std::string full(63, 'd');
    ASSERT_EQ(qelOnuUniInfoSet(0, 0, 0, 5, full.c_str()), ONU_RSP_OK);
    // Filling the buffer with 'x' first means the full-string compare only passes if the getter
    // writes the terminator itself.
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(qelOnuUniInfoGet(0, 0, 0, 5, out), ONU_RSP_OK);
    EXPECT_EQ(std::string(out), full);
    for (const std::string& bad :
         {std::string(64, 'd'), std::string("a\r\nb"), std::string("a\"b"), std::string("a\x7f")}) {
        log.clear();
        EXPECT_EQ(qelOnuUniInfoSet(0, 0, 0, 5, bad.c_str()), ONU_RSP_BAD_VALUE);
        EXPECT_TRUE(log.has("onu(1-1-1) configure qelOnuUniInfoSet input parameter error.."));
    }
    EXPECT_EQ(qelOnuUniInfoSet(0, 0, 0, 5, nullptr), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuUniInfoGet(0, 0, 0, 5, nullptr), ONU_RSP_BAD_VALUE);
    ASSERT_EQ(qelOnuUniInfoGet(0, 0, 0, 5, out), ONU_RSP_OK);
    // None of the refused sets changed the stored description.
    EXPECT_EQ(std::string(out), full);
    ASSERT_EQ(qelOnuUniInfoSet(0, 0, 0, 5, "uplink to the shop"), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniInfoGet(0, 0, 0, 5, out), ONU_RSP_OK);
    EXPECT_STREQ(out, "uplink to the shop");
    // The description is only stored on the OLT side, so no request is sent to the ONU at any
    // point in this test.
    EXPECT_EQ(requests(), 0u);  // the OLT side only
}

// Two threads set the admin state and the flow control of one UNI: each
// field always reads back as its thread's last accepted value, and ends as
// the ONU holds it.
TEST_P(UniPortTest, SettersOfOneUniNeverUndoEachOther) {
    put_online(CTC_VER_30);
    std::atomic<int> mismatches{0};
    // Each thread alternates between two values on UNI index 2 and reads each accepted value
    // straight back. It counts every read that differs from the value it just set.
    auto run = [&](auto set, auto get, std::uint8_t a, std::uint8_t b, std::uint8_t* last) {
        // 1,000 accepted sets each; a set refused as busy is tried again.
        for (int i = 0; i < 1000;) {
            // An even i sends b and an odd i sends a. The last accepted set, i = 999, therefore
            // sends a: admin ends at 1 and flow at 0.
            const std::uint8_t v = i % 2 ? a : b;
            const std::uint8_t rc = set(0, 0, 0, 2, v);
            // A busy refusal does not count towards the 1,000 sets. The thread yields and retries
            // the same value.
            if (rc == ONU_RSP_BUSY) {
                std::this_thread::yield();
                continue;
            }
            ++i;
            ASSERT_EQ(rc, ONU_RSP_OK);
            *last = v;
            std::uint8_t now = 0xEE;
            ASSERT_EQ(get(0, 0, 0, 2, &now), ONU_RSP_OK);
            mismatches += now != v;
        }
    };
    std::uint8_t admin = 0, flow = 0;
    std::thread t1(run, qelOnuUniAdminSet, qelOnuUniAdminGet, 1, 2, &admin);
    std::thread t2(run, qelOnuUniFlowCtrlSet, qelOnuUniFlowCtrlGet, 0, 1, &flow);
    t1.join();
    t2.join();
    EXPECT_EQ(mismatches.load(), 0);
    std::uint8_t v;
    ASSERT_EQ(qelOnuUniAdminGet(0, 0, 0, 2, &v), ONU_RSP_OK);
    EXPECT_EQ(v, admin);
    ASSERT_EQ(qelOnuUniFlowCtrlGet(0, 0, 0, 2, &v), ONU_RSP_OK);
    EXPECT_EQ(v, flow);
    // UNI index 2 is OAM port 3 in olt-sim, so the ONU's variables must match the last value each
    // thread set.
    EXPECT_EQ(onu_var(0x09, 0x0005, 3), admin == 1 ? "ok 00000001" : "ok 00000002");
    EXPECT_EQ(onu_var(0xC7, 0x0012, 3), flow == 1 ? "ok 01" : "ok 00");
}

}  // namespace
