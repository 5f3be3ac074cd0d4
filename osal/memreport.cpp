// Reports on the memory pools, the system pools and the usage account.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/module.h"
#include "osal/osal.h"
#include "osal/queue.h"
#include "osal/timer.h"

namespace {

constexpr char RULE79[] =
    "===============================================================================";

std::string rule(char c, int n) { return std::string(std::size_t(n), c); }

// At least 8 hex digits; wider addresses print in full.
std::string addr_text(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08" PRIxPTR, reinterpret_cast<std::uintptr_t>(p));
    return buf;
}

// Columns follow the header printed by cs_mempool_show; Addr-B and Addr-E span the elements
// pointer array, up to one past its last entry, and Used is elem_num - free_num.
void mempool_row(const MemPool& p) {
    const void* begin = p.elements;
    const void* end = p.elements + p.elem_num;
    cs_printf("\r\n %-5d%-16s%-8d%-6d%-6d%-6d%-6d%-13s%-13s", int(p.id), p.name,
              int(p.elem_size), int(p.elem_num), int(p.free_num), int(p.elem_num - p.free_num),
              int(p.peak), addr_text(begin).c_str(), addr_text(end).c_str());
}

// Labels indexed by range_of's bucket number, so entry r describes e.ranges[r].
constexpr const char* RANGE_HEADS[CS_MEM_RANGE_NUM] = {
    "[0   ~       64]", "[65  ~      128]", "[129 ~      256]",
    "[257 ~      512]", "[513 ~     1024]", "[1k  ~       2k]",
    "[2k  ~       4k]", "[4k  ~       8k]", "[8k  ~ Infinite]",
};

// every selects the form used when listing all modules: an extra monitor_count column and pauses
// between parts. Sections are numbered from 1, and the system-pool section appears only when
// system pools exist, so later section numbers shift by one.
void module_block(const SysModuleCfg& e, bool every) {
    const char* name = cs_sys_mod_desc_get(int(e.module));
    std::string diamonds;
    // 29 pairs make a 58-character border.
    for (int i = 0; i < 29; ++i) diamonds += "<>";
    cs_printf("\r\n %s", diamonds.c_str());
    if (every)
        cs_printf("\r\n [%s(%d) Totally used %d bytes]", name, int(e.module), int(e.bytes));
    else
        cs_printf("\r\n [%s(%d)Totally used %d bytes]", name, int(e.module), int(e.bytes));
    const std::string dash54 = rule('-', 54);
    cs_printf("\r\n %s", dash54.c_str());
    int section = 1;
    if (sys_pool_ex_num > 0) {
        cs_printf("\r\n  %d. Allocation in SYS-POOL Overview", section++);
        for (std::uint32_t k = 0; k < sys_pool_ex_num; ++k) {
            unsigned id = sys_pool_ex_list[k];
            cs_printf("\r\n   %20s(%10d bytes) : %-20d", cs_pool_name_get(id),
                      int(cs_pool_element_size_get(id)), int(cs_module_pool_blocks_get(&e, id)));
        }
        cs_printf("\r\n %s", dash54.c_str());
    }
    cs_printf("\r\n  %d. Allocation Length Details (bytes)", section++);
    for (std::size_t r = 0; r < CS_MEM_RANGE_NUM; ++r) {
        cs_printf("\r\n  %20s : %d", RANGE_HEADS[r], int(e.ranges[r]));
        // Pauses after buckets 3 and 8, splitting the list for the output device.
        if (every && (r == 3 || r == 8)) cs_thread_delay(20);
    }
    cs_printf("\r\n %s", dash54.c_str());
    if (every)
        cs_printf("\r\n  %d. Allocation Details -  function(line) : count  monitor_count",
                  section);
    else
        cs_printf("\r\n  %d. Allocation Details -  function(line) : count", section);
    // Site lines come from mem_stat, filtered to this module.
    cs_module_mem_stat_show(e.module);
    cs_printf("\r\n %s\r\n", diamonds.c_str());
    if (every) cs_thread_delay(20);
}

}  // namespace

// Returns the name even for a descriptor not in use; reports only system pool ids through it.
const char* cs_pool_name_get(unsigned id) {
    if (id == 0 || id > sys_mempool_num || !sys_mem_pool) return nullptr;
    return sys_mem_pool[id - 1].name;
}

unsigned cs_pool_number() {
    unsigned n = 0;
    for (std::uint32_t i = 0; i < sys_mempool_num; ++i) n += sys_mem_pool[i].in_use ? 1 : 0;
    return n;
}

