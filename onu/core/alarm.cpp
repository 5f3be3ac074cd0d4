// Alarms that ONUs report: CTC event notifications (UNI loss of signal and
// UNI loopback) from "oam_hdl_thread", and the chip's dying-gasp events,
// handled by "evt_hdl_thread" from "OnuAlarmMsgQ".
#include <sys/prctl.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "chip/pkt.h"
#include "chip/sc.h"
#include "olt/ess_queues.h"
#include "olt/olt_db.h"
#include "onu/core/alarm.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/receivers.h"
#include "onu/core/tables.h"
#include "onu/core/thread.h"
#include "osal/mempool.h"
#include "osal/queue.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

namespace {

// The CTC event TLV.
constexpr std::size_t kEventTlvsAt = 20;
// The fewest bytes the walk below reads of a TLV. The state byte at offset 15 is the last one
// read, so `at + 16 <= len` keeps every read of the TLV inside the frame.
constexpr std::size_t kTlvMin = 16;
// Offsets inside one event TLV. Byte 10 is taken as the UNI number, bytes 11-12 hold the
// big-endian alarm id and byte 15 the state.
constexpr std::size_t kTlvPortLow = 10, kTlvAlarmId = 11, kTlvState = 15;
// Only organisation-specific TLVs are handled. The first TLV of any other type ends the walk of
// the frame.
constexpr std::uint8_t kTlvOrgSpecific = 0xFE;

// The dying-gasp event in its chip frame (frame offsets).
constexpr std::size_t kEvtSeq = 32, kEvtDevice = 36, kEvtId = 40, kEvtRecord = 48;
// The handler reads record bytes 0-13. A frame must be at least 48 + 18 = 66 bytes long before any
// field of it is trusted.
constexpr std::size_t kEvtRecordLen = 18;
constexpr std::uint32_t kEvtOnuAlarm = 8;
constexpr std::uint16_t kKindDyingGasp = 1;
// The check is `now - last <= 30`: a repeat 30 s after the noted one is still dropped, and one 31
// s after passes.
constexpr long kDyingGaspQuiet = 30;  // seconds a repeated report of one state is dropped

// Per ONU: when a raise and a clear were last reported. `seen` marks that some report, of either
// state, has passed. Raises and clears are filtered apart from each other.
struct DyingGaspStamp {
    std::time_t cleared, raised;
    std::uint8_t seen;
};
// Indexed [pon][onu]. qelEvtAlarmThreadStart zeroes it, so the first report of each ONU always
// passes the filter.
DyingGaspStamp g_stamp[ONU_PON_NUM][ONU_PER_PON];

// The lowest bound ONU of (pon) whose first link has the MAC; -1 none.
int onu_by_mac(std::uint8_t pon, const std::uint8_t* mac) {
    // The scan runs upward, so when two bound ONUs share a first-link MAC the lower index wins.
    // Free entries and entries with no first link never match.
    for (int o = 0; o < ONU_PER_PON; ++o) {
        const OnuCfgEntry& e = onuCfg[pon][o];
        const std::uint32_t bind = (e.flags.load() & ONU_FLAG_BIND_MASK) >> ONU_FLAG_BIND_SHIFT;
        if (bind != ONU_BIND_FREE && e.firstLink && std::memcmp(e.firstLink->mac, mac, 6) == 0)
            return o;
    }
    return -1;
}

// The ONU of an LLID's alarm: slot, pon and ONU id; false when none.
bool onu_of_llid(std::uint16_t dev, std::uint16_t port, std::uint16_t llid, int& pon, int& onu) {
    // Only device 0 is taken. The port and LLID bounds are needed because both index llidCfg
    // below. With dev 0 the PON equals the port, e.g. port 2 gives pon 2.
    if (dev != 0 || port >= ONU_PON_NUM || llid >= ONU_PER_PON) return false;
    pon = (dev % 2) * 4 + port;
    // The ONU is found through the MAC recorded for the LLID, not through the LLID number itself.
    onu = onu_by_mac(std::uint8_t(pon), llidCfg[port][llid].mac);
    return onu >= 0;
}

// Whether the report passes the ONU's 30-second filter (and notes it).
bool report_due(DyingGaspStamp& s, bool raised, std::time_t now) {
    // Picks the stamp of the reported state. A raise and then a clear within 30 s therefore both
    // pass.
    std::time_t& last = raised ? s.raised : s.cleared;
    if (!s.seen) {
        s.seen = 1;
        last = now;
        return true;
    }
    // A dropped report does not move the stamp. Example: a raise noted at t=100, another at 125 is
    // dropped (25 <= 30), and one at 131 passes (31 > 30) and becomes the new stamp.
    if (now - last <= kDyingGaspQuiet) return false;
    last = now;
    return true;
}

// Returns a queued frame block to the system pool. Every path through qelEvtAlarmHandle ends here
// exactly once.
void free_block(void* block) { cs_sys_pool_free(block, "qelEvtAlarmHandle", __LINE__, 1); }

// Body of "evt_hdl_thread": it takes block addresses from the alarm queue forever. A failed get is
// handed to the retry helper and the loop goes on. A null address is skipped without being freed.
void* evt_hdl_entry(void*) {
    prctl(PR_SET_NAME, "evt_hdl_thread");
    CsQueueRetry retry("evt alarm get msg");
    for (;;) {
        void* addr = nullptr;
        const std::int32_t rc = cs_queue_get_addr(qel_onu_alarm_msg_q, &addr, -1);
        if (rc != 0) {
            retry.failed(rc);
            continue;
        }
        retry.ok();
        if (!addr) continue;
        qelEvtAlarmHandle(addr);
    }
    return nullptr;
}

}  // namespace

