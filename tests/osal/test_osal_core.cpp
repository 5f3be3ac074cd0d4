// Threads, semaphores, mutexes, result names, time, lists, module table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "wake_latency.h"
#include "osal/cs_time.h"
#include "osal/list.h"
#include "osal/module.h"
#include "osal/osal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed since t0.
long elapsed_ms(Clock::time_point t0) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// Each test starts from empty thread, semaphore and mutex tables.
class OsalCore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(cs_osal_core_init(), 0); }
};

// Polls the flag in 10 ms delays, so the thread ends soon after the test sets it.
void idle_thread(void* arg) {
    auto* stop = static_cast<std::atomic<bool>*>(arg);
    while (!stop->load()) cs_thread_delay(10);
}

// Starts at 999 so that a thread which never ran is easy to tell apart.
std::atomic<std::uint32_t> g_seen_creator{999};
void record_creator(void*) { g_seen_creator = cs_creator_find(); }

}  // namespace

TEST_F(OsalCore, ThreadSlotsNamesAndPriorities) {
    static std::atomic<bool> stop;
    stop = false;
    std::uint32_t id = 99;
    const std::string n32(32, 'a'), n33(33, 'a');
    // Bad priority and long name are refused before a slot is taken.
    EXPECT_EQ(cs_thread_create(&id, "t", idle_thread, &stop, 8192, 32), 18);
    EXPECT_EQ(cs_thread_create(&id, n33.c_str(), idle_thread, &stop, 8192, 5), 12);
    EXPECT_EQ(cs_thread_create(nullptr, "t", idle_thread, &stop, 8192, 5), 1);
    EXPECT_EQ(cs_thread_create(&id, "t", nullptr, &stop, 8192, 5), 1);
    EXPECT_EQ(cs_thread_number(), 0u);

    ASSERT_EQ(cs_thread_create(&id, n32.c_str(), idle_thread, &stop, 8192, 31), 0);
    EXPECT_EQ(id, 0u);
    EXPECT_STREQ(osal_thread_table[0].name, n32.c_str());
    // The highest accepted priority, 31, is stored as 0.
    EXPECT_EQ(osal_thread_table[0].priority, 0);
    EXPECT_EQ(osal_thread_table[0].stack_size, 8192u);
    // A thread created from a thread outside the OSAL table records creator 20.
    EXPECT_EQ(osal_thread_table[0].creator, 20u);
    for (int i = 1; i < 20; ++i) ASSERT_EQ(cs_thread_create(&id, "w", idle_thread, &stop, 8192, 15), 0);
    // The table has 20 slots; the 21st create gets 13, no free ids.
    EXPECT_EQ(cs_thread_create(&id, "x", idle_thread, &stop, 8192, 15), 13);
    EXPECT_EQ(cs_thread_number(), 20u);
    stop = true;
}

TEST_F(OsalCore, CreatorFind) {
    // Called from a thread outside the table, cs_creator_find gives 20.
    EXPECT_EQ(cs_creator_find(), 20u);
    std::uint32_t s = 0, id = 0;
    ASSERT_EQ(cs_semaphore_init(&s, "done", 0, 0), 0);
    static std::uint32_t sem;
    sem = s;
    static std::atomic<bool> stop;  // read by the idle thread after the test
    stop = false;
    ASSERT_EQ(cs_thread_create(&id, "first", idle_thread, &stop, 8192, 5), 0);
    // "first" took slot 0, so this thread runs in slot 1. The captureless lambda converts to a
    // plain function pointer, and it reaches the static sem without capturing it.
    ASSERT_EQ(cs_thread_create(&id, "second", [](void*) {
        record_creator(nullptr);
        cs_semaphore_post(sem);
    }, nullptr, 8192, 5), 0);
    ASSERT_EQ(cs_semaphore_wait(sem, 2000), 0);
    // The creator found inside the second thread is its own slot, 1.
    EXPECT_EQ(g_seen_creator.load(), 1u);
    stop = true;
}

