// ONU voice command actions: the POTS mode and its settings, the ONU mode's
// voice settings (fax and modem, the voice interface, H.248, SIP, the IAD
// operation) and the voice reports of the root mode.
//
// Setters take slot, PON, ONU and, in the POTS mode, the POTS port from the
// session's ModeData, print the ONU result line (a single blank on success)
// and return 0 on success, else CLI_ERR_SILENT. Values arrive in the
// encodings of onu/voice/voice.h; IPv4 addresses as numbers, first octet
// high. Each setter runs its setting's entry setter (the rules of
// onu/voice/voice.h, whose ranges the command records take too).
//
// Reports take the PON as typed, the ONU 1-64 and the POTS port 1-2; the
// first failing read prints its result line and nothing else. Passwords are
// printed as "********".
#pragma once

#include <cstdint>

#include "onu/voice/voice.h"

struct CliSession;

// Enters the POTS mode: stores the port (1-2) in ModeData byte 4, or prints
// "no such pots..." and returns CLI_ERR_SILENT when the ONU has fewer ports.
int qel_cli_enter_onu_pots(CliSession* session, int pots);

// ---------------------------------------------------------------- POTS mode
// Lock state 0 disable, 1 enable.
int qelCliOnuPotsAdminSet(CliSession* session, int admin);
int qelCliOnuVoipPotsSipUserConfig(CliSession* session, const char* account, const char* user,
                                   const char* password);
// A missing TID (null) is a bad value.
int qelCliOnuVoipPotsH248UserTid(CliSession* session, const char* tid);

// ---------------------------------------------------------------- ONU mode
int qelCliOnuFaxModemModeSet(CliSession* session, int t38, int control);
int qelCliOnuVoipModeSet(CliSession* session, int mode);
int qelCliOnuVoipPppoeSet(CliSession* session, int mode, const char* user, const char* password);
int qelCliOnuVoipStaticIpSet(CliSession* session, std::uint32_t ip, std::uint32_t mask,
                             std::uint32_t gateway);
int qelCliOnuVoiceTagSet(CliSession* session, int mode, int cvlan, int svlan, int priority);
int qelCliOnuVoipH248HearbeatSet(CliSession* session, int mode, int cycle, int count);
int qelCliOnuVoipH248ParameterSet(CliSession* session, int mgPort, std::uint32_t mgcIp,
                                  int mgcPort, int regMode, const char* mid,
                                  std::uint32_t backupIp, int backupPort);
int qelCliOnuVoipH248RtpTipSet(CliSession* session, int count, const char* prefix,
                               std::uint32_t digitBegin, int mode, int digitLength);
int qelCliOnuVoipIadOp(CliSession* session, int op);
int qelCliOnuVoipSipHeartbeatSet(CliSession* session, int onOff, int cycle, int count);
// The SIP servers (selectors 1-5) and the MG port with the registration
// interval (selector 0).
int qelCliOnuVoipSipMiscSet(CliSession* session, int mgPort, std::uint32_t interval);
int qelCliOnuVoipSipProxyServerSet(CliSession* session, std::uint32_t ip, int port);
int qelCliOnuVoipSipBackupProxyServerSet(CliSession* session, std::uint32_t ip, int port);
int qelCliOnuVoipSipRegServerSet(CliSession* session, std::uint32_t ip, int port);
int qelCliOnuVoipSipBackupRegServerSet(CliSession* session, std::uint32_t ip, int port);
int qelCliOnuVoipSipOutbonudServerSet(CliSession* session, std::uint32_t ip, int port);

// ---------------------------------------------------------------- reports
int qelCliOnuVoipPotsStateShow(CliSession* session, const char* pon, int onu, int pots);
int qelCliOnuVoipPotsSipUserConfigShow(CliSession* session, const char* pon, int onu, int pots);
int qelCliOnuVoipPotsH248UserTidShow(CliSession* session, const char* pon, int onu, int pots);
int qelCliOnuVoipFaxModemConfigShow(CliSession* session, const char* pon, int onu);
int qelCliOnuVoipGlobalConfigShow(CliSession* session, const char* pon, int onu);
int qelCliOnuVoipH248ConfigShow(CliSession* session, const char* pon, int onu);
int qelCliOnuVoipH248RtpTidShow(CliSession* session, const char* pon, int onu);
int qelCliOnuVoipH248RtpTidInforShow(CliSession* session, const char* pon, int onu);
int qelCliOnuVoipSipConfigShow(CliSession* session, const char* pon, int onu);
int qelCliOnuVoipIadInforShow(CliSession* session, const char* pon, int onu);
