// The ARP thread's handling of one record over the simulated switch: the
// detection checks, fast replies from the DHCP bindings, the system's own
// address, and (as root, in a network namespace) the kernel's ARP entries.
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include "dhcp_fixture.h"
#include "platform/host/host.h"
#include "platform/switchsdk/wire.h"
#include "support/limit_lines.h"
#include "switch/arp.h"
#include "switch/knet.h"
#include "system/sysinfo.h"

namespace {

// A tagged ARP frame as the switch gives it to the CPU.
struct ArpFrame {
    std::uint16_t op = 1;
    Mac dst = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, src = mac_of(0x10), sha = mac_of(0x10), tha = {};
    std::uint32_t spa = ip4(10, 0, 0, 10), tpa = ip4(10, 0, 0, 20);
    int vid = 1;
    Bytes build() const {
        Bytes f(dst.begin(), dst.end());
        f.insert(f.end(), src.begin(), src.end());
        f.insert(f.end(), {0x81, 0x00, std::uint8_t(vid >> 8), std::uint8_t(vid), 0x08, 0x06, 0, 1, 0x08, 0, 6, 4,
                           std::uint8_t(op >> 8), std::uint8_t(op)});
        f.insert(f.end(), sha.begin(), sha.end());
        Bytes s = u32_bytes(spa), t = u32_bytes(tpa);
        f.insert(f.end(), s.begin(), s.end());
        f.insert(f.end(), tha.begin(), tha.end());
        f.insert(f.end(), t.begin(), t.end());
        f.resize(60, 0);
        return f;
    }
};

struct Arp : DhcpSwitch {
    int home_ns = -1;   // the network namespace to go back to
    void SetUp() override {
        DhcpSwitch::SetUp();
        ASSERT_EQ(kpx_dhcpsnooping_set(1), 0);
        kpx_dhcp_vlan_add(1);
    }
    void TearDown() override {
        soc_kernel_stop();
        if (home_ns >= 0) {
            EXPECT_EQ(::setns(home_ns, CLONE_NEWNET), 0);
            ::close(home_ns);
        }
        DhcpSwitch::TearDown();
    }
    // As root: this thread moves to a network namespace of its own until
    // the test ends.
    bool own_namespace() {
        if (::geteuid() != 0) return false;
        home_ns = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        return home_ns >= 0 && ::unshare(CLONE_NEWNET) == 0;
    }
    static void handle(int port, const ArpFrame& a) {
        ArpMsg m{};
        Bytes f = a.build();
        m.port = std::uint8_t(port);
        m.vid = std::uint16_t(a.vid);
        m.len = int(f.size());
        std::memcpy(m.frame, f.data(), f.size());
        qelArpMsgHandle(m);
    }
    static void bind(const Mac& m, std::uint32_t ip, int port) {
        auto e = entry(m, ip, 1, std::uint32_t(port));
        ASSERT_EQ(kpx_dhcp_static_entry_add(&e), 0);
    }
    static std::vector<int> ports() {
        std::vector<int> out;
        for (auto& [p, f] : sent()) out.push_back(p);
        return out;
    }
    static bool forwarded() { return ports() == std::vector<int>{21, 22, 23, 24}; }
};

TEST_F(Arp, DetectionDropsFramesThatContradictTheBindings) {
    kpx_arp_detection_set(1);
    bind(mac_of(0x20), ip4(10, 0, 0, 10), 18);
    struct Case {
        const char* what;
        std::function<void(ArpFrame&)> edit;
        int port;
        bool passes;
    };
    const Case cases[] = {
        {"bound to this MAC on this port", [](ArpFrame& a) { a.src = a.sha = mac_of(0x20); }, 18, true},
        {"sender bound to another MAC", [](ArpFrame&) {}, 18, false},
        {"bound MAC behind another port", [](ArpFrame& a) { a.src = a.sha = mac_of(0x20); }, 19, false},
        {"sender not bound", [](ArpFrame& a) { a.spa = ip4(10, 0, 0, 11); }, 18, true},
        {"source is not the sender", [](ArpFrame& a) { a.spa = ip4(10, 0, 0, 11); a.src = mac_of(0x30); }, 18, false},
        {"sender x.y.z.255", [](ArpFrame& a) { a.spa = ip4(10, 0, 0, 255); }, 18, false},
        {"sender 0", [](ArpFrame& a) { a.spa = 0; }, 18, false},
        {"reply to other than its target", [](ArpFrame& a) {
             a.op = 2; a.spa = ip4(10, 0, 0, 11); a.tha = mac_of(0x40); a.dst = mac_of(0x41); }, 18, false},
        {"reply to all ones", [](ArpFrame& a) {
             a.op = 2; a.spa = ip4(10, 0, 0, 11); a.tha = a.dst = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; }, 18, false},
        {"reply to address 0", [](ArpFrame& a) {
             a.op = 2; a.spa = ip4(10, 0, 0, 11); a.tha = a.dst = mac_of(0x40); a.tpa = 0; }, 18, false},
        {"reply to an unbound target", [](ArpFrame& a) {
             a.op = 2; a.spa = ip4(10, 0, 0, 11); a.tha = a.dst = mac_of(0x40); }, 18, true},
    };
    for (const Case& c : cases) {
        clear();
        ArpFrame a;
        c.edit(a);
        handle(c.port, a);
        EXPECT_EQ(!sent().empty(), c.passes) << c.what;
    }
    // A reply to a bound target goes to the target's port only.
    clear();
    ArpFrame r;
    r.op = 2;
    r.spa = ip4(10, 0, 0, 11);
    r.tpa = ip4(10, 0, 0, 10);
    r.tha = r.dst = mac_of(0x20);
    handle(22, r);
    EXPECT_EQ(ports(), std::vector<int>{18});
    clear();
    r.tha = r.dst = mac_of(0x21);   // the target is bound to another MAC
    handle(22, r);
    EXPECT_TRUE(sent().empty());
    // Detection off: the same frames pass.
    kpx_arp_detection_set(0);
    clear();
    handle(19, ArpFrame{});
    EXPECT_TRUE(forwarded());
}

TEST_F(Arp, FastReplyAnswersBoundAddressesOnTheReceivePortOnly) {
    kpx_arp_reply_fast_set(1);
    bind(mac_of(0x20), ip4(10, 0, 0, 20), 18);
    ArpFrame q;
    handle(22, q);
    auto out = sent();
    ASSERT_EQ(ports(), std::vector<int>{22});
    const Bytes& f = out[22].front();
    // Ethernet II dst 02:00:00:00:00:10 src 02:00:00:00:00:20, 802.1Q VLAN 1
    // (kept: the uplink is a tagged member of VLAN 1) or untagged, ARP reply
    // 10.0.0.20 is at 02:00:00:00:00:20, to 02:00:00:00:00:10 / 10.0.0.10.
    const int base = get_be16(&f[12]) == 0x8100 ? 18 : 14;
    const Bytes body(f.begin() + base, f.begin() + base + 28);
    EXPECT_EQ(body, (Bytes{0, 1, 8, 0, 6, 4, 0, 2, 2, 0, 0, 0, 0, 0x20, 10, 0, 0, 20, 2, 0, 0, 0, 0, 0x10, 10, 0, 0, 10}));
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 12), (Bytes{2, 0, 0, 0, 0, 0x10, 2, 0, 0, 0, 0, 0x20}));
    // An address nobody holds: the request is flooded as usual.
    clear();
    q.tpa = ip4(10, 0, 0, 21);
    handle(22, q);
    EXPECT_EQ(ports(), (std::vector<int>{17, 18, 19, 20, 21, 23, 24}));
}

