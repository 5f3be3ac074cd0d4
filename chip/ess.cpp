/*
 * Sends synchronous chip API requests and matches their answers. request builds one ESS frame from
 * the caller's key and record, attaches an EssWaiter with its own named semaphore to a request
 * record, sends the frame and blocks until cs_ess_sdk_rsp_proc, reached through cs_ess_msg_proc on
 * the core thread, finds the record by request id, fills the waiter and posts. g_sdk_req_mutex
 * guards the records' waiter pointers from attach to free, and g_info_mutex guards each chip
 * record's inusing channel lock. The two test APIs take that lock; a request that fails before its
 * frame leaves, or a nonzero answer, gives it back.
 */
#include "chip/ess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "chip/drop.h"
#include "chip/event.h"
#include "chip/history.h"
#include "chip/pkt.h"
#include "chip/sc.h"
#include "chip/xlat.h"
#include "osal/cs_time.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "platform/host/bytes.h"

// Every request adds one with fetch_add, so concurrent requests get distinct cookie counters and
// semaphore names.
std::uint32_t g_sdk_counter;

namespace {

// Wrapping the plain global in an atomic_ref keeps its extern declaration an ordinary uint32_t
// while every increment here stays atomic.
std::atomic_ref<std::uint32_t> counter() { return std::atomic_ref<std::uint32_t>(g_sdk_counter); }

// Only these two APIs take the channel lock; every other request merely finds it free or is
// refused.
bool takes_channel_lock(std::uint32_t api) {
    return api == API_olt_mgmt_frame_ddr_test || api == API_olt_mgmt_flash_test;
}

// The lock a test request took is given back when its frame never left.
void release_channel_lock(std::uint32_t device) {
    cs_mutex_lock(g_info_mutex);
    if (OltRecord* r = epon_olt_record_find_by_device_id(device)) r->inusing = 0;
    cs_mutex_unlock(g_info_mutex);
}

// Returns ESS_REQ_NO_DEVICE for bad arguments or an absent chip, ESS_REQ_LOCKED while the channel
// is held, a resource, send or time-out code, or whatever result the chip answered.
std::int32_t request(std::uint32_t device, std::uint32_t set, std::uint32_t api,
                     std::uint32_t key_len, std::uint32_t data_len, std::uint8_t* buf) {
    // Key and record must fit one frame, and the id must name a layout; a
    // request with neither key nor data needs no buffer.
    std::uint64_t body = std::uint64_t(key_len) + (set ? data_len : 0);
    if ((!buf && body + data_len) || api >= CHIP_API_ID_COUNT || body > ESS_REQ_BODY_MAX ||
        (!set && data_len > ESS_REQ_BODY_MAX))
        return ESS_REQ_NO_DEVICE;

    MacAddr mac;
    std::uint16_t port;
    bool locked = false;
    // The chip's MAC and management port are copied out under the lock, so the frame is built
    // later without holding g_info_mutex.
    cs_mutex_lock(g_info_mutex);
    OltRecord* olt = epon_olt_record_find_by_device_id(device);
    if (!olt || !olt->in_use) {
        cs_mutex_unlock(g_info_mutex);
        return ESS_REQ_NO_DEVICE;
    }
    // A held channel refuses every request, not only another test, until the test's end event or a
    // failed answer clears it.
    if (olt->inusing) {
        cs_mutex_unlock(g_info_mutex);
        cs_log_msg(6, CS_MOD_SC, "OLT channel is inusing\n");
        return ESS_REQ_LOCKED;
    }
    if (takes_channel_lock(api)) {
        olt->inusing = 1;
        locked = true;
        cs_log_msg(6, CS_MOD_SC, "lock channel olt %p olt->inusing %d", static_cast<void*>(olt),
                   olt->inusing);
    }
    mac = olt->mac;
    port = olt->mgmt_port;
    cs_mutex_unlock(g_info_mutex);

    // Undoes the channel lock taken above on every early exit; after a successful send the lock is
    // left to the chip's answer or end event.
    auto fail = [&](std::int32_t rc) {
        if (locked) release_channel_lock(device);
        return rc;
    };

    EssWaiter w{};
    char sem_name[20];
    std::uint32_t count = counter().fetch_add(1);
    // The counter fills eight hex digits, e.g. 0x1a gives "sdk_mut_0000001a", 16 characters plus
    // the terminator within the 20 bytes.
    std::snprintf(sem_name, sizeof sem_name, "sdk_mut_%08x", count);
    // A burst may hold every semaphore for a moment: the request waits for
    // one within its own time-out, and its answer gets what is left of it.
    const auto start = std::chrono::steady_clock::now();
    if (cs_semaphore_init_wait(&w.sem, sem_name, 0, ESS_REQ_TIMEOUT_MS) != 0)
        return fail(ESS_REQ_NO_RESOURCE);
    w.result = -1;
    w.set = set;
    std::uint32_t body_len, data_sent;
    if (set) {
        body_len = key_len + data_len;
        data_sent = data_len;
    } else {
        // A get sends only the key; the answer's record is later copied to dest, right after the
        // key in buf, up to rec_len bytes.
        w.rec_len = data_len;
        w.dest = buf + key_len;
        body_len = key_len;
        data_sent = 0;
    }

    ChipRequestCookie cookie{count, 0};
    ReqRecord* rec = epon_req_record_alloc(ESS_MSG_REQUEST, 0, cookie);
    if (!rec) {
        cs_semaphore_destroy(w.sem);
        return fail(ESS_REQ_NO_RESOURCE);
    }
    cs_mutex_lock(g_sdk_req_mutex);
    rec->waiter = &w;
    // The waiter reference is the record's index in sc_node.req and travels in the cookie's second
    // word.
    rec->cookie.waiter_ref = std::uint32_t(rec - sc_node.req);
    cookie = rec->cookie;
    std::uint32_t req_id = rec->req_id;
    const bool ended = sc_node.requests_ended;
    cs_mutex_unlock(g_sdk_req_mutex);

    auto give_up = [&](std::int32_t rc) {
        epon_req_record_free(rec);
        cs_semaphore_destroy(w.sem);
        return fail(rc);
    };
    // After cs_ess_sdk_requests_end nothing is sent: the record is freed and the caller gets
    // ESS_REQ_TIMEOUT at once.
    if (ended) return give_up(ESS_REQ_TIMEOUT);

    std::uint8_t* f = epon_frame_alloc(mac, mac, SC_CLASS_ESS, port, 0);
    if (!f) return give_up(ESS_REQ_NO_RESOURCE);
    // The conversion happens in the caller's buffer before copying, which is why buf comes back in
    // wire order for the key and a set's record.
    if (SdkXlatFn hton = g_sdk_xlat_table[api].hton) hton(buf, key_len, data_sent);
    std::uint8_t* m = f + MGMT_HDR_LEN;
    std::memset(m, 0, ESS_HDR_LEN + body_len);
    put_be32(m + ESS_OFF_TYPE, ESS_MSG_REQUEST);
    put_be32(m + ESS_OFF_REQ_ID, req_id);
    put_be32(m + ESS_OFF_DEVICE, device);
    put_be32(m + ESS_OFF_COOKIE, cookie.counter);
    put_be32(m + ESS_OFF_COOKIE + 4, cookie.waiter_ref);
    put_be32(m + ESS_OFF_RESULT, 0);
    put_be32(m + ESS_OFF_API, api);
    put_be32(m + ESS_OFF_KEY_LEN, key_len);
    put_be32(m + ESS_OFF_DATA_LEN, data_sent);
    if (body_len) std::memcpy(m + ESS_HDR_LEN, buf, body_len);
    // Frame length is management header, ESS header and body; e.g. a set with an 8-byte key and
    // 16-byte record sends MGMT_HDR_LEN + 36 + 24 bytes.
    if (cs_pkt_ether_send(f, body_len + MGMT_HDR_LEN + ESS_HDR_LEN) != 0) {
        epon_frame_free(f);
        return give_up(ESS_REQ_SEND_FAILED);
    }

    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start).count();
    // The answer gets what the semaphore wait left: 500 ms spent there leaves 1500 ms; if all 2000
    // ms are gone it still waits 1 ms.
    std::int32_t rc = cs_semaphore_wait(
        w.sem, waited < ESS_REQ_TIMEOUT_MS ? ESS_REQ_TIMEOUT_MS - std::int32_t(waited) : 1);
    // Freed under the lock the response takes from lookup to post: a late
    // answer finds no record instead of a waiter that has gone.
    epon_req_record_free(rec);
    // A post from cs_ess_sdk_req_timeout also returns zero here but has already set w.result to
    // ESS_REQ_TIMEOUT.
    std::int32_t result = rc == 0 ? w.result : ESS_REQ_TIMEOUT;
    cs_semaphore_destroy(w.sem);
    return result;
}

}  // namespace

