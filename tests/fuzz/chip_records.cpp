// The record conversions of every chip API id, both directions, on a buffer
// of exactly the key and data lengths given: two bytes of id, one of key
// length, two of data length, then the bytes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "chip/xlat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    std::uint32_t id = (std::uint32_t(data[0]) << 8 | data[1]) % CHIP_API_ID_COUNT;
    std::uint32_t key_len = data[2];
    std::uint32_t data_len = (std::uint32_t(data[3]) << 8 | data[4]) % 2048;
    const SdkXlatEntry& row = g_sdk_xlat_table[id];
    std::vector<std::uint8_t> buf(key_len + data_len);
    std::copy_n(data + 5, std::min(buf.size(), size - 5), buf.begin());
    if (row.hton) row.hton(buf.empty() ? nullptr : buf.data(), key_len, data_len);
    // An answer's record alone, as the response path converts it.
    std::vector<std::uint8_t> rec(buf.begin() + key_len, buf.end());
    if (row.ntoh) row.ntoh(rec.empty() ? nullptr : rec.data(), 0, data_len);
    return 0;
}
