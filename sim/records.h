// The chip's record store: answers gets and keeps sets by API id and key.
// The sizes come from the chip's own table of API ids (api_table.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>

#include "sim/frame.h"

namespace sim {

// One API id as the chip knows it. The record of a get is `data_len` bytes,
// or, for a counted id, `data_base` + `data_len` x the key word `count_word`
// (0-based). A set is stored where the get `get_id` finds it: under the get's
// id and the first `get_key_len` bytes of the set's key (a set's trailing
// mask word is not part of the record's key).
struct ApiRow {
    std::uint16_t id;
    bool set;
    std::uint16_t key_len;
    std::uint16_t data_len;
    std::int16_t get_id = -1;       // sets: the get that reads what it wrote
    std::uint16_t get_key_len = 0;  // sets: key bytes naming the record
    std::int8_t count_word = -1;    // counted ids: key word holding the count
    std::uint16_t data_base = 0;
    bool range = false;  // sets: key words 0 and 1 name the first and last record written
};

// The table of API ids the chip answers; rows in any order.
std::span<const ApiRow> api_table();
const ApiRow* api_row(std::uint16_t id);

class RecordStore {
public:
    struct Answer {
        std::uint32_t result = 0;
        Bytes record;  // gets only
    };
    // Handles one request body (key, then the record of a set).
    Answer handle(std::uint16_t api, bool set, std::span<const std::uint8_t> key,
                  std::span<const std::uint8_t> data);
    void clear() { store_.clear(); }
    // Byte of the records no set has written (0 unless a test says otherwise).
    void set_fill(std::uint8_t b) { fill_ = b; }
    // Stores a record for the gets of `api` with exactly this key.
    void put(std::uint16_t api, Bytes key, Bytes record) {
        store_[{api, std::move(key)}] = std::move(record);
    }
    std::size_t size() const { return store_.size(); }
    // The record kept for the gets of `api` with exactly this key; none when
    // nothing was written there.
    const Bytes* find(std::uint16_t api, const Bytes& key) const {
        auto it = store_.find({api, key});
        return it == store_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::pair<std::uint16_t, Bytes>, Bytes> store_;
    std::uint8_t fill_ = 0;
};

}  // namespace sim
