// The per-link configuration file writer: the files' frame, the order of
// their lines, and the ONU lines of the management commands.
#include "config/onu_save.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cli/engine/cli_secret.h"
#include "onu/core/template.h"
#include "config/cfg_script.h"
#include "config/cfg_text.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/feature/feature.h"
#include "onu/feature/onu_rules.h"
#include "platform/host/host.h"
#include "system/syslog.h"

// ---------------------------------------------------------------- OnuCfgFile
OnuCfgFile::OnuCfgFile(int pon, int onu) : pon_(pon), onu_(onu) {
    // All lines go to a memory buffer that grows as needed. If the stream cannot be opened, file_
    // stays null and every writer below checks it and does nothing.
    file_ = open_memstream(&text_, &size_);
}

// The stream is closed before the buffer is freed, because closing finishes the buffer that the
// stream updated.
OnuCfgFile::~OnuCfgFile() {
    if (file_) std::fclose(file_);
    std::free(text_);
}

// Called only just before a setting line, so a file or block without settings stays empty. The
// "olt"/"onu" header is written once per file, and the pending block line once per block.
void OnuCfgFile::open_lines() {
    if (!onuHeader) {
        std::fprintf(file_, "olt %d\r\nonu %d\r\n", pon_, onu_);
        onuHeader = 1;
    }
    if (block_[0] && !blockOpen) {
        std::fprintf(file_, "%s\r\n", block_);
        blockOpen = 1;
    }
}

void OnuCfgFile::line(const char* format, ...) {
    if (!file_) return;
    char text[CFG_SCRIPT_LINE_MAX + 2];
    va_list ap;
    va_start(ap, format);
    // n is the full length the text needs, even when it was cut short. The buffer holds any text
    // the length check accepts: with a 255-character limit, 253 characters plus the line end pass,
    // and 254 are refused.
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The replay reads lines of 255 characters, the line end included.
    if (n < 0 || n + 2 > CFG_SCRIPT_LINE_MAX) {
        // Only the masked start of the refused line reaches the log, because a line can carry
        // community strings or passwords.
        qelSyslog(5, "Save onu-%d-%d line too long: %.32s...", pon_, onu_, CLI_SecretMasked(text).c_str());
        return;
    }
    open_lines();
    std::fprintf(file_, "%s\r\n", text);
}

// Only stores the block line, cut to 31 characters. open_lines writes it before the block's first
// setting.
void OnuCfgFile::blockBegin(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(block_, sizeof block_, format, ap);
    va_end(ap);
    blockOpen = 0;
}

// "exit" is written only when the block line was. Clearing block_ keeps later ONU-level lines from
// reopening the block.
void OnuCfgFile::blockEnd() {
    if (file_ && blockOpen) std::fputs("exit\r\n", file_);
    block_[0] = '\0';
    blockOpen = 0;
}

// A file that never got a line stays empty and gets no exits.
void OnuCfgFile::finish() {
    if (file_ && onuHeader) std::fputs("exit\r\nexit\r\n", file_);
}

// The flush updates text_ and size_ to what was written. The view is valid only until the next
// write or the object's end.
std::string_view OnuCfgFile::text() {
    if (!file_ || std::fflush(file_) != 0) return {};
    return {text_, size_};
}

// An empty text is committed too, so a setting returned to its default also removes its stored
// line.
bool OnuCfgFile::commit(const std::string& path) {
    if (!file_ || std::fflush(file_) != 0) return false;
    return host_write_file_atomic(host_path(path), std::string_view(text_, size_), 0600);
}

// ---------------------------------------------------------------- context
const OnuTemplateUni& OnuCfgSaveCtx::tplUni(int uni) const {
    // The system template, or a UNI outside the template's items, falls back to item 0. For
    // example, with 4 items, UNI index 6 compares with item 0.
    return tpl->uni[systemTpl || uni < 0 || uni >= ONU_TEMPLATE_UNI_COUNT ? 0 : uni];
}

