// The per-link file's lines of the multicast settings (the ONU's fast leave
// and IGMP mode; a UNI's group limit, tag handling and multicast VLANs) and
// of a UNI's VLAN mode. A line is written when the cached setting differs
// from the template's, and it sets the whole cached setting again.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "config/vlan_text.h"
#include "config/onu_save.h"
#include "onu/core/tables.h"
#include "onu/core/template.h"
#include "onu/feature/uni_rules.h"

namespace {

// Where the cache keeps them: the settings word, the UNI's first word.
constexpr TplFlag kCacheFastLeave{14, 2};
constexpr TplFlag kUniTagMode{13, 2};
constexpr TplFlag kUniTagRules{9, 4};
constexpr std::uint32_t kTagNotSet = 3;  // no tag handling pushed yet
constexpr std::uint32_t kTagSwitch = 2;
constexpr std::size_t kRulesMax = 4;
constexpr std::size_t kMcVlans = 16;
constexpr std::size_t kLineMax = 512;  // the file drops what the replay could not read

const char* igmp_mode_word(std::uint32_t mode) {
    return mode == 0 ? "igmp-mld-snooping" : mode == 1 ? "controllable-igmp-mld" : "pass-through";
}

// The non-zero ids of a multicast VLAN list, in order (a deleted id leaves
// a hole in the cached list).
int vlan_ids(const std::uint16_t* list, std::uint16_t* ids) {
    int n = 0;
    for (std::size_t i = 0; i < kMcVlans; ++i) {
        const std::uint16_t v = onu_cache_bits_get(list[i], 0, 16);
        if (v) ids[n++] = v;
    }
    return n;
}

// The switching rules a template item pushes: those before the first with
// a zero VLAN.
int template_rules(const OnuTemplateUni& t) {
    int m = 0;
    while (m < int(kRulesMax) && t.switchRule[m][0] != 0 && t.switchRule[m][1] != 0) ++m;
    return m;
}

}  // namespace

void qelOnuCfgSaveIgmpFastLeave(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    const std::uint32_t v = kCacheFastLeave.get(c.cache->settings.load());
    // Either download sends 2 for a template that enables it, 1 otherwise.
    const std::uint32_t pushed = ONU_TPL_FAST_LEAVE.get(c.tpl->onuFlags) == 2 ? 2 : 1;
    if (v != 0 && v != pushed) f.line("ctc igmp fast-leave %s", v == 1 ? "disable" : "enable");
}

void qelOnuCfgSaveIgmpMode(OnuCfgFile& f, const OnuCfgSaveCtx& c) {
    const std::uint32_t v = ONU_TPL_IGMP_MODE.get(onu_cache_bits_get(c.cache->first, 0, 32));
    if (v != ONU_TPL_IGMP_MODE.get(c.tpl->onuFlags)) f.line("ctc igmp mode %s", igmp_mode_word(v));
}

void qelOnuCfgSaveUniVlanMode(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (!c.cache->uni) return;
    const auto& tpl = c.tplUni(uni).vlan;
    if (tpl[0] == 0) return;  // the template draws the UNI's VLAN from a pool
    const std::uint8_t* rec = c.cache->uni[uni].vlanMode;
    // The setting is the width byte and the bytes it counts.
    const std::size_t n = std::min<std::size_t>(rec[0] + 1u, tpl.size());
    if (rec[0] == tpl[0] && std::memcmp(rec, tpl.data(), n) == 0) return;
    char text[kLineMax];
    if (qelUniVlanModeLine(rec, text, sizeof text) >= 0) f.line("%s", text);
}

void qelOnuCfgSaveUniIgmpMaxGroup(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (!c.cache->uni) return;
    const std::uint8_t v = c.cache->uni[uni].mcGroupMax;
    if (v != c.tplUni(uni).igmpMaxGroup) f.line("ctc igmp max-group %d", v);
}

void qelOnuCfgSaveUniTagHandle(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (!c.cache->uni) return;
    const OnuUniCache& u = c.cache->uni[uni];
    const std::uint32_t word = onu_cache_bits_get(u.word[0], 0, 32);
    const std::uint32_t mode = kUniTagMode.get(word);
    const std::uint32_t rules = kUniTagRules.get(word);
    auto rule = [&](std::size_t i, int k) { return int(onu_cache_bits_get(u.mcSwitch[i][k], 0, 16)); };
    if (c.systemTpl) {
        if (mode == kTagNotSet) return;
    } else {
        const OnuTemplateUni& t = c.tplUni(uni);
        bool same = mode == t.tagHandleMode;
        // Switching by other rules is another setting too.
        if (same && mode == kTagSwitch) {
            same = int(rules) == template_rules(t);
            for (std::size_t i = 0; same && i < rules && i < kRulesMax; ++i)
                same = rule(i, 0) == t.switchRule[i][0] && rule(i, 1) == t.switchRule[i][1];
        }
        if (same) return;
    }
    if (mode == 0) return f.line("ctc igmp tag-handle not-strip-vlan-tag");
    if (mode == 1) return f.line("ctc igmp tag-handle strip-vlan-tag");
    // Rules its line cannot carry back are left out.
    UniMcRule kept[kRulesMax];
    for (std::size_t i = 0; i < rules && i < kRulesMax; ++i)
        kept[i] = {std::uint16_t(rule(i, 0)), std::uint16_t(rule(i, 1))};
    if (rules > kRulesMax || !qelUniMcTagCheck(mode, std::span<const UniMcRule>(kept, rules)).taken()) return;
    char text[kLineMax] = "ctc igmp tag-handle switch";
    std::size_t len = std::strlen(text);
    for (std::size_t i = 0; i < rules; ++i)
        len += std::size_t(std::snprintf(text + len, sizeof text - len, " rule%zu %d %d", i + 1,
                                         rule(i, 0), rule(i, 1)));
    f.line("%s", text);
}

void qelOnuCfgSaveUniMcVlan(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni) {
    if (!c.cache->uni) return;
    std::uint16_t now[kMcVlans], tpl[kMcVlans];
    const int n = vlan_ids(c.cache->uni[uni].mcVlan, now);
    const int k = vlan_ids(c.tplUni(uni).igmpVlanList.data(), tpl);
    if (n == k && std::equal(now, now + n, tpl)) return;
    // The template's list is pushed first: a list of its own replaces it.
    if (k > 0) f.line("ctc igmp vlan clear");
    if (n == 0) return;
    char text[kLineMax] = "ctc igmp vlan add ";
    std::size_t len = std::strlen(text);
    for (int i = 0; i < n; ++i)
        len += std::size_t(std::snprintf(text + len, sizeof text - len, i ? ",%d" : "%d", now[i]));
    f.line("%s", text);
}
