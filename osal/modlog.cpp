// Module log: console messages by module and level, the record store and
// hex dumps.
#include "osal/modlog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/osal.h"
#include "osal/queue.h"

namespace {

// Marks the logger queue as absent; cs_log_thread_entry returns at once while queue holds this
// value.
constexpr std::uint32_t NO_QUEUE = 0xFFFFFFFFu;

// Sets up a fresh start. Print level 7 on every module means only level-7 messages reach the
// console. Record level 4 means cs_log_process files levels 4 to 7 and frees the rest. Capacity
// takes the default of 1024 records.
SysLogCtrl initial_ctrl() {
    SysLogCtrl c{};
    c.capacity = CS_LOG_DEFAULT_CAPACITY;
    c.mutex = 0;
    c.queue = NO_QUEUE;  // the logger queue is not created
    c.print_level.fill(7);
    c.record_level.fill(4);
    cs_lst_init(&c.records, nullptr);
    return c;
}

// Guards the record list (the layer's log mutex is not created).
std::mutex log_mx;

// A 78-character rule printed above each hex dump and above each dump header.
constexpr char RULE78[] =
    "==============================================================================";

// Both values are unsigned, so a negative int converted by the caller becomes large and fails the
// test; any module from CS_MOD_NUMBER up and any level above 7 is refused.
bool valid(unsigned module, unsigned level) {
    return module < CS_MOD_NUMBER && level <= CS_LOG_LEVEL_MAX;
}

// The cast holds only while node stays the first member of CsLogRecord, so a list node's address
// is its record's address.
CsLogRecord* rec_of(CsListNode* n) { return reinterpret_cast<CsLogRecord*>(n); }

// Records return to the system pool here whether they are dropped by level, evicted for capacity
// or cleared.
void free_record(CsLogRecord* r) { cs_sys_pool_free(r, "cs_log_free", __LINE__, 1); }

// Shows the selected records, pausing 10 ms after each one whose running
// number is not a multiple of 50 (before it when pause_first).
template <typename Pick>
void show_walk(bool from_tail, unsigned limit, bool pause_first, Pick pick) {
    // The lock is held for the whole walk, including the 10 ms pauses, so filing and clearing wait
    // until the listing ends. limit counts matches, not nodes visited.
    std::lock_guard<std::mutex> g(log_mx);
    unsigned shown = 0;
    CsList* l = &sys_log_ctrl.records;
    for (CsListNode* n = from_tail ? cs_lst_last(l) : cs_lst_first(l); n && shown < limit;
         n = from_tail ? cs_lst_prev(n) : cs_lst_next(n)) {
        const CsLogRecord* r = rec_of(n);
        if (!pick(r)) continue;
        ++shown;
        // With 120 matches, every record except the 50th and 100th gets a pause.
        bool pause = shown % 50 != 0;
        if (pause && pause_first) cs_thread_delay(10);
        cs_log_show(r);
        if (pause && !pause_first) cs_thread_delay(10);
    }
}

template <typename Pick>
void clear_walk(Pick pick) {
    std::lock_guard<std::mutex> g(log_mx);
    CsList* l = &sys_log_ctrl.records;
    CsListNode* n = cs_lst_first(l);
    while (n) {
        // The next node is read before the current one is unlinked and freed, because its links
        // cannot be read after free_record.
        CsListNode* next = cs_lst_next(n);
        if (pick(rec_of(n))) {
            cs_lst_delete(l, n);
            free_record(rec_of(n));
        }
        n = next;
    }
}

}  // namespace

// Levels and capacity are read and written without log_mx; only the record list is guarded.
SysLogCtrl sys_log_ctrl = initial_ctrl();

// Drains and frees every filed record, then restores the starting levels and queue. Capacity 0
// selects the default of 1024. Always returns 0.
int cs_log_init(unsigned capacity) {
    std::lock_guard<std::mutex> g(log_mx);
    while (CsListNode* n = cs_lst_get(&sys_log_ctrl.records)) free_record(rec_of(n));
    sys_log_ctrl = initial_ctrl();
    sys_log_ctrl.capacity = capacity == 0 ? CS_LOG_DEFAULT_CAPACITY : capacity;
    return 0;
}

void cs_log_msg(unsigned level, unsigned module, const char* fmt, ...) {
    // An invalid module or level ends the call before any formatting.
    if (!valid(module, level)) return;
    char buf[512] = {};
    va_list ap;
    va_start(ap, fmt);
    // Text longer than 511 characters is cut, and buf stays NUL-terminated.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Messages are printed here but never filed; a level below the module's print level is dropped
    // after formatting.
    if (level < sys_log_ctrl.print_level[module]) return;
    cs_printf("\r\n[%lld:%s:%d] %s", static_cast<long long>(cs_current_time()),
              cs_sys_mod_desc_get(int(module)), int(level), buf);
}

