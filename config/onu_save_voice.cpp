// The per-link file's voice lines: the POTS blocks and the ONU mode's voice
// settings, from the voice cache.
#include <cstring>

#include "config/onu_save.h"
#include "onu/core/tables.h"
#include "onu/core/template.h"
#include "onu/voice/voice.h"
#include "system/syslog.h"

namespace {

const OnuVoiceCache* voice_of(const OnuCfgSaveCtx& c) { return c.cache ? c.cache->voice : nullptr; }

#define IP4_FMT "%d.%d.%d.%d"
#define IP4(v) int((v) >> 24 & 0xFF), int((v) >> 16 & 0xFF), int((v) >> 8 & 0xFF), int((v) & 0xFF)

// Texts the ONU answered are cached as they came: one a setter would refuse
// (a blank, quote, '#' or line end in it) cannot be replayed, and its line
// is left out.
bool replayable(const OnuCfgSaveCtx& c, const char* what, std::size_t max,
                std::initializer_list<const char*> texts) {
    for (const char* t : texts)
        if (!qelOnuVoiceTextOk(t, std::strlen(t), max)) {
            qelSyslog(5, "Save onu-%d-%d-%d %s not saved: its text cannot be replayed", c.slot + 1,
                      c.pon + 1, c.onu + 1, what);
            return false;
        }
    return true;
}

// A text amid a line's values: an empty one is written as "" so that the
// values after it keep their places.
const char* amid(const char* text) { return text[0] ? text : "\"\""; }

// Values the commands take. Settings the ONU answered outside them (a
// heartbeat cycle of 0, no MGC address) were never set by a command and
// would only fail on replay: their lines are left out.
constexpr std::uint16_t kVlanMax = 4094;
constexpr std::uint8_t kPriorityMax = 7;

const char* word(std::uint8_t v, std::initializer_list<const char*> words) {
    return v < words.size() ? words.begin()[v] : "";
}

}  // namespace

void qelOnuCfgSavePotsAdmin(OnuCfgFile& f, const OnuCfgSaveCtx& c, int pots) {
    const OnuVoiceCache* v = voice_of(c);
    if (!v) return;
    const std::uint8_t cached =
        OnuVoiceFlag{std::uint8_t(ONU_VOICE_POTS_ADMIN.shift - 2 * pots), 2}.get(v->flags);
    const TplFlag bit = pots == 0 || c.systemTpl ? ONU_TPL_POTS1 : ONU_TPL_POTS2;
    if (cached == bit.get(c.tpl->onuFlags)) return;
    f.line("ctc admin %s", cached ? "enable" : "disable");
}

void qelOnuCfgSavePotsH248Tid(OnuCfgFile& f, const OnuCfgSaveCtx& c, int pots) {
    const OnuVoiceCache* v = voice_of(c);
    if (!v || v->h248Tid[pots][0] == '\0') return;
    if (!replayable(c, "H.248 user TID", ONU_TID_MAX, {v->h248Tid[pots]})) return;
    f.line("ctc h248-user-tid %s", v->h248Tid[pots]);
}

void qelOnuCfgSavePotsSipUser(OnuCfgFile& f, const OnuCfgSaveCtx& c, int pots) {
    const OnuVoiceCache* v = voice_of(c);
    if (!v) return;
    const OnuSipUser& u = v->sipUser[pots];
    if (!u.account[0] || !u.name[0] || !u.password[0]) return;
    if (!replayable(c, "SIP user", ONU_SIP_USER_MAX, {u.account, u.name, u.password})) return;
    f.line("ctc sip-user-config %s %s %s", u.account, u.name, u.password);
}

