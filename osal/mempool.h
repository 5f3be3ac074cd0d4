// Chip-side memory pools: numbered pools of equal elements taken from a
// free-element bit map, every block guarded front and back; the nine system
// pools behind one allocator with heap fallback; the usage account per module
// and per allocation site, and the pool reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "osal/list.h"

constexpr std::uint32_t CS_MEM_HEAD_SIG = 0x12345678u;
constexpr std::uint32_t CS_MEM_TAIL_SIG = 0x87654321u;
constexpr std::uint16_t CS_MEM_DIRECT_MODULE = 0xFFFF;  // module of a direct pool allocation
constexpr std::size_t CS_POOL_NAME_LEN = 16;

// Hidden header in front of the caller's data of every pool element and
// heap-fallback block; the tail guard follows the data. Pointer fields are
// pointer-sized, so the header is larger than on a 32-bit host.
struct SysPoolBlock {
    std::uint32_t head_sig;     // CS_MEM_HEAD_SIG
    CsListNode links;           // heap-block list links (reserved)
    void* self;                 // heap block: its own address; pool element: null
    std::uint16_t index;        // pool element: index in its pool
    std::uint16_t line;         // line of the allocating caller
    std::uint16_t module;       // module id, 0xFFFF for a direct pool allocation
    std::uint16_t pool_id;      // 0: heap block
    std::uint32_t length;       // pool: requested length; heap: whole block size
    const char* name;           // allocating caller's name
    std::uint64_t tick;         // heap block: tick count at allocation
};

constexpr std::size_t CS_MEM_HEADER = sizeof(SysPoolBlock);
constexpr std::size_t CS_MEM_OVERHEAD = CS_MEM_HEADER + sizeof(std::uint32_t);

// Header of the block whose caller's data is `data`.
inline SysPoolBlock* cs_mem_block_of(void* data) {
    return reinterpret_cast<SysPoolBlock*>(static_cast<unsigned char*>(data) - CS_MEM_HEADER);
}

// One pool descriptor.
struct MemPool {
    std::uint16_t id;            // 1-based
    std::uint16_t in_use;
    std::uint32_t elem_num;
    std::uint32_t elem_size;     // as asked for
    std::uint32_t round_size;    // elem_size rounded up to a multiple of 4
    std::uint32_t free_num;
    std::uint32_t peak;
    std::uint32_t mutex;         // "pool_mutex_%d"
    char name[CS_POOL_NAME_LEN];
    SysPoolBlock** elements;     // elem_num blocks
    unsigned char* free_map;     // set bit: free element
    unsigned char* storage;      // the element blocks, `stride` bytes apart
    std::uint32_t stride;
};

extern MemPool* sys_mem_pool;
extern std::uint32_t sys_mempool_num;

// Pool layer.
int cs_mempool_init(unsigned count);
// Frees every pool and the account, so that cs_mempool_init starts afresh;
// called by cs_osal_core_init (blocks still held become invalid).
void cs_mempool_exit();
int cs_mempool_create(int* id, const char* name, unsigned elem_size, int count);
int cs_mempool_destroy(unsigned id);
void* cs_mem_malloc_imp(unsigned id, const char* site, int line);
void cs_mem_free_imp(void* data, const char* site, int line);
unsigned cs_pool_element_size_get(unsigned id);

// System pools.
struct SysPoolCfg {
    std::uint32_t elem_size;
    std::uint32_t elem_num;
};
constexpr std::size_t CS_SYS_POOL_NUM = 9;
constexpr std::array<SysPoolCfg, CS_SYS_POOL_NUM> sys_pool_cfg{{
    {64, 800}, {128, 800}, {256, 200}, {512, 100}, {1024, 200},
    {1600, 200}, {4096, 4}, {8192, 2}, {16384, 2},
}};
extern std::array<std::uint16_t, CS_SYS_POOL_NUM> sys_pool_ex_list;  // pool ids, class order
extern std::uint32_t sys_pool_ex_num;                                  // system pools created
extern std::uint8_t sys_pool_ex_more_flag;                             // heap fallback on

int sys_pool_ex_init(int fallback);
void* cs_sys_pool_malloc(unsigned module, int size, const char* site, int line, int count);
void cs_sys_pool_free(void* data, const char* site, int line, int count);
// 1 when the guards of a heap block are intact, else prints a report line and 0.
int is_block_good(void* data);

// Bit maps: bit n is byte n / 8 under 0x80 >> n % 8.
void cs_bit_set(unsigned char* map, int n);
void cs_bit_clr(unsigned char* map, int n);
int cs_bit_tst(const unsigned char* map, int n);
int cs_bit_get_1(const unsigned char* map, int bound);
int cs_bit_get_0(const unsigned char* map, int bound);
int cs_bit_map_full(const unsigned char* map, int bound);

// Usage account.
constexpr std::size_t CS_MEM_RANGE_NUM = 9;
constexpr std::size_t CS_MEM_STAT_NUM = 1024;

struct SysModulePoolCount {
    std::uint16_t pool_id;
    std::uint32_t blocks;
};

struct SysModuleCfg {
    std::uint32_t module;
    SysModulePoolCount* pools;   // sys_pool_ex_num pairs
    std::array<std::uint32_t, CS_MEM_RANGE_NUM> ranges;
    std::uint32_t bytes;
};

struct MemStatEntry {
    std::uint32_t in_use;
    std::uint16_t module;        // 0xFFFF while free
    std::uint16_t line;
    const char* name;
    std::uint32_t count;
    std::uint32_t monitor_count;
};

extern std::array<SysModuleCfg, 22> sys_module_cfg;
extern std::array<MemStatEntry, CS_MEM_STAT_NUM> mem_stat;
extern CsList mem_list;

void cs_updata_module_cfg(const SysPoolBlock* header, int up);
void cs_updata_mem_stat(const SysPoolBlock* header, int up);
SysModuleCfg* cs_module_get_by_id(int module);

// Reports.
const char* cs_pool_name_get(unsigned id);
unsigned cs_pool_number();
void cs_mempool_show(unsigned id);
void cs_osal_resource_show();
std::uint32_t cs_module_pool_blocks_get(const SysModuleCfg* entry, unsigned pool_id);
void cs_module_mem_stat_show(unsigned module);
void cs_sys_pool_usage_show(unsigned id);
void cs_sys_pool_show(unsigned id);
void cs_module_mem_show(unsigned module);
