// ONU voice command actions: the POTS mode's entry and settings, the ONU
// mode's voice settings, and the voice reports.
#include "cli/olt/voice.h"

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/olt/common.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/voice/voice.h"

namespace {

// Printed instead of any password a report reads, so the stored secret is never shown.
constexpr char kMasked[] = "********";
// POTS ports are numbered 1-2 in POTS-mode commands and in the POTS reports.
constexpr int kPotsMax = 2;

// What a setting's entry setter said, as the commands print the ONU's answers: " " when taken.
int say(CliSession* s, const RuleResult& r) {
    // A taken setting prints the ONU's OK response and returns what that print returns. Otherwise
    // the rule's own message is printed and CLI_ERR_SILENT is returned, so the caller adds no text
    // of its own.
    if (r.taken()) return qelCliOnuRspPrint(s, ONU_RSP_OK);
    qelCliRuleSay(s, r);
    return CLI_ERR_SILENT;
}

// Runs an ONU-mode entry setter op(pon, onu) and prints what it said.
template <class Op>
int onu_set(CliSession* s, Op op) {
    // The macro yields the session's ONU position as `at`, whose pon and onu pick the ONU the
    // setter acts on.
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(s, at);
    return say(s, op(at.pon, at.onu));
}

// Runs a POTS-mode entry setter op(pon, onu, port) (port 0-based).
template <class Op>
int pots_set(CliSession* s, Op op) {
    CliOnuAt at{};
    const CliPos p = qelCliPosGet(s);
    // The port comes from the session position's sub field. Anything outside 1-2, or a session not
    // in an ONU mode, is answered with ONU_RSP_BAD_VALUE before any setter runs.
    if (!qelCliModeOnu(s, &at) || p.sub < 1 || p.sub > kPotsMax)
        return qelCliOnuRspPrint(s, ONU_RSP_BAD_VALUE);
    // The 1-based POTS number becomes 0-based here: sub 2 reaches the setter as port 1.
    return say(s, op(at.pon, at.onu, std::uint8_t(p.sub - 1)));
}

// Every SIP server command goes through one rule setter, and the selector picks which pair of
// values it sets. The first value is passed as a long even when it is not an address (see
// qelCliOnuVoipSipMiscSet).
int sip_server(CliSession* s, std::uint32_t ip, long port, OnuSipSelector selector) {
    return onu_set(s, [&](std::uint8_t pon, std::uint8_t onu) {
        return qelOnuVoipSipParameterRuleSet(0, pon, onu, selector, long(ip), port);
    });
}

// ---------------------------------------------------------------- reports
#define IP4_FMT "%d.%d.%d.%d"
// Splits a host-order 32-bit value into octets, most significant first: 0xC0A80101 prints as
// 192.168.1.1.
#define IP4(v) int((v) >> 24 & 0xFF), int((v) >> 16 & 0xFF), int((v) >> 8 & 0xFF), int((v) & 0xFF)

// The name of a value in its list; "" outside it.
template <std::size_t N>
const char* name_of(const char* const (&names)[N], unsigned v) {
    // Codes outside the table print as an empty field rather than being refused.
    return v < N ? names[v] : "";
}

}  // namespace

int qel_cli_enter_onu_pots(CliSession* session, int pots) {
    // The session's custom data must exist; without it the command fails silently.
    auto* md = static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session));
    if (!md) return CLI_ERR_SILENT;
    CliOnuAt at{};
    // Unlike pots_set, which allows ports 1-2, this check uses the POTS count the ONU itself
    // reports.
    if (!qelCliModeOnu(session, &at) || pots < 1 || pots > qelOnuPotsNum(0, at.pon, at.onu)) {
        CLI_EXT_WriteStrLine(session, "no such pots...");
        return CLI_ERR_SILENT;
    }
    // The chosen POTS number is kept 1-based in byte 4 of the session's custom data.
    md[4] = std::uint8_t(pots);
    return 0;
}