// The history entry is made before the request so that even a request that blocks is recorded; its
// result is filled in afterwards when the entry exists.
std::int32_t cs_ess_sdk_request_ex(const char* name, std::uint32_t device, std::uint32_t set,
                                   std::uint32_t api, std::uint32_t key_len,
                                   std::uint32_t data_len, void* buf) {
    ApiHistoryEntry* h = cs_api_history_add(name, device, std::uint16_t(set), std::uint16_t(api),
                                            key_len, data_len, buf);
    std::int32_t rc = request(device, set, api, key_len, data_len,
                              static_cast<std::uint8_t*>(buf));
    if (h) h->result = rc;
    return rc;
}

// Used by cs_ess_sdk_requests_end to wake a waiter with a time-out result; a null waiter returns
// -1 and posts nothing.
std::int32_t cs_ess_sdk_req_timeout(EssWaiter* waiter) {
    if (!waiter) return -1;
    waiter->result = ESS_REQ_TIMEOUT;
    return cs_semaphore_post(waiter->sem);
}

// Clearing each waiter pointer under g_sdk_req_mutex makes a response that arrives later drop as
// unmatched instead of posting a second time.
void cs_ess_sdk_requests_end() {
    cs_mutex_lock(g_sdk_req_mutex);
    sc_node.requests_ended = 1;
    // Each waiter is woken once: its record no longer names it, so a late
    // answer finds none.
    for (ReqRecord& rec : sc_node.req) {
        if (!rec.in_use || !rec.waiter) continue;
        cs_ess_sdk_req_timeout(rec.waiter);
        rec.waiter = nullptr;
    }
    cs_mutex_unlock(g_sdk_req_mutex);
}

