// The per-ONU key exchange: the list of registered LLIDs and their exchange
// state, key requests to the ONUs, their key responses installed in the
// chip, and the one-second step that asks again.
#include "olt/ess_crypto.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "chip/olt_ops.h"
#include "chip/pon_pkt.h"
#include "chip/rec.h"
#include "chip/sc.h"
#include "olt/ess_check.h"
#include "olt/ess_queues.h"
#include "osal/list.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/timer.h"
#include "platform/host/bytes.h"

namespace {

// One entry per listed LLID, found by device, port and LLID. The node must stay the first member,
// because every walk of g_list casts a CsListNode pointer straight to the entry. The entry is
// zeroed when added, so enable is 0 and requested is false until set otherwise.
struct CryptoOnuEntry {
    CsListNode node;
    std::uint16_t device, port, llid;
    std::uint8_t mac[6];
    std::uint8_t enable;
    // Copied from byte 0 of the PON's crypto config when added; only 7 and 8 start the exchange.
    std::uint32_t mode;
    // The chip key slot that the next received key is written to. It is sent in byte 38 of each
    // request and flips between 0 and 1 after each installed key.
    std::uint8_t keyIndex;
    std::uint32_t countdown;  // whole seconds of the rekey period
    // ESS_CRYPTO_KEYED (255) while a key is installed and countdown runs; any other value is the
    // retry counter that ess_crypto_timer_polling steps down once a tick.
    std::uint8_t state;
    bool requested;           // a request went out and no key came back yet
};

// Entries of every device; each function here walks or changes it only while Held reports ok.
CsList g_list;
std::uint32_t g_mutex = 0;
bool g_ready = false;

struct Held : EssHeld {
    Held() : EssHeld(g_mutex, g_ready) {}
};

// From state 3 the first request goes out on the third tick (3 to 2, 1, 0). State 9 starts the
// retry cycle, which sends when the counter reaches 6, 3 and 0.
constexpr std::uint8_t kStartCountdown = 10, kStartState = 3, kRequestState = 9;
// The PON crypto config record is 12 bytes; the rekey period is the 32-bit word at byte 8.
constexpr std::uint32_t kPonCfgLen = 12, kPonCfgPeriod = 8;
constexpr std::uint32_t kModeA = 7, kModeB = 8;
constexpr std::uint16_t kClass = 3, kEtherType = 0xFFFF;
constexpr std::uint32_t kMsgRequest = 0x0C01, kMsgResponse = 0x0C02;
// A request is 40 bytes. A response must be at least 58 bytes so that the 16-byte key at byte 42
// lies inside it (42 + 16 = 58).
constexpr std::size_t kHeaderLen = 28, kRequestLen = 40, kResponseMin = 58, kKeyAt = 42,
                      kKeyLen = 16, kBufferLen = 1550;
// The circular timer fires every 1000 ms, so one polling step is one second; kTimerValue goes in
// its message payload.
constexpr std::uint32_t kTimerMs = 1000, kTimerValue = 4;

void log6(const char* fmt, const char* fn) { cs_log_msg(6, CS_MOD_ESS, fmt, fn); }

// Polling, responses and the timer all use this test: only an enabled entry in mode 7 or 8
// exchanges keys.
bool exchanging(const CryptoOnuEntry& e) {
    return e.enable && (e.mode == kModeA || e.mode == kModeB);
}

// The one-second period timer runs only while an entry exchanges keys: with
// none, its messages would wake the timer and the ESS threads for nothing.
// The list's mutex is held.
CsTimer* g_timer = nullptr;
void timer_follow() {
    // Before the timer exists this returns at once; ess_crypto_peroid_timer_init calls it again
    // after creating the timer, so entries added earlier are caught up.
    if (!g_timer) return;
    bool any = false;
    for (CsListNode* n = cs_lst_first(&g_list); n && !any; n = cs_lst_next(n))
        any = exchanging(*reinterpret_cast<const CryptoOnuEntry*>(n));
    if (any && g_timer->stopped) cs_start_timer(g_timer);
    else if (!any && !g_timer->stopped) cs_stop_timer(g_timer);
}

// A linear search; ess_crypto_add_onu relies on it to refuse a duplicate device, port and LLID.
CryptoOnuEntry* find(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    for (CsListNode* n = cs_lst_first(&g_list); n; n = cs_lst_next(n)) {
        auto* e = reinterpret_cast<CryptoOnuEntry*>(n);
        if (e->device == dev && e->port == port && e->llid == llid) return e;
    }
    return nullptr;
}

template <class F>
void each(std::uint16_t dev, std::uint16_t port, std::uint16_t llid, F f) {
    for (CsListNode* n = cs_lst_first(&g_list); n; n = cs_lst_next(n)) {
        auto* e = reinterpret_cast<CryptoOnuEntry*>(n);
        if (e->device == dev && e->port == port && (llid == ESS_LLID_ALL || e->llid == llid))
            if (!f(*e)) return;
    }
}

// Bytes 0-27 of a frame to the entry's ONU; -1 when the chip is unknown or
// not registered.
int frame_header(const CryptoOnuEntry& e, std::uint8_t* out) {
    OltRecord* r = epon_olt_record_find_by_device_id(e.device);
    if (!r || !r->in_use || r->status != OLT_STATUS_REGISTERED) return -1;
    // Destination is the ONU's MAC and source is the chip's MAC, then EtherType 0xFFFF. The same
    // two MACs follow at bytes 14 and 20, and class 3 sits at byte 26, which ess_process_host_msg
    // checks on incoming frames.
    std::memcpy(out, e.mac, 6);
    std::memcpy(out + 6, r->mac.data(), 6);
    put_be16(out + 12, kEtherType);
    std::memcpy(out + 14, e.mac, 6);
    std::memcpy(out + 20, r->mac.data(), 6);
    put_be16(out + 26, kClass);
    return 0;
}

int send_request(CryptoOnuEntry& e) {
    auto* buf = static_cast<std::uint8_t*>(std::calloc(1, kBufferLen));
    if (!buf) return -1;
    if (frame_header(e, buf) != 0) {
        std::free(buf);
        return -1;
    }
    // Request layout: bytes 28-31 hold the message type and 32-33 the low 16 bits of the PON debug
    // word. Bytes 34-37 hold 1 for mode 7 and 0 otherwise, byte 38 the key slot, and byte 39 holds
    // 0 for mode 7 and 1 otherwise.
    put_be32(buf + 28, kMsgRequest);
    put_be32(buf + 34, e.mode == kModeA ? 1 : 0);
    buf[38] = e.keyIndex;
    buf[39] = e.mode == kModeA ? 0 : 1;
    std::uint8_t dbg[4] = {};
    if (int rc = olt_crypto_pon_dbg_get(e.device, e.port, dbg)) {
        std::free(buf);
        return rc;
    }
    put_be16(buf + 32, std::uint16_t(rec_get32(dbg, 0)));
    PortPacketDesc d{};
    d.pkt_type = 0;
    d.port = e.port;
    d.llid = e.llid;
    d.length = kRequestLen;
    d.cos = 7;
    d.buf_num = 1;
    // The release callback frees the buffer, so after a successful olt_pkt_tx this function must
    // not free it.
    d.buf[0] = {buf, std::uint16_t(kRequestLen), 0, [](void* p) { std::free(p); }, 0};
    const int rc = olt_pkt_tx(e.device, &d);
    if (rc != 0 && d.buf[0].release) std::free(buf);  // not yet handed over
    // requested is set only when the frame went out. A failed send leaves the retry cycle to try
    // again, and no response is accepted meanwhile.
    if (rc == 0) e.requested = true;
    return rc;
}

}  // namespace

