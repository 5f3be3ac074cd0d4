// OAM request records and the ONU operation pattern: a calling thread builds
// its frame, takes a record of recordGroup, sends the frame through the chip
// and waits until the answer processing completed the record or the
// time-out thread gave up on it.
#pragma once

#include <semaphore.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>

#include "onu/core/oam_frame.h"

// The result of every ONU operation.
enum OnuResultCode : std::uint8_t {
    ONU_RSP_NO_RECORD = 0,   // "No response..."
    ONU_RSP_OFFLINE = 1,     // "ONU not online..."
    ONU_RSP_BAD_VALUE = 2,   // "Bad value..."
    ONU_RSP_OK = 3,          // " "
    ONU_RSP_SEND_ERROR = 4,  // "Send OAM error..."
    ONU_RSP_ERROR = 5,       // "Error..."
    ONU_RSP_TIMEOUT = 6,     // "Timeout..."
    ONU_RSP_NOT_SUPPORT = 7, // "Not support..."
    ONU_RSP_BUSY = 8,        // "ONU is busy..."
};
extern const char* const ONU_RSP_STRING[10];

// Record states: free, waiting, or the answered / timed-out result.
constexpr std::uint8_t OAM_REC_FREE = 0;
constexpr std::uint8_t OAM_REC_WAIT = 9;

constexpr int OAM_RECORD_NUM = 100;
constexpr std::size_t OAM_ANSWER_MAX = 1400;
constexpr std::uint16_t OAM_ANSWER_ONE_CONTAINER = 4;  // answer length of a get answer

// Control word: age (3 bits), state (5), PON port (8), LLID (16).
constexpr unsigned OAM_REC_AGE_SHIFT = 29;
constexpr unsigned OAM_REC_STATE_SHIFT = 24;
constexpr unsigned OAM_REC_PORT_SHIFT = 16;

// The fields an answer is matched on; a processor's template.
struct OamRecordKey {
    std::uint8_t opcode = 0;
    std::uint8_t oui[3] = {};
    std::uint8_t branch = 0;
    std::uint16_t leaf = 0;
    std::uint8_t instance = 0;
};

struct OamRequestRecord : OamRecordKey {
    std::condition_variable answered;  // with the group lock: the answer semaphore
    sem_t second;                      // posted by the CTC version negotiation
    std::uint32_t ctrl;
    std::uint32_t generation;  // counts the takings of the record
    std::uint8_t data[OAM_ANSWER_MAX];
    std::uint16_t length;

    std::uint8_t state() const { return (ctrl >> OAM_REC_STATE_SHIFT) & 0x1F; }
    std::uint8_t age() const { return ctrl >> OAM_REC_AGE_SHIFT; }
    std::uint8_t port() const { return std::uint8_t(ctrl >> OAM_REC_PORT_SHIFT); }
    std::uint16_t llid() const { return std::uint16_t(ctrl); }
};

struct OamRecordGroup {
    OamRequestRecord rec[OAM_RECORD_NUM];
    std::mutex lock;  // the group semaphore
};
extern OamRecordGroup recordGroup[1];

// 3 taken (its index written over *llid); 8 a request to the LLID is
// outstanding; 0 no free record; 2 bad arguments. dev_port is device x 16 +
// port; oui_type an OamOuiType.
std::uint8_t qelOnuOamRecardBuildEx(std::uint8_t dev_port, std::uint8_t* llid, std::uint8_t branch,
                                    std::uint16_t leaf, std::uint8_t opcode,
                                    std::uint8_t oui_type, std::uint8_t instance,
                                    const char* caller);
// 0 with the index of the first waiting record the template matches (OUI,
// port, LLID, branch, leaf, opcode, instance); 1 when none does.
int qelOnuOamRecardCompare(std::uint8_t dev, std::uint8_t port, std::uint16_t llid,
                           const OamRecordKey& tmpl, std::uint8_t* index);

// What an answer processor hands to the waiting record.
struct OamAnswer {
    std::uint8_t state;                // 3, 2, 5 or 8
    std::span<const std::uint8_t> data;  // copied, at most OAM_ANSWER_MAX bytes
    std::uint16_t length;              // the record's answer length
};
// Matches the template against the waiting records and completes the one
// found: clears the LLID's outstanding flag (if the record holds it), stores
// state and data and wakes the waiter, all under the group lock. 0
// completed, 1 none waiting.
int qelOnuOamRecardComplete(std::uint8_t dev, std::uint8_t port, std::uint16_t llid,
                            const OamRecordKey& tmpl, const OamAnswer& answer);
// Clears the LLID's outstanding flag if this record still holds it (an
// answer or a later request may have taken it over).
void qelOnuOamRecardPendingFree(std::uint8_t index);
// Posts the record's second semaphore.
void qelOnuOamRecardSecondPost(std::uint8_t index);
// Waits up to 6 s (monotonic) for the record to be answered or timed out;
// a failed wait times it out. Returns the record's state.
std::uint8_t qelOnuOamRecardWait(std::uint8_t index);
// Frees the record and clears its LLID's outstanding flag if it holds it.
void qelOnuOamRecardFree(std::uint8_t index);

