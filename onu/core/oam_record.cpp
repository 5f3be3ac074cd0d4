// OAM request records, the time-out thread and the ONU operation pattern.
#include "onu/core/oam_record.h"

#include "onu/core/thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "chip/olt_ops.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/core/tk_probe.h"
#include "system/syslog.h"

const char* const ONU_RSP_STRING[10] = {
    "No response...", "ONU not online...", "Bad value...", " ",
    "Send OAM error...", "Error...", "Timeout...", "Not support...",
    "ONU is busy...", ""};

// A single record group. Its lock is taken by every function here that changes a record or
// pendingOwner.
OamRecordGroup recordGroup[1];

namespace {

// Upper bound on one wait, independent of the tick ageing, which times CTC records out within
// about 3.4 s.
constexpr auto kAnswerWait = std::chrono::seconds(6);
constexpr auto kTickPeriod = std::chrono::microseconds(570000);
// A record times out on the pass that brings its age to this limit. A CTC record, built with age
// 0, times out on its sixth pass, 2.85 to 3.42 s after it was built, because the first pass falls
// anywhere within one period. Other dialects time out on their second pass, 0.57 to 1.14 s after
// building.
constexpr std::uint8_t kCtcTimeoutAge = 6;
constexpr std::uint8_t kOtherTimeoutAge = 2;

OamRecordGroup& group() { return recordGroup[0]; }

// Age is masked to 3 bits and state to 5. Port and llid are ORed in unmasked, so they must already
// fit their fields.
std::uint32_t ctrl_word(std::uint8_t age, std::uint8_t state, std::uint8_t port,
                        std::uint16_t llid) {
    return (std::uint32_t(age & 7) << OAM_REC_AGE_SHIFT) |
           (std::uint32_t(state & 0x1F) << OAM_REC_STATE_SHIFT) |
           (std::uint32_t(port) << OAM_REC_PORT_SHIFT) | llid;
}

// Replaces state and age while keeping the record's port and LLID.
void set_state(OamRequestRecord& r, std::uint8_t state, std::uint8_t age) {
    r.ctrl = ctrl_word(age, state, r.port(), r.llid());
}

// Decides the time-out limit in qelOnuOamTimeoutTick: records with the CTC OUI get 6 passes, all
// others 2.
bool is_ctc(const OamRequestRecord& r) {
    return std::memcmp(r.oui, OAM_OUI_BYTES[OAM_OUI_CTC], 3) == 0;
}

// Only a waiting record matches, and every key field must agree, so an answer to a request that
// was already answered or timed out is not taken.
bool matches(const OamRequestRecord& r, std::uint8_t port, std::uint16_t llid,
             const OamRecordKey& t) {
    return r.state() == OAM_REC_WAIT && std::memcmp(r.oui, t.oui, 3) == 0 && r.port() == port &&
           r.llid() == llid && r.branch == t.branch && r.leaf == t.leaf &&
           r.opcode == t.opcode && r.instance == t.instance;
}

// Index of the first waiting record the template matches, -1 when none.
// The group lock is held.
int find_waiting(std::uint8_t dev, std::uint8_t port, std::uint16_t llid,
                 const OamRecordKey& t) {
    // Only device 0 exists in the tables; any out-of-range place finds nothing, so Compare and
    // Complete return 1.
    if (dev != 0 || port >= ONU_PON_NUM || llid >= ONU_PER_PON) return -1;
    for (int i = 0; i < OAM_RECORD_NUM; ++i)
        if (matches(group().rec[i], port, llid, t)) return i;
    return -1;
}

// The record (index + 1, 0 none) that set each LLID's request-outstanding
// flag; with the group lock. A record clears the flag only while it owns it,
// so a late release never clears the flag of the request that followed.
std::uint8_t pendingOwner[ONU_PON_NUM][ONU_PER_PON];

// Releases the LLID's outstanding flag only when this record set it; otherwise it does nothing, so
// a second call after Complete or PendingFree has no effect.
void clear_pending(int index) {
    const OamRequestRecord& r = group().rec[index];
    const std::uint8_t port = r.port();
    const std::uint16_t llid = r.llid();
    if (port >= ONU_PON_NUM || llid >= ONU_PER_PON || pendingOwner[port][llid] != index + 1)
        return;
    pendingOwner[port][llid] = 0;
    qelOnuSendPktFlagFree(0, port, llid, "oam_record", __LINE__);
}

// The ageing thread's wake-up: set when a record or a probe starts to
// wait. Never destroyed, as the thread waits on it for the life of the
// process.
std::mutex& g_ageing_mu = *new std::mutex;
std::condition_variable& g_ageing_cv = *new std::condition_variable;
// Guarded by g_ageing_mu. Because it latches, a wake that arrives while the thread is mid-pass is
// kept and starts another round right after.
bool g_ageing_due = false;

// Passes on a 570 ms grid from the thread's start, as a free-running tick
// would make them, but only while anything waits: an idle unit leaves the
// thread blocked, and a pass that would find nothing is skipped.
void oam_tm_thread() {
    pthread_setname_np(pthread_self(), "oam_tm_thread");
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lk(g_ageing_mu);
            g_ageing_cv.wait(lk, [] { return g_ageing_due; });
            g_ageing_due = false;
        }
        bool waiting;
        do {
            // Rounds up to the next grid point. At 1.3 s after start, 1300/570 gives 2, plus 1
            // makes 3 passes, so the thread sleeps until 1.71 s. A pass that was just missed is
            // not repeated.
            const auto passes = (std::chrono::steady_clock::now() - start) / kTickPeriod + 1;
            std::this_thread::sleep_until(start + passes * kTickPeriod);
            // Keeps passing while the probe or any record still waits; once nothing does, the
            // thread goes back to the condition variable.
            waiting = qelOnuOamTimeoutTick();
        } while (waiting);
    }
}

