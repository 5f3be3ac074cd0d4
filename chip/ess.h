// The chip request protocol: synchronous get and set requests by chip API id
// (ESS messages, frame class 3), response matching, the dispatch of received
// ESS messages and the channel lock of the chip's tests and image download.
#pragma once

#include <cstdint>

#include "chip/api_ids.h"

// ESS message header offsets (payload of a class-3 frame, big-endian).
enum EssMsgOffset : std::uint32_t {
    ESS_OFF_TYPE = 0,
    ESS_OFF_REQ_ID = 4,
    ESS_OFF_DEVICE = 8,
    ESS_OFF_COOKIE = 12,
    ESS_OFF_RESULT = 20,
    ESS_OFF_API = 24,
    ESS_OFF_KEY_LEN = 28,
    ESS_OFF_DATA_LEN = 32,
    ESS_HDR_LEN = 36,
};

constexpr std::uint32_t ESS_REQ_BODY_MAX = 1486;    // key and record in one frame
constexpr std::int32_t ESS_REQ_TIMEOUT_MS = 2000;

// Results of a request besides the chip's own.
enum EssReqResult : std::int32_t {
    ESS_REQ_OK = 0,
    ESS_REQ_NO_RESOURCE = 1,
    ESS_REQ_NO_DEVICE = 2,
    ESS_REQ_LAST_ENTRY = 3,  // the chip's "success, last entry": a get's record is delivered
    ESS_REQ_TIMEOUT = 5,
    ESS_REQ_LOCKED = 6,
    ESS_REQ_SEND_FAILED = -1,
};

// The waiter of one request, held by the requesting thread.
struct EssWaiter {
    std::uint32_t sem;
    std::int32_t result;
    std::uint32_t set;
    std::uint32_t rec_len;
    std::uint8_t* dest;
};

// Request counter: names each request's semaphore, first word of its cookie.
extern std::uint32_t g_sdk_counter;

// Sends one request and waits up to 2000 ms in all for a semaphore (when
// every one is taken) and its answer. `name` is the
// calling operation's name and must live as long as the process; `buf` holds
// the key words followed by room for (get) or the contents of (set) the
// record. The key (and a set's record) is converted to wire order in place;
// a get answered 0 or 3 leaves the record in host order. Must not be called
// from the channel's core thread. Results: EssReqResult or the chip's own.
std::int32_t cs_ess_sdk_request_ex(const char* name, std::uint32_t device, std::uint32_t set,
                                   std::uint32_t api, std::uint32_t key_len,
                                   std::uint32_t data_len, void* buf);

// A received ESS message of `len` bytes (from frame byte 28), core thread.
void cs_ess_msg_proc(std::uint8_t* msg, std::uint32_t len);
void cs_ess_sdk_rsp_proc(const std::uint8_t* msg, std::uint32_t len);
void epon_host_msg_proc(const std::uint8_t* msg);
std::int32_t cs_ess_sdk_req_timeout(EssWaiter* waiter);

// The chips were reset and the process ends: no answer will come. Every
// request waiting for one gives up at once (ESS_REQ_TIMEOUT), and every later
// request fails at once, so that the end waits out no request's time-out.
void cs_ess_sdk_requests_end();
