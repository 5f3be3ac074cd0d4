// IGMP and MAC settings of the hand-written shapes: the IGMP mode's three
// values, the aging time kept twice, its getter's own log lines, and the
// multi-LLID count taken from the link records.
#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

// Only the three IGMP mode constants pass; any other mode makes ok false, which ctc_exchange takes
// as the argument check, and the single mode byte is the value sent.
std::uint8_t qelOnuIgmpAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t mode) {
    const bool ok = mode == ONU_IGMP_SNOOPING || mode == ONU_IGMP_CONTROLLABLE ||
                    mode == ONU_IGMP_PASS_THROUGH;
    return ctc_exchange(qelOnuIgmpAdminSet_row, {slot, pon, onu, 0}, ok, {&mode, 1});
}

std::uint8_t qelOnuUniAgingTimeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint32_t seconds) {
    const CtcOp& op = qelOnuUniAgingTimeSet_row;
    std::uint8_t bytes[4];
    // The aging time goes out big-endian in four bytes, e.g. 300 seconds becomes 00 00 01 2C.
    put_be32(bytes, seconds);
    return ctc_exchange(op, {slot, pon, onu, uni}, true, bytes,
                        [&](std::uint8_t, std::span<const std::uint8_t>) {
                            OnuCfgCache* c = onuCfg[pon][onu].cache;
                            // With no cache record for this ONU, nothing is stored.
                            if (!c) return;
                            // The ONU's copy, whatever the UNI, and the UNI's.
                            if (c->ext) onu_cache_bits_set(c->ext->agingTime, 0, 32, seconds);
                            // A null base from ctc_cache_base skips only the per-UNI copy; the
                            // ONU-wide copy above is already set by then.
                            if (void* base = ctc_cache_base(c, op.cache.rec, uni))
                                ctc_field_set(base, op.cache, seconds);
                        });
}

std::uint8_t qelOnuUniAgingTimeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint32_t* seconds) {
    const CtcOp& op = qelOnuUniAgingTimeGet_row;
    const OnuPos pos{slot, pon, onu, uni};
    // Its own lines: the argument error's ends " \r\n", and offline is told.
    if (!seconds || !ctc_pos_ok(op, pos)) {
        qelSyslog(7, "onu(%d-%d-%d) configure %s input parameter error.. \r\n", slot + 1, pon + 1,
                  onu + 1, op.name);
        return ONU_RSP_BAD_VALUE;
    }
    if (!qelOnuStateGet(slot, pon, onu)) {
        ctc_log(op, pos, "is offline...");
        return ONU_RSP_OFFLINE;
    }
    OnuCfgCache* c = nullptr;
    // The arguments were checked above, so true is passed as the check here.
    const std::uint8_t rc = ctc_cache_begin(op, pos, true, &c);
    if (rc != ONU_RSP_OK) return rc;
    void* base = ctc_cache_base(c, op.cache.rec, uni);
    // A UNI with no cache record is reported as offline.
    if (!base) return ONU_RSP_OFFLINE;
    *seconds = ctc_field_get(base, op.cache);
    return ONU_RSP_OK;
}

// Counts the link records after firstLink but not firstLink itself: a chain first, A, B gives 2,
// and no firstLink gives 0; count's non-null test is the argument check.
std::uint8_t qelOnuMutiLlidGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t* count) {
    OnuCfgCache* c = nullptr;
    const std::uint8_t rc =
        ctc_cache_begin(qelOnuMutiLlidGet_row, {slot, pon, onu, 0}, count != nullptr, &c);
    if (rc != ONU_RSP_OK) return rc;
    std::uint8_t n = 0;
    if (const OnuLinkRecord* first = onuCfg[pon][onu].firstLink)
        for (const OnuLinkRecord* l = first->next; l; l = l->next) ++n;
    *count = n;
    return ONU_RSP_OK;
}

std::uint8_t qelOnuFecSupportStateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t* ability) {
    return ctc_exchange(qelOnuFecSupportStateGet_row, {slot, pon, onu, 0}, ability != nullptr, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> v) {
                            OnuCfgCache* c = onuCfg[pon][onu].cache;
                            // With no cache record, this returns before *ability is written.
                            if (!c) return;
                            // The attribute's low byte.
                            const std::uint8_t low = v.size() >= 4 ? v[3] : 0;
                            *ability = low;
                            // Only the two known FEC values are cached; any other low byte is
                            // still handed back through *ability.
                            if (low == ONU_FEC_SUPPORTED || low == ONU_FEC_NOT_SUPPORTED)
                                ctc_field_set(c, kFecAbilityField, low);
                        });
}