// One pass of "oam_tm_thread": ages the waiting records and times out a CTC
// request at age 6, any other at age 2. True while a record or a revision
// probe is still waiting.
bool qelOnuOamTimeoutTick();
// Starts "oam_tm_thread" (once): a pass every 570 ms while a record or a
// revision probe waits; with none it blocks until one is made.
int qelOnuOamTimeoutStart();
// Tells "oam_tm_thread" that a record or a probe now waits.
void qelOnuOamAgeingWake();

// What an operation needs of the ONU before it sends.
enum OnuOamGate : std::uint16_t {
    ONU_GATE_CTC = 1 << 0,    // speaks CTC
    ONU_GATE_TK = 1 << 1,     // speaks the Teknovus extension
    ONU_GATE_POTS = 1 << 2,   // has POTS ports
    ONU_GATE_CATV = 1 << 3,   // has a CATV port
    ONU_GATE_CTC21 = 1 << 4,  // CTC 2.1 or later
    ONU_GATE_CTC30 = 1 << 5,  // CTC 3.0 exactly
    ONU_GATE_IDLE = 1 << 6,   // no firmware download running
};

// An ONU operation's constant part.
struct OnuOamOp {
    const char* name;     // in its log lines
    std::uint8_t opcode;  // OAM_OP_GET_REQ or OAM_OP_SET_REQ (the record's opcode)
    OamOuiType oui;
    std::uint8_t branch;
    std::uint16_t leaf;
    std::uint16_t gates;  // OnuOamGate bits
    bool crlf;            // its log lines end with CR LF
    bool quiet_timeout = false;  // a time-out writes no line
};

// One gate of the operation (an OnuOamGate bit) for the ONU: ONU_RSP_OK, or
// the refusal after its log line (7, or 8 for a firmware download).
std::uint8_t onu_oam_gate(const OnuOamOp& op, std::uint8_t slot, std::uint8_t pon,
                          std::uint8_t onu, std::uint16_t gate);

// One request of an operation to an ONU and its answer. The record it takes
// is freed when the call ends.
class OnuOamCall {
public:
    OnuOamCall(const OnuOamOp& op, std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
               std::uint8_t instance = 0);
    ~OnuOamCall();
    OnuOamCall(const OnuOamCall&) = delete;
    OnuOamCall& operator=(const OnuOamCall&) = delete;

    // Online, gates, LLID, then the frame head (with the dialect's OUI):
    // ONU_RSP_OK when the frame is ready for its TLVs from byte 22 on.
    std::uint8_t begin();
    // The same for an LLID addressed as the chip knows it, without the ONU
    // gates; its log lines name slot and PON, and the LLID when `with_llid`.
    std::uint8_t begin_llid(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                            bool with_llid);
    // The ONU's LLID as the caller found it, for a caller that did the
    // gates itself and sends a frame of its own.
    void target(std::uint16_t llid);
    // The frame; add TLVs at frame() + len and raise len.
    std::uint8_t* frame() { return frame_; }
    std::uint16_t len = CTC_OAM_HEAD_LEN;
    // Record, send, wait: ONU_RSP_OK when answered (then state() holds the
    // answered state), else the result to return.
    std::uint8_t run();
    // The same with the caller's frame.
    std::uint8_t run(const std::uint8_t* frame, std::uint16_t frame_len);
    std::uint8_t state() const;
    // Get: the value of the answered container (ONU_RSP_OK), or 5 after the
    // checks' log line. Every width but 0x86 and 0x87 is a length there. `generic_text` picks the generic get's length text.
    // A value shorter than `need` bytes fails the read: its fields are not there.
    std::uint8_t value(std::span<const std::uint8_t>* out, bool generic_text = false,
                       std::size_t need = 0);
    // The answer as the processor stored it.
    std::span<const std::uint8_t> answer() const;
    std::uint16_t answer_length() const;

    // Logs "onu(s-p-o) (name) " and the text at level 7.
    void log(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

    std::uint16_t dev() const { return dev_; }
    std::uint16_t port() const { return port_; }
    std::uint16_t llid() const { return llid_; }

private:
    const OnuOamOp& op_;
    std::uint8_t slot_, pon_, onu_, instance_;
    std::uint16_t dev_ = 0, port_ = 0, llid_ = 0;
    int record_ = -1;
    int log_third_ = 0;  // the third number of the log prefix; -1 none
    std::uint8_t frame_[OAM_FRAME_BUF];
};

// The generic get of the CTC extended attribute 0xC7/leaf; *len holds the
// capacity on entry and the bytes copied on return.
std::uint8_t qelOnuOamGetSend(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t instance, std::uint16_t leaf, std::uint8_t* out,
                              std::uint32_t* len);
