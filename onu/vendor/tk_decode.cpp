// Decoding the vendor-extension answers the operations read whole.
#include "onu/vendor/tk_decode.h"

#include <algorithm>
#include <cstring>

#include "onu/core/oam_frame.h"
#include "platform/host/bytes.h"

namespace {

// Offsets are within a container: branch byte, 16-bit leaf, width byte, so a value starts at byte
// 4.
constexpr std::size_t kValueAt = 4;  // branch, leaf, width
constexpr std::uint8_t kFwRevMax = 64;
constexpr std::size_t kMacItem = 22, kMacAt = 15, kMacLen = 6;
constexpr std::uint8_t kEmptyTable = 0x80;
constexpr std::size_t kCounterLen = 12;  // branch, leaf, width 8, value
constexpr std::uint8_t kCounterWidth = 8;

// The counter a leaf feeds, in each direction (-1 none), and its factor.
struct CounterLeaf {
    std::uint16_t leaf;
    std::int8_t rx, tx;
    std::uint8_t factor;
};
constexpr CounterLeaf kCounterLeaves[] = {
    {0x000E, 0, -1, 1},  {0x0008, -1, 0, 1}, {0x0005, 1, -1, 1}, {0x0002, -1, 1, 1},
    {0x0097, -1, 1, 1},  {0x0084, 2, -1, 1}, {0x0085, -1, 2, 1}, {0x0016, 3, -1, 1},
    {0x0013, -1, 3, 1},  {0x0015, 4, -1, 1}, {0x0012, -1, 4, 1}, {0x0007, 5, -1, 1},
    {0x0086, 6, -1, 1},  {0x008D, 7, -1, 1}, {0x0094, -1, 7, 1}, {0x0098, -1, 9, 8},
};

}  // namespace

std::uint8_t tk_fw_rev_decode(std::span<const std::uint8_t> answer, std::uint8_t* revision) {
    if (answer.size() < kValueAt) return 0;
    // The count is the smallest of the width byte, 64 and the answer's whole length; width 20 in a
    // 10-byte answer gives 10, of which 6 value bytes are copied and 4 zeroed. An answer under 4
    // bytes gives 0 and nothing is written.
    const std::size_t n = std::min<std::size_t>({answer[3], kFwRevMax, answer.size()});
    // The bytes past the answer's end read as the record's zeroes.
    const std::size_t have = std::min(n, answer.size() - kValueAt);
    std::memcpy(revision, answer.data() + kValueAt, have);
    std::memset(revision + have, 0, n - have);
    return std::uint8_t(n);
}

std::uint16_t tk_mac_items_decode(std::span<const std::uint8_t> answer, std::uint8_t* entries,
                                  std::uint16_t max) {
    if (answer.size() < kValueAt || answer[3] == kEmptyTable) return 0;
    std::uint16_t count = 0;
    // Items start at offset 0 every 22 bytes; a 50-byte answer holds items at 0 and 22, and a
    // third would end at 66, so 2 addresses are copied.
    for (std::size_t at = 0; at + kMacItem <= answer.size() && count < max; at += kMacItem)
        std::memcpy(entries + kMacLen * count++, answer.data() + at + kMacAt, kMacLen);
    return count;
}

std::uint8_t tk_counters_decode(std::span<const std::uint8_t> answer, bool rx,
                                TkPortCounters* out) {
    *out = {};
    // The walk stops at the answer's end or at the first container whose branch is not
    // OAM_BR_ATTR.
    for (std::size_t at = 0; at + kCounterLen <= answer.size() && answer[at] == OAM_BR_ATTR;
         at += kCounterLen) {
        const std::uint8_t* c = answer.data() + at;
        if (c[3] != kCounterWidth) return 5;
        const std::uint16_t leaf = get_be16(c + 1);
        for (const CounterLeaf& l : kCounterLeaves) {
            const int i = rx ? l.rx : l.tx;
            // Every row is checked, so where two leaves feed one counter (0x0002 and 0x0097,
            // transmit 1) the later container's value stays; a row whose slot for this direction
            // is -1 is skipped.
            if (l.leaf == leaf && i >= 0) out->c[i] = get_be64(c + kValueAt) * l.factor;
        }
    }
    return 3;
}