// id 0 lists every pool in use; an id past the table prints nothing; an unused id prints the
// header but neither a row nor the closing rule.
void cs_mempool_show(unsigned id) {
    if (id > sys_mempool_num) return;
    cs_printf("\r\n%s", RULE79);
    cs_printf("\r\n Pid = pool id , E-n = element number , E-s = element size");
    cs_printf("\r\n Used = used number , Free = free number , Peek = peek value");
    cs_printf("\r\n Addr-B = start address , Addr-E = end address , Name = pool's name");
    cs_printf("\r\n%s", RULE79);
    cs_printf("\r\n %-5s%-16s%-8s%-6s%-6s%-6s%-6s%-13s%-13s", "Pid", "Name", "E-s", "E-n", "Free",
              "Used", "Peek", "Addr-B", "Addr-E");
    if (id != 0) {
        const MemPool& p = sys_mem_pool[id - 1];
        if (!p.in_use) return;
        mempool_row(p);
    } else {
        for (std::uint32_t i = 0; i < sys_mempool_num; ++i)
            if (sys_mem_pool[i].in_use) mempool_row(sys_mem_pool[i]);
    }
    cs_printf("\r\n%s", RULE79);
    cs_printf("\r\n\r\n");
}

void cs_osal_resource_show() {
    const std::string eq44 = rule('=', 44);
    cs_printf("\r\n%s", eq44.c_str());
    cs_printf("\r\n%-12s %-15s %-15s", "Type", "Max-number", "Current-number");
    cs_printf("\r\n%s", rule('-', 44).c_str());
    struct Row {
        const char* type;
        unsigned max;
        unsigned now;
    };
    // Mempool's maximum is the number of descriptors, its current value the descriptors in use.
    const Row rows[] = {
        {"Thread", CS_OSAL_MAX_THREAD, cs_thread_number()},
        {"Semaphore", CS_OSAL_MAX_COUNT_SEM, cs_semaphore_number()},
        {"Mutex", CS_OSAL_MAX_MUTEX, cs_mutex_number()},
        {"Queue", CS_OSAL_MAX_QUEUE, cs_queue_number()},
        {"Timer", CS_TIMER_MAX, unsigned(cs_timer_count())},
        {"Mempool", sys_mempool_num, cs_pool_number()},
    };
    for (const Row& r : rows) cs_printf("\r\n%-12s %-15d %-15d", r.type, int(r.max), int(r.now));
    cs_printf("\r\n%s", eq44.c_str());
    cs_printf("\r\n");
}

// 0 for a null entry, an entry with no pools array, or an id that is not a system pool.
std::uint32_t cs_module_pool_blocks_get(const SysModuleCfg* entry, unsigned pool_id) {
    if (!entry || !entry->pools) return 0;
    for (std::uint32_t k = 0; k < sys_pool_ex_num; ++k)
        if (entry->pools[k].pool_id == pool_id) return entry->pools[k].blocks;
    return 0;
}

void cs_module_mem_stat_show(unsigned module) {
    // Direct pool allocations never enter mem_stat, so only system allocator sites are listed.
    if (module >= CS_MOD_NUMBER) return;
    for (const MemStatEntry& s : mem_stat) {
        if (!s.in_use || s.module != module) continue;
        cs_printf("\r\n   %32s(%-5d) : %-8d %-8d", s.name ? s.name : "", int(s.line), int(s.count),
                  int(s.monitor_count));
    }
}

void cs_sys_pool_usage_show(unsigned id) {
    if (id == 0 || id > sys_mempool_num) return;
    const MemPool& p = sys_mem_pool[id - 1];
    cs_printf("\r\n --> %s (id:%d elem_size:%d elem_num:%d)", p.name, int(id), int(p.elem_size),
              int(p.elem_num));
    cs_printf("\r\n %s", rule('-', 54).c_str());
    // Only modules holding at least one element of this pool are listed.
    for (const SysModuleCfg& e : sys_module_cfg) {
        std::uint32_t blocks = cs_module_pool_blocks_get(&e, id);
        if (blocks)
            cs_printf("\r\n  %20s(%2d) : %-10d", cs_sys_mod_desc_get(int(e.module)), int(e.module),
                      int(blocks));
    }
    cs_printf("\r\n");
}

void cs_sys_pool_show(unsigned id) {
    cs_printf("\r\n System mempool's information:");
    cs_printf("\r\n%s", RULE79);
    if (sys_pool_ex_num == 0) {
        cs_printf("\r\n !!There isn't any system pool for current system");
        return;
    }
    if (id != 0) {
        cs_sys_pool_usage_show(id);
        return;
    }
    // Every system pool in class order, with a short pause after each.
    for (std::uint32_t k = 0; k < sys_pool_ex_num; ++k) {
        cs_sys_pool_usage_show(sys_pool_ex_list[k]);
        cs_thread_delay(10);
    }
}

void cs_module_mem_show(unsigned module) {
    cs_printf("\r\n%s", RULE79);
    cs_printf("\r\n system module memory information");
    cs_printf("\r\n%s", RULE79);
    // 0xFFFF lists every module with a nonzero byte total; any other value shows that one module,
    // or nothing when no entry has that id.
    if (module == 0xFFFF) {
        for (const SysModuleCfg& e : sys_module_cfg)
            if (e.pools && e.bytes != 0) module_block(e, true);
        return;
    }
    const SysModuleCfg* e = cs_module_get_by_id(int(module));
    if (e) module_block(*e, false);
}