TEST_F(OsalCore, SemaphoreSlotsAndReuse) {
    std::uint32_t id = 0;
    EXPECT_EQ(cs_semaphore_init(&id, std::string(33, 's').c_str(), 0, 0), 12);
    EXPECT_EQ(cs_semaphore_init(nullptr, "s", 0, 0), 1);
    // Names may repeat. The table holds 50 semaphores, and the 51st create gets 13.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(cs_semaphore_init(&id, "same", 0, 0), 0);
    EXPECT_EQ(cs_semaphore_init(&id, "s", 0, 0), 13);
    EXPECT_EQ(cs_semaphore_number(), 50u);
    EXPECT_EQ(cs_semaphore_destroy(7), 0);
    // A second destroy of the same id gets 15, and the next init reuses slot 7 as the lowest free
    // one.
    EXPECT_EQ(cs_semaphore_destroy(7), 15);
    ASSERT_EQ(cs_semaphore_init(&id, "again", 0, 0), 0);
    EXPECT_EQ(id, 7u);
}

TEST_F(OsalCore, InvalidIdsGive15) {
    // Every id is either unused after the fresh init or past the tables (50 semaphores, 60
    // mutexes), and each call gives 15.
    for (std::uint32_t bad : {5u, 50u, 60u, 1000u}) {
        EXPECT_EQ(cs_semaphore_post(bad), 15);
        EXPECT_EQ(cs_semaphore_wait(bad, 0), 15);
        EXPECT_EQ(cs_semaphore_destroy(bad), 15);
        EXPECT_EQ(cs_mutex_lock(bad), 15);
        EXPECT_EQ(cs_mutex_unlock(bad), 15);
        EXPECT_EQ(cs_mutex_trylock(bad), 15);
        EXPECT_EQ(cs_mutex_destroy(bad), 15);
    }
}

TEST_F(OsalCore, SemaphoreWaitResultsAndTimeouts) {
    std::uint32_t id = 0;
    ASSERT_EQ(cs_semaphore_init(&id, "s", 1, 0), 0);
    // The initial count of 1 lets the first zero-timeout wait succeed. The second finds the count
    // empty and returns -1 at once.
    EXPECT_EQ(cs_semaphore_wait(id, 0), 0);
    EXPECT_EQ(cs_semaphore_wait(id, 0), -1);
    auto t0 = Clock::now();
    // A negative timeout other than -1 gives the timeout result 6 without a long block. -1 waits
    // until a post.
    EXPECT_EQ(cs_semaphore_wait(id, -5), 6);
    EXPECT_LT(elapsed_ms(t0), 1000);
    t0 = Clock::now();
    EXPECT_EQ(cs_semaphore_wait(id, 200), 6);
    long ms = elapsed_ms(t0);
    EXPECT_GE(ms, 195);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(cs_semaphore_post(id), 0);
    EXPECT_EQ(cs_semaphore_wait(id, -1), 0);
}

TEST_F(OsalCore, PostWakesTimedWaiterAtOnce) {
    std::uint32_t id = 0;
    ASSERT_EQ(cs_semaphore_init(&id, "s", 0, 0), 0);
    expect_prompt_wake(wake_delays([&] { return cs_semaphore_wait(id, 5000) == 0; },
                                   [&] { ASSERT_EQ(cs_semaphore_post(id), 0); }));
}

