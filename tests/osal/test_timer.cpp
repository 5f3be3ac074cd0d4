// Timers run by "Timer Thread": one-shot, circular and message timers, the
// record pool, ordering, and immunity to wall-clock changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/queue.h"
#include "osal/timer.h"
#include "platform/host/host.h"
#include "root_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Whole milliseconds elapsed on the steady clock. The tests that move the wall clock never change
// this value.
long ms_since(Clock::time_point t0) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// Records the expiries of the timers that call `hit` with it.
struct Hits {
    std::mutex mx;
    std::condition_variable cv;
    // Elapsed milliseconds from `start` for each expiry, recorded in the same order and at the
    // same index as `tags`.
    std::vector<long> at;        // ms after start
    std::vector<int> tags;
    Clock::time_point start = Clock::now();
    // Zero turns the self-delete off. Otherwise `add` deletes `self` when the count reaches
    // exactly this number, so the delete is issued once.
    int stop_after = 0;          // delete `self` after this many hits
    CsTimer* self = nullptr;

    // Runs on the timer thread. Under the lock it records the time and tag, may delete `self` from
    // inside its own callback, and then wakes every waiter.
    void add(int tag) {
        std::lock_guard<std::mutex> g(mx);
        at.push_back(ms_since(start));
        tags.push_back(tag);
        if (stop_after && int(at.size()) == stop_after) cs_timer_del(self);
        cv.notify_all();
    }
    // Returns false if fewer than n expiries arrive within `limit`, so callers can ASSERT on it
    // and never block for good.
    bool wait_for(std::size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lk(mx);
        return cv.wait_for(lk, limit, [&] { return at.size() >= n; });
    }
    // Like wait_for, but waits for any expiry that carries `tag`, wherever it falls among the
    // others.
    bool wait_tag(int tag, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lk(mx);
        return cv.wait_for(lk, limit,
                           [&] { return std::find(tags.begin(), tags.end(), tag) != tags.end(); });
    }
    std::size_t count() {
        std::lock_guard<std::mutex> g(mx);
        return at.size();
    }
};

// The callback argument. `hit` dereferences it at every expiry, so it must outlive the timer that
// holds it.
struct Tagged {
    Hits* hits;
    int tag;
};

// Matches the void* callback signature: casts the data back to Tagged and records its tag.
void hit(void* data) {
    auto* t = static_cast<Tagged*>(data);
    t->hits->add(t->tag);
}

class Timer : public OsalRootTest {
protected:
    // The pool and the timer module are set up again before each test. An ASSERT in SetUp ends the
    // test if either returns non-zero.
    void SetUp() override {
        OsalRootTest::SetUp();
        ASSERT_EQ(cs_mempool_init(30), 0);
        ASSERT_EQ(cs_timer_init(), 0);
    }
    // The pool array is indexed by timer_pool_id minus one. Tests compare the result with
    // CS_TIMER_MAX to see that every record came back.
    static std::uint32_t free_records() {
        return sys_mem_pool[timer_pool_id - 1].free_num;
    }
    // Waits until the timer list holds n timers (records return on a pass).
    static bool list_reaches(int n) {
        // Polls every 5 ms for up to 2 s, because a deleted timer leaves the list only at a later
        // pass of the timer thread.
        for (auto end = Clock::now() + 2s; Clock::now() < end; std::this_thread::sleep_for(5ms))
            if (cs_timer_count() == n) return true;
        return false;
    }
};

}  // namespace

TEST_F(Timer, DurationsBecomeWholeTicks) {
    struct Case { int ms; std::uint32_t ticks; };
    // Durations round up to whole 10 ms ticks: 1 and 10 give 1, 11 and 15 give 2, and 2000 gives
    // 200.
    for (Case c : {Case{1, 1}, Case{10, 1}, Case{11, 2}, Case{15, 2}, Case{2000, 200}}) {
        CsTimer* t = cs_timer_create([](CsTimer*) {}, 0, c.ms);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->period, c.ticks) << c.ms;
        EXPECT_EQ(t->remaining, std::int32_t(c.ticks));
        // A timer made without a queue carries -1 here.
        EXPECT_EQ(t->queue, -1);
        cs_destroy_timer(t);  // never started: back to the pool at once
    }
    EXPECT_EQ(free_records(), CS_TIMER_MAX);
}

