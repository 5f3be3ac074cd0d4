// The ONU's alarm settings, the PON port's laser checks and the ONU and UNI
// port features beside the standard UNI settings (CATV, isolation, storm
// control, speed and duplex, FEC, spanning tree, MAC tables, bridge limits,
// QoS). Setters take the position from the session's mode and return 0 or
// CLI_ERR_SILENT; reports take the PON as typed, the ONU 1-64 and the UNI
// 1-24.
#pragma once

#include <cstdint>

#include "onu/feature/onu_rules.h"  // the rules the ONU mode's parameters take

struct CliSession;

// ---------------------------------------------------------------- alarms
// The port of the ONU's PON interface in the port alarm setter.
inline constexpr int kOnuAlarmPonIfPort = 136;

// State 1 disable, 2 enable; `given` bit 0 the raise threshold, bit 1 the
// clearing threshold (the raise alone is refused). Print nothing on success.
int qelCliOnuAlarmDeviceSet(CliSession* session, int type, int state, std::uint32_t raise,
                            std::uint32_t clear, int given);
// `port` 136 the PON interface, else the UNI 1-24.
int qelCliOnuAlarmPortSet(CliSession* session, int port, int type, int state, std::uint32_t raise,
                          std::uint32_t clear, int given);
// `pots` 1-2.
int qelCliOnuAlarmPotsSet(CliSession* session, int pots, int type, int state, std::uint32_t raise,
                          std::uint32_t clear, int given);
// Object 0 device, 1 PON interface, 2 ports, 3 statistics (nothing).
void qelCliOnuAlarmConfigShow(CliSession* session, const char* pon, int onu, int object);

// ---------------------------------------------------------------- laser checks
// The OLT mode's PON: the check on, 100 ms, off; the last request's result.
int qelCliOnuLaoDetect(CliSession* session);
// LLIDs 0-63; `given` bit 0 llid2, bit 1 llid3.
int qelCliOnuLolDetect(CliSession* session, int llid1, int llid2, int llid3, int given);

// ---------------------------------------------------------------- ONU mode
int qelCliOnuCatvSet(CliSession* session, int state);         // 0 off, 1 on
int qelCliOnuUniIsolateSet(CliSession* session, int isolate);  // 0 isolated, 1 not
int qelCliOnuFecSet(CliSession* session, int state);          // 2 on, 3 off
int qelCliOnuRstpSet(CliSession* session, int state);         // 0 off, 2 on

// ---------------------------------------------------------------- UNI mode
// Type bits 1 broadcast, 2 multicast, 4 unknown unicast; state 0 with type 0
// switches storm control off.
int qelCliOnuUniStormCtrlSet(CliSession* session, int type, int state, std::uint32_t rate);
// 0 auto-negotiation on, 1-5 10M half .. 1000M full.
int qelCliOnuUniSpeedDuplexSet(CliSession* session, int mode);
// Returns the output call's result.
int qelCliOnuUniMacTblClear(CliSession* session);
int qelCliOnuUniBridgeMacLimitSet(CliSession* session, int limit);  // 0 no limit
int qelCliOnuUniBridgeAgeTimeSet(CliSession* session, int seconds);
int qelCliOnuUniQosEgressShappingSet(CliSession* session, std::uint32_t rate, int scheduling);
int qelCliOnuUniQosIngressPolicingSet(CliSession* session, std::uint32_t rate, int traffic);

// ---------------------------------------------------------------- reports
void qelCliOnuCatvShow(CliSession* session, const char* pon, int onu);
void qelCliOnuUniIsolateShow(CliSession* session, const char* pon, int onu);
void qelCliOnuFecGet(CliSession* session, const char* pon, int onu);
void qelCliOnuRstpShow(CliSession* session, const char* pon, int onu);
void qelCliOnuAllUniMacTableShow(CliSession* session, const char* pon, int onu);
void qelCliOnuUniStormCtrlShow(CliSession* session, const char* pon, int onu, int uni);
void qelCliOnuUniSpeedDuplexShow(CliSession* session, const char* pon, int onu, int uni);
void qelCliOnuUniBridgeShow(CliSession* session, const char* pon, int onu, int uni);
void qelCliOnuUniQosEgressShappingShow(CliSession* session, const char* pon, int onu, int uni);
void qelCliOnuUniQosIngressPolicingShow(CliSession* session, const char* pon, int onu, int uni);
void qelCliOnuUniMacTableShow(CliSession* session, const char* pon, int onu, int uni);
