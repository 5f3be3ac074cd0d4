// Switch ACL command actions: the ACL mode (ModeData bytes 4-5: the ACL id,
// high byte first) with its rules and match fields, deleting and showing
// ACLs, binding them to the GE port of the GE port mode, and the VLAN
// translations of the olt mode's PON (ModeData byte 2). Every action prints
// its own outcome; results are 0 success, 1 refused.
#pragma once

#include <cstdint>

struct CliSession;

// Ids as text: exactly "all", or the decimal digits of a number lo-hi with
// no sign, leading zero or anything after them. 0 with the number (0 for
// "all"), or 1 after printing "Input bad value: " and the text.
int qelCliNumberText(CliSession* session, const char* text, int lo, int hi, int* value);
// Reads "0x" and four hexadecimal digits: 0 with the value, 1 not "0x"
// first, 2 not six characters, 3 a character after "0x" not hexadecimal.
int qelCliEthTypeText(const char* text, std::uint32_t* value);

// ACLs first..last (last 0: first alone).
int qelCliSwAclAdd(CliSession* session, int first, int last);
// Creates the ACL when missing and keeps its id for the mode: 0, or -10024
// with last not 0.
int qel_cli_enter_config_acl(CliSession* session, int id, int last);
// The ACL id of the session's ACL mode.
std::uint16_t qelCliModeAcl(CliSession* session);
// 0 when the mode's ACL kind takes match field type, else 1 after the kind's text.
int qelCliSwAclMatchKindCheck(CliSession* session, int type);

int qelCliSwAclRuleAdd(CliSession* session, int n);
// text "all" or the first rule; end 0: the first alone.
int qelCliSwAclRuleDel(CliSession* session, const char* text, int end);
int qelCliSwAclRuleAction(CliSession* session, int n, int action);
int qelCliSwAclRuleMatch(CliSession* session, int n, int type, std::uint32_t value, std::uint32_t value2);
int qelCliSwAclRuleMatchMac(CliSession* session, int n, int field, const std::uint8_t* mac,
                            const std::uint8_t* mask);
int qelCliSwAclRuleMatchEthType(CliSession* session, int n, const char* text);

int qelCliSwAclDel(CliSession* session, const char* text, int last);
int qelCliSwAclShow(CliSession* session, const char* text);
// On the GE port mode's port; end 0: start alone.
int qelCliSwAclInstall(CliSession* session, int start, int end);
int qelCliSwAclUnInstall(CliSession* session, const char* text);

// VLAN translations of the olt mode's PON (switch port PON + 16), each
// carried by two OLT classifier rules.
int qelCliSwAclModefyVlan(CliSession* session, int cvlan, int svlan, int priority);
int qelCliSwAclNoModefyVlan(CliSession* session, const char* text);
int qelCliSwAclModefyVlanShow(CliSession* session, int pon);