// Each call here is rejected. The check at the end shows none of them took a record. Null is
// reported differently by the two naming styles: cs_timer_* return -1, while cs_destroy_timer,
// cs_stop_timer and cs_restart_timer return 0.
TEST_F(Timer, BadArgumentsTakeNoRecord) {
    Hits h;
    Tagged tg{&h, 0};
    EXPECT_EQ(cs_timer_add(0, hit, &tg), nullptr);
    EXPECT_EQ(cs_timer_add(-5, hit, &tg), nullptr);
    EXPECT_EQ(cs_timer_add(10, nullptr, &tg), nullptr);
    EXPECT_EQ(cs_circle_timer_add(0, hit, &tg), nullptr);
    EXPECT_EQ(cs_msg_circle_timer_add(0, -1, nullptr, 0), nullptr);
    EXPECT_EQ(cs_timer_create_ex(0, -1, 10, nullptr, nullptr), nullptr);
    EXPECT_EQ(cs_timer_del(nullptr), -1);
    EXPECT_EQ(cs_destroy_timer(nullptr), 0);
    EXPECT_EQ(cs_timer_stop(nullptr), -1);
    EXPECT_EQ(cs_stop_timer(nullptr), 0);
    EXPECT_EQ(cs_timer_start(nullptr), -1);
    EXPECT_EQ(cs_start_timer(nullptr), -1);
    EXPECT_EQ(cs_restart_timer(nullptr), 0);
    EXPECT_EQ(cs_timer_restart(nullptr), -1);
    EXPECT_EQ(free_records(), CS_TIMER_MAX);
}

TEST_F(Timer, OneShotFiresOnceAtItsTick) {
    Hits h;
    Tagged tg{&h, 1};
    // Restarts the reference after setup, so the measured delay covers only the timer.
    h.start = Clock::now();
    ASSERT_NE(cs_timer_add(100, hit, &tg), nullptr);
    ASSERT_TRUE(h.wait_for(1, 3s));
    EXPECT_GE(h.at[0], 70);  // 10 passes of at least 10 ms, less tick rounding
    ASSERT_TRUE(list_reaches(0));
    EXPECT_EQ(free_records(), CS_TIMER_MAX);
    // Roughly ten more ticks pass, which shows the one-shot is not scheduled again.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(h.count(), 1u);
}

TEST_F(Timer, CircularFiresEveryPeriodUntilItDeletesItself) {
    Hits h;
    Tagged tg{&h, 2};
    h.stop_after = 4;
    h.start = Clock::now();
    // `self` must be set before the fourth expiry reads it. With a 40 ms period there is plenty of
    // time.
    h.self = cs_circle_timer_add(40, hit, &tg);
    ASSERT_NE(h.self, nullptr);
    ASSERT_TRUE(h.wait_for(4, 5s));
    // The fourth expiry comes no sooner than 4 × 40 − 40 = 120 ms, which leaves one period for
    // tick rounding.
    EXPECT_GE(h.at[3], 4 * 40 - 40);
    ASSERT_TRUE(list_reaches(0));  // freed at the pass after its deletion
    EXPECT_EQ(free_records(), CS_TIMER_MAX);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(h.count(), 4u);
}

TEST_F(Timer, DeletedTimerNeverFires) {
    Hits h;
    Tagged tg{&h, 3};
    CsTimer* once = cs_timer_add(50, hit, &tg);
    CsTimer* circ = cs_circle_timer_add(30, hit, &tg);
    // Both timers are deleted before any tick, so the one-shot and the circular timer alike must
    // stay silent.
    EXPECT_EQ(cs_timer_del(once), 0);
    EXPECT_EQ(cs_timer_del(circ), 0);
    ASSERT_TRUE(list_reaches(0));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(h.count(), 0u);
    EXPECT_EQ(free_records(), CS_TIMER_MAX);
}

// Expiries at 100, 200, 200 and 300 ms give tags 1, 2, 4, 3 whatever the insertion order. Timers
// with equal times keep the order in which they were started.
TEST_F(Timer, ListIsOrderedByRemainingAndEqualTimersFireInStartOrder) {
    Hits h;
    Tagged a{&h, 1}, b{&h, 2}, c{&h, 3}, d{&h, 4};
    cs_timer_add(300, hit, &c);
    cs_timer_add(100, hit, &a);
    cs_timer_add(200, hit, &b);
    cs_timer_add(200, hit, &d);  // same as b: behind it
    ASSERT_TRUE(h.wait_for(4, 5s));
    EXPECT_EQ(h.tags, (std::vector<int>{1, 2, 4, 3}));
}

