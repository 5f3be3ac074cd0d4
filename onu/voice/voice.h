// ONU voice services over CTC OAM: POTS ports and IAD, voice global
// parameters, H.248 and SIP settings. Every operation takes the ONU's slot
// (0), PON (0-3) and ONU id (0-63), 0-based, then its POTS port (0 or 1)
// where it has one, and returns an OnuResultCode; an ONU without POTS ports
// gets 7. Setters keep what the ONU accepted in its voice cache; getters
// named ...Get of a block read the ONU.
//
// Texts travel in fields of fixed width, zero-padded; a getter gives the
// field's non-zero bytes and a terminator, so its buffer holds the width +
// 1 bytes. A text set is refused (2) when it is longer than its field or
// holds a byte below 0x21 (space too), 0x7F, a quote or '#': the
// configuration files print these texts unquoted (qelOnuVoiceTextOk, which
// the command and SNMP setters ask first, and the file writer asks of the
// texts an ONU answered).
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/rule.h"

#define CTC_ROWS_FILE "onu/voice/voice_ops.inc"
#include "onu/ctc/ctc_shapes.inc"

// A voice text the setters accept: at most `max` bytes of `len`, none of
// them below 0x21, 0x7F, a quote or '#'.
bool qelOnuVoiceTextOk(const char* text, std::size_t len, std::size_t max);

// The states the voice cache keeps in OnuVoiceCache::flags: 2 bits each,
// 3 (in bits 8-27) when no value is known since link-up. Port 1's POTS
// admin state sits two bits below port 0's.
struct OnuVoiceFlag {
    std::uint8_t shift, bits;
    constexpr std::uint8_t get(std::uint32_t flags) const {
        return std::uint8_t(flags >> shift & ((1u << bits) - 1));
    }
};
inline constexpr OnuVoiceFlag ONU_VOICE_POTS_ADMIN{30, 2};
inline constexpr OnuVoiceFlag ONU_VOICE_FAX_T38{26, 2};
inline constexpr OnuVoiceFlag ONU_VOICE_FAX_CONTROL{24, 2};
inline constexpr OnuVoiceFlag ONU_VOICE_IP_MODE{22, 2};
inline constexpr OnuVoiceFlag ONU_VOICE_PPPOE_MODE{20, 2};
inline constexpr OnuVoiceFlag ONU_VOICE_TAG_MODE{18, 2};
inline constexpr OnuVoiceFlag ONU_VOICE_H248_REG_MODE{16, 2};
inline constexpr OnuVoiceFlag ONU_VOICE_RTP_MODE{14, 2};
inline constexpr OnuVoiceFlag ONU_VOICE_H248_HEARTBEAT{12, 2};
inline constexpr OnuVoiceFlag ONU_VOICE_IAD_OP{10, 2};
inline constexpr OnuVoiceFlag ONU_VOICE_SIP_HEARTBEAT{8, 2};
inline constexpr std::uint8_t ONU_VOICE_UNKNOWN = 3;

// Text widths on the wire.
constexpr std::size_t ONU_IAD_TEXT_MAX = 32;      // IAD software version and time
constexpr std::size_t ONU_TID_MAX = 32;           // H.248 user TID
constexpr std::size_t ONU_SIP_ACCOUNT_MAX = 16;   // SIP account number and password
constexpr std::size_t ONU_SIP_USER_MAX = 32;      // SIP user name
constexpr std::size_t ONU_PPPOE_TEXT_MAX = 32;    // PPPoE user name and password
constexpr std::size_t ONU_MID_MAX = 64;           // H.248 MID
constexpr std::size_t ONU_RTP_PREFIX_MAX = 16;    // RTP TID prefix
constexpr std::size_t ONU_RTP_NAME_MAX = 32;      // first RTP TID's name

// POTS ports and IAD. Admin state 0 disabled, 1 enabled; the getter reads
// the cache. The POTS status: port state (0 registering ... 10 not
// activated), service state (0-3), codec (0-5), passed on as answered.
std::uint8_t qelOnuVoipPotsAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                    std::uint8_t port, std::uint8_t admin);
std::uint8_t qelOnuVoipPotsAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                    std::uint8_t port, std::uint8_t* admin);
std::uint8_t qelOnuPotsState(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                             std::uint8_t port, std::uint8_t* state, std::uint8_t* service,
                             std::uint8_t* codec);