// Adapts the loop to the void* entry signature that onu_thread_start takes.
void* oam_tm_entry(void*) {
    oam_tm_thread();
    return nullptr;
}

}  // namespace

// Clears every record's control word and length and all ownership. Each generation is bumped, so a
// wait begun before cannot mark its record timed out. A semaphore that fails to initialise is only
// logged.
void qelOnuOamRecordGroupInit() {
    std::lock_guard lk(group().lock);
    std::memset(pendingOwner, 0, sizeof pendingOwner);
    for (int i = 0; i < OAM_RECORD_NUM; ++i) {
        OamRequestRecord& r = group().rec[i];
        r.ctrl = 0;
        r.length = 0;
        ++r.generation;
        if (sem_init(&r.second, 0, 0) != 0)
            qelSyslog(2, "(%s) create device-%d num-%d sem error...\r\n", "qelOnuSemInit", 0, i);
    }
}

std::uint8_t qelOnuOamRecardBuildEx(std::uint8_t dev_port, std::uint8_t* llid, std::uint8_t branch,
                                    std::uint16_t leaf, std::uint8_t opcode,
                                    std::uint8_t oui_type, std::uint8_t instance, const char*) {
    // The high nibble is the device and the low nibble the port: 0x02 is device 0, port 2.
    const std::uint8_t dev = dev_port >> 4, port = dev_port & 0xF;
    // llid is in and out: it names the LLID on entry and receives the record index on success.
    if (!llid || dev != 0 || port >= ONU_PON_NUM || *llid >= ONU_PER_PON || oui_type > OAM_OUI_TK)
        return ONU_RSP_BAD_VALUE;
    std::lock_guard lk(group().lock);
    auto& lw = llidCfg[port][*llid].state;
    // Allows one request per LLID at a time: while the flag is set, a second request is refused as
    // busy rather than queued. The check and the set both happen here under the group lock.
    if (lw.load() & LLID_OAM_PENDING) return ONU_RSP_BUSY;
    for (int i = 0; i < OAM_RECORD_NUM; ++i) {
        OamRequestRecord& r = group().rec[i];
        if (r.state() != OAM_REC_FREE) continue;
        r.opcode = opcode;
        std::memcpy(r.oui, OAM_OUI_BYTES[oui_type], 3);
        r.branch = branch;
        r.leaf = leaf;
        r.instance = instance;
        std::memset(r.data, 0, sizeof r.data);
        r.length = 0;
        // The new generation tells a wait left over from the record's last use that its request is
        // gone.
        ++r.generation;
        // Nothing may be left pending on the second semaphore from before.
        while (sem_trywait(&r.second) == 0) {}
        r.ctrl = ctrl_word(0, OAM_REC_WAIT, port, *llid);
        lw.fetch_or(LLID_OAM_PENDING);
        pendingOwner[port][*llid] = std::uint8_t(i + 1);
        *llid = std::uint8_t(i);
        // Wakes the ageing thread so this record's time-out is counted.
        qelOnuOamAgeingWake();
        return ONU_RSP_OK;
    }
    qelSyslog(5, "Can't get RECORD for onu!!!");
    // Every record is busy; the LLID's flag is left untouched.
    return ONU_RSP_NO_RECORD;
}

