// Big-endian encoding of the bytes that leave the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// Reads and writes unsigned integers most significant byte first, and wraps a span in a cursor
// that builds or parses a message field by field. Both cursors latch a flag on the first failed
// bound check. After that, every later call does nothing (writer) or yields zeros (reader), so a
// caller can run a whole sequence of fields and test the flag once at the end. get_be16 puts p[0]
// in the high byte: {0x12,0x34} gives 0x1234.
inline std::uint16_t get_be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t get_be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
           (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
inline std::uint64_t get_be64(const std::uint8_t* p) {
    return (std::uint64_t(get_be32(p)) << 32) | get_be32(p + 4);
}
inline void put_be16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void put_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
inline void put_be64(std::uint8_t* p, std::uint64_t v) {
    put_be32(p, std::uint32_t(v >> 32));
    put_be32(p + 4, std::uint32_t(v));
}

// Sequential writer over a fixed buffer; a write past the end sets `overflow`
// and writes nothing.
struct ByteWriter {
    std::span<std::uint8_t> buf;
    std::size_t pos = 0;
    bool overflow = false;

    explicit ByteWriter(std::span<std::uint8_t> b) : buf(b) {}
    // pos never exceeds buf.size(), so the subtraction cannot wrap. Example: with 6 bytes, u32
    // then u32 leaves pos at 4 and overflow set, and a later u8 is refused even though 2 bytes
    // remain.
    bool room(std::size_t n) {
        if (overflow || buf.size() - pos < n) { overflow = true; return false; }
        return true;
    }
    void u8(std::uint8_t v) { if (room(1)) buf[pos++] = v; }
    void u16(std::uint16_t v) { if (room(2)) { put_be16(&buf[pos], v); pos += 2; } }
    void u32(std::uint32_t v) { if (room(4)) { put_be32(&buf[pos], v); pos += 4; } }
    void u64(std::uint64_t v) { if (room(8)) { put_be64(&buf[pos], v); pos += 8; } }
    void bytes(const void* p, std::size_t n) {
        if (n && room(n)) { std::memcpy(&buf[pos], p, n); pos += n; }
    }
    void zeros(std::size_t n) { if (room(n)) { std::memset(&buf[pos], 0, n); pos += n; } }
    std::size_t size() const { return pos; }
};

// Sequential reader; a read past the end sets `underflow` and yields zeros.
struct ByteReader {
    std::span<const std::uint8_t> buf;
    std::size_t pos = 0;
    bool underflow = false;

    explicit ByteReader(std::span<const std::uint8_t> b) : buf(b) {}
    // As with room, once underflow is set every later read fails, even where bytes would remain.
    bool have(std::size_t n) {
        if (underflow || buf.size() - pos < n) { underflow = true; return false; }
        return true;
    }
    std::uint8_t u8() { return have(1) ? buf[pos++] : 0; }
    std::uint16_t u16() { if (!have(2)) return 0; auto v = get_be16(&buf[pos]); pos += 2; return v; }
    std::uint32_t u32() { if (!have(4)) return 0; auto v = get_be32(&buf[pos]); pos += 4; return v; }
    std::uint64_t u64() { if (!have(8)) return 0; auto v = get_be64(&buf[pos]); pos += 8; return v; }
    bool bytes(void* out, std::size_t n) {
        // On failure the whole of out is zeroed, so the caller never sees stale bytes.
        if (!have(n)) { std::memset(out, 0, n); return false; }
        std::memcpy(out, &buf[pos], n); pos += n; return true;
    }
    void skip(std::size_t n) { if (have(n)) pos += n; }
    // Zero after any underflow, matching the reads that now yield nothing.
    std::size_t left() const { return underflow ? 0 : buf.size() - pos; }
};
