// System V (kind 0) queues of the OS layer.
#include <gtest/gtest.h>

#include <sys/msg.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "wake_latency.h"
#include "osal/queue.h"
#include "root_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
// Tests the System V message queues (kind 0) of the OS layer: creation in a table of ten slots,
// puts and gets of bodies or bare addresses, timeouts, the failure counters in osal_queue_table,
// and printed reports. Some tests go around the layer with msgget, msgsnd and msgctl to remove a
// queue, plant an old message or read the kernel's byte limit. Text the layer prints is caught
// with gtest's stdout capture and read back through captured(), which also ends each capture.
long since_ms(Clock::time_point t0) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

std::string captured() {
    // Flushes first so text still buffered in stdout reaches the capture before it is read.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class SysvQueue : public OsalRootTest {};

}  // namespace

TEST_F(SysvQueue, DepthIsAByteLimit) {
    std::uint32_t rx = 0, wide = 0;
    // The kernel byte limit is depth times size: 128×4 = 512 bytes, as the leftover test reads
    // back, and 200×8 = 1600 for wide.
    ASSERT_EQ(cs_queue_create(&rx, "SC_Q_RX", 128, 4), 0);
    ASSERT_EQ(cs_queue_create(&wide, "OnuOamMsgQ", 200, 8), 0);
    int blocks[130];
    for (int i = 0; i < 128; ++i) ASSERT_EQ(cs_queue_put_addr(rx, &blocks[i], 0), 0) << i;
    testing::internal::CaptureStdout();
    // The 129th address finds rx full, so the put returns 8, prints a line and counts in both
    // put_fail and put_full.
    EXPECT_EQ(cs_queue_put_addr(rx, &blocks[128], 0), 8);
    EXPECT_NE(captured().find("SC_Q_RX msgsnd failed, errno="), std::string::npos);
    EXPECT_EQ(osal_queue_table[rx].put_fail, 1u);
    EXPECT_EQ(osal_queue_table[rx].put_full, 1u);
    EXPECT_EQ(cs_queue_count(rx), 128);
    EXPECT_EQ(osal_queue_table[rx].peak_count, 128u);
    // Addresses come back in order.
    for (int i = 0; i < 128; ++i) {
        void* p = nullptr;
        ASSERT_EQ(cs_queue_get_addr(rx, &p, -1), 0);
        ASSERT_EQ(p, &blocks[i]);
    }
    EXPECT_EQ(cs_queue_count(rx), 0);
    // 4-byte bodies: a (200, 8) queue holds 400 of them.
    CsQueueMsg m{1, {}};
    // 1600 bytes divided into 4-byte bodies is 400 messages, so the 401st put fails with 8.
    for (int i = 0; i < 400; ++i) ASSERT_EQ(cs_queue_put(wide, &m, 4, 0), 0) << i;
    testing::internal::CaptureStdout();
    EXPECT_EQ(cs_queue_put(wide, &m, 4, 0), 8);
    // Ends the capture begun above without checking its text.
    captured();
}

TEST_F(SysvQueue, PutArgumentsAndFailureMessages) {
    std::uint32_t id = 0;
    ASSERT_EQ(cs_queue_create(&id, "q", 1, 4), 0);
    struct { long type; std::uint8_t body[8]; } m{1, {}};
    // Length 5 exceeds the size 4 given at creation and returns -1, and a null message returns 1;
    // each has its own counter.
    EXPECT_EQ(cs_queue_put(id, &m, 5, 0), -1);
    EXPECT_EQ(osal_queue_table[id].put_too_long, 1u);
    EXPECT_EQ(cs_queue_put(id, nullptr, 4, 0), 1);
    EXPECT_EQ(osal_queue_table[id].put_null, 1u);
    EXPECT_EQ(cs_queue_put(id, &m, 4, 0), 0);
    // Failures 3, 4, 5 print; the sixth and later send failures do not.
    testing::internal::CaptureStdout();
    // The depth-1 queue already holds one message, so these three sends fail with 8. They are put
    // failures 3 to 5, which still print.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cs_queue_put(id, &m, 4, 0), 8);
    std::string out = captured();
    EXPECT_NE(out.find("q msgsnd failed, errno=11\n"), std::string::npos);
    testing::internal::CaptureStdout();
    EXPECT_EQ(cs_queue_put(id, &m, 4, 0), 8);
    EXPECT_EQ(captured(), "");
    // put_fail counts all six failures, while put_full counts only the four sends to a full queue.
    EXPECT_EQ(osal_queue_table[id].put_fail, 6u);
    EXPECT_EQ(osal_queue_table[id].put_full, 4u);
}

