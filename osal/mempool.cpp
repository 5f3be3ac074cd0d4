// Numbered memory pools, the system pools with heap fallback, bit maps and
// the usage account kept by the system allocator.
#include "osal/mempool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "osal/cs_time.h"
#include "osal/module.h"
#include "osal/osal.h"

// Array of sys_mempool_num descriptors, where pool id n lives at index n - 1; it is null until
// cs_mempool_init succeeds and again after cs_mempool_exit, and pool_of, pool_holding and the
// reports test it or the count before indexing.
MemPool* sys_mem_pool = nullptr;
std::uint32_t sys_mempool_num = 0;
// Ids of the system pools in sys_pool_cfg order; only the first sys_pool_ex_num entries are valid.
// Because the classes ascend in size, walking this list in order tries the smallest fitting class
// first.
std::array<std::uint16_t, CS_SYS_POOL_NUM> sys_pool_ex_list{};
std::uint32_t sys_pool_ex_num = 0;
// Nonzero lets cs_sys_pool_malloc take a block from the heap when no system pool class both fits
// the request and has a free element.
std::uint8_t sys_pool_ex_more_flag = 0;

// One entry per module, filled from sys_mod_desc in the same order by account_init;
// cs_sys_pool_malloc rejects module ids above 21 to match the 22 entries.
std::array<SysModuleCfg, 22> sys_module_cfg{};
// Per allocation site counts, keyed by module, caller name pointer and line; a free entry has
// in_use 0 and module 0xFFFF.
std::array<MemStatEntry, CS_MEM_STAT_NUM> mem_stat{};
CsList mem_list{};