// ---------------------------------------------------------------- POTS mode
int qelCliOnuPotsAdminSet(CliSession* session, int admin) {
    // The admin value goes to the rule setter unchanged; the report below shows 1 as Enable.
    return pots_set(session, [&](std::uint8_t pon, std::uint8_t onu, std::uint8_t port) {
        return qelOnuVoipPotsAdminRuleSet(0, pon, onu, port, admin);
    });
}

int qelCliOnuVoipPotsSipUserConfig(CliSession* session, const char* account, const char* user,
                                   const char* password) {
    return pots_set(session, [&](std::uint8_t pon, std::uint8_t onu, std::uint8_t port) {
        // Account, user and password go to the rule setter as typed; the report reads them back
        // but masks the password.
        return qelOnuVoipPotsSipUserRuleSet(0, pon, onu, port, account, user, password);
    });
}

int qelCliOnuVoipPotsH248UserTid(CliSession* session, const char* tid) {
    return pots_set(session, [&](std::uint8_t pon, std::uint8_t onu, std::uint8_t port) {
        // The terminal id is passed as typed, for the port chosen by pots_set.
        return qelOnuVoipPotsH248UserTidRuleSet(0, pon, onu, port, tid);
    });
}

// ---------------------------------------------------------------- ONU mode
int qelCliOnuFaxModemModeSet(CliSession* session, int t38, int control) {
    return onu_set(session, [&](std::uint8_t pon, std::uint8_t onu) {
        // The report below shows t38 1 as T38 and control 1 as Auto VDB.
        return qelOnuFaxModemRuleSet(0, pon, onu, t38, control);
    });
}

int qelCliOnuVoipModeSet(CliSession* session, int mode) {
    return onu_set(session,
                   [&](std::uint8_t pon, std::uint8_t onu) { return qelOnuVoipModeRuleSet(0, pon, onu, mode); });
}

int qelCliOnuVoipPppoeSet(CliSession* session, int mode, const char* user, const char* password) {
    return onu_set(session, [&](std::uint8_t pon, std::uint8_t onu) {
        // Mode, user and password are stored whatever the address mode. The global report may show
        // this account even in static or dhcp mode.
        return qelOnuVoipPppoeRuleSet(0, pon, onu, mode, user, password);
    });
}

int qelCliOnuVoipStaticIpSet(CliSession* session, std::uint32_t ip, std::uint32_t mask,
                             std::uint32_t gateway) {
    return onu_set(session, [&](std::uint8_t pon, std::uint8_t onu) {
        // The three addresses are passed as longs in host order, the order IP4 prints them back
        // in.
        return qelOnuVoipStaticIpRuleSet(0, pon, onu, long(ip), long(mask), long(gateway));
    });
}

int qelCliOnuVoiceTagSet(CliSession* session, int mode, int cvlan, int svlan, int priority) {
    return onu_set(session, [&](std::uint8_t pon, std::uint8_t onu) {
        // cvlan and svlan go through unchecked here; the rule setter's result decides what is
        // printed.
        return qelOnuVoiceTagRuleSet(0, pon, onu, mode, cvlan, svlan, priority);
    });
}

int qelCliOnuVoipH248HearbeatSet(CliSession* session, int mode, int cycle, int count) {
    return onu_set(session, [&](std::uint8_t pon, std::uint8_t onu) {
        // The report shows heartbeat mode 1 as china CTC and any other value as close.
        return qelOnuVoipH248HeartbeatRuleSet(0, pon, onu, mode, cycle, count);
    });
}

int qelCliOnuVoipH248ParameterSet(CliSession* session, int mgPort, std::uint32_t mgcIp,
                                  int mgcPort, int regMode, const char* mid,
                                  std::uint32_t backupIp, int backupPort) {
    return onu_set(session, [&](std::uint8_t pon, std::uint8_t onu) {
        // The backup MGC address and port are set together with the main ones in one rule.
        return qelOnuVoipH248ParameterRuleSet(0, pon, onu, mgPort, long(mgcIp), mgcPort, regMode, mid,
                                              long(backupIp), backupPort);
    });
}