// Fax and modem: T.38 mode (0 T.30, 1 T.38), control (0 negotiation, 1
// automatic VBD).
std::uint8_t qelOnuFaxModemModeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t t38, std::uint8_t control);
std::uint8_t qelOnuFaxModemModeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t* t38, std::uint8_t* control);
// The IAD operation (0 re-register, 1 log off, 2 reset) is the generic set
// qelOnuVoipIadOpSet; qelOnuVoipIadOpGet reads the IAD's status (0
// re-registration, 1 registered, 2 fault, 3 logged off, 4 reset).
// The last IAD operation the ONU accepted, from its voice cache (3: none
// since link-up); 1 without a cache.
std::uint8_t qelOnuVoipIadOpCacheGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t* op);
// IAD information: MAC (6 bytes), protocol, software version and time
// (ONU_IAD_TEXT_MAX + 1 bytes each), voice users.
std::uint8_t qelOnuIadInfoGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t* mac, std::uint8_t* protocol, char* version,
                              char* time, std::uint8_t* users);

// Per POTS port: the H.248 user TID and the SIP account.
std::uint8_t qelOnuVoipPotsH248UserTidSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                          std::uint8_t port, const char* tid);
std::uint8_t qelOnuVoipPotsH248UserTidGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                          std::uint8_t port, char* tid);
std::uint8_t qelOnuVoipPotsSipUserConfigSet(std::uint8_t slot, std::uint8_t pon,
                                            std::uint8_t onu, std::uint8_t port,
                                            const char* account, const char* user,
                                            const char* password);
std::uint8_t qelOnuVoipPotsSipUserConfigGet(std::uint8_t slot, std::uint8_t pon,
                                            std::uint8_t onu, std::uint8_t port, char* account,
                                            char* user, char* password);

// Voice global parameters. Address mode 0 static, 1 DHCP, 2 PPPoE; PPPoE
// mode 0 auto, 1 CHAP, 2 PAP; tag mode 0 transparent, 1 tag, 2 stacking,
// VLANs 0-4096, priority 0-7. IPv4 addresses as numbers, first octet high.
// Each setter sends the whole cached record with its own fields changed.
std::uint8_t qelOnuVoipModeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t mode);
std::uint8_t qelOnuVoipModeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t* mode);
std::uint8_t qelOnuVoipPppoeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t mode, const char* user, const char* password);
std::uint8_t qelOnuVoipPppoeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t* mode, char* user, char* password);
std::uint8_t qelOnuVoipStaticIpSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway);
std::uint8_t qelOnuVoipStaticIpGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint32_t* ip, std::uint32_t* mask,
                                   std::uint32_t* gateway);
std::uint8_t qelOnuVoiceTagSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t mode, std::uint16_t cvlan, std::uint16_t svlan,
                               std::uint8_t priority);
std::uint8_t qelOnuVoiceTagGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t* mode, std::uint16_t* cvlan, std::uint16_t* svlan,
                               std::uint8_t* priority);

// H.248 RTP termination ids: number, prefix, digit begin, mode (0 alignment,
// 1 none), digit length. The getter reads the cache (mode 3: none known);
// the information getter the ONU's number and first name.
std::uint8_t qelOnuVoipH248RtpTipSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t count, const char* prefix,
                                     std::uint32_t digit_begin, std::uint8_t mode,
                                     std::uint8_t digit_len);
std::uint8_t qelOnuVoipH248RtpTipGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t* count, char* prefix,
                                     std::uint32_t* digit_begin, std::uint8_t* mode,
                                     std::uint8_t* digit_len);
std::uint8_t qelOnuVoipH248RtpTipInfoGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t* count, char* name);

// H.248: heartbeat (mode 0 closed, 1 CTC; cycle; count), and the MG port,
// MGC and backup MGC (addresses not 0), registration mode (0 IP, 1 domain,
// 2 device name) and MID. The parameter getter gives the active MGC last.
std::uint8_t qelOnuVoipH248HearbeatSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t mode, std::uint16_t cycle,
                                       std::uint8_t count);
std::uint8_t qelOnuVoipH248HearbeatGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t* mode, std::uint16_t* cycle,
                                       std::uint8_t* count);
std::uint8_t qelOnuVoipH248ParameterSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint16_t mg_port, std::uint32_t mgc_ip,
                                        std::uint16_t mgc_port, std::uint8_t reg_mode,
                                        const char* mid, std::uint32_t backup_ip,
                                        std::uint16_t backup_port);
std::uint8_t qelOnuVoipH248ParameterGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint16_t* mg_port, std::uint32_t* mgc_ip,
                                        std::uint16_t* mgc_port, std::uint8_t* reg_mode,
                                        char* mid, std::uint32_t* backup_ip,
                                        std::uint16_t* backup_port, std::uint8_t* active);

