// The SNMP agent: its loop on the main thread, its configuration file
// /mnt/snmpd.conf and the editors of the community and notification
// destination lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "osal/rule.h"

// Starts the agent and runs its loop on the calling thread; returns when the
// agent cannot start or the loop ends.
void snmpd_main();

// True when the last snmpd_main returned because the agent could not start
// (its port could not be opened).
bool snmp_agent_start_failed();

// Ends the agent loop (any thread); snmpd_main then shuts the agent down.
void snmp_agent_stop();

// Asks the agent loop to re-read its configuration (any thread).
void qel_reconfig_snmp();

// Writes the default /mnt/snmpd.conf. Returns 0 on success.
int qel_default_snmp_conf();

// Replaces /mnt/snmpd.conf by the default when it is missing, unreadable or
// not the system's own; in an own file, adds a missing community line with
// the built-in community (not when that equals the other community) and
// keeps every other line.
void qelSnmpConfCheck();

// The built-in communities (factory settings "snmp.community.read" and
// "snmp.community.write", "garnet" and "lantern" by default). A factory
// community the community rule refuses is replaced by garnet or lantern,
// logged once per refused value.
std::string qelSnmpReadCommunityDefault();
std::string qelSnmpWriteCommunityDefault();

// Community editor: index 0 read-only, 1 read-write. Get copies at most
// size - 1 characters; both return 0 on success, 1 otherwise.
int __qelSnmpCommunityGet(int index, char* buffer, int size);
int __qelSnmpCommunitySet(int index, const char* text);

// When both web server community files exist (/opt/lighttpd/web/cgi/
// snmp_read.txt and snmp_write.txt), writes the read-only and the read-write
// community into them, each when it can be read; mode 0600.
void qelSnmpWebCommunityFilesWrite();

// Notification destinations 0-3 (the trap2sink lines), host-order IPv4.
int __qelSnmpTrapIpGet(int n, std::uint32_t* out);
int __qelSnmpTrapIpSet(int n, std::uint32_t address);

// True when the text may be used as a community: 1 to 64 printable
// characters without blanks, quotes or backslashes, not beginning with "#"
// (the agent's reader would take it for a comment) and not "-v" (an option
// there). The refusal names the rule the text breaks; null when it may.
bool qelSnmpCommunityValid(const char* text);
const char* qelSnmpCommunityRefusal(const char* text);

// The settings' rules: a community's length (its characters as qelSnmpCommunityRefusal says),
// a destination's address (0.0.0.0 clears it, the broadcast address is refused).
inline constexpr SettingRule kSnmpCommunityRule{"system snmp community", 1, 64};
inline constexpr SettingRule kSnmpTrapIpRule{"system snmp trap-ip ip-address", 0, 4294967294};
// The checks, side-effect free: the text, then the other community (the two differ). The entry
// setters both front ends call: the check, then the configuration file edited (Failed when it
// cannot be). The texts are the command's.
RuleResult qelSnmpCommunityCheck(int index, const char* text);
RuleResult qelSnmpCommunityRuleSet(int index, const char* text);
RuleResult qelSnmpTrapIpCheck(long address);
RuleResult qelSnmpTrapIpRuleSet(int n, long address);

// True when one line of the text carries the system's ownership mark.
bool qelSnmpConfIsOwn(const char* text, std::size_t len);

// Extra module initialisers run after the MIB modules (test tables).
void snmp_agent_extra_init_set(void (*init)());