int qelCliOnuVoipH248RtpTipSet(CliSession* session, int count, const char* prefix,
                               std::uint32_t digitBegin, int mode, int digitLength) {
    return onu_set(session, [&](std::uint8_t pon, std::uint8_t onu) {
        // The report reads these values back through qelOnuVoipH248RtpTipGet.
        return qelOnuVoipH248RtpTidRuleSet(0, pon, onu, count, prefix, long(digitBegin), mode, digitLength);
    });
}

// An operation: nothing kept, no rule.
int qelCliOnuVoipIadOp(CliSession* session, int op) {
    QEL_CLI_MODE_ONU_OR_BAD_VALUE(session, at);
    // The setter's response code itself is printed, so a refused operation reads as the ONU's
    // answer rather than a rule message.
    return qelCliOnuRspPrint(session, qelOnuVoipIadOpSet(0, at.pon, at.onu, std::uint8_t(op)));
}

int qelCliOnuVoipSipHeartbeatSet(CliSession* session, int onOff, int cycle, int count) {
    return onu_set(session, [&](std::uint8_t pon, std::uint8_t onu) {
        return qelOnuVoipSipHeartbeatRuleSet(0, pon, onu, onOff, cycle, count);
    });
}

int qelCliOnuVoipSipMiscSet(CliSession* session, int mgPort, std::uint32_t interval) {
    // The register interval is passed in the address slot and mgPort in the port slot, under
    // ONU_SIP_GENERAL.
    return sip_server(session, interval, mgPort, ONU_SIP_GENERAL);
}
int qelCliOnuVoipSipProxyServerSet(CliSession* session, std::uint32_t ip, int port) {
    // The proxy pair is read back by the SIP report as proxyIp and proxyPort.
    return sip_server(session, ip, port, ONU_SIP_PROXY);
}
int qelCliOnuVoipSipBackupProxyServerSet(CliSession* session, std::uint32_t ip, int port) {
    // The backup proxy pair appears in the SIP report as backupProxyIp and backupProxyPort.
    return sip_server(session, ip, port, ONU_SIP_BACKUP_PROXY);
}
int qelCliOnuVoipSipRegServerSet(CliSession* session, std::uint32_t ip, int port) {
    // The registrar pair appears in the SIP report as regIp and regPortNo.
    return sip_server(session, ip, port, ONU_SIP_REGISTRAR);
}
int qelCliOnuVoipSipBackupRegServerSet(CliSession* session, std::uint32_t ip, int port) {
    // The backup registrar pair appears in the SIP report as backupRegIp and backupRegPort.
    return sip_server(session, ip, port, ONU_SIP_BACKUP_REGISTRAR);
}
int qelCliOnuVoipSipOutbonudServerSet(CliSession* session, std::uint32_t ip, int port) {
    // The outbound pair appears in the SIP report as outBoundIp and outBoundPort.
    return sip_server(session, ip, port, ONU_SIP_OUTBOUND);
}