// SIP: heartbeat (switch 0 on, 1 off; cycle; count), and one pair per
// parameter set by its selector: 0 registration interval and MG port, 1
// proxy, 2 backup proxy, 3 registrar, 4 backup registrar, 5 outbound server
// (address, port). The parameter getter gives the active proxy last.
enum OnuSipSelector : std::uint8_t {
    ONU_SIP_GENERAL = 0,
    ONU_SIP_PROXY = 1,
    ONU_SIP_BACKUP_PROXY = 2,
    ONU_SIP_REGISTRAR = 3,
    ONU_SIP_BACKUP_REGISTRAR = 4,
    ONU_SIP_OUTBOUND = 5,
};
std::uint8_t qelOnuVoipSipHeartbeatSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t on_off, std::uint16_t cycle,
                                       std::uint16_t count);
std::uint8_t qelOnuVoipSipHeartbeatGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t* on_off, std::uint16_t* cycle,
                                       std::uint16_t* count);
std::uint8_t qelOnuVoipSipParameterSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint32_t value, std::uint16_t port,
                                       std::uint8_t selector);
std::uint8_t qelOnuVoipSipParameterGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint16_t* mg_port, std::uint32_t* proxy_ip,
                                       std::uint16_t* proxy_port, std::uint32_t* registrar_ip,
                                       std::uint16_t* registrar_port, std::uint32_t* outbound_ip,
                                       std::uint16_t* outbound_port, std::uint32_t* interval,
                                       std::uint32_t* backup_proxy_ip,
                                       std::uint16_t* backup_proxy_port,
                                       std::uint32_t* backup_registrar_ip,
                                       std::uint16_t* backup_registrar_port,
                                       std::uint32_t* active_proxy);

// ---------------------------------------------------------------- the settings' rules
// The values each voice setting takes: those its saved line holds and its replay takes. A text's
// rule is its length. Each check below is side-effect free (the range, the texts, then the
// state); each entry setter runs its check, then the operation above, whose refusal it answers
// with the ONU's result text. The operations above stay unchecked for internal callers.
inline constexpr SettingRule kVoiceFaxModeRule{"ctc voip fax-modem voiceT38Enable", 0, 1};
inline constexpr SettingRule kVoiceFaxControlRule{"ctc voip fax-modem voice-fax-modem-control", 0, 1};
inline constexpr SettingRule kVoiceIpModeRule{"ctc voip global-config ip-mode", 0, 2};
// Address, mask and gateway: the saved line holds none of them 0.0.0.0.
inline constexpr SettingRule kVoiceStaticIpRule{"ctc voip global-config static-ip", 1, 4294967295};
inline constexpr SettingRule kVoicePppoeModeRule{"ctc voip global-config pppoe mode", 0, 2};
inline constexpr SettingRule kVoicePppoeTextRule{"ctc voip global-config pppoe username password", 1,
                                                 ONU_PPPOE_TEXT_MAX};
inline constexpr SettingRule kVoiceTagModeRule{"ctc voip global-config tagged-handle tagged-mode", 0, 2};
inline constexpr SettingRule kVoiceVlanRule{"ctc voip global-config tagged-handle voice-CVlan voice-SVlan", 0,
                                            4094};
inline constexpr SettingRule kVoicePriorityRule{"ctc voip global-config tagged-handle voice-priority", 0, 7};
inline constexpr SettingRule kPotsAdminRule{"pots ctc admin", 0, 1};
inline constexpr SettingRule kPotsH248TidRule{"pots ctc h248-user-tid", 0, ONU_TID_MAX};
inline constexpr SettingRule kPotsSipAccountRule{"pots ctc sip-user-config user-account user-password", 1,
                                                 ONU_SIP_ACCOUNT_MAX};
inline constexpr SettingRule kPotsSipUserRule{"pots ctc sip-user-config user-name", 1, ONU_SIP_USER_MAX};
inline constexpr SettingRule kH248HbModeRule{"ctc voip h248-config heartbeat heartbeat-mode", 0, 1};
inline constexpr SettingRule kH248HbCycleRule{"ctc voip h248-config heartbeat heartbeat-cycle", 1, 65535};
inline constexpr SettingRule kH248HbCountRule{"ctc voip h248-config heartbeat heartbeat-count", 1, 255};
inline constexpr SettingRule kH248PortRule{
    "ctc voip h248-config parameter MGPortNo MgcComPortNo Backup-MgcComPortNo", 0, 65535};
