// Fields of a request or event record as the request operations take them:
// host order at byte offsets (the channel converts the whole record by its
// layout on the way to and from the chip).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline std::uint16_t rec_get16(const void* rec, std::size_t off) {
    std::uint16_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(rec) + off, 2);
    return v;
}
inline std::uint32_t rec_get32(const void* rec, std::size_t off) {
    std::uint32_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(rec) + off, 4);
    return v;
}
inline void rec_put16(void* rec, std::size_t off, std::uint16_t v) {
    std::memcpy(static_cast<std::uint8_t*>(rec) + off, &v, 2);
}
inline void rec_put32(void* rec, std::size_t off, std::uint32_t v) {
    std::memcpy(static_cast<std::uint8_t*>(rec) + off, &v, 4);
}