void ess_crypto_init() {
    static constexpr char fn[] = "ess_crypto_init";
    // The list and g_ready must exist before the timer is made, because timer_follow walks the
    // list under the mutex. A failed mutex init leaves g_ready false and makes no timer.
    if (cs_mutex_init(&g_mutex, "ess_crypto_onu", 0) != 0) {
        log6("%s(): init the mutex failed \n", fn);
        return;
    }
    cs_lst_init(&g_list, nullptr);
    g_ready = true;
    ess_crypto_peroid_timer_init();
}

void ess_crypto_peroid_timer_init() {
    static constexpr char fn[] = "ess_crypto_peroid_timer_init";
    auto* m = static_cast<EssQueueMsg*>(
        cs_sys_pool_malloc(CS_MOD_ESS, sizeof(EssQueueMsg), fn, __LINE__, 1));
    if (!m) {
        log6("%s(): host_malloc failed.\n", fn);
        return;
    }
    // The message carries the crypto timer kind; the timer posts it to ess_msg_q every 1000 ms. m
    // is freed here only when no timer could be made.
    std::memset(m, 0, sizeof *m);
    m->kind = ESS_MSG_KIND_CRYPTO_TIMER;
    rec_put32(m->payload, 0, kTimerValue);
    CsTimer* t = cs_msg_circle_timer_add(int(ess_msg_q), int(kTimerMs), m, 0);
    if (!t) {
        cs_sys_pool_free(m, fn, __LINE__, 1);
        return;
    }
    // g_timer is set while the mutex is held; timer_follow then starts or stops the timer to match
    // the entries already listed.
    Held h;
    g_timer = t;
    if (h.ok) timer_follow();
}