// ---------------------------------------------------------------- reports
int qelCliOnuVoipPotsStateShow(CliSession* session, const char* ponText, int onuId, int pots) {
    CliOnuAt at{};
    // Reports return 0 whether they print or not; a refused PON, ONU or POTS number in 1-2 ends
    // the report here.
    if (!qelCliReportPort(session, ponText, onuId, pots, 1, kPotsMax, &at)) return 0;
    const std::uint8_t pon = at.pon, onu = at.onu, port = at.port;
    std::uint8_t admin = 0, state = 0, service = 0, codec = 0;
    // The admin state is read before the call state. A failed answer from either ends the report
    // before any line is printed.
    if (qelCliOnuRspFailed(session, qelOnuVoipPotsAdminGet(0, pon, onu, port, &admin)) ||
        qelCliOnuRspFailed(session, qelOnuPotsState(0, pon, onu, port, &state, &service, &codec)))
        return 0;
    // Indexed by the ONU's state code, 0 Registering through 10 Notactivated. Codes above 10 print
    // as an empty field through name_of.
    static const char* const kStates[] = {"Registering", "Idle",       "Pickup",    "Dialing",
                                          "Ringing",     "Ringback",   "Connecting", "Connected",
                                          "Releasing",   "Regfailure", "Notactivated"};
    static const char* const kServices[] = {"Endlocal", "Endremote", "Endauto", "Normal"};
    static const char* const kCodecs[] = {"G711A", "G729", "G711U", "G723", "G726", "T38"};
    // Position numbers are stored 0-based and printed 1-based: pon 0, onu 3, port 1 print as
    // ONU-1/4 POTS-2.
    qelCliPrintLine(session, "\t\t\t ONU-%d/%d POTS-%d Attibute", pon + 1, onu + 1, port + 1);
    // Only 1 reads as Enable; every other value prints Disable.
    qelCliPrintLine(session, " Admin-State\t\t\t: %s", admin == 1 ? "Enable" : "Disable");
    qelCliPrintLine(session, " IADPots-State\t\t\t: %s", name_of(kStates, state));
    qelCliPrintLine(session, " IADPots-ServiceState\t\t: %s", name_of(kServices, service));
    qelCliPrintLine(session, " IADPots-CodeMode\t\t\t: %s", name_of(kCodecs, codec));
    return 0;
}

int qelCliOnuVoipPotsSipUserConfigShow(CliSession* session, const char* ponText, int onuId,
                                       int pots) {
    CliOnuAt at{};
    if (!qelCliReportPort(session, ponText, onuId, pots, 1, kPotsMax, &at)) return 0;
    const std::uint8_t pon = at.pon, onu = at.onu, port = at.port;
    // Buffers are zeroed with one byte past the maximum, so a field the getter leaves short still
    // prints as a terminated string.
    char account[ONU_SIP_ACCOUNT_MAX + 1] = {}, user[ONU_SIP_USER_MAX + 1] = {},
         password[ONU_SIP_ACCOUNT_MAX + 1] = {};
    if (qelCliOnuRspFailed(
            session, qelOnuVoipPotsSipUserConfigGet(0, pon, onu, port, account, user, password)))
        return 0;
    qelCliPrintLine(session, " SipUser-account\t\t: %s", account);
    qelCliPrintLine(session, " SipUser-user\t\t\t: %s", user);
    // The password is fetched with the account but only the mask is printed.
    qelCliPrintLine(session, " SipUser-password\t\t: %s", kMasked);
    return 0;
}

int qelCliOnuVoipPotsH248UserTidShow(CliSession* session, const char* ponText, int onuId,
                                     int pots) {
    CliOnuAt at{};
    if (!qelCliReportPort(session, ponText, onuId, pots, 1, kPotsMax, &at)) return 0;
    const std::uint8_t pon = at.pon, onu = at.onu, port = at.port;
    char tid[ONU_TID_MAX + 1] = {};
    // A failed read prints no line at all, not even an empty tid.
    if (qelCliOnuRspFailed(session, qelOnuVoipPotsH248UserTidGet(0, pon, onu, port, tid))) return 0;
    qelCliPrintLine(session, " H248-UserTid\t\t   : %s", tid);
    return 0;
}

int qelCliOnuVoipFaxModemConfigShow(CliSession* session, const char* ponText, int onuId) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onuId, &at)) return 0;
    const std::uint8_t pon = at.pon, onu = at.onu;
    std::uint8_t t38 = 0, control = 0;
    if (qelCliOnuRspFailed(session, qelOnuFaxModemModeGet(0, pon, onu, &t38, &control))) return 0;
    // Only 1 means T38 and only 1 means Auto VDB; any other value prints the alternative.
    qelCliPrintLine(session, " FaxModem-Mode    : %s", t38 == 1 ? "T38" : "T30");
    qelCliPrintLine(session, " FaxModem-Control : %s", control == 1 ? "Auto VDB" : "Nego");
    return 0;
}

