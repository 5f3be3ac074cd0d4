// In-process priority queues (kind 1).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "wake_latency.h"
#include "osal/mempool.h"
#include "osal/queue.h"
#include "root_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
// Tests the in-process priority queues (kind 1), whose storage comes from the OS layer's memory
// pools. Each test creates a queue with a depth per level, a maximum message size and a number of
// levels. It puts messages at chosen levels, reads them back and checks the per-queue counters in
// osal_queue_table. Gets return the oldest message of the highest level that holds one. Ids come
// from the same slot table as the System V queues, and each kind refuses the other's ids.
long since_ms(Clock::time_point t0) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

class PriQueue : public OsalRootTest {
protected:
    void SetUp() override {
        OsalRootTest::SetUp();
        // Each queue draws its storage from a memory pool, so the pools are set up before any test
        // creates a queue.
        ASSERT_EQ(cs_mempool_init(30), 0);
    }
    std::string get(std::uint32_t id, std::int32_t timeout = 0) {
        char buf[16] = {};
        std::uint32_t len = 0;
        if (cs_pri_queue_get(id, buf, sizeof buf, &len, timeout) != 0) return "<none>";
        return std::string(buf, len);
    }
};

}  // namespace

TEST_F(PriQueue, HighestLevelFirstFifoWithin) {
    std::uint32_t id = 9;
    // Three levels give priorities 0 to 2, so max priority is levels minus one. The id comes back
    // as the free slot 0, overwriting the seeded 9.
    ASSERT_EQ(cs_pri_queue_create(&id, "pq", 4, 16, 3), 0);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(cs_pri_queue_max_priority(id), 2u);
    EXPECT_EQ(cs_queue_type_get(id), 1);
    ASSERT_EQ(cs_pri_queue_put(id, "low1", 4, 0, 0), 0);
    ASSERT_EQ(cs_pri_queue_put(id, "high", 4, 0, 2), 0);
    ASSERT_EQ(cs_pri_queue_put(id, "low2", 4, 0, 0), 0);
    EXPECT_EQ(cs_pri_queue_count(id), 3u);
    EXPECT_EQ(get(id), "high");
    EXPECT_EQ(get(id), "low1");
    EXPECT_EQ(get(id), "low2");
    EXPECT_EQ(get(id), "<none>");
    // peak_count keeps the most messages held at once, which is three here, just before the first
    // get.
    EXPECT_EQ(osal_queue_table[id].peak_count, 3u);
}

TEST_F(PriQueue, PutLimits) {
    std::uint32_t id = 0;
    ASSERT_EQ(cs_pri_queue_create(&id, "pq", 2, 8, 2), 0);
    auto& q = osal_queue_table[id];
    EXPECT_EQ(cs_pri_queue_put(id, "a", 1, 0, 1), 0);
    EXPECT_EQ(cs_pri_queue_put(id, "b", 1, 0, 1), 0);
    EXPECT_EQ(cs_pri_queue_put(id, "c", 1, 0, 1), -1);  // level full
    EXPECT_EQ(q.put_full, 1u);
    EXPECT_EQ(cs_pri_queue_put(id, "c", 1, 0, 0), 0);   // other level has room
    EXPECT_EQ(cs_pri_queue_put(id, "d", 1, 0, 2), -1);  // level == levels
    EXPECT_EQ(cs_pri_queue_put(id, "d", 1, 0, -1), -1);
    EXPECT_EQ(cs_pri_queue_put(id, "123456789", 9, 0, 0), -1);
    EXPECT_EQ(q.put_too_long, 1u);
    EXPECT_EQ(cs_pri_queue_put(id, nullptr, 1, 0, 0), 1);
    EXPECT_EQ(q.put_null, 1u);
    // put_fail counts all five failures: level full, level 2, level -1, too long and null. Each of
    // these also has its own counter.
    EXPECT_EQ(q.put_fail, 5u);
    // level_peak is kept per level, and level 1 reached two messages.
    EXPECT_EQ(q.level_peak[1], 2u);
}

TEST_F(PriQueue, GetTooLongDropsTheMessage) {
    std::uint32_t id = 0;
    ASSERT_EQ(cs_pri_queue_create(&id, "pq", 4, 16, 1), 0);
    ASSERT_EQ(cs_pri_queue_put(id, "0123456789", 10, 0, 0), 0);
    char small[4];
    std::uint32_t len = 0;
    // A message longer than the buffer is dropped rather than kept: the get returns -1, len
    // reports the real length 10 and the count falls to zero.
    EXPECT_EQ(cs_pri_queue_get(id, small, sizeof small, &len, 0), -1);
    EXPECT_EQ(len, 10u);
    EXPECT_EQ(osal_queue_table[id].get_too_long, 1u);
    EXPECT_EQ(cs_pri_queue_count(id), 0u);
    // A null len returns 1.
    EXPECT_EQ(cs_pri_queue_get(id, small, sizeof small, nullptr, 0), 1);
}

