// VLAN command actions: the 802.1Q VLAN mode, the VLAN mode's members and
// deletions, the VLAN report, and the GE port mode's VLAN settings (PVID,
// default priority, accepted frames, VLAN lists). Lists are texts:
// GE port lists for members, VLAN id lists for VLANs; tag is "tag" or null.
#pragma once

#include <cstdint>

struct CliSession;

void qelCliSwVlanModeSet(CliSession* session, std::uint32_t mode);
void qelCliSwVlanState(CliSession* session);
void qelCliSwVlanMemberAdd(CliSession* session, const char* list, const char* tag);
void qelCliSwVlanMemberDel(CliSession* session, const char* list);
void qelCliSwVlanDel(CliSession* session, const char* list);
// "all" or one VLAN id as decimal digits.
void qelCliSwVlanShow(CliSession* session, const char* text);

void qelCliSwPortPvidSet(CliSession* session, std::uint16_t vid);
void qelCliSwPortPriSet(CliSession* session, std::uint8_t priority);
void qelCliSwPortAdmitFrame(CliSession* session, std::uint32_t type);
void qelCliSwPortVlanAdd(CliSession* session, const char* list, const char* tag);
void qelCliSwPortVlanDel(CliSession* session, const char* list);
