// DHCP snooping settings and the binding table: switching snooping on, the
// saved lines, the adds' rules, removals, aging, the binding file and the
// export to the show commands.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>

#include "dhcp_fixture.h"
#include "support/limit_lines.h"
#include "olt/ess_init.h"
#include "olt/receivers.h"
#include "osal/ipc.h"
#include "osal/parse.h"
#include "platform/host/host.h"
#include "support/tftpd.h"
#include "switch/trunk.h"

namespace {

// Collects what qelDhcpSnoopingCfgSave writes into a string. open_memstream grows a heap buffer,
// and text and len are final only after fclose, so the string is built after the close and the
// buffer is then freed here.
std::string saved() {
    char* text = nullptr;
    std::size_t len = 0;
    std::FILE* f = open_memstream(&text, &len);
    qelDhcpSnoopingCfgSave(f);
    std::fclose(f);
    std::string out(text, len);
    std::free(text);
    return out;
}

// Reads one switch control on unit 0. If the get leaves the value untouched, the result stays -1,
// so a failed read cannot pass for 0 or 1.
int control(int which) {
    int v = -1;
    bcm_switch_control_get(0, bcm_switch_control_t(which), &v);
    return v;
}

using DhcpCfg = DhcpSwitch;
// The table without the system's own binding the start-up adds.
struct DhcpTable : DhcpSwitch {
    // Flushing after the base SetUp, not before, clears whatever that set-up left behind, so every
    // binding count in these tests starts at zero.
    void SetUp() override {
        DhcpSwitch::SetUp();
        kpx_dhcp_entry_flush_all();
    }
};

// Before anything runs, the receiver reports DHCP off and IGMP at 3. Setting the state already
// held makes no bcm_switch_control_set call at all, since the call counter is compared before and
// after. Switching on sets both DHCP controls to 1, reports DHCP on and installs the ARP filter in
// knet.
TEST_F(DhcpCfg, SnoopingOnSetsTheControlsOnceAndRegistersTheQuery) {
    std::uint8_t dhcp = 9, igmp = 9;
    ASSERT_NE(olt_receivers.kpx_dhcpsn_igmp_en_get, nullptr);
    olt_receivers.kpx_dhcpsn_igmp_en_get(&dhcp, &igmp);
    EXPECT_EQ(dhcp, 0);
    EXPECT_EQ(igmp, 3);
    std::uint64_t calls = soc_sim_calls("bcm_switch_control_set");
    EXPECT_EQ(kpx_dhcpsnooping_set(0), 0);   // already off: nothing touched
    EXPECT_EQ(soc_sim_calls("bcm_switch_control_set"), calls);
    ASSERT_EQ(kpx_dhcpsnooping_set(1), 0);
    EXPECT_EQ(control(bcmSwitchDhcpPktToCpu), 1);
    EXPECT_EQ(control(bcmSwitchDhcpPktDrop), 1);
    olt_receivers.kpx_dhcpsn_igmp_en_get(&dhcp, &igmp);
    EXPECT_EQ(dhcp, 1);
    std::string knet = soc_sim_dump("knet");
    std::size_t arp = knet.find("\"qel arp filter\"");
    ASSERT_NE(arp, std::string::npos) << knet;
    // Only the ARP filter's own line is searched for dest=2/0, from its name up to the next
    // newline, so a dest on another filter's line cannot satisfy the check.
    EXPECT_NE(knet.substr(arp, knet.find('\n', arp) - arp).find("dest=2/0"), std::string::npos) << knet;

    // A refused second control: 1 and the log line, the record stays on.
    soc_sim_fail("bcm_switch_control_set", -4, 2);
    // Switching off now returns 1, and the log carries both the function name and the drop-control
    // error with the injected -4.
    EXPECT_EQ(kpx_dhcpsnooping_set(0), 1);
    EXPECT_NE(read("/mnt/log.txt").find("(kpx_dhcpsnooping_set:"), std::string::npos);
    EXPECT_NE(read("/mnt/log.txt").find("set dhcp pkt drop status error... ret: -4"), std::string::npos);
    DhcpSnoopingCfg c;
    ASSERT_EQ(kpx_dhcp_configure_get(&c), 0);
    EXPECT_EQ(c.enabled, 1);
}

// Saved lines appear only while snooping is on, one for each setting that differs from what the
// empty output started with; switching off at the end empties the output again.
TEST_F(DhcpCfg, SavedLinesOnlyWhileOnAndOnlyForNonDefaults) {
    EXPECT_EQ(saved(), "");
    ASSERT_EQ(kpx_dhcpsnooping_set(1), 0);
    EXPECT_EQ(saved(), "dhcp-snooping admin enable\r\n");
    kpx_dhcp_chaddr_check_set(1);
    kpx_dhcp_option82_admin_set(1);
    kpx_arp_detection_set(1);
    kpx_arp_reply_fast_set(1);
    kpx_dhcp_delay_set(240);
    kpx_dhcp_entry_del_time_set(60);
    kpx_dhcp_option82_policy_set(DHCP_OPT82_REPLACE);
    kpx_dhcp_option82_remoteId_mode_set(7);
    // The VLANs are expected as 5-7,9,10,4094: the run 5, 6, 7 becomes a range, while the pair 9,
    // 10 and the lone 4094 are listed one by one.
    for (int v : {5, 6, 7, 9, 10, 4094}) kpx_dhcp_vlan_add(std::uint16_t(v));
    // The expected trust line names only 17, 18 and 19, as ge5-ge7, and 21, as ge1; port 9 and
    // port 23, which joins the trunk below, are absent from it.
    for (int p : {9, 17, 18, 19, 21, 23}) kpx_dhcp_trust_port_set(std::uint8_t(p));
    ASSERT_EQ(kpx_trunk_create(1), 0);
    std::uint8_t ge[4] = {0, 0, 1, 0};   // GE 3 (port 23) joins trunk 1
    ASSERT_EQ(kpx_trunk_member_add(1, ge), 0);
    // Two static bindings, on ports 17 and 23. Only the port 17 one (ge5) is expected in the saved
    // text; the one on trunk member port 23 is not.
    for (auto e : {entry(mac_of(0x44), ip4(10, 0, 0, 5), 10, 17), entry(mac_of(0x45), ip4(10, 0, 0, 6), 10, 23)})
        ASSERT_EQ(kpx_dhcp_static_entry_add(&e), 0);
    kpx_dhcp_vlan_if_entry_add(mac_of(0x46).data(), ip4(10, 0, 0, 7), 10);   // port 0: not saved
    EXPECT_EQ(saved(),
              "dhcp-snooping admin enable\r\n"
              "dhcp-snooping chaddr-check enable\r\n"
              "dhcp-snooping option82 admin enable\r\n"
              "dhcp-snooping arp-detect enable\r\n"
              "dhcp-snooping arp-reply-fast enable\r\n"
              "dhcp-snooping bind-table write-delay 240\r\n"
              "dhcp-snooping bind-table delete-time 60\r\n"
              "dhcp-snooping option82 policy replace\r\n"
              "dhcp-snooping option82 remoteId onu-mac\r\n"
              "dhcp-snooping vlan add 5-7,9,10,4094\r\n"
              "dhcp-snooping port ge5-ge7,ge1 trust\r\n"
              "dhcp-snooping binding mac 02-00-00-00-00-44 ip 10.0.0.5 vlan 10 port ge5\r\n");
    kpx_dhcp_option82_policy_set(DHCP_OPT82_DROP);
    // The drop policy is saved under its own word, while keep, set next, gives no policy line at
    // all.
    EXPECT_NE(saved().find("dhcp-snooping option82 policy drop\r\n"), std::string::npos);
    kpx_dhcp_option82_policy_set(DHCP_OPT82_KEEP);
    EXPECT_EQ(saved().find("policy"), std::string::npos);
    ASSERT_EQ(kpx_dhcpsnooping_set(0), 0);
    EXPECT_EQ(saved(), "");
}

// Every odd VLAN from 1 to 4093 is added, 2047 in all, so no two are adjacent and nothing
// collapses into a range. The text must then spread over several lines of at most 230 characters
// each, header included. Parsing every line back in order must give exactly 1, 3, 5 and so on.
TEST_F(DhcpCfg, ALongVlanSetIsSavedOverSeveralLinesLosingNone) {
    ASSERT_EQ(kpx_dhcpsnooping_set(1), 0);
    for (int v = 1; v <= 4094; v += 2) kpx_dhcp_vlan_add(std::uint16_t(v));
    std::string text = saved();
    std::vector<std::uint32_t> back;
    std::size_t at = 0, lines = 0;
    const std::string head = "dhcp-snooping vlan add ";
    while ((at = text.find(head, at)) != std::string::npos) {
        std::size_t end = text.find("\r\n", at);
        std::string list = text.substr(at + head.size(), end - at - head.size());
        EXPECT_LE(end - at, 230u);
        std::vector<std::uint32_t> ids(4094);
        std::uint32_t n = 0;
        // Each line's list is parsed with ids 1 to 4094 allowed and room for 4094, and the ids are
        // appended in order. A VLAN lost or repeated across lines therefore shows up in the final
        // size and order checks.
        ASSERT_EQ(qel_str_2_id_array(list.data(), ids.data(), 4094, 1, 4094, &n), 0) << list;
        back.insert(back.end(), ids.begin(), ids.begin() + n);
        ++lines;
        // The search resumes at this line's end, so the next match is the following line's header.
        at = end;
    }
    EXPECT_GT(lines, 1u);
    ASSERT_EQ(back.size(), 2047u);
    for (std::size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], 2 * i + 1);
}

