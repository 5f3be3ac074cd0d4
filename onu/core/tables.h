// The ONU and LLID tables: what ONU management knows about every LLID the
// chip registered (llidCfg) and every ONU id of a PON (onuCfg), the link
// records, the per-ONU configuration cache, and the locks that go with them.
#pragma once

#include <mutex>

#include <atomic>
#include <concepts>
#include <cstdint>

#include "olt/olt_db.h"

constexpr int ONU_PON_NUM = 4;       // PON ports of the one slot
constexpr int ONU_PER_PON = 64;      // ONU ids and LLIDs per PON
constexpr int ONU_UNI_MAX = 24;      // UNI records per ONU
constexpr int ONU_LINK_MAX = 8;      // links of one ONU
constexpr int ONU_LINK_CLS_NUM = 8;  // classifier entries per link
constexpr std::uint16_t LLID_NONE = 0xFFFF;
constexpr std::uint16_t ONU_ID_NONE = 0xFFFF;

// The LLID's place in its life cycle (bits 28-31 of its state word).
enum LlidState : std::uint8_t {
    LLID_ST_IDLE = 0,
    LLID_ST_REGISTERED = 1,     // OAM link up, discovery due
    LLID_ST_DISCOVERY = 2,      // MAC authentication and CTC negotiation
    LLID_ST_NEGOTIATED = 3,     // LOID step due
    LLID_ST_LOID = 4,
    LLID_ST_AUTHENTICATED = 5,  // identification due
    LLID_ST_IDENTIFY = 6,       // identification running; stays while online
    LLID_ST_LOST = 7,           // loss step due
    LLID_ST_LOSS = 8,
};

// LLID state word.
constexpr unsigned LLID_STATE_SHIFT = 28;
constexpr std::uint32_t LLID_STATE_MASK = 0xFu << LLID_STATE_SHIFT;
constexpr unsigned LLID_ESS_SHIFT = 26;
constexpr std::uint32_t LLID_ESS_MASK = 0x3u << LLID_ESS_SHIFT;
constexpr std::uint32_t LLID_OAM_PENDING = 1u << 25;  // an OAM request is outstanding
constexpr std::uint32_t LLID_ONLINE = 1u << 24;
// The registration's number (bits 16-23), taken at each link-up of the LLID
// and never 0: a life-cycle step carries the one it was queued for.
constexpr unsigned LLID_REG_SHIFT = 16;
constexpr std::uint32_t LLID_REG_MASK = 0xFFu << LLID_REG_SHIFT;
constexpr std::uint32_t LLID_ONU_MASK = 0xFFFF;

struct LlidCfgEntry {
    std::atomic<std::uint32_t> state;  // see LLID_* above
    std::uint8_t mac[6];
    std::uint8_t* oamInfo;  // 32 bytes from the link event (remote block first), owned
    std::uint8_t ctcVer;
    char loid[25];
    char loidPwd[13];
};

// OnuCfgEntry flags word.
constexpr unsigned ONU_FLAG_TEMPLATE_SHIFT = 16;
constexpr unsigned ONU_FLAG_BIND_SHIFT = 12;
constexpr std::uint32_t ONU_FLAG_BIND_MASK = 0xFu << ONU_FLAG_BIND_SHIFT;
constexpr std::uint32_t ONU_FLAG_LINKUP_DONE = 1u << 11;
constexpr std::uint32_t ONU_FLAG_BUSY = 1u << 10;
constexpr std::uint32_t ONU_FLAG_TK = 1u << 9;         // answers the Teknovus extension
constexpr std::uint32_t ONU_FLAG_FW_BY_CTC = 1u << 8;  // software version known from CTC
enum OnuBindState : std::uint8_t { ONU_BIND_FREE = 0, ONU_BIND_OFFLINE = 1, ONU_BIND_ONLINE = 2 };

// OnuCfgEntry link status word.
constexpr unsigned ONU_LS_ONLINE_SHIFT = 24;  // online-link bitmap, bit n = link n
constexpr unsigned ONU_LS_UNI_SHIFT = 16;
constexpr unsigned ONU_LS_GE_SHIFT = 11;
constexpr unsigned ONU_LS_POTS_SHIFT = 9;
constexpr std::uint32_t ONU_LS_CATV = 1u << 8;
constexpr unsigned ONU_LS_REFUSED_SHIFT = 6;
constexpr std::uint32_t ONU_LS_CTC_MASK = 0x3F;

struct OnuLinkRecord;
struct OnuCfgCache;

struct OnuCfgEntry {
    std::uint8_t modelId[4];
    std::uint8_t vendorId[4];
    std::atomic<std::uint32_t> flags;
    OnuLinkRecord* firstLink;
    std::atomic<std::uint32_t> linkStatus;
    char swVer[16];
    char hwVer[8];
    std::uint8_t llidNum;
    OnuCfgCache* cache;
};

