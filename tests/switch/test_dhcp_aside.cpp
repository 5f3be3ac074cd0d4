// The frames set aside while their client's UNI look-up has not answered:
// who leaves when, in what order, and how many may wait.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "switch/dhcp_uni.h"

namespace {

using Clock = DhcpAside::Clock;
using namespace std::chrono_literals;

struct Aside : testing::Test {
    DhcpAside aside;
    const Clock::time_point t0 = Clock::now();

    std::shared_ptr<UniLookup> lookup(std::uint8_t client, Clock::time_point queued) {
        auto q = std::make_shared<UniLookup>();
        q->client[5] = client;
        q->queued = queued;
        return q;
    }
    // A frame of the look-up's client, told apart by its length.
    DhcpAsideFrame frame(const std::shared_ptr<UniLookup>& q, int tag) {
        auto m = std::make_unique<DhcpMsg>();
        std::memcpy(m->frame + 6, q->client, 6);
        m->len = tag;
        return {q, DhcpFinish{}, std::move(m)};
    }
    bool set_aside(int onu, DhcpAsideFrame f) { return !aside.put(onu, std::move(f)); }
    std::vector<int> take(Clock::time_point now) {
        std::vector<int> tags;
        for (const DhcpAsideFrame& f : aside.take(now)) tags.push_back(f.msg->len);
        return tags;
    }
};

TEST_F(Aside, AClientsFramesLeaveInOrderWithItsLookupAndNoOtherClientWaitsOnIt) {
    auto a = lookup(1, t0), b = lookup(2, t0 + 10ms);
    ASSERT_TRUE(set_aside(5, frame(a, 1)));
    ASSERT_TRUE(set_aside(5, frame(b, 2)));
    // The client's later frame waits on the look-up its first one waits on.
    EXPECT_EQ(aside.waiting(5, a->client), a);
    EXPECT_EQ(aside.waiting(6, a->client), nullptr) << "another ONU";
    ASSERT_TRUE(set_aside(5, frame(aside.waiting(5, a->client), 3)));
    EXPECT_FALSE(aside.ready(t0 + 100ms));
    EXPECT_TRUE(take(t0 + 100ms).empty());

    // B's look-up answers first: B leaves, A's two stay.
    b->done = true;
    EXPECT_TRUE(aside.ready(t0 + 100ms));
    EXPECT_EQ(take(t0 + 100ms), (std::vector<int>{2}));
    EXPECT_EQ(aside.size(), 2u);
    EXPECT_EQ(aside.waiting(5, b->client), nullptr);
    a->done = true;
    EXPECT_EQ(take(t0 + 100ms), (std::vector<int>{1, 3}));
    EXPECT_EQ(aside.size(), 0u);
    EXPECT_EQ(aside.waiting(5, a->client), nullptr);
}

TEST_F(Aside, AFrameLeavesOneSecondAfterItsLookupWasQueuedAndNotBefore) {
    auto late = lookup(1, t0), later = lookup(2, t0 + 300ms);
    EXPECT_FALSE(aside.next_bound());
    ASSERT_TRUE(set_aside(7, frame(later, 2)));
    ASSERT_TRUE(set_aside(9, frame(late, 1)));
    EXPECT_EQ(aside.next_bound(), t0 + 1000ms);
    EXPECT_FALSE(aside.ready(t0 + 999ms));
    EXPECT_TRUE(take(t0 + 999ms).empty());
    EXPECT_EQ(take(t0 + 1000ms), (std::vector<int>{1}));
    EXPECT_EQ(aside.next_bound(), t0 + 1300ms);
    // A frame joining a look-up late leaves at that look-up's bound.
    ASSERT_TRUE(set_aside(7, frame(later, 3)));
    EXPECT_TRUE(take(t0 + 1299ms).empty());
    EXPECT_EQ(take(t0 + 1300ms), (std::vector<int>{2, 3}));
    EXPECT_FALSE(aside.next_bound());
}

TEST_F(Aside, AnOnuHoldsThirtyTwoFourOfThemItsOwnAndTheSharedTwoHundredTwentyFourLeaveTheOthersTheirs) {
    auto put = [&](int onu, int n) {
        for (int i = 0; i < n; ++i)
            if (auto refused = aside.put(onu, frame(lookup(std::uint8_t(i), t0), onu))) return *refused;
        return DhcpDrop::Count;
    };
    // Eight ONUs take 32 places each: 4 of their own and 28 shared.
    for (int onu = 0; onu < 8; ++onu) ASSERT_EQ(put(onu, 32), DhcpDrop::Count) << onu;
    EXPECT_EQ(aside.put(0, frame(lookup(99, t0), 0)), DhcpDrop::ShareExceeded);
    // The shared places are taken: every other ONU still has its own four.
    for (int onu = 8; onu < 256; ++onu) ASSERT_EQ(put(onu, 4), DhcpDrop::Count) << onu;
    EXPECT_EQ(aside.size(), 8u * 32 + 248 * 4);
    EXPECT_EQ(aside.put(8, frame(lookup(99, t0), 8)), DhcpDrop::AsideFull);
    EXPECT_EQ(aside.put(256, frame(lookup(1, t0), 1)), DhcpDrop::AsideFull) << "no such ONU";

    // Places come back as frames leave.
    EXPECT_EQ(take(t0 + 1000ms).size(), 8u * 32 + 248 * 4);
    EXPECT_EQ(aside.size(), 0u);
    for (int onu = 0; onu < 7; ++onu) ASSERT_EQ(put(onu, 32), DhcpDrop::Count) << onu;
    EXPECT_EQ(put(8, 32), DhcpDrop::Count) << "ONU 8 takes the shared places ONU 7 gave back";
    EXPECT_EQ(put(7, 5), DhcpDrop::AsideFull) << "ONU 7's fifth frame finds them taken";
}

}  // namespace
