// The engine's memory pool: one block taken once, first-fit allocation over an
// address-ordered free list, guard words, and neighbour merging on release.
#include <cstdlib>
#include <cstring>

#include "cli/engine/cli_rtl.h"

namespace {

// Pool layout (offsets into the block): the list head {size 0, next} at 0,
// blocks from 8 on. A free block is {size, next offset}; an allocated one is
// {size, payload..., guard}. Offsets stand in for pointers so the headers stay
// 8 bytes; offset 0 (the head) means "none" as a successor.
struct Pool {
    unsigned char* raw = nullptr;   // heap block
    unsigned char* base = nullptr;  // pool start, placed so payloads are 8-aligned
    std::uint32_t inUse = 0;
    PosixMutex sem = nullptr;
    std::uint32_t reserve = 0;
    std::uint32_t total = 0;  // 75,000 plus the script session's reserve
};
Pool gPool;
thread_local int tReserveUse = 0;

constexpr std::uint32_t kHead = 0;
constexpr std::uint32_t kFirst = 8;

std::uint32_t rd(std::uint32_t off) {
    std::uint32_t v;
    std::memcpy(&v, gPool.base + off, 4);
    return v;
}
void wr(std::uint32_t off, std::uint32_t v) { std::memcpy(gPool.base + off, &v, 4); }

// The size sits first in free and allocated blocks alike, so a block that is
// released twice still shows its size and is caught by the overlap test.
std::uint32_t size_of(std::uint32_t blk) { return rd(blk); }
std::uint32_t next_of(std::uint32_t blk) { return rd(blk + 4); }
void set_next(std::uint32_t blk, std::uint32_t next) { wr(blk + 4, next); }
void set_free(std::uint32_t blk, std::uint32_t next, std::uint32_t size) {
    wr(blk, size);
    wr(blk + 4, next);
}

std::uint32_t free_bytes() { return gPool.total - kFirst - gPool.inUse; }

struct PoolLock {
    PoolLock() { Posix_MutexWait(gPool.sem); }
    ~PoolLock() { Posix_MutexRelease(gPool.sem); }
};

void log_message(int code) {
    const char* text = nullptr;
    MsgHdlr_RetrieveOpenControlMessage(code, &text);
    Posix_LogError(4, text);
}

}  // namespace

int MemMgr_Init() {
    if (gPool.base) return 0;
    if (!gPool.sem && Posix_MutexCreate(&gPool.sem) != 0) return POSIX_SEM_CREATE;
    // The reserve for a script session comes on top of the pool proper, so
    // the interactive sessions keep the whole 75,000 bytes.
    std::uint32_t total = MEMMGR_POOL_SIZE + ((gPool.reserve + 7) & ~7u);
    auto* raw = static_cast<unsigned char*>(std::malloc(total + 8));
    if (!raw) return MEMMGR_NO_BLOCK;
    gPool.raw = raw;
    gPool.total = total;
    // malloc gives 16-aligned memory: base at +4 puts every payload
    // (block + 4, blocks at multiples of 8 from base + 8) on 8 bytes.
    gPool.base = raw + 4;
    std::memset(gPool.base, 0, total);
    set_free(kHead, kFirst, 0);
    set_free(kFirst, 0, total - kFirst);
    gPool.inUse = 0;
    return 0;
}

void MemMgr_Shutdown() {
    std::free(gPool.raw);
    gPool.raw = gPool.base = nullptr;
    gPool.inUse = 0;
    gPool.total = 0;
}

