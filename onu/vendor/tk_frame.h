// Teknovus extension OAM framing: the object context TLV (branch 0x06) that
// names the port or object a Teknovus variable belongs to.
#pragma once

#include <cstdint>

constexpr std::uint8_t TK_BR_CONTEXT = 0x06;

// Parses an object context TLV: the branch byte is always stored; leaf
// 0x0003, 0x0082 or 0x0083 gives a 16-bit index (bytes 4-5, length 6), leaf
// 0x0001 a 32-bit index (bytes 4-7, its low 16 bits kept, length 8). 0, or
// 1 for any other leaf. The TLV must hold 8 bytes, or 6 for the short form.
int cs_tk_oam_port_index_info(const std::uint8_t* tlv, std::uint16_t* index, std::uint32_t* len,
                              std::uint8_t* branch);
