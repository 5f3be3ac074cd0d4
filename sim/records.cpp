#include "sim/records.h"

#include <algorithm>

#include "chip/api_ids.h"
#include "platform/host/bytes.h"

namespace sim {

const ApiRow* api_row(std::uint16_t id) {
    for (const auto& r : api_table())
        if (r.id == id) return &r;
    return nullptr;
}

namespace {

// Fields a set's mask word selects, where the chip keeps the rest of the
// record as it was: (API id, the mask's key word, mask bit, first and last
// byte). A set whose mask selects none of a row's bits writes the record
// whole, as do ids without rows.
struct MaskField {
    std::uint16_t api;
    std::uint8_t word;
    std::uint32_t bit;
    std::uint8_t first, last;
};
constexpr MaskField kMaskFields[] = {
    {API_olt_sub_ingress_behavior_set, 1, 0x400, 19, 19},
    {API_olt_sub_ingress_behavior_set, 1, 0x2000, 22, 24},
    {API_olt_sub_ingress_behavior_set, 1, 0x4000, 25, 27},
    {API_olt_sub_ingress_behavior_set, 1, 0x8000, 28, 28},
    {API_olt_sub_ingress_behavior_set, 1, 0x20000, 31, 32},
    {API_olt_llid_ingress_behavior_set, 2, 0x20, 6, 6},
    {API_olt_llid_ingress_behavior_set, 2, 0x400, 21, 21},
    {API_olt_port_ingress_behavior_set, 1, 0x04, 3, 5},
    {API_olt_port_ingress_behavior_set, 1, 0x08, 6, 8},
    {API_olt_port_ingress_behavior_set, 1, 0x10, 9, 9},
    {API_olt_port_ingress_behavior_set, 1, 0x40, 12, 13},
    {API_olt_sched_port_cfg_set, 1, 0x04, 16, 23},
    {API_olt_sched_port_cfg_set, 1, 0x20, 8, 15},
    {API_olt_sched_port_cfg_set, 1, 0x40, 2, 2},
    {API_olt_te_port_rate_set, 1, 0x01, 0, 7},
    {API_olt_te_port_rate_set, 1, 0x2000000, 112, 127},
    {API_olt_te_port_spec_set, 1, 0x2000, 13, 13},
    {API_olt_te_port_spec_set, 1, 0x2000, 15, 15},
    {API_olt_te_port_spec_set, 1, 0x2000, 45, 45},
    {API_olt_te_port_spec_set, 1, 0x2000, 47, 47},
};

// Merges the masked fields of `data` into `rec`; false when the mask
// selects no listed field.
bool merge_masked(std::uint16_t api, std::span<const std::uint8_t> key,
                  std::span<const std::uint8_t> data, Bytes& rec) {
    bool any = false;
    for (const MaskField& f : kMaskFields) {
        if (f.api != api || key.size() < 4u * (f.word + 1u)) continue;
        const std::uint32_t mask = get_be32(&key[4u * f.word]);
        if (mask == 0xFFFFFFFFu || !(mask & f.bit)) continue;
        if (rec.size() < data.size()) rec.resize(data.size(), 0);
        for (std::size_t i = f.first; i <= f.last && i < data.size(); ++i) rec[i] = data[i];
        any = true;
    }
    return any;
}

// Read-only bytes the chip keeps itself: after a set, byte `byte` of the
// stored record holds byte `from` (what the host wrote there is ignored).
// The PON port MAC's second enable byte follows the port enable.
struct ChipKept {
    std::uint16_t api;
    std::uint8_t byte, from;
};
constexpr ChipKept kChipKept[] = {
    {API_olt_port_pon_mac_set, 21, 20},
};

void chip_kept(std::uint16_t api, Bytes& rec) {
    for (const ChipKept& k : kChipKept)
        if (k.api == api && rec.size() > std::max(k.byte, k.from)) rec[k.byte] = rec[k.from];
}

// Sets that carry their value as the last key word, read back by a get
// keyed by the words before it whose record bytes all hold the value: the
// LLID encryption (admin and running state, the key exchange taken as done).
struct KeyValueSet {
    std::uint16_t api, get;
    std::uint8_t keyLen, recordLen;
};
constexpr KeyValueSet kKeyValueSets[] = {
    {API_olt_crypto_llid_enable_set, API_olt_crypto_llid_enable_get, 8, 2},
};

const KeyValueSet* key_value_set(std::uint16_t api) {
    for (const KeyValueSet& k : kKeyValueSets)
        if (k.api == api) return &k;
    return nullptr;
}

}  // namespace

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
    if (const KeyValueSet* kv = set ? key_value_set(api) : nullptr;
        kv && key.size() >= kv->keyLen + 4u) {
        const std::uint8_t v = get_be32(&key[kv->keyLen]) != 0;
        store_[{kv->get, Bytes(key.begin(), key.begin() + kv->keyLen)}] = Bytes(kv->recordLen, v);
        return a;
    }
    if (set) {
        std::uint16_t where = api;
        std::size_t klen = key.size();
        if (row && row->get_id >= 0) {
            where = std::uint16_t(row->get_id);
            klen = std::min<std::size_t>(row->get_key_len, key.size());
        }
        Bytes& rec = store_[{where, Bytes(key.begin(), key.begin() + klen)}];
        Bytes old = rec;
        if (!merge_masked(api, key, data, old)) old.assign(data.begin(), data.end());
        chip_kept(api, old);
        rec = std::move(old);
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
