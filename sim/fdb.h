// The chip's forwarding database as the host reads it: entries a test puts
// for a PON port's LLID, the search filter's walk (the search set, then
// pages of entries from a position) and the flush of a subscriber range.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/frame.h"

namespace sim {

struct FdbEntry {
    std::uint16_t port = 0, llid = 0;
    Mac mac{};
    std::uint16_t vid = 1;
    std::uint16_t age = 0;   // the age counter, 0-255 of the aging time
    std::uint8_t kind = 0;   // byte 1: 0 a learned address
    std::uint8_t state = 1;  // byte 3: 1 in use
    std::uint16_t subscriber() const { return std::uint16_t(port * 512 + llid); }
};

class Fdb {
public:
    static constexpr std::size_t kEntryLen = 24;
    static constexpr std::size_t kMaxEntries = 4096;

    // A new entry, or the one of the same subscriber, MAC and VLAN replaced.
    bool add(const FdbEntry& e);
    // Entries of one LLID (or every entry) removed; how many.
    std::size_t remove(std::uint16_t port, std::uint16_t llid);
    void clear() { entries_.clear(); }
    std::string list() const;

    // The answer record of a page read: from position `start`, at most
    // `count` entries matching the 24-byte search filter; the position to go
    // on from (0 once the walk is done), the number found, the entries, each
    // as the chip lays it out; 4 + 24 x count bytes.
    Bytes page(std::span<const std::uint8_t> filter, std::uint32_t start, std::uint32_t count) const;
    // The flush record (22 bytes) under the key's selector: the entries of
    // the subscriber range at offsets 10 and 12 (selector bit 0x20), else all.
    void flush(std::uint32_t selector, std::span<const std::uint8_t> record);

private:
    std::vector<FdbEntry> entries_;  // positions in the order the entries came
};

// The chip's 24-byte entry: valid, kind, 0, state, then bytes 4-7 zero,
// age counter (16 bits at 8), VLAN id (at 12), MAC (14-19), subscriber id
// (at 22); numbers big-endian.
Bytes fdb_entry_bytes(const FdbEntry& e);

}  // namespace sim