int qelCliOnuVoipGlobalConfigShow(CliSession* session, const char* ponText, int onuId) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onuId, &at)) return 0;
    const std::uint8_t pon = at.pon, onu = at.onu;
    std::uint8_t mode = 0, pppoe = 0, tag = 0, priority = 0;
    char user[ONU_PPPOE_TEXT_MAX + 1] = {}, password[ONU_PPPOE_TEXT_MAX + 1] = {};
    std::uint32_t ip = 0, mask = 0, gateway = 0;
    std::uint16_t cvlan = 0, svlan = 0;
    // The ONU keeps the PPPoE account and the static address in every address mode: the other
    // mode's group is shown too when it holds something.
    if (qelCliOnuRspFailed(session, qelOnuVoipModeGet(0, pon, onu, &mode)) ||
        qelCliOnuRspFailed(session, qelOnuVoipPppoeGet(0, pon, onu, &pppoe, user, password)) ||
        qelCliOnuRspFailed(session, qelOnuVoipStaticIpGet(0, pon, onu, &ip, &mask, &gateway)) ||
        qelCliOnuRspFailed(session, qelOnuVoiceTagGet(0, pon, onu, &tag, &cvlan, &svlan, &priority)))
        return 0;
    // PPPoE mode 0 prints auto, 1 CHAP, anything else PAP.
    const auto account = [&] {
        qelCliPrintLine(session, " IADGlobalCfg-PppoeMode\t\t: %s",
                        pppoe == 0   ? "auto"
                        : pppoe == 1 ? "CHAP"
                                     : "PAP");
        qelCliPrintLine(session, " IADGlobalCfg-Pppoeuser\t\t: %s", user);
        qelCliPrintLine(session, " IADGlobalCfg-Pppoepassword\t: %s", kMasked);
    };
    const auto address = [&] {
        // The three addresses print in host order through IP4.
        qelCliPrintLine(session, " IADGlobalCfg-ip\t\t\t: " IP4_FMT, IP4(ip));
        qelCliPrintLine(session, " IADGlobalCfg-netmask\t\t: " IP4_FMT, IP4(mask));
        qelCliPrintLine(session, " IADGlobalCfg-gateway\t\t: " IP4_FMT, IP4(gateway));
    };
    qelCliPrintLine(session, " IADGlobalCfg-IPMode\t\t: %s",
                    mode == 0   ? "static ip"
                    : mode == 1 ? "dhcp"
                                : "pppoe");
    if (mode == 2) {
        account();
        if (ip || mask || gateway) address();
    } else {
        address();
        if (user[0] || password[0]) account();
    }
    // Tag mode 0 prints transparent, 1 tag, and any other value vlan-stacking.
    qelCliPrintLine(session, " VoiceTag-mode\t\t: %s",
                    tag == 0   ? "transparent"
                    : tag == 1 ? "tag"
                               : "vlan-stacking");
    qelCliPrintLine(session, " VoiceTag-CVLAN\t\t: %d", cvlan);
    qelCliPrintLine(session, " VoiceTag-SVLAN\t\t: %d", svlan);
    qelCliPrintLine(session, " VoiceTag-priority\t: %d", priority);
    return 0;
}

