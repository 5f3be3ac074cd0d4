// Notification bindings as the senders build them.
#include <gtest/gtest.h>

#include <functional>

#include <cstdio>

#include "snmp/agent/trap.h"
#include "system/sysinfo.h"

namespace {

using Oid = std::vector<unsigned long>;

// Builds an OID from the prefix 1.3.6.1.4.1.47163.1.3 followed by the given tail.
Oid P(std::initializer_list<unsigned long> tail) {
    Oid o{1, 3, 6, 1, 4, 1, 47163, 1, 3};
    o.insert(o.end(), tail);
    return o;
}

// The expected single binding: the notification number, the binding OID, its SNMP tag (2 INTEGER,
// 4 OCTET STRING, 6 OBJECT IDENTIFIER, 0x41 Counter32, 0x42 Gauge32) and the integer value.
struct One {
    int number;
    Oid name;
    unsigned char type;
    long value;
};

} // namespace

TEST(Trap, SingleBindingNotifications) {
    struct Case {
        std::function<int()> send;
        One expect;
    } cases[] = {
        {[] { return send_sniSFPStatusChange_trap(0, 2, 5); }, {1, P({2, 3, 1, 1, 2, 3}), 2, 5}},
        {[] { return send_sniPortLinkChange_trap(0, 3, 2, 1); }, {2, P({2, 3, 1, 1, 5, 4}), 2, 2}},
        {[] { return send_powerStatusChange_trap(0x5); }, {3, P({1, 3, 5, 0}), 0x42, 5}},
        {[] { return send_fanStatusChange_trap(0xF); }, {4, P({1, 3, 6, 0}), 0x42, 15}},
        {[] { return send_ponRunningStatusChange_trap(0, 1); }, {5, P({1, 5, 2, 1, 1, 7, 1}), 2, 1}},
        {[] { return send_onuLinkStatusChange_trap(0, 0, 0, 0, 3); }, {6, P({3, 12, 1, 1, 5, 1, 1, 257}), 2, 3}},
        {[] { return send_onuLinkStatusChange_trap(0, 3, 63, 7, 2); },
         {6, P({3, 12, 1, 1, 5, 1, 4, 64 * 256 + 8}), 2, 2}},
        {[] { return send_onuOnlineStatusChange_trap(0, 1, 4, 3); }, {7, P({4, 1, 1, 11, 1, 2, 5}), 2, 3}},
        // A length-1 value is the argument's low byte, signed.
        {[] { return send_onuOnlineStatusChange_trap(0, 0, 0, 0x1FF); }, {7, P({4, 1, 1, 11, 1, 1, 1}), 2, -1}},
        {[] { return send_onuPortStatusChange_trap(0, 1, 2, 3, 1); }, {8, P({4, 3, 1, 3, 1, 2, 3, 4}), 2, 1}},
        {[] { return send_swSniPortTrafficChange_trap(0, 1, 2, 4000000000u); },
         {9, P({5, 1, 4, 1, 1, 2, 3}), 0x41, 4000000000L}},
        {[] { return send_oltTrafficChange_trap(0, 2, 0, 77); }, {10, P({5, 1, 5, 1, 1, 1, 3, 1}), 0x41, 77}},
        {[] { return send_onuTrafficChange_trap(0, 0, 9, 1, 4, 8); }, {11, P({5, 1, 6, 1, 1, 1, 1, 10, 2, 5}), 0x41, 8}},
        {[] { return send_linkIdResourceExhaust_trap(0, 3, 1); }, {12, P({3, 1, 1, 8, 1, 4}), 2, 1}},
        {[] { return send_onuIdResourceExhaust_trap(0, 1, 2); }, {13, P({3, 1, 1, 9, 1, 2}), 2, 2}},
        {[] { return send_onuPortRstpStateChange_trap(0, 0, 1, 2, 4); }, {15, P({4, 3, 1, 12, 1, 1, 2, 3}), 2, 4}},
        {[] {
             // The MAC is 1 followed by five zeros. ONU argument 10 shows up as 11 in the OID.
             static const std::uint8_t mac[6] = {1};
             return send_onuDyingGasp_trap(0, 2, 10, mac);
         },
         {17, P({4, 1, 1, 11, 1, 3, 11}), 2, 1}},
        {[] { return send_onuPortLoopBack_trap(0, 0, 0, 0, 1); }, {18, P({4, 3, 1, 3, 1, 1, 1, 1}), 2, 1}},
        {[] { return send_onuPortLoopBack_trap(0, 0, 0, 0, 0); }, {18, P({4, 3, 1, 3, 1, 1, 1, 1}), 2, 2}},
        {[] { return send_onuPortLoopBack_trap(0, 0, 0, 0, 2); }, {18, P({4, 3, 1, 3, 1, 1, 1, 1}), 2, 2}},
        {[] { return send_onuPortLoopBack_trap(0, 0, 0, 0, 0x101); }, {18, P({4, 3, 1, 3, 1, 1, 1, 1}), 2, 1}},
    };
    for (const Case& c : cases) {
        // The queue is drained first, so only the message from this case is counted.
        snmp_trap_queue_take();
        ASSERT_EQ(c.send(), 0);
        auto msgs = snmp_trap_queue_take();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].number, c.expect.number);
        ASSERT_EQ(msgs[0].bindings.size(), 1u) << c.expect.number;
        const TrapBinding& b = msgs[0].bindings[0];
        EXPECT_EQ(b.name, c.expect.name) << c.expect.number;
        EXPECT_EQ(b.type, c.expect.type) << c.expect.number;
        EXPECT_EQ(b.integer, c.expect.value) << c.expect.number;
    }
}

