// The VLAN texts of the ONU and template commands: the multicast VLAN list,
// the TPID text, and the CTC VLAN mode record built from a mode's TPID,
// priority, default VLAN and lists, and written back as its command text.
//
// A VLAN mode record is the CTC VLAN attribute's value preceded by its width
// byte: byte 0 the width w, byte 1 the mode (0 transparent, 1 tag,
// 2 translation, 3 aggregation, 4 trunk), bytes 2-5 the default tag, then the
// mode's tags; a tag is the TPID and the TCI (priority in bits 15-13, VLAN id
// in bits 11-0), big-endian.
#pragma once

#include <cstdint>

#include "config/vlan_text.h"

struct CliSession;

// ---------------------------------------------------------------- multicast VLAN list
constexpr int VLAN_TAG_LIST_MAX = 16;
// Reads "100,200-202" into at most 16 values; 0, or 1 when the text breaks a
// rule: items of a number or a range "a-b" (decimal), each item but the last
// at most 15 characters; a number is taken when its low 12 bits are 1-4094
// (4197 is stored whole); a range's ends share their top 4 bits, the end is
// not below the start and the range holds at most 17 values; no value twice.
int qelVlanTagStrdecode(const char* text, std::uint16_t* count, std::uint16_t* values);

// A TPID typed as "0x" and hexadecimal digits (its low 16 bits); false
// without the "0x".
bool qelVlanTpidText(const char* text, std::uint16_t* tpid);

// The builders fill `rec` and return 0, or print why not (each line through
// CLI_EXT_WriteStrLine) and return 1 with `rec` unspecified:
//   "Bad value"                              a TPID text without "0x"
//   "Invalid VID list parameter.\r\n"        a trunk or aggregation list vidStrdecode refuses
//   "Not allow to add more than 60 VLANs\r\n" a trunk list of more than 60 ranges or VLANs
//   "Bad value (%s)..."                       an aggregation list or translation pair
//                                            that breaks its rules or no longer fits
//   "Not allow to add more than 15 VLANs\r\n" after it, for an aggregation list of more
//                                            than 15 ranges or VLANs
// `maxWidth` bounds the record's width byte. Lists are passed as typed; a
// null list ends the lists.
int qelVlanTagBuild(CliSession* session, const char* tpid, int cos, int vlan, VlanModeRec& rec);
int qelVlanTrunkBuild(CliSession* session, const char* tpid, int cos, int vlan,
                      const char* list, VlanModeRec& rec);
int qelVlanAggregationBuild(CliSession* session, const char* tpid, int cos, int vlan,
                            const char* const lists[VLAN_AGGR_TABLES], int maxWidth,
                            VlanModeRec& rec);
int qelVlanTranslationBuild(CliSession* session, const char* tpid, int cos, int vlan,
                            const char* const lists[VLAN_TRANSLATE_PAIRS], VlanModeRec& rec);