int qelCliOnuVoipH248ConfigShow(CliSession* session, const char* ponText, int onuId) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onuId, &at)) return 0;
    const std::uint8_t pon = at.pon, onu = at.onu;
    std::uint16_t mgPort = 0, mgcPort = 0, backupPort = 0, cycle = 0;
    std::uint32_t mgcIp = 0, backupIp = 0;
    std::uint8_t regMode = 0, active = 0, hbMode = 0, count = 0;
    char mid[ONU_MID_MAX + 1] = {};
    // The parameters are read before the heartbeat; a failure of either prints nothing.
    if (qelCliOnuRspFailed(
            session, qelOnuVoipH248ParameterGet(0, pon, onu, &mgPort, &mgcIp, &mgcPort, &regMode,
                                                mid, &backupIp, &backupPort, &active)) ||
        qelCliOnuRspFailed(session,
                           qelOnuVoipH248HearbeatGet(0, pon, onu, &hbMode, &cycle, &count)))
        return 0;
    qelCliPrintLine(session, " H248Param-MGPortNum\t\t\t: %d", mgPort);
    qelCliPrintLine(session, " H248Param-MGCIP\t\t\t\t: " IP4_FMT, IP4(mgcIp));
    qelCliPrintLine(session, " H248Param-MgcComPortNo\t\t: %d", mgcPort);
    // `active` picks which MGC is in use: 1 prints active, anything else backup.
    qelCliPrintLine(session, " H248Param-ActiveMGC\t\t: %s", active == 1 ? "active" : "backup");
    qelCliPrintLine(session, " H248Param-regMode\t\t\t: %s",
                    regMode == 0   ? "ip Address"
                    : regMode == 1 ? "domain-name"
                                   : "device-name");
    qelCliPrintLine(session, " H248Param-mid\t\t\t\t: %s", mid);
    qelCliPrintLine(session, " H248Param-MGCBackupIP\t\t: " IP4_FMT, IP4(backupIp));
    qelCliPrintLine(session, " H248Param-MGCBackupComPortNo\t: %d", backupPort);
    // Only 1 means the CTC heartbeat; all other values print close.
    qelCliPrintLine(session, " H248Param-Heartbeatmode\t\t: %s",
                    hbMode == 1 ? "china CTC" : "close");
    qelCliPrintLine(session, " H248Param-Heartbeatcycle\t\t: %d", cycle);
    qelCliPrintLine(session, " H248Param-Heartbeatcount\t\t: %d", count);
    return 0;
}

int qelCliOnuVoipH248RtpTidShow(CliSession* session, const char* ponText, int onuId) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onuId, &at)) return 0;
    const std::uint8_t pon = at.pon, onu = at.onu;
    std::uint8_t count = 0, mode = 0, length = 0;
    char prefix[ONU_RTP_PREFIX_MAX + 1] = {};
    std::uint32_t digit = 0;
    if (qelCliOnuRspFailed(
            session, qelOnuVoipH248RtpTipGet(0, pon, onu, &count, prefix, &digit, &mode, &length)))
        return 0;
    qelCliPrintLine(session, " H248RtpTid-num\t\t\t: %d", count);
    // The precision bounds the printed prefix to ONU_RTP_PREFIX_MAX characters, within the zeroed
    // buffer.
    qelCliPrintLine(session, " H248RtpTid-prefix\t\t: %.*s", int(ONU_RTP_PREFIX_MAX), prefix);
    // The starting digit is unsigned, so %u prints it without a sign.
    qelCliPrintLine(session, " H248RtpTid-digit\t\t\t: %u", digit);
    qelCliPrintLine(session, " H248RtpTid-mode\t\t\t: %s",
                    mode == 1 ? "no-alignment" : "alignment");
    qelCliPrintLine(session, " H248RtpTid-length\t\t: %d", length);
    return 0;
}

int qelCliOnuVoipH248RtpTidInforShow(CliSession* session, const char* ponText, int onuId) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onuId, &at)) return 0;
    const std::uint8_t pon = at.pon, onu = at.onu;
    std::uint8_t count = 0;
    char name[ONU_RTP_NAME_MAX + 1] = {};
    // Only the count and the first name are read; a failure prints neither.
    if (qelCliOnuRspFailed(session, qelOnuVoipH248RtpTipInfoGet(0, pon, onu, &count, name)))
        return 0;
    qelCliPrintLine(session, " H248RtpTid-num\t\t\t: %d", count);
    qelCliPrintLine(session, " H248RtpTid-firstname\t\t: %s", name);
    return 0;
}

