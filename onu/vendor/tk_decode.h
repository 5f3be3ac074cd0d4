// Decoders of vendor-extension answers, as the answer record holds them:
// the bytes from the answer's first container on, as many as its answer
// length.
#pragma once

#include <cstdint>
#include <span>

#include "onu/vendor/tk_stats.h"

// The firmware revision: min(width byte, 64, length) bytes from the value.
std::uint8_t tk_fw_rev_decode(std::span<const std::uint8_t> answer, std::uint8_t* revision);
// The MAC table: 22-byte items, each its address at offset 15, while an
// item ends within the answer; none when the first width byte is 0x80.
// Returns the count, at most `max`.
std::uint16_t tk_mac_items_decode(std::span<const std::uint8_t> answer, std::uint8_t* entries,
                                  std::uint16_t max);
// The counter containers (branch 0x07, leaf, width 8, 64-bit value) into
// the receive or transmit record, zeroed first; 3, or 5 at a container of
// another width (the counters before it kept).
std::uint8_t tk_counters_decode(std::span<const std::uint8_t> answer, bool rx,
                                TkPortCounters* out);