TEST_F(OsalCore, MutexSlotsAndTrylock) {
    std::uint32_t id = 0;
    EXPECT_EQ(cs_mutex_init(&id, std::string(33, 'm').c_str(), 0), 12);
    ASSERT_EQ(cs_mutex_init(&id, std::string(32, 'm').c_str(), 0), 0);
    // The lock belongs to this thread, so trylock from another thread gives 5, the busy result.
    EXPECT_EQ(cs_mutex_lock(id), 0);
    std::int32_t other = -2;
    std::thread([&] { other = cs_mutex_trylock(id); }).join();
    EXPECT_EQ(other, 5);
    EXPECT_EQ(cs_mutex_unlock(id), 0);
    EXPECT_EQ(cs_mutex_trylock(id), 0);
    EXPECT_EQ(cs_mutex_unlock(id), 0);
    // The mutex table holds 60 entries. After destroying id 3 the count is 59, and the next init
    // reuses id 3.
    for (int i = 1; i < 60; ++i) ASSERT_EQ(cs_mutex_init(&id, "m", 0), 0);
    EXPECT_EQ(cs_mutex_init(&id, "m", 0), 13);
    EXPECT_EQ(cs_mutex_destroy(3), 0);
    EXPECT_EQ(cs_mutex_number(), 59u);
    ASSERT_EQ(cs_mutex_init(&id, "m", 0), 0);
    EXPECT_EQ(id, 3u);
}

TEST_F(OsalCore, ErrorNames) {
    struct { std::int32_t code; const char* name; std::int32_t rc; } cases[] = {
        {-1, "CS_E_OSAL_ERR", 0}, {0, "CS_E_OSAL_OK", 0}, {2, "OSAL_ADDRESS_MISALIGNED", 0},
        {13, "CS_E_OSAL_ERR_NO_FREE_IDS", 0}, {18, "CS_E_OSAL_ERR_INVALID_PRIORITY", 0},
        {19, "ERROR_UNKNOWN", -1}, {-2, "ERROR_UNKNOWN", -1},
    };
    for (auto& c : cases) {
        char buf[CS_OSAL_ERR_NAME_SIZE];
        // Known codes give their name and 0; an unknown code gives ERROR_UNKNOWN and -1.
        EXPECT_EQ(cs_osal_err_name(c.code, buf), c.rc) << c.code;
        EXPECT_STREQ(buf, c.name);
    }
}

TEST_F(OsalCore, ThreadDelayAtLeastTenMs) {
    auto t0 = Clock::now();
    // Delays are served in whole 10 ms ticks, so 3 ms still waits one tick.
    EXPECT_EQ(cs_thread_delay(3), 0);
    EXPECT_GE(elapsed_ms(t0), 10);
}

TEST(OsalTime, TickCount) {
    // Ticks count 10 ms steps from the second 1185252800. 1.5 s later gives 150, and 509999 us
    // still gives 150 because the remainder is dropped.
    EXPECT_EQ(cs_ticks_of(1185252800u, 0), 0u);
    EXPECT_EQ(cs_ticks_of(1185252801u, 500000), 150u);
    EXPECT_EQ(cs_ticks_of(1185252801u, 509999), 150u);
    // 2^32 ticks later it starts again; before the epoch it wraps.
    EXPECT_EQ(cs_ticks_of(1185252800u + 42949672u, 960000), 0u);
    EXPECT_EQ(cs_ticks_of(1185252799u, 0), 0xFFFFFF9Cu);
    CsTimeval now{};
    ASSERT_EQ(cs_time_of_day_get(&now), 0);
    EXPECT_NEAR(double(cs_current_time()), double(cs_ticks_of(now.tv_sec, now.tv_usec)), 100.0);
    // The current time is a 32-bit tick count held in a 64-bit value.
    EXPECT_EQ(cs_current_time() >> 32, 0u);
}

TEST(OsalTime, Conversions) {
    // Milliseconds become ticks rounded up, with at least one tick: 0 gives 1, 11 gives 2 and 2000
    // gives 200.
    struct { std::uint32_t ms, ticks; } cases[] = {{0, 1}, {1, 1}, {10, 1}, {11, 2}, {2000, 200}};
    for (auto& c : cases) EXPECT_EQ(cs_milli_to_ticks(c.ms), c.ticks) << c.ms;
    EXPECT_EQ(cs_tick_to_micros(), 10000u);
    CsTimespec d{};
    // 100.6 s plus 1500 ms is 102.1 s, which carries into 102 s and 100000000 ns.
    osal_abs_delayed_time_from(CsTimeval{100, 600000}, 1500, &d);
    EXPECT_EQ(d.tv_sec, 102u);
    EXPECT_EQ(d.tv_nsec, 100000000u);
    osal_abs_delayed_time_from(CsTimeval{100, 0}, 250, &d);
    EXPECT_EQ(d.tv_sec, 100u);
    EXPECT_EQ(d.tv_nsec, 250000000u);
}

