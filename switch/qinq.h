// QinQ on the PON ports: up to six entries per PON, each an upstream rule
// pushing the S-VLAN over frames whose outer VLAN is in the C-VLAN text (in a
// system ACL id of the PON) and the S-VLAN in the uplink switch (the uplink
// ports tagged, "ge1-ge4" without a list, the PON's port untagged, 802.1Q
// mode). The entries live in the OLT database (OltPonCfg::qinq).
#pragma once

#include <cstdint>
#include <string>

#include "osal/rule.h"

inline constexpr SettingRule kOltQinqVidRule{"olt qinq s-vlan", 1, 4094};
// qinqConfigData's whole value, in bytes: what it asks for is checked by the checks below.
inline constexpr SettingRule kOltQinqDataRule{"olt qinq data", 0, 256};

// What an enable came to.
enum class QinqEnable {
    done,
    failed,   // bad values, no free entry or ACL id, a switch or chip refusal
    exists,   // the S-VLAN has an entry and `replace` was not given
    refused,  // a VLAN of the system, or a C-VLAN text that is no VLAN match: the refusal's line given
};
// Slot 1, PON 1-4. With `replace` the entry holding the S-VLAN goes first;
// without it that entry is kept and nothing changes. On `refused` the
// parser's error line goes to *refusal when given.
QinqEnable qelOltQinQEnable(int slot, int pon, int svlan, const char* cvlan, const char* uplink,
                            bool replace, std::string* refusal);
// 0 removed, 1 no such entry, 2 the chip refused.
int qelOltQinQDisable(int slot, int pon, int svlan);

// Whether an enable without `replace` would be taken (slot 1, PON 1-4): the S-VLAN and C-VLAN
// text, then the state: an S-VLAN of the system's own (4093, 4094), one the PON holds already, or
// no free entry or ACL id. A disable: the S-VLAN must hold an entry.
RuleResult qelOltQinQEnableCheck(int slot, int pon, long svlan, const char* cvlan, const char* uplink);
RuleResult qelOltQinQDisableCheck(int slot, int pon, long svlan);

// The SNMP table's forms (slot 0, PON 0-3): an S-VLAN in use is refused; a
// failure prints "Enable QinQ fail." on the console. 0 or 1.
int qelSnmpOltQinQEnable(int slot, int pon, int row, int svlan, const char* cvlan,
                         const char* uplink);
int qelSnmpOltQinQDisable(int slot, int pon, int svlan);

// The switch side of an entry: the listed ports into (or out of) the
// S-VLAN, created when missing; 0, or 1 at the first failure.
int qelOltQinQVlanPortAdd(std::uint16_t svlan, const char* ports, int tagged);
int qelOltQinQVlanPortDel(std::uint16_t svlan, const char* ports);
// 1 when any PON of the slot has an entry.
int qelOltQinQUsed();
// Destroys the S-VLAN when no entry holds it, and with no entry left puts
// the switch back in the VLAN mode it had before the first.
void qelOltQinQVlanRelease(std::uint16_t svlan);
