// Firmware container checks and TLV entries, CRC-32, start-up configuration store.
#include "chip/mif.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "osal/cs_time.h"
#include "platform/host/bytes.h"
#include "platform/host/crc32.h"

namespace {

// Writes the 24-byte entry head at `head`.
void put_tlv_head(std::uint8_t* head, std::uint32_t type, std::uint32_t crc, std::uint32_t word,
                  std::uint32_t length) {
    // Fixed first byte 3, then a zero byte and a zero u16.
    head[0] = 3;
    head[1] = 0;
    put_be16(head + 2, 0);
    put_be32(head + 4, type);
    put_be32(head + 8, crc);
    put_be32(head + 12, word);
    put_be32(head + 16, length);
    // Length and its complement, so `length & check` is 0, the same rule the container's own
    // length follows.
    put_be32(head + 20, ~length);
}

// Adds an entry of `length` value bytes already in place behind its head.
std::uint32_t mif_close_entry(std::uint8_t* container, std::uint32_t length) {
    // The body grows by the entry head plus the value, and its complement is rewritten so
    // cs_mif_check_header still passes. Example: body 40 with a 24-byte head and 100 value bytes
    // gives 164, with check ~164.
    std::uint32_t body = get_be32(container + MIF_BODY_LEN_OFF) + MIF_TLV_HDR_LEN + length;
    put_be32(container + MIF_BODY_LEN_OFF, body);
    put_be32(container + MIF_CHECK_OFF, ~body);
    return body;
}

std::uint8_t* mif_entry_head(std::uint8_t* container) {
    // A new entry starts right after the current body, so entries are appended in order.
    return container + MIF_HDR_LEN + get_be32(container + MIF_BODY_LEN_OFF);
}

struct StartupCfgKey {
    std::uint16_t type;
    std::uint16_t id;
};

// The cast takes the node's address as the record's, so the node must sit at the start of the
// record.
StartupCfgRecord* record_of(CsListNode* n) { return reinterpret_cast<StartupCfgRecord*>(n); }

void record_unlink(StartupCfgStore* store, StartupCfgRecord* rec) {
    cs_lst_delete(&store->records, &rec->node);
    // The 8 counts the type, id and length head that cs_startup_cfg_store writes before each
    // value.
    store->records_length -= 8 + rec->length;
    std::free(rec);
}

// Finds or makes the record of (type, id) with room for `length` value bytes.
StartupCfgRecord* record_for_set(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                                 std::uint32_t length) {
    StartupCfgRecord* rec = cs_startup_cfg_find(store, type, id);
    // A record of another length is dropped and remade rather than resized, so the value always
    // fits its own allocation.
    if (rec && rec->length != length) {
        record_unlink(store, rec);
        rec = nullptr;
    }
    if (rec) return rec;
    // Value bytes live right after the struct in the same block, which is why records are released
    // with std::free.
    void* mem = std::malloc(sizeof(StartupCfgRecord) + length);
    if (!mem) return nullptr;
    rec = new (mem) StartupCfgRecord{};
    rec->type = type;
    rec->id = id;
    rec->length = length;
    cs_lst_add(&store->records, &rec->node);
    store->records_length += 8 + length;
    return rec;
}

}  // namespace

int cs_mif_check_header(const std::uint8_t* container, std::uint32_t total_size) {
    // Returns 1 for a null container, -1 for any failed check, and 0 when valid.
    if (!container) return 1;
    if (get_be32(container) != MIF_MAGIC) {
        cs_printf("mif magic error!\n");
        return -1;
    }
    std::uint32_t body = get_be32(container + MIF_BODY_LEN_OFF);
    // The check word must be the body length's complement; any shared bit fails.
    if ((body & get_be32(container + MIF_CHECK_OFF)) != 0) {
        cs_printf("mif length xor error!\n");
        return -1;
    }
    // Widened to 64 bits so the sum cannot wrap. `total_size` must equal the current content
    // exactly, not the buffer's capacity.
    if (std::uint64_t(body) + MIF_HDR_LEN != total_size) return -1;
    return 0;
}