TEST(OsalTime, PrintfCutsAt1023) {
    std::string text(2000, 'x');
    testing::internal::CaptureStdout();
    // Output is cut to 1023 characters, and the return value counts what was printed. The flush
    // makes the text reach the capture.
    int n = cs_printf("%s", text.c_str());
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(out, std::string(1023, 'x'));
    testing::internal::CaptureStdout();
    cs_printf("\r\n%-3d|%s", 7, "ab");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\n7  |ab");
}

TEST(OsalModule, Names) {
    // Names are set only by cs_sys_mod_init; before it, every id reads "[Not Defined]". Valid ids
    // run from 0 to 21.
    sys_mod_number = 0;  // as before the first init
    EXPECT_STREQ(cs_sys_mod_desc_get(0), "[Not Defined]");
    cs_sys_mod_init();
    EXPECT_STREQ(cs_sys_mod_desc_get(0), "OSAL");
    EXPECT_STREQ(cs_sys_mod_desc_get(13), "PACKET HEADER");
    EXPECT_STREQ(cs_sys_mod_desc_get(21), "ESS_VLAN");
    EXPECT_STREQ(cs_sys_mod_desc_get(22), "[Not Defined]");
    EXPECT_STREQ(cs_sys_mod_desc_get(-1), "[Not Defined]");
}

// ---- lists

namespace {

// The node is the first member, so an Item pointer and its node pointer convert into each other.
struct Item {
    CsListNode node;
    int value;
};

// Returns 0 on a match and 1 otherwise, the result the list's find and remove look for.
int match_value(CsListNode* e, void* key) {
    return reinterpret_cast<Item*>(e)->value == *static_cast<int*>(key) ? 0 : 1;
}

// Checks the invariants and returns the values head to tail.
std::string walk(CsList& l) {
    std::string s;
    std::uint32_t n = 0;
    CsListNode* prev = nullptr;
    for (CsListNode* e = l.head; e; e = e->next, ++n) {
        // Each back link must point at the node before it, and the tail must be the last node
        // reached.
        EXPECT_EQ(e->prev, prev);
        prev = e;
        s += std::to_string(reinterpret_cast<Item*>(e)->value);
    }
    EXPECT_EQ(l.tail, prev);
    EXPECT_EQ(l.count, n);
    return s;
}

}  // namespace

TEST(OsalList, InsertAddDeleteGet) {
    CsList l;
    Item it[5];
    for (int i = 0; i < 5; ++i) it[i].value = i;
    cs_lst_init(&l, match_value);
    // Insert after nullptr puts the node at the head, insert after a node links it right behind
    // that node, and add appends at the tail.
    cs_lst_insert(&l, nullptr, &it[1].node);
    EXPECT_EQ(l.head, &it[1].node);
    EXPECT_EQ(walk(l), "1");
    cs_lst_add(&l, &it[3].node);
    cs_lst_insert(&l, &it[1].node, &it[2].node);
    cs_lst_insert(&l, nullptr, &it[0].node);
    cs_lst_add(&l, &it[4].node);
    EXPECT_EQ(walk(l), "01234");
    cs_lst_delete(&l, &it[4].node);
    cs_lst_delete(&l, &it[0].node);
    cs_lst_delete(&l, &it[2].node);
    EXPECT_EQ(walk(l), "13");
    // get unlinks and returns the head node, and returns null on an empty list.
    EXPECT_EQ(cs_lst_get(&l), &it[1].node);
    EXPECT_EQ(cs_lst_get(&l), &it[3].node);
    EXPECT_EQ(walk(l), "");
    EXPECT_EQ(cs_lst_get(&l), nullptr);
    EXPECT_EQ(l.count, 0u);
}