TEST(Trap, IllegalRegisterCarriesTheMac) {
    const std::uint8_t mac[6] = {0x00, 0x0a, 0x7e, 0x3d, 0x10, 0xff};
    ASSERT_EQ(send_illegalRegisterAlarm_trap(0, 2, 6, mac), 0);
    auto msgs = snmp_trap_queue_take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].number, 14);
    const TrapBinding& b = msgs[0].bindings.at(0);
    EXPECT_EQ(b.name, P({1, 6, 4, 1, 2, 3, 7}));
    EXPECT_EQ(b.type, 4);
    EXPECT_EQ(b.octets, std::string("\x00\x0a\x7e\x3d\x10\xff", 6));
}

TEST(Trap, RmonThresholdSixBindingsInOrder) {
    // The monitored variable's OID is carried whole as the third binding.
    const unsigned long var[12] = {1, 3, 6, 1, 2, 1, 16, 1, 1, 1, 5, 3};
    ASSERT_EQ(send_rmonEventThreshold_trap(7, 30, 2, var, 1, 900, 1000), 0);
    auto msgs = snmp_trap_queue_take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].number, 16);
    const auto& v = msgs[0].bindings;
    ASSERT_EQ(v.size(), 6u);
    // Binding names are columns of 1.3.6.1.2.1.16.3.1.1 indexed by the first argument, 7. The
    // other arguments fill the values in order: 30, 2, the OID, 1, 900 and 1000.
    auto col = [](unsigned long c) { return Oid{1, 3, 6, 1, 2, 1, 16, 3, 1, 1, c, 7}; };
    EXPECT_EQ(v[0].name, col(2));
    EXPECT_EQ(v[0].integer, 30);
    EXPECT_EQ(v[1].integer, 2);
    EXPECT_EQ(v[2].type, 6);
    EXPECT_EQ(v[2].objid, Oid(var, var + 12));
    EXPECT_EQ(v[3].integer, 1);
    EXPECT_EQ(v[4].name, col(5));
    EXPECT_EQ(v[4].integer, 900);
    EXPECT_EQ(v[5].name, col(8)); // falling threshold
    EXPECT_EQ(v[5].integer, 1000);
}

TEST(Trap, DyingGaspWithoutRecordOrForOnu64IsNotSent) {
    const std::uint8_t mac[6] = {};
    // A null MAC and ONU 64 both return 3 and queue nothing.
    EXPECT_EQ(send_onuDyingGasp_trap(0, 0, 1, nullptr), 3);
    EXPECT_EQ(send_onuDyingGasp_trap(0, 0, 64, mac), 3);
    EXPECT_TRUE(snmp_trap_queue_take().empty());
}

TEST(Trap, RebootNamesTheUsersSlot) {
    std::snprintf(sysCfg.users[0].name, sizeof sysCfg.users[0].name, "%s", "admin");
    std::snprintf(sysCfg.users[3].name, sizeof sysCfg.users[3].name, "%s", "operator7");
    // The binding OID ends in the user's slot counted from 1, so users[3] gives 4. The value is
    // the user's name as octets.
    ASSERT_EQ(send_oltSystemReboot_trap("operator7"), 0);
    auto msgs = snmp_trap_queue_take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].number, 19);
    EXPECT_EQ(msgs[0].bindings.at(0).name, P({1, 7, 1, 1, 2, 4}));
    EXPECT_EQ(msgs[0].bindings.at(0).octets, "operator7");
}

TEST(Trap, RebootOfAnUnknownUserIsNotSent) {
    // A name found in no slot, or a null name, returns 3 and queues nothing.
    EXPECT_EQ(send_oltSystemReboot_trap("nobody-here"), 3);
    EXPECT_EQ(send_oltSystemReboot_trap(nullptr), 3);
    EXPECT_TRUE(snmp_trap_queue_take().empty());
}

TEST(Trap, QueueWithoutAgentIsBounded) {
    snmp_trap_queue_take();
    // Each send returns 0 even after the queue is full.
    for (int i = 0; i < 1100; ++i) EXPECT_EQ(send_powerStatusChange_trap(static_cast<std::uint32_t>(i)), 0);
    auto msgs = snmp_trap_queue_take();
    // 1100 messages go in, but only 1024 are kept, holding values 0 to 1023. The last 76 are
    // dropped, not the oldest.
    ASSERT_EQ(msgs.size(), 1024u);
    EXPECT_EQ(msgs.front().bindings.at(0).integer, 0); // the oldest are kept
    EXPECT_EQ(msgs.back().bindings.at(0).integer, 1023);
}