// Finds the waiting record an answer belongs to without changing it. It returns 0 with the index
// (stored when index is not null), or 1 when none waits.
int qelOnuOamRecardCompare(std::uint8_t dev, std::uint8_t port, std::uint16_t llid,
                           const OamRecordKey& tmpl, std::uint8_t* index) {
    std::lock_guard lk(group().lock);
    const int i = find_waiting(dev, port, llid, tmpl);
    if (i < 0) return 1;
    if (index) *index = std::uint8_t(i);
    return 0;
}

// Hands the answer to the waiting record. The LLID is released first, so its next request can be
// built. At most OAM_ANSWER_MAX bytes are copied, and the state becomes the answer's while the age
// is kept. The record stays taken until freed, so the answer remains readable.
int qelOnuOamRecardComplete(std::uint8_t dev, std::uint8_t port, std::uint16_t llid,
                            const OamRecordKey& tmpl, const OamAnswer& answer) {
    std::lock_guard lk(group().lock);
    const int i = find_waiting(dev, port, llid, tmpl);
    if (i < 0) return 1;
    OamRequestRecord& r = group().rec[i];
    clear_pending(i);
    const std::size_t n = std::min(answer.data.size(), OAM_ANSWER_MAX);
    if (n) std::memcpy(r.data, answer.data.data(), n);
    r.length = answer.length;
    set_state(r, answer.state, r.age());
    // Wakes qelOnuOamRecardWait, whose predicate now sees a state other than waiting.
    r.answered.notify_all();
    return 0;
}

// Releases the LLID while the record keeps its answer; run does this after every wait.
void qelOnuOamRecardPendingFree(std::uint8_t index) {
    if (index >= OAM_RECORD_NUM) return;
    std::lock_guard lk(group().lock);
    clear_pending(index);
}

// An out-of-range index is ignored; posts left over are drained when the record is next built.
void qelOnuOamRecardSecondPost(std::uint8_t index) {
    if (index < OAM_RECORD_NUM) sem_post(&group().rec[index].second);
}

// Waits up to 6 s for an answer, a tick time-out or a change of generation, releasing the group
// lock meanwhile. It marks the record timed out only while it is still in the same use, so a
// record freed and rebuilt in between is left alone. It returns whatever state the record has at
// that point.
std::uint8_t qelOnuOamRecardWait(std::uint8_t index) {
    if (index >= OAM_RECORD_NUM) return ONU_RSP_TIMEOUT;
    OamRequestRecord& r = group().rec[index];
    std::unique_lock lk(group().lock);
    const std::uint32_t mine = r.generation;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    const bool done = r.answered.wait_until(lk, deadline, [&] {
        return r.state() != OAM_REC_WAIT || r.generation != mine;
    });
    if (!done && r.generation == mine) set_state(r, ONU_RSP_TIMEOUT, 0);
    return r.state();
}

// Releases the LLID if this record still owns it, marks the record free and starts a new
// generation. A wait still running on the old use then ends, when woken or at its deadline,
// without marking it timed out.
void qelOnuOamRecardFree(std::uint8_t index) {
    if (index >= OAM_RECORD_NUM) return;
    std::lock_guard lk(group().lock);
    OamRequestRecord& r = group().rec[index];
    clear_pending(index);
    set_state(r, OAM_REC_FREE, 0);
    ++r.generation;
}

// One ageing pass. The probes age first, outside the group lock, then each waiting record's age
// rises by one. Timed-out records are woken but keep their LLID flag until their owner calls
// PendingFree or Free. The result tells the thread whether anything still waits.
bool qelOnuOamTimeoutTick() {
    bool waiting = onu_tk_probe_tick();
    std::lock_guard lk(group().lock);
    for (auto& r : group().rec) {
        if (r.state() != OAM_REC_WAIT) continue;
        // The & 7 only fits the age into its 3-bit field; the limits are at most 6, so the age
        // never wraps.
        const std::uint8_t age = std::uint8_t((r.age() + 1) & 7);
        if (age < (is_ctc(r) ? kCtcTimeoutAge : kOtherTimeoutAge)) {
            set_state(r, OAM_REC_WAIT, age);
            waiting = true;
            continue;
        }
        set_state(r, ONU_RSP_TIMEOUT, 0);
        r.answered.notify_all();
        qelSyslog(7, " device-%d pon-%d llid-%d OAM response timeout...%02x-%04x \r\n", 0,
                  r.port(), r.llid(), r.branch, r.leaf);
    }
    return waiting;
}

