// MAC table and mirror command actions: the aging time, the listings of the
// switch's MAC table (by GE port, VLAN, address or its static entries), the
// clearing of learned and static entries, a GE port's static entries (kept
// in the saved list of switch/mac.h), and port mirroring. GE ports are the command
// numbers 1-8 (qelGePortToSwPort); every action prints its own outcome.
#pragma once

#include <cstdint>

#include "platform/switchsdk/bcm.h"
#include "switch/swcfg.h"

struct CliSession;

// What one listing walks the table with: its session, filter and row
// counter travel together, so listings of several sessions never mix.
enum : std::uint8_t { MAC_SHOW_PORT = 0, MAC_SHOW_VLAN = 1, MAC_SHOW_MAC = 2, MAC_SHOW_STATIC = 3 };
struct MacShowFilter {
    CliSession* session;
    std::uint8_t kind;          // MAC_SHOW_*
    std::uint16_t vlan;         // by VLAN
    std::uint8_t mac[6];        // by address
    int cliPort;                // by port: the GE port 1-8 listed
    std::uint32_t rows;         // rows printed so far
    bool stopped;               // the user ended the output
};
// The walk callback: prints the entry when the filter takes it; 0, or
// negative once the output was ended (the walk stops).
int qelCliMacEntryPrint(int unit, bcm_l2_addr_t* entry, void* filter);

void qelCliSwMacAddrAging(CliSession* session, std::uint32_t seconds);
void qelCliShowSwMacAddrAging(CliSession* session);
// port 0: every GE port, one after another, numbered as one listing.
void qelCliSwPortMacShow(CliSession* session, int port);
void qelCliConfShowMacByMac(CliSession* session, const std::uint8_t* mac);
void qelCliConfShowMacByVlan(CliSession* session, int vlan);
void qelCliConfShowMacStatic(CliSession* session);
// Static entries of the switch (ports 9-24) and the whole saved list.
int qelCliSwStaticMacClear();
// The GE port mode's static entries; a multicast address is refused.
void qelCliSwPortStaticMacAdd(CliSession* session, const std::uint8_t* mac, std::uint16_t vlan);
void qelCliSwPortStaticMacDel(CliSession* session, const std::uint8_t* mac, std::uint16_t vlan);

void qelCliSwMirrorAdmin(CliSession* session, std::uint32_t enable);
// port: 0 none, 1-4 ge1-ge4.
void qelCliSwMirrorDestSet(CliSession* session, int port);
// port 1-8; direction 0 none, 1 egress, 2 ingress, 3 both.
void qelCliSwMirrorSourceSet(CliSession* session, int port, std::uint32_t direction);
void qelCliSwMirrorShow(CliSession* session);