TEST_F(DhcpTable, StaticAddsFollowTheirRules) {
    const Mac a = mac_of(1), b = mac_of(2);
    auto add = [](const DhcpBindingEntry& e) { return kpx_dhcp_static_entry_add(&e); };
    ASSERT_EQ(add(entry(a, ip4(10, 0, 0, 5), 10, 21)), 0);
    // The same address in the same VLAN under another MAC is refused with DHCP_ADD_IP_USED, and
    // the count below shows nothing was added.
    EXPECT_EQ(add(entry(b, ip4(10, 0, 0, 5), 10, 22)), DHCP_ADD_IP_USED);
    EXPECT_EQ(add(entry(a, ip4(10, 0, 0, 5), 10, 22)), 0);   // same address and MAC: the port only
    EXPECT_EQ(binding(a, 10).port, 22u);
    EXPECT_EQ(dhcp_binding_count(), 1u);
    // An address of a network the MAC holds replaces that network's address,
    // in the binding that held it.
    for (int net = 1; net <= 3; ++net) EXPECT_EQ(add(entry(a, ip4(10, 0, net, 5), 10, 22)), 0);
    EXPECT_EQ(add(entry(a, ip4(10, 0, 3, 77), 10, 22)), 0);
    DhcpBindingEntry found;
    EXPECT_TRUE(qelDhcpBindingFindByIp(ip4(10, 0, 3, 77), 10, &found));
    EXPECT_FALSE(qelDhcpBindingFindByIp(ip4(10, 0, 3, 5), 10, &found));
    EXPECT_TRUE(qelDhcpBindingFindByIp(ip4(10, 0, 0, 5), 10, &found));
    EXPECT_EQ(dhcp_binding_count(), 4u);
    // Five addresses at most.
    EXPECT_EQ(add(entry(a, ip4(10, 0, 4, 5), 10, 22)), 0);
    EXPECT_EQ(add(entry(a, ip4(10, 0, 9, 5), 10, 22)), DHCP_ADD_FULL);
    EXPECT_EQ(dhcp_binding_count(), 5u);
    // Refusals.
    const Mac group = {0x01, 0, 0x5E, 0, 0, 1};
    // Each of these is refused with 1: a group MAC (low bit of the first octet set), a zero
    // address, a multicast address, VLAN 4095 and a null entry.
    EXPECT_EQ(add(entry(group, ip4(10, 0, 0, 8), 10, 21)), 1);
    EXPECT_EQ(add(entry(b, 0, 10, 21)), 1);
    EXPECT_EQ(add(entry(b, ip4(224, 0, 0, 1), 10, 21)), 1);
    EXPECT_EQ(add(entry(b, ip4(10, 0, 0, 8), 4095, 21)), 1);
    EXPECT_EQ(kpx_dhcp_static_entry_add(nullptr), 1);

    // Clearing by address frees a node only with its last address: the MAC
    // can still take new addresses after four of five went.
    for (std::uint32_t ip : {ip4(10, 0, 0, 5), ip4(10, 0, 1, 5), ip4(10, 0, 2, 5), ip4(10, 0, 3, 77)})
        EXPECT_EQ(kpx_dhcp_entry_flush_by_ip(ip), 0);
    // Four of the five addresses are cleared and one binding is left. The add that follows would
    // fail with DHCP_ADD_FULL if the cleared addresses still counted against the five.
    EXPECT_EQ(dhcp_binding_count(), 1u);
    EXPECT_EQ(add(entry(a, ip4(10, 0, 7, 5), 10, 22)), 0);
    EXPECT_EQ(dhcp_binding_count(), 2u);
}