std::uint32_t cs_mif_add_tlv(std::uint8_t* container, std::uint32_t total_size,
                             std::uint32_t type, std::uint32_t word, std::uint32_t length,
                             const std::uint8_t* value) {
    // `total_size` is the container's length before this entry, and the caller must provide room
    // after it for the head and the value.
    if (cs_mif_check_header(container, total_size) != 0) return 0;
    std::uint8_t* head = mif_entry_head(container);
    // memmove allows the value to overlap the container. The CRC, computed next, covers only the
    // value now in place.
    if (length) std::memmove(head + MIF_TLV_HDR_LEN, value, length);
    put_tlv_head(head, type, cs_crc32(head + MIF_TLV_HDR_LEN, length), word, length);
    // Returns the new body length, or 0 when the header check failed.
    return mif_close_entry(container, length);
}

std::uint32_t cs_crc32_accumulate(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
    // Null data leaves the running value unchanged.
    if (!data) return crc;
    return crc32_update(crc, data, length);
}

std::uint32_t cs_crc32(const std::uint8_t* data, std::size_t length) {
    return cs_crc32_accumulate(0, data, length);
}

std::uint32_t cs_ether_crc32_accumulate(std::uint32_t crc, const std::uint8_t* data,
                                        std::size_t length) {
    // Unlike the plain variant, null data yields 0 rather than the passed value.
    if (!data) return 0;
    return ~cs_crc32_accumulate(~crc, data, length);
}

std::uint32_t cs_ether_crc32(const std::uint8_t* data, std::size_t length) {
    return cs_ether_crc32_accumulate(0, data, length);
}

StartupCfgStore* cs_startup_cfg_new() {
    // Uses nothrow, so an allocation failure gives null instead of throwing.
    auto* store = new (std::nothrow) StartupCfgStore{};
    if (!store) return nullptr;
    cs_lst_init(&store->records, sc_startup_cfg_match_entry);
    store->crc = 0;
    store->magic = STARTUP_CFG_MAGIC;
    store->records_length = 0;
    store->version = STARTUP_CFG_VERSION;
    return store;
}

void cs_startup_cfg_free(StartupCfgStore* store) {
    if (!store) return;
    while (CsListNode* n = cs_lst_get(&store->records)) std::free(record_of(n));
    delete store;
}

int sc_startup_cfg_match_entry(CsListNode* record, void* key) {
    const auto* k = static_cast<const StartupCfgKey*>(key);
    const StartupCfgRecord* rec = record_of(record);
    // Returns 0 for a match, which is what the list's find looks for.
    return (rec->type == k->type && rec->id == k->id) ? 0 : 1;
}

StartupCfgRecord* cs_startup_cfg_find(StartupCfgStore* store, std::uint16_t type,
                                      std::uint16_t id) {
    if (!store) return nullptr;
    StartupCfgKey key{type, id};
    return record_of(cs_lst_find(&store->records, &key));
}

std::uint32_t cs_startup_cfg_length(const StartupCfgStore* store) {
    // The header plus each record's 8-byte head and value, which is exactly the number of bytes
    // cs_startup_cfg_store writes. A null store gives 0.
    return store ? store->records_length + STARTUP_CFG_HDR_LEN : 0;
}

std::uint32_t cs_startup_cfg_version(const StartupCfgStore* store) {
    return store ? store->version : 0;
}

int cs_startup_cfg_set_bytes(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                             std::uint32_t length, const std::uint8_t* data) {
    // A null store, or a nonzero length with null data, reports the same code as a failed
    // allocation.
    if (!store || (length && !data)) return STARTUP_CFG_NO_MEMORY;
    StartupCfgRecord* rec = record_for_set(store, type, id, length);
    if (!rec) return STARTUP_CFG_NO_MEMORY;
    // A record of the same length is overwritten in place.
    if (length) std::memmove(rec->value(), data, length);
    return STARTUP_CFG_OK;
}

int cs_startup_cfg_set_u32(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                           std::uint32_t value) {
    std::uint8_t v[4];
    put_be32(v, value);
    return cs_startup_cfg_set_bytes(store, type, id, 4, v);
}

