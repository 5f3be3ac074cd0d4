// Port counters of vendor-extension ONUs and their history: per UNI, on
// request, the increase of both counter sets over each period, sampled by
// the housekeeping thread.
#include "onu/vendor/tk_stats.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "onu/core/tables.h"
#include "onu/ctc/ctc_op.h"
#include "onu/vendor/tk_decode.h"
#include "onu/vendor/tk_rows.h"
#include "platform/host/bytes.h"

namespace {

// The descriptors behind the first of each read (branch 0x07 each).
constexpr std::uint16_t kRxLeaves[] = {0x0005, 0x0084, 0x0015, 0x0016, 0x0087, 0x0088,
                                       0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x0086,
                                       0x0019, 0x0063, 0x0017, 0x0007, 0x0006};
constexpr std::uint16_t kTxLeaves[] = {0x0002, 0x0085, 0x0012, 0x0013, 0x008E, 0x008F, 0x0090,
                                       0x0091, 0x0092, 0x0093, 0x0094, 0x0062, 0x0098, 0x0097,
                                       0x0003, 0x0004, 0x000A, 0x000B};
constexpr int kAccumulated = 10;  // counters 0-9 get a history

std::uint8_t stat_get(const CtcOp& op, OnuPos pos, std::span<const std::uint16_t> leaves,
                      TkPortCounters* out) {
    std::uint8_t desc[3 * std::size(kTxLeaves)];
    std::size_t n = 0;
    for (std::uint16_t leaf : leaves) {
        desc[n] = OAM_BR_ATTR;
        put_be16(desc + n + 1, leaf);
        n += 3;
    }
    std::uint8_t rc = ONU_RSP_OK;
    const std::uint8_t sent =
        ctc_exchange(op, pos, out != nullptr, {desc, n}, [&](auto, std::span<const std::uint8_t> a) {
            rc = tk_counters_decode(a, op.leaf == qelOnuTkPortRxStatGet_row.leaf, out);
        });
    return sent == ONU_RSP_OK ? rc : sent;
}

constexpr int kPorts = ONU_PON_NUM * ONU_PER_PON * ONU_UNI_MAX;

int port_index(OnuPos pos) {
    return pos.pon * ONU_PER_PON * ONU_UNI_MAX + pos.onu * ONU_UNI_MAX + pos.port;
}
OnuPos port_pos(int index) {
    return {0, std::uint8_t(index / (ONU_PER_PON * ONU_UNI_MAX)),
            std::uint8_t(index / ONU_UNI_MAX % ONU_PER_PON), std::uint8_t(index % ONU_UNI_MAX)};
}

enum Dir { kRx, kTx };

// The history-statistics control table: per port its last samples and
// history (receive, transmit), sample time, period and flag. The records
// of a port exist while its history is on. `generation` counts the
// switchings, so that a pass that read counters without the lock writes
// only the records it started with.
struct TkHistStatCfg {
    std::unique_ptr<TkPortCounters> last[kPorts][2];
    std::unique_ptr<TkPortCounters> history[kPorts][2];
    std::uint32_t sampleTime[kPorts];
    std::uint32_t period[kPorts];
    std::uint8_t enabled[kPorts];
    std::uint32_t generation[kPorts];
};
TkHistStatCfg tkHistStatCfg;
// The table's lock: the monitor setter, the getters and each port's
// update in the pass. The enabled ports in port order, for the pass.
std::mutex g_hist_mu;
std::vector<int> g_enabled;

std::uint32_t now_seconds() { return std::uint32_t(std::time(nullptr)); }

void release(int p, Dir d) {
    tkHistStatCfg.last[p][d].reset();
    tkHistStatCfg.history[p][d].reset();
}

bool records_whole(int p) {
    const TkHistStatCfg& t = tkHistStatCfg;
    return t.last[p][kRx] && t.last[p][kTx] && t.history[p][kRx] && t.history[p][kTx];
}

void list_set(int p, bool on) {
    auto at = std::lower_bound(g_enabled.begin(), g_enabled.end(), p);
    const bool there = at != g_enabled.end() && *at == p;
    if (on && !there) g_enabled.insert(at, p);
    if (!on && there) g_enabled.erase(at);
}

std::uint8_t hist_get(const CtcOp& op, OnuPos pos, TkPortCounters* out, Dir d) {
    if (const std::uint8_t rc = ctc_begin(op, pos, out != nullptr); rc != ONU_RSP_OK) return rc;
    const int p = port_index(pos);
    std::lock_guard lk(g_hist_mu);
    if (!tkHistStatCfg.enabled[p]) {
        *out = {};
        return ONU_RSP_OK;
    }
    if (!tkHistStatCfg.history[p][d]) return ONU_RSP_ERROR;
    *out = *tkHistStatCfg.history[p][d];
    return ONU_RSP_OK;
}

// A port's sample: the counters read, then each direction's increase over
// its last sample (counters 0-9, modulo 2^64), and the counters become the
// last sample. Only while the port keeps the records it had at the read.
void accumulate(int p, std::uint32_t generation, const TkPortCounters (&now)[2]) {
    TkHistStatCfg& t = tkHistStatCfg;
    std::lock_guard lk(g_hist_mu);
    if (!t.enabled[p] || t.generation[p] != generation || !records_whole(p)) return;
    for (Dir d : {kRx, kTx}) {
        for (int i = 0; i < kAccumulated; ++i)
            t.history[p][d]->c[i] = now[d].c[i] - t.last[p][d]->c[i];
        *t.last[p][d] = now[d];
    }
}

}  // namespace

std::uint8_t qelOnuTkPortRxStatGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, TkPortCounters* out) {
    return stat_get(qelOnuTkPortRxStatGet_row, {slot, pon, onu, uni}, kRxLeaves, out);
}

std::uint8_t qelOnuTkPortTxStatGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, TkPortCounters* out) {
    return stat_get(qelOnuTkPortTxStatGet_row, {slot, pon, onu, uni}, kTxLeaves, out);
}

std::uint8_t qelOnuTkPortHistStatMonitorSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                            std::uint8_t uni, std::uint8_t state,
                                            std::uint32_t period) {
    const OnuPos pos{slot, pon, onu, uni};
    if (const std::uint8_t rc = ctc_begin(qelOnuTkPortHistStatMonitorSet_row, pos, true);
        rc != ONU_RSP_OK)
        return rc;
    const int p = port_index(pos);
    TkHistStatCfg& t = tkHistStatCfg;
    std::lock_guard lk(g_hist_mu);
    const bool on = state == TK_HIST_ON;
    t.enabled[p] = on;
    ++t.generation[p];
    list_set(p, on);
    if (!on) {
        t.period[p] = 0;
        t.sampleTime[p] = 0;
        release(p, kRx);
        release(p, kTx);
        return ONU_RSP_OK;
    }
    t.period[p] = period;
    for (Dir d : {kRx, kTx}) {
        if (!t.history[p][d]) t.history[p][d].reset(new (std::nothrow) TkPortCounters{});
        if (!t.last[p][d]) t.last[p][d].reset(new (std::nothrow) TkPortCounters{});
        if (!t.history[p][d] || !t.last[p][d]) {
            release(p, d);
            return ONU_RSP_ERROR;
        }
    }
    // The first history holds the counters whole, every later one the
    // increase over one period.
    for (Dir d : {kRx, kTx}) *t.last[p][d] = *t.history[p][d];
    t.sampleTime[p] = now_seconds();
    return ONU_RSP_OK;
}

std::uint8_t qelOnuTkPortHistStatMonitorGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                            std::uint8_t uni, std::uint8_t* state,
                                            std::uint32_t* period) {
    const OnuPos pos{slot, pon, onu, uni};
    if (const std::uint8_t rc =
            ctc_begin(qelOnuTkPortHistStatMonitorGet_row, pos, state && period);
        rc != ONU_RSP_OK)
        return rc;
    const int p = port_index(pos);
    std::lock_guard lk(g_hist_mu);
    *state = tkHistStatCfg.enabled[p] ? TK_HIST_ON : TK_HIST_OFF;
    *period = tkHistStatCfg.period[p];
    return ONU_RSP_OK;
}

void qelOnuTkPortHistStatKept(std::uint8_t pon, std::uint8_t onu, std::uint8_t uni, std::uint8_t* state,
                              std::uint32_t* period) {
    const int p = port_index({0, pon, onu, uni});
    std::lock_guard lk(g_hist_mu);
    *state = tkHistStatCfg.enabled[p] ? TK_HIST_ON : TK_HIST_OFF;
    *period = tkHistStatCfg.period[p];
}

std::uint8_t qelOnuTkPortRxHistStatGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni, TkPortCounters* out) {
    return hist_get(qelOnuTkPortRxHistStatGet_row, {slot, pon, onu, uni}, out, kRx);
}

std::uint8_t qelOnuTkPortTxHistStatGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni, TkPortCounters* out) {
    return hist_get(qelOnuTkPortTxHistStatGet_row, {slot, pon, onu, uni}, out, kTx);
}

int qelOnuTkPortHistStatHandle() {
    std::vector<int> ports;
    {
        std::lock_guard lk(g_hist_mu);
        ports = g_enabled;
    }
    TkHistStatCfg& t = tkHistStatCfg;
    for (int p : ports) {
        std::uint32_t generation;
        {
            std::lock_guard lk(g_hist_mu);
            if (!t.enabled[p]) continue;
            const std::uint32_t now = now_seconds();
            if (std::difftime(std::time_t(now), std::time_t(t.sampleTime[p])) < double(t.period[p]))
                continue;
            t.sampleTime[p] = now;
            generation = t.generation[p];
        }
        // The reads wait for the ONU without the lock.
        const OnuPos pos = port_pos(p);
        TkPortCounters now[2];
        if (qelOnuTkPortRxStatGet(pos.slot, pos.pon, pos.onu, pos.port, &now[kRx]) != ONU_RSP_OK ||
            qelOnuTkPortTxStatGet(pos.slot, pos.pon, pos.onu, pos.port, &now[kTx]) != ONU_RSP_OK)
            continue;
        accumulate(p, generation, now);
    }
    return 0;
}

void qelOnuTkPortHistStatInit() {
    std::lock_guard lk(g_hist_mu);
    for (int p = 0; p < kPorts; ++p) {
        release(p, kRx);
        release(p, kTx);
        tkHistStatCfg.sampleTime[p] = tkHistStatCfg.period[p] = 0;
        tkHistStatCfg.enabled[p] = 0;
        ++tkHistStatCfg.generation[p];
    }
    g_enabled.clear();
}