TEST_F(DhcpTable, FullTableRefusesAndPendingBindingsDoNotCount) {
    auto dyn = entry(mac_of(0xAA), 0, 7, 21, DHCP_BIND_DYNAMIC);
    ASSERT_EQ(kpx_dhcp_dynamic_entry_add(&dyn), 0);   // no address yet: takes a record, not counted
    EXPECT_EQ(dhcp_binding_count(), 0u);
    // A pending client passes the port check only in its own VLAN on its own port. It gives 0
    // there, -2 on another port of the same VLAN and -1 in a VLAN where it is unknown.
    EXPECT_EQ(qelDhcpBindingPortCheck(dyn.mac, 7, 21), 0);
    EXPECT_EQ(qelDhcpBindingPortCheck(dyn.mac, 7, 22), -2);
    EXPECT_EQ(qelDhcpBindingPortCheck(dyn.mac, 8, 21), -1);
    for (int i = 0; i < DHCP_BINDING_MAX - 1; ++i) {
        // MAC and address both carry i's high and low bytes, so all 4095 entries are distinct;
        // together with the pending record they occupy DHCP_BINDING_MAX records.
        auto e = entry({0x02, 0, 0, 1, std::uint8_t(i >> 8), std::uint8_t(i)}, ip4(10, 1, i >> 8, i & 0xFF), 1, 21);
        ASSERT_EQ(kpx_dhcp_static_entry_add(&e), 0) << i;
    }
    EXPECT_EQ(dhcp_binding_count(), 4095u);
    // The pool is used up: the 4096th binding takes the record of the one
    // still waiting for its address, whose acknowledgement then binds nothing.
    auto one_more = entry(mac_of(3), ip4(10, 2, 0, 1), 1, 21);
    EXPECT_EQ(kpx_dhcp_static_entry_add(&one_more), 0);
    EXPECT_EQ(dhcp_binding_count(), 4096u);
    EXPECT_EQ(dhcp_binding_ack(dyn.mac, 7, ip4(10, 3, 0, 1), 100), DhcpAckResult::Unchanged);
    auto last = entry(mac_of(4), ip4(10, 2, 0, 2), 1, 21);
    // With 4096 bindings counted, the pool is spent and no pending record is left to take, so the
    // next static add is refused with DHCP_ADD_FULL.
    EXPECT_EQ(kpx_dhcp_static_entry_add(&last), DHCP_ADD_FULL);
    const std::uint64_t full = dhcp_binding_full_count();
    // A dynamic add on a full table is refused with its own code, DHCP_ADD_TABLE_FULL, and raises
    // the full counter by exactly one.
    EXPECT_EQ(kpx_dhcp_dynamic_entry_add(&dyn), DHCP_ADD_TABLE_FULL);
    EXPECT_EQ(dhcp_binding_full_count(), full + 1);
    // Flushing the statics removes every counted binding, including the one that took the pending
    // record. The flush of everything that follows finds nothing left and still returns 0.
    EXPECT_EQ(kpx_dhcp_entry_flush_by_type(DHCP_BIND_STATIC), 0);
    EXPECT_EQ(dhcp_binding_count(), 0u);
    EXPECT_EQ(kpx_dhcp_entry_flush_all(), 0);
    EXPECT_EQ(dhcp_binding_count(), 0u);
}

