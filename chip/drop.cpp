// Counted, rate-limited drops of the chip channel.
#include "chip/drop.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>

#include "osal/cs_time.h"
#include "osal/modlog.h"

namespace {

// Where a reason's line goes: Console prints with cs_printf, ModuleLog logs at level 3 under
// CS_MOD_SC, and TransferLog logs at level 6 under CS_MOD_L2FTP.
enum class Sink : std::uint8_t { Console, ModuleLog, TransferLog };

// One row per ChipDrop value; name is also what the held-count line and the dump print.
struct DropRow {
    const char* name;
    const char* text;  // printf format with at most one number
    Sink sink;         // Console: texts the channel has always printed
    bool every = false;  // the transfer's own lines: each one logged
};

// Indexed by the ChipDrop value, so the rows must follow the enum's order. Only the Console and
// ModuleLog sinks add a held-count line; every TransferLog row is marked every, so it never holds
// lines.
constexpr std::array<DropRow, std::size_t(ChipDrop::Count)> kRows{{
    {"frame-short", "drop frame: shorter than its header (%u bytes)\n", Sink::ModuleLog},
    {"frame-internal-class", "drop frame: internal class %u from the link\n", Sink::ModuleLog},
    {"frame-stranger", "drop frame: class %u from an unregistered chip\n", Sink::ModuleLog},
    {"frame-unknown-class", "drop frame: unknown class %u\n", Sink::ModuleLog},
    {"ess-short", "drop ESS message: %u bytes\n", Sink::ModuleLog},
    {"rsp-unmatched", "found no req record!\n", Sink::Console},
    {"event-short", "drop event: %u bytes\n", Sink::ModuleLog},
    {"event-unknown-chip", "drop event: no record of device %u\n", Sink::ModuleLog},
    {"event-unhandled", "drop event: no handler for event %u\n", Sink::ModuleLog},
    {"control-short", "drop control message: %u bytes\n", Sink::ModuleLog},
    {"control-unknown-chip", "drop control message: unknown chip\n", Sink::ModuleLog},
    {"hello-bad-port", "Invalid Hello packet: mgmt port 0x%08x\n", Sink::Console},
    {"hello-short", "drop hello: %u bytes\n", Sink::ModuleLog},
    {"hello-not-for-us", "drop hello: for another host\n", Sink::ModuleLog},
    {"port-pkt-short", "drop port packet: %u bytes\n", Sink::ModuleLog},
    {"port-pkt-unclaimed", "drop port packet: no callback took it (port %u)\n", Sink::ModuleLog},
    {"l2ftp-bad-port", "Invalid l2ftp packet: mgmt port 0x%08x\n", Sink::Console, true},
    {"l2ftp-short", "drop l2ftp frame: %u bytes\n", Sink::ModuleLog},
    {"l2ftp-no-olt-record", "l2ftp: cannot find olt record, opcode %d\n", Sink::TransferLog, true},
    {"l2ftp-no-onu-record", "l2ftp: cannot find onu record, opcode %d\n", Sink::Console, true},
    {"l2ftp-unexpected", "l2ftp: unexpected opcode\n", Sink::TransferLog, true},
    {"rx-queue-full", "rx pkt put to queue failed, 0x%x\n", Sink::Console},
}};

using Clock = std::chrono::steady_clock;
constexpr auto kLogInterval = std::chrono::seconds(1);

// Per-reason state. count is atomic and bumped outside the lock, so chip_drop_count reads it
// without locking; mu guards last, logged and held.
struct DropState {
    std::atomic<std::uint64_t> count{0};
    std::mutex mu;
    Clock::time_point last{};
    // False until the first line, so the first drop of a reason is logged whatever last holds.
    bool logged = false;
    std::uint64_t held = 0;  // lines held back since the last one
};

// A function-local static built on its first call, so a drop reported while other statics are
// being initialised still finds it.
std::array<DropState, std::size_t(ChipDrop::Count)>& states() {
    static std::array<DropState, std::size_t(ChipDrop::Count)> s;
    return s;
}

}  // namespace

// Out-of-range reasons are ignored. The decision to log and the held count are taken under the
// reason's lock, and printing happens after it is released, so other threads dropping for the same
// reason don't wait on the output.
void chip_drop(ChipDrop reason, std::uint32_t value) {
    if (reason >= ChipDrop::Count) return;
    const DropRow& row = kRows[std::size_t(reason)];
    DropState& st = states()[std::size_t(reason)];
    st.count.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t held;
    {
        std::lock_guard lk(st.mu);
        const auto now = Clock::now();
        // Rows marked every skip the limit and never hold lines.
        if (!row.every && st.logged && now - st.last < kLogInterval) {
            ++st.held;
            return;
        }
        st.logged = true;
        st.last = now;
        // Held is copied and cleared together, so each held line is reported once, in the next
        // logged line.
        held = st.held;
        st.held = 0;
    }
    if (row.sink == Sink::Console) {
        // Every text gets value as unsigned; a text without a place for it ignores the extra
        // argument.
        cs_printf(row.text, unsigned(value));
        if (held) cs_printf("(%llu more %s)\n", static_cast<unsigned long long>(held), row.name);
    } else if (row.sink == Sink::TransferLog) {
        cs_log_msg(6, CS_MOD_L2FTP, row.text, unsigned(value));
    } else {
        cs_log_msg(3, CS_MOD_SC, row.text, unsigned(value));
        if (held)
            cs_log_msg(3, CS_MOD_SC, "(%llu more %s)\n", static_cast<unsigned long long>(held),
                       row.name);
    }
}

// Returns every reason to its start state, so the next drop of each one is logged at once.
void chip_drop_reset() {
    for (DropState& st : states()) {
        std::lock_guard lk(st.mu);
        st.count = 0;
        st.last = {};
        st.logged = false;
        st.held = 0;
    }
}

std::uint64_t chip_drop_count(ChipDrop reason) {
    if (reason >= ChipDrop::Count) return 0;
    return states()[std::size_t(reason)].count.load(std::memory_order_relaxed);
}

// Returns "?" rather than null out of range, so the result can go straight into a format.
const char* chip_drop_name(ChipDrop reason) {
    return reason < ChipDrop::Count ? kRows[std::size_t(reason)].name : "?";
}

// Each count is read separately with a relaxed load, so the figures are not one consistent moment
// while drops continue.
void chip_drop_dump() {
    cs_printf("chip channel drops:\n");
    for (std::size_t i = 0; i < kRows.size(); ++i)
        cs_printf("  %-22s %llu\n", kRows[i].name,
                  static_cast<unsigned long long>(chip_drop_count(ChipDrop(i))));
}
