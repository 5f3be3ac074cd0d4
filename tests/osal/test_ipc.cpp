// System V wrappers of the switch side: queues by slot, shared memory, semaphores.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osal/ipc.h"
#include "osal/queue.h"
#include "root_fixture.h"
#include "system/syslog.h"
#include "wake_latency.h"

namespace {

using Clock = std::chrono::steady_clock;
// Elapsed milliseconds since t0, measured on the steady clock so that a wall-clock change cannot
// skew the timeout bounds checked below.
long since_ms(Clock::time_point t0) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// The layout that msgsnd and msgrcv expect, with the long type first; the sizes passed to
// qelQueuePut and qelQueueGet count only body bytes, so 4 means the type plus body[0..3].
struct Msg {
    long type;
    std::uint8_t body[16];
};

// Captures every console log line into log_, so tests can check the exact error text each refused
// call writes; TearDown unregisters the session before releasing queues and the System V root.
class IpcTest : public OsalRootTest {
protected:
    void SetUp() override {
        OsalRootTest::SetUp();
        qelSysLogInit();
        qelSysConsoleAdminSet(1);
        // Registered only after qelSysLogInit and console admin are set; the fixture pointer is
        // passed as ctx so the static sink can reach log_.
        session_ = qelSysLogSessionRegister(SysLogSessionKind::Console, &IpcTest::sink, this);
        ASSERT_GE(session_, 0);
    }
    void TearDown() override {
        qelSysLogSessionUnregister(session_);
        qelQueueReleaseAll();
        OsalRootTest::TearDown();
    }
    // Appends under mu_, and log() copies under the same lock, so a reader never sees a
    // half-written append even if the sink runs on another thread.
    static void sink(void* ctx, const char* line) {
        auto* self = static_cast<IpcTest*>(ctx);
        std::lock_guard lk(self->mu_);
        self->log_ += line;
    }
    std::string log() {
        std::lock_guard lk(mu_);
        return log_;
    }
    // Returns -1 when creation fails; EXPECT records the failure but lets the test continue.
    int create(int slot, std::uint32_t limit) {
        int q = -1;
        EXPECT_EQ(qelQueueCreate(&q, slot, limit), 0);
        return q;
    }
    std::mutex mu_;
    std::string log_;
    int session_ = -1;
};

}  // namespace

