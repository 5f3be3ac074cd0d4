// The engine pool, its containers, the object database and the run-time
// library.
#include <gtest/gtest.h>

#include <cstring>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"

namespace {

// Each test starts from a freshly initialised pool with no reserve. Shutdown comes first so that
// blocks left by an earlier test are dropped. The reserve is zeroed so that CLI_MALLOC can reach
// the whole pool.
class Pool : public ::testing::Test {
protected:
    void SetUp() override {
        MemMgr_Shutdown();
        MemMgr_SetReserve(0);
        ASSERT_EQ(MemMgr_Init(), 0);
    }
};

// The usage grows by the request rounded up to a multiple of 8, plus 8 bytes of overhead. For
// example, a request of 9 rounds to 16 and takes a 24-byte block, and a request of 17 rounds to 24
// and takes 32.
TEST_F(Pool, BlockSizes) {
    struct Case {
        std::uint32_t request, block;
    } cases[] = {{1, 16}, {8, 16}, {9, 24}, {16, 24}, {17, 32}};
    for (auto c : cases) {
        std::uint32_t before = MemMgr_GetMemoryUsage();
        void* p = nullptr;
        ASSERT_EQ(MemMgr_Allocate(c.request, &p), 0);
        EXPECT_EQ(MemMgr_GetMemoryUsage() - before, c.block) << c.request;
        // Every payload address is 8-byte aligned.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(MemMgr_Release(p), 0);
    }
    // Releasing each block returns the usage to zero, so no overhead stays behind.
    EXPECT_EQ(MemMgr_GetMemoryUsage(), 0u);
    void* p = nullptr;
    // A zero-byte request is refused with its own code rather than given a minimal block.
    EXPECT_EQ(MemMgr_Allocate(0, &p), MEMMGR_ZERO);
}

// A request of 74984 takes a 74992-byte block, which is the whole pool, so no request of any size
// can then succeed.
TEST_F(Pool, WholePoolThenExhausted) {
    void* all = nullptr;
    ASSERT_EQ(MemMgr_Allocate(74984, &all), 0);
    EXPECT_EQ(MemMgr_GetMemoryUsage(), 74992u);
    void* more = nullptr;
    EXPECT_EQ(MemMgr_Allocate(1, &more), MEMMGR_EXHAUSTED);
    testing::internal::CaptureStdout();
    // When CLI_MALLOC fails it returns null and writes an error line at level 4 to stdout.
    EXPECT_EQ(CLI_MALLOC(1), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ErrLog:  Error Level=4"), std::string::npos);
    EXPECT_EQ(MemMgr_Release(all), 0);
    // A request of 74985 rounds up to a 75000-byte block, which does not fit even in the empty
    // pool.
    ASSERT_EQ(MemMgr_Allocate(74985, &more), MEMMGR_EXHAUSTED);
    EXPECT_EQ(MemMgr_GetMemoryUsage(), 0u);
}

// A second release of the same block is refused with MEMMGR_OVERLAP and logged once. The usage is
// left as it was.
TEST_F(Pool, DoubleFreeRefusedAndLoggedPoolUnchanged) {
    void* a = CLI_MALLOC(40);
    void* b = CLI_MALLOC(40);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(CLI_FREE(a), 0);
    std::uint32_t used = MemMgr_GetMemoryUsage();
    testing::internal::CaptureStdout();
    EXPECT_EQ(CLI_FREE(a), MEMMGR_OVERLAP);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ErrLog:  Error Level=4\t[]\n");
    EXPECT_EQ(MemMgr_GetMemoryUsage(), used);
    // The pool still works: a and its neighbours merge as usual.
    EXPECT_EQ(CLI_FREE(b), 0);
    // The whole pool can be allocated again only if a and b merged back into one free block after
    // the refused call.
    void* whole = nullptr;
    EXPECT_EQ(MemMgr_Allocate(74984, &whole), 0);
}

// After b merges into a's free block, b's address lies inside a free block. Releasing b again is
// therefore still seen as an overlap.
TEST_F(Pool, DoubleFreeOfMergedBlock) {
    void* a = CLI_MALLOC(8);
    void* b = CLI_MALLOC(8);
    void* c = CLI_MALLOC(8);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(CLI_FREE(a), 0);
    EXPECT_EQ(CLI_FREE(b), 0);  // merges into a's free block
    EXPECT_EQ(MemMgr_Release(b), MEMMGR_OVERLAP);
    EXPECT_EQ(CLI_FREE(c), 0);
    EXPECT_EQ(MemMgr_GetMemoryUsage(), 0u);
}

// The guard word sits right after the 8-byte payload. A release that finds the guard changed is
// refused, and the block stays counted in the usage.
TEST_F(Pool, OverrunDetectedOnRelease) {
    auto* p = static_cast<char*>(CLI_MALLOC(8));
    ASSERT_TRUE(p);
    std::uint32_t used = MemMgr_GetMemoryUsage();
    // The ninth byte lands on the guard word; write it through a
    // volatile alias so the sanitizer sees a plain in-pool store.
    volatile char* q = p;
    q[8] = 'x';
    EXPECT_EQ(MemMgr_Release(p), MEMMGR_GUARD_SPOILT);
    EXPECT_EQ(MemMgr_GetMemoryUsage(), used);
}

// Addresses outside the pool, and null, are refused before any block header is read.
TEST_F(Pool, WildAddressesRefused) {
    char outside[16];
    EXPECT_EQ(MemMgr_Release(outside), MEMMGR_BAD_ADDRESS);
    EXPECT_EQ(MemMgr_Release(nullptr), MEMMGR_BAD_ADDRESS);
}

// Freeing the middle block first and then each of its neighbours merges on both sides. The final
// whole-pool allocation proves that only one free block is left.
TEST_F(Pool, NeighboursMergeInAnyOrder) {
    void* a = CLI_MALLOC(100);
    void* b = CLI_MALLOC(100);
    void* c = CLI_MALLOC(100);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(CLI_FREE(b), 0);
    EXPECT_EQ(CLI_FREE(a), 0);
    EXPECT_EQ(CLI_FREE(c), 0);
    void* whole = nullptr;
    EXPECT_EQ(MemMgr_Allocate(74984, &whole), 0);  // one free block again
}

// With 30000 bytes reserved, ordinary requests may use only 74992 - 30000 = 44992 bytes. A request
// of 50000 fails, 40000 (a 40008-byte block) fits, and 10000 more (10008 bytes) does not fit in
// the 4984 bytes left.
TEST_F(Pool, ReserveKeptForScriptSessionWork) {
    MemMgr_SetReserve(30000);
    EXPECT_EQ(CLI_MALLOC(50000), nullptr);
    void* ordinary = CLI_MALLOC(40000);
    ASSERT_NE(ordinary, nullptr);
    EXPECT_EQ(CLI_MALLOC(10000), nullptr);
    {
        // While a CliPoolReserveUse is in scope, requests may use the reserve as well. A request
        // of 20000 fits in the 34984 bytes that remain.
        CliPoolReserveUse use;
        void* script = CLI_MALLOC(20000);
        EXPECT_NE(script, nullptr);
        CLI_FREE(script);
    }
    CLI_FREE(ordinary);
    // The reserve is reset so that later tests start without it.
    MemMgr_SetReserve(0);
}

TEST_F(Pool, HashBucketsAndLists) {
    HashTable* t = HASH_Construct();
    ASSERT_TRUE(t);
    // The hash function sums the key's bytes. The compare function treats both the stored object
    // and the key as strings.
    auto sum = [](const void* k) {
        std::uint32_t s = 0;
        for (auto* p = static_cast<const unsigned char*>(k); *p; ++p) s += *p;
        return s;
    };
    auto cmp = [](const void* o, const void* k) { return std::strcmp(static_cast<const char*>(o), static_cast<const char*>(k)); };
    // "a" (97) and "aa" (194) differ by 97: one bucket.
    char a[] = "a", aa[] = "aa";
    ASSERT_EQ(HASH_AddObject(t, a, a, sum), 0);
    ASSERT_EQ(HASH_AddObject(t, aa, aa, sum), 0);
    EXPECT_EQ(HASH_FindObject(t, "a", sum, cmp), a);
    EXPECT_EQ(HASH_FindObject(t, "aa", sum, cmp), aa);
    EXPECT_EQ(HASH_FindObject(t, "b", sum, cmp), nullptr);
    // A lookup with no hash function finds nothing, even for a stored key.
    EXPECT_EQ(HASH_FindObject(t, "a", nullptr, cmp), nullptr);
    HASH_Destruct(&t);

    // Constructing and destructing an empty list gives back all its memory and clears the caller's
    // pointer.
    std::uint32_t before = MemMgr_GetMemoryUsage();
    ListNode* l = List_Construct();
    ASSERT_TRUE(l);
    List_Destruct(&l, [](void*) {});
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(MemMgr_GetMemoryUsage(), before);
}

TEST_F(Pool, ObjectDatabaseEmptyValuesAndMessages) {
    // The object database is initialised from an all-default start record.
    const OcbStartRecord start{};
    ASSERT_EQ(OCB_Init(&start), 0);
    char value[16] = "junk";
    int length = 99;
    // An empty database read succeeds with an empty value and a length of 0, overwriting what the
    // caller had.
    EXPECT_EQ(CLI_ODB_ReadValueFromODB(nullptr, "anything", nullptr, value, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(value, "");
    const char* text = "x";
    EXPECT_EQ(MsgHdlr_RetrieveOpenControlMessage(-503, &text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(MsgHdlr_RetrieveMessage(1, 10, &text), CLI_ERR_INVALID);
    EXPECT_EQ(DB_ReadData(nullptr, "x", nullptr, nullptr), CLI_ERR_NOT_FOUND);
}

// ASCTIME writes the asctime layout without a trailing newline, padding a single-digit day with a
// space. 951782400 is the leap day of 2000.
TEST(RunTime, AsctimeAndStrings) {
    char out[32];
    ASCTIME(951782400, out);
    EXPECT_STREQ(out, "Tue Feb 29 00:00:00 2000");
    ASCTIME(0, out);
    EXPECT_STREQ(out, "Thu Jan  1 00:00:00 1970");
    ASCTIME(1798761599, out);  // 2026-12-31 23:59:59
    EXPECT_STREQ(out, "Thu Dec 31 23:59:59 2026");
    EXPECT_EQ(STRLEN(nullptr), 0u);
    EXPECT_EQ(ATOI("-42"), -42);
    // ATOI gives 0 unless the whole string is a number, so "4x2" does not yield 4.
    EXPECT_EQ(ATOI("4x2"), 0);
    EXPECT_EQ(STRICMP("Show", "sHOW"), 0);
    // STRCHR does not match the terminator when asked for byte 0. STRNCMP still compares when the
    // count is 0.
    EXPECT_EQ(STRCHR("abc", 0), nullptr);
    EXPECT_GT(STRNCMP("b", "abc", 0), 0);
    // '_' counts as alphanumeric but not as a letter.
    EXPECT_TRUE(ISALPHANUMERIC('_'));
    EXPECT_FALSE(ISALPHA('_'));
}

}  // namespace

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Port 0 lets the system pick a free port, which getsockname then reports so that the client can
// connect over loopback.
TEST(OsLayer, ServerAcceptReadWrite) {
    SocketServer server{};
    ASSERT_EQ(SOCKET_OpenServer(&server, 0), 0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(server.socket, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int conn = -1;
    ASSERT_EQ(SOCKET_Accept(&server, &conn, 0), 0);
    // With nothing sent yet, a zero wait reports a timeout rather than blocking.
    EXPECT_EQ(Posix_SocketDataAvailable(conn, 0), SOCKET_ERR_TIMEOUT);
    ASSERT_EQ(Posix_SocketWrite(client, "k", 1), 0);
    char c = 0;
    EXPECT_EQ(Posix_SocketRead(conn, &c, 1), 1);
    EXPECT_EQ(c, 'k');
    CliSession session{};
    session.socket = conn;
    // The peer address comes back as an IPv4 address in host byte order.
    EXPECT_EQ(Posix_GetClientAddr(&session), 0x7F000001u);
    close(client);
    // A read of 0 bytes means the peer has closed.
    EXPECT_EQ(Posix_SocketRead(conn, &c, 1), 0);  // the peer closed
    EXPECT_EQ(SOCKET_Close(conn), 0);
    EXPECT_EQ(SOCKET_Close(server.socket), 0);
    EXPECT_EQ(Posix_GetClientAddr(nullptr), 0u);
}

// cli_init rebuilds the pool after the shutdown and sets a non-zero reserve for script work.
TEST(OsLayer, EngineStart) {
    MemMgr_Shutdown();
    testing::internal::CaptureStdout();
    cli_init();
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("unable to initialize"), std::string::npos);
    EXPECT_NE(CLI_MALLOC(8), nullptr);
    EXPECT_GT(MemMgr_GetReserve(), 0u);
}

}  // namespace