struct LinkUpSla {
    std::uint32_t fir, cir, pir;  // kbit/s
    std::uint16_t weight;
};
struct LinkDnSla {
    std::uint32_t pir;    // kbit/s
    std::uint32_t burst;  // bytes
    std::uint16_t weight;
};
// OnuLinkRecord mark.
constexpr std::uint16_t LINK_MARK_USED = 0x1000;
constexpr std::uint16_t LINK_MARK_USED_MASK = 0xF000;
constexpr unsigned LINK_MARK_CRYPT_SHIFT = 8;

struct OnuLinkRecord {
    std::uint16_t mark;
    std::uint16_t llid;        // LLID_NONE when no LLID carries the link
    std::uint16_t learnLimit;
    std::uint8_t mac[6];       // link n: the ONU's MAC plus n in its low 24 bits
    LinkUpSla upSla;
    LinkDnSla dnSla;
    AclSlot acl[ONU_LINK_CLS_NUM];  // the link's classifier rules, ACL ids 1-8
    OnuLinkRecord* next;       // the ONU's next extra link
};

// A SIP server and a POTS port's SIP account.
constexpr int ONU_SIP_SERVERS = 5;
struct OnuSipServer {
    std::uint32_t ip;
    std::uint16_t port;
};
struct OnuSipUser {
    char account[17];
    char name[33];
    char password[17];
};

// Per-UNI settings the ONU accepted.
struct OnuUniCache {
    std::uint32_t word[8];  // packed settings, storm control, rates
    std::uint32_t agingTime;  // MAC aging time, seconds
    std::uint8_t mcGroupMax;  // multicast group limit
    char description[64];
    std::uint16_t macLimit;
    std::uint8_t vlanPool;
    std::uint8_t vlanMode[254];
    std::uint16_t mcSwitch[8][2];
    std::uint16_t mcVlan[16];
    // Vendor-extension settings (aging time and table size are agingTime
    // and macLimit): MAC forwarding mode, ingress traffic type 1-4, egress
    // scheduling algorithm, ingress policing and egress shaping rates.
    std::uint8_t tkForwardMode, tkTrafficType, tkScheduling;
    std::uint32_t tkPolicingRate, tkShapingRate;
};

// The voice settings the ONU accepted. Texts keep the whole wire width and a
// terminator, so what is re-sent or saved is what was set.
// OnuVoiceCache::flags bit 7: the cached static address is one a set gave (a command, an SNMP
// SET, the replay), not one the ONU reported; cleared at link-up.
constexpr std::uint32_t ONU_VOICE_ADDRESS_SET = 1u << 7;
struct OnuVoiceCache {
    std::uint32_t flags;  // 2-bit states; 3 = no value known in bits 8-27
    std::uint32_t ip, mask, gateway;
    char pppoeUser[33];
    char pppoePassword[33];
    std::uint16_t cvlan, svlan;
    std::uint8_t priority;
    std::uint16_t mgPort;
    std::uint32_t mgcIp;
    std::uint16_t mgcPort;
    std::uint32_t mgcBackupIp;
    std::uint16_t mgcBackupPort;
    char mid[65];
    std::uint16_t heartbeatCycle;
    std::uint8_t heartbeatCount;
    std::uint8_t rtpCount;
    char rtpPrefix[17];
    std::uint32_t rtpDigitBegin;
    std::uint8_t rtpDigitLen;
    std::uint16_t sipMgPort;
    OnuSipServer sipServer[ONU_SIP_SERVERS];  // proxy, backup proxy, registrar, backup, outbound
    std::uint32_t sipRegInterval;             // seconds
    std::uint16_t sipHeartbeatCycle, sipHeartbeatCount;
    char h248Tid[2][33];  // per POTS port
    OnuSipUser sipUser[2];
};

struct OnuExtUniEntry {
    std::uint32_t word[2];
};

struct OnuExtCache {
    std::uint8_t powerSavingCfg;
    std::uint8_t powerSavingValue[6];
    std::uint16_t protection[2];
    std::uint32_t sleepDuration, waitDuration;
    std::uint32_t flags;
    std::uint32_t ponStatPeriod;
    std::uint32_t agingTime;
    OnuExtUniEntry* uni;  // 24 entries
};

// OnuCfgCache first word and settings word.
constexpr std::uint32_t ONU_CACHE_CATV_ON = 1u << 31;
constexpr unsigned ONU_CACHE_IGMP_SHIFT = 24;
constexpr std::uint32_t ONU_CACHE_IGMP_MASK = 0x7Fu << ONU_CACHE_IGMP_SHIFT;
constexpr std::uint32_t ONU_CACHE_PRIV_STATES = 0xFFFF0000u;  // private-OAM support states
constexpr std::uint32_t ONU_CACHE_MULTI_LLID = 0xFu;  // the LLID count the unit set for the ONU

struct OnuMngAddr {
    std::uint32_t ip, mask, gateway;
    std::uint16_t cvlan, svlan;
    std::uint8_t priority;
};

// The ONU's SNMP agent as the ONU last accepted it (version 0: never set); each community a
// terminated text of at most 32 characters.
struct OnuMngSnmp {
    std::uint8_t version;  // 1 v1, 2 v2c
    std::uint32_t trapHost;
    std::uint16_t trapPort, agentPort;
    char readCommunity[33], writeCommunity[33];
};

