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
constexpr auto kBound = 1000ms;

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
    std::vector<int> take(Clock::time_point now) {
        std::vector<int> tags;
        for (const DhcpAsideFrame& f : aside.take(now, kBound)) tags.push_back(f.msg->len);
        return tags;
    }
};

TEST_F(Aside, AClientsFramesLeaveInOrderWithItsLookupAndNoOtherClientWaitsOnIt) {
    auto a = lookup(1, t0), b = lookup(2, t0 + 10ms);
    ASSERT_TRUE(aside.put(5, frame(a, 1)));
    ASSERT_TRUE(aside.put(5, frame(b, 2)));
    // The client's later frame waits on the look-up its first one waits on.
    EXPECT_EQ(aside.waiting(5, a->client), a);
    EXPECT_EQ(aside.waiting(6, a->client), nullptr) << "another ONU";
    ASSERT_TRUE(aside.put(5, frame(aside.waiting(5, a->client), 3)));
    EXPECT_FALSE(aside.ready(t0 + 100ms, kBound));
    EXPECT_TRUE(take(t0 + 100ms).empty());

    // B's look-up answers first: B leaves, A's two stay.
    b->done = true;
    EXPECT_TRUE(aside.ready(t0 + 100ms, kBound));
    EXPECT_EQ(take(t0 + 100ms), (std::vector<int>{2}));
    EXPECT_EQ(aside.size(), 2u);
    EXPECT_EQ(aside.waiting(5, b->client), nullptr);
    a->done = true;
    EXPECT_EQ(take(t0 + 100ms), (std::vector<int>{1, 3}));
    EXPECT_EQ(aside.size(), 0u);
    EXPECT_EQ(aside.waiting(5, a->client), nullptr);
}

TEST_F(Aside, AFrameLeavesAtItsLookupsBoundAndNotBefore) {
    auto late = lookup(1, t0), later = lookup(2, t0 + 300ms);
    EXPECT_FALSE(aside.next_bound(kBound));
    ASSERT_TRUE(aside.put(7, frame(later, 2)));
    ASSERT_TRUE(aside.put(9, frame(late, 1)));
    EXPECT_EQ(aside.next_bound(kBound), t0 + kBound);
    EXPECT_TRUE(take(t0 + kBound - 1ms).empty());
    EXPECT_EQ(take(t0 + kBound), (std::vector<int>{1}));
    EXPECT_EQ(aside.next_bound(kBound), t0 + 300ms + kBound);
    // A frame joining a look-up late leaves at that look-up's bound.
    ASSERT_TRUE(aside.put(7, frame(later, 3)));
    EXPECT_EQ(take(t0 + 300ms + kBound), (std::vector<int>{2, 3}));
    EXPECT_FALSE(aside.next_bound(kBound));
}

TEST_F(Aside, ThirtyTwoPlacesAnOnuAndTwoHundredFiftySixInAll) {
    for (int n = 0; n < int(DhcpAside::kPerOnu); ++n) ASSERT_TRUE(aside.put(0, frame(lookup(std::uint8_t(n), t0), n)));
    EXPECT_FALSE(aside.put(0, frame(lookup(99, t0), 99))) << "the ONU's places are taken";
    // The other ONUs still have theirs, up to 256 in all.
    int onu = 1;
    while (aside.size() < DhcpAside::kAll) {
        for (std::size_t n = 0; n < DhcpAside::kPerOnu && aside.size() < DhcpAside::kAll; ++n)
            ASSERT_TRUE(aside.put(onu, frame(lookup(std::uint8_t(n), t0), 1000 + onu))) << onu;
        ++onu;
    }
    EXPECT_FALSE(aside.put(DhcpAside::kOnus - 1, frame(lookup(1, t0), 1))) << "every place is taken";
    EXPECT_FALSE(aside.put(DhcpAside::kOnus, frame(lookup(1, t0), 1))) << "no such ONU";
    // Places come back as frames leave.
    EXPECT_EQ(take(t0 + kBound).size(), DhcpAside::kAll);
    EXPECT_TRUE(aside.put(0, frame(lookup(1, t0), 1)));
}

}  // namespace
