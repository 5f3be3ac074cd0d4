// Memory pools, system allocator, bit maps and the usage account.
#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "osal/mempool.h"
#include "osal/module.h"
#include "osal/osal.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Every test resets the OSAL core and builds the pool table afresh with room for 30 pools, so each
// test starts with every system class full (class 1 at 800 free elements) and an empty usage
// account.
class Mempool : public ::testing::Test {
protected:
    void SetUp() override {
        cs_osal_core_init();
        ASSERT_EQ(cs_mempool_init(30), 0);
    }
    // Pool ids start at 1 while sys_mem_pool is indexed from 0, so id 1 reads element 0 and id 30
    // reads element 29.
    static MemPool& pool(unsigned id) { return sys_mem_pool[id - 1]; }
};

// Passed as the caller name; the block header and the usage entries keep this pointer, and the
// reports print it.
const char kSite[] = "tst";

}  // namespace

// The nine system size classes are expected to take ids 1 to 9 in order, each named sys_pool_<id>
// and starting with all elements free.
TEST_F(Mempool, SystemPoolsAreCreatedInClassOrder) {
    ASSERT_EQ(sys_pool_ex_num, 9u);
    std::size_t total = 0;
    for (unsigned k = 0; k < 9; ++k) {
        EXPECT_EQ(sys_pool_ex_list[k], k + 1);
        MemPool& p = pool(k + 1);
        EXPECT_EQ(p.elem_size, sys_pool_cfg[k].elem_size);
        EXPECT_EQ(p.free_num, sys_pool_cfg[k].elem_num);
        EXPECT_EQ(std::string(p.name), "sys_pool_" + std::to_string(k + 1));
        // Each element costs its data size plus 44 bytes of per-element overhead; the sum over the
        // nine classes is checked below.
        total += std::size_t(p.elem_size + 44) * p.elem_num;
    }
    EXPECT_EQ(total, 947888u);  // the unit's figure with its 44-byte overhead
    EXPECT_EQ(sys_pool_ex_more_flag, 1);
}

TEST_F(Mempool, SizeClassChoice) {
    struct Case { int size; unsigned pool; };
    // A size maps to the smallest class whose element holds it: 64 is the last size for class 1
    // and 65 the first for class 2. Pool 0 means no class fits, so 16385 and above come from the
    // heap.
    const Case cases[] = {{1, 1},   {64, 1},    {65, 2},    {128, 2},   {129, 3},  {1024, 5},
                          {1558, 6}, {4096, 7}, {8192, 8}, {16384, 9}, {16385, 0}, {100000, 0}};
    for (const Case& c : cases) {
        // The arguments are module, size, caller name, caller line and a flag; flag 1 enters the
        // block in the usage account.
        void* p = cs_sys_pool_malloc(CS_MOD_APP, c.size, kSite, 42, 1);
        ASSERT_NE(p, nullptr) << c.size;
        SysPoolBlock* b = cs_mem_block_of(p);
        EXPECT_EQ(b->pool_id, c.pool) << c.size;
        EXPECT_EQ(b->head_sig, CS_MEM_HEAD_SIG);
        EXPECT_EQ(b->module, CS_MOD_APP);
        EXPECT_EQ(b->line, 42);
        EXPECT_STREQ(b->name, kSite);
        // A heap block points at its own header and records the request rounded up to a multiple
        // of 4 plus the overhead, e.g. 16385 gives (16388 & ~3) = 16388 + CS_MEM_OVERHEAD. A pool
        // block keeps the exact request size and a null self pointer.
        if (c.pool == 0) {
            EXPECT_EQ(b->self, b);
            EXPECT_EQ(b->length, ((unsigned(c.size) + 3) & ~3u) + CS_MEM_OVERHEAD);
            EXPECT_EQ(is_block_good(p), 1);
        } else {
            EXPECT_EQ(b->length, unsigned(c.size));
            EXPECT_EQ(b->self, nullptr);
        }
        // Every requested byte must be writable without reaching a guard, which the silent free
        // below confirms.
        std::memset(p, 0xA5, std::size_t(c.size));  // the whole request is usable
        CaptureStdout();
        cs_sys_pool_free(p, kSite, 43, 1);
        EXPECT_EQ(GetCapturedStdout(), "") << c.size;
    }
    // Each block was freed straight after use, so every class must be full again.
    for (unsigned k = 1; k <= 9; ++k) EXPECT_EQ(pool(k).free_num, pool(k).elem_num);
}

