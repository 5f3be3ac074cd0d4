// The common pattern of every olt_* request operation: test the pointers,
// take one heap buffer of key + data bytes, write the key words, copy a set's
// record behind them, run the chip request, copy a get's answer out, free.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "chip/xlat.h"

// The key of one request: 32-bit words in host order (narrower arguments
// zero-extended), or the raw bytes of a record that serves as key.
class OltKey {
public:
    static constexpr std::uint32_t kMax = 128;
    OltKey& word(std::uint32_t v);
    OltKey& bytes(const void* p, std::uint32_t n);  // a null p makes the request give 2
    OltKey& zeros(std::uint32_t n);
    const std::uint8_t* data() const { return buf_.data(); }
    std::uint32_t size() const { return len_; }
    bool null_pointer() const { return null_; }

private:
    std::array<std::uint8_t, kMax> buf_{};
    std::uint32_t len_ = 0;
    bool null_ = false;
};

template <class... A>
OltKey olt_words(A... a) {
    OltKey k;
    (k.word(static_cast<std::uint32_t>(a)), ...);
    return k;
}

struct OltIn { const void* p; std::uint32_t len; };
struct OltOut { void* p; std::uint32_t len; };

// Results of the request operations of their own; the others are the
// request layer's (EssReqResult) or the chip's.
enum OltOpResult : std::int32_t {
    OLT_OP_OK = 0,
    OLT_OP_NO_BUFFER = 1,     // the request buffer cannot be had
    OLT_OP_NULL_POINTER = 2,  // a null record pointer (or a length refused): nothing sent
};

enum class OltCopy : std::uint8_t {
    On0,       // copy the answer on result 0
    On0Or3,    // table walks: also on result 3
};

enum OltReqFlags : std::uint32_t {
    OLT_REQ_EMPTY_BUFFER = 1,  // no key and no data: still take a zero-byte buffer
};

// A set: the record is the concatenation of `data`. Every pointer is tested
// (2 when null); 1 when the buffer cannot be had; else the request result.
std::int32_t olt_set_req(ChipApi api, std::uint16_t dev, const OltKey& key,
                         std::initializer_list<OltIn> data, std::uint32_t flags = 0);
// A get: the answer is split over `outs` in order. The data length asked for
// is `data_len`, or the sum of the out lengths when it is negative.
std::int32_t olt_get_req(ChipApi api, std::uint16_t dev, const OltKey& key,
                         std::initializer_list<OltOut> outs, OltCopy copy = OltCopy::On0,
                         std::int64_t data_len = -1);

// A get whose answer the operation reads itself: `take` runs on the
// `data_len` answer bytes (host order) when the result allows a copy.
using OltTake = void (*)(const std::uint8_t* answer, void* ctx);
std::int32_t olt_get_with(ChipApi api, std::uint16_t dev, const OltKey& key,
                          std::uint32_t data_len, OltCopy copy, OltTake take, void* ctx);

// The same with the id's whole record (fixed length, or counted by the key).
std::int32_t olt_set_rec(ChipApi api, std::uint16_t dev, const OltKey& key, const void* in);
std::int32_t olt_get_rec(ChipApi api, std::uint16_t dev, const OltKey& key, void* out,
                         OltCopy copy = OltCopy::On0);

// Operations name their id (API_<name>); a number does not compile.
// Data length of `api`'s record for this key (counted ids read their count
// from the key words); 0 when the id has none.
std::uint32_t olt_req_data_len(ChipApi api, const OltKey& key);