// Walks the CTC event TLVs from offset 20, using tlv[1] as each TLV's length. Example: with len 52
// and two 16-byte TLVs, at goes 20, 36, 52 and stops there because 52 + 16 > 52. A TLV of length 0
// is still handled, and then the walk stops so it cannot loop.
void qel_oam_event_process(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                           std::uint8_t* frame, std::uint32_t len) {
    std::size_t at = kEventTlvsAt;
    while (at + kTlvMin <= len) {
        const std::uint8_t* tlv = frame + at;
        if (tlv[0] != kTlvOrgSpecific || std::memcmp(tlv + 2, OAM_OUI_BYTES[OAM_OUI_CTC], 3) != 0)
            return;
        // The overrun test applies only to a nonzero length. A TLV claiming to run past the frame
        // is dropped together with any TLVs after it.
        if (tlv[1] != 0 && at + tlv[1] > len) return;  // runs past the frame
        cs_chip_ctc_evt_handler(dev, port, llid, tlv);
        if (tlv[1] == 0) return;
        at += tlv[1];
    }
}

void cs_chip_ctc_evt_handler(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                             const std::uint8_t* tlv) {
    // The alarm id is big-endian at bytes 11-12. Ids other than UNI LOS and UNI loopback are
    // ignored.
    switch (get_be16(tlv + kTlvAlarmId)) {
    case ONU_ALARM_UNI_LOS: qelOnuAlarmPortLOS(dev, port, llid, tlv); break;
    case ONU_ALARM_UNI_LOOPBACK: qelOnuAlarmPortLB(dev, port, llid, tlv); break;
    default: break;
    }
}

// A nonzero state byte means link up. The trap gets 1 for up and 2 for down, and the UNI is passed
// one lower than the TLV's value. The syslog line is written even when no trap receiver is
// registered.
void qelOnuAlarmPortLOS(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                        const std::uint8_t* tlv) {
    int pon, onu;
    if (!onu_of_llid(dev, port, llid, pon, onu)) return;
    const int slot = dev / 2;
    const int uni = tlv[kTlvPortLow];
    const bool up = tlv[kTlvState] != 0;
    if (auto send = onu_core_receivers.send_onuPortStatusChange_trap)
        send(slot, pon, onu, uni - 1, up ? 1 : 2, llidCfg[port][llid].mac);
    qelSyslog(6, "EVT_OAM_ALERT: onu(%d-%d-%d) uni %d link %s \r\n", slot + 1, pon + 1, onu + 1,
              uni, up ? "up" : "down");
}