TEST_F(Timer, PoolOf128Records) {
    Hits h;
    Tagged tg{&h, 0};
    std::vector<CsTimer*> all;
    for (std::uint32_t i = 0; i < CS_TIMER_MAX; ++i) {
        CsTimer* t = cs_timer_add(60000, hit, &tg);
        ASSERT_NE(t, nullptr) << i;
        all.push_back(t);
    }
    // With every record taken, both kinds of add return null. The list count shows CS_TIMER_MAX is
    // 128.
    EXPECT_EQ(cs_timer_add(60000, hit, &tg), nullptr);
    EXPECT_EQ(cs_circle_timer_add(10, hit, &tg), nullptr);
    EXPECT_EQ(cs_timer_count(), 128);
    cs_timer_del(all[5]);
    ASSERT_TRUE(list_reaches(127));  // returned by the timer thread's next pass
    EXPECT_NE(cs_timer_add(60000, hit, &tg), nullptr);
}

// A stopped timer stays listed (count 1) but does not fire for four of its periods. Once started
// again it must fire twice.
TEST_F(Timer, StoppedTimerHoldsUntilStartedAgain) {
    Hits h;
    Tagged tg{&h, 0};
    CsTimer* t = cs_circle_timer_add(30, hit, &tg);
    EXPECT_EQ(cs_timer_stop(t), 0);
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(h.count(), 0u);
    EXPECT_EQ(cs_timer_count(), 1);
    EXPECT_EQ(cs_timer_start(t), 0);
    EXPECT_TRUE(h.wait_for(2, 3s));
    cs_timer_del(t);
}

// Moves the wall clock by *data seconds; run as a timer callback, so the
// step lands inside a pass of the timer thread.
void step_clock(void* data) {
    // The cast to int64 keeps a negative step from wrapping before the sum is truncated to the
    // 32-bit tv_sec.
    CsTimeval now{};
    cs_time_of_day_get(&now);
    now.tv_sec = std::uint32_t(std::int64_t(now.tv_sec) + *static_cast<int*>(data));
    cs_time_of_day_set(&now);
}

