// The switch configuration record: everything the system configures on the
// uplink switch (unit 0), written after the SDK accepted a change and read by
// the file writer, the shows and SNMP. Switch port numbers: 0 CPU, 1 the OLT
// chip's channel (VLAN 4093), 2 out-band management (VLAN 4094), 17-20 PON
// 1-4, 21-24 GE 1-4. A port mask's bit p stands for switch port p.
#pragma once

#include <cstdint>

constexpr int SW_PORTS = 25;   // switch ports 0-24
constexpr int SW_VLANS = 4094;  // VLAN 1-4094

// Ports 4-8: in every forwarding mask the system programs.
constexpr std::uint32_t SW_MASK_4_8 = 0x1F0;
constexpr std::uint32_t SW_MASK_PON = 0x1E0000;    // ports 17-20
constexpr std::uint32_t SW_MASK_GE = 0x1E00000;    // ports 21-24
constexpr std::uint32_t SW_MASK_0_3 = 0xF;
constexpr std::uint32_t SW_MASK_4_24 = 0x1FFFFF0;

struct SwPortCfg {
    std::uint32_t medium;       // 1 copper, 0 fibre (ports 21-24)
    std::uint8_t enable;
    std::uint8_t autoneg;
    std::uint32_t speed;        // 0 = 10, 1 = 100, 2 = 1000 Mbit/s
    std::uint32_t duplex;       // 1 full
    std::uint8_t flowCtrl;
    std::uint8_t learning;
    std::uint16_t outerTpid;
    std::uint32_t ingressRate;  // kbit/s, 0 no limit
    std::uint32_t egressRate;
};

struct SwVlanEntry {
    std::uint32_t state;        // 0 not configured, 1 or 2 configured
    std::uint32_t member;
    std::uint32_t untagged;
};

// A storm word: bit 31 enabled, bits 30-6 the rate in packets/s, bit 5 saved
// (the file writer writes only saved words), bits 4-0 kept as they are.
constexpr std::uint32_t SW_STORM_ENABLE = 0x80000000u;
constexpr std::uint32_t SW_STORM_SAVED = 0x20u;
constexpr int SW_STORM_RATE_SHIFT = 6;
constexpr std::uint32_t SW_STORM_RATE_MAX = 0x1FFFFFF;
inline std::uint32_t sw_storm_rate(std::uint32_t word) { return word >> SW_STORM_RATE_SHIFT & SW_STORM_RATE_MAX; }

// Storm-control kinds by index: broadcast, multicast, DLF.
constexpr int SW_STORM_KINDS = 3;
struct SwStormCfg {
    std::uint8_t mode;          // 0 packet rate
    std::uint32_t word[SW_PORTS][SW_STORM_KINDS];
};

struct SwMirrorCfg {
    std::uint8_t enable;
    std::uint8_t destPort;      // 0 none, 21-24
    std::uint32_t direction[SW_PORTS];  // 0 none, 1 egress, 2 ingress, 3 both
};

// One trunk's settings, applied to every member.
struct SwTrunkCfg {
    std::uint8_t loadBalance;   // the switch's port-selection criterion 1-6
    std::uint8_t autoNego;
    std::uint32_t speed;        // 0 = 10, 1 = 100, 2 = 1000 Mbit/s
    std::uint32_t duplex;       // 1 full
    std::uint8_t flowCtrl;
    std::uint8_t learning;
    std::uint32_t inRate;       // kbit/s, 0 no limit
    std::uint32_t egRate;
    std::uint32_t admitFrame;   // 0 all, 1 tagged only, 2 untagged only
    std::uint16_t pvid;
    std::uint8_t defPri;
    std::uint16_t maxVlan;      // no VLAN above it has a non-zero byte
    std::uint8_t vlan[SW_VLANS];   // vlan[vid - 1]: 0 none, 1 tagged, 2 untagged
    std::uint32_t storm[SW_STORM_KINDS];   // storm words (bits 5-0 unused)
};

// Trunks 1 and 2 of the uplinks: member bit i is GE i+1 (switch port 21+i).
struct SwTrunkSection {
    std::uint8_t member[2];
    SwTrunkCfg cfg[2];
};

struct SwVlanCfg {
    std::uint16_t mngVlan;      // 0 reads as 1
    std::uint8_t mode;          // 0 transparent, 1 802.1Q
    std::uint32_t admitFrame[SW_PORTS];
    std::uint16_t pvid[SW_PORTS];
    std::uint8_t priority[SW_PORTS];
    SwVlanEntry entry[SW_VLANS];  // entry[vid - 1]
};

