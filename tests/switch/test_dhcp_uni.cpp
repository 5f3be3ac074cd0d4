// Option 82's UNI through the DHCP thread's route, with the ONUs' answers
// given by the test: a client's frames leave in order with its look-up's
// answer, one ONU's new clients take no other ONU's look-ups, and an ONU's
// walks keep their gap.
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dhcp_fixture.h"
#include "switch/dhcp_uni.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The ONUs as the test plays them: a walk of a held ONU waits until it is
// let go; every walk names UNI 3 for each client.
struct Onus {
    struct Walk {
        int onu;
        std::size_t clients;
        Clock::time_point began, ended;
    };
    std::mutex mu;
    std::condition_variable cv;
    std::vector<int> held;
    std::vector<Walk> walks;
    int running = 0;

    static Onus& the() {
        static Onus o;
        return o;
    }
    static bool ask(const UniLookup& on, std::span<const std::shared_ptr<UniLookup>> batch,
                    std::vector<std::uint8_t>& unis) {
        Onus& o = the();
        std::unique_lock lk(o.mu);
        const int onu = on.pon * 64 + on.onu;
        const auto began = Clock::now();
        ++o.running;
        o.cv.notify_all();
        o.cv.wait(lk, [&] { return std::find(o.held.begin(), o.held.end(), onu) == o.held.end(); });
        --o.running;
        unis.assign(batch.size(), 3);
        o.walks.push_back({onu, batch.size(), began, Clock::now()});
        o.cv.notify_all();
        return true;
    }
    void hold(int onu) {
        std::lock_guard lk(mu);
        held.push_back(onu);
    }
    void let_go() {
        std::lock_guard lk(mu);
        held.clear();
        cv.notify_all();
    }
    // Waits until a walk waits on a held ONU.
    bool wait_running() {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, 3s, [&] { return running > 0; });
    }
    std::vector<Walk> walks_of(int onu) {
        std::lock_guard lk(mu);
        std::vector<Walk> out;
        for (const Walk& w : walks)
            if (w.onu == onu) out.push_back(w);
        return out;
    }
};

struct DhcpUni : DhcpSwitch {
    void SetUp() override {
        DhcpSwitch::SetUp();
        kpx_dhcp_entry_flush_all();
        dhcp_uni_ask_set(Onus::the().ask);
        snooping(true);
    }
    void TearDown() override {
        Onus::the().let_go();
        // Every frame aside leaves and every look-up ends before the asker
        // goes (the switch's stop writes the drop lines held back).
        const auto end = Clock::now() + 10s;
        while (!dhcp_uni_settled() && Clock::now() < end) std::this_thread::sleep_for(2ms);
        EXPECT_TRUE(dhcp_uni_settled()) << "frames aside or look-ups left 10 s after the ONUs answered";
        dhcp_uni_ask_set(nullptr);
        DhcpSwitch::TearDown();
    }
    // A message of the client from ONU id onu of PON pon, with four UNIs.
    static void from_onu(std::uint8_t pon, std::uint8_t onu, std::uint8_t client, std::uint8_t type = 1) {
        DhcpFrame d;
        d.src = d.chaddr = {0x02, 0x0C, 0x00, pon, onu, client};
        d.type = type;
        DhcpMsg m = dhcp_msg(17 + pon, d.build(), DHCP_MSG_UNTAGGED_PON);
        m.pon = pon;
        m.onu = onu;
        m.uniCount = 4;
        std::memcpy(m.onuMac, mac_of(onu).data(), 6);
        qelDhcpPacketHandle(m);
    }
    // (client byte, message type, option 82's UNI or kNo82) of each frame
    // out of GE 1.
    static constexpr int kNo82 = -1;
    struct Out {
        int client, type, uni;
        bool operator==(const Out&) const = default;
        friend void PrintTo(const Out& o, std::ostream* os) {
            *os << "{client " << o.client << ", type " << o.type << ", UNI " << o.uni << "}";
        }
    };
    static std::vector<Out> up() {
        std::vector<Out> out;
        const auto frames = sent();
        if (!frames.count(21)) return out;
        for (const Bytes& f : frames.at(21)) {
            Parsed p = parse_dhcp(f);
            out.push_back({f[11], p.options[53].at(0), p.options.count(82) ? p.options[82].at(7) : kNo82});
        }
        return out;
    }
    static bool wait_up(std::size_t n, std::chrono::milliseconds limit = 3000ms) {
        const auto end = Clock::now() + limit;
        while (sent()[21].size() < n && Clock::now() < end) std::this_thread::sleep_for(2ms);
        return sent()[21].size() >= n;
    }
};