TEST_F(IpcTest, CreateSlotsAndRefusals) {
    int q = create(2, 48420);
    int again = -5;
    // A second create on an occupied slot returns 1 and leaves the out-parameter untouched, which
    // the -5 sentinel shows.
    EXPECT_EQ(qelQueueCreate(&again, 2, 48420), 1);
    EXPECT_EQ(again, -5);
    // Slots 5 and -1 both give the wrong-key message; the slots in use across these tests run from
    // 0 to 4.
    EXPECT_EQ(qelQueueCreate(&again, 5, 100), 1);
    EXPECT_EQ(qelQueueCreate(&again, -1, 100), 1);
    EXPECT_EQ(qelQueueCreate(nullptr, 1, 100), 1);
    EXPECT_EQ(qelQueueCreate(&again, 1, 0), 1);
    std::string l = log();
    EXPECT_NE(l.find("(qelQueueCreate) Create queue failed cause wrong key or no free queue.\r\n"),
              std::string::npos);
    EXPECT_NE(l.find("(qelQueueCreate) Create queue failed cause some parameter is NULL.\r\n"),
              std::string::npos);
    EXPECT_NE(l.find("(qelQueueCreate) Create queue with queue_size 0.\r\n"), std::string::npos);
    // The first queue stays usable.
    Msg m{2, {7}};
    EXPECT_EQ(qelQueuePut(q, &m, 4, 0), 0);
    Msg r{};
    int len = 0;
    // Type 0 takes the first message of any type; a timeout of 0 does not wait.
    EXPECT_EQ(qelQueueGet(q, 0, &r, 4, &len, 0), 0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(r.body[0], 7);
}

TEST_F(IpcTest, LeftoverMessagesAreGone) {
    // Plants a queue with one message under the key that slot 1 maps to, before the wrapper
    // creates slot 1.
    int old = msgget(host_ftok("/dev/", 1), IPC_CREAT | 0600);
    ASSERT_GE(old, 0);
    Msg m{1, {}};
    ASSERT_EQ(msgsnd(old, &m, 4, IPC_NOWAIT), 0);
    int q = create(1, 1000);
    Msg r{};
    int len = 9;
    // The planted message is gone, so the immediate get fails; len is zeroed here, unlike the
    // timed failure further down, which leaves len as it was.
    EXPECT_EQ(qelQueueGet(q, 0, &r, 4, &len, 0), 1);
    EXPECT_EQ(len, 0);
    msqid_ds ds{};
    ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
    // The limit passed to create becomes the queue's msg_qbytes.
    EXPECT_EQ(ds.msg_qbytes, 1000u);
}

TEST_F(IpcTest, PutAndGetByType) {
    int q = create(0, 4096);
    EXPECT_EQ(qelQueuePut(q, nullptr, 4, 0), 1);
    EXPECT_NE(log().find("(qelQueuePut) can not put NULL msg into the queue. \r\n"), std::string::npos);
    Msg a{2, {1}}, b{3, {2}};
    ASSERT_EQ(qelQueuePut(q, &a, 4, 0), 0);
    ASSERT_EQ(qelQueuePut(q, &b, 4, 0), 0);
    Msg r{};
    int len = 0;
    // Asking for type 3 skips a, although a was put first.
    EXPECT_EQ(qelQueueGet(q, 3, &r, 4, &len, -1), 0);
    EXPECT_EQ(r.body[0], 2);
    EXPECT_EQ(qelQueueGet(q, 0, &r, 4, &len, -1), 0);
    EXPECT_EQ(r.body[0], 1);
    EXPECT_EQ(qelQueueGet(q, 0, nullptr, 4, &len, 0), 1);
    EXPECT_NE(log().find("(qelQueueGet) get msg failed cause some parameter is NULL.\r\n"),
              std::string::npos);
    // A full queue refuses a put without waiting.
    int small = create(3, 8);
    ASSERT_EQ(qelQueuePut(small, &a, 8, 0), 0);
    EXPECT_EQ(qelQueuePut(small, &a, 8, 0), 1);
    EXPECT_NE(log().find("(qelQueuePut) msgsnd failed.\r\n"), std::string::npos);
}

TEST_F(IpcTest, TimedGetLengthRulesAndTimeout) {
    int q = create(4, 4096);
    int len = 123;
    Msg r{};
    auto t0 = Clock::now();
    EXPECT_EQ(qelQueueGet(q, 0, &r, 4, &len, 250), 1);
    long ms = since_ms(t0);
    // A 250 ms timeout must take at least about that long; the upper bound of 1500 leaves room for
    // scheduler delay.
    EXPECT_GE(ms, 245);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(len, 123);
    // A shorter message is dropped; the next one of the right size is taken.
    Msg shorter{1, {9}}, right{1, {5}};
    ASSERT_EQ(qelQueuePut(q, &shorter, 2, 0), 0);
    ASSERT_EQ(qelQueuePut(q, &right, 4, 0), 0);
    EXPECT_EQ(qelQueueGet(q, 0, &r, 4, &len, 200), 0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(r.body[0], 5);
    // A longer message is not received and stays on the queue.
    Msg longer{1, {6}};
    ASSERT_EQ(qelQueuePut(q, &longer, 8, 0), 0);
    // An 8-byte message does not fit a 4-byte buffer, so the get times out, but the message stays
    // and is read with the right size next.
    EXPECT_EQ(qelQueueGet(q, 0, &r, 4, &len, 100), 1);
    EXPECT_EQ(qelQueueGet(q, 0, &r, 8, &len, 0), 0);
    EXPECT_EQ(len, 8);
}

TEST_F(IpcTest, PutWakesTimedGet) {
    int q = create(1, 4096);
    Msg m{1, {}};
    // The first lambda blocks in a get with a 5000 ms limit and reports whether it succeeded; the
    // second lambda puts the message that should end that wait.
    expect_prompt_wake(wake_delays(
        [&] {
            Msg r{};
            int len = 0;
            return qelQueueGet(q, 0, &r, 4, &len, 5000) == 0;
        },
        [&] { ASSERT_EQ(qelQueuePut(q, &m, 4, 0), 0); }));
}

TEST_F(IpcTest, SharedMemoryAndSemaphore) {
    int id = -1;
    void* p = ipc_init_shmem("/tmp/dhcp_snooping", 4096, IPC_CREAT | 0600, &id);
    ASSERT_NE(p, nullptr);
    std::strcpy(static_cast<char*>(p), "binding");
    int id2 = -1;
    // Without IPC_CREAT the existing segment is attached: same id, same contents. Both attachments
    // are detached before the segment is removed by id.
    void* p2 = ipc_init_shmem("/tmp/dhcp_snooping", 4096, 0600, &id2);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(id, id2);
    EXPECT_STREQ(static_cast<char*>(p2), "binding");
    EXPECT_EQ(ipc_del_shmem(p2), 0);
    EXPECT_EQ(ipc_del_shmem(p), 0);
    EXPECT_EQ(ipc_rm_shmem(id), 0);

    int sem = -1;
    ASSERT_EQ(ipc_init_sem("/tmp/dhcp_snoopinglock", IPC_CREAT | 0600, &sem), 0);
    // A newly created set starts with the value 1.
    EXPECT_EQ(semctl(sem, 0, GETVAL), 1);
    EXPECT_EQ(ipc_sem_down(sem), 0);
    EXPECT_EQ(semctl(sem, 0, GETVAL), 0);
    EXPECT_EQ(ipc_sem_up(sem), 0);
    // Set to 1 again when the set exists already.
    EXPECT_EQ(ipc_sem_down(sem), 0);
    int again = -1;
    ASSERT_EQ(ipc_init_sem("/tmp/dhcp_snoopinglock", 0600, &again), 0);
    EXPECT_EQ(again, sem);
    // Initialising again without IPC_CREAT returns the same set and resets its value from 0 to 1.
    EXPECT_EQ(semctl(sem, 0, GETVAL), 1);
    EXPECT_EQ(ipc_rmv_sem(sem), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ipc_rmv_sem(sem), -1);
    // stdout is flushed so the buffered error line reaches the capture before it is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("semctl\n", 0), 0u);
    testing::internal::CaptureStdout();
    // Nothing exists under this path, and without IPC_CREAT the call returns nullptr and prints a
    // line starting with "shmget error:".
    EXPECT_EQ(ipc_init_shmem("/tmp/none", 4096, 0600, &id), nullptr);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("shmget error:", 0), 0u);
}

// Objects a process left under a key go; none there is no failure.
TEST_F(IpcTest, StaleObjectsAreRemovedByKey) {
    int shm = -1, sem = -1;
    void* p = ipc_init_shmem("/tmp/dhcp_snooping", 4096, IPC_CREAT | 0600, &shm);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(ipc_init_sem("/tmp/dhcp_snoopinglock", IPC_CREAT | 0600, &sem), 0);
    EXPECT_EQ(ipc_rm_shmem_stale("/tmp/dhcp_snooping"), 0);
    EXPECT_EQ(ipc_rmv_sem_stale("/tmp/dhcp_snoopinglock"), 0);
    // Stale removal by key succeeds even while p is still attached; afterwards no object can be
    // found under either key.
    EXPECT_LT(shmget(host_ftok("/tmp/dhcp_snooping", 1), 0, 0), 0);
    EXPECT_LT(semget(host_ftok("/tmp/dhcp_snoopinglock", 1), 0, 0), 0);
    EXPECT_EQ(ipc_del_shmem(p), 0);
    // A second stale removal finds nothing and still returns 0.
    EXPECT_EQ(ipc_rm_shmem_stale("/tmp/dhcp_snooping"), 0);
    EXPECT_EQ(ipc_rmv_sem_stale("/tmp/dhcp_snoopinglock"), 0);
    // Created exclusively again afterwards.
    ASSERT_EQ(ipc_init_sem("/tmp/dhcp_snoopinglock", IPC_CREAT | IPC_EXCL | 0600, &sem), 0);
    EXPECT_EQ(ipc_rmv_sem(sem), 0);
}

TEST_F(IpcTest, DifferentRootsDifferentKeys) {
    key_t a = host_ftok("/dev/", 2);
    std::string other = dir + "/other";
    // host_ftok depends on the configured root; the root is set back to dir before the checks, so
    // the rest of the test and teardown use the fixture root.
    platform_options().root = other;
    key_t b = host_ftok("/dev/", 2);
    platform_options().root = dir;
    EXPECT_NE(a, -1);
    EXPECT_NE(b, -1);
    EXPECT_NE(a, b);
}

// Last: the stop ends the process's queues.
TEST_F(IpcTest, QueuesGoWhenTheProcessStops) {
    create(0, 1000);
    create(3, 1000);
    ASSERT_GE(msgget(host_ftok("/dev/", 3), 0), 0);
    // Removes every queue this process created, so both slot keys now fail with ENOENT; errno is
    // cleared first so a stale value cannot pass the check.
    cs_queue_process_stop();
    for (int slot : {0, 3}) {
        errno = 0;
        EXPECT_LT(msgget(host_ftok("/dev/", slot), 0), 0) << slot;
        EXPECT_EQ(errno, ENOENT) << slot;
    }
}
