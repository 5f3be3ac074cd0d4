// Software download as an ONU plays it: the CTC exchange (write request,
// blocks, end of download, activation, commit) and the Teknovus file
// transfer (write request, blocks, the acknowledgement that activates).
#include <cstring>

#include "platform/host/bytes.h"
#include "sim/onu.h"

namespace sim {

namespace {

// The head that answer_head builds and every download request carries before its own fields: both
// addresses, the slow-protocols ethertype and OAM subtype, flags, the organization-specific code,
// the OUI and the opcode, 22 bytes in all.
constexpr std::size_t kHead = 22;
constexpr std::uint8_t kCtcOui[3] = {0x11, 0x11, 0x11};
constexpr std::uint8_t kTkOui[3] = {0x00, 0x0D, 0xB6};
constexpr std::uint8_t kCtcDownload = 0x06;

// CTC download opcodes (bytes 27-28).
enum : std::uint16_t {
    kWriteRequest = 2,
    kData = 3,
    kAck = 4,
    kError = 5,
    kEndRequest = 6,
    kEndResponse = 7,
    kActivateRequest = 8,
    kActivateResponse = 9,
    kCommitRequest = 10,
    kCommitResponse = 11,
};
// Type, length, transaction ID, opcode and block number take 9 bytes, so a data request whose
// length field says 265 carries 256 bytes of image.
constexpr std::uint16_t kDataHead = 9;  // the length field's count without the data

// Teknovus file transfer opcodes (byte 21).
constexpr std::uint8_t kTkWrite = 0x0A, kTkData = 0x0B, kTkAck = 0x0C;
// A Teknovus block claiming more than this is dropped unanswered.
constexpr std::uint16_t kTkBlockMax = 1400;

// The head of an answer to the request `f`.
Bytes answer_head(const Onu& onu, std::span<const std::uint8_t> f, const std::uint8_t* oui,
                  std::uint8_t opcode) {
    // Addressed back to the request's source address (bytes 6-11), sent from the ONU's own MAC.
    Bytes a(f.begin() + 6, f.begin() + 12);  // to the OLT that asked
    a.insert(a.end(), onu.mac.begin(), onu.mac.end());
    for (std::uint8_t b : {0x88, 0x09, 0x03, 0x00, 0x50, 0xFE}) a.push_back(b);
    a.insert(a.end(), oui, oui + 3);
    a.push_back(opcode);
    return a;
}

// Counts an activation off the ones to refuse; true when this one is.
bool refused(OnuDownload& d) {
    // Each call while the count is positive spends one refusal, so a count of 2 refuses two
    // activations and lets the third through.
    if (d.activate_refuse == 0) return false;
    --d.activate_refuse;
    return true;
}

// Big-endian, as the OAM fields are read.
void push16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}

}  // namespace

void OnuSet::on_download(Onu& onu, std::span<const std::uint8_t> f, Clock::time_point now,
                         std::vector<OnuAnswer>& out) {
    // Counted before parsing, so short frames and unknown opcodes count too but get no answer.
    ++onu.requests;
    ByteReader r(f);
    r.skip(kHead);
    const std::uint8_t type = r.u8();
    const std::uint16_t length = r.u16(), tid = r.u16(), op = r.u16();
    if (r.underflow) return;
    OnuDownload& d = onu.download;
    std::uint16_t answer_op = 0;
    Bytes body;
    switch (op) {
    case kWriteRequest: {
        std::string name;
        while (r.left() > 0 && r.buf[r.pos] != 0) name.push_back(char(r.u8()));
        // A write request starts a fresh download, keeping only the test-set busy and refuse
        // counts so that they apply to the new exchange.
        d = OnuDownload{Dialect::Ctc,     name, {}, 0, 0, false, false, false, false, d.end_busy,
                        d.activate_refuse};
        answer_op = kAck;
        push16(body, 0);
        break;
    }
    case kData: {
        const std::uint16_t block = r.u16();
        const std::size_t n =
            std::min<std::size_t>(length >= kDataHead ? length - kDataHead : 0, r.left());
        if (r.underflow) return;
        // CTC blocks number from 1: with 3 blocks taken, block 4 is appended, block 2 or 3 again
        // is acknowledged without being appended, and block 5 gets an error.
        if (block == d.blocks + 1) {
            d.image.insert(d.image.end(), r.buf.begin() + long(r.pos),
                           r.buf.begin() + long(r.pos + n));
            ++d.blocks;
        }
        // A block out of order gets an error, which the OLT does not take
        // for an answer.
        answer_op = block <= d.blocks ? kAck : kError;
        push16(body, block);
        break;
    }
    case kEndRequest: {
        d.announced = r.u32();
        // Code 0 when the announced size matches the image, 2 when not; while end_busy lasts the
        // answer is 1 whatever the sizes, and ended stays false.
        std::uint8_t code = d.announced == d.image.size() ? 0 : 2;
        if (d.end_busy > 0) {
            --d.end_busy;
            code = 1;
        }
        d.ended = code == 0;
        answer_op = kEndResponse;
        body.push_back(code);
        break;
    }
    case kActivateRequest:
        // refused is reached only once the download has ended, so refusals are spent only on
        // activations that could otherwise succeed.
        d.activated = d.ended && !refused(d);
        answer_op = kActivateResponse;
        body.push_back(d.activated ? 0 : 1);
        break;
    case kCommitRequest:
        // A commit succeeds only after a successful activation.
        d.committed = d.activated;
        answer_op = kCommitResponse;
        body.push_back(d.committed ? 0 : 1);
        break;
    default: return;
    }
    // A silent ONU still updates its download state and only withholds the answer.
    if (onu.silent) return;
    Bytes a = answer_head(onu, f, kCtcOui, kCtcDownload);
    a.push_back(type);
    // The length field counts type, itself, transaction ID and opcode (7 bytes) plus the body.
    push16(a, std::uint16_t(7 + body.size()));
    push16(a, tid);
    push16(a, answer_op);
    a.insert(a.end(), body.begin(), body.end());
    queue(onu, std::move(a), now, out);
}