TEST_F(Timer, WallClockStepsNeitherFireNorDelayTimers) {
    platform_options().sim = true;  // the clock setter keeps an offset
    Hits h;
    Tagged once{&h, 1}, circ{&h, 2};
    h.start = Clock::now();
    ASSERT_NE(cs_timer_add(400, hit, &once), nullptr);
    CsTimer* c = cs_circle_timer_add(50, hit, &circ);

    // These are static so the pointers handed to the timers as callback data stay valid for as
    // long as the timers live.
    static int forward = 3600, back = -2 * 3600;
    std::uint64_t ticks = cs_current_time();
    ASSERT_NE(cs_timer_add(20, step_clock, &forward), nullptr);
    // The tick count follows the wall clock.
    for (auto end = Clock::now() + 3s; cs_current_time() - ticks < 360000u && Clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    // A forward step of 3600 s appears as 360000 ticks, which is 100 ticks per second. The loop
    // above waits up to 3 s for it.
    EXPECT_GE(cs_current_time() - ticks, 360000u);
    {
        std::lock_guard<std::mutex> g(h.mx);
        // If the 400 ms one-shot has fired already, it must still have waited at least 300 ms of
        // real time: the jump forward must not expire it.
        for (std::size_t i = 0; i < h.tags.size(); ++i)
            if (h.tags[i] == 1) {
                EXPECT_GE(h.at[i], 300) << "one-shot fired early";
            }
    }

    std::size_t before = h.count();
    ASSERT_NE(cs_timer_add(20, step_clock, &back), nullptr);
    // After the clock goes back two hours, the circular timer must fire three more times and the
    // one-shot must still arrive.
    ASSERT_TRUE(h.wait_for(before + 3, 5s)) << "circular timer stalled";
    ASSERT_TRUE(h.wait_tag(1, 3s)) << "one-shot stalled";

    std::lock_guard<std::mutex> g(h.mx);
    auto it = std::find(h.tags.begin(), h.tags.end(), 1);
    EXPECT_GE(h.at[std::size_t(it - h.tags.begin())], 300);
    cs_timer_del(c);
}

TEST_F(Timer, MessageTimerPostsItsWordToASystemVQueue) {
    std::uint32_t q = 0;
    ASSERT_EQ(cs_queue_create(&q, "ESSMsgQ", 400, 8), 0);
    auto word = reinterpret_cast<void*>(std::uintptr_t(0x1234567890));
    // The word is posted to queue q every 20 ms. Two reads, each within 2 s, show that it repeats.
    CsTimer* t = cs_msg_circle_timer_add(int(q), 20, word, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->queue, std::int32_t(q));
    // A circular message timer reports kind 1. The one-shot in the priority-queue test reports 0.
    EXPECT_EQ(t->kind, 1);
    for (int i = 0; i < 2; ++i) {
        void* got = nullptr;
        ASSERT_EQ(cs_queue_get_addr(q, &got, 2000), 0);
        EXPECT_EQ(got, word);
    }
    cs_timer_del(t);
}

TEST_F(Timer, MessageTimerOnAFullQueueDropsAndGoesOn) {
    std::uint32_t q = 0;
    ASSERT_EQ(cs_queue_create(&q, "tiny", 1, 4), 0);  // holds one 4-byte message
    auto word = reinterpret_cast<void*>(std::uintptr_t(0x42));
    CsTimer* t = cs_msg_circle_timer_add(int(q), 10, word, 0);
    // The queue holds one message and the period is 10 ms, so every post after the first fails and
    // adds to msg_errors. The loop waits for two failures.
    for (auto end = Clock::now() + 2s; cs_timers.msg_errors < 2 && Clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(cs_timers.msg_errors, 2u);
    void* got = nullptr;
    ASSERT_EQ(cs_queue_get_addr(q, &got, 0), 0);
    EXPECT_EQ(got, word);
    // Once the queue is drained, a later post succeeds within 2 s.
    ASSERT_EQ(cs_queue_get_addr(q, &got, 2000), 0);  // posting resumed
    cs_timer_del(t);
}

TEST_F(Timer, MessageTimerUsesTheTopLevelOfAPriorityQueue) {
    std::uint32_t q = 0;
    ASSERT_EQ(cs_pri_queue_create(&q, "pq", 4, sizeof(void*), 3), 0);
    const std::uint64_t low = 7;
    // A message at level 0 is put in first. The timer's message must still be got before it.
    ASSERT_EQ(cs_pri_queue_put(q, &low, sizeof low, 0, 0), 0);
    auto word = reinterpret_cast<void*>(std::uintptr_t(0xBEEF));
    CsTimer* t = cs_msg_timer_add(int(q), 30, word);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 0);
    // Wait until the timer's message is in, then the top level comes first.
    for (auto end = Clock::now() + 2s; cs_pri_queue_count(q) < 2 && Clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    void* got = nullptr;
    std::uint32_t len = 0;
    ASSERT_EQ(cs_pri_queue_get(q, &got, sizeof got, &len, 0), 0);
    EXPECT_EQ(len, sizeof(void*));
    EXPECT_EQ(got, word);
}

TEST_F(Timer, QueuedCallbackTimerRunsItsFunctionWhenThePostFails) {
    Hits h;
    Tagged tg{&h, 9};
    std::uint32_t q = 0;
    ASSERT_EQ(cs_queue_create(&q, "exq", 4, 8), 0);
    // A one-shot callback timer posting to queue q with type word 0. When the post is refused, the
    // failure is counted once and `hit` runs instead.
    CsTimer* t = cs_timer_create_ex(int(q), 0, 10, &tg, hit);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cs_timer_count(), 0);  // created, not started
    std::uint32_t errors = cs_timers.msg_errors;
    cs_start_timer(t);
    ASSERT_TRUE(h.wait_for(1, 2s));  // a kind-0 type word of 0 is refused
    EXPECT_EQ(h.tags[0], 9);
    ASSERT_TRUE(list_reaches(0));
    EXPECT_EQ(cs_timers.msg_errors, errors + 1);
    EXPECT_EQ(free_records(), CS_TIMER_MAX);
}

TEST_F(Timer, ShowListsTheTimers) {
    Hits h;
    Tagged tg{&h, 0};
    cs_circle_timer_add(60000, hit, &tg);
    testing::internal::CaptureStdout();
    cs_timer_show();
    std::string out = testing::internal::GetCapturedStdout();
    // The banner is CRLF, 72 '=' and CRLF: 2 + 72 + 2 = 76 characters.
    EXPECT_EQ(out.substr(0, 76), "\r\n" + std::string(72, '=') + "\r\n");
    EXPECT_NE(out.find("Timer-ID     Remain   Triggle  O-Remain O-Triggle Circle-Type Msg-Type"),
              std::string::npos);
    EXPECT_NE(out.find("circle      No      "), std::string::npos);
    EXPECT_NE(out.find("\r\n Total Timer : 1"), std::string::npos);
    EXPECT_NE(out.find("\r\n Msg Timer Error    : 0\r\n"), std::string::npos);
}