// A flood of 5000 pending clients without addresses must keep only the newest DHCP_PENDING_MAX of
// them, reusing the oldest records first.
TEST_F(DhcpTable, AFloodOfUnansweredClientsTakesOnlyItsShareOldestFirst) {
    auto flood = [](int i) {
        return entry({0x02, 0, 0, 2, std::uint8_t(i >> 8), std::uint8_t(i)}, 0, 1, 22, DHCP_BIND_DYNAMIC);
    };
    constexpr int kFlood = 5000;
    for (int i = 0; i < kFlood; ++i) {
        auto e = flood(i);
        ASSERT_EQ(kpx_dhcp_dynamic_entry_add(&e), 0) << i;
    }
    // Only the newest wait; the oldest records were reused.
    constexpr int kOldestKept = kFlood - int(DHCP_PENDING_MAX);
    // The pairs probe both sides of the cut. Client 0 and the one just before kOldestKept are gone
    // (-1); kOldestKept and the last client are still pending (0).
    for (auto [i, kept] : {std::pair{0, false}, {kOldestKept - 1, false}, {kOldestKept, true}, {kFlood - 1, true}})
        EXPECT_EQ(qelDhcpBindingPortCheck(flood(i).mac, 1, 22), kept ? 0 : -1) << i;

    // A real client is learnt, and the rest of the pool is left to clients
    // with addresses.
    auto client = entry(mac_of(0x77), 0, 1, 17, DHCP_BIND_DYNAMIC);
    ASSERT_EQ(kpx_dhcp_dynamic_entry_add(&client), 0);
    EXPECT_EQ(dhcp_binding_ack(client.mac, 1, ip4(10, 0, 0, 9), 600), DhcpAckResult::Updated);
    // Statics numbered 1 to DHCP_BINDING_MAX - 1, plus the learnt client, make exactly
    // DHCP_BINDING_MAX counted bindings. Every pending record has been taken, so even the newest
    // flood client fails its check.
    for (int i = 1; i < DHCP_BINDING_MAX; ++i) {
        auto e = entry({0x02, 0, 0, 3, std::uint8_t(i >> 8), std::uint8_t(i)}, ip4(10, 1, i >> 8, i & 0xFF), 2, 21);
        ASSERT_EQ(kpx_dhcp_static_entry_add(&e), 0) << i;
    }
    EXPECT_EQ(dhcp_binding_count(), std::uint32_t(DHCP_BINDING_MAX));
    EXPECT_EQ(qelDhcpBindingPortCheck(flood(kFlood - 1).mac, 1, 22), -1);

    // Full: counted, one line a second however many clients are refused.
    const std::uint64_t full = dhcp_binding_full_count();
    const auto started = std::chrono::steady_clock::now();
    // Each of the fifty refused dynamic adds is counted once, but the log may carry no more
    // full-table lines than limited_lines_allowed grants for the time the loop took.
    for (int i = 0; i < 50; ++i) {
        auto e = flood(i);
        EXPECT_EQ(kpx_dhcp_dynamic_entry_add(&e), DHCP_ADD_TABLE_FULL);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(dhcp_binding_full_count(), full + 50);
    const std::string log = read("/mnt/log.txt");
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = log.find("DHCP binding table is full", at)) != std::string::npos; ++at) ++lines;
    EXPECT_LE(lines, limited_lines_allowed(took));
}

