/*
 * Builds and checks the 28-byte management header (destination and source MACs, ether type 0xFFFF,
 * the same two MACs again, then a 16-bit class at 26) and converts MACs, hex bytes and numbers to
 * and from text. parse_head takes its MACs from the first pair only.
 */
#include "sim/frame.h"

#include <charconv>
#include <cstdio>

#include "platform/host/bytes.h"

namespace sim {

std::optional<FrameHead> parse_head(std::span<const std::uint8_t> f) {
    if (f.size() < kHeadLen || f[12] != 0xFF || f[13] != 0xFF) return std::nullopt;
    FrameHead h;
    std::copy(f.begin(), f.begin() + 6, h.dst.begin());
    std::copy(f.begin() + 6, f.begin() + 12, h.src.begin());
    h.cls = get_be16(&f[26]);
    return h;
}

Bytes make_frame(const Mac& dst, const Mac& src, std::uint16_t cls,
                 std::span<const std::uint8_t> payload) {
    Bytes f(kHeadLen + payload.size());
    ByteWriter w(f);
    w.bytes(dst.data(), 6);
    w.bytes(src.data(), 6);
    w.u16(0xFFFF);
    w.bytes(dst.data(), 6);
    w.bytes(src.data(), 6);
    w.u16(cls);
    w.bytes(payload.data(), payload.size());
    return f;
}

std::string mac_text(const Mac& m) {
    // Six two-digit pairs with five colons are 17 characters, plus the terminating zero.
    char b[18];
    std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return b;
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_hex(std::string_view text, Bytes& out) {
    out.clear();
    int hi = -1;
    // Separators are skipped wherever they stand, even between a byte's two digits, so "a:b" gives
    // 0xab; a digit left over at the end, as in "abc", fails.
    for (char c : text) {
        if (c == ':' || c == '-' || c == '.') continue;
        int d = hex_digit(c);
        if (d < 0) return false;
        if (hi < 0) {
            hi = d;
        } else {
            out.push_back(std::uint8_t(hi << 4 | d));
            hi = -1;
        }
    }
    return hi < 0;
}

bool parse_mac(std::string_view text, Mac& out) {
    Bytes b;
    if (!parse_hex(text, b) || b.size() != 6) return false;
    std::copy(b.begin(), b.end(), out.begin());
    return true;
}

std::string hex_text(std::span<const std::uint8_t> data) {
    static const char* d = "0123456789abcdef";
    std::string s;
    s.reserve(data.size() * 2);
    for (auto b : data) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

bool parse_number(std::string_view s, std::uint32_t& out) {
    int base = 10;
    // A bare "0x" is too short for the prefix and fails as decimal on the x; "0x1F" parses in base
    // 16 as 31.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

}  // namespace sim