// RMON entry counts (their lists are switch/rmon.h's).
struct SwRmonCfg {
    std::uint8_t historyCount[8];   // per RMON port 1-8
    std::uint8_t alarmCount;
    std::uint8_t eventCount;
};

// RSTP configuration of one uplink (RSTP index 0-3): the port word holds
// the admin edge (bits 31-30: 0 non-edge, 1 edge, 2 auto), the mcheck flag
// (bit 29), the admin link type (bits 28-27: 0 shared, 1 point-to-point,
// 2 auto) and the port priority (bits 23-16).
struct SwRstpPortCfg {
    std::uint32_t word;
    std::uint32_t pathCost;
};

struct SwRstpCfg {
    std::uint32_t flags;        // bit 31: RSTP on
    std::uint16_t holdCount;
    std::uint16_t forwardDelay;
    std::uint16_t maxAge;
    std::uint16_t priority;
    std::uint16_t helloTime;
    SwRstpPortCfg port[4];
};

// IGMP snooping, proxy and IPTV settings. Times in seconds unless named.
struct IgmpCfg {
    std::uint8_t enable;            // 1 while snooping is on in the switch
    std::uint8_t fastLeave;
    std::uint32_t routerAging;      // 1-2999, kept and reported only
    std::uint32_t hostAging;        // 1-2999, kept and reported only
    std::uint8_t robustness;
    std::uint8_t mode;              // 0 snooping, 1 proxy, 2 CTC, 3 disabled
    std::uint8_t policy;            // 0 pass, 1 discard unlisted groups
    std::uint32_t programWatch;     // a CTC user's program without a report
    std::uint32_t queryMaxRsp;
    std::uint32_t queryInterval;
    std::uint32_t spQueryInterval;  // ms
    std::uint32_t spQueryResponse;  // ms
    std::uint16_t spQueryCount;
    std::uint32_t querySrcIp;       // source of every IGMP frame the system builds
    std::uint8_t previewEnable;
};

// A static MAC entry kept for saving (newest first).
struct SwStaticMac {
    SwStaticMac* next;
    std::uint8_t mac[6];
    std::uint16_t vid;
    std::uint16_t port;
    std::uint16_t flags;        // 0x20 static
};

struct SwCfg {
    std::uint8_t workMode;      // 0 normal ... 5 user-defined groups
    std::uint32_t diyMask[8];
    char diyText[8][128];
    std::uint32_t outbandIp, outbandMask, gateway, inbandIp, inbandMask;
    SwPortCfg port[SW_PORTS];
    SwStormCfg storm;
    SwMirrorCfg mirror;
    std::uint32_t macAging;     // seconds
    SwTrunkSection trunk;
    SwVlanCfg vlan;
    SwRmonCfg rmon;
    SwRstpCfg rstp;
    SwStaticMac* staticMac;
    IgmpCfg igmp;
};

extern SwCfg swCfg;

// Start-up of every switch feature, each step printing its console line;
// the result of the last step.
int qelSwitchInit();
// Ends what qelSwitchInit and kpx_knet_init started: every switch thread
// (the DHCP drop lines' writer too) woken and joined, the receive queues
// gone, and the state kept across starts (RSTP's start, the CPU path, loop
// detection, the DHCP timer) as in a fresh process. The unit never calls
// it; a process that starts the switch more than once (tests) calls it
// between starts.
void qelSwitchStop();
// After the OLT chip is up: PHY set-up, out-band port on, stored enable
// states applied; the result of the last uplink SFP read.
int qelSwPortReInit();
// Loads the LED processor program.
int kpx_led_init();
// Writes one external PHY register of a port; ports without one are skipped.
int qelSwPhyWorking(int port, std::uint8_t reg, std::uint16_t value);

// Counter rates of switch port 0-24 from the switch shell's report: packets
// and bits per second received and sent. 1 for a port above 24 (outputs
// untouched) or when the report cannot be read (outputs 0), else 0.
int kpx_port_rate_get(std::uint8_t port, std::uint64_t* rx_pkts, std::uint64_t* tx_pkts, std::uint64_t* rx_bits,
                      std::uint64_t* tx_bits);
// The rate at the end of one report line ("... 1,500/s"); 0 when it has none.
std::int64_t kpx_port_rate_parse(const char* line);
// The CPU port's head-of-line limits.
void qel_hol_cos_pkt_limit(std::uint32_t set, std::uint32_t reset);
void qel_hol_cos_cell_limit(std::uint32_t max, std::uint32_t resume);
