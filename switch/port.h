// Switch port settings: attributes, medium, TPID, frame size, statistics
// and the OLT work modes.
#pragma once

#include <cstdint>

#include "osal/rule.h"

// Attributes of kpx_port_ctrl_set / kpx_port_ctrl_get.
enum SwPortAttr : int {
    SW_PORT_ENABLE = 0,
    SW_PORT_AUTONEG = 1,
    SW_PORT_SPEED = 2,
    SW_PORT_SPEED_ACTUAL = 3,
    SW_PORT_DUPLEX = 4,
    SW_PORT_DUPLEX_ACTUAL = 5,
    SW_PORT_FLOWCTRL = 6,
    SW_PORT_PAUSE_ACTUAL = 7,
    SW_PORT_LEARNING = 8,
    SW_PORT_EGRESS_RATE = 9,
    SW_PORT_INGRESS_RATE = 10,
    SW_PORT_LINK = 11,
};

// Sets one attribute of port 0-24 and records it; 0 or 1.
int kpx_port_ctrl_set(int port, int attr, std::uint32_t value);
int kpx_port_ctrl_get(std::uint8_t port, int attr, std::uint32_t* out);
int kpx_ge_medium_copper_set(int port, int copper);
int kpx_ge_medium_copper_get(int port, std::uint32_t* out);
int kpx_port_flow_ctrl_proc(int port);
// Sets the maximum frame size mtu + 18 on switch ports 5 to 24; the OR of the
// switch results (0 when all succeeded).
int qelSwPortMtuSet(int mtu);
// The system MTU (`system mtu`): the range, then applied to the switch ports and kept in sysCfg;
// nothing is kept when the switch refuses it.
inline constexpr SettingRule kSysMtuRule{"system mtu", 328, 2021};
RuleResult qelSysMtuSet(long mtu);
int kpx_outer_tpid_set(std::uint16_t port, std::uint16_t tpid);
int kpx_outer_tpid_get(std::uint16_t port, std::uint16_t* out);
int kpx_port_init();
int kpx_cos_init();

int kpx_port_statistics_clear(std::uint8_t port);
int kpx_port_stat_get32(std::uint8_t port, std::uint32_t* out);          // 21 counters
int kpx_port_stat_get(std::uint8_t port, std::uint64_t* out);            // the same, 64-bit
int kpx_port_stat_if_get(std::uint8_t port, std::uint64_t* out);         // 12 counters
int kpx_port_stat_if_get32(std::uint8_t port, std::uint32_t* out);       // 12 counters
int kpx_port_stat_if_rfc1573_get(std::uint8_t port, std::uint64_t* out);    // 4 counters
int kpx_port_stat_if_rfc1573_get32(std::uint8_t port, std::uint32_t* out);  // 4 counters

// Work modes 0-4 (normal, switch, onebyone, uplink-isolate, isolate); over SNMP 1-5 (the
// user-defined groups of mode 5 come only from `swmode pve diy group add`).
inline constexpr SettingRule kSwWorkModeRule{"swmode pve", 1, 5};
inline constexpr SettingRule kSwDiyGroupRule{"swmode pve diy group add", 1, 8};
int kpx_olt_work_mode(int mode);
// Re-applies the working mode stored in the switch configuration (OLT
// start-up); 0.
int qelSysWorkingModeRestore();
// User-defined group 1-8: op 0 defines it from a GE port list, op 1 deletes it.
int kpx_olt_work_mode_diy(int group, const char* text, int op);

// The settings of GE port n (1-8, ge5-ge8 the PON side) as the `swport` commands take them. The
// checks say what the commands refuse: ge5-ge8 take neither admin, flow control nor speed, and a
// trunk member takes only its admin state (the trunk's settings are its own). The raw setters
// above stay unrestricted for the trunk and the start-up.
inline constexpr SettingRule kSwPortAdminRule{"swport admin", 0, 1};
inline constexpr SettingRule kSwPortFlowCtrlRule{"swport flow-ctrl", 0, 1};
inline constexpr SettingRule kSwPortLearningRule{"swport learning", 0, 1};
inline constexpr SettingRule kSwPortOuterTpidRule{"swport outer-tpid", 0, 65535};
inline constexpr SettingRule kSwPortEgressRateRule{"swport rate-ctrl egress", 0, 1000000};
inline constexpr SettingRule kSwPortIngressRateRule{"swport rate-ctrl ingress", 0, 1000000};
// attr: SW_PORT_ENABLE, SW_PORT_FLOWCTRL, SW_PORT_LEARNING, SW_PORT_EGRESS_RATE or
// SW_PORT_INGRESS_RATE.
RuleResult qelSwPortAttrCheck(int ge, int attr, long value);
RuleResult qelSwPortAttrSet(int ge, int attr, long value);
// The speed: 0, 1, 2 fixed at 10, 100, 1000 Mbit/s (`speed <10m|100m|1000m> duplex ...`, GE 1-4),
// 3 auto-negotiation with every speed advertised (`auto-nego`, GE 1-8); never on a trunk member.
// The duplex (0 half, 1 full) is kept with a fixed speed: at 1000 Mbit/s it is full whatever is
// asked, and auto-negotiation takes none (`speed ... duplex ...` sets the two together).
inline constexpr SettingRule kSwPortSpeedRule{"swport speed", 0, 3};
inline constexpr long kSwPortSpeedAuto = 3;
inline constexpr SettingRule kSwPortDuplexRule{"swport speed duplex", 0, 1};
inline constexpr SettingRule kSwPortAutoNegoRule{"swport auto-nego", 1, 1};
// The port's speed setting as kSwPortSpeedRule counts it.
long qelSwPortSpeedOf(int ge);
RuleResult qelSwPortSpeedCheck(int ge, long speed);
RuleResult qelSwPortSpeedSet(int ge, long speed);
// The duplex with the speed setting it goes with (the port's own, or one set with it).
RuleResult qelSwPortDuplexCheck(int ge, long duplex, long speed);
RuleResult qelSwPortDuplexSet(int ge, long duplex);
// The switch port of GE port n, 0 for a number outside 1-8.
constexpr int qelSwPortOfGe(int ge) { return ge < 1 || ge > 8 ? 0 : ge <= 4 ? ge + 20 : ge + 12; }
// The refusals the GE port commands print.
inline constexpr char kSwPortNotHere[] = "Current Switch Port can't be configured!";
inline constexpr char kSwPortInTrunk[] = "Current port is in trunk, can't be configured here.";
inline constexpr char kSwPortDuplexAuto[] = "Duplex can't be configured while auto-nego is enabled!";
