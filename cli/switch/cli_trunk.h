// Trunk mode command actions and the trunk report. The trunk is the mode's
// (1-2); the first setting typed in a trunk's mode creates it in the switch.
#pragma once

#include <cstdint>

struct CliSession;

// The trunk's settings, applied to every member: "Configure Error..." when
// the switch refuses.
void qelCliSwTrunkAdmitFrame(CliSession* session, std::uint32_t type);
void qelCliSwTrunkAutoNego(CliSession* session);
void qelCliSwTrunkDefPri(CliSession* session, std::uint8_t priority);
void qelCliSwTrunkFlowCtrl(CliSession* session, std::uint32_t enable);
void qelCliSwTrunkLearning(CliSession* session, std::uint32_t enable);
// 1 src-mac, 2 dst-mac, 3 src-dst-mac, 4 src-ip, 5 dst-ip, 6 src-dst-ip.
void qelCliSwTrunkLoadBalance(CliSession* session, std::uint32_t type);
void qelCliSwTrunkPvid(CliSession* session, std::uint16_t pvid);
void qelCliSwTrunkEgressRate(CliSession* session, std::uint32_t rate);
void qelCliSwTrunkIngressRate(CliSession* session, std::uint32_t rate);
void qelCliSwTrunkSpeedDuplex(CliSession* session, std::uint32_t speed, std::uint32_t duplex);
void qelCliSwTrunkStromCtrl(CliSession* session, int kind, std::uint32_t enable, std::int32_t rate);
// Members are GE port lists of ge1-ge4; VLANs are VLAN id lists.
void qelCliSwTrunkMemberAdd(CliSession* session, const char* list);
void qelCliSwTrunkMemberDel(CliSession* session, const char* list);
void qelCliSwTrunkVlanAdd(CliSession* session, const char* list, const char* tag);
void qelCliSwTrunkVlanDel(CliSession* session, const char* list);
// Destroys the trunk numbered by the text.
void qelCliSwTrunkDel(CliSession* session, const char* text);
// "all" or a trunk number.
void qelCliSwTrunkShow(CliSession* session, const char* text);