// Reads request id, device, result and API from the header, skipping the cookie and both lengths;
// a message shorter than the 36-byte header is dropped as short.
void cs_ess_sdk_rsp_proc(const std::uint8_t* msg, std::uint32_t len) {
    if (!msg) return;
    ByteReader r({msg, len});
    r.skip(ESS_OFF_REQ_ID);
    const std::uint32_t req_id = r.u32();
    const std::uint32_t device = r.u32();
    r.skip(ESS_OFF_RESULT - ESS_OFF_COOKIE);
    const std::int32_t result = std::int32_t(r.u32());
    const std::uint32_t api = r.u32();
    r.skip(ESS_HDR_LEN - ESS_OFF_KEY_LEN);
    if (r.underflow) return chip_drop(ChipDrop::EssShort, len);
    cs_mutex_lock(g_sdk_req_mutex);
    ReqRecord* rec = epon_req_record_find_locked(req_id);
    if (!rec || !rec->waiter) {
        cs_mutex_unlock(g_sdk_req_mutex);
        return chip_drop(ChipDrop::RspUnmatched, req_id);
    }
    EssWaiter* w = rec->waiter;
    w->result = result;
    // Only a successful get copies a record: min(rec_len, bytes after the header), e.g. 64
    // expected and 40 received copies 40, then converts all rec_len bytes to host order.
    if ((result == ESS_REQ_OK || result == ESS_REQ_LAST_ENTRY) && !w->set && w->rec_len) {
        std::uint32_t n = std::min<std::uint32_t>(w->rec_len, std::uint32_t(r.left()));
        std::memcpy(w->dest, msg + ESS_HDR_LEN, n);
        if (api < CHIP_API_ID_COUNT)
            if (SdkXlatFn ntoh = g_sdk_xlat_table[api].ntoh) ntoh(w->dest, 0, w->rec_len);
    }
    // A failed test answer ends the test at once, so its channel lock is cleared here; a
    // successful one keeps the lock until the test's end event.
    if (takes_channel_lock(api) && result != 0) {
        OltRecord* olt = epon_olt_record_find_by_device_id(device);
        if (olt && olt->inusing) {
            olt->inusing = 0;
            cs_log_msg(6, CS_MOD_SC, "unlock channel return %d \n", result);
        }
    }
    // Posting while still holding g_sdk_req_mutex keeps the requester from freeing the record
    // until this handler is done with the waiter.
    cs_semaphore_post(w->sem);
    cs_mutex_unlock(g_sdk_req_mutex);
}

// Messages of unknown type end here and are ignored.
void epon_host_msg_proc(const std::uint8_t*) {}

// The first word picks the handler; a received request is ignored, and a message too short to hold
// that word is dropped.
void cs_ess_msg_proc(std::uint8_t* msg, std::uint32_t len) {
    if (!msg) return;
    ByteReader r({msg, len});
    const std::uint32_t type = r.u32();
    if (r.underflow) return chip_drop(ChipDrop::EssShort, len);
    switch (type) {
    case ESS_MSG_REQUEST:
        break;
    case ESS_MSG_RESPONSE:
        cs_ess_sdk_rsp_proc(msg, len);
        break;
    case ESS_MSG_EVENT:
        cs_ess_sdk_event_proc(msg, len);
        break;
    case ESS_MSG_CONTROL:
        epon_event_msg_proc_control(msg, len);
        break;
    default:
        epon_host_msg_proc(msg);
        break;
    }
}
