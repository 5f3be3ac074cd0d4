#include "sim/records.h"

#include <algorithm>

#include "platform/host/bytes.h"

namespace sim {

const ApiRow* api_row(std::uint16_t id) {
    for (const auto& r : api_table())
        if (r.id == id) return &r;
    return nullptr;
}

static std::uint32_t get_len(const ApiRow& r, std::span<const std::uint8_t> key) {
    if (r.count_word < 0) return r.data_len;
    std::size_t off = std::size_t(r.count_word) * 4;
    std::uint32_t n = key.size() >= off + 4 ? get_be32(&key[off]) : 0;
    std::uint64_t len = r.data_base + std::uint64_t(r.data_len) * n;
    return std::uint32_t(std::min<std::uint64_t>(len, kMaxFrame));
}

RecordStore::Answer RecordStore::handle(std::uint16_t api, bool set,
                                        std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> data) {
    Answer a;
    const ApiRow* row = api_row(api);
    if (set && row && row->range && row->get_id >= 0 && key.size() >= 8) {
        const std::uint32_t first = get_be32(&key[0]), last = get_be32(&key[4]);
        Bytes id(4);
        for (std::uint32_t i = first; i <= last && i - first < 0x10000; ++i) {
            put_be32(id.data(), i);
            store_[{std::uint16_t(row->get_id), id}] = Bytes(data.begin(), data.end());
        }
        return a;
    }
    if (set) {
        std::uint16_t where = api;
        std::size_t klen = key.size();
        if (row && row->get_id >= 0) {
            where = std::uint16_t(row->get_id);
            klen = std::min<std::size_t>(row->get_key_len, key.size());
        }
        store_[{where, Bytes(key.begin(), key.begin() + klen)}] = Bytes(data.begin(), data.end());
        return a;
    }
    auto it = store_.find({api, Bytes(key.begin(), key.end())});
    std::uint32_t len = row ? get_len(*row, key) : (it != store_.end() ? it->second.size() : 0);
    a.record.assign(len, fill_);
    if (it != store_.end())
        std::copy_n(it->second.begin(), std::min<std::size_t>(len, it->second.size()),
                    a.record.begin());
    return a;
}

}  // namespace sim
