// The OLT configuration database: how the OLT side of the slot is
// configured (registration state, authentication mode and lists, output
// TPID, per PON port admin, PON-to-PON, encryption, filters, ACL slots,
// alarm statistics, QinQ rules, MPCP), its defaults and the default-and-replay
// restore. It lives only in memory and is rebuilt at every start.
#pragma once

#include <cstdint>

#include "olt/ess_cls.h"

constexpr int OLT_SLOT_NUM = 1;
constexpr int OLT_PON_NUM = 4;        // PON ports of the slot
constexpr int OLT_ACL_SLOTS = 40;     // 0-29 user rules (ids 1-30), 30-39 system rules
constexpr int OLT_BLACK_LIST = 64;
constexpr int OLT_WHITE_LIST = 128;
constexpr int OLT_LOID_TABLE = 64;
constexpr int OLT_QINQ_RULES = 6;
constexpr int OLT_PKT_FILTERS = 4;    // DHCP, NetBIOS, EOC MME, RTK loopback

// MPCP defaults.
constexpr std::uint8_t OLT_GRANT_MODE_DEF = 2;  // 0 off, 1 one-shot, 2 periodic
constexpr std::uint16_t OLT_GRANT_FREQ_DEF = 5000;
constexpr std::uint16_t OLT_GRANT_SIZE_DEF = 3076;
constexpr std::uint16_t OLT_GATE_SIZE_DEF = 200;
constexpr std::uint16_t OLT_GATE_TIMER_DEF = 200;

struct MacListEntry {
    std::uint32_t state;  // 0 free, 3 black-list entry, 4 white-list entry
    std::uint8_t mac[6];
};

struct LoidEntry {
    std::uint8_t used;
    char loid[25];
    char password[13];
    std::uint8_t online;  // the last five: the ONU that authenticated with it
    std::uint8_t device;
    std::uint8_t port;
    std::uint8_t llid;
    std::uint8_t mac[6];
};

struct AclSlot {
    std::uint8_t used;  // 1 in use
    std::uint8_t reserved[3];
    EssClsRule rule;    // `entry` holds the chip's entry number once installed
};

struct OltAlarmStats {
    std::uint32_t interval;
    std::uint32_t dnCrcThreshold;  // Downstream-CRC-error
    std::uint32_t upErrThreshold;  // Upstream-error
};

struct OltQinqRule {
    std::uint16_t outerVlan;  // 0: free
    std::uint8_t aclSlot;
    char param1[16];  // the QinQ command's two parameter texts
    char param2[65];
};

struct OltPonCfg {
    std::uint8_t admin;     // 1 enabled
    std::uint8_t p2p;       // 1 PON-to-PON forwarding allowed
    std::uint8_t encrypt;   // downstream encryption, 0 off, 1 on
    std::uint32_t keyPeriod;  // key-update period, ms
    std::uint8_t pktFilter[OLT_PKT_FILTERS];  // 30-39: on, the ACL slot of its rule
    AclSlot acl[OLT_ACL_SLOTS];
    MacListEntry blackList[OLT_BLACK_LIST];
    MacListEntry whiteList[OLT_WHITE_LIST];
    LoidEntry loid[OLT_LOID_TABLE];
    OltAlarmStats alarmStats;
    OltQinqRule qinq[OLT_QINQ_RULES];
    std::uint8_t grantMode;
    std::uint16_t grantFreq;  // 0.1 ms
    std::uint16_t grantSize;  // time quanta
    std::uint16_t gateSize;   // time quanta
    std::uint16_t gateTimer;  // 0.1 ms
};

struct OltBridgeCfg {
    std::uint8_t macMove;     // 1 on
    std::uint8_t macLearning; // 1 on
    std::uint32_t agingTime;  // seconds, 0 aging off
};

struct OltSlotCfg {
    std::uint8_t state;     // bit 0: device 0 (PON 1-4) registered; bit 1 device 1
    std::uint8_t authMode;  // 0 disable ... 6 manual
    std::uint16_t outTpid;
    OltPonCfg pon[OLT_PON_NUM];
    OltBridgeCfg bridge;
};

// No lock: fields are read and written one at a time (the authentication
// fields under qelAuthDataMutex).
extern OltSlotCfg oltCfg[OLT_SLOT_NUM];

std::uint8_t qelOltDBAdminGet(std::uint8_t slot, std::uint8_t pon);
int qelOltDBAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t admin);
int qelOltDBP2pAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t* out);
int qelOltDBP2pAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t p2p);
int qelOltEncryptGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t* mode,
                     std::uint32_t* period);
int qelOltMpcpGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t* grantMode,
                  std::uint16_t* grantFreq, std::uint16_t* grantSize, std::uint16_t* gateSize,
                  std::uint16_t* gateTimer);
int qelOltDBBridgeGet(std::uint8_t slot, std::uint8_t pon, OltBridgeCfg* out);
int qelOltDBBridgeSet(std::uint8_t slot, std::uint8_t pon, const OltBridgeCfg* cfg);

// PON rules: ids 1-30 the user's, 31-40 the system's own; link rules 1-8.
constexpr int OLT_ACL_USER_IDS = 30;
constexpr int OLT_ACL_SYSTEM_FIRST = 31;
// The packet filters: the keyword of their command, their name in the show
// and what their deny rule matches (a UDP source port or an Ethernet type).
struct OltPktFilter {
    const char* keyword;
    const char* shown;
    std::uint16_t srcPort;    // 0: none
    std::uint16_t etherType;  // 0: none
};
inline constexpr OltPktFilter OLT_PKT_FILTER_TABLE[OLT_PKT_FILTERS] = {
    {"dhcp", "DHCP", 67, 0},
    {"netbios", "Netbios", 137, 0},
    {"eoc_mme", "EOC MME", 0, 0x88E1},
    {"8306_rtk_loopback", "8036 RTK loopback", 0, 0x8899},
};
// A filter's state byte holds its rule's slot index, 30-39, while it is on.
constexpr bool olt_pkt_filter_on(std::uint8_t state) {
    return state >= OLT_ACL_SYSTEM_FIRST - 1 && state < OLT_ACL_SLOTS;
}
// The lowest free system id (31-40) of slot 1 and a PON 1-4: 0, or 1 when
// all are in use (id not written).
int qelOltAclSystemIdGet(int slot, int pon, std::uint8_t* id);
// Deletes rule `id` of the PON behind switch port 17-20; 0, or 1 when the
// slot is free or the chip refuses (the slot then stays in use).
int qelOltAclDelByPort(int port, int id);

// 1 when every chip device of the slot is registered, else 0 (0 for any
// slot but 0).
int qelSlotStateGet(std::uint8_t slot);
int qelDeviceStateGet(std::uint16_t device);
int qelDeviceStateSet(std::uint16_t device, std::uint8_t state);
// Blocks until the slot is registered or `timeout_ms` has passed; true when
// registered.
bool qelSlotStateWait(std::uint8_t slot, int timeout_ms);

// Memory and chip defaults of the device's PONs; 0 when the chip accepted
// every default, 1 otherwise.
int qelOltDevChipCfgDefault(std::uint16_t device);

// Positions: the chip device of a PON and its port within the device.
constexpr std::uint16_t olt_pon_device(std::uint8_t slot, std::uint8_t pon) {
    return std::uint16_t(slot * 2 + pon / 4);
}
constexpr std::uint16_t olt_pon_port(std::uint8_t pon) { return std::uint16_t(pon & 3); }
