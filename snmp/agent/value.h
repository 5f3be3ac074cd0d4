// One SNMP value as the MIB modules hand it to the agent core, and its
// conversion to and from a variable binding. IpAddress values travel as four
// bytes, most significant first; the application keeps them as host-order
// 32-bit words.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osal/rule.h"

// One value of an object, a column or an index: 48 bytes, a table's cell.
struct MibValue {
    u_char type = 0;          // ASN.1 type; 0: no value (answers noSuchInstance)
    std::uint32_t high = 0;   // Counter64: high word (num holds the low word); beside type, in one word
    long num = 0;             // INTEGER, Counter32, Gauge32/Unsigned32, TimeTicks
    std::string str;          // OCTET STRING, IpAddress (4 bytes); OBJECT IDENTIFIER: its sub-identifiers' bytes

    // An OBJECT IDENTIFIER's sub-identifiers.
    std::vector<oid> oids() const;
    std::size_t oid_count() const { return str.size() / sizeof(oid); }
};

MibValue mib_int(long v, u_char type = ASN_INTEGER);
MibValue mib_str(std::string_view v, u_char type = ASN_OCTET_STR);
MibValue mib_oid(std::span<const oid> v);
MibValue mib_counter64(std::uint32_t high, std::uint32_t low);
// An IpAddress from a host-order word, and back (0 for a value of another size).
MibValue mib_ip(std::uint32_t host_order);
std::uint32_t mib_ip_of(const MibValue& v);

// The value of a request's binding, read as the given type.
MibValue mib_value_of(u_char type, const netsnmp_variable_list* vb);
// Puts a value into an answer's binding; 0, or the library's error.
int mib_value_answer(netsnmp_variable_list* vb, const MibValue& v);
// The same with the value read as the given type.
int mib_value_answer(netsnmp_variable_list* vb, const MibValue& v, u_char type);

// Whether a setting's rule takes the value: a number by its range or choice
// (an IpAddress as its number, first octet high), a text or OBJECT
// IDENTIFIER by its length; and what a refusal answers
// (wrongValue, wrongLength for a length).
bool mib_rule_takes(const SettingRule& rule, u_char type, const MibValue& v);
int mib_rule_error(u_char type);

// What a setting's check or entry setter answers: noError, wrongValue for a
// range or choice, inconsistentValue for the state, commitFailed for a
// device that refused the value.
int mib_rule_answer(const RuleResult& r);