int ess_crypto_add_onu(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                       const std::uint8_t* mac) {
    static constexpr char fn[] = "ess_crypto_add_onu";
    if (!mac) return ESS_FULL;
    Held h;
    if (!h.ok) return ESS_FULL;
    if (find(dev, port, llid)) {
        log6("%s(): ONU already exist\n", fn);
        return ESS_FULL;
    }
    // Memory is taken before the PON config is read, so a failed read must free it again. Every
    // refusal except the chip's returns ESS_FULL.
    auto* e = static_cast<CryptoOnuEntry*>(
        cs_sys_pool_malloc(CS_MOD_ESS, sizeof(CryptoOnuEntry), fn, __LINE__, 1));
    if (!e) {
        log6("%s(): not enough memory \n", fn);
        return ESS_FULL;
    }
    std::array<std::uint8_t, kPonCfgLen> cfg{};
    if (int rc = olt_crypto_pon_cfg_get(dev, port, cfg.data())) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): get pon crypto mode failed ,ret = %d \n", fn, rc);
        cs_sys_pool_free(e, fn, __LINE__, 1);
        return rc;
    }
    // The entry starts disabled and so exchanges nothing until ess_crypto_set_enable is called.
    // Its mode comes from the PON, and countdown 10 with state 3 set its first schedule.
    std::memset(e, 0, sizeof *e);
    e->device = dev;
    e->port = port;
    e->llid = llid;
    std::memcpy(e->mac, mac, 6);
    e->mode = cfg[0];
    e->countdown = kStartCountdown;
    e->state = kStartState;
    cs_log_msg(0, CS_MOD_ESS, "%s(): add the onu to the list \n", fn);
    cs_lst_add(&g_list, &e->node);
    timer_follow();
    return 0;
}

int ess_crypto_del_onu(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    static constexpr char fn[] = "ess_crypto_del_onu";
    Held h;
    if (!h.ok) return ESS_FULL;
    CryptoOnuEntry* e = find(dev, port, llid);
    if (!e) {
        log6("%s(): not found the onu\n", fn);
        return ESS_FULL;
    }
    // A later response for this LLID finds no entry and is dropped. timer_follow stops the timer
    // when this was the last exchanging entry.
    cs_lst_delete(&g_list, &e->node);
    cs_sys_pool_free(e, fn, __LINE__, 1);
    timer_follow();
    return 0;
}

