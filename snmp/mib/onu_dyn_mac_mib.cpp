// The MAC addresses the ONUs learned on their UNIs, over SNMP:
// onuDynMacTable, one row per address, read from the ONUs at each load, and
// onuDynMacOperTable, one row per UNI of every bound ONU, whose action clears
// a vendor-extension ONU's UNI table.
//
// A load reads 16 ONUs side by side, each ONU's UNIs in turn, each read into
// a buffer of its own; it waits 6 s at most (a read still out then gives no
// rows and ends in the background) and keeps at most 8,192 addresses.
#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "onu/core/neighbours.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc_op.h"
#include "onu/vendor/tk.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/onu_tables.h"

namespace {

constexpr std::size_t kMacLen = 6;
constexpr std::size_t kMacAt = 4;  // in a private-OAM entry
constexpr int kReaders = 16;
constexpr std::size_t kAddressMax = 8192;
constexpr auto kLoadWait = std::chrono::seconds(6);

bool tk(std::uint8_t pon, std::uint8_t onu) { return qelOnuTkSupport(0, pon, onu) == 0; }

// A UNI's learned addresses, six bytes each; none when the read failed.
std::string uni_macs(std::uint8_t pon, std::uint8_t onu, std::uint8_t uni) {
    std::uint16_t count = 0;
    if (tk(pon, onu)) {
        std::vector<std::uint8_t> buf(std::size_t(ONU_MAC_TABLE_MAX) * kMacLen);
        if (qelOnuTkPortMacTblGet(0, pon, onu, uni, buf.data(), &count) != ONU_RSP_OK) return {};
        count = std::min(count, ONU_MAC_TABLE_MAX);
        return std::string(reinterpret_cast<const char*>(buf.data()), std::size_t(count) * kMacLen);
    }
    std::vector<std::uint8_t> buf(std::size_t(ONU_MAC_TABLE_MAX) * ONU_MAC_ENTRY_LEN);
    if (qelOnuUniMacTableGet(0, pon, onu, uni, buf.data(), ONU_MAC_TABLE_MAX, &count) != ONU_RSP_OK) return {};
    count = std::min(count, ONU_MAC_TABLE_MAX);
    std::string out;
    out.reserve(std::size_t(count) * kMacLen);
    for (std::size_t k = 0; k < count; ++k)
        out.append(reinterpret_cast<const char*>(buf.data()) + k * ONU_MAC_ENTRY_LEN + kMacAt, kMacLen);
    return out;
}

// One load's reads, shared with its readers, which may outlive the load.
struct MacLoad {
    struct Onu {
        std::uint8_t pon, onu, unis;
        bool done = false;
        std::vector<std::string> macs;  // per UNI
    };
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Onu> onus;  // PON and ONU ascending
    std::size_t next = 0;   // the first ONU no reader took
    int readers = 0;
    std::size_t addresses = 0;