TEST_F(SysvQueue, GetTimeouts) {
    std::uint32_t id = 0;
    ASSERT_EQ(cs_queue_create(&id, "q", 8, 4), 0);
    CsQueueMsg m{};
    std::uint32_t len = 99;
    // Timeout 0 on an empty queue returns 7 at once and zeroes len. It does not count in get_fail,
    // which reaches only 1 after the timed wait below.
    EXPECT_EQ(cs_queue_get(id, &m, 4, &len, 0), 7);
    EXPECT_EQ(len, 0u);
    auto t0 = Clock::now();
    // A 200 ms timeout returns 9 after at least 195 ms and well before 1.5 s, counting in get_fail
    // and get_timeout.
    EXPECT_EQ(cs_queue_get(id, &m, 4, &len, 200), 9);
    long ms = since_ms(t0);
    EXPECT_GE(ms, 195);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(osal_queue_table[id].get_fail, 1u);
    EXPECT_EQ(osal_queue_table[id].get_timeout, 1u);
    t0 = Clock::now();
    EXPECT_EQ(cs_queue_get(id, &m, 4, &len, -7), 9);
    EXPECT_LT(since_ms(t0), 1000);
    // A null body or a null len each return 1 and count in get_null.
    EXPECT_EQ(cs_queue_get(id, nullptr, 4, &len, 0), 1);
    EXPECT_EQ(cs_queue_get(id, &m, 4, nullptr, 0), 1);
    EXPECT_EQ(osal_queue_table[id].get_null, 2u);
}

TEST_F(SysvQueue, PutWakesTimedGetAtOnce) {
    std::uint32_t id = 0;
    ASSERT_EQ(cs_queue_create(&id, "q", 8, 4), 0);
    static int block;
    expect_prompt_wake(wake_delays(
        [&] {
            void* p = nullptr;
            return cs_queue_get_addr(id, &p, 5000) == 0 && p == &block;
        },
        [&] { ASSERT_EQ(cs_queue_put_addr(id, &block, 0), 0); }));
}

