// The per-link file's voice lines: the POTS blocks and the ONU mode's voice
// settings, from the voice cache.
#include "config/onu_save.h"
#include "onu/core/tables.h"
#include "onu/core/template.h"
#include "onu/voice/voice.h"

namespace {

const OnuVoiceCache* voice_of(const OnuCfgSaveCtx& c) { return c.cache ? c.cache->voice : nullptr; }

#define IP4_FMT "%d.%d.%d.%d"
#define IP4(v) int((v) >> 24 & 0xFF), int((v) >> 16 & 0xFF), int((v) >> 8 & 0xFF), int((v) & 0xFF)

// The ONU's values are cached as they came: a group its setting's check refuses (a text with a
// blank, quote, '#' or line end, a heartbeat cycle of 0, no MGC address, a VLAN of 4096) is left
// out, and said.
constexpr auto& replayable = qelOnuCfgReplayable;

// A text amid a line's values: an empty one is written as "" so that the
// values after it keep their places.
const char* amid(const char* text) { return text[0] ? text : "\"\""; }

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
    if (!replayable(c, "H.248 user TID", qelOnuVoipPotsH248UserTidCheck(v->h248Tid[pots]))) return;
    f.line("ctc h248-user-tid %s", v->h248Tid[pots]);
}

void qelOnuCfgSavePotsSipUser(OnuCfgFile& f, const OnuCfgSaveCtx& c, int pots) {
    const OnuVoiceCache* v = voice_of(c);
    if (!v) return;
    const OnuSipUser& u = v->sipUser[pots];
    if (!u.account[0] && !u.name[0] && !u.password[0]) return;
    if (!replayable(c, "SIP user", qelOnuVoipPotsSipUserCheck(u.account, u.name, u.password))) return;
    f.line("ctc sip-user-config %s %s %s", u.account, u.name, u.password);
}