void qelOnuCfgSaveVoice(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    const OnuVoiceCache* v = voice_of(c);
    if (!v) return;
    const std::uint32_t flags = v->flags;
    const auto known = [&](OnuVoiceFlag s) { return s.get(flags) != ONU_VOICE_UNKNOWN; };

    if (known(ONU_VOICE_FAX_T38) && known(ONU_VOICE_FAX_CONTROL))
        f.line("ctc voip fax-modem %s %s", word(ONU_VOICE_FAX_T38.get(flags), {"t30", "t38"}),
               word(ONU_VOICE_FAX_CONTROL.get(flags), {"Negotiation", "auto-vbd"}));

    const std::uint8_t ipMode = ONU_VOICE_IP_MODE.get(flags);
    if (ipMode != ONU_VOICE_UNKNOWN)
        f.line("ctc voip global-config ip-mode %s", word(ipMode, {"static-ip", "dhcp", "pppoe"}));
    if (ipMode == 2 && known(ONU_VOICE_PPPOE_MODE) && v->pppoeUser[0] && v->pppoePassword[0] &&
        replayable(c, "PPPoE account", ONU_PPPOE_TEXT_MAX, {v->pppoeUser, v->pppoePassword}))
        f.line("ctc voip global-config pppoe %s %s %s",
               word(ONU_VOICE_PPPOE_MODE.get(flags), {"auto", "chap", "pap"}), v->pppoeUser,
               v->pppoePassword);
    if (ipMode == 0 && v->ip && v->mask && v->gateway)
        f.line("ctc voip global-config static-ip " IP4_FMT " " IP4_FMT " " IP4_FMT, IP4(v->ip),
               IP4(v->mask), IP4(v->gateway));
    if (known(ONU_VOICE_TAG_MODE) && v->cvlan <= kVlanMax && v->svlan <= kVlanMax &&
        v->priority <= kPriorityMax)
        f.line("ctc voip global-config tagged-handle %s %d %d %d",
               word(ONU_VOICE_TAG_MODE.get(flags), {"transparent", "tag", "vlan-stacking"}),
               v->cvlan, v->svlan, v->priority);

    if (known(ONU_VOICE_H248_HEARTBEAT) && v->heartbeatCycle && v->heartbeatCount)
        f.line("ctc voip h248-config heartbeat %s %d %d ",
               word(ONU_VOICE_H248_HEARTBEAT.get(flags), {"closed", "china-ctc"}),
               v->heartbeatCycle, v->heartbeatCount);
    if (known(ONU_VOICE_H248_REG_MODE) && v->mgcIp && v->mgcBackupIp &&
        replayable(c, "H.248 MID", ONU_MID_MAX, {v->mid}))
        f.line("ctc voip h248-config parameter %d " IP4_FMT " %d %s %s " IP4_FMT " %d",
               v->mgPort, IP4(v->mgcIp), v->mgcPort,
               word(ONU_VOICE_H248_REG_MODE.get(flags), {"ip-addr", "domain-name", "device-name"}),
               amid(v->mid), IP4(v->mgcBackupIp), v->mgcBackupPort);
    if (known(ONU_VOICE_RTP_MODE) &&
        replayable(c, "RTP TID prefix", ONU_RTP_PREFIX_MAX, {v->rtpPrefix}))
        f.line("ctc voip h248-rtp-tid %d %s %u %s %d ", v->rtpCount, amid(v->rtpPrefix),
               v->rtpDigitBegin, word(ONU_VOICE_RTP_MODE.get(flags), {"alignment", "no-alignment"}),
               v->rtpDigitLen);

    if (known(ONU_VOICE_SIP_HEARTBEAT) && v->sipHeartbeatCycle && v->sipHeartbeatCount)
        f.line("ctc voip sip-config heartbeat %s %d %d",
               word(ONU_VOICE_SIP_HEARTBEAT.get(flags), {"enable", "disable"}),
               v->sipHeartbeatCycle, v->sipHeartbeatCount);
    // The servers in the cache's order: proxy, backup proxy, registrar,
    // backup registrar, outbound.
    static const char* const kServers[ONU_SIP_SERVERS] = {
        "proxy-server", "backup-proxy-server", "reg-server", "backup-reg-server",
        "outbound-server"};
    static constexpr bool kServerPortNeeded[ONU_SIP_SERVERS] = {true, false, false, false, true};
    for (int i = 0; i < ONU_SIP_SERVERS; ++i) {
        const OnuSipServer& s = v->sipServer[i];
        if ((s.ip || s.port) && (s.port || !kServerPortNeeded[i]))
            f.line("ctc voip sip-config parameter %s " IP4_FMT " %d ", kServers[i], IP4(s.ip),
                   s.port);
    }
    if (v->sipMgPort && v->sipRegInterval)
        f.line("ctc voip sip-config parameter misc %d %u ", v->sipMgPort, v->sipRegInterval);
}