int cs_startup_cfg_set_u16(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                           std::uint16_t value) {
    std::uint8_t v[2];
    put_be16(v, value);
    return cs_startup_cfg_set_bytes(store, type, id, 2, v);
}

int cs_startup_cfg_set_u8(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                          std::uint8_t value) {
    return cs_startup_cfg_set_bytes(store, type, id, 1, &value);
}

int cs_startup_cfg_remove(StartupCfgStore* store, std::uint16_t type, std::uint16_t id) {
    StartupCfgRecord* rec = cs_startup_cfg_find(store, type, id);
    if (!rec) return STARTUP_CFG_NO_RECORD;
    record_unlink(store, rec);
    return STARTUP_CFG_OK;
}

int cs_startup_cfg_get_value(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                             std::uint32_t* value) {
    StartupCfgRecord* rec = cs_startup_cfg_find(store, type, id);
    if (!rec) return STARTUP_CFG_NO_RECORD;
    std::uint32_t v;
    switch (rec->length) {
        case 1: v = rec->value()[0]; break;
        // Two-byte values are sign-extended: 0xFFFE reads as 0xFFFFFFFE. One-byte values are not:
        // 0xFE reads as 0xFE.
        case 2: v = std::uint32_t(std::int32_t(std::int16_t(get_be16(rec->value())))); break;
        case 4: v = get_be32(rec->value()); break;
        default: return STARTUP_CFG_WRONG_KIND;
    }
    // `value` may be null, which only tests that the record has a numeric length.
    if (value) *value = v;
    return STARTUP_CFG_OK;
}

int cs_startup_cfg_get_bytes(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                             std::uint32_t* length, std::uint8_t** value) {
    StartupCfgRecord* rec = cs_startup_cfg_find(store, type, id);
    if (!rec) return STARTUP_CFG_NO_RECORD;
    if (length) *length = rec->length;
    // A pointer into the record itself, valid until the record is removed or remade with another
    // length.
    if (value) *value = rec->value();
    return STARTUP_CFG_OK;
}

void cs_startup_cfg_store(StartupCfgStore* store, std::uint8_t* dest) {
    if (!store || !dest) return;
    // The first 4 bytes hold the CRC, written last; magic, records length and version follow it.
    std::uint8_t* p = dest + 4;
    put_be32(p, store->magic);
    put_be32(p + 4, store->records_length);
    put_be32(p + 8, store->version);
    // The CRC covers these 12 header bytes, then each record's head and value in list order, but
    // never its own word.
    std::uint32_t crc = cs_crc32_accumulate(0, p, 12);
    p = dest + STARTUP_CFG_HDR_LEN;
    for (CsListNode* n = cs_lst_first(&store->records); n; n = cs_lst_next(n)) {
        StartupCfgRecord* rec = record_of(n);
        put_be16(p, rec->type);
        put_be16(p + 2, rec->id);
        put_be32(p + 4, rec->length);
        if (rec->length) std::memcpy(p + 8, rec->value(), rec->length);
        crc = cs_crc32_accumulate(crc, p, 8 + rec->length);
        p += 8 + rec->length;
    }
    store->crc = crc;
    put_be32(dest, crc);
}

std::uint32_t cs_mif_add_startup_cfg(std::uint8_t* container, std::uint32_t total_size,
                                     std::uint32_t type, StartupCfgStore* store) {
    if (!store || cs_mif_check_header(container, total_size) != 0) return 0;
    std::uint8_t* head = mif_entry_head(container);
    std::uint32_t length = cs_startup_cfg_length(store);
    // The block is written right after the entry head; the caller must have room for the whole
    // length.
    cs_startup_cfg_store(store, head + MIF_TLV_HDR_LEN);
    // The entry CRC covers the whole block, including its leading CRC word, and the word field
    // carries the store's version.
    put_tlv_head(head, type, cs_crc32(head + MIF_TLV_HDR_LEN, length), store->version, length);
    return mif_close_entry(container, length);
}