    bool finished() const { return readers == 0 || (next >= onus.size() && all_done()); }
    bool all_done() const {
        for (std::size_t i = 0; i < next; ++i)
            if (!onus[i].done) return false;
        return true;
    }
};

// Takes the ONUs in order until none is left or the addresses read reach
// the limit: the ONUs after them would not be kept.
void mac_reader(const std::shared_ptr<MacLoad>& load) {
    std::unique_lock lk(load->mu);
    while (load->next < load->onus.size() && load->addresses < kAddressMax) {
        const std::size_t i = load->next++;
        const MacLoad::Onu o = load->onus[i];
        lk.unlock();
        std::vector<std::string> macs(o.unis);
        std::size_t n = 0;
        for (std::uint8_t u = 0; u < o.unis; ++u) {
            macs[u] = uni_macs(o.pon, o.onu, u);
            n += macs[u].size() / kMacLen;
        }
        lk.lock();
        load->onus[i].macs = std::move(macs);
        load->onus[i].done = true;
        load->addresses += n;
        load->cv.notify_all();
    }
    --load->readers;
    load->cv.notify_all();
}

// Reads every qualifying ONU's UNIs; the ONUs whose reads ended within the
// wait, in order (the others have none).
std::vector<MacLoad::Onu> macs_read() {
    auto load = std::make_shared<MacLoad>();
    for (std::uint8_t pon = 0; pon < ONU_PON_NUM; ++pon)
        for (std::uint8_t onu = 0; onu < ONU_PER_PON; ++onu) {
            if (onu_bind_state(pon, onu) == ONU_BIND_FREE) continue;
            // Found not to answer the private OAM: not asked while that lasts.
            if (OnuCfgCache* c = onuCfg[pon][onu].cache; c && ctc_field_get(c, kMacTableSupport) == CTC_SUPPORT_NO)
                continue;
            const std::uint8_t unis = qelOnuUniNum(0, pon, onu);
            if (unis != 0) load->onus.push_back({.pon = pon, .onu = onu, .unis = unis, .macs = {}});
        }
    if (load->onus.empty()) return {};
    const int readers = int(std::min<std::size_t>(kReaders, load->onus.size()));
    {
        std::lock_guard lk(load->mu);
        for (int r = 0; r < readers; ++r) {
            try {
                std::thread([load] {
                    pthread_setname_np(pthread_self(), "snmp_mac_read");
                    mac_reader(load);
                }).detach();
                ++load->readers;
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    if (load->readers == 0) {
        load->readers = 1;
        mac_reader(load);
    }
    std::unique_lock lk(load->mu);
    load->cv.wait_for(lk, kLoadWait, [&] { return load->finished(); });
    std::vector<MacLoad::Onu> out;
    for (MacLoad::Onu& o : load->onus)
        if (o.done) out.push_back(std::move(o));
    return out;
}

// ---- onuDynMacTable ----

const oid onuDynMacTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 10, 2};
const u_char onuDynMacTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};

const MibColumn onuDynMacTable_columns[] = {
    {.num = 2, .name = "onuDynMacAddr", .type = ASN_OCTET_STR, .max_size = kMacLen},
};

int onuDynMacTable_container_load(MibTableState& t) {
    bool any = false;
    std::size_t rows = 0;
    for (const MacLoad::Onu& o : macs_read()) {
        for (std::uint8_t u = 0; u < o.unis; ++u) {
            const std::string& macs = o.macs[u];
            for (std::size_t k = 0; k < macs.size() / kMacLen; ++k) {
                // The ONU may have gone meanwhile.
                const OnuCfgEntry& e = onuCfg[o.pon][o.onu];
                if (onu_bind_state(o.pon, o.onu) == ONU_BIND_FREE || u >= qelOnuUniNum(0, o.pon, o.onu) ||
                    e.firstLink == nullptr)
                    break;
                if (rows == kAddressMax) {
                    snmp_log(LOG_WARNING, "onuDynMacTable holds %zu addresses at most; the others are left out\n",
                             kAddressMax);
                    return MFD_RESOURCE_UNAVAILABLE;
                }
                const int rc = mib_table_row_add(
                    t, {mib_int(1), mib_int(o.pon + 1), mib_int(o.onu + 1), mib_int(u + 1), mib_int(long(k) + 1)},
                    {mib_str(std::string_view(macs).substr(k * kMacLen, kMacLen))});
                if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
                if (rc == MFD_SUCCESS) ++rows, any = true;
            }
        }
    }
    return any ? MFD_SUCCESS : MFD_ERROR;
}

const MibTableDef onuDynMacTable_def = {
    .name = "onuDynMacTable",
    .table_oid = onuDynMacTable_oid,
    .index_types = onuDynMacTable_index,
    .columns = onuDynMacTable_columns,
    .min_col = 2,
    .max_col = 2,
    .cache_timeout = 3,
    .container_load = onuDynMacTable_container_load,
};

MibTableState onuDynMacTable_state;

// ---- onuDynMacOperTable ----

const oid onuDynMacOperTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 10, 1};
const u_char onuDynMacOperTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};
constexpr long kNoOperation = 2, kClear = 3;
const long kOperations[] = {kNoOperation, kClear};

std::vector<MibValue> oper_row(const OnuRowPos&) { return {mib_int(kNoOperation)}; }

int onuDynMacOperTable_container_load(MibTableState& t) {
    return onu_rows_load(t, OnuRowNeed::bound, OnuRowPort::uni, oper_row);
}

// A clear goes to a vendor-extension ONU only: a CTC ONU has no way to
// clear its table, and the request fails rather than report a clear.
int onuDynMacOperation_commit(MibRowCtx& row, const MibValue& v) {
    if (v.num != kClear) return 0;
    const OnuRowPos p = onu_row_pos(row);
    if (!tk(p.pon, p.onu)) return 1;
    return qelOnuTkPortMacTblClear(p.slot, p.pon, p.onu, p.port) == ONU_RSP_OK ? 0 : 1;
}

const MibColumn onuDynMacOperTable_columns[] = {
    {.num = 1, .name = "onuDynMacOperation", .type = ASN_INTEGER, .writable = true, .enums = kOperations,
     .commit = onuDynMacOperation_commit},
};

const MibTableDef onuDynMacOperTable_def = {
    .name = "onuDynMacOperTable",
    .table_oid = onuDynMacOperTable_oid,
    .index_types = onuDynMacOperTable_index,
    .columns = onuDynMacOperTable_columns,
    .min_col = 1,
    .max_col = 1,
    .cache_timeout = 60,
    .write_steps = true,
    .read_only = false,
    .container_load = onuDynMacOperTable_container_load,
};

MibTableState onuDynMacOperTable_state;

} // namespace

void init_onuDynMacOperTable() { mib_table_init(onuDynMacOperTable_state, onuDynMacOperTable_def); }
void shutdown_onuDynMacOperTable() { mib_table_shutdown(onuDynMacOperTable_state); }
void init_onuDynMacTable() { mib_table_init(onuDynMacTable_state, onuDynMacTable_def); }