// One alarm setting the ONU accepted.
struct OnuAlarmCfg {
    std::uint8_t admin;  // 1 off, 2 on
    std::uint32_t raise, clear;
};
// The alarm area: 10 ONU alarms, 10 of the PON interface, 10 per UNI, one
// record per POTS port.
constexpr int ONU_ALARM_INDEX_NUM = 10;
constexpr int ONU_ALARM_PON_AT = ONU_ALARM_INDEX_NUM;
constexpr int ONU_ALARM_UNI_AT = 2 * ONU_ALARM_INDEX_NUM;
constexpr int ONU_ALARM_POTS_AT = ONU_ALARM_UNI_AT + ONU_UNI_MAX * ONU_ALARM_INDEX_NUM;
constexpr int ONU_ALARM_POTS_NUM = 2;  // POTS ports with alarm settings
constexpr int ONU_ALARM_CFG_NUM = ONU_ALARM_POTS_AT + ONU_ALARM_POTS_NUM;

struct OnuCfgCache {
    std::uint32_t first;                  // CATV admin, IGMP mode
    OnuAlarmCfg alarm[ONU_ALARM_CFG_NUM];
    std::atomic<std::uint32_t> settings;  // private-OAM support states and packed settings
    char description[64];
    OnuMngAddr mngCfg;  // as configured
    OnuMngAddr mngCur;  // as read at the last link-up
    OnuMngSnmp mngSnmp;
    std::uint32_t holdover;      // the holdover value
    std::uint8_t holdoverState;  // the holdover state byte as accepted
    char loid[25];
    char loidPwd[13];
    std::uint32_t onuType;
    std::uint8_t stpState;  // the vendor extension's spanning tree, non-zero on
    OnuUniCache* uni;  // 24 records
    OnuVoiceCache* voice;
    OnuExtCache* ext;
};

// Cache fields change by atomic read-modify-write of their word, so that
// setters, configuration pushes and link-up handling running at once never
// undo each other's bits.
template <std::unsigned_integral W>
W onu_cache_bits_get(const W& word, unsigned shift, unsigned bits) {
    const W v = std::atomic_ref<W>(const_cast<W&>(word)).load();
    return bits >= sizeof(W) * 8 ? v : W((v >> shift) & ((W(1) << bits) - 1));
}
template <std::unsigned_integral W>
void onu_cache_bits_set(W& word, unsigned shift, unsigned bits, std::uint32_t value) {
    std::atomic_ref<W> ref(word);
    if (bits >= sizeof(W) * 8) return ref.store(W(value));
    const W mask = W(((W(1) << bits) - 1) << shift);
    W old = ref.load();
    while (!ref.compare_exchange_weak(old, W((old & ~mask) | ((W(value) << shift) & mask)))) {}
}

// LLIDs that registered in manual mode without a binding.
struct IllegalOnuEntry {
    std::uint8_t used;
    std::uint16_t llid;
    std::uint8_t mac[6];
    std::uint8_t modelId[4];
};

extern LlidCfgEntry llidCfg[ONU_PON_NUM][ONU_PER_PON];
extern OnuCfgEntry onuCfg[ONU_PON_NUM][ONU_PER_PON];
extern OnuLinkRecord* onuLinkPool;  // 256 records, PON p's at p x 64
extern IllegalOnuEntry illegalOnuCfg[ONU_PON_NUM][ONU_PER_PON];
extern std::uint8_t ponLedOn[ONU_PON_NUM];
extern std::uint8_t ponLlidCount[ONU_PON_NUM];
extern std::uint16_t llidDistance[ONU_PON_NUM][ONU_PER_PON];

// The tables' locks exist from the process's start: a command replayed
// before the OLT start-up may take them.
extern std::mutex llid_mutex;
extern std::mutex llid_pool_mutex;
extern std::mutex qelLinkCfgRestoreMutex;
extern std::mutex qelAuthDataMutex;

void qelOnuCfgInit();
void qelOnuSemInit();

OnuLinkRecord* qelOnuLinkAlloc(std::uint8_t slot, std::uint8_t pon);
void qelOnuLinkFree(OnuLinkRecord* record);

void qelLinkCfgRestoreLock();
void qelLinkCfgRestoreUnlock();
void qelAuthLock();
void qelAuthUnlock();

std::uint8_t qelOltLlidRegNumGet(std::uint8_t slot, std::uint8_t pon);
std::uint8_t qelOltLlidOnlineNumGet(std::uint8_t slot, std::uint8_t pon);
std::uint16_t qelLlidDistGet(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
void qelLlidDistSet(std::uint16_t dev, std::uint16_t port, std::uint16_t llid, std::uint16_t rtt);
std::uint8_t qelLlidEssInitGet(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
void qelLlidEssInitSet(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                       std::uint8_t state);

// Loads each PON's MAC binding file into the link records; 1 when a
// semaphore cannot be made.
std::uint8_t qelOnuMacHashTableInit();

// Empties the OAM request records (every record free, nothing pending).
void qelOnuOamRecordGroupInit();