TEST(OsalList, NthFindRemove) {
    CsList l;
    Item it[6];
    cs_lst_init(&l, match_value);
    for (int i = 0; i < 5; ++i) {
        it[i].value = i + 1;
        cs_lst_add(&l, &it[i].node);
    }
    // nth counts from 1; 0, negative values and positions past the count give null.
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(cs_lst_nth(&l, n), &it[n - 1].node) << n;
    for (int n : {0, -1, 6}) EXPECT_EQ(cs_lst_nth(&l, n), nullptr) << n;
    it[5].value = 2;  // a second 2 after the first
    cs_lst_add(&l, &it[5].node);
    int key = 2;
    // find returns the first match in head-to-tail order, and remove unlinks it; with no match,
    // remove returns null.
    EXPECT_EQ(cs_lst_find(&l, &key), &it[1].node);
    EXPECT_EQ(cs_lst_remove(&l, &key), &it[1].node);
    EXPECT_EQ(walk(l), "13452");
    key = 9;
    EXPECT_EQ(cs_lst_remove(&l, &key), nullptr);
    CsList plain;
    cs_lst_init(&plain, nullptr);
    Item one{{}, 2};
    cs_lst_add(&plain, &one.node);
    key = 2;
    // A list without a compare function finds nothing.
    EXPECT_EQ(cs_lst_find(&plain, &key), nullptr);
}

TEST(OsalList, Concat) {
    CsList a, b, c;
    Item it[4];
    cs_lst_init(&a, match_value);
    cs_lst_init(&b, match_value);
    cs_lst_init(&c, nullptr);
    for (int i = 0; i < 4; ++i) it[i].value = i;
    cs_lst_add(&b, &it[0].node);
    cs_lst_add(&b, &it[1].node);
    // An empty source or a null destination gives null.
    EXPECT_EQ(cs_lst_concat(&a, &c), nullptr);
    EXPECT_EQ(cs_lst_concat(nullptr, &b), nullptr);
    // Concat moves every node of b onto a's tail and leaves b empty with its compare function
    // kept.
    EXPECT_EQ(cs_lst_concat(&a, &b), &a);  // into an empty list
    EXPECT_EQ(walk(a), "01");
    EXPECT_EQ(walk(b), "");
    cs_lst_add(&b, &it[2].node);
    cs_lst_add(&b, &it[3].node);
    EXPECT_EQ(cs_lst_concat(&a, &b), &a);
    EXPECT_EQ(walk(a), "0123");
    EXPECT_EQ(walk(b), "");
    EXPECT_EQ(b.compare, match_value);
}

TEST(OsalList, QelList) {
    struct QItem { QelListNode node; int v; } q[3] = {{{}, 0}, {{}, 1}, {{}, 2}};
    QelList l;
    qel_lst_init(&l);
    // Insert after nullptr puts the node at the head, so the order becomes 0, 1, 2.
    qel_lst_add(&l, &q[2].node);
    qel_lst_insert(&l, nullptr, &q[0].node);
    qel_lst_insert(&l, &q[0].node, &q[1].node);
    EXPECT_EQ(qel_lst_count(&l), 3u);
    EXPECT_EQ(qel_lst_first(&l), &q[0].node);
    EXPECT_EQ(qel_lst_last(&l), &q[2].node);
    EXPECT_EQ(qel_lst_next(&q[0].node), &q[1].node);
    EXPECT_EQ(qel_lst_prev(&q[2].node), &q[1].node);
    // Deleting the middle, then the head, then the tail must leave both ends null and the count at
    // 0.
    qel_lst_delete(&l, &q[1].node);
    qel_lst_delete(&l, &q[0].node);
    qel_lst_delete(&l, &q[2].node);
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.tail, nullptr);
    EXPECT_EQ(l.count, 0u);
}