// Sets the latch under the mutex and notifies after releasing it. The thread rechecks the latch,
// so a call made before the thread starts waiting is not lost.
void qelOnuOamAgeingWake() {
    {
        std::lock_guard lk(g_ageing_mu);
        g_ageing_due = true;
    }
    g_ageing_cv.notify_one();
}

// Starts the ageing thread once. A failed start clears the flag so a later call can retry, and
// calls after a successful start return 0.
int qelOnuOamTimeoutStart() {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return 0;
    const int rc = onu_thread_start(oam_tm_entry, 29);
    if (rc != 0) started = false;
    return rc;
}

// The operation pattern.

OnuOamCall::OnuOamCall(const OnuOamOp& op, std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                       std::uint8_t instance)
    : op_(op), slot_(slot), pon_(pon), onu_(onu), instance_(instance) {}

// A call keeps its record past run so that state, answer and value can read it. The record is
// freed here, on every return path of the caller.
OnuOamCall::~OnuOamCall() {
    if (record_ >= 0) qelOnuOamRecardFree(std::uint8_t(record_));
}

// Prefixes the line with 1-based numbers: slot 0, PON 2 and third number 5 give onu(1-3-5). A zero
// log_third_ means unset and uses onu + 1; a negative one drops the third number. Output is cut at
// 256 bytes.
void OnuOamCall::log(const char* fmt, ...) const {
    char text[256];
    const int third = log_third_ ? log_third_ : onu_ + 1;
    int n = third < 0 ? std::snprintf(text, sizeof text, "onu(%d-%d) (%s) ", slot_ + 1, pon_ + 1,
                                      op_.name)
                      : std::snprintf(text, sizeof text, "onu(%d-%d-%d) (%s) ", slot_ + 1,
                                      pon_ + 1, third, op_.name);
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text + n, sizeof text - std::size_t(n), fmt, ap);
    va_end(ap);
    qelSyslog(7, op_.crlf ? "%s\r\n" : "%s", text);
}

// Checks one gate bit. The idle bit asks the op state, and every other bit runs its refusal test
// in kGates; a bit with no entry passes. A refusal is logged and returns not-supported, and a busy
// ONU returns busy.
std::uint8_t onu_oam_gate(const OnuOamOp& op, std::uint8_t slot, std::uint8_t pon,
                          std::uint8_t onu, std::uint16_t gate) {
    struct Gate {
        std::uint16_t bit;
        bool (*refused)(std::uint8_t, std::uint8_t, std::uint8_t);
        const char* text;
    };
    static constexpr Gate kGates[] = {
        {ONU_GATE_CTC, [](auto s, auto p, auto o) { return qelOnuCtcSupport(s, p, o) != 0; },
         "is not support CTC ..."},
        {ONU_GATE_TK, [](auto s, auto p, auto o) { return qelOnuTkSupport(s, p, o) != 0; },
         "is not support TK OAM ..."},
        {ONU_GATE_POTS, [](auto s, auto p, auto o) { return qelOnuPotsNum(s, p, o) == 0; },
         "doesn't have VOIP ..."},
        {ONU_GATE_CATV, [](auto s, auto p, auto o) { return qelOnuCatvNum(s, p, o) == 0; },
         "doestn't have CATV ..."},
        {ONU_GATE_CTC21, [](auto s, auto p, auto o) { return qelOnuCtcVer(s, p, o) < CTC_VER_21; },
         "is not support >= CTC-2.1 ..."},
        // CTC 3.0 exactly: no later version is known to keep its variables.
        {ONU_GATE_CTC30, [](auto s, auto p, auto o) { return qelOnuCtcVer(s, p, o) != CTC_VER_30; },
         "is not support CTC-3.0 ..."},
    };
    if (gate == ONU_GATE_IDLE) {
        if (qelOnuOpStateGet(slot, pon, onu)) return ONU_RSP_OK;
        // The busy line never ends with CR LF.
        qelSyslog(7, "onu(%d-%d-%d) (%s) is busy...", slot + 1, pon + 1, onu + 1, op.name);
        return ONU_RSP_BUSY;
    }
    for (const Gate& g : kGates)
        if (g.bit == gate && g.refused(slot, pon, onu)) {
            qelSyslog(7, op.crlf ? "onu(%d-%d-%d) (%s) %s\r\n" : "onu(%d-%d-%d) (%s) %s",
                      slot + 1, pon + 1, onu + 1, op.name, g.text);
            return ONU_RSP_NOT_SUPPORT;
        }
    return ONU_RSP_OK;
}