void qelOnuCfgSaveVoice(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    const OnuVoiceCache* v = voice_of(c);
    if (!v) return;
    const std::uint32_t flags = v->flags;
    const std::uint8_t t38 = ONU_VOICE_FAX_T38.get(flags), control = ONU_VOICE_FAX_CONTROL.get(flags);
    if (t38 != ONU_VOICE_UNKNOWN && control != ONU_VOICE_UNKNOWN &&
        replayable(c, "fax and modem", qelOnuFaxModemCheck(t38, control)))
        f.line("ctc voip fax-modem %s %s", word(t38, {"t30", "t38"}), word(control, {"Negotiation", "auto-vbd"}));

    // The PPPoE account and the static address in any address mode, the mode after them: each
    // setter sends the whole record, so the mode's line keeps both. An address the ONU reported
    // outside the static mode (a DHCP or PPPoE one) is not the ONU's setting and is left out.
    const std::uint8_t ipMode = ONU_VOICE_IP_MODE.get(flags);
    const std::uint8_t pppoe = ONU_VOICE_PPPOE_MODE.get(flags);
    if (pppoe != ONU_VOICE_UNKNOWN && (v->pppoeUser[0] || v->pppoePassword[0]) &&
        replayable(c, "PPPoE account", qelOnuVoipPppoeCheck(pppoe, v->pppoeUser, v->pppoePassword)))
        f.line("ctc voip global-config pppoe %s %s %s", word(pppoe, {"auto", "chap", "pap"}), v->pppoeUser,
               v->pppoePassword);
    if ((ipMode == 0 || (flags & ONU_VOICE_ADDRESS_SET)) && (v->ip || v->mask || v->gateway) &&
        replayable(c, "static address", qelOnuVoipStaticIpCheck(long(v->ip), long(v->mask), long(v->gateway))))
        f.line("ctc voip global-config static-ip " IP4_FMT " " IP4_FMT " " IP4_FMT, IP4(v->ip),
               IP4(v->mask), IP4(v->gateway));
    if (ipMode != ONU_VOICE_UNKNOWN)
        f.line("ctc voip global-config ip-mode %s", word(ipMode, {"static-ip", "dhcp", "pppoe"}));
    const std::uint8_t tag = ONU_VOICE_TAG_MODE.get(flags);
    if (tag != ONU_VOICE_UNKNOWN &&
        replayable(c, "voice tag", qelOnuVoiceTagCheck(tag, v->cvlan, v->svlan, v->priority)))
        f.line("ctc voip global-config tagged-handle %s %d %d %d",
               word(tag, {"transparent", "tag", "vlan-stacking"}), v->cvlan, v->svlan, v->priority);

    const std::uint8_t hb = ONU_VOICE_H248_HEARTBEAT.get(flags);
    if (hb != ONU_VOICE_UNKNOWN &&
        replayable(c, "H.248 heartbeat", qelOnuVoipH248HeartbeatCheck(hb, v->heartbeatCycle, v->heartbeatCount)))
        f.line("ctc voip h248-config heartbeat %s %d %d ", word(hb, {"closed", "china-ctc"}), v->heartbeatCycle,
               v->heartbeatCount);
    const std::uint8_t reg = ONU_VOICE_H248_REG_MODE.get(flags);
    if (reg != ONU_VOICE_UNKNOWN &&
        replayable(c, "H.248 parameters",
                   qelOnuVoipH248ParameterCheck(v->mgPort, long(v->mgcIp), v->mgcPort, reg, v->mid,
                                                long(v->mgcBackupIp), v->mgcBackupPort)))
        f.line("ctc voip h248-config parameter %d " IP4_FMT " %d %s %s " IP4_FMT " %d", v->mgPort, IP4(v->mgcIp),
               v->mgcPort, word(reg, {"ip-addr", "domain-name", "device-name"}), amid(v->mid),
               IP4(v->mgcBackupIp), v->mgcBackupPort);
    const std::uint8_t rtp = ONU_VOICE_RTP_MODE.get(flags);
    if (rtp != ONU_VOICE_UNKNOWN &&
        replayable(c, "RTP TID",
                   qelOnuVoipH248RtpTidCheck(v->rtpCount, v->rtpPrefix, long(v->rtpDigitBegin), rtp, v->rtpDigitLen)))
        f.line("ctc voip h248-rtp-tid %d %s %u %s %d ", v->rtpCount, amid(v->rtpPrefix), v->rtpDigitBegin,
               word(rtp, {"alignment", "no-alignment"}), v->rtpDigitLen);

    const std::uint8_t sipHb = ONU_VOICE_SIP_HEARTBEAT.get(flags);
    if (sipHb != ONU_VOICE_UNKNOWN &&
        replayable(c, "SIP heartbeat", qelOnuVoipSipHeartbeatCheck(sipHb, v->sipHeartbeatCycle, v->sipHeartbeatCount)))
        f.line("ctc voip sip-config heartbeat %s %d %d", word(sipHb, {"enable", "disable"}), v->sipHeartbeatCycle,
               v->sipHeartbeatCount);
    // The servers in the cache's order (proxy, backup proxy, registrar, backup registrar,
    // outbound), each with its selector; a server never set (no address, no port) writes no line.
    struct Server {
        const char* words;
        OnuSipSelector selector;
    };
    static constexpr Server kServers[ONU_SIP_SERVERS] = {
        {"proxy-server", ONU_SIP_PROXY},         {"backup-proxy-server", ONU_SIP_BACKUP_PROXY},
        {"reg-server", ONU_SIP_REGISTRAR},       {"backup-reg-server", ONU_SIP_BACKUP_REGISTRAR},
        {"outbound-server", ONU_SIP_OUTBOUND}};
    for (int i = 0; i < ONU_SIP_SERVERS; ++i) {
        const OnuSipServer& s = v->sipServer[i];
        if ((s.ip || s.port) &&
            replayable(c, kServers[i].words, qelOnuVoipSipParameterCheck(kServers[i].selector, long(s.ip), s.port)))
            f.line("ctc voip sip-config parameter %s " IP4_FMT " %d ", kServers[i].words, IP4(s.ip), s.port);
    }
    if ((v->sipMgPort || v->sipRegInterval) &&
        replayable(c, "SIP misc",
                   qelOnuVoipSipParameterCheck(ONU_SIP_GENERAL, long(v->sipRegInterval), v->sipMgPort)))
        f.line("ctc voip sip-config parameter misc %d %u ", v->sipMgPort, v->sipRegInterval);
}