int MemMgr_Allocate(std::uint32_t bytes, void** out) {
    if (bytes == 0) return MEMMGR_ZERO;
    if (!gPool.base) return MEMMGR_NO_POOL;
    if (next_of(kHead) == 0) return MEMMGR_EXHAUSTED;
    if (bytes > gPool.total) return MEMMGR_EXHAUSTED;
    std::uint32_t size = MemMgr_BlockSize(bytes);
    if (tReserveUse == 0 && gPool.reserve && free_bytes() < size + gPool.reserve)
        return MEMMGR_EXHAUSTED;
    gPool.inUse += size;
    std::uint32_t prev = kHead;
    for (std::uint32_t blk = next_of(kHead); blk; prev = blk, blk = next_of(blk)) {
        std::uint32_t bsize = size_of(blk);
        if (bsize < size) continue;
        if (bsize == size) {
            set_next(prev, next_of(blk));
        } else {
            std::uint32_t rest = blk + size;
            set_free(rest, next_of(blk), bsize - size);
            set_next(prev, rest);
        }
        wr(blk, size);
        wr(blk + size - 4, MEMMGR_GUARD);
        *out = gPool.base + blk + 4;
        return 0;
    }
    gPool.inUse -= size;
    return MEMMGR_EXHAUSTED;
}

int MemMgr_Release(void* address) {
    if (!gPool.base) return MEMMGR_NO_POOL;
    auto* a = static_cast<unsigned char*>(address);
    if (!a || a < gPool.base + kFirst + 4 || a > gPool.base + gPool.total - 8)
        return MEMMGR_BAD_ADDRESS;
    std::uint32_t blk = static_cast<std::uint32_t>(a - gPool.base) - 4;
    std::uint32_t size = rd(blk);
    // Beyond the published checks: a size that is not a block size or runs
    // past the pool is refused before the guard word is read.
    if (size == 0 || size > gPool.total || (size & 7) || size < 16 || blk + size > gPool.total)
        return MEMMGR_BAD_SIZE;
    if (rd(blk + size - 4) != MEMMGR_GUARD) return MEMMGR_GUARD_SPOILT;
    std::uint32_t r = kHead;
    while (next_of(r) && next_of(r) < blk) r = next_of(r);
    std::uint32_t s = next_of(r);
    if (r != kHead && r + size_of(r) > blk) return MEMMGR_OVERLAP;
    if (s && blk + size > s) return MEMMGR_OVERLAP;
    if (s == blk) return MEMMGR_OVERLAP;
    std::uint32_t merged;
    if (r == kHead || r + size_of(r) != blk) {
        set_free(blk, s, size);
        set_next(r, blk);
        merged = blk;
    } else {
        wr(r, size_of(r) + size);
        merged = r;
    }
    if (s && merged + size_of(merged) == s) {
        std::uint32_t after = next_of(s);
        wr(merged, size_of(merged) + size_of(s));
        set_next(merged, after);
    }
    gPool.inUse -= size;
    return 0;
}

std::uint32_t MemMgr_GetMemoryUsage() { return gPool.inUse; }

void MemMgr_SetReserve(std::uint32_t bytes) {
    if (gPool.sem) {
        PoolLock lock;
        gPool.reserve = bytes;
    } else {
        gPool.reserve = bytes;
    }
}
std::uint32_t MemMgr_GetReserve() { return gPool.reserve; }

CliPoolReserveUse::CliPoolReserveUse() { ++tReserveUse; }
CliPoolReserveUse::~CliPoolReserveUse() { --tReserveUse; }

void* CLI_MALLOC(std::size_t bytes) {
    void* out = nullptr;
    int rc;
    if (!gPool.sem) {
        rc = MEMMGR_NO_POOL;
    } else {
        PoolLock lock;
        rc = bytes > gPool.total ? MEMMGR_EXHAUSTED
                                      : MemMgr_Allocate(static_cast<std::uint32_t>(bytes), &out);
    }
    if (rc != 0) {
        log_message(MEMMGR_EXHAUSTED);
        return nullptr;
    }
    return out;
}

void* CLI_CALLOC(std::size_t count, std::size_t size) {
    if (size && count > (MEMMGR_POOL_SIZE * 2) / size) {
        log_message(MEMMGR_EXHAUSTED);
        return nullptr;
    }
    void* p = CLI_MALLOC(count * size);
    if (p) std::memset(p, 0, count * size);
    return p;
}

int CLI_FREE(void* address) {
    int rc;
    if (!gPool.sem) {
        rc = MEMMGR_NO_POOL;
    } else {
        PoolLock lock;
        rc = MemMgr_Release(address);
    }
    if (rc != 0) log_message(MEMMGR_BAD_ADDRESS);
    return rc;
}