TEST_F(DhcpUni, AClientsLaterFrameLeavesBehindItsFirstWithTheAnswer) {
    Onus::the().hold(5);
    from_onu(0, 5, 1);      // discover, set aside while ONU 5 is walked
    from_onu(0, 5, 1, 3);   // its request
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(up().empty()) << "nothing leaves before the answer";
    Onus::the().let_go();
    ASSERT_TRUE(wait_up(2));
    EXPECT_EQ(up(), (std::vector<Out>{{1, 1, 3}, {1, 3, 3}}));
}

TEST_F(DhcpUni, AClientsFrameThatNamesNoUniLeavesBehindItsFramesAside) {
    // An inform is not looked up: only the discover aside holds it back.
    Onus::the().hold(5);
    from_onu(0, 5, 1);      // discover, set aside while ONU 5 is walked
    from_onu(0, 5, 1, 8);   // its inform
    EXPECT_TRUE(up().empty()) << "the inform waits behind the discover";
    Onus::the().let_go();
    ASSERT_TRUE(wait_up(2));
    EXPECT_EQ(up(), (std::vector<Out>{{1, 1, 3}, {1, 8, kNo82}}));
}

TEST_F(DhcpUni, OneOnusNewClientsTakeNoOtherOnusLookUps) {
    // 40 new clients of ONU 9 while it does not answer: 32 wait on its
    // look-ups, the 8 beyond leave at once naming no UNI.
    Onus::the().hold(9);
    for (std::uint8_t c = 1; c <= 40; ++c) from_onu(0, 9, c);
    ASSERT_TRUE(wait_up(8));
    std::this_thread::sleep_for(50ms);
    const auto beyond = up();
    ASSERT_EQ(beyond.size(), 8u);
    for (const Out& o : beyond) EXPECT_EQ(o.uni, 0) << o.client;
    // New clients of ONUs of other PONs are still looked up, each ONU's
    // second client too.
    clear();
    from_onu(1, 4, 1);
    from_onu(2, 4, 1);
    from_onu(1, 4, 2);
    ASSERT_TRUE(wait_up(3, 900ms)) << "before ONU 9's frames reach their second";
    for (const Out& o : up()) EXPECT_EQ(o.uni, 3) << o.client;
    EXPECT_EQ(Onus::the().walks_of(9).size(), 0u);
}

TEST_F(DhcpUni, AnOnusNextWalkStartsAHundredMillisecondsAfterItsLastEnds) {
    // Five clients come while the ONU's first walk runs: they wait for the
    // next walk, which keeps its gap after the first ends however late
    // this thread is scheduled.
    Onus::the().hold(3 * 64 + 7);
    from_onu(3, 7, 1);
    ASSERT_TRUE(Onus::the().wait_running());
    for (std::uint8_t c = 2; c <= 6; ++c) from_onu(3, 7, c);
    Onus::the().let_go();
    ASSERT_TRUE(wait_up(6));
    const auto walks = Onus::the().walks_of(3 * 64 + 7);
    ASSERT_EQ(walks.size(), 2u) << "the five clients that came during the first walk share one walk";
    EXPECT_EQ(walks[1].clients, 5u);
    EXPECT_GE(walks[1].began - walks[0].ended, 100ms);
    for (const Out& o : up()) EXPECT_EQ(o.uni, 3) << o.client;
}

TEST_F(DhcpUni, FramesWithoutAPlaceAsideAreCountedByReasonAndTakeNoOtherOnusPlaces) {
    const auto share = dhcpDropCount(DhcpDrop::ShareExceeded), full = dhcpDropCount(DhcpDrop::AsideFull);
    // Eight ONUs that do not answer, one client each sending 33 discovers:
    // 32 set aside, the 33rd beyond its ONU's share.
    for (std::uint8_t onu = 20; onu < 28; ++onu) {
        Onus::the().hold(onu);
        for (int n = 0; n < 33; ++n) from_onu(0, onu, 1);
    }
    EXPECT_EQ(dhcpDropCount(DhcpDrop::ShareExceeded), share + 8);
    // The shared places are taken: a ninth such ONU has its own four.
    Onus::the().hold(28);
    for (int n = 0; n < 5; ++n) from_onu(0, 28, 1);
    EXPECT_EQ(dhcpDropCount(DhcpDrop::AsideFull), full + 1);
    // A new client of an ONU holding nothing aside is set aside and leaves
    // with its answer.
    from_onu(1, 20, 1);
    ASSERT_TRUE(wait_up(1, 900ms));
    EXPECT_EQ(up(), (std::vector<Out>{{1, 1, 3}}));
    Onus::the().let_go();
    ASSERT_TRUE(wait_up(1 + 8 * 32 + 4));
    EXPECT_EQ(dhcpDropCount(DhcpDrop::ShareExceeded), share + 8);
    EXPECT_EQ(dhcpDropCount(DhcpDrop::AsideFull), full + 1);
}

}  // namespace