TEST_F(PriQueue, CarriesAPointerSizedValue) {
    std::uint32_t id = 0;
    // The message size equals a pointer, so the pointer value itself is queued, copied in from p
    // and out into out.
    ASSERT_EQ(cs_pri_queue_create(&id, "timerq", 8, sizeof(void*), 2), 0);
    int block = 0;
    void* p = &block;
    ASSERT_EQ(cs_pri_queue_put(id, &p, sizeof p, 0, 1), 0);
    void* out = nullptr;
    std::uint32_t len = 0;
    ASSERT_EQ(cs_pri_queue_get(id, &out, sizeof out, &len, -1), 0);
    EXPECT_EQ(len, sizeof(void*));
    EXPECT_EQ(out, &block);
}

TEST_F(PriQueue, TimedGetWaitsAndWakes) {
    std::uint32_t id = 0;
    ASSERT_EQ(cs_pri_queue_create(&id, "pq", 4, 8, 1), 0);
    auto t0 = Clock::now();
    EXPECT_EQ(get(id, 150), "<none>");
    // The get must have waited close to its 150 ms timeout, with 5 ms of slack.
    EXPECT_GE(since_ms(t0), 145);
    // One callback reads with a 5 s timeout and succeeds only on "x", and the other puts "x". The
    // delays that wake_delays measures between them are checked by expect_prompt_wake.
    expect_prompt_wake(wake_delays([&] { return get(id, 5000) == "x"; },
                                   [&] { ASSERT_EQ(cs_pri_queue_put(id, "x", 1, 0, 0), 0); }));
}

TEST_F(PriQueue, SlotsNamesKinds) {
    std::uint32_t id = 0, sysv = 0;
    // Names of 32 characters return 12 while 31 are accepted. Zero or nine levels and depth 0
    // return -1, and a null id returns 1.
    EXPECT_EQ(cs_pri_queue_create(&id, std::string(32, 'p').c_str(), 4, 8, 1), 12);
    EXPECT_EQ(cs_pri_queue_create(&id, "pq", 4, 8, 0), -1);
    EXPECT_EQ(cs_pri_queue_create(&id, "pq", 4, 8, 9), -1);
    EXPECT_EQ(cs_pri_queue_create(&id, "pq", 0, 8, 1), -1);
    EXPECT_EQ(cs_pri_queue_create(nullptr, "pq", 4, 8, 1), 1);
    ASSERT_EQ(cs_queue_create(&sysv, "sysv", 4, 4), 0);  // takes slot 0
    ASSERT_EQ(cs_pri_queue_create(&id, std::string(31, 'p').c_str(), 4, 8, 1), 0);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(cs_pri_queue_create(&id, "pq", 4, 8, 1), 13);  // slots 2-9 are never used
    EXPECT_EQ(cs_pri_queue_number(), 1u);
    EXPECT_EQ(cs_queue_number(), 1u);
    // Each kind refuses the other's ids.
    CsQueueMsg m{1, {}};
    std::uint32_t len = 0;
    // The kind-1 id 1 refused by kind-0 calls, and the kind-0 id 0 or unused id 2 refused by
    // kind-1 calls, all return 15. A count of the wrong kind gives -1 or 0xFFFFFFFF.
    EXPECT_EQ(cs_queue_put(1, &m, 4, 0), 15);
    EXPECT_EQ(cs_queue_get(1, &m, 4, &len, 0), 15);
    EXPECT_EQ(cs_queue_count(1), -1);
    EXPECT_EQ(cs_pri_queue_put(0, "x", 1, 0, 0), 15);
    EXPECT_EQ(cs_pri_queue_get(0, &m, 4, &len, 0), 15);
    EXPECT_EQ(cs_pri_queue_put(2, "x", 1, 0, 0), 15);
    EXPECT_EQ(cs_pri_queue_count(0), 0xFFFFFFFFu);
    EXPECT_EQ(cs_pri_queue_max_priority(0), 0u);
    // The pool is named "pq_" followed by the first 12 characters of the queue name.
    EXPECT_STREQ(cs_pool_name_get(osal_queue_table[1].pool), "pq_pppppppppppp");
}

TEST_F(PriQueue, Report) {
    std::uint32_t id = 0;
    ASSERT_EQ(cs_pri_queue_create(&id, "pq", 4, 8, 2), 0);
    ASSERT_EQ(cs_pri_queue_put(id, "a", 1, 0, 1), 0);
    testing::internal::CaptureStdout();
    cs_pri_queue_show(0);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // Rows start with "\r\n" and use fixed column widths. The queue row shows depth 4, size 8, 2
    // levels, 1 current, peak 1 and no put failures.
    EXPECT_NE(out.find("\r\nId  Name             Depth Size Pri-Cnt Current Peek  PutFail   "),
              std::string::npos);
    EXPECT_NE(out.find("\r\n0   pq               4     8    2       1       1     0         "),
              std::string::npos);
    // A level holding messages gets its own line, indented 32 spaces and starting with ':' and the
    // level number.
    std::string level = "\r\n" + std::string(32, ' ') + ":1      1       1     " + std::string(10, ' ');
    EXPECT_NE(out.find(level), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
}
