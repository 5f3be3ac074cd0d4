// IGMP snooping settings (swCfg.igmp): snooping on and off in the switch,
// the mode, the proxy parameters, unknown multicast per VLAN, the debug and
// dump flags, and the IGMP start-up. Results 0 success, 1 failure unless
// told otherwise.
#pragma once

#include <cstdint>
#include <mutex>

#include "osal/rule.h"
#include "switch/swcfg.h"

enum IgmpMode : std::uint8_t {
    IGMP_MODE_SNOOPING = 0,
    IGMP_MODE_PROXY = 1,
    IGMP_MODE_CTC = 2,
    IGMP_MODE_DISABLE = 3,
};

// Source address of the frames the system builds until one is set
// (192.168.100.254).
constexpr std::uint32_t IGMP_QUERY_SRC_DEFAULT = 0xC0A864FEu;

// Guards swCfg.igmp's locked writes, the group table and every IPTV list.
// Recursive: decisions that hold it call operations that take it.
extern std::recursive_mutex qelIgmpMutex;

// IGMP frames from the switch side counted while igmp_debug is on.
extern std::uint32_t bcm_igmp_stat;

int kpx_igmpsnooping_init();
int kpx_igmpsnooping_get(std::uint8_t* enable);
int kpx_igmpsnooping_set(std::uint8_t enable);

int qelIgmpModeSet(std::uint8_t mode);
std::uint8_t qelIgmpModeGet();
int qelIgmpSnoopingFastLeaveSet(std::uint8_t flag);
std::uint8_t qelIgmpSnoopingFastLeaveGet();
int qelIgmpPolicySet(std::uint8_t policy);
// IGMP snooping on or off over SNMP (`igmp mode snooping` / `igmp mode disable`): 1 on, 2 off.
inline constexpr SettingRule kIgmpSnoopingAdminRule{"igmp mode snooping", 1, 2};
// The proxy's query settings as the `igmp proxy` commands take them.
inline constexpr SettingRule kIgmpQueryIntervalRule{"igmp proxy interval", 2, 3000};
inline constexpr SettingRule kIgmpMaxResponseRule{"igmp proxy max-response-time", 1, 25};
inline constexpr SettingRule kIgmpRobustnessRule{"igmp proxy robustness", 1, 10};
inline constexpr SettingRule kIgmpSpCountRule{"igmp proxy sp_count", 1, 10};
inline constexpr SettingRule kIgmpSpIntervalRule{"igmp proxy sp_interval", 100, 10000};
inline constexpr SettingRule kIgmpSpResponseRule{"igmp proxy sp_response", 100, 10000};
int qelIgmpSnoopingHostAgingSet(std::uint16_t seconds);
int qelIgmpSnoopingRouterAgingSet(std::uint16_t seconds);
int qelIgmpRobustnessSet(std::uint8_t count);
std::uint8_t qelIgmpRobustnessGet();
int qelIgmpQueryMaxRspTimeSet(std::uint16_t seconds);
int qelIgmpQueryIntervalSet(std::uint16_t seconds);
int qelIgmpSpecificQueryIntervalSet(std::uint16_t ms);
int qelIgmpSpecificQueryResponseSet(std::uint16_t ms);
int qelIgmpSpecificQueryCountSet(std::uint16_t count);
int qelIgmpQuerySrcIpSet(std::uint32_t addr);
int qelIgmpCfgGet(IgmpCfg* out);
int qelIgmpProxyParaDefault();
int qelIptvPreviewSet(std::uint8_t flag);
std::uint8_t qelIptvPreviewGet();

// Unknown multicast of a VLAN: 25 VLAN not configured, 1 forwarded
// (BCM_VLAN_MCAST_FLOOD_UNKNOWN), 2 dropped (BCM_VLAN_MCAST_FLOOD_NONE).
constexpr int IGMP_UNKNOWN_FORWARD = 1, IGMP_UNKNOWN_DROP = 2, IGMP_UNKNOWN_NO_VLAN = 25;
int qelIgmpSnoopingDropUnknownGet(std::uint16_t vlan);
int qelIgmpSnoopingDropUnknownSet(std::uint8_t drop, std::uint16_t vlan);

int qelIgmpDebugSet(std::uint8_t flag);
int qelIgmpDumpSet(std::uint8_t flag);
int qelIgmpStatClear();

// The start-up without the two threads: lists emptied, group table,
// switch snooping initialised, defaults, preview reset time. 0, or 1 when
// the switch refused.
int igmp_state_init();
