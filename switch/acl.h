// Switch ACLs: numbered lists of up to 16 rules, bound to switch ports. Every
// deny rule with a match field becomes one field entry dropping what it
// matches on the ports the ACL is installed on; an installed ACL cannot be
// edited. Results: 0 success, small codes as each operation says.
#pragma once

#include <cstdint>
#include <cstdio>

#include "osal/list.h"
#include "osal/rule.h"

// The ACLs a GE port filters with (`packet-filter install <start-id> [<end-id>]`).
inline constexpr SettingRule kSwAclInstallStartRule{"swport packet-filter install start-id", 1,
                                                    10000};
inline constexpr SettingRule kSwAclInstallEndRule{"swport packet-filter install end-id", 2, 10000};
// The ACLs and the values their rules match, as the `acl` mode's commands take them and its
// lines carry them.
inline constexpr SettingRule kSwAclIdRule{"acl", 1, 10000};
inline constexpr SettingRule kSwAclRuleIdRule{"acl rule", 1, 16};
inline constexpr SettingRule kSwAclDscpRule{"acl rule match dscp", 0, 63};
inline constexpr SettingRule kSwAclTosRule{"acl rule match tos", 0, 15};
inline constexpr SettingRule kSwAclDstPortRule{"acl rule match dst-port", 0, 65535};
inline constexpr SettingRule kSwAclSrcPortRule{"acl rule match src-port", 0, 65535};
inline constexpr SettingRule kSwAclVlanRule{"acl rule match vlan", 1, 4094};

// Match field types (bit t of a rule's match bitmap).
enum SwAclMatch : int {
    SW_ACL_DSCP = 0,
    SW_ACL_DST_IP = 1,
    SW_ACL_SRC_IP = 2,
    SW_ACL_DST_MAC = 3,
    SW_ACL_SRC_MAC = 4,
    SW_ACL_DST_PORT = 5,
    SW_ACL_SRC_PORT = 6,
    SW_ACL_ETH_TYPE = 7,
    SW_ACL_IP_PRECEDENCE = 8,
    SW_ACL_IP_PROTOCOL = 9,
    SW_ACL_TOS = 10,
    SW_ACL_VLAN = 11,
    SW_ACL_MATCH_TYPES = 12,
};
// Rule actions and ip-protocol codes.
enum : std::uint8_t { SW_ACL_ACTION_NONE = 0, SW_ACL_ACTION_PERMIT = 1, SW_ACL_ACTION_DENY = 2 };
enum : std::uint8_t { SW_ACL_PROTO_EGP = 0, SW_ACL_PROTO_ICMP = 1, SW_ACL_PROTO_IGMP = 2, SW_ACL_PROTO_TCP = 3,
                      SW_ACL_PROTO_UDP = 4 };

constexpr int SW_ACL_RULES = 16;
constexpr int SW_ACL_MAX = 513;

struct SwAclRule {
    std::uint8_t state;         // 1 the rule exists
    std::uint8_t action;        // SW_ACL_ACTION_*
    std::uint8_t ipPrecedence;  // 3 bits
    std::uint8_t tos;           // 4 bits
    std::uint8_t dscp;          // 6 bits
    std::uint8_t dstMac[6], dstMacMask[6];   // masks: a 1 bit is ignored
    std::uint8_t srcMac[6], srcMacMask[6];
    std::uint8_t ipProtocol;    // SW_ACL_PROTO_*
    std::uint16_t dstPort, dstPortEnd;
    std::uint16_t srcPort, srcPortEnd;
    std::uint16_t vlan, vlanEnd;
    std::uint32_t ethType;
    std::uint32_t dstIp, dstIpWild;          // host order; wildcard: a 1 bit is ignored
    std::uint32_t srcIp, srcIpWild;
    std::uint32_t fpGroup;
    std::uint32_t fpEntry;      // 0 no entry
    std::uint32_t match;        // bit t: match field t set
};

struct SwAclNode {
    QelListNode links;
    std::uint16_t id;           // 1-10000
    std::uint8_t installed;     // 1 while installed on a port
    std::uint32_t ports;        // bit p: installed on switch port p
    SwAclRule rule[SW_ACL_RULES];   // rule n is rule[n - 1]
};

extern QelList gSwAclList;

void qelSwAclLock();
void qelSwAclUnLock();

void qelSwAclListInit();
// 0 with a zeroed node, or 1 (node null).
int qelSwAclListNodeCreate(SwAclNode** node);
// 1 for null or a full list (513 ACLs), else appended and 0.
int qelSwAclListNodeAdd(SwAclNode* node);
// 1 for null, else unlinked, freed and 0.
int qelSwAclListNodeDel(SwAclNode* node);
// 0 and the node, or 1 (node null).
int qelSwAclListNodeFind(std::uint16_t id, SwAclNode** node);
int qelSwAclListNodeGetFirst(SwAclNode** node);
int qelSwAclListNodeGetNext(SwAclNode* node, SwAclNode** next);
int qelSwAclListNodeCnt();
// Deletes every ACL not installed; the number of ACLs visited.
int qelSwAclListNodeClear();
// 0 when the ACL exists and is installed, else 1.
int isQelSwAclBusy(std::uint16_t id);

// Rule n is 1-16 (the caller checks). Codes: 1 no such ACL, 2 rule exists,
// 3 no such rule, 6 installed, 8 dscp, tos and ip-precedence conflict, 9
// ports without ip-protocol tcp or udp.
int qelSwAclRuleAdd(std::uint16_t id, int n);
int qelSwAclRuleDel(std::uint16_t id, int n);
// The number of rules cleared (0 for no such ACL), or 6 and nothing cleared
// while the ACL is installed (callers that must tell a count of 6 apart
// check isQelSwAclBusy first).
int qelSwAclRuleClear(std::uint16_t id);
int qelSwAclRuleActionSet(std::uint16_t id, int n, int action);
int qelSwAclRuleMatchSet(std::uint16_t id, int n, int type, std::uint32_t value, std::uint32_t value2);
// field SW_ACL_DST_MAC or SW_ACL_SRC_MAC.
int qelSwAclRuleMatchMacSet(std::uint16_t id, int n, int field, const std::uint8_t* mac, const std::uint8_t* mask);

// Switch port 0-24. Install: 1 bad port or SDK failure, 3 no such ACL, 5 no
// rule, 2 already on the port. UnInstall: 1 bad port or SDK failure, 3 no
// such ACL, 7 not on the port.
int qelSwAclInstall(std::uint16_t id, int port);
int qelSwAclUnInstall(std::uint16_t id, int port);
int qelSwAclUnInstallAll(int port);
// Programs (again) every deny rule with a match field over the ACL's ports,
// or removes their entries; 0 or 1.
int kpx_fp_install(SwAclNode* node);
int kpx_fp_remove(SwAclNode* node);

// Configuration lines: every ACL ("acl", rules, "exit"); returns 1.
int qelSwAclCfgSave(std::FILE* file);
// 0 when an ACL is installed on the port, else 1.
int isSwAclPortCfgNeedSave(int port);
// "packet-filter install" lines of the port; 0 when one was written, else 1.
int qelSwAclPortCfgSave(std::FILE* file, int port);
