// What the ONU voice tables share: their indexes, the OAM variables their
// readings ask, and the check of the texts they write.
#pragma once

#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/voice/voice.h"
#include "snmp/agent/table.h"
#include "snmp/mib/onu_tables.h"

// Slot, PON and ONU; and the POTS port after them.
inline constexpr u_char kVoiceOnuIndex[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};
inline constexpr u_char kVoicePotsIndex[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};

// A CTC voice variable (branch 0xC7).
constexpr std::uint32_t voice_variable(std::uint16_t leaf) {
    return onu_variable(OAM_OUI_CTC, OAM_BR_EXT_ATTR, leaf);
}

// The voice texts land unquoted in the configuration files: the setters'
// own check (the column's size is checked before).
inline int voice_text_check(MibRowCtx&, const MibValue& v) {
    return qelOnuVoiceTextOk(v.str.data(), v.str.size(), v.str.size()) ? MFD_SUCCESS : MFD_NOT_VALID_EVER;
}
