// The ONU template record: the settings pushed to an ONU as one batch when
// it comes online. The table of templates is here (template_table.cpp); the
// template commands edit it and the ONU core reads it through onu_template().
#pragma once

#include <array>
#include <cstdint>

#include "osal/rule.h"

constexpr int ONU_TEMPLATE_COUNT = 513;  // 0 the system template, 1-512 user templates
constexpr int ONU_TEMPLATE_UNI_COUNT = 24;
constexpr int ONU_TEMPLATE_NAME_SIZE = 33;
constexpr int ONU_TEMPLATE_VLAN_SIZE = 254;

// What the template mode's commands take: a template's capacity, the VLAN pool a UNI of it draws
// its VLAN from, and the template an ONU is given (0 the system template; a template the mode
// reaches, 1-256, that exists).
inline constexpr SettingRule kTplCatvNumRule{"config capacity catvNum", 0, 1};
inline constexpr SettingRule kTplPortNumRule{"config capacity portNum", 1, ONU_TEMPLATE_UNI_COUNT};
inline constexpr SettingRule kTplPotsNumRule{"config capacity potsNum", 0, 2};
inline constexpr SettingRule kTplVlanPoolRule{"ctc vlan-mode vlan-pool", 1, 4};
inline constexpr SettingRule kTplApplyRule{"apply templateId", 0, 256};

// A switch packed into a flags word: `width` bits from bit `shift` up.
struct TplFlag {
    std::uint8_t shift;
    std::uint8_t width;
    constexpr std::uint32_t mask() const { return ((1u << width) - 1u) << shift; }
    constexpr std::uint32_t get(std::uint32_t word) const { return (word & mask()) >> shift; }
    constexpr std::uint32_t set(std::uint32_t word, std::uint32_t value) const {
        return (word & ~mask()) | ((value << shift) & mask());
    }
};

// `onuFlags`: the ONU-wide switches.
inline constexpr TplFlag ONU_TPL_CATV{31, 1};         // 0 disable, 1 enable
inline constexpr TplFlag ONU_TPL_IGMP_MODE{24, 7};    // 0 snooping, 1 controllable, 127 pass-through
inline constexpr TplFlag ONU_TPL_FEC{22, 2};          // 2 enable, 3 disable
inline constexpr TplFlag ONU_TPL_FAST_LEAVE{20, 2};   // 1 disable, 2 enable
inline constexpr TplFlag ONU_TPL_PROTECTION{18, 2};   // 0 disable, 1 enable
inline constexpr TplFlag ONU_TPL_RSTP{16, 2};         // 0 disable, 2 enable
inline constexpr TplFlag ONU_TPL_BITS_14_15{14, 2};   // start value 1
inline constexpr TplFlag ONU_TPL_POTS1{13, 1};
inline constexpr TplFlag ONU_TPL_POTS2{12, 1};

// `portFlags` of a UNI item: the port switches.
inline constexpr TplFlag UNI_TPL_ADMIN{14, 2};          // 1 disable, 2 enable
inline constexpr TplFlag UNI_TPL_AUTONEG{12, 2};        // 1 disable, 2 enable
inline constexpr TplFlag UNI_TPL_FLOW_CTRL{10, 2};      // 0 disable, 1 enable
inline constexpr TplFlag UNI_TPL_LOOP_DETECT{8, 2};     // 1 disable, 2 enable
inline constexpr TplFlag UNI_TPL_LOOP_ALARM{6, 2};      // 1 disable, 2 enable
inline constexpr TplFlag UNI_TPL_STATISTICS{4, 2};      // 1 disable, 2 enable
inline constexpr TplFlag UNI_TPL_EGRESS_LIMIT{3, 1};
inline constexpr TplFlag UNI_TPL_INGRESS_LIMIT{2, 1};
inline constexpr TplFlag UNI_TPL_LOOP_SHUTDOWN{1, 1};

// The VLAN modes of a UNI item's VLAN setting (byte 1 when byte 0 is not 0).
enum : std::uint8_t { TPL_VLAN_TRANSPARENT = 0, TPL_VLAN_TAG = 1, TPL_VLAN_TRANSLATION = 2,
                      TPL_VLAN_AGGREGATION = 3, TPL_VLAN_TRUNK = 4 };

// One UNI's settings of a template.
struct OnuTemplateUni {
    std::uint16_t portFlags;
    // Length byte, mode byte (or pool number when the length is 0), the
    // mode's data; multi-byte values big-endian.
    std::array<std::uint8_t, ONU_TEMPLATE_VLAN_SIZE> vlan;
    std::uint8_t igmpMaxGroup;
    std::uint32_t egressRate;
    std::uint32_t ingressRate;
    std::uint8_t tagHandleMode;  // 0 keep the tag, 1 strip it, 2 switch it
    std::array<std::array<std::uint16_t, 2>, 4> switchRule;  // multicast VLAN, user VLAN
    std::array<std::uint16_t, 16> igmpVlanList;
    std::uint32_t macAgingTime;
    std::uint32_t statPeriod;
    std::uint8_t trafficType;
    std::uint8_t scheduleAlgorithm;
    std::uint16_t bridgeAgeTime;
    std::uint16_t macLimit;
    std::uint32_t ingressPolicingRate;
    std::uint32_t egressShapingRate;
    bool operator==(const OnuTemplateUni&) const = default;
};

struct OnuTemplate {
    std::uint8_t capacitySet;  // 1: the template exists
    std::uint32_t modelId;
    std::uint32_t venderId;
    std::uint8_t portNum;
    std::uint8_t catvNum;
    std::uint8_t potsNum;
    char templateName[ONU_TEMPLATE_NAME_SIZE];
    // The settings, from here to the end.
    std::uint32_t onuFlags;
    std::array<OnuTemplateUni, ONU_TEMPLATE_UNI_COUNT> uni;
    std::uint32_t slaUpFir;
    std::uint32_t slaUpCir;
    std::uint32_t slaUpPir;
    std::uint16_t slaUpWeight;
    std::uint32_t slaDnPir;
    std::uint32_t slaDnBurst;
    std::uint16_t slaDnWeight;
    bool operator==(const OnuTemplate&) const = default;
};

// The template table: the system template (id 0) and the user templates.
extern std::array<OnuTemplate, ONU_TEMPLATE_COUNT> onuTempCfg;
// The template applied to every ONU whose own template id is 0 (0 none).
extern std::uint16_t onuTempApply2All;

// Resets every ONU template: the system template to its defaults, the user
// templates to not existing with the system template's settings. Until the
// first reset (the table as the process starts, all zero) the table holds
// no template at all.
void qelonuTempCfgInit();

// The template of an id, nullptr before the first reset or for no such id.
OnuTemplate* onu_template(std::uint32_t id);
// The template applied to every ONU whose own template id is 0 (0 before
// the first reset).
std::uint16_t onu_template_apply2all();

// Copies the settings of `from` (everything from `onuFlags` on) into `to`;
// the existence flag, bindings, counts and name of `to` stay.
void onuTempSettingsCopy(OnuTemplate& to, const OnuTemplate& from);

// The template id of an ONU record (0-based PON and ONU).
std::uint16_t qelOnuTempOf(int pon, int onu);
void qelOnuTempSet(int pon, int onu, std::uint16_t id);