// Only gate bits up to the idle bit are checked, lowest first, stopping at the first refusal. An
// op gated on CTC and idle therefore reports not-supported before busy. On success the head is
// built and len is 22, ready for TLVs.
std::uint8_t OnuOamCall::begin() {
    if (!qelOnuStateGet(slot_, pon_, onu_)) return ONU_RSP_OFFLINE;
    // In the order of the bits: CTC, TK, POTS, CATV, versions, idle.
    for (std::uint16_t bit = 1; bit <= ONU_GATE_IDLE; bit = std::uint16_t(bit << 1))
        if (op_.gates & bit)
            if (const std::uint8_t rc = onu_oam_gate(op_, slot_, pon_, onu_, bit); rc != ONU_RSP_OK)
                return rc;
    target(qelGetLlidByOnuId(slot_, pon_, onu_));
    // A 255 from qelGetLlidIndex means the LLID is not registered; it is reported as offline.
    if (qelGetLlidIndex(dev_, port_, llid_) == 255) {
        log("llid-%d is not exist ...", llid_);
        return ONU_RSP_OFFLINE;
    }
    if (epon_build_ctc_oam_header(dev_, port_, op_.opcode, frame_) != 0) {
        log("llid-%d packet error ...", llid_);
        return ONU_RSP_ERROR;
    }
    if (op_.oui != OAM_OUI_CTC) qelOnuOamOuiSet(frame_, op_.oui);
    len = CTC_OAM_HEAD_LEN;
    return ONU_RSP_OK;
}

// For callers that know the LLID rather than the ONU. The slot and PON are derived from dev and
// port for logging only, and the online check is skipped. dev 0, port 2 gives slot 0, PON 2.
std::uint8_t OnuOamCall::begin_llid(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                                    bool with_llid) {
    dev_ = dev;
    port_ = port;
    llid_ = llid;
    slot_ = std::uint8_t(dev / 2);
    pon_ = std::uint8_t((dev & 1) * 4 + port);
    log_third_ = with_llid ? llid : -1;
    // Online state is the caller's business; only a place outside the
    // tables is refused.
    if (llid == 255 || dev != 0 || port >= ONU_PON_NUM || llid >= ONU_PER_PON) {
        log("llid-%d is not exist ...", llid);
        return ONU_RSP_OFFLINE;
    }
    if (epon_build_ctc_oam_header(dev_, port_, op_.opcode, frame_) != 0) {
        log("llid-%d packet error ...", llid);
        return ONU_RSP_ERROR;
    }
    if (op_.oui != OAM_OUI_CTC) qelOnuOamOuiSet(frame_, op_.oui);
    len = CTC_OAM_HEAD_LEN;
    return ONU_RSP_OK;
}

// Inverse of the derivation in begin_llid: slot 0, PON 2 gives device 0, port 2, and PON 6 gives
// device 1, port 2.
void OnuOamCall::target(std::uint16_t llid) {
    dev_ = std::uint16_t(slot_ * 2 + pon_ / 4);
    port_ = pon_ & 3;
    llid_ = llid;
}

std::uint8_t OnuOamCall::run() { return run(frame_, len); }

// Takes a record keyed by the op and the instance, sends the frame and waits. The record is freed
// here after a send failure or a time-out. Otherwise it stays in record_ and OK is returned
// whatever the answer's state; the caller reads that state through state() or value().
std::uint8_t OnuOamCall::run(const std::uint8_t* frame, std::uint16_t frame_len) {
    // Starts as the LLID and is replaced by the record index once the record is built.
    std::uint8_t index = std::uint8_t(llid_);
    const std::uint8_t rc = qelOnuOamRecardBuildEx(std::uint8_t(dev_ * 16 + port_), &index,
                                                   op_.branch, op_.leaf, op_.opcode, op_.oui,
                                                   instance_, op_.name);
    if (rc != ONU_RSP_OK) {
        log("llid-%d get recard error or busy...", llid_);
        return rc;
    }
    record_ = index;
    const std::int32_t sent = olt_app_oam_send(dev_, port_, llid_, frame, frame_len);
    if (sent != 0) {
        qelOnuOamRecardFree(index);
        record_ = -1;
        log("Send oam error-%d...", int(sent));
        return ONU_RSP_SEND_ERROR;
    }
    const std::uint8_t st = qelOnuOamRecardWait(index);
    // Releases the LLID after every wait, answered or not, so its next request is not refused as
    // busy while this call still reads the answer.
    qelOnuOamRecardPendingFree(index);
    if (st == ONU_RSP_TIMEOUT) {
        qelOnuOamRecardFree(index);
        record_ = -1;
        if (!op_.quiet_timeout) log("response timeout...");
        return ONU_RSP_TIMEOUT;
    }
    return ONU_RSP_OK;
}

