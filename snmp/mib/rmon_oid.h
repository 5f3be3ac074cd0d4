// The OIDs through which a manager names what RMON watches: the port of a
// history control entry and the variable of an alarm.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdint>
#include <span>
#include <vector>

#include "switch/rmon.h"

// A data source names an interface as ifIndex.N, N being the row of the
// interface tables (1-4 GE 1-4, 5-8 PON 1-4), which is also the RMON port.
std::vector<oid> rmonDataSourceOid(int port);
// The port 1-8 named by a data source; 0 for any other OID.
int rmonDataSourcePort(std::span<const oid> source);

// An alarm variable as the switch side takes it: the OID's sub-identifiers,
// then zeros up to twelve. False for an OID longer than twelve or with a
// sub-identifier beyond 32 bits (it would name another variable).
bool rmonAlarmVariable(std::span<const oid> variable, std::uint32_t (&out)[RMON_OID_LEN]);
