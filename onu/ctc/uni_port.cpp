// UNI port settings: the UNI description, kept on the OLT side only (the
// OAM operations of the UNI are rows of ctc_ops.inc).
#include <cstring>

#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"

namespace {

// One less than the field, so a terminating 0 always fits.
constexpr std::size_t kDescriptionMax = sizeof(OnuUniCache::description) - 1;

// A description the configuration writer can quote: printable, no '"'.
bool description_ok(const char* text) {
    if (!text) return false;
    // The bound of kDescriptionMax + 1 reads no further than needed to tell a too-long text apart;
    // n above the maximum means it is too long.
    const std::size_t n = strnlen(text, kDescriptionMax + 1);
    if (n > kDescriptionMax) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Rejects control bytes below 0x20, DEL and the quote; bytes from 0x80 up pass.
        if (c < 0x20 || c == 0x7F || c == '"') return false;
    }
    return true;
}

}  // namespace

// Only the cache is touched. description_ok is the argument check passed to ctc_cache_begin, and
// any code other than OK from it is returned as is.
std::uint8_t qelOnuUniInfoSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t uni, const char* text) {
    OnuCfgCache* c = nullptr;
    const OnuPos pos{slot, pon, onu, uni};
    const std::uint8_t rc = ctc_cache_begin(qelOnuUniInfoSet_row, pos, description_ok(text), &c);
    if (rc != ONU_RSP_OK) return rc;
    if (!c->uni) return ONU_RSP_OFFLINE;
    char* d = c->uni[uni].description;
    // Zeroing the field first keeps the stored text terminated and leaves no tail of a longer old
    // description; the text is at most kDescriptionMax bytes, so the copy fits.
    std::memset(d, 0, sizeof c->uni[uni].description);
    std::memcpy(d, text, std::strlen(text));
    return ONU_RSP_OK;
}

std::uint8_t qelOnuUniInfoGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t uni, char* text) {
    OnuCfgCache* c = nullptr;
    const OnuPos pos{slot, pon, onu, uni};
    const std::uint8_t rc = ctc_cache_begin(qelOnuUniInfoGet_row, pos, text != nullptr, &c);
    if (rc != ONU_RSP_OK) return rc;
    if (!c->uni) return ONU_RSP_OFFLINE;
    const char* d = c->uni[uni].description;
    // The bounded length keeps even an unterminated field to kDescriptionMax bytes; text needs
    // room for kDescriptionMax + 1.
    const std::size_t n = strnlen(d, kDescriptionMax);
    std::memcpy(text, d, n);
    text[n] = '\0';
    return ONU_RSP_OK;
}
