// IGMP snooping and proxy command actions: the global settings and mode, the
// proxy parameters, the debug switches, the multicast VLAN mode (its router
// ports and unknown-multicast policy) and the IGMP reports.
#pragma once

#include <cstdint>

struct CliSession;

// Enters the multicast VLAN mode (ModeData bytes 4-5, high byte first) of an
// existing VLAN and lists it as a multicast VLAN: 0, or -10024 after the
// refusal.
int qel_cli_enter_mvlan(CliSession* session, std::uint16_t mvlan);
void qelCliMulticastVlanDel(CliSession* session, std::uint16_t mvlan);
// GE port n (1-4) of the mode's VLAN: op 1 adds it as a router port, 2 removes it.
void qelCliIgmpRouterPort(CliSession* session, int n, int op);
// The mode's VLAN: 1 drops unknown multicast, 0 floods it.
void qelCliIgmpDropUnknownSet(CliSession* session, std::uint32_t policy);
void qelCliIgmpDropUnknownShow(CliSession* session, std::uint16_t vlan);

// 0 snooping, 1 proxy, 2 ctc, 3 disable.
void qelCliIgmpModeSet(CliSession* session, std::uint32_t mode);
void qelCliIgmpPolicySet(CliSession* session, std::uint32_t policy);
void qelCliIgmpFastLeaveSet(CliSession* session, std::uint32_t flag);
void qelCliIgmpRobustnessSet(CliSession* session, std::int32_t count);
void qelCliIgmpQueryMaxRspTimeSet(CliSession* session, std::uint16_t seconds);
void qelCliIgmpQueryIntervalSet(CliSession* session, std::uint16_t seconds);
void qelCliIgmpSpecificQueryIntervalSet(CliSession* session, std::uint16_t ms);
void qelCliIgmpSpecificQueryCountSet(CliSession* session, std::uint16_t count);
void qelCliIgmpSpecificQueryResponseSet(CliSession* session, std::uint16_t ms);
void qelCliIgmpQuerySrcIpSet(CliSession* session, std::uint32_t addr);
void qelCliIgmpDebugSet(CliSession* session, std::uint32_t flag);
void qelCliIgmpDumpSet(CliSession* session, std::uint32_t flag);
void qelCliIgmpStatClear(CliSession* session);
void qelCliIptvPreviewSet(CliSession* session, std::uint32_t flag);

void qelCliIgmpShowCfg(CliSession* session);
void qelCliIgmpRouterShowByVid(CliSession* session, std::uint16_t vlan);
void qelCliIgmpEntryShowAll(CliSession* session);
void qelCliIgmpEntryShowByVlan(CliSession* session, std::uint16_t vlan);
void qelCliIgmpEntryShowByIp(CliSession* session, std::uint32_t group);

// The port list text of a switch-port bitmap ("Ge1-Ge3,P2", "NONE").
void qelCliIgmpPortListText(std::uint32_t ports, char* out, int room);
