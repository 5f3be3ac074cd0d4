// System setting command actions: loop detection, NTP and the time zone,
// automatic backup, MTU, the AUX port, management access control,
// non-standard source MACs and the ONU limit. Each prints its own refusals.
#pragma once

#include <cstdint>

#include "system/settings.h"

struct CliSession;

// Loop detection on or off (installs or removes the 0x8400 rule on a change).
void qelLoopDetectAdmin(CliSession* session, int enable);
// Automatic shutdown; `mask` tells which of delay (bit 0), recovery time
// (bit 1) and PON shutdown (bit 2) the command carried. Clears every port's
// loop state.
void qelLoopDetectAutoShutdown(CliSession* session, int autoShutdown, std::uint16_t delay,
                               std::uint16_t recover, int pon, int mask);
// The loop frames' period in seconds (1-600).
void qelLoopDetectTime(CliSession* session, std::uint16_t seconds);
void qelLoopDetectShow(CliSession* session);

// NTP: the server (0.0.0.0 refused), the admin flag, the interval in seconds
// and the time zone (sign 0 "-", 1 "+").
void qelAddNtpServer(CliSession* session, std::uint32_t address);
void qelNtpAdminSet(CliSession* session, int enable);
void qelNtpIntervalSet(CliSession* session, std::uint32_t seconds);
void qelTimeZoneSet(CliSession* session, int sign, int hours, int minutes);

// The automatic configuration backup's TFTP server (0.0.0.0 refused); its
// other settings are in system/settings.h.
void qelAutoBakServerSet(CliSession* session, std::uint32_t address);

// The system MTU, by its rule (switch/port.h).
void qelCliSysMtuSet(CliSession* session, int mtu);
void qelSysMtuShow(CliSession* session);

// The AUX port (switch port 2) admin state.
void qelSysAuxPortAdminSet(CliSession* session, int enable);
void qelSysAuxPortAdminShow(CliSession* session);

// Management access control and its four address and four MAC entries.
void qelSysMgmtCtrlAdminSet(CliSession* session, int enable);
void qelSysMgmtAccessIpAdd(CliSession* session, std::uint32_t address, std::uint32_t mask);
void qelSysMgmtAccessIpDel(CliSession* session, std::uint32_t address);
void qelSysMgmtAccessMacAdd(CliSession* session, const std::uint8_t* mac, const std::uint8_t* mask);
void qelSysMgmtAccessMacDel(CliSession* session, const std::uint8_t* mac);
void qelSysMgmtIpCfgShow(CliSession* session);

// Forwarding of frames with a non-standard source MAC (1 permit, 0 deny).
void qelSysNonStdSaFwdSet(CliSession* session, int permit);
void qelSysNonStdSaFwdShow(CliSession* session);

// The ONU limit commands; they change nothing.
void qelOnuLimitAdminCli(CliSession* session, int admin, int given);
void qelOnuLimitAddMacCli(CliSession* session, const std::uint8_t* mac, int given);
void qelOnuLimitSaveCli(CliSession* session);
void qelOnuLimitDefaultCli(CliSession* session);