int qelCliOnuVoipSipConfigShow(CliSession* session, const char* ponText, int onuId) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onuId, &at)) return 0;
    const std::uint8_t pon = at.pon, onu = at.onu;
    std::uint16_t mgPort = 0, proxyPort = 0, regPort = 0, outPort = 0, bProxyPort = 0,
                  bRegPort = 0, cycle = 0, count = 0;
    std::uint32_t proxyIp = 0, regIp = 0, outIp = 0, interval = 0, bProxyIp = 0, bRegIp = 0,
                  active = 0;
    std::uint8_t onOff = 0;
    // Parameters and heartbeat are both read before printing, so a report is never half printed
    // after a failed answer.
    if (qelCliOnuRspFailed(
            session, qelOnuVoipSipParameterGet(0, pon, onu, &mgPort, &proxyIp, &proxyPort, &regIp,
                                               &regPort, &outIp, &outPort, &interval, &bProxyIp,
                                               &bProxyPort, &bRegIp, &bRegPort, &active)) ||
        qelCliOnuRspFailed(session, qelOnuVoipSipHeartbeatGet(0, pon, onu, &onOff, &cycle, &count)))
        return 0;
    qelCliPrintLine(session, " SipConfig-MGPortNo\t\t: %d", mgPort);
    qelCliPrintLine(session, " SipConfig-proxyIp\t\t: " IP4_FMT, IP4(proxyIp));
    qelCliPrintLine(session, " SipConfig-proxyPortNo\t\t: %d", proxyPort);
    // The active proxy server is read as a 32-bit value and printed as an address.
    qelCliPrintLine(session, " SipConfig-activeSipProxyServer\t: " IP4_FMT, IP4(active));
    qelCliPrintLine(session, " SipConfig-outBoundIp\t\t: " IP4_FMT, IP4(outIp));
    qelCliPrintLine(session, " SipConfig-outBoundPort\t\t: %d", outPort);
    qelCliPrintLine(session, " SipConfig-regIp\t\t: " IP4_FMT, IP4(regIp));
    qelCliPrintLine(session, " SipConfig-regPortNo\t\t: %d", regPort);
    // The interval is printed in seconds.
    qelCliPrintLine(session, " SipConfig-regInterval\t\t: %us", interval);
    qelCliPrintLine(session, " SipConfig-backupProxyIp\t: " IP4_FMT, IP4(bProxyIp));
    qelCliPrintLine(session, " SipConfig-backupProxyPort\t: %d", bProxyPort);
    qelCliPrintLine(session, " SipConfig-backupRegIp\t\t: " IP4_FMT, IP4(bRegIp));
    qelCliPrintLine(session, " SipConfig-backupRegPort\t: %d", bRegPort);
    // Here code 1 prints Disable, the opposite of the POTS admin report where 1 is Enable.
    qelCliPrintLine(session, " SipConfig-Heartbeatmode\t: %s", onOff == 1 ? "Disable" : "Enable");
    qelCliPrintLine(session, " SipConfig-Heartbeatcycle\t: %d", cycle);
    qelCliPrintLine(session, " SipConfig-Heartbeatcount\t: %d", count);
    return 0;
}

int qelCliOnuVoipIadInforShow(CliSession* session, const char* ponText, int onuId) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onuId, &at)) return 0;
    const std::uint8_t pon = at.pon, onu = at.onu;
    std::uint8_t status = 0;
    if (qelCliOnuRspFailed(session, qelOnuVoipIadOpGet(0, pon, onu, &status))) return 0;
    static const char* const kStatus[] = {"re-registration", "registed", "iad-fault", "log-off",
                                          "reset"};
    // A status past the five names prints no line at all, unlike name_of, which prints an empty
    // field.
    if (status < std::size(kStatus))
        qelCliPrintLine(session, " IadInfor-mode\t\t: %s", kStatus[status]);
    return 0;
}
