// IPTV (controllable multicast) command actions: the multicast VLAN mode's
// programs, match groups and members, the BTV mode's users, profiles,
// preview profiles, bindings and preview reset time, and their reports.
// Operations: 1 add, 2 delete one, 3 delete all, 4 modify (users: 4 the
// authority, 5 the program limit). Each refusal prints its check's text.
#pragma once

#include <cstdint>
#include <cstdio>

struct CliSession;

// The multicast VLAN mode's VLAN.
void qelCliIgmpProgramAdd(CliSession* session, int op, std::uint32_t first, std::uint32_t last, std::uint16_t index);
void qelCliIgmpProgramDel(CliSession* session, int op, std::uint16_t index, std::uint32_t first, std::uint32_t last);
void qelCliIgmpMatchGroupAdd(CliSession* session, int op, std::uint32_t first, std::uint32_t last);
void qelCliIgmpMatchGroupDel(CliSession* session, int op, std::uint32_t first, std::uint32_t last);
void qelCliIptvMvlanMember(CliSession* session, std::uint16_t user, int op);

// pon 1-4 is switch port pon + 16.
void qelCliIptvUserOperEpon(CliSession* session, int op, std::uint16_t pon, std::uint16_t ont, std::uint16_t vlan,
                            std::uint32_t authority, std::uint16_t maxPrograms, std::uint16_t user);
void qelCliIptvUserOper(CliSession* session, int op, std::uint16_t port, std::uint16_t ont, std::uint16_t vlan,
                        std::uint32_t authority, std::uint16_t maxPrograms, std::uint16_t user);
void qelCliIptvProfileIndex(CliSession* session, int op, std::uint16_t profile);
// Permission 1 watch, 2 preview (with a preview profile), 3 forbidden.
void qelCliIptvProfileMemberOper(CliSession* session, int op, std::uint16_t program, int permission,
                                 std::uint16_t profile, std::uint16_t preview);
void qelCliIptvPreviewOper(CliSession* session, int op, std::uint16_t duration, std::uint16_t interval,
                           std::uint16_t count, std::uint16_t index);
void qelCliIptvControlOper(CliSession* session, int op, std::uint16_t user, std::uint16_t profile);
// "hh:mm:ss".
void qelCliIptvPreviewAutoResetTimeSet(CliSession* session, const char* text);
void qelCliIptvPreviewCountReset(CliSession* session);

// Reports: sel 1 all, 2 the one keyed.
void qelCliIptvProgramShow(CliSession* session, std::uint32_t key, int sel);
void qelCliIptvMatchGroupShow(CliSession* session, std::uint32_t key, int sel);
void qelCliIptvUserShow(CliSession* session, std::uint32_t key, int sel);
void qelCliIptvMvlanMemberShow(CliSession* session, std::uint32_t key, int sel);
void qelCliIptvProfileIndexShow(CliSession* session);
void qelCliIptvProfileMemberShow(CliSession* session, std::uint16_t profile);
void qelCliIptvPreviewProfileShow(CliSession* session, std::uint32_t key, int sel);
void qelCliIptvControlShowAll(CliSession* session);
void qelCliIptvControlDataShow(CliSession* session, std::uint16_t user);
void qelCliIptvPreviewAutoResetTimeShow(CliSession* session);

// Reads "hh:mm:ss" (hours below 24, minutes and seconds below 60): true with
// the three numbers.
bool qelCliIptvTimeRead(const char* text, int* hours, int* minutes, int* seconds);
// The name of a switch port in the IPTV reports: "p1"-"p4" for 17-20, else
// "ge" and port - 20.
char* cliPortIfindex2Name(std::uint16_t port, char* out);