TEST_F(Arp, TheSystemAnswersForItsOwnAddressWhateverFastReply) {
    ArpFrame q;
    q.tpa = ip4(192, 168, 8, 100);   // the in-band address of the start-up
    handle(22, q);
    std::uint8_t sys[6];
    qelSysMacGet(sys);
    auto out = sent();
    ASSERT_EQ(ports(), std::vector<int>{22});
    EXPECT_EQ(std::memcmp(&out[22].front()[6], sys, 6), 0);
    // A reply to the system goes nowhere else.
    clear();
    ArpFrame r;
    r.op = 2;
    std::memcpy(r.tha.data(), sys, 6);
    r.dst = r.tha;
    handle(22, r);
    EXPECT_TRUE(sent().empty());
    // Snooping off: other requests are flooded.
    ASSERT_EQ(kpx_dhcpsnooping_set(0), 0);
    clear();
    handle(22, ArpFrame{});
    EXPECT_EQ(ports(), (std::vector<int>{17, 18, 19, 20, 21, 23, 24}));
}

bool neigh_has(const std::string& dev, const std::string& ip) {
    std::string out;
    host_run({"ip", "neigh", "show", "dev", dev}, &out);
    return out.find(ip + " lladdr 02:00:00:00:00:10") != std::string::npos;
}