TEST_F(DhcpTable, RemovalsPickTheirBindings) {
    const Mac a = mac_of(1), b = mac_of(2);
    // fill starts with flush_all, so every case begins from the same five bindings whatever the
    // previous case removed.
    auto fill = [&] {
        kpx_dhcp_entry_flush_all();
        for (auto e : {entry(a, ip4(10, 0, 0, 1), 5, 21), entry(b, ip4(10, 0, 0, 2), 5, 22),
                       entry(a, ip4(10, 0, 0, 1), 6, 21)})
            ASSERT_EQ(kpx_dhcp_static_entry_add(&e), 0);
        for (auto e : {entry(mac_of(3), 0, 5, 22, DHCP_BIND_DYNAMIC), entry(mac_of(4), 0, 5, 21, DHCP_BIND_DYNAMIC)})
            ASSERT_EQ(kpx_dhcp_dynamic_entry_add(&e), 0);
        ASSERT_EQ(dhcp_binding_ack(mac_of(3).data(), 5, ip4(10, 0, 0, 3), 50), DhcpAckResult::Updated);
        ASSERT_EQ(dhcp_binding_ack(mac_of(4).data(), 5, ip4(10, 0, 0, 4), 50), DhcpAckResult::Updated);
    };
    struct Case {
        const char* what;
        std::function<int()> flush;
        std::uint32_t left;
    };
    const Case cases[] = {
        {"ip in all VLANs", [] { return kpx_dhcp_entry_flush_by_ip(ip4(10, 0, 0, 1)); }, 3},
        {"VLAN", [] { return kpx_dhcp_entry_flush_by_vid(5); }, 1},
        {"dynamic of VLAN", [] { return kpx_dhcp_entry_flush_by_type_vid(DHCP_BIND_DYNAMIC, 5); }, 3},
        {"MAC in VLAN", [&] { return kpx_dhcp_entry_flush_by_mac_vid(a.data(), 5); }, 4},
        {"ip in VLAN", [] { return kpx_dhcp_entry_flush_by_ip_vid(ip4(10, 0, 0, 2), 5); }, 4},
        {"dynamic of port 22 in VLAN", [] { return kpx_dhcp_entry_flush_by_port_vid(22, 5); }, 4},
        {"dynamic", [] { return kpx_dhcp_entry_flush_by_type(DHCP_BIND_DYNAMIC); }, 3},
    };
    for (const Case& c : cases) {
        fill();
        ASSERT_EQ(dhcp_binding_count(), 5u);
        EXPECT_EQ(c.flush(), 0) << c.what;
        EXPECT_EQ(dhcp_binding_count(), c.left) << c.what;
    }
    // Only refusals that print are captured here. The zero address and the group MAC each print
    // one line, while VID 0 and a null MAC return 1 silently, so stdout holds exactly two lines.
    testing::internal::CaptureStdout();
    const Mac group = {0x01, 0, 0, 0, 0, 1};
    EXPECT_EQ(kpx_dhcp_entry_flush_by_ip(0), 1);
    EXPECT_EQ(kpx_dhcp_entry_flush_by_mac_vid(group.data(), 5), 1);
    EXPECT_EQ(kpx_dhcp_entry_flush_by_vid(0), 1);
    EXPECT_EQ(kpx_dhcp_entry_flush_by_mac_vid(nullptr, 5), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid ip address!\r\nInvalid mac address!\r\n");
}

TEST_F(DhcpTable, LeasesRunOutAndExpiredBindingsGoAfterTheDeleteTime) {
    // The delete time is 2 s and the lease 3 s. Passes 1 and 2 keep the address valid, and pass 3
    // ends the lease but leaves the binding counted as invalid. Pass 4 still keeps it, and pass 5,
    // the second after expiry, removes it.
    kpx_dhcp_entry_del_time_set(2);
    auto d = entry(mac_of(1), 0, 1, 21, DHCP_BIND_DYNAMIC);
    auto never = entry(mac_of(2), 0, 1, 21, DHCP_BIND_DYNAMIC);
    ASSERT_EQ(kpx_dhcp_dynamic_entry_add(&d), 0);
    ASSERT_EQ(kpx_dhcp_dynamic_entry_add(&never), 0);
    ASSERT_EQ(dhcp_binding_ack(d.mac, 1, ip4(10, 0, 0, 9), 3), DhcpAckResult::Updated);
    auto valid = [] {
        DhcpBindingEntry e;
        return qelDhcpBindingFindByIp(ip4(10, 0, 0, 9), 1, &e);
    };
    for (int s = 1; s <= 2; ++s) {
        qelDhcpTimerPass();
        EXPECT_TRUE(valid()) << s;
    }
    EXPECT_EQ(qelDhcpBindingPortCheck(never.mac, 1, 21), -1);   // never acknowledged: gone after 2 s
    qelDhcpTimerPass();
    EXPECT_FALSE(valid());
    EXPECT_EQ(binding(mac_of(1)).valid, 0);
    EXPECT_EQ(dhcp_binding_count(), 1u);
    qelDhcpTimerPass();
    EXPECT_EQ(dhcp_binding_count(), 1u);
    qelDhcpTimerPass();
    EXPECT_EQ(dhcp_binding_count(), 0u);
    // Static bindings never age.
    auto s = entry(mac_of(3), ip4(10, 0, 0, 10), 1, 21);
    ASSERT_EQ(kpx_dhcp_static_entry_add(&s), 0);
    for (int i = 0; i < 5; ++i) qelDhcpTimerPass();
    EXPECT_EQ(dhcp_binding_count(), 1u);
}

// The ruler line that frames the file's header and its column titles.
constexpr const char* kRule = "----------------------------------------------------------------------------\r\n";

TEST_F(DhcpTable, TheFileHoldsEveryBindingAndGivesBackTheDynamicOnes) {
    kpx_dhcp_vlan_if_entry_add(mac_of(0x99).data(), ip4(192, 168, 8, 100), 1);   // replaces the start-up one
    auto st = entry(mac_of(0x0A), ip4(10, 0, 0, 5), 10, 17);
    ASSERT_EQ(kpx_dhcp_static_entry_add(&st), 0);
    // The second lease is acknowledged as 1 instead of 0, so it runs out on the single timer pass
    // below, while the first lease, 100, then reads 99 in the file.
    for (auto [m, ip, lease] : {std::tuple{mac_of(0x0B), ip4(10, 0, 0, 6), 100u}, {mac_of(0x0C), ip4(10, 0, 0, 7), 0u}}) {
        auto d = entry(m, 0, 10, 22, DHCP_BIND_DYNAMIC);
        ASSERT_EQ(kpx_dhcp_dynamic_entry_add(&d), 0);
        dhcp_binding_ack(m.data(), 10, ip, lease ? lease : 1);
    }
    qelDhcpTimerPass();   // the second lease runs out
    ASSERT_EQ(kpx_dhcp_table_write_to_flash(), 0);
    // The golden text shows the system binding on port cpu and a lease of - for static rows and
    // the expired row. Ports 17 and 22 appear as ge5 and ge2.
    const std::string golden = std::string(kRule) +
                               " database entries count: 4        database entries delete time: 300 (s)\r\n" + kRule +
                               " MacAddress       IpAddress  Vlan Port Lease(s) Type  Status\r\n" + kRule +
                               "02:00:00:00:00:99 192.168.8.100 1 cpu - Static Valid \r\n"
                               "02:00:00:00:00:0A 10.0.0.5 10 ge5 - Static Valid \r\n"
                               "02:00:00:00:00:0B 10.0.0.6 10 ge2 99 Dynamic Valid \r\n"
                               "02:00:00:00:00:0C 10.0.0.7 10 ge2 - Dynamic Invalid \r\n";
    EXPECT_EQ(read("/mnt/dhcp_snooping.db"), golden);

    // A restart: broken lines skipped, only the dynamic rows come back, and
    // each client and address once (the first line): copies do not fill the pool.
    std::string copies;
    // Six thousand copies of one dynamic row, more than the pool holds, are appended; had each
    // copy taken a record, the table would have filled.
    for (int i = 0; i < 6000; ++i) copies += "02:00:00:00:00:0B 10.0.0.6 10 ge2 99 Dynamic Valid \r\n";
    write("/mnt/dhcp_snooping.db", golden + "02:00:00:00:00:0D 10.0.0.8 4095 ge2 5 Dynamic Valid \r\n"
                                            "02:00:00:00:00:0E 10.0.0.9 10 ge2 5 Dynamic\r\n"
                                            "zz:00:00:00:00:0F 10.0.0.9 10 ge2 5 Dynamic Valid \r\n"
                                            "02:00:00:00:00:10 10.0.0.10 10 ge1 - Dynamic Valid \r\n" + copies +
                                            "02:00:00:00:00:11 10.0.0.6 10 ge2 5 Dynamic Valid \r\n"
                                            "02:00:00:00:00:0B 10.0.0.12 10 ge2 5 Dynamic Valid \r\n");
    testing::internal::CaptureStdout();
    kpx_dhcpsnooping_init();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "init switch dhcpSnooping .............................OK\r\n");
    // Three bindings after the restart: neither the copies nor the broken rows add any.
    EXPECT_EQ(dhcp_binding_count(), 3u);
    EXPECT_EQ(binding(mac_of(0x0A), 10).ip, 0u);
    DhcpBindingEntry b = binding(mac_of(0x0B), 10);
    EXPECT_EQ(b.ip, ip4(10, 0, 0, 6));
    EXPECT_EQ(b.lease, 99u);
    EXPECT_EQ(b.port, 22u);
    EXPECT_EQ(b.valid, 1);
    EXPECT_EQ(binding(mac_of(0x0C), 10).valid, 0);
    EXPECT_EQ(binding(mac_of(0x10), 10).port, 21u);
    EXPECT_EQ(binding(mac_of(0x11), 10).ip, 0u);
}

