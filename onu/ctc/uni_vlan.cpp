// UNI VLAN mode: the VLAN mode record sent, read and cached whole, and the
// UNI's VLAN-pool binding.
#include <algorithm>
#include <cstring>

#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "system/syslog.h"

// record is a width byte followed by that many value bytes; only the value bytes are sent, and the
// cache keeps the record whole.
std::uint8_t qelOnuUniVlanSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t uni, const std::uint8_t* record) {
    const CtcOp& op = qelOnuUniVlanSet_row;
    // A width the variable and the cache field can hold: 1-253.
    const bool ok = record && record[0] >= 1 && record[0] <= ONU_VLAN_RECORD_MAX_WIDTH;
    // w is 0 when the check fails, so the span is empty.
    const std::uint8_t w = ok ? record[0] : 0;
    const std::span<const std::uint8_t> value =
        ok ? std::span(record + 1, w) : std::span<const std::uint8_t>();
    return ctc_exchange(
        op, {slot, pon, onu, uni}, ok, value,
        [&](std::uint8_t, std::span<const std::uint8_t>) {
            OnuCfgCache* c = onuCfg[pon][onu].cache;
            // Copies the width byte and w value bytes, w + 1 in all.
            if (c && c->uni) std::memcpy(c->uni[uni].vlanMode, record, w + 1u);
        },
        [&]() -> std::uint8_t {
            // The first value byte is the mode. One above ONU_VLAN_TRUNK is logged at level 5 with
            // 1-based positions and gives ONU_RSP_NOT_SUPPORT.
            if (record[1] <= ONU_VLAN_TRUNK) return ONU_RSP_OK;
            qelSyslog(5, "(%s) onu-%d-%d-%d invalid vlan mode %d\n", op.name, slot + 1, pon + 1,
                      onu + 1, record[1]);
            return ONU_RSP_NOT_SUPPORT;
        });
}

std::uint8_t qelOnuUniVlanGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t uni, std::uint8_t* record) {
    return ctc_exchange(
        qelOnuUniVlanGet_row, {slot, pon, onu, uni}, record != nullptr, {},
        [&](std::uint8_t width, std::span<const std::uint8_t> v) {
            // The width byte, then as many value bytes as it says.
            record[0] = width;
            // record[0] holds the width as reported, which can exceed what is copied. For example,
            // width 10 with a 6-byte answer copies 6, and the buffer allows at most
            // ONU_VLAN_RECORD_BUF - 1 value bytes after the width byte.
            const std::size_t n = std::min<std::size_t>({width, v.size(), ONU_VLAN_RECORD_BUF - 1});
            std::memcpy(record + 1, v.data(), n);
        });
}

std::uint8_t qelOnuUniVlanVlanPoolSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t uni, std::uint8_t pool) {
    const CtcOp& op = qelOnuUniVlanVlanPoolSet_row;
    OnuCfgCache* c = nullptr;
    // Cache only, with no exchange; the argument check always passes, and any pool value is
    // stored.
    const std::uint8_t rc = ctc_cache_begin(op, {slot, pon, onu, uni}, true, &c);
    if (rc != ONU_RSP_OK) return rc;
    void* base = ctc_cache_base(c, op.cache.rec, uni);
    if (!base) return ONU_RSP_OFFLINE;
    ctc_field_set(base, op.cache, pool);
    return ONU_RSP_OK;
}

std::uint8_t qelOnuUniVlanVlanPoolGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t uni, std::uint8_t* pool) {
    // Reads the one-byte pool from the cache field of the row.
    return ctc_cache_get(qelOnuUniVlanVlanPoolGet_row, {slot, pon, onu, uni}, pool, 1);
}