// The log uses 1-based numbers. c.slot is always 0, so it prints as slot 1.
bool qelOnuCfgReplayable(const OnuCfgSaveCtx& c, const char* what, const RuleResult& check) {
    if (check.taken()) return true;
    qelSyslog(5, "Save onu-%d-%d-%d %s not saved: the replay would refuse it", c.slot + 1, c.pon + 1, c.onu + 1,
              what);
    return false;
}

namespace {

using OnuLine = void (*)(OnuCfgFile&, const OnuCfgSaveCtx&);
using PortLine = void (*)(OnuCfgFile&, const OnuCfgSaveCtx&, int);

// The ONU block's lines before its UNI blocks, in order.
constexpr OnuLine kOnuLines[] = {
    qelOnuCfgSaveCatv,     qelOnuCfgSaveDescription, qelOnuCfgSaveMngIp,
    qelOnuCfgSaveMngSnmp,  qelOnuCfgSaveMultiLlid,   qelOnuCfgSaveProtect,
    qelOnuCfgSaveRstp,     qelOnuCfgSaveFec,         qelOnuCfgSaveIgmpFastLeave,
    qelOnuCfgSaveIgmpMode, qelOnuCfgSaveAlarms,      qelOnuCfgSavePonStatistics,
};

// Called in this order for each UNI inside its "uni N" block.
constexpr PortLine kUniLines[] = {
    qelOnuCfgSaveUniAdmin,        qelOnuCfgSaveUniDescription,    qelOnuCfgSaveUniAgeTime,
    qelOnuCfgSaveUniMacLimit,     qelOnuCfgSaveUniQosIngress,     qelOnuCfgSaveUniQosEgress,
    qelOnuCfgSaveUniStorm,        qelOnuCfgSaveUniSpeedDuplex,    qelOnuCfgSaveUniAutoNego,
    qelOnuCfgSaveUniFlowCtrl,     qelOnuCfgSaveUniLoopDetect,     qelOnuCfgSaveUniLooped,
    qelOnuCfgSaveUniVlanMode,     qelOnuCfgSaveUniIgmpMaxGroup,   qelOnuCfgSaveUniTagHandle,
    qelOnuCfgSaveUniMcVlan,       qelOnuCfgSaveUniEgressPolicing, qelOnuCfgSaveUniIngressPolicing,
    qelOnuCfgSaveUniStatistics,
};

// Called in this order for each POTS port inside its "pots N" block.
constexpr PortLine kPotsLines[] = {
    qelOnuCfgSavePotsAdmin, qelOnuCfgSavePotsH248Tid, qelOnuCfgSavePotsSipUser};

// Callers pass the 1-based numbers they received.
std::string link_path(int slot, int pon, int onu, int link) {
    char name[64];
    std::snprintf(name, sizeof name, CFG_LINK_FILE, slot, pon, onu, link);
    return name;
}

// The low three MAC bytes as one number. Link numbers come from the distance to the first link's
// MAC: ...:00:10 then ...:00:12 gives link 3.
std::uint32_t mac_low24(const std::uint8_t* mac) {
    return std::uint32_t(mac[3]) << 16 | std::uint32_t(mac[4]) << 8 | mac[5];
}

// Needs c.cache set. The order is ONU lines, UNI blocks, POTS blocks, then voice lines, and voice
// lines are written only when the ONU has POTS ports.
void onu_block(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    for (OnuLine fn : kOnuLines) fn(f, c);
    const int unis = qelOnuUniNum(std::uint8_t(c.slot), std::uint8_t(c.pon), std::uint8_t(c.onu));
    for (int uni = 0; uni < unis && uni < ONU_UNI_MAX; ++uni) {
        f.blockBegin("uni %d", uni + 1);
        for (PortLine fn : kUniLines) fn(f, c, uni);
        f.blockEnd();
    }
    const int pots = qelOnuPotsNum(std::uint8_t(c.slot), std::uint8_t(c.pon), std::uint8_t(c.onu));
    if (pots == 0) return;
    // At most two POTS blocks are written, whatever count the ONU reports.
    for (int p = 0; p < pots && p < 2; ++p) {
        f.blockBegin("pots %d", p + 1);
        for (PortLine fn : kPotsLines) fn(f, c, p);
        f.blockEnd();
    }
    qelOnuCfgSaveVoice(f, c);
}

}  // namespace