TEST_F(Mempool, RefusedRequests) {
    // Zero and negative sizes are refused, as is module 22, which lies beyond the module table
    // (cs_module_get_by_id(22) is null). None of them takes an element.
    EXPECT_EQ(cs_sys_pool_malloc(CS_MOD_APP, 0, kSite, 1, 1), nullptr);
    EXPECT_EQ(cs_sys_pool_malloc(CS_MOD_APP, -5, kSite, 1, 1), nullptr);
    EXPECT_EQ(cs_sys_pool_malloc(22, 10, kSite, 1, 1), nullptr);
    EXPECT_EQ(pool(1).free_num, 800u);

    CaptureStdout();
    // Direct allocation takes a pool id. Ids 0 and 31 fall outside 1 to 30, and id 12 is in range
    // but no pool was created there; each case prints a message naming the caller and line.
    EXPECT_EQ(cs_mem_malloc_imp(0, "f", 7), nullptr);
    EXPECT_EQ(cs_mem_malloc_imp(31, "f", 8), nullptr);
    EXPECT_EQ(cs_mem_malloc_imp(12, "f", 9), nullptr);  // not in use
    EXPECT_EQ(GetCapturedStdout(),
              "\r\n mem alloc failed, cause pool_id is invalid(0) f 7"
              "\r\n mem alloc failed, cause pool_id is invalid(31) f 8"
              "\r\n memory pool which id is pool_id is free f 9\n");

    CaptureStdout();
    // A null pointer is ignored quietly by the system free, but the direct free reports it.
    cs_sys_pool_free(nullptr, "f", 1, 1);
    EXPECT_EQ(GetCapturedStdout(), "");
    CaptureStdout();
    cs_mem_free_imp(nullptr, "f", 3);
    EXPECT_EQ(GetCapturedStdout(), "\r\n f 3 try tofree a NULL pointer \n");
}

TEST_F(Mempool, FrameFallsBackThroughLargerClassesThenHeap) {
    std::vector<void*> frames;
    // These 200 frame-sized requests are expected to use up class 6, so every request after them
    // must come from elsewhere.
    for (int i = 0; i < 200; ++i) frames.push_back(cs_sys_pool_malloc(CS_MOD_SC, 1558, kSite, 1, 1));
    std::vector<unsigned> from;
    for (int i = 0; i < 10; ++i) {
        void* p = cs_sys_pool_malloc(CS_MOD_SC, 1558, kSite, 1, 1);
        ASSERT_NE(p, nullptr);
        from.push_back(cs_mem_block_of(p)->pool_id);
        frames.push_back(p);
    }
    // Once class 6 is empty, the next requests are served by the larger classes in order: four
    // from class 7, two from 8, two from 9, and then the heap.
    EXPECT_EQ(from, (std::vector<unsigned>{7, 7, 7, 7, 8, 8, 9, 9, 0, 0}));
    // Freeing pool and heap blocks alike must restore classes 6 to 9 and bring the module's byte
    // count back to zero.
    for (void* p : frames) cs_sys_pool_free(p, kSite, 2, 1);
    for (unsigned k = 6; k <= 9; ++k) EXPECT_EQ(pool(k).free_num, pool(k).elem_num);
    EXPECT_EQ(cs_module_get_by_id(CS_MOD_SC)->bytes, 0u);
}

