// olt-sim's own frame code: the management frames as the chip sees them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Mac = std::array<std::uint8_t, 6>;
using Bytes = std::vector<std::uint8_t>;

constexpr Mac kAllOlt{0x01, 0x13, 0x25, 0x00, 0x00, 0x01};   // hellos from the host
constexpr Mac kAllHost{0x01, 0x13, 0x25, 0x00, 0x00, 0x02};  // every host controller

// Frame classes (bytes 26-27).
enum : std::uint16_t {
    kClassHello = 1,
    kClassL2ftp = 2,
    kClassEss = 3,
    kClassPort = 5,
    kClassTick = 6,
};

// ESS message types (payload bytes 0-3).
enum : std::uint32_t {
    kEssControl = 1,
    kEssRequest = 0x04000001,
    kEssResponse = 0x04000002,
    kEssEvent = 0x04000003,
    kEssEventAck = 0x04000004,
};

constexpr std::size_t kHeadLen = 28;
constexpr std::size_t kMaxFrame = 1550;
constexpr std::size_t kEssHeadLen = 36;

struct FrameHead {
    Mac dst{};
    Mac src{};
    std::uint16_t cls = 0;
};

// The header of a management frame; nothing when it is too short or not of
// the channel's ether type.
std::optional<FrameHead> parse_head(std::span<const std::uint8_t> frame);

// A frame with both destination fields `dst`, both source fields `src`.
Bytes make_frame(const Mac& dst, const Mac& src, std::uint16_t cls,
                 std::span<const std::uint8_t> payload);

std::string mac_text(const Mac& m);
bool parse_mac(std::string_view text, Mac& out);
std::string hex_text(std::span<const std::uint8_t> data);
// A decimal or 0x-prefixed hexadecimal number; false on anything else.
bool parse_number(std::string_view text, std::uint32_t& out);
// Hex digits, optionally separated by ':' '-' or '.'; false on a bad digit or
// an odd count.
bool parse_hex(std::string_view text, Bytes& out);

}  // namespace sim