namespace {

// Composes the ONU's files and hands each to `take` (link number, the file);
// false when the ONU is not online or `take` refused link 1.
template <typename Take>
bool onuFiles(int slot, int pon, int onu, Take take) {
    // Only slot 1 is accepted. The online check takes 0-based PON and ONU numbers.
    if (slot != 1 || pon < 1 || pon > ONU_PON_NUM || onu < 1 || onu > ONU_PER_PON ||
        !qelOnuStateGet(0, std::uint8_t(pon - 1), std::uint8_t(onu - 1))) {
        qelSyslog(7, "Save onu-%d-%d-%d is not online...", slot, pon, onu);
        return false;
    }
    const OnuCfgEntry& e = onuCfg[pon - 1][onu - 1];
    // Template id 0 in the entry means the template applied to all ONUs. An id out of range falls
    // back to the system template, so systemTpl is also true then.
    std::uint16_t tplId = std::uint16_t(e.flags.load() >> ONU_FLAG_TEMPLATE_SHIFT);
    if (tplId == 0) tplId = onuTempApply2All;
    if (tplId >= ONU_TEMPLATE_COUNT) tplId = 0;
    // cache stays null here, so the link lines get no cache. Only the ONU block's copy gets one.
    OnuCfgSaveCtx c{};
    c.slot = 0;
    c.pon = pon - 1;
    c.onu = onu - 1;
    c.entry = &e;
    c.tpl = &onuTempCfg[tplId];
    c.systemTpl = tplId == 0;
    c.tk = qelOnuFeatVendor(0, std::uint8_t(c.pon), std::uint8_t(c.onu));

    // Link 1 and the ONU block.
    const OnuLinkRecord* first = e.firstLink;
    OnuCfgFile f1(pon, onu);
    if (first && first->llid != LLID_NONE) {
        f1.blockBegin("link 1");
        qelOnuCfgSaveLink(f1, c, *first, 1);
        f1.blockEnd();
    }
    // The ONU block is written only when the CTC support query does not return 1 and a cache
    // exists. Otherwise link 1's file holds the link block alone.
    if (qelOnuCtcSupport(0, std::uint8_t(c.pon), std::uint8_t(c.onu)) != 1 && e.cache) {
        OnuCfgSaveCtx oc = c;
        oc.cache = e.cache;
        onu_block(f1, oc);
    }
    f1.finish();
    // Only link 1's refusal fails the whole save. A later link that is refused is logged and the
    // loop goes on.
    if (!take(1, f1)) {
        qelSyslog(5, "Save onu-%d-%d-%d configure error...", slot, pon, onu);
        return false;
    }

    // The further links, each in its own file.
    for (const OnuLinkRecord* l = first ? first->next : nullptr; l && l->llid != LLID_NONE;
         l = l->next) {
        // A link whose MAC's low bytes lie below the first link's, or too far above them, gives an
        // n outside 2..ONU_LINK_MAX and is skipped.
        const int n = int(mac_low24(l->mac) - mac_low24(first->mac)) + 1;
        if (n < 2 || n > ONU_LINK_MAX) {
            qelSyslog(5, "Save onu-%d-%d-%d link-%d configure error...", slot, pon, onu, n);
            continue;
        }
        // Each further link's file opens with its own "olt"/"onu" lines.
        OnuCfgFile fl(pon, onu);
        fl.blockBegin("link %d", n);
        qelOnuCfgSaveLink(fl, c, *l, n);
        fl.blockEnd();
        fl.finish();
        if (!take(n, fl))
            qelSyslog(5, "Save onu-%d-%d-%d link-%d configure error...", slot, pon, onu, n);
    }
    return true;
}

}  // namespace