// Created pools take ids after the nine system pools, so the first one gets id 10.
TEST_F(Mempool, LowestFreeElementIsTakenFirst) {
    int id = 0;
    ASSERT_EQ(cs_mempool_create(&id, "three", 12, 3), 0);
    EXPECT_EQ(id, 10);
    void* e[3];
    for (auto& p : e) p = cs_mem_malloc_imp(unsigned(id), "f", 1);
    // The fourth request from a three-element pool fails rather than falling back.
    EXPECT_EQ(cs_mem_malloc_imp(unsigned(id), "f", 1), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cs_mem_block_of(e[i])->index, i);
    EXPECT_EQ(cs_mem_block_of(e[0])->module, CS_MEM_DIRECT_MODULE);
    // Freeing index 1 and allocating again must return that same element: the lowest free index is
    // always taken. Peak stays at 3 because no more than three were ever out at once.
    cs_mem_free_imp(e[1], "f", 2);
    EXPECT_EQ(cs_mem_malloc_imp(unsigned(id), "f", 3), e[1]);
    EXPECT_EQ(pool(unsigned(id)).peak, 3u);
    EXPECT_EQ(cs_pool_element_size_get(unsigned(id)), 12u);
    EXPECT_EQ(pool(unsigned(id)).round_size, 12u);
}

// Thirty-three elements need more than one 32-bit map word, so index 32 lives in the second word.
// A 10-byte element size is rounded up to 12.
TEST_F(Mempool, ThirtyThreeElementsUseTwoMapWordsAndDestroyWaitsForFree) {
    int id = 0;
    ASSERT_EQ(cs_mempool_create(&id, "a-name-longer-than-fifteen", 10, 33), 0);
    // The name is cut to its first 15 characters.
    EXPECT_STREQ(pool(unsigned(id)).name, "a-name-longer-t");
    EXPECT_EQ(pool(unsigned(id)).round_size, 12u);
    std::set<int> seen;
    std::vector<void*> all;
    for (int i = 0; i < 33; ++i) {
        void* p = cs_mem_malloc_imp(unsigned(id), "f", 1);
        ASSERT_NE(p, nullptr);
        seen.insert(cs_mem_block_of(p)->index);
        all.push_back(p);
    }
    EXPECT_EQ(cs_mem_malloc_imp(unsigned(id), "f", 1), nullptr);
    EXPECT_EQ(seen.size(), 33u);
    EXPECT_EQ(*seen.rbegin(), 32);

    // All elements except index 0 are freed. Destroy then refuses with -1 and the pool stays in
    // use while that one element is out.
    for (std::size_t i = 1; i < all.size(); ++i) cs_mem_free_imp(all[i], "f", 2);
    EXPECT_EQ(cs_mempool_destroy(unsigned(id)), -1);
    EXPECT_EQ(pool(unsigned(id)).in_use, 1);
    cs_mem_free_imp(all[0], "f", 2);
    EXPECT_EQ(cs_mempool_destroy(unsigned(id)), 0);
    // Destroying an id that is not in use returns 0, while ids outside 1 to 30 give -1. A
    // destroyed pool reports element size 0.
    EXPECT_EQ(cs_mempool_destroy(unsigned(id)), 0);  // no longer exists
    EXPECT_EQ(cs_mempool_destroy(0), -1);
    EXPECT_EQ(cs_mempool_destroy(31), -1);
    EXPECT_EQ(cs_pool_element_size_get(unsigned(id)), 0u);

    int again = 0;
    // The freed table slot is the first free one, so the next create reuses the same id. A null id
    // pointer or a null name is refused.
    ASSERT_EQ(cs_mempool_create(&again, "again", 8, 2), 0);
    EXPECT_EQ(again, id);
    EXPECT_EQ(cs_mempool_create(nullptr, "x", 8, 2), -1);
    EXPECT_EQ(cs_mempool_create(&again, nullptr, 8, 2), -1);
}

