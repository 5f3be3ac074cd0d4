// The common pattern of the request operations.
#include "chip/olt_req.h"

#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "chip/ess.h"

// Once a key overflows 128 bytes (32 words), the flag stays set and the whole request returns 2
// without sending.
OltKey& OltKey::word(std::uint32_t v) {
    if (len_ + 4 > kMax) { null_ = true; return *this; }
    std::memcpy(&buf_[len_], &v, 4);
    len_ += 4;
    return *this;
}

// A null p sets the same lasting flag as an overflow; n = 0 with a non-null p appends nothing.
OltKey& OltKey::bytes(const void* p, std::uint32_t n) {
    if (!p || len_ + n > kMax) { null_ = true; return *this; }
    std::memcpy(&buf_[len_], p, n);
    len_ += n;
    return *this;
}

OltKey& OltKey::zeros(std::uint32_t n) {
    if (len_ + n > kMax) { null_ = true; return *this; }
    std::memset(&buf_[len_], 0, n);
    len_ += n;
    return *this;
}

std::uint32_t olt_req_data_len(ChipApi api, const OltKey& key) {
    std::uint32_t words[OltKey::kMax / 4];
    // Only whole words are passed, so a 10-byte key gives 2 words; the copy into a local array
    // gives aligned 32-bit reads.
    std::memcpy(words, key.data(), key.size() / 4 * 4);
    auto n = chip_api_data_len(api, std::span<const std::uint32_t>(words, key.size() / 4));
    // Zero and negative lengths both come back as 0.
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

namespace {

// Steps 2-5 and 7 of the pattern around the caller's copy-in and copy-out.
template <class Fill, class Take>
std::int32_t run(ChipApi api, std::uint16_t dev, bool set, const OltKey& key,
                 std::uint64_t data_len, std::uint32_t flags, Fill fill, Take take) {
    // Summed in 64 bits so that a huge data length cannot wrap; anything over 32 bits gives 2.
    const std::uint64_t total = key.size() + data_len;
    if (total > UINT32_MAX) return OLT_OP_NULL_POINTER;
    std::uint8_t* buf = nullptr;
    if (total || (flags & OLT_REQ_EMPTY_BUFFER)) {
        // Asking for 1 byte when the total is 0 still yields a real pointer for
        // OLT_REQ_EMPTY_BUFFER.
        buf = static_cast<std::uint8_t*>(std::malloc(total ? total : 1));
        if (!buf) return OLT_OP_NO_BUFFER;
        // Key first, record behind it; a get's fill does nothing, so its answer area is
        // uninitialised until the request writes it.
        std::memcpy(buf, key.data(), key.size());
        fill(buf + key.size());
    }
    const char* name = g_sdk_xlat_table[api].op;
    // Key and data lengths are passed separately so the request knows where the record starts;
    // data_len fits in 32 bits because total did.
    std::int32_t rc = cs_ess_sdk_request_ex(name, dev, set ? 1 : 0, api, key.size(),
                                            static_cast<std::uint32_t>(data_len), buf);
    // take runs only when a buffer exists, and it decides from rc whether to copy.
    if (buf) take(rc, buf + key.size());
    std::free(buf);
    return rc;
}

}  // namespace

std::int32_t olt_set_req(ChipApi api, std::uint16_t dev, const OltKey& key,
                         std::initializer_list<OltIn> data, std::uint32_t flags) {
    if (key.null_pointer()) return OLT_OP_NULL_POINTER;
    std::uint64_t len = 0;
    for (const auto& d : data) {
        // Even a zero-length piece with a null pointer gives 2.
        if (!d.p) return OLT_OP_NULL_POINTER;
        len += d.len;
    }
    return run(api, dev, true, key, len, flags,
               [&](std::uint8_t* rec) {
                   // Pieces are laid out in list order, so {&enable,4},{in,12} fills bytes 0–3,
                   // then bytes 4–15.
                   for (const auto& d : data) {
                       std::memcpy(rec, d.p, d.len);
                       rec += d.len;
                   }
               },
               [](std::int32_t, std::uint8_t*) {});
}

std::int32_t olt_get_req(ChipApi api, std::uint16_t dev, const OltKey& key,
                         std::initializer_list<OltOut> outs, OltCopy copy,
                         std::int64_t data_len) {
    if (key.null_pointer()) return OLT_OP_NULL_POINTER;
    std::uint64_t sum = 0;
    for (const auto& o : outs) {
        if (!o.p) return OLT_OP_NULL_POINTER;
        sum += o.len;
    }
    // An explicit data_len overrides the sum of the out lengths.
    const std::uint64_t len = data_len >= 0 ? std::uint64_t(data_len) : sum;
    return run(api, dev, false, key, len, 0, [](std::uint8_t*) {},
               [&](std::int32_t rc, const std::uint8_t* rec) {
                   if (rc != ESS_REQ_OK && !(rc == ESS_REQ_LAST_ENTRY && copy == OltCopy::On0Or3))
                       return;
                   // Copies stop when the answer runs out: with len 10 and outs of 8 and 8, the
                   // second out gets only 2 bytes.
                   std::uint64_t left = len;
                   for (const auto& o : outs) {
                       std::uint64_t n = std::min<std::uint64_t>(o.len, left);
                       std::memcpy(o.p, rec, n);
                       rec += n;
                       left -= n;
                   }
               });
}

std::int32_t olt_get_with(ChipApi api, std::uint16_t dev, const OltKey& key,
                          std::uint32_t data_len, OltCopy copy, OltTake take, void* ctx) {
    // take is tested because the request would otherwise be sent with nowhere to deliver its
    // answer.
    if (key.null_pointer() || !take) return OLT_OP_NULL_POINTER;
    return run(api, dev, false, key, data_len, 0, [](std::uint8_t*) {},
               [&](std::int32_t rc, const std::uint8_t* rec) {
                   if (rc == ESS_REQ_OK || (rc == ESS_REQ_LAST_ENTRY && copy == OltCopy::On0Or3))
                       take(rec, ctx);
               });
}

std::int32_t olt_set_rec(ChipApi api, std::uint16_t dev, const OltKey& key, const void* in) {
    // The length comes from the id and the key words, never from the caller.
    return olt_set_req(api, dev, key, {{in, olt_req_data_len(api, key)}});
}

std::int32_t olt_get_rec(ChipApi api, std::uint16_t dev, const OltKey& key, void* out,
                         OltCopy copy) {
    return olt_get_req(api, dev, key, {{out, olt_req_data_len(api, key)}}, copy);
}