int ess_crypto_set_enable(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                          std::uint8_t enable) {
    static constexpr char fn[] = "ess_crypto_set_enable";
    Held h;
    if (!h.ok) return ESS_FULL;
    int result = 0;
    // Enabling only sets the flag; state and countdown resume where they were. Disabling clears
    // requested so a late response is refused, and turns off the chip's software encryption for
    // that LLID. The first chip refusal stops the walk and is returned, with earlier entries
    // already disabled; no matching entry returns 0.
    each(dev, port, llid, [&](CryptoOnuEntry& e) {
        e.enable = enable;
        if (enable) return true;
        e.requested = false;
        if (int rc = olt_crypto_llid_sw_enable_set(dev, port, e.llid, 0)) {
            log6("%s(): olt_crypto_llid_sw_enable_set  enable failed\n", fn);
            result = rc;
            return false;
        }
        return true;
    });
    timer_follow();
    return result;
}

int ess_crypto_get_enable(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                          std::uint8_t* enable) {
    if (!enable) return ess_assert_fail("ess_crypto_get_enable", __LINE__);
    Held h;
    if (!h.ok) return ESS_FULL;
    const CryptoOnuEntry* e = find(dev, port, llid);
    if (!e) return ESS_FULL;
    *enable = e->enable;
    return 0;
}

int ess_crypto_set_mode(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                        std::uint32_t mode) {
    Held h;
    if (!h.ok) return ESS_FULL;
    each(dev, port, llid, [&](CryptoOnuEntry& e) {
        // Only a real change is applied. Entering mode 7 or 8 restarts the schedule, so the first
        // request goes out on the third tick. Leaving those modes keeps state as it was, and the
        // entry simply stops being polled.
        if (e.mode == mode) return true;
        e.mode = mode;
        if (mode == kModeA || mode == kModeB) {
            e.countdown = kStartCountdown;
            e.state = kStartState;
        }
        return true;
    });
    timer_follow();
    return 0;
}

void ess_crypto_timer_reset_all() {
    Held h;
    if (!h.ok) return;
    // Every entry on every device becomes keyed with countdown 10, so an exchanging entry sends
    // its next request on the tenth tick.
    for (CsListNode* n = cs_lst_first(&g_list); n; n = cs_lst_next(n)) {
        auto* e = reinterpret_cast<CryptoOnuEntry*>(n);
        e->countdown = kStartCountdown;
        e->state = ESS_CRYPTO_KEYED;
    }
}

void ess_crypto_set_rekey_count(std::uint32_t count) {
    Held h;
    if (!h.ok) return;
    // Applies to all entries on all devices. A count of 0 on a keyed entry sends a request on the
    // very next tick, because the decrement is skipped at 0.
    for (CsListNode* n = cs_lst_first(&g_list); n; n = cs_lst_next(n))
        reinterpret_cast<CryptoOnuEntry*>(n)->countdown = count;
}

void ess_crypto_set_req_state(std::uint8_t state) {
    Held h;
    if (!h.ok) return;
    // Applies to all entries. ESS_CRYPTO_KEYED waits for the countdown; any other value joins the
    // retry cycle at that point.
    for (CsListNode* n = cs_lst_first(&g_list); n; n = cs_lst_next(n))
        reinterpret_cast<CryptoOnuEntry*>(n)->state = state;
}

void ess_crypto_timer_polling() {
    Held h;
    if (!h.ok) return;
    // Keyed: when countdown reaches 0, state becomes 9 and a request goes out. Retry: 9 to 8, 7,
    // then 6 sends; 5, 4, then 3 sends; 2, 1, then 0 sends; the next tick turns 0 into 9 without
    // sending. Send results are ignored, since the cycle tries again by itself.
    for (CsListNode* n = cs_lst_first(&g_list); n; n = cs_lst_next(n)) {
        auto& e = *reinterpret_cast<CryptoOnuEntry*>(n);
        if (!exchanging(e)) continue;
        if (e.state == ESS_CRYPTO_KEYED) {
            if (e.countdown > 0) --e.countdown;
            if (e.countdown == 0) {
                e.state = kRequestState;
                cs_printf("rekey_timer \n");
                send_request(e);
            }
        } else if (e.state > 0) {
            --e.state;
            if (e.state % 3 == 0) {
                send_request(e);
                cs_printf("req time out \n");
            }
        } else {
            e.state = kRequestState;
        }
    }
}