TEST_F(Mempool, TableFullRefusesCreate) {
    int id = 0;
    // With nine system pools in a 30-slot table, ids 10 to 30 allow 21 creates; the 22nd gets -1.
    for (int i = 10; i <= 30; ++i) ASSERT_EQ(cs_mempool_create(&id, "p", 4, 1), 0) << i;
    EXPECT_EQ(cs_mempool_create(&id, "p", 4, 1), -1);
}

TEST_F(Mempool, DamagedTailGuardIsReportedAndBlockStaysReusable) {
    // A 64-byte request lands in class 1, whose element data is exactly 64 bytes, so p[64] is the
    // first byte of the tail guard.
    char* p = static_cast<char*>(cs_sys_pool_malloc(CS_MOD_APP, 64, kSite, 10, 1));
    ASSERT_EQ(cs_mem_block_of(p)->pool_id, 1);
    p[64] = 0;  // one byte past the class-1 data
    CaptureStdout();
    cs_sys_pool_free(p, kSite, 11, 1);
    // The damage is reported, but the element still goes back to the pool, as free_num shows.
    EXPECT_EQ(GetCapturedStdout(),
              "Memory Block tail maybe be wrong pool id 1 func [cs_sys_pool_free] line [1245]\n");
    EXPECT_EQ(pool(1).free_num, 800u);
    // The element is handed out again, with its guards rewritten.
    char* q = static_cast<char*>(cs_sys_pool_malloc(CS_MOD_APP, 64, kSite, 12, 1));
    EXPECT_EQ(q, p);
    CaptureStdout();
    cs_sys_pool_free(q, kSite, 13, 1);
    EXPECT_EQ(GetCapturedStdout(), "");

    // Writing past a 12-byte request inside the element damages nothing.
    char* s = static_cast<char*>(cs_sys_pool_malloc(CS_MOD_APP, 12, kSite, 14, 1));
    std::memset(s, 0x55, 64);
    CaptureStdout();
    cs_sys_pool_free(s, kSite, 15, 1);
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(Mempool, DamagedHeadGuardIsReportedAndBlockReturned) {
    // This is a direct allocation from system class 2, tagged with the direct-allocation module.
    void* p = cs_mem_malloc_imp(2, "f", 1);
    cs_mem_block_of(p)->head_sig = 0;
    cs_mem_block_of(p)->index = 5000;  // a damaged index must not reach outside the pool
    CaptureStdout();
    cs_mem_free_imp(p, "g", 2);
    // The report names the freeing caller and line. The element still returns to pool 2 despite
    // the bad index, and it is the next one handed out.
    EXPECT_EQ(GetCapturedStdout(), "Memory Block head maybe be wrong func[g] Line[2]\n");
    EXPECT_EQ(pool(2).free_num, 800u);
    EXPECT_EQ(cs_mem_malloc_imp(2, "f", 3), p);
}

TEST_F(Mempool, DamagedHeapBlockIsReportedAndFreed) {
    // A 20000-byte request goes to the heap. Its size is already a multiple of 4, so the tail
    // guard starts at p + 20000.
    char* p = static_cast<char*>(cs_sys_pool_malloc(CS_MOD_ESS, 20000, kSite, 30, 1));
    SysPoolBlock* b = cs_mem_block_of(p);
    ASSERT_EQ(b->pool_id, 0);
    std::memset(p + 20000, 0, 4);  // the tail guard
    char expect[512];
    std::snprintf(expect, sizeof expect,
                  "Head sig 12345678 Tail sig 00000000 pHead %p act_ptr %p\n"
                  "***malloc block maybe corrupted***\n"
                  "  malloc caller : module 20 tst:30\n"
                  "  act ptr/size  : %p/0x%08x\n"
                  "  free   caller : tst 31\n"
                  "    ptr         : %p\n",
                  static_cast<void*>(b), static_cast<void*>(b), static_cast<void*>(b),
                  unsigned(20000 + CS_MEM_OVERHEAD), static_cast<void*>(p));
    CaptureStdout();
    EXPECT_EQ(is_block_good(p), 0);
    cs_sys_pool_free(p, kSite, 31, 1);
    std::string out = GetCapturedStdout();
    // The first report line is printed twice: once by the explicit is_block_good check and again
    // inside the free, which then adds the caller details.
    std::string line1 = std::string(expect).substr(0, std::string(expect).find('\n') + 1);
    EXPECT_EQ(out, line1 + expect);
    // The damaged heap block is still freed and taken out of the account.
    EXPECT_EQ(cs_module_get_by_id(CS_MOD_ESS)->bytes, 0u);
}

TEST_F(Mempool, DamagedHeapLengthIsNotFollowed) {
    // Flag 0 keeps this block out of the usage account, and the free below passes 0 as well.
    char* p = static_cast<char*>(cs_sys_pool_malloc(CS_MOD_APP, 17000, kSite, 1, 0));
    cs_mem_block_of(p)->length = 0x7FFFFFF0;  // would lead far outside the block
    CaptureStdout();
    // The check must spot the bad length without reading a tail guard at header + length.
    EXPECT_EQ(is_block_good(p), 0);
    cs_sys_pool_free(p, kSite, 2, 0);
    EXPECT_NE(GetCapturedStdout().find("***malloc block maybe corrupted***\n"), std::string::npos);
}

TEST_F(Mempool, DoubleFreeKeepsThePoolSound) {
    void* a = cs_sys_pool_malloc(CS_MOD_APP, 100, kSite, 1, 1);
    cs_sys_pool_free(a, kSite, 2, 1);
    CaptureStdout();
    // A second free of a pool block is detected and reported, and free_num is not raised past 800.
    cs_sys_pool_free(a, kSite, 3, 1);
    EXPECT_EQ(GetCapturedStdout(),
              "\r\n cs_sys_pool_free 1245 free a block that is already free in pool(2)");
    EXPECT_EQ(pool(2).free_num, 800u);
    // Two allocations never share the block.
    void* x = cs_sys_pool_malloc(CS_MOD_APP, 100, kSite, 4, 1);
    void* y = cs_sys_pool_malloc(CS_MOD_APP, 100, kSite, 5, 1);
    // After a double free the element must appear only once in the free set; two live allocations
    // sharing it would break this.
    EXPECT_NE(x, y);
    cs_sys_pool_free(x, kSite, 6, 1);
    cs_sys_pool_free(y, kSite, 7, 1);
    EXPECT_EQ(cs_module_get_by_id(CS_MOD_APP)->bytes, 0u);

    void* h = cs_sys_pool_malloc(CS_MOD_APP, 30000, kSite, 8, 1);
    cs_sys_pool_free(h, kSite, 9, 1);
    CaptureStdout();
    cs_sys_pool_free(h, kSite, 10, 1);  // already back on the heap: refused, not freed again
    EXPECT_EQ(GetCapturedStdout(), "\r\n tst 10 free a invalid pool(0)");
    // The refused second heap free must not subtract the block from the account again.
    EXPECT_EQ(cs_module_get_by_id(CS_MOD_APP)->bytes, 0u);
}

TEST_F(Mempool, BitMaps) {
    // Eight bytes hold a 64-bit map.
    unsigned char map[8] = {};
    for (int n = 0; n <= 32; ++n) cs_bit_set(map, n);
    // Bits are numbered from the top of each byte: bits 0 to 7 fill map[0] and bit 32 is 0x80 in
    // map[4].
    EXPECT_EQ(map[0], 0xFF);
    EXPECT_EQ(map[4], 0x80);
    // get_0 returns the lowest clear bit below the bound (33 here), get_1 the lowest set bit, and
    // both return -1 when there is none.
    EXPECT_EQ(cs_bit_get_0(map, 64), 33);
    EXPECT_EQ(cs_bit_map_full(map, 64), 0);
    EXPECT_EQ(cs_bit_get_1(map, 64), 0);
    cs_bit_clr(map, 0);
    EXPECT_EQ(cs_bit_tst(map, 0), 0);
    EXPECT_EQ(cs_bit_get_1(map, 64), 1);
    EXPECT_EQ(cs_bit_get_0(map, 64), 0);
    std::memset(map, 0xFF, sizeof map);
    EXPECT_EQ(cs_bit_get_0(map, 64), -1);
    EXPECT_EQ(cs_bit_map_full(map, 64), 1);
    std::memset(map, 0, sizeof map);
    cs_bit_set(map, 40);
    // The bound is exclusive: bit 40 is found only when the bound is at least 41.
    EXPECT_EQ(cs_bit_get_1(map, 40), -1);  // bound excludes it
    EXPECT_EQ(cs_bit_get_1(map, 41), 40);
}

TEST_F(Mempool, UsageAccountBySiteModuleAndRange) {
    SysModuleCfg* app = cs_module_get_by_id(CS_MOD_APP);
    ASSERT_NE(app, nullptr);
    static const char site[] = "site_a";
    // The same module, site and line share one usage entry, which counts both blocks.
    void* a = cs_sys_pool_malloc(CS_MOD_APP, 50, site, 77, 1);
    void* b = cs_sys_pool_malloc(CS_MOD_APP, 50, site, 77, 1);
    int entries = 0;
    for (const MemStatEntry& s : mem_stat) {
        if (!s.in_use) continue;
        ++entries;
        EXPECT_EQ(s.module, CS_MOD_APP);
        EXPECT_EQ(s.line, 77);
        EXPECT_EQ(s.name, site);
        EXPECT_EQ(s.count, 2u);
    }
    EXPECT_EQ(entries, 1);
    // Bytes sum the requested sizes (50 + 50). ranges[0] counts blocks of up to 64 bytes, and
    // pool_blocks_get reports how many the module holds from pool 1.
    EXPECT_EQ(app->bytes, 100u);
    EXPECT_EQ(app->ranges[0], 2u);
    EXPECT_EQ(cs_module_pool_blocks_get(app, 1), 2u);
    cs_sys_pool_free(a, "x", 1, 1);
    cs_sys_pool_free(b, "x", 1, 1);
    // Freeing the last block of a site releases its usage entry.
    for (const MemStatEntry& s : mem_stat) EXPECT_EQ(s.in_use, 0u);
    EXPECT_EQ(app->bytes, 0u);
    EXPECT_EQ(cs_module_pool_blocks_get(app, 1), 0u);

    void* f = cs_sys_pool_malloc(CS_MOD_SC, 1558, site, 1, 1);
    void* h = cs_sys_pool_malloc(CS_MOD_SC, 20000, site, 2, 1);
    SysModuleCfg* sc = cs_module_get_by_id(CS_MOD_SC);
    // The range index follows the size class, so the 1558-byte frame counts in ranges[5]. The
    // 20000-byte heap block counts in ranges[8] and is accounted at its rounded size plus
    // overhead.
    EXPECT_EQ(sc->ranges[5], 1u);
    EXPECT_EQ(sc->ranges[8], 1u);
    EXPECT_EQ(sc->bytes, 1558u + 20000u + CS_MEM_OVERHEAD);
    // Not counted: count 0.
    void* u = cs_sys_pool_malloc(CS_MOD_SC, 10, site, 3, 0);
    // The uncounted 10-byte block leaves ranges[0] untouched; freeing it with flag 0 keeps the
    // account balanced.
    EXPECT_EQ(sc->ranges[0], 0u);
    cs_sys_pool_free(u, "x", 1, 0);
    cs_sys_pool_free(f, "x", 1, 1);
    cs_sys_pool_free(h, "x", 1, 1);
    EXPECT_EQ(sc->bytes, 0u);
    EXPECT_EQ(cs_module_get_by_id(22), nullptr);
}

TEST_F(Mempool, Reports) {
    void* a = cs_sys_pool_malloc(CS_MOD_APP, 100, "rep_site", 9, 1);
    CaptureStdout();
    cs_mempool_show(2);
    std::string out = GetCapturedStdout();
    const std::string rule79(79, '=');
    // Report lines begin with \r\n. The table head starts with a rule of 79 '=' characters, and
    // the report ends with a blank line.
    const std::string head = "\r\n" + rule79 + "\r\n Pid = pool id , E-n = element number";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_NE(out.find("\r\n Pid  Name            E-s     E-n   Free  Used  Peek  Addr-B       Addr-E"),
              std::string::npos);
    // The row for pool 2 shows 1 used and a peak of 1 from the single 100-byte block.
    EXPECT_NE(out.find("\r\n 2    sys_pool_2      128     800   799   1     1     0x"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 4), "\r\n\r\n");

    CaptureStdout();
    cs_mempool_show(20);  // not in use: stops after the head
    EXPECT_EQ(GetCapturedStdout().find("\r\n 20 "), std::string::npos);

    CaptureStdout();
    cs_sys_pool_show(2);
    out = GetCapturedStdout();
    EXPECT_NE(out.find("\r\n --> sys_pool_2 (id:2 elem_size:128 elem_num:800)"), std::string::npos);
    // The per-pool report lists each holding module by name and id with its block count.
    EXPECT_NE(out.find("\r\n                   APP( 7) : 1         "), std::string::npos);

    CaptureStdout();
    cs_module_mem_show(CS_MOD_APP);
    out = GetCapturedStdout();
    // The module report gives the total bytes, the per-pool counts, the size ranges (100 falls in
    // 65 to 128) and one line per allocation site.
    EXPECT_NE(out.find("\r\n [APP(7)Totally used 100 bytes]"), std::string::npos);
    EXPECT_NE(out.find("\r\n  1. Allocation in SYS-POOL Overview"), std::string::npos);
    EXPECT_NE(out.find("\r\n             sys_pool_2(       128 bytes) : 1   "), std::string::npos);
    EXPECT_NE(out.find("\r\n      [65  ~      128] : 1"), std::string::npos);
    EXPECT_NE(out.find("\r\n  3. Allocation Details -  function(line) : count"), std::string::npos);
    EXPECT_NE(out.find("                        rep_site(9    ) : 1        0       "),
              std::string::npos);

    CaptureStdout();
    cs_osal_resource_show();
    out = GetCapturedStdout();
    EXPECT_NE(out.find("\r\nType         Max-number      Current-number "), std::string::npos);
    // 30 is the table size passed to cs_mempool_init, and the nine system pools are the only ones
    // in use.
    EXPECT_NE(out.find("\r\nMempool      30              9              "), std::string::npos);
    EXPECT_NE(out.find("\r\nTimer        128             0              "), std::string::npos);
    cs_sys_pool_free(a, "x", 1, 1);
}

TEST_F(Mempool, ThreadsNeverShareABlock) {
    std::atomic<int> shared{0};
    // Each thread fills its 60-byte class-1 blocks with its own tag and checks them in batches of
    // 50 before freeing. A byte from another tag means two threads held the same block at once.
    auto worker = [&](int tag) {
        std::vector<unsigned char*> held;
        for (int round = 0; round < 2000; ++round) {
            auto* p = static_cast<unsigned char*>(cs_sys_pool_malloc(CS_MOD_APP, 60, kSite, tag, 1));
            // A failed allocation is skipped rather than counted.
            if (!p) continue;
            std::memset(p, tag, 60);
            held.push_back(p);
            if (held.size() == 50 || round == 1999) {
                for (unsigned char* q : held) {
                    for (int i = 0; i < 60; ++i)
                        if (q[i] != tag) {
                            ++shared;
                            break;
                        }
                    cs_sys_pool_free(q, kSite, tag, 1);
                }
                held.clear();
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t) threads.emplace_back(worker, t);
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared.load(), 0);
    // When every batch is freed, class 1 is full and the module's byte count is zero.
    EXPECT_EQ(pool(1).free_num, 800u);
    EXPECT_EQ(cs_module_get_by_id(CS_MOD_APP)->bytes, 0u);
}