std::uint8_t OnuOamCall::state() const {
    // Without a record, as after a time-out or a send failure, the call reports timed out.
    return record_ >= 0 ? group().rec[record_].state() : std::uint8_t(ONU_RSP_TIMEOUT);
}

// Returns the whole answer buffer, not only its reported length.
std::span<const std::uint8_t> OnuOamCall::answer() const {
    if (record_ < 0) return {};
    return {group().rec[record_].data, OAM_ANSWER_MAX};
}

std::uint16_t OnuOamCall::answer_length() const {
    return record_ >= 0 ? group().rec[record_].length : 0;
}

// Accepts only an answer of exactly one container, and its width byte picks the case. 0x86 and
// 0x87 are errors, 0 means 128 bytes, and any other value is its own length. The value is bounded
// by the buffer and must hold at least need bytes. Width 4 with need 2 gives bytes 4-7 of the
// answer.
std::uint8_t OnuOamCall::value(std::span<const std::uint8_t>* out, bool generic_text,
                              std::size_t need) {
    const std::uint16_t alen = answer_length();
    if (alen != OAM_ANSWER_ONE_CONTAINER) {
        if (generic_text) log("response parameter error-%d...", alen);
        else log("Get oam parameter error...");
        return ONU_RSP_ERROR;
    }
    const auto a = answer();
    const std::uint8_t width = a[3];
    if (width == OAM_IND_BAD_VALUE || width == OAM_IND_REFUSED) {
        log("Get parameter error-0x%02x...", width);
        return ONU_RSP_ERROR;
    }
    // Every other width is a length (0 for 128), bounded by the answer's room.
    const std::size_t n = std::min(width ? width : OAM_WIDTH_ZERO_LEN, OAM_ANSWER_MAX - 4);
    if (n < need) {
        log("Get parameter width error-%zu...", n);
        return ONU_RSP_ERROR;
    }
    *out = a.subspan(4, n);
    return ONU_RSP_OK;
}

std::uint8_t qelOnuOamGetSend(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t instance, std::uint16_t leaf, std::uint8_t* out,
                              std::uint32_t* len) {
    static constexpr const char* kName = "qelOnuOamGetSend";
    // On entry *len is the room in out, and on return it is the number of bytes written; zero room
    // is refused.
    if (slot != 0 || pon >= ONU_PON_NUM || onu >= ONU_PER_PON || !out || !len || *len == 0) {
        qelSyslog(7, "onu(%d-%d-%d) configure %s input parameter error..\r\n", slot + 1, pon + 1,
                  onu + 1, kName);
        return ONU_RSP_BAD_VALUE;
    }
    const OnuOamOp op{kName, OAM_OP_GET_REQ, OAM_OUI_CTC, OAM_BR_EXT_ATTR, leaf,
                      ONU_GATE_CTC | ONU_GATE_IDLE, true};
    OnuOamCall call(op, slot, pon, onu, instance);
    std::uint8_t rc = call.begin();
    if (rc != ONU_RSP_OK) return rc;
    call.len = std::uint16_t(call.len + oam_put_desc(call.frame() + call.len, OAM_BR_EXT_ATTR, leaf));
    call.len += 1;  // and one zero byte: 26 bytes
    if ((rc = call.run()) != ONU_RSP_OK) return rc;
    std::span<const std::uint8_t> v;
    if ((rc = call.value(&v, true)) != ONU_RSP_OK) return rc;
    // A value longer than the room is cut to fit, and *len reports the copied count.
    const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(v.size()), *len);
    std::memcpy(out, v.data(), n);
    *len = n;
    return ONU_RSP_OK;
}
