// GE port and VLAN list parsing (the GE list's parser lives in the switch
// layer), GE port numbers, the MAC table clear and the GE port mode's actions.
#pragma once

#include <cstdint>

#include "switch/port_list.h"   // qelPortMask

// Deletes the learned entries of the switch's MAC table.
int qelCliSwMacClear();

// The switch port of GE port command number n (1-8): ge1-ge4 are the uplinks
// 21-24, ge5-ge8 the PON-side ports 17-20.
constexpr int qelGePortToSwPort(int n) { return n <= 4 ? n + 20 : n + 12; }
// The GE command number of switch port 17-24.
constexpr int qelSwPortToGePort(int port) { return port >= 21 ? port - 20 : port - 12; }

// A VLAN id list: ranges {first, last} of ids 1-4094 in the order given.
constexpr int VID_LIST_RANGES = 64;
struct VidRange {
    std::uint16_t first;
    std::uint16_t last;
};
struct VidList {
    std::uint16_t count;
    VidRange range[VID_LIST_RANGES];
};
// Reads a VLAN id list ("1,5-7,100") into ranges; 0 when the whole text was
// read, else 1 with the count of the elements read before the bad one. A
// descending range, an id outside 1-4094 and a 65th element are refused.
int vidStrdecode(const char* text, VidList* list);

struct CliSession;

// GE port mode actions: the port is the mode's (1-8). Each prints its refusal
// ("Current Switch Port can't be configured!" for a command of ge1-ge4 only,
// the trunk text for a trunk member) or "Configure error ..." when the switch
// refuses; nothing on success.
void qelCliSwPortAdminSet(CliSession* session, std::uint32_t enable);
void qelCliSwPortOuterTpidSet(CliSession* session, std::uint16_t tpid);
void qelCliSwPortFlowCtrlSet(CliSession* session, std::uint32_t enable);
// speed 0 = 10m, 1 = 100m, 2 = 1000m; duplex 0 half, 1 full (not set at 1000m).
void qelCliSwPortSpeedSet(CliSession* session, std::uint32_t speed, std::uint32_t duplex);
void qelCliSwPortAutoNego(CliSession* session);
void qelCliSwPortLearningSet(CliSession* session, std::uint32_t enable);
void qelCliSwPortIngressRateSet(CliSession* session, std::uint32_t rate);
void qelCliSwPortEgressRateSet(CliSession* session, std::uint32_t rate);
void qelCliSwPortStatisticsClear(CliSession* session);
// Reports of GE port n (1-8).
void qelCliSwPortStatisticsShow(CliSession* session, int n);
void qelCliSwPortAttributeShow(CliSession* session, int n);