namespace {

std::uint32_t sys_pool_mutex = 0;
std::uint32_t sys_module_cfg_mutex = 0;
std::uint32_t mem_stat_mutex = 0;
std::uint32_t mem_list_mutex = 0;
// Set only once account_init has built every entry, and cleared before cs_mempool_exit frees the
// per-module arrays, so cs_updata_module_cfg never reaches an entry whose pools array is missing.
bool account_ready = false;

// Live heap-fallback blocks and their real sizes: a free checks a heap block
// against it, so a damaged length or a second free never reaches outside the
// block or the heap's own bookkeeping. Never destroyed: other threads may
// still free blocks while the process exits.
std::mutex& heap_blocks_mx = *new std::mutex;
// Values are whole block sizes including header and tail guard, at least CS_MEM_OVERHEAD, so a
// size of 0 after a lookup reliably means the block is not registered.
auto& heap_blocks = *new std::unordered_map<const SysPoolBlock*, std::uint32_t>;

// Passed as the line argument when the system allocator calls into the pool layer, so the pool
// layer's messages carry these values rather than the outer caller's line.
constexpr int SYS_MALLOC_LINE = 1123;
constexpr int SYS_FREE_LINE = 1245;

// Holds an OS-layer mutex id for one scope, so every early return in mem_free, cs_mem_malloc_imp
// and cs_mempool_create still unlocks.
struct LayerLock {
    std::uint32_t id;
    explicit LayerLock(std::uint32_t m) : id(m) { cs_mutex_lock(id); }
    ~LayerLock() { cs_mutex_unlock(id); }
    LayerLock(const LayerLock&) = delete;
    LayerLock& operator=(const LayerLock&) = delete;
};

// Rounds up to a multiple of 4, e.g. 5 -> 8 and 8 -> 8; callers keep n at most 0x7FFFFFFF, so the
// addition cannot carry out of 32 bits.
std::uint32_t round4(std::uint32_t n) { return (n + 3u) & ~3u; }

unsigned char* data_of(SysPoolBlock* b) {
    return reinterpret_cast<unsigned char*>(b) + CS_MEM_HEADER;
}

// memcpy reads the guard word without assuming the guard address is aligned for a 32-bit load.
std::uint32_t read_u32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void write_u32(unsigned char* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Bytes for count bits, rounded up to whole 32-bit words: 800 -> 100, 33 -> 8, 4 -> 4. bit_search
// reads whole words, so this padding keeps its reads inside the map.
std::size_t map_bytes(std::uint32_t count) {
    return count % 32 == 0 ? count / 8 : (count / 32) * 4 + 4;
}

// Accepts ids 1..sys_mempool_num whether or not the pool is in use; callers check in_use
// themselves.
MemPool* pool_of(unsigned id) {
    if (id == 0 || id > sys_mempool_num || !sys_mem_pool) return nullptr;
    return &sys_mem_pool[id - 1];
}

// Resets the pointers after freeing, so a later call on the same descriptor (destroy, then exit)
// frees nothing twice.
void free_pool_storage(MemPool& p) {
    std::free(p.storage);
    delete[] p.elements;
    delete[] p.free_map;
    p.storage = nullptr;
    p.elements = nullptr;
    p.free_map = nullptr;
}

// The pool in use whose storage holds the element block b, with b's index;
// null when b is no element of any pool. Nothing of b is read.
MemPool* pool_holding(const SysPoolBlock* b, int& idx) {
    auto a = reinterpret_cast<std::uintptr_t>(b);
    for (std::uint32_t i = 0; i < sys_mempool_num; ++i) {
        MemPool& p = sys_mem_pool[i];
        if (!p.in_use) continue;
        auto base = reinterpret_cast<std::uintptr_t>(p.storage);
        // The element area is [base, base + stride * elem_num); an address outside it belongs to
        // some other pool or to none.
        if (a < base || a >= base + std::uintptr_t(p.stride) * p.elem_num) continue;
        // An address inside the area but off a stride boundary points into the middle of an
        // element; the search ends here, as separately allocated storages cannot overlap.
        if ((a - base) % p.stride != 0) return nullptr;
        idx = int((a - base) / p.stride);
        return &p;
    }
    return nullptr;
}

// Returns an element to its pool; true when it was taken back. The block is
// located by its address, so a damaged header cannot lead outside the pools.
bool mem_free(void* data, const char* site, int line) {
    // A null pointer is logged and refused; false keeps callers from updating the account.
    if (!data) {
        cs_printf("\r\n %s %d try tofree a NULL pointer \n", site, line);
        return false;
    }
    // The header is found by address alone; pool_holding decides whether it lies on an element
    // boundary before any header field is read.
    SysPoolBlock* b = cs_mem_block_of(data);
    int idx = -1;
    MemPool* p = pool_holding(b, idx);
    if (!p) {
        cs_printf("\r\n %s %d free a invalid pool(%d)", site, line, 0);
        return false;
    }
    // Guard mismatches only print a warning; the element is still freed, since the address has
    // already identified it.
    if (b->head_sig != CS_MEM_HEAD_SIG)
        cs_printf("Memory Block head maybe be wrong func[%s] Line[%d]\n", site, line);
    // The tail guard sits at data + round_size, where cs_mem_malloc_imp wrote it.
    if (read_u32(data_of(b) + p->round_size) != CS_MEM_TAIL_SIG)
        cs_printf("Memory Block tail maybe be wrong pool id %d func [%s] line [%d]\n", int(p->id),
                  site, line);
    {
        LayerLock lock(p->mutex);
        // Tested under the pool mutex: a set bit means the element is already free, so a repeated
        // free returns false and free_num never climbs past elem_num.
        if (cs_bit_tst(p->free_map, idx)) {
            cs_printf("\r\n %s %d free a block that is already free in pool(%d)", site, line,
                      int(p->id));
            return false;
        }
        cs_bit_set(p->free_map, idx);
        ++p->free_num;
    }
    return true;
}

// Guard check of a heap block of real size `size`.
bool heap_block_good(const SysPoolBlock* b, std::uint32_t size) {
    // size comes from heap_blocks, not from b->length, so the tail read stays inside the block
    // even when the header's length was overwritten; length and self must also agree for the block
    // to pass.
    const auto* raw = reinterpret_cast<const unsigned char*>(b);
    std::uint32_t tail = read_u32(raw + size - sizeof(std::uint32_t));
    if (b->head_sig == CS_MEM_HEAD_SIG && tail == CS_MEM_TAIL_SIG && b->length == size &&
        b->self == b)
        return true;
    cs_printf("Head sig %08x Tail sig %08x pHead %p act_ptr %p\n", b->head_sig, tail,
              static_cast<const void*>(b), b->self);
    return false;
}

// Power-of-two buckets starting at 64, matching the report headings: 300 passes 64, 128 and 256
// but not 512, giving bucket 3, [257~512]; every length above 8192 lands in the last bucket.
int range_of(std::uint32_t len) {
    int r = 0;
    for (std::uint32_t top = 64; r < int(CS_MEM_RANGE_NUM) - 1 && len > top; top <<= 1) ++r;
    return r;
}

// Decrement stops at zero, so a free with no matching allocation never wraps a counter.
void count(std::uint32_t& c, int up) {
    if (up)
        ++c;
    else if (c)
        --c;
}

// Only the per-module arrays are released; the other fields are reset by account_init.
void account_free() {
    for (auto& m : sys_module_cfg) {
        delete[] m.pools;
        m.pools = nullptr;
    }
}

// Mutexes, module entries, site table and heap-block list of the account.
int account_init() {
    if (cs_mutex_init(&sys_module_cfg_mutex, "sys_module_mut", 0) != 0) return -1;
    // Earlier arrays are freed first because the assignment below would drop their pointers.
    account_free();
    for (std::uint32_t m = 0; m < sys_module_cfg.size(); ++m) {
        SysModuleCfg& e = sys_module_cfg[m];
        e = SysModuleCfg{};
        e.module = sys_mod_desc[m].id;
        // The first sys_pool_ex_num slots are labelled with system pool ids, so sys_pool_ex_init
        // must already have run; cs_mempool_init calls it before this.
        e.pools = new (std::nothrow) SysModulePoolCount[CS_SYS_POOL_NUM]{};
        if (!e.pools) return -1;
        for (std::uint32_t k = 0; k < sys_pool_ex_num; ++k) e.pools[k].pool_id = sys_pool_ex_list[k];
    }
    if (cs_mutex_init(&mem_stat_mutex, "mem_stat_mutex", 0) != 0) return -1;
    // Same free form that cs_updata_mem_stat writes back when an entry's count reaches zero.
    for (auto& s : mem_stat) s = MemStatEntry{0, 0xFFFF, 0, nullptr, 0, 0};
    if (cs_mutex_init(&mem_list_mutex, "mem_list_mutex", 0) != 0) return -1;
    cs_lst_init(&mem_list, nullptr);
    account_ready = true;
    return 0;
}

// Used when sys_pool_ex_init stops partway: it destroys only the sys_pool_ex_num pools created so
// far, none of which has handed out an element yet.
void destroy_system_pools() {
    for (std::uint32_t k = 0; k < sys_pool_ex_num; ++k) cs_mempool_destroy(sys_pool_ex_list[k]);
    sys_pool_ex_num = 0;
}

}  // namespace

// ---- bit maps ----

void cs_bit_set(unsigned char* map, int n) { map[n / 8] |= (0x80u >> (n % 8)); }
// Bits are most significant first: bit 0 is 0x80 of byte 0, and bit 9 is 0x40 of byte 1.
void cs_bit_clr(unsigned char* map, int n) { map[n / 8] &= ~(0x80u >> (n % 8)); }
int cs_bit_tst(const unsigned char* map, int n) { return (map[n / 8] & (0x80u >> (n % 8))) != 0; }

namespace {
// Lowest bit below bound whose value is `want`; whole words that cannot hold
// one are skipped.
int bit_search(const unsigned char* map, int bound, bool want) {
    // A bound of 0 or below finds nothing and reads no byte.
    if (bound <= 0) return -1;
    const unsigned char skip = want ? 0x00 : 0xFF;
    // Whole words below bound are scanned one at a time, then the remaining bits singly; with
    // bound 40, bits 0..31 form one word and bits 32..39 are tested one by one. Bits at or above
    // bound are never returned, even when set as padding.
    int words = bound / 32;
    for (int w = 0; w < words; ++w) {
        const unsigned char* p = map + w * 4;
        if (p[0] == skip && p[1] == skip && p[2] == skip && p[3] == skip) continue;
        for (int n = w * 32; n < w * 32 + 32; ++n)
            if (bool(cs_bit_tst(map, n)) == want) return n;
    }
    for (int n = words * 32; n < bound; ++n)
        if (bool(cs_bit_tst(map, n)) == want) return n;
    return -1;
}
}  // namespace

int cs_bit_get_1(const unsigned char* map, int bound) { return bit_search(map, bound, true); }
int cs_bit_get_0(const unsigned char* map, int bound) { return bit_search(map, bound, false); }
// 1 when no clear bit lies below bound; a bound of 0 counts as full.
int cs_bit_map_full(const unsigned char* map, int bound) { return cs_bit_get_0(map, bound) < 0; }

// ---- pool layer ----

int cs_mempool_init(unsigned count) {
    // A second call keeps the existing pools and ignores count.
    if (sys_mem_pool) return 0;  // already set up
    // Ids are 16-bit, so at most 0xFFFF descriptors.
    if (count == 0 || count > 0xFFFF) return -1;
    if (cs_mutex_init(&sys_pool_mutex, "sys_pool_mutex", 0) != 0) return -1;
    sys_mem_pool = new (std::nothrow) MemPool[count]{};
    if (!sys_mem_pool) {
        cs_mutex_destroy(sys_pool_mutex);
        return -1;
    }
    for (unsigned i = 0; i < count; ++i) sys_mem_pool[i].id = std::uint16_t(i + 1);
    sys_mempool_num = count;
    // The system pools take the first free descriptors, one per class; with fewer than
    // CS_SYS_POOL_NUM descriptors cs_mempool_create finds none free and setup is undone.
    if (sys_pool_ex_init(1) != 0) {
        destroy_system_pools();
        delete[] sys_mem_pool;
        sys_mem_pool = nullptr;
        sys_mempool_num = 0;
        cs_mutex_destroy(sys_pool_mutex);
        return -1;
    }
    return account_init();
}

void cs_mempool_exit() {
    if (!sys_mem_pool) return;
    // The OS layer's tables are about to be cleared: the mutexes go with them.
    for (std::uint32_t i = 0; i < sys_mempool_num; ++i) free_pool_storage(sys_mem_pool[i]);
    delete[] sys_mem_pool;
    sys_mem_pool = nullptr;
    sys_mempool_num = 0;
    sys_pool_ex_num = 0;
    account_ready = false;
    account_free();
}

int cs_mempool_create(int* id, const char* name, unsigned elem_size, int count) {
    // Element indexes and pool ids are 16-bit, hence the 0xFFFF cap on count.
    if (!id || !name || count <= 0 || count > 0xFFFF || !sys_mem_pool) return -1;
    // Keeps round4 and the stride computation from wrapping.
    if (elem_size > 0x7FFFFFFFu) return -1;
    // Held while choosing and filling a descriptor, so two creators cannot take the same one.
    LayerLock lock(sys_pool_mutex);
    MemPool* p = nullptr;
    for (std::uint32_t i = 0; i < sys_mempool_num && !p; ++i)
        if (!sys_mem_pool[i].in_use) p = &sys_mem_pool[i];
    if (!p) return -1;
    *id = p->id;
    char mname[CS_OSAL_MAX_API_NAME + 1];
    std::snprintf(mname, sizeof mname, "pool_mutex_%d", int(p->id));
    if (cs_mutex_init(&p->mutex, mname, 0) != 0) return -1;

    std::uint32_t n = std::uint32_t(count);
    std::uint32_t rsize = round4(elem_size);
    // Header, data and tail guard rounded up to 16 bytes; e.g. elem_size 61 rounds to 64, and with
    // an overhead of 68 bytes the 132 total becomes a stride of 144.
    std::uint32_t stride = std::uint32_t((rsize + CS_MEM_OVERHEAD + 15) & ~std::size_t(15));
    p->elements = new (std::nothrow) SysPoolBlock*[n]{};
    p->free_map = new (std::nothrow) unsigned char[map_bytes(n)];
    // calloc zeroes every header, so self stays null in pool elements and is set only in heap
    // blocks.
    p->storage = static_cast<unsigned char*>(std::calloc(n, stride));
    if (!p->elements || !p->free_map || !p->storage) {
        free_pool_storage(*p);
        cs_mutex_destroy(p->mutex);
        return -1;
    }
    // All bits set: every element starts free, padding included, which the bounded bit search
    // never returns.
    std::memset(p->free_map, 0xFF, map_bytes(n));
    p->stride = stride;
    for (std::uint32_t i = 0; i < n; ++i)
        p->elements[i] = reinterpret_cast<SysPoolBlock*>(p->storage + std::size_t(i) * stride);
    p->in_use = 1;
    p->elem_num = n;
    p->elem_size = elem_size;
    p->round_size = rsize;
    p->free_num = n;
    p->peak = 0;
    std::memset(p->name, 0, sizeof p->name);
    // The buffer is cleared first and one byte is held back, so the name is always terminated;
    // longer names are cut to CS_POOL_NAME_LEN - 1 characters.
    std::strncpy(p->name, name, sizeof p->name - 1);
    // index and pool_id are written only here; allocation leaves them as they are.
    for (std::uint32_t i = 0; i < n; ++i) {
        p->elements[i]->index = std::uint16_t(i);
        p->elements[i]->pool_id = p->id;
    }
    return 0;
}

int cs_mempool_destroy(unsigned id) {
    MemPool* p = pool_of(id);
    if (!p) return -1;
    // Destroying a pool that is not in use counts as success.
    if (!p->in_use) return 0;
    // Refused while any element is still held out.
    if (p->free_num < p->elem_num) return -1;
    LayerLock lock(sys_pool_mutex);
    free_pool_storage(*p);
    p->in_use = 0;
    cs_mutex_destroy(p->mutex);
    p->elem_num = 0;
    p->elem_size = 0;
    p->round_size = 0;
    p->free_num = 0;
    return 0;
}

void* cs_mem_malloc_imp(unsigned id, const char* site, int line) {
    MemPool* p = pool_of(id);
    if (!p) {
        cs_printf("\r\n mem alloc failed, cause pool_id is invalid(%d) %s %d", int(id), site, line);
        return nullptr;
    }
    if (!p->in_use) {
        cs_printf("\r\n memory pool which id is pool_id is free %s %d\n", site, line);
        return nullptr;
    }
    LayerLock lock(p->mutex);
    if (p->free_num == 0) return nullptr;
    // The lowest-numbered free element is taken.
    int idx = cs_bit_get_1(p->free_map, int(p->elem_num));
    if (idx < 0) return nullptr;
    cs_bit_clr(p->free_map, idx);
    SysPoolBlock* b = p->elements[idx];
    // Marks a direct allocation; cs_sys_pool_malloc overwrites the module after this returns.
    b->module = CS_MEM_DIRECT_MODULE;
    // Both guards are rewritten on each allocation, so a guard damaged during an earlier use is
    // restored.
    b->head_sig = CS_MEM_HEAD_SIG;
    write_u32(data_of(b) + p->round_size, CS_MEM_TAIL_SIG);
    --p->free_num;
    // peak keeps the highest number of elements ever in use at once.
    if (p->elem_num - p->free_num > p->peak) p->peak = p->elem_num - p->free_num;
    return data_of(b);
}

void cs_mem_free_imp(void* data, const char* site, int line) { mem_free(data, site, line); }

// 0 for an unknown id or a pool not in use.
unsigned cs_pool_element_size_get(unsigned id) {
    MemPool* p = pool_of(id);
    return p && p->in_use ? p->elem_size : 0;
}

// ---- system pools ----

int sys_pool_ex_init(int fallback) {
    // Counted up pool by pool, so after a failure sys_pool_ex_num covers exactly the pools that
    // destroy_system_pools must remove.
    sys_pool_ex_num = 0;
    for (std::size_t k = 0; k < sys_pool_cfg.size(); ++k) {
        char name[CS_POOL_NAME_LEN];
        std::snprintf(name, sizeof name, "sys_pool_%d", int(k + 1));
        int id = 0;
        if (cs_mempool_create(&id, name, sys_pool_cfg[k].elem_size,
                              int(sys_pool_cfg[k].elem_num)) != 0) {
            cs_printf("\r\n Create %d bytes pool which total num is %d failed",
                      int(sys_pool_cfg[k].elem_size), int(sys_pool_cfg[k].elem_num));
            return -1;
        }
        sys_pool_ex_list[k] = std::uint16_t(id);
        sys_pool_ex_num = std::uint32_t(k + 1);
    }
    // The fallback setting is stored only after all classes were created.
    sys_pool_ex_more_flag = std::uint8_t(fallback);
    return 0;
}

void* cs_sys_pool_malloc(unsigned module, int size, const char* site, int line, int count) {
    // module must index one of the 22 sys_module_cfg entries.
    if (size <= 0 || module > 21) return nullptr;
    // Classes ascend, so a full class spills into the next larger one: size 100 skips 64 and tries
    // 128, then 256 if 128 has nothing free.
    for (std::uint32_t k = 0; k < sys_pool_ex_num; ++k) {
        if (sys_pool_cfg[k].elem_size < std::uint32_t(size)) continue;
        void* data = cs_mem_malloc_imp(sys_pool_ex_list[k], "cs_sys_pool_malloc", SYS_MALLOC_LINE);
        if (!data) continue;
        SysPoolBlock* b = cs_mem_block_of(data);
        b->line = std::uint16_t(line);
        b->module = std::uint16_t(module);
        b->name = site;
        // For a pool block the requested size is recorded; range_of buckets it for the account.
        b->length = std::uint32_t(size);
        // Counted only when count is nonzero; the matching free must pass the same flag, or the
        // counters drift.
        if (count) cs_updata_module_cfg(b, 1);
        return data;
    }
    if (!sys_pool_ex_more_flag) return nullptr;
    // For example, size 20001 gives 20004 plus CS_MEM_OVERHEAD bytes.
    std::uint32_t total = round4(std::uint32_t(size)) + std::uint32_t(CS_MEM_OVERHEAD);
    auto* b = static_cast<SysPoolBlock*>(std::malloc(total));
    if (!b) return nullptr;
    *b = SysPoolBlock{};
    b->head_sig = CS_MEM_HEAD_SIG;
    b->self = b;
    b->line = std::uint16_t(line);
    b->module = std::uint16_t(module);
    b->pool_id = 0;
    // A heap block records its whole size, which heap_block_good checks against the map.
    b->length = total;
    b->name = site;
    b->tick = cs_current_time();
    // The last 4 bytes lie at header + round_size, the same spot relative to the data as the tail
    // guard of a pool element.
    write_u32(reinterpret_cast<unsigned char*>(b) + total - sizeof(std::uint32_t), CS_MEM_TAIL_SIG);
    {
        std::lock_guard<std::mutex> g(heap_blocks_mx);
        // Registered before the pointer is returned, so any free of it can find it.
        heap_blocks[b] = total;
    }
    if (count) cs_updata_module_cfg(b, 1);
    return data_of(b);
}

void cs_sys_pool_free(void* data, const char* site, int line, int count) {
    if (!data) return;
    SysPoolBlock* b = cs_mem_block_of(data);
    int idx = -1;
    if (pool_holding(b, idx)) {
        // Copied before freeing: once the bit is set another thread may take the element and
        // rewrite its header, and the account must drop what was counted at allocation.
        SysPoolBlock before = *b;  // the account needs the header as allocated
        // The account drops the allocation only when the pool took the element back, so a repeated
        // free is not subtracted twice.
        if (mem_free(data, "cs_sys_pool_free", SYS_FREE_LINE) && count)
            cs_updata_module_cfg(&before, 0);
        return;
    }
    std::uint32_t size = 0;
    {
        std::lock_guard<std::mutex> g(heap_blocks_mx);
        // Lookup and erase happen in one locked step, so when two threads free one block only one
        // of them gets its size.
        auto it = heap_blocks.find(b);
        if (it != heap_blocks.end()) {
            size = it->second;
            heap_blocks.erase(it);
        }
    }
    if (size == 0) {  // not a live heap block: a second free or a damaged header
        cs_printf("\r\n %s %d free a invalid pool(%d)", site, line, 0);
        return;
    }
    // Checked with the size from the map; a damaged block is reported on the console and the
    // system log and then freed anyway.
    if (!heap_block_good(b, size)) {
        static constexpr const char* lines[] = {
            "***malloc block maybe corrupted***\n",
            "  malloc caller : module %d %s:%d\n",
            "  act ptr/size  : %p/0x%08x\n",
            "  free   caller : %s %d\n",
            "    ptr         : %p\n",
        };
        const char* who = b->name ? b->name : "";
        cs_printf(lines[0]);
        cs_printf(lines[1], int(b->module), who, int(b->line));
        cs_printf(lines[2], b->self, b->length);
        cs_printf(lines[3], site, line);
        cs_printf(lines[4], data);
        cs_sys_log("%s", lines[0]);
        cs_sys_log(lines[1], int(b->module), who, int(b->line));
        cs_sys_log(lines[2], b->self, b->length);
        cs_sys_log(lines[3], site, line);
        cs_sys_log(lines[4], data);
        // Restores the length counted at allocation, so the account subtracts what it added.
        b->length = size;
    }
    if (count) cs_updata_module_cfg(b, 0);
    std::free(b);
}

// Only registered heap blocks can pass; pool elements and unknown pointers print their header
// fields and return 0.
int is_block_good(void* data) {
    if (!data) return 0;
    const SysPoolBlock* b = cs_mem_block_of(data);
    std::uint32_t size = 0;
    {
        std::lock_guard<std::mutex> g(heap_blocks_mx);
        auto it = heap_blocks.find(b);
        if (it != heap_blocks.end()) size = it->second;
    }
    if (size == 0) {
        // The tail is shown as 0 because, without a registered size, the tail's position is
        // unknown.
        cs_printf("Head sig %08x Tail sig %08x pHead %p act_ptr %p\n", b->head_sig, 0u,
                  static_cast<const void*>(b), b->self);
        return 0;
    }
    return heap_block_good(b, size) ? 1 : 0;
}

// ---- usage account ----

SysModuleCfg* cs_module_get_by_id(int module) {
    // Entries without a pools array (before account_init or after exit) never match.
    for (auto& e : sys_module_cfg)
        if (e.pools && int(e.module) == module) return &e;
    return nullptr;
}

void cs_updata_module_cfg(const SysPoolBlock* h, int up) {
    // The direct-pool module 0xFFFF and any module past the table are skipped, as are all updates
    // while the account is not ready.
    if (h->module >= sys_module_cfg.size() || !account_ready) return;
    LayerLock lock(sys_module_cfg_mutex);
    SysModuleCfg* e = cs_module_get_by_id(h->module);
    if (!e) return;
    count(e->ranges[range_of(h->length)], up);
    if (up)
        e->bytes += h->length;
    else
        e->bytes -= std::min(e->bytes, h->length);
    // The site table is updated while sys_module_cfg_mutex is held.
    cs_updata_mem_stat(h, up);
    // Heap blocks have pool id 0 and no per-pool counter.
    if (h->pool_id != 0)
        for (std::uint32_t k = 0; k < sys_pool_ex_num; ++k)
            if (e->pools[k].pool_id == h->pool_id) count(e->pools[k].blocks, up);
}

// Sites are matched by name pointer, not text, so two equal strings at different addresses count
// as different sites.
void cs_updata_mem_stat(const SysPoolBlock* h, int up) {
    MemStatEntry* empty = nullptr;
    for (auto& s : mem_stat) {
        if (!s.in_use) {
            // The first free slot is remembered while the scan continues, so an existing entry
            // further down is still found before a new one is made.
            if (!empty) empty = &s;
            continue;
        }
        if (s.module == h->module && s.name == h->name && s.line == h->line) {
            if (up) {
                ++s.count;
            } else if (s.count > 0 && --s.count == 0) {
                s = MemStatEntry{0, 0xFFFF, 0, nullptr, 0, 0};
            }
            return;
        }
    }
    // A new entry starts at count 1; with the table full the allocation goes unrecorded, and a
    // free with no entry is ignored.
    if (up && empty) *empty = MemStatEntry{1, h->module, h->line, h->name, 1, 0};
}
