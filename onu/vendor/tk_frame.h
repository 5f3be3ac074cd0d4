// Teknovus extension OAM framing: the object context TLV (branch 0x06) that
// names the ONU, a port or the spanning tree a Teknovus variable belongs to.
#pragma once

#include <cstdint>

constexpr std::uint8_t TK_BR_CONTEXT = 0x06;

// Object types of the context.
constexpr std::uint8_t TK_OBJ_ONU = 0x01;   // the ONU as a whole: 4-byte value 0
constexpr std::uint8_t TK_OBJ_PORT = 0x03;  // one UNI: 2-byte port number
constexpr std::uint8_t TK_OBJ_STP = 0x82;   // the ONU's spanning tree: 2-byte value 0

// Writes the object context of the type at `at`: 06, 00, type, width and
// the value (the UNI's port number on the wire for a port, else 0); returns
// its length (8 for the ONU, 6 for the others).
std::uint8_t qelOnuBuildTkObjContext(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t uni, std::uint8_t type, std::uint8_t* at);

// Parses an object context TLV: the branch byte is always stored; leaf
// 0x0003, 0x0082 or 0x0083 gives a 16-bit index (bytes 4-5, length 6), leaf
// 0x0001 a 32-bit index (bytes 4-7, its low 16 bits kept, length 8). 0, or
// 1 for any other leaf. The TLV must hold 8 bytes, or 6 for the short form.
int cs_tk_oam_port_index_info(const std::uint8_t* tlv, std::uint16_t* index, std::uint32_t* len,
                              std::uint8_t* branch);