TEST_F(DhcpTable, TheFileIsWrittenOnceTheWriteDelayHasPassed) {
    // With a write delay of 3, the file appears on the third timer pass after the change and not
    // on the second.
    kpx_dhcp_delay_set(3);
    auto s = entry(mac_of(1), ip4(10, 0, 0, 5), 10, 21);
    ASSERT_EQ(kpx_dhcp_static_entry_add(&s), 0);
    qelDhcpTimerPass();
    qelDhcpTimerPass();
    EXPECT_FALSE(exists("/mnt/dhcp_snooping.db"));
    qelDhcpTimerPass();
    EXPECT_NE(read("/mnt/dhcp_snooping.db").find("10.0.0.5"), std::string::npos);
    // Clean now: nothing more is written until the next change.
    ASSERT_EQ(::unlink(host_path("/mnt/dhcp_snooping.db").c_str()), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(qelDhcpTimerPass(), 0u);  // nothing due: the thread blocks
    EXPECT_FALSE(exists("/mnt/dhcp_snooping.db"));

    // The thread sleeps through the rest of the delay; the seconds it slept
    // count, so the write comes after the same time.
    kpx_dhcp_delay_set(100);
    auto t = entry(mac_of(2), ip4(10, 0, 0, 6), 10, 21);
    ASSERT_EQ(kpx_dhcp_static_entry_add(&t), 0);
    // The first pass after a change under a 100 s delay returns 99, the seconds still left.
    // Skipping 98 of them and passing once more reaches the hundredth second, which writes the
    // file.
    EXPECT_EQ(qelDhcpTimerPass(), 99u);
    qelDhcpTimerSkip(98);
    EXPECT_FALSE(exists("/mnt/dhcp_snooping.db"));
    EXPECT_EQ(qelDhcpTimerPass(), 1u);  // written; one more pass looks again
    EXPECT_NE(read("/mnt/dhcp_snooping.db").find("10.0.0.6"), std::string::npos);
    // A dynamic binding ages a second at a time.
    auto d = entry(mac_of(3), 0, 10, 21, DHCP_BIND_DYNAMIC);
    ASSERT_EQ(kpx_dhcp_dynamic_entry_add(&d), 0);
    EXPECT_EQ(qelDhcpTimerPass(), 1u);
}

TEST_F(DhcpTable, TheFileGoesToATftpServerByItsAddressAndPort) {
    Tftpd tftpd;
    // The test is skipped, not failed, when the server cannot start. The server's port goes into
    // the platform options so the upload reaches it.
    if (!tftpd.start(dir + "/tftpboot")) GTEST_SKIP() << "tftpd-hpa needs root here";
    platform_options().tftp_port = tftpd.port();
    // The server takes uploads only into files that exist and anyone may write.
    ASSERT_TRUE(tftpd.put("dhcp_snooping.db", ""));
    ASSERT_EQ(::chmod((dir + "/tftpboot/dhcp_snooping.db").c_str(), 0666), 0);
    auto s = entry(mac_of(1), ip4(10, 0, 0, 5), 10, 21);
    ASSERT_EQ(kpx_dhcp_static_entry_add(&s), 0);
    EXPECT_EQ(kpx_dhcp_table_save_to_tftp(ip4(127, 0, 0, 1)), 0);
    std::string sent;
    ASSERT_TRUE(host_read_file(dir + "/tftpboot/dhcp_snooping.db", sent));
    EXPECT_NE(sent.find("10.0.0.5 10 ge1"), std::string::npos);
    // The uploaded content must match /mnt/dhcp_snooping.db byte for byte.
    EXPECT_EQ(sent, read("/mnt/dhcp_snooping.db"));
}

// The show commands' side of the export: they create the segment and the
// semaphore, hold it while they read.
struct Export {
    int sem = -1, shm = -1;
    std::uint8_t* seg = nullptr;
    Export() {
        // IPC_EXCL asks for fresh objects. The initial -1 and nullptr let the destructor skip
        // whatever was not obtained.
        ipc_init_sem("/tmp/dhcp_snoopinglock", IPC_CREAT | IPC_EXCL | 0600, &sem);
        seg = static_cast<std::uint8_t*>(ipc_init_shmem("/tmp/dhcp_snooping", 0x50000, IPC_CREAT | IPC_EXCL | 0600, &shm));
    }
    // The segment is detached before it is removed, and the semaphore is removed last; each step
    // runs only for an object that was obtained.
    ~Export() {
        if (seg) ipc_del_shmem(seg);
        if (shm >= 0) ipc_rm_shmem(shm);
        if (sem >= 0) ipc_rmv_sem(sem);
    }
    // Builds a request holding only the selector, VID and address, and returns
    // kpx_dhcp_table_get's result, which the cases compare with a number of bindings.
    int get(std::uint32_t selector, std::uint16_t vid = 0, std::uint32_t ip = 0) {
        DhcpBindingEntry r{};
        r.selector = selector;
        r.vid = vid;
        r.ip = ip;
        return kpx_dhcp_table_get(&r);
    }
};

TEST_F(DhcpTable, TheExportFillsTheSegmentBySelector) {
    for (auto e : {entry(mac_of(1), ip4(10, 0, 0, 1), 5, 21), entry(mac_of(2), ip4(10, 0, 0, 2), 6, 22)})
        ASSERT_EQ(kpx_dhcp_static_entry_add(&e), 0);
    auto d = entry(mac_of(3), 0, 5, 23, DHCP_BIND_DYNAMIC);
    ASSERT_EQ(kpx_dhcp_dynamic_entry_add(&d), 0);
    ASSERT_EQ(dhcp_binding_ack(d.mac, 5, ip4(10, 0, 0, 2), 60), DhcpAckResult::Updated);
    auto pending = entry(mac_of(4), 0, 5, 23, DHCP_BIND_DYNAMIC);
    ASSERT_EQ(kpx_dhcp_dynamic_entry_add(&pending), 0);   // no address: never exported

    DhcpBindingEntry all{};
    // With no segment or semaphore made by a reader, and also with a null request, the export
    // returns 0.
    EXPECT_EQ(kpx_dhcp_table_get(&all), 0) << "without the reader's objects";
    EXPECT_EQ(kpx_dhcp_table_get(nullptr), 0);
    Export x;
    ASSERT_NE(x.seg, nullptr);
    semctl(x.sem, 0, SETVAL, 3);
    struct Case { std::uint32_t sel; std::uint16_t vid; std::uint32_t ip; int n; };
    const int initial = int(dhcp_binding_count());   // the system's own binding is one of them
    for (Case c : {Case{0, 0, 0, initial}, {1, 0, 0, 1}, {2, 0, 0, initial - 1}, {3, 0, ip4(10, 0, 0, 2), 2},
                   {4, 5, 0, 2}, {5, 5, 0, 1}, {6, 6, 0, 1}, {7, 6, ip4(10, 0, 0, 2), 1}, {4, 0, 0, 0}, {4, 4095, 0, 0},
                   {8, 5, 0, 0}})
        EXPECT_EQ(x.get(c.sel, c.vid, c.ip), c.n) << "selector " << c.sel << " vid " << c.vid;
    EXPECT_EQ(semctl(x.sem, 0, GETVAL), 3) << "the reader's semaphore is left as it was";
    // Selector 5 with VID 5 exports the single dynamic binding, which is then decoded from the
    // start of the segment and compared field by field.
    ASSERT_EQ(x.get(5, 5), 1);
    DhcpBindingEntry e;
    dhcp_entry_decode(x.seg, e);
    EXPECT_EQ(e.mac[5], 3);
    EXPECT_EQ(e.ip, ip4(10, 0, 0, 2));
    EXPECT_EQ(e.vid, 5);
    EXPECT_EQ(e.port, 23u);
    EXPECT_EQ(e.lease, 60u);
    EXPECT_EQ(e.type, DHCP_BIND_DYNAMIC);
    EXPECT_EQ(e.valid, 1);
    const std::uint8_t wire[40] = {0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 10, 0, 0, 2, 0, 5, 0, 0,
                                   0, 0, 0, 23, 0, 0, 0, 60, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    // The first record must match the 40 expected bytes exactly, and the next 40 must stay zero,
    // so a one-binding answer writes exactly one record.
    EXPECT_EQ(std::memcmp(x.seg, wire, 40), 0);
    static const std::uint8_t zeros[40] = {};
    EXPECT_EQ(std::memcmp(x.seg + 40, zeros, 40), 0);
}

}  // namespace