// The mode is ignored: every call writes the stored files.
int qelOnuConfigSave(int slot, int pon, int onu, int) {
    const bool ok = onuFiles(slot, pon, onu, [&](int link, OnuCfgFile& f) {
        return f.commit(link_path(slot, pon, onu, link));
    });
    return ok ? 0 : 1;
}

std::vector<std::pair<int, std::string>> qelOnuConfigTexts(int slot, int pon, int onu) {
    std::vector<std::pair<int, std::string>> out;
    onuFiles(slot, pon, onu, [&](int link, OnuCfgFile& f) {
        // The text is copied, because the file's buffer is freed when the file object ends.
        out.emplace_back(link, std::string(f.text()));
        return true;
    });
    return out;
}

// ---------------------------------------------------------------- ONU lines
void qelOnuCfgSaveDescription(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    // The buffer is one byte longer than the cached field, so the text is terminated even when the
    // field is full.
    char text[sizeof c.cache->description + 1] = {};
    std::memcpy(text, c.cache->description, sizeof c.cache->description);
    if (text[0] == '\0' || !qelOnuCfgReplayable(c, "description", qelOnuDescriptionCheck(text))) return;
    f.line("description \"%s\"", text);
}

void qelOnuCfgSaveMngIp(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    const OnuMngAddr& m = c.cache->mngCfg;
    // No address: none was set, or `no ctc mng-ip` cleared it.
    if (m.ip == 0 || !qelOnuCfgReplayable(c, "management address", qelOnuMngAddrCheck(m))) return;
    // Takes byte i counting from the most significant, so 0x0A000001 prints as 10.0.0.1.
    auto q = [](std::uint32_t v, int i) { return int((v >> (24 - 8 * i)) & 0xFF); };
    f.line("ctc mng-ip %d.%d.%d.%d %d.%d.%d.%d %d.%d.%d.%d %d %d %d", q(m.ip, 0), q(m.ip, 1),
           q(m.ip, 2), q(m.ip, 3), q(m.mask, 0), q(m.mask, 1), q(m.mask, 2), q(m.mask, 3),
           q(m.gateway, 0), q(m.gateway, 1), q(m.gateway, 2), q(m.gateway, 3), m.cvlan, m.svlan,
           m.priority);
}

// The ONU's SNMP agent once the ONU took one; the communities in the clear, as
// the file's other secrets (the file is the owner's only).
void qelOnuCfgSaveMngSnmp(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    const OnuMngSnmp& m = c.cache->mngSnmp;
    // Version 1 writes v1 and 2 writes v2c. Any other value means the ONU has no agent, and
    // nothing is written.
    if (m.version != 1 && m.version != 2) return;
    char read[sizeof m.readCommunity] = {}, write[sizeof m.writeCommunity] = {};
    // All but the last byte are copied, so each community stays terminated even when its cached
    // field is full.
    std::memcpy(read, m.readCommunity, sizeof read - 1);
    std::memcpy(write, m.writeCommunity, sizeof write - 1);
    if (!qelOnuCfgReplayable(c, "SNMP agent",
                             qelOnuSnmpPortsCheck(m.trapPort, m.agentPort, read, write)))
        return;
    const std::uint32_t h = m.trapHost;
    f.line("ctc mng-snmp %s %u.%u.%u.%u %u %u %s %s", m.version == 2 ? "v2c" : "v1", h >> 24,
           h >> 16 & 0xFF, h >> 8 & 0xFF, h & 0xFF, unsigned(m.trapPort), unsigned(m.agentPort),
           cfgWord(read).c_str(), cfgWord(write).c_str());
}

// The LLID count once a command set one: 0, what a start leaves, allows one link as 1 does.
void qelOnuCfgSaveMultiLlid(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    // Only the LLID count's bits of the settings word are kept. A value of 0 writes nothing.
    const std::uint32_t n = c.cache->settings.load() & ONU_CACHE_MULTI_LLID;
    if (n != 0 && qelOnuCfgReplayable(c, "LLID count", qelOnuMultiLlidCheck(long(n))))
        f.line("ctc multi-llid %u", unsigned(n));
}