void qelOnuAlarmPortLB(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                       const std::uint8_t* tlv) {
    int pon, onu;
    if (!onu_of_llid(dev, port, llid, pon, onu)) return;
    const int slot = dev / 2;
    const int uni = tlv[kTlvPortLow];
    // The loopback state byte goes to the trap unchanged. The log treats 1 as cleared and any
    // other value as raised.
    const std::uint8_t state = tlv[kTlvState];
    if (auto send = onu_core_receivers.send_onuPortLoopBack_trap)
        send(slot, pon, onu, uni - 1, state, llidCfg[port][llid].mac);
    qelSyslog(sysLogL[SYSLOG_ONU_UNILOOP],
              "EVT_OAM_ALERT: onu(%d-%d-%d) (uni-%d) EthPortLoopback %s \r\n", slot + 1, pon + 1,
              onu + 1, uni, state == 1 ? "Alarm clear" : "Alarm raised");
}

// Drops frames that are too short, frames received while slot 0's state reads 0, and events other
// than the ONU alarm. It then restarts the device's hello and checks the sequence number. Only
// dying-gasp records of a bound ONU on slot 0 go on.
void qelEvtAlarmHandle(void* block) {
    auto* blk = static_cast<FrameBlock*>(block);
    const std::uint8_t* f = blk->frame;
    if (blk->length < kEvtRecord + kEvtRecordLen || qelSlotStateGet(0) == 0 ||
        get_be32(f + kEvtId) != kEvtOnuAlarm)
        return free_block(block);
    const std::uint32_t device = get_be32(f + kEvtDevice);
    // The hello restarts before the sequence check, so even a frame rejected on its sequence
    // restarts it.
    sc_hello_restart(device);
    if (epon_olt_seq_num_check(device, get_be32(f + kEvtSeq)) == 0) return free_block(block);
    const std::uint8_t* rec = f + kEvtRecord;
    if (get_be16(rec + 10) != kKindDyingGasp) return free_block(block);
    const int slot = int(device / 2);
    // The PON is the device parity times 4 plus the record's first field. Example: device 1,
    // record port 2 gives pon 6 on slot 0. The pon is bounds-checked before it indexes onuCfg.
    const int pon = int(device % 2) * 4 + get_be16(rec);
    const int onu = pon < ONU_PON_NUM ? onu_by_mac(std::uint8_t(pon), rec + 2) : -1;
    if (slot != 0 || onu < 0) return free_block(block);
    // LINKUP_DONE is cleared on every dying gasp, raised or cleared, even when the 30 s filter
    // drops the report.
    onuCfg[pon][onu].flags.fetch_and(~ONU_FLAG_LINKUP_DONE);
    const bool raised = get_be16(rec + 12) != 0;
    if (report_due(g_stamp[pon][onu], raised, std::time(nullptr))) {
        // The trap is sent only while the dying-gasp syslog level is below 6. The syslog call
        // itself runs whatever the level.
        if (sysLogL[SYSLOG_ONU_DYING] < 6)
            if (auto send = onu_core_receivers.send_onuDyingGasp_trap) send(slot, pon, onu, rec + 2);
        qelSyslog(sysLogL[SYSLOG_ONU_DYING], "EVT_OAM_ALERT: onu-%d-%d-%d %s %s\r\n", slot + 1,
                  pon + 1, onu + 1, "Dying Gasp", raised ? "Alarm raised" : "Alarm clear");
    }
    free_block(block);
    // The 1 ms pause follows only fully handled dying gasps, not the early drops above.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The stamps are reset before the queue is handed to the packet layer and before the thread
// starts, so no report can race the reset. Returns onu_thread_start's result.
int qelEvtAlarmThreadStart() {
    for (auto& pon : g_stamp)
        for (auto& s : pon) s = {};   // no report seen yet
    cs_pkt_onu_alarm_queue_set(qel_onu_alarm_msg_q);
    return onu_thread_start(evt_hdl_entry, 17);
}