TEST_F(Arp, AsRootTheKernelLearnsWhoAsksForTheInbandAddress) {
    if (!own_namespace()) GTEST_SKIP() << "needs root and a network namespace";
    platform_options().sim = false;
    soc_kernel_start(false);
    std::string out;
    ASSERT_EQ(host_run_netcfg({"vconfig", "add", "eth1", "1"}, &out), 0) << out;
    ASSERT_EQ(host_run({"ip", "link", "set", "eth1.1", "up"}, &out), 0) << out;
    ASSERT_EQ(host_run({"ip", "addr", "add", "192.168.8.100/24", "dev", "eth1.1"}, &out), 0) << out;
    ArpFrame q;
    q.spa = ip4(192, 168, 8, 7);
    q.tpa = ip4(192, 168, 8, 9);   // not the system: not learnt
    handle(22, q);
    EXPECT_FALSE(neigh_has("eth1.1", "192.168.8.7"));
    q.tpa = ip4(192, 168, 8, 100);
    handle(22, q);
    EXPECT_TRUE(neigh_has("eth1.1", "192.168.8.7"));
    // With detection on a sender bound elsewhere teaches nothing.
    kpx_arp_detection_set(1);
    bind(mac_of(0x20), ip4(192, 168, 8, 8), 18);
    q.spa = ip4(192, 168, 8, 8);
    handle(22, q);
    EXPECT_FALSE(neigh_has("eth1.1", "192.168.8.8"));
}

// The in-band interface of a namespace's own: eth1.1 with the in-band
// address of the start-up; --sim as it was.
void inband_interface() {
    const bool sim = platform_options().sim;
    platform_options().sim = false;
    soc_kernel_start(false);
    std::string out;
    ASSERT_EQ(host_run_netcfg({"vconfig", "add", "eth1", "1"}, &out), 0) << out;
    platform_options().sim = sim;
    ASSERT_EQ(host_run({"ip", "link", "set", "eth1.1", "up"}, &out), 0) << out;
    ASSERT_EQ(host_run({"ip", "addr", "add", "192.168.8.100/24", "dev", "eth1.1"}, &out), 0) << out;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// Under --sim the host's table stays as it was: the entry goes to the host
// log, once while it stays the same.
TEST_F(Arp, UnderSimTheEntryIsRecordedNotSet) {
    if (!own_namespace()) GTEST_SKIP() << "needs root and a network namespace";
    ASSERT_TRUE(platform_options().sim);
    inband_interface();
    ArpFrame q;
    q.spa = ip4(192, 168, 8, 1);
    q.tpa = ip4(192, 168, 8, 100);
    for (int i = 0; i < 3; ++i) handle(22, q);
    EXPECT_FALSE(neigh_has("eth1.1", "192.168.8.1"));
    q.src = q.sha = mac_of(0x11);
    handle(22, q);
    const std::string log = read("/var/log/qelolt-host.log");
    EXPECT_EQ(count(log, "arp: set 192.168.8.1 at 02:00:00:00:00:10 dev eth1.1\n"), 1u) << log;
    EXPECT_EQ(count(log, "arp: set 192.168.8.1 at 02:00:00:00:00:11 dev eth1.1\n"), 1u) << log;
    EXPECT_EQ(read("/mnt/log.txt").find("updte ARP table error"), std::string::npos);
}

// A frame that claims the unit's own address teaches nothing, for real or
// under --sim.
TEST_F(Arp, NoEntryIsLearntForTheOwnAddress) {
    if (!own_namespace()) GTEST_SKIP() << "needs root and a network namespace";
    inband_interface();
    ArpFrame q;
    q.spa = q.tpa = ip4(192, 168, 8, 100);
    for (bool sim : {false, true}) {
        platform_options().sim = sim;
        handle(22, q);
        std::string out;
        host_run({"ip", "neigh", "show", "192.168.8.100", "dev", "eth1.1"}, &out);
        EXPECT_EQ(out, "") << "sim " << sim;
    }
    EXPECT_EQ(read("/var/log/qelolt-host.log").find("arp:"), std::string::npos);
}

TEST_F(Arp, AFailingKernelUpdateIsLoggedOnceASecond) {
    if (!own_namespace()) GTEST_SKIP() << "needs root and a network namespace";
    platform_options().sim = false;
    // No host has an eth1.3: every update fails.
    swCfg.vlan.mngVlan = 3;
    ArpFrame q;
    q.vid = 3;
    q.spa = ip4(192, 168, 8, 7);
    q.tpa = ip4(192, 168, 8, 100);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) handle(22, q);
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string log = read("/mnt/log.txt");
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = log.find("updte ARP table error", at)) != std::string::npos; ++at) ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, limited_lines_allowed(took));
}

}  // namespace
