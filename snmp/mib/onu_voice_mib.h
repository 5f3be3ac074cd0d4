// What the ONU voice tables share: their indexes, the operation rows (with
// the OAM variables) their readings ask, their row loaders and the check of
// the texts they write.
#pragma once

#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/voice/voice.h"
#include "onu/voice/voice_rows.h"
#include "snmp/agent/table.h"
#include "snmp/mib/onu_tables.h"

// Slot, PON and ONU; and the POTS port after them.
inline constexpr u_char kVoiceOnuIndex[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};
inline constexpr u_char kVoicePotsIndex[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};

// The loader of a voice table: a row for each bound ONU (kPorts none) or
// each of its POTS ports, read through `kDef` and filled by `kFill`.
template <OnuRowPort kPorts, const OnuReadingDef& kDef,
          std::vector<MibValue> (*kFill)(const OnuRowPos&, const OnuReadingValue&)>
int voice_rows_read(MibTableState& t) {
    return onu_rows_load_read(t, OnuRowNeed::bound, kPorts, kDef, kFill);
}
// The same filled by `kFill` from the voice cache: no exchange.
template <OnuRowPort kPorts, std::vector<MibValue> (*kFill)(const OnuRowPos&)>
int voice_rows_cached(MibTableState& t) {
    return onu_rows_load(t, OnuRowNeed::bound, kPorts, kFill);
}

// The voice texts land unquoted in the configuration files: the setters'
// own check (the column's size is checked before).
inline int voice_text_check(MibRowCtx&, const MibValue& v) {
    return qelOnuVoiceTextOk(v.str.data(), v.str.size(), v.str.size()) ? MFD_SUCCESS : MFD_NOT_VALID_EVER;
}

// A writable number column of a voice setting: its rule's range.
constexpr MibColumn voice_ruled(unsigned num, const char* name, const SettingRule& rule) {
    return {.num = num, .name = name, .type = ASN_INTEGER, .writable = true, .ranged = true, .min = rule.min,
            .max = rule.max, .rule = &rule};
}
// A 32-bit number's column reads its signed form: SNMP sets the rule's values up to this one.
inline constexpr long kVoiceInt32Max = 2147483647;