inline constexpr SettingRule kH248MgcIpRule{"ctc voip h248-config parameter MGCIP Backup-MgcIp", 1, 4294967295};
inline constexpr SettingRule kH248RegModeRule{"ctc voip h248-config parameter RegMode", 0, 2};
inline constexpr SettingRule kH248MidRule{"ctc voip h248-config parameter MID", 0, ONU_MID_MAX};
inline constexpr SettingRule kRtpCountRule{"ctc voip h248-rtp-tid number-of-RTP-TID", 0, 255};
inline constexpr SettingRule kRtpPrefixRule{"ctc voip h248-rtp-tid RTP-TID-Prefix", 0, ONU_RTP_PREFIX_MAX};
inline constexpr SettingRule kRtpBeginRule{"ctc voip h248-rtp-tid RTP-TID-Digit-Begin", 0, 4294967295};
inline constexpr SettingRule kRtpModeRule{"ctc voip h248-rtp-tid RTP-TID-Mode", 0, 1};
inline constexpr SettingRule kRtpLengthRule{"ctc voip h248-rtp-tid RTP-TID-Digit-Length", 0, 255};
inline constexpr SettingRule kSipHbSwitchRule{"ctc voip sip-config heartbeat heartbeatSwitch", 0, 1};
inline constexpr SettingRule kSipHbCycleRule{"ctc voip sip-config heartbeat heartbeatCycle", 1, 65535};
inline constexpr SettingRule kSipHbCountRule{"ctc voip sip-config heartbeat heartbeatCount", 1, 65535};
inline constexpr SettingRule kSipMgPortRule{"ctc voip sip-config parameter misc MGPortNo", 1, 65535};
inline constexpr SettingRule kSipRegIntervalRule{"ctc voip sip-config parameter misc RegInterval", 1,
                                                 4294967295};
inline constexpr SettingRule kSipServerIpRule{"ctc voip sip-config parameter <server> IP", 0, 4294967295};
// The proxy and the outbound server need a port; the backup proxy and both registrars take 0.
inline constexpr SettingRule kSipNeededPortRule{
    "ctc voip sip-config parameter proxy-server outbound-server PortNo", 1, 65535};
inline constexpr SettingRule kSipServerPortRule{
    "ctc voip sip-config parameter backup-proxy-server reg-server backup-reg-server PortNo", 0, 65535};

// The checks: the values' ranges and the texts' lengths and characters. No voice setting needs
// another's state (the static address and the PPPoE account are kept in every address mode).
RuleResult qelOnuFaxModemCheck(long t38, long control);
RuleResult qelOnuVoipModeCheck(long mode);
RuleResult qelOnuVoipStaticIpCheck(long ip, long mask, long gateway);
RuleResult qelOnuVoipPppoeCheck(long mode, const char* user, const char* password);
RuleResult qelOnuVoiceTagCheck(long mode, long cvlan, long svlan, long priority);
RuleResult qelOnuVoipPotsAdminCheck(long admin);
RuleResult qelOnuVoipPotsH248UserTidCheck(const char* tid);
RuleResult qelOnuVoipPotsSipUserCheck(const char* account, const char* user, const char* password);
RuleResult qelOnuVoipH248HeartbeatCheck(long mode, long cycle, long count);
RuleResult qelOnuVoipH248ParameterCheck(long mg_port, long mgc_ip, long mgc_port, long reg_mode, const char* mid,
                                        long backup_ip, long backup_port);
RuleResult qelOnuVoipH248RtpTidCheck(long count, const char* prefix, long digit_begin, long mode, long digit_len);
RuleResult qelOnuVoipSipHeartbeatCheck(long on_off, long cycle, long count);
// A SIP parameter by its selector: the interval and MG port, or a server's address and port.
RuleResult qelOnuVoipSipParameterCheck(std::uint8_t selector, long value, long port);

// The entry setters: the check, then the operation.
RuleResult qelOnuFaxModemRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long t38, long control);
RuleResult qelOnuVoipModeRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long mode);
RuleResult qelOnuVoipStaticIpRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long ip, long mask,
                                     long gateway);
RuleResult qelOnuVoipPppoeRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long mode,
                                  const char* user, const char* password);
RuleResult qelOnuVoiceTagRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long mode, long cvlan,
                                 long svlan, long priority);
RuleResult qelOnuVoipPotsAdminRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t port,
                                      long admin);
RuleResult qelOnuVoipPotsH248UserTidRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                            std::uint8_t port, const char* tid);
RuleResult qelOnuVoipPotsSipUserRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t port,
                                        const char* account, const char* user, const char* password);
RuleResult qelOnuVoipH248HeartbeatRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long mode,
                                          long cycle, long count);
RuleResult qelOnuVoipH248ParameterRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long mg_port,
                                          long mgc_ip, long mgc_port, long reg_mode, const char* mid,
                                          long backup_ip, long backup_port);
RuleResult qelOnuVoipH248RtpTidRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long count,
                                       const char* prefix, long digit_begin, long mode, long digit_len);
RuleResult qelOnuVoipSipHeartbeatRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, long on_off,
                                         long cycle, long count);
RuleResult qelOnuVoipSipParameterRuleSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t selector, long value, long port);
