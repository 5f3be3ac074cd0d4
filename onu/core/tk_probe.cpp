// The LLIDs' vendor-extension revision probes.
#include "onu/core/tk_probe.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "chip/olt_ops.h"
#include "onu/core/llid.h"
#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/tables.h"
#include "onu/vendor/tk_decode.h"
#include "onu/vendor/tk_frame.h"
#include "platform/host/bytes.h"

namespace {

// The attribute leaf that is requested, and that onu_tk_probe_answer requires in bytes 1-2 of an
// answer.
constexpr std::uint16_t kFwRevLeaf = 0x0080;
// A send resets age to 0. The first tick raises it to 1, which is below 2, so the slot stays
// pending. The second tick reaches 2 and marks it TimedOut.
constexpr std::uint8_t kTimeoutAge = 2;  // as a vendor-extension record
// Size of a slot's revision buffer. onu_tk_probe_take copies `count` bytes out of it.
constexpr std::uint8_t kRevMax = 64;

struct Slot {
    TkProbe state = TkProbe::None;
    std::uint8_t age = 0;
    std::uint8_t count = 0;
    std::uint8_t rev[kRevMax] = {};
};
// One mutex guards every slot. All slot reads and writes happen under it.
std::mutex g_mu;
Slot g_slots[ONU_PON_NUM][ONU_PER_PON];

bool bad(std::uint16_t port, std::uint16_t llid) {
    return port >= ONU_PON_NUM || llid >= ONU_PER_PON;
}

}  // namespace

// Only device 0 is served. The frame is a CTC get-request header with the vendor OUI, an object
// context for the ONU, one attribute descriptor and a terminating 0.
bool onu_tk_probe_send(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    if (dev != 0 || bad(port, llid)) return false;
    std::uint8_t f[OAM_FRAME_BUF];
    epon_build_ctc_oam_header(dev, port, OAM_OP_GET_REQ, f);
    qelOnuOamOuiSet(f, OAM_OUI_TK);
    std::size_t len = CTC_OAM_HEAD_LEN;
    len += qelOnuBuildTkObjContext(0, std::uint8_t(port), 0, 0, TK_OBJ_ONU, f + len);
    len += oam_put_desc(f + len, OAM_BR_ATTR, kFwRevLeaf);
    f[len++] = 0;  // the end of the variable list: 34 bytes
    {
        // Pending before the frame leaves, so that no answer finds it empty.
        std::lock_guard lk(g_mu);
        // Replaces the whole slot, so age and count restart at 0 along with the Pending state.
        g_slots[port][llid] = Slot{TkProbe::Pending};
    }
    // Wakes the request ageing so that onu_tk_probe_tick starts counting this slot.
    qelOnuOamAgeingWake();
    if (olt_app_oam_send(dev, port, llid, f, std::uint16_t(len)) == 0) return true;
    // A refused frame leaves the slot empty rather than pending, so nothing waits on an answer
    // that cannot come.
    onu_tk_probe_clear(port, llid);
    return false;
}

void onu_tk_probe_clear(std::uint16_t port, std::uint16_t llid) {
    if (bad(port, llid)) return;
    std::lock_guard lk(g_mu);
    g_slots[port][llid] = Slot{};
}

TkProbe onu_tk_probe_state(std::uint16_t port, std::uint16_t llid) {
    if (bad(port, llid)) return TkProbe::None;
    std::lock_guard lk(g_mu);
    return g_slots[port][llid].state;
}

TkProbe onu_tk_probe_take(std::uint16_t port, std::uint16_t llid, std::uint8_t* count,
                          std::uint8_t* revision) {
    if (bad(port, llid)) return TkProbe::None;
    std::lock_guard lk(g_mu);
    Slot& s = g_slots[port][llid];
    const TkProbe st = s.state;
    if (st == TkProbe::Answered) {
        *count = s.count;
        std::memcpy(revision, s.rev, s.count);
    }
    // A pending slot is left alone so that its answer or timeout can still land. Any other state
    // is consumed, so a second take returns None.
    if (st != TkProbe::Pending) s = Slot{};
    return st;
}

bool onu_tk_probe_answer(std::uint16_t port, std::uint16_t llid,
                         std::span<const std::uint8_t> answer) {
    // An answer needs at least 4 bytes: the attribute branch byte and then the big-endian leaf.
    // Anything else is left to other handlers.
    if (bad(port, llid) || answer.size() < 4 || answer[0] != OAM_BR_ATTR ||
        get_be16(answer.data() + 1) != kFwRevLeaf)
        return false;
    {
        std::lock_guard lk(g_mu);
        Slot& s = g_slots[port][llid];
        // An answer arriving after a timeout, a clear or a take finds no Pending slot and is
        // refused.
        if (s.state != TkProbe::Pending) return false;
        s.count = tk_fw_rev_decode(answer, s.rev);
        s.state = TkProbe::Answered;
    }
    // Called after the lock is released, so the woken task can read the slot at once.
    epon_drv_llid_task_wake();
    return true;
}

// Ages every pending slot. Slots that reach kTimeoutAge become TimedOut and wake the LLID task
// once per tick. The return value tells the ageing whether to keep ticking.
bool onu_tk_probe_tick() {
    bool settled = false, pending = false;
    {
        std::lock_guard lk(g_mu);
        for (auto& pon : g_slots)
            for (Slot& s : pon) {
                if (s.state != TkProbe::Pending) continue;
                if (++s.age < kTimeoutAge) {
                    pending = true;
                    continue;
                }
                s.state = TkProbe::TimedOut;
                settled = true;
            }
    }
    if (settled) epon_drv_llid_task_wake();
    return pending;
}
