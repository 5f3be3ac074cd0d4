// The bring-up timeline (see timeline.h).
#include "onu/core/timeline.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "osal/queue.h"
#include "platform/host/host.h"

namespace {

// Indexed by the OnuStep value. The static_assert keeps this list as long as the enum.
constexpr const char* kStepNames[] = {"registered", "discovery", "loid",   "identify",
                                      "capability", "bind",      "version", "mactable",
                                      "configpush", "mngip",     "traffic", "online"};
static_assert(std::size(kStepNames) == std::size_t(OnuStep::Count));

// One step's marks in microseconds of the steady clock, 0 meaning unmarked. They are atomic
// because workers mark while the stop hook may be reading.
struct Times {
    std::atomic<std::int64_t> queued{0}, begin{0}, end{0};
    std::atomic<int> tid{0};
};

// Relaxed reads of this flag make every mark a single test while the timeline is off.
std::atomic<bool> g_on{false};
std::string g_path;
// A fixed slot for every PON, LLID and step, so marking never allocates.
Times g_times[ONU_PON_NUM][ONU_PER_PON][std::size_t(OnuStep::Count)];

std::int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns nullptr when the timeline is off or the port or LLID is out of range, which turns each
// mark into a no-op.
Times* slot(std::uint16_t port, std::uint16_t llid, OnuStep step) {
    if (!g_on.load(std::memory_order_relaxed) || port >= ONU_PON_NUM || llid >= ONU_PER_PON)
        return nullptr;
    return &g_times[port][llid][std::size_t(step)];
}

// One line per step that ran: port llid step queued begin end tid (us of
// the monotonic clock, 0 when not marked).
void write_table() {
    std::string text = "# port llid step queued_us begin_us end_us tid\n";
    char line[160];
    for (int p = 0; p < ONU_PON_NUM; ++p)
        for (int l = 0; l < ONU_PER_PON; ++l)
            for (std::size_t s = 0; s < std::size_t(OnuStep::Count); ++s) {
                const Times& t = g_times[p][l][s];
                // Slots never queued or begun are skipped, so an end mark alone is never written.
                if (!t.begin && !t.queued) continue;
                std::snprintf(line, sizeof line, "%d %d %s %lld %lld %lld %d\n", p, l, kStepNames[s],
                              static_cast<long long>(t.queued.load()), static_cast<long long>(t.begin.load()),
                              static_cast<long long>(t.end.load()), t.tid.load());
                text += line;
            }
    // Runs once, from the queue stop hook registered by onu_timeline_init.
    host_write_file_atomic(g_path, text);
}

}  // namespace

void onu_timeline_init() {
    const char* path = std::getenv("QEL_ONU_TIMELINE");
    // Only the first call with a non-empty path turns the timeline on and registers the hook.
    // Later calls change nothing.
    if (!path || !*path || g_on.load()) return;
    g_path = path;
    g_on = true;
    cs_queue_stop_hook_add(write_table);
}

void onu_timeline_queued(std::uint16_t port, std::uint16_t llid, OnuStep step) {
    if (Times* t = slot(port, llid, step)) t->queued = now_us();
}

void onu_timeline_begin(std::uint16_t port, std::uint16_t llid, OnuStep step) {
    if (Times* t = slot(port, llid, step)) {
        t->begin = now_us();
        // Clearing the end means a step that runs again never shows the end of its earlier run
        // after its new beginning.
        t->end = 0;
        t->tid = int(::gettid());
    }
}

void onu_timeline_end(std::uint16_t port, std::uint16_t llid, OnuStep step) {
    if (Times* t = slot(port, llid, step)) t->end = now_us();
}

// The flag is tested before the LLID lookup (device 0), so that lookup costs nothing while the
// timeline is off.
void onu_timeline_begin_onu(std::uint8_t pon, std::uint8_t onu, OnuStep step) {
    if (g_on.load(std::memory_order_relaxed))
        onu_timeline_begin(pon, qelGetLlidByOnuId(0, pon, onu), step);
}

void onu_timeline_end_onu(std::uint8_t pon, std::uint8_t onu, OnuStep step) {
    if (g_on.load(std::memory_order_relaxed)) onu_timeline_end(pon, qelGetLlidByOnuId(0, pon, onu), step);
}