CsLogRecord* cs_log_record_new(unsigned level, unsigned module, const char* text) {
    if (!text) text = "";
    std::size_t len = std::strlen(text);
    // The block spans the fixed fields up to text, then the text and its terminator; "abc" needs
    // offsetof(text) plus 4 bytes. A null text is stored as an empty string.
    std::size_t size = offsetof(CsLogRecord, text) + len + 1;
    // The pool takes an int size, so a size beyond the int range is refused rather than wrapped
    // negative.
    if (size > 0x7FFFFFFF) return nullptr;
    auto* r = static_cast<CsLogRecord*>(
        cs_sys_pool_malloc(CS_MOD_OSAL, int(size), "cs_log_record_new", __LINE__, 1));
    if (!r) return nullptr;
    r->node = CsListNode{};
    // Only the low 32 bits of the current time are kept.
    r->tick = std::uint32_t(cs_current_time());
    r->level = level;
    r->module = module;
    std::memcpy(r->text, text, len + 1);
    return r;
}

// Takes ownership of record, which ends either freed or in the list. Printing and filing are
// separate tests. With print level 7 and record level 4, a level-5 record is filed without
// printing, and a level-7 record is both printed and filed.
void cs_log_process(CsLogRecord* record) {
    if (!record) return;
    if (!valid(record->module, record->level)) {
        free_record(record);
        return;
    }
    if (record->level >= sys_log_ctrl.print_level[record->module]) cs_log_show(record);
    if (record->level < sys_log_ctrl.record_level[record->module]) {
        free_record(record);
        return;
    }
    std::lock_guard<std::mutex> g(log_mx);
    CsList* l = &sys_log_ctrl.records;
    // When the list is full, the record cs_lst_get hands back is freed before the new one is
    // added, so the count stays at capacity.
    if (cs_lst_count(l) >= sys_log_ctrl.capacity) {
        if (CsListNode* oldest = cs_lst_get(l)) free_record(rec_of(oldest));
    }
    cs_lst_add(l, &record->node);
}

// Once a queue is set, this loops for ever. Each address taken from the queue is a record passed
// to cs_log_process; null addresses are skipped. Failures go to retry and the loop waits again.
void cs_log_thread_entry(void*) {
    if (sys_log_ctrl.queue == NO_QUEUE) return;  // no logger queue in this system
    CsQueueRetry retry("log get msg");
    for (;;) {
        void* addr = nullptr;
        const std::int32_t rc = cs_queue_get_addr(sys_log_ctrl.queue, &addr, -1);
        if (rc != 0) {
            retry.failed(rc);
            continue;
        }
        retry.ok();
        if (addr) cs_log_process(static_cast<CsLogRecord*>(addr));
    }
}

unsigned cs_log_count() {
    std::lock_guard<std::mutex> g(log_mx);
    return cs_lst_count(&sys_log_ctrl.records);
}

// Leading CR and LF bytes are printed before the stamp, so "\r\nboot" becomes "\r\n[" plus the
// tick in eight hex digits, module name and level, then "] boot". Output past 255 characters is
// cut.
void cs_log_show(const CsLogRecord* record) {
    if (!record) return;
    const char* text = record->text;
    std::size_t lead = 0;
    while (text[lead] == '\r' || text[lead] == '\n') ++lead;
    char line[256];
    std::snprintf(line, sizeof line, "%.*s[%08x:%s:%d] %s", int(lead), text, record->tick,
                  cs_sys_mod_desc_get(int(record->module)), int(record->level), text + lead);
    cs_printf("%s", line);
}

void cs_log_show_all() {
    show_walk(false, ~0u, false, [](const CsLogRecord*) { return true; });
}

// Walks backward from the last node, so the n records come out last first.
void cs_log_show_last(unsigned n) {
    show_walk(true, n, false, [](const CsLogRecord*) { return true; });
}

void cs_log_show_first(unsigned n) {
    show_walk(false, n, false, [](const CsLogRecord*) { return true; });
}

void cs_log_show_by_modid(unsigned module) {
    show_walk(false, ~0u, false, [module](const CsLogRecord* r) { return r->module == module; });
}