int ess_cypto_send_request(void* entry) {
    // entry must point to a CryptoOnuEntry of this list; this wrapper takes no mutex.
    if (!entry) return ESS_BAD_ARG;
    return send_request(*static_cast<CryptoOnuEntry*>(entry));
}

int ess_process_host_msg(PortPacketDesc* desc) {
    if (!desc) return ESS_BAD_ARG;
    const std::uint8_t* f = desc->buf[0].data;
    const std::uint16_t len = desc->buf[0].len;
    // 32 bytes cover the class at 26-27 and the type at 28-31. Other types of this class return 0
    // unhandled, and the response path checks its own minimum length.
    if (!f || len < 32 || get_be16(f + 26) != kClass) return -1;
    if (get_be32(f + 28) == kMsgResponse) ess_crypto_process_response(desc);
    return 0;
}

void ess_crypto_process_response(PortPacketDesc* desc) {
    static constexpr char fn[] = "ess_crypto_process_response";
    if (!desc) return;
    // The device id travels in the buffer's word field; port and LLID come from the descriptor.
    const std::uint16_t dev = desc->buf[0].word, port = desc->port, llid = desc->llid;
    if (desc->buf[0].len < kResponseMin) {
        log6("%s(): pkt len too short \n", fn);
        return;
    }
    Held h;
    if (!h.ok) return;
    CryptoOnuEntry* e = find(dev, port, llid);
    if (!e) {
        log6("%s(): Can not found the ONU in the list \n", fn);
        return;
    }
    // Only an answer to a request of an enabled exchange is taken.
    if (!exchanging(*e) || !e->requested) {
        log6("%s(): key response without a request \n", fn);
        return;
    }
    std::array<std::uint8_t, kPonCfgLen> cfg{};
    if (olt_crypto_pon_cfg_get(dev, port, cfg.data()) != 0) {
        log6("%s(): olt_crypto_pon_cfg_get get rekey timer failed \n", fn);
        return;
    }
    const std::uint32_t period = rec_get32(cfg.data(), kPonCfgPeriod);
    std::uint8_t key[kKeyLen];
    std::memcpy(key, desc->buf[0].data + kKeyAt, kKeyLen);
    // The key is written to slot keyIndex and then software encryption is turned on. If either
    // fails, the function returns with state and requested unchanged, so the retry cycle sends
    // again and a later response still counts.
    if (olt_crypto_llid_key_set(dev, port, llid, e->keyIndex, key) != 0) {
        log6("%s(): olt_crypto_llid_key_set set key failed\n", fn);
        return;
    }
    if (olt_crypto_llid_sw_enable_set(dev, port, llid, 1) != 0) {
        log6("%s(): olt_crypto_llid_sw_enable_set  enable failed\n", fn);
        return;
    }
    cs_log_msg(0, CS_MOD_ESS, "%s(): key index = %d,rekey time = %d \n", fn, e->keyIndex,
               int(period));
    e->state = ESS_CRYPTO_KEYED;
    // For example, a period of 30000 gives countdown 30; anything below 1000 gives 1, so the keyed
    // countdown never starts at 0.
    e->countdown = period >= 1000 ? period / 1000 : 1;
    // The next request names, and the next key fills, the other slot.
    e->keyIndex ^= 1;
    e->requested = false;
}

int ess_build_onu_host_frame_header(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                                    std::uint8_t* out) {
    // Returns ESS_FULL when the LLID is not listed, and -1 from frame_header when the chip is not
    // registered.
    if (!out) return ESS_BAD_ARG;
    Held h;
    if (!h.ok) return ESS_FULL;
    const CryptoOnuEntry* e = find(dev, port, llid);
    if (!e) return ESS_FULL;
    return frame_header(*e, out);
}