TEST_F(SysvQueue, LongMessageIsDroppedAsAFailure) {
    std::uint32_t id = 0;
    ASSERT_EQ(cs_queue_create(&id, "q", 8, 8), 0);
    struct { long type; std::uint8_t body[8]; } m{1, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(cs_queue_put(id, &m, 8, 0), 0);
    CsQueueMsg small{};
    std::uint32_t len = 77;
    // The 8-byte message cannot fit a 4-byte body, so the get returns -1, leaves len at 77 and
    // counts a get failure.
    EXPECT_EQ(cs_queue_get(id, &small, 4, &len, 0), -1);
    EXPECT_EQ(len, 77u);
    EXPECT_EQ(osal_queue_table[id].get_fail, 1u);
    // It was dropped rather than left blocking the queue; what follows comes.
    m.body[0] = 42;
    ASSERT_EQ(cs_queue_put(id, &m, 8, 0), 0);
    ASSERT_EQ(cs_queue_put(id, &m, 2, 0), 0);
    // The 8-byte message is taken and dropped here, so the next get finds the 2-byte one and the
    // queue is then empty.
    EXPECT_EQ(cs_queue_get(id, &small, 4, &len, -1), -1);
    EXPECT_EQ(cs_queue_get(id, &small, 4, &len, 100), 0);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(small.body[0], 42);
    EXPECT_EQ(cs_queue_get(id, &small, 4, &len, 0), 7);
}

// A queue another process removed (a second unit on the root) fails every
// blocking get: the reader's pause grows from 10 ms and its line is printed
// once, not at each failure; a message taken starts over.
TEST_F(SysvQueue, ReaderOfARemovedQueueBacksOffAndPrintsOnce) {
    std::uint32_t id = 0;
    ASSERT_EQ(cs_queue_create(&id, "q", 8, 4), 0);
    // Removing the kernel queue behind the slot makes every get on it fail with -1.
    ASSERT_EQ(msgctl(osal_queue_table[id].handle, IPC_RMID, nullptr), 0);
    CsQueueRetry retry("core get msg");
    std::vector<std::uint32_t> pauses;
    testing::internal::CaptureStdout();
    const auto t0 = Clock::now();
    for (int i = 0; i < 4; ++i) {
        CsQueueMsg m{};
        std::uint32_t len = 0;
        const std::int32_t rc = cs_queue_get(id, &m, 4, &len, -1);
        ASSERT_EQ(rc, -1);
        pauses.push_back(retry.pause_ms());
        retry.failed(rc);
    }
    const long waited = since_ms(t0);
    // -1 is printed as 0xffffffff, and only once across the four failures.
    EXPECT_EQ(captured(), "core get msg failed, 0xffffffff\n");
    // Each failure doubles the pause from 10 ms, and the four pauses sum to 150 ms, the least wait
    // expected in total.
    EXPECT_EQ(pauses, (std::vector<std::uint32_t>{10, 20, 40, 80}));
    EXPECT_GE(waited, 150);
    // A successful get puts the pause back to 10 ms.
    retry.ok();
    EXPECT_EQ(retry.pause_ms(), 10u);
}

TEST_F(SysvQueue, LeftoverOfAnEarlierRunIsNotReceived) {
    // An earlier run left a message in the queue of slot 0.
    key_t key = host_ftok("/tmp/", 0);
    int old = msgget(key, IPC_CREAT | 0600);
    ASSERT_GE(old, 0);
    CsQueueMsg m{5, {}};
    ASSERT_EQ(msgsnd(old, &m, 4, IPC_NOWAIT), 0);
    std::uint32_t id = 9;
    ASSERT_EQ(cs_queue_create(&id, "SC_Q_RX", 128, 4), 0);
    EXPECT_EQ(id, 0u);
    std::uint32_t len = 0;
    // Create starts slot 0 empty, so the planted message is not received and the get returns 7.
    EXPECT_EQ(cs_queue_get(id, &m, 4, &len, 0), 7);
    msqid_ds ds{};
    ASSERT_EQ(msgctl(osal_queue_table[0].handle, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_qbytes, 512u);
    EXPECT_EQ(cs_queue_delete(id), 0);
}

TEST_F(SysvQueue, SlotsNamesAndIds) {
    std::uint32_t id = 0;
    // Names of 33 characters return 12, while 32 fit for this kind. Depth or size 0 returns -1,
    // and a null id returns 1.
    EXPECT_EQ(cs_queue_create(&id, std::string(33, 'q').c_str(), 4, 4), 12);
    EXPECT_EQ(cs_queue_create(&id, "q", 0, 4), -1);
    EXPECT_EQ(cs_queue_create(&id, "q", 4, 0), -1);
    EXPECT_EQ(cs_queue_create(nullptr, "q", 4, 4), 1);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(cs_queue_create(&id, std::string(32, 'q').c_str(), 4, 4), 0);
    // All ten slots are taken, so the eleventh create returns 13.
    EXPECT_EQ(cs_queue_create(&id, "q", 4, 4), 13);
    EXPECT_EQ(cs_queue_number(), 10u);
    CsQueueMsg m{1, {}};
    std::uint32_t len;
    // Id 10 lies past the table: put and get return 15, count returns -1 and type_get reports kind
    // 0.
    EXPECT_EQ(cs_queue_put(10, &m, 4, 0), 15);
    EXPECT_EQ(cs_queue_get(10, &m, 4, &len, 0), 15);
    EXPECT_EQ(cs_queue_count(10), -1);
    EXPECT_EQ(cs_queue_type_get(10), 0);
    EXPECT_EQ(cs_queue_delete(3), 0);
    // A deleted slot refuses puts and a second delete with 15, and the next create reuses slot 3.
    EXPECT_EQ(cs_queue_put(3, &m, 4, 0), 15);
    EXPECT_EQ(cs_queue_delete(3), 15);
    ASSERT_EQ(cs_queue_create(&id, "again", 4, 4), 0);
    EXPECT_EQ(id, 3u);
}

TEST_F(SysvQueue, Reports) {
    std::uint32_t id = 0;
    ASSERT_EQ(cs_queue_create(&id, "SC_Q_TX", 128, 4), 0);
    int b;
    ASSERT_EQ(cs_queue_put_addr(id, &b, 0), 0);
    ASSERT_EQ(cs_queue_put_addr(id, &b, 0), 0);
    testing::internal::CaptureStdout();
    // -1 lists every queue, and Used, NumInQ and Peek all show the two addresses put above.
    cs_queue_show(-1);
    std::string all = captured();
    EXPECT_NE(all.find("\r\nId  Name             Depth Size Used  NumInQ Peek  PutFail "),
              std::string::npos);
    EXPECT_NE(all.find("\r\n0   SC_Q_TX          128   4    2     2      2     0       "),
              std::string::npos);
    EXPECT_EQ(all.substr(all.size() - 2), "\r\n");
    testing::internal::CaptureStdout();
    // A single id adds a Details block with the put error counters.
    cs_queue_show(0);
    std::string one = captured();
    EXPECT_NE(one.find("\r\n>Details:\r\n Put Error       : 0\r\n   Full          : 0"),
              std::string::npos);
    EXPECT_NE(one.find("\r\n   Size-too-long : 0\r\n"), std::string::npos);
}