void cs_log_show_by_level(unsigned level) {
    // Only this listing pauses before each record rather than after.
    show_walk(false, ~0u, true, [level](const CsLogRecord* r) { return r->level == level; });
}

void cs_log_print_level_set(unsigned module, unsigned level) {
    // An out-of-range module or level leaves the setting unchanged.
    if (valid(module, level)) sys_log_ctrl.print_level[module] = level;
}

void cs_log_record_level_set(unsigned module, unsigned level) {
    if (valid(module, level)) sys_log_ctrl.record_level[module] = level;
}

void cs_log_print_level_set_all(unsigned level) {
    if (level <= CS_LOG_LEVEL_MAX) sys_log_ctrl.print_level.fill(level);
}

void cs_log_record_level_set_all(unsigned level) {
    if (level <= CS_LOG_LEVEL_MAX) sys_log_ctrl.record_level.fill(level);
}

int cs_log_print_level_get(unsigned module) {
    // -1 marks a module id out of range.
    return module < CS_MOD_NUMBER ? int(sys_log_ctrl.print_level[module]) : -1;
}

int cs_log_record_level_get(unsigned module) {
    return module < CS_MOD_NUMBER ? int(sys_log_ctrl.record_level[module]) : -1;
}

void cs_log_clear_all() {
    clear_walk([](const CsLogRecord*) { return true; });
}

void cs_log_clear_by_modid(unsigned module) {
    clear_walk([module](const CsLogRecord* r) { return r->module == module; });
}

void cs_log_clear_by_level(unsigned level) {
    clear_walk([level](const CsLogRecord* r) { return r->level == level; });
}

// Level -1 lists every module's print level and ignores module. Module -1 with a valid level sets
// all modules. Otherwise both must be in range: (3, 2) sets module 2 to level 3, while (3, 40)
// prints the invalid message.
void cs_log_level_cmd(int level, int module) {
    if (level == -1) {
        for (unsigned m = 0; m < CS_MOD_NUMBER; ++m)
            cs_printf("mod %02d: logging print level %1d\n", int(m),
                      int(sys_log_ctrl.print_level[m]));
    } else if (module == -1) {
        if (level >= 0 && level <= int(CS_LOG_LEVEL_MAX))
            cs_log_print_level_set_all(unsigned(level));
        else
            cs_printf("invalid logging print level %1d\n", level);
    } else if (module >= 0 && module < int(CS_MOD_NUMBER) && level >= 0 &&
               level <= int(CS_LOG_LEVEL_MAX)) {
        cs_log_print_level_set(unsigned(module), unsigned(level));
    } else {
        cs_printf("invalid mod id and level: %d %d\n", module, level);
    }
}

// Prints 16 bytes per line: the address, hex pairs with an extra space after the eighth, padding,
// then a character column. Padding keeps a short line as wide as a full one: 4 bytes give 12 hex
// characters, 1 space for the missing middle gap and 36 spaces, 49 in all. Null data or a length
// of 0 prints only the rule and the closing line break.
void cs_buf_print(const char* data, int length) {
    cs_printf("\r\n%s", RULE78);
    for (int off = 0; data && off < length; off += 16) {
        const auto* p = reinterpret_cast<const unsigned char*>(data + off);
        int n = std::min(16, length - off);
        std::string line;
        char cell[32];
        std::snprintf(cell, sizeof cell, "\r\n%08lx: ",
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)));
        line += cell;
        for (int i = 0; i < n; ++i) {
            std::snprintf(cell, sizeof cell, "%02x ", p[i]);
            line += cell;
            if (i == 7) line += ' ';
        }
        if (n < 16) {
            if (n < 8) line += ' ';
            for (int i = n; i < 16; ++i) line += "   ";
        }
        line += "; ";
        for (int i = 0; i < 16; ++i) {
            // Bytes of 128 and above turn negative as signed char, so they show as '.' along with
            // control bytes and 127. Pad positions of a short line read as 0 and show as '.' too.
            auto c = static_cast<signed char>(i < n ? p[i] : 0);
            line += (c < 32 || c == 127) ? '.' : char(c);
        }
        cs_printf("%s", line.c_str());
    }
    cs_printf("\r\n");
}

// Prints the rule, a header with tick, module name and level, then the dump, which opens with its
// own rule.
void cs_log_buf_dump(unsigned level, unsigned module, const char* data, int length) {
    cs_printf("\r\n%s", RULE78);
    cs_printf("\r\n%08x: module=%s , level=%d", std::uint32_t(cs_current_time()),
              cs_sys_mod_desc_get(int(module)), int(level));
    cs_buf_print(data, length);
}