void OnuSet::on_tk_download(Onu& onu, std::span<const std::uint8_t> f, Clock::time_point now,
                            std::vector<OnuAnswer>& out) {
    ++onu.requests;
    ByteReader r(f);
    // The Teknovus opcode is the last byte of the common head.
    r.skip(kHead - 1);
    const std::uint8_t op = r.u8();
    OnuDownload& d = onu.download;
    std::uint16_t next = 0;
    std::uint8_t code = 0;
    if (op == kTkWrite) {
        // No file name is carried; busy and refuse counts survive as in the CTC write.
        d = OnuDownload{Dialect::Tk,      {}, {}, 0, 0, false, false, false, false, d.end_busy,
                        d.activate_refuse};
    } else if (op == kTkData) {
        const std::uint16_t block = r.u16(), n = r.u16();
        if (r.underflow || n > kTkBlockMax || n > r.left()) return;
        // Teknovus blocks number from 0 and the answer names the block wanted next: with blocks 0
        // to 2 taken, block 2 again gets 3 with code 0, block 5 gets 3 with code 1.
        if (block == d.blocks) {
            d.image.insert(d.image.end(), r.buf.begin() + long(r.pos),
                           r.buf.begin() + long(r.pos + n));
            ++d.blocks;
        }
        next = std::uint16_t(block + 1);
        if (block > d.blocks) {
            next = std::uint16_t(d.blocks);
            code = 1;
        }
    } else if (op == kTkAck) {
        const std::uint16_t block = r.u16();
        r.u8();
        const std::uint8_t verdict = r.u8();
        if (r.underflow) return;
        // A nonzero verdict from the OLT abandons the transfer without an answer.
        if (verdict != 0) {
            d.aborted = true;
            return;
        }
        // Activation needs block 0, a download begun by a Teknovus write and at least one block;
        // refused comes last so a refusal is spent only when all else holds.
        d.activated = block == 0 && d.dialect == Dialect::Tk && d.blocks > 0 && !refused(d);
        code = d.activated ? 0 : 1;
    } else {
        return;
    }
    if (onu.silent) return;
    // Every Teknovus answer is an acknowledgement: next block wanted (0 after a write or
    // activation), a zero byte, then the result code.
    Bytes a = answer_head(onu, f, kTkOui, kTkAck);
    push16(a, next);
    a.push_back(0);
    a.push_back(code);
    queue(onu, std::move(a), now, out);
}

std::string download_text(const OnuDownload& d) {
    // Text past 255 characters, as from a long file name, is cut off by snprintf.
    char b[256];
    std::snprintf(b, sizeof b,
                  "dialect=%s file=%s bytes=%zu blocks=%u announced=%u ended=%d activated=%d "
                  "committed=%d aborted=%d busy=%u refuse=%u",
                  d.dialect == Dialect::Tk ? "tk" : "ctc", d.file.empty() ? "-" : d.file.c_str(),
                  d.image.size(), d.blocks, d.announced, d.ended, d.activated, d.committed,
                  d.aborted, d.end_busy, d.activate_refuse);
    return b;
}

}  // namespace sim
