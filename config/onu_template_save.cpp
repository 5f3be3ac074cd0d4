// The user templates in the switch file: one block of template-mode
// commands per existing template (capacity, the settings that differ from
// the defaults, the bindings), which the start-up replay runs again.
#include <cstdio>

#include "config/cfg_text.h"
#include "config/onu_template_save.h"
#include "onu/core/tables.h"
#include "osal/parse.h"

namespace {

void onu_wide_save(std::FILE* f, const OnuTemplate& t) {
    const std::uint32_t flags = t.onuFlags;
    if (t.catvNum != 0 && ONU_TPL_CATV.get(flags) == 0) std::fputs("config catv disable\r\n", f);
    if (ONU_TPL_PROTECTION.get(flags) != 0) std::fputs("config protect enable\r\n", f);
    if (ONU_TPL_RSTP.get(flags) == 0) std::fputs("config rstp disable\r\n", f);
    if (ONU_TPL_FEC.get(flags) == 2) std::fputs("config ctc fec enable\r\n", f);
    if (ONU_TPL_FAST_LEAVE.get(flags) == 2) std::fputs("config ctc igmp fast-leave enable\r\n", f);
    if (const unsigned mode = ONU_TPL_IGMP_MODE.get(flags); mode != 127)
        std::fprintf(f, "config ctc igmp mode %s\r\n", mode == 0 ? "igmp-mld-snooping" : "controllable-igmp-mld");
    if (t.potsNum != 0 && ONU_TPL_POTS1.get(flags)) std::fputs("config pots 1 ctc admin enable\r\n", f);
    if (t.potsNum == 2 && ONU_TPL_POTS2.get(flags)) std::fputs("config pots 2 ctc admin enable\r\n", f);
}

// "apply P list [id]" for the ONUs of each PON whose record holds `id`.
void list_lines(std::FILE* f, int id, const char* suffix) {
    for (int pon = 0; pon < ONU_PON_NUM; ++pon) {
        std::uint32_t ids[ONU_PER_PON];
        std::uint32_t n = 0;
        for (int onu = 0; onu < ONU_PER_PON; ++onu)
            if (qelOnuTempOf(pon, onu) == id) ids[n++] = std::uint32_t(onu + 1);
        char list[256];
        if (qel_id_array_2_str(ids, n, 0, list, sizeof list, nullptr) == 0)
            std::fprintf(f, "apply %d %s%s\r\n", pon + 1, list, suffix);
    }
}

// The ONUs of each PON given template id, those of its model or vendor
// binding too: the replay runs before any ONU's model or vendor is known, so
// a binding gives nothing back then.
void apply_lines(std::FILE* f, int id) {
    list_lines(f, id, "");
    // The apply-to-all line gives every record this template: the ONUs given
    // template 0 since then get it back.
    if (id == onuTempApply2All) list_lines(f, 0, " 0");
}

void block_save(std::FILE* f, int id) {
    const OnuTemplate& t = onuTempCfg[id];
    std::fprintf(f, "system onu-template-config-user %d\r\n", id);
    std::fprintf(f, "config capacity %d %d %d %s\r\n", t.catvNum, t.portNum, t.potsNum,
                 cfgWord(t.templateName).c_str());
    onu_wide_save(f, t);
    for (int n = 1; n <= t.portNum && n <= ONU_TEMPLATE_UNI_COUNT; ++n) {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "config uni %d ", n);
        qelOnuTempUniSave(f, prefix, t.uni[n - 1], true);
    }
    if (id == onuTempApply2All) std::fputs("apply-to-all-onu\r\n", f);
    if (t.modelId) std::fprintf(f, "apply-to-model 0x%08x\r\n", unsigned(t.modelId));
    if (t.venderId) {
        // Up to the first zero byte: a shorter vendor id is typed shorter.
        char vendor[5] = {};
        for (int i = 0; i < 4; ++i) vendor[i] = char(t.venderId >> (24 - 8 * i));
        std::fprintf(f, "apply-to-vender %s\r\n", vendor);
    }
    apply_lines(f, id);
    std::fputs("exit\r\n", f);
}

}  // namespace

int qelOnuTempSave(std::FILE* file) {
    if (!file) return 1;
    // The apply-to-all template's block comes first: its replay gives every
    // ONU record that template, and the other blocks' apply lines then give
    // their ONUs back what they had.
    const int all = onuTempApply2All;
    const bool allFirst = all >= 1 && all < ONU_TEMPLATE_COUNT && onuTempCfg[all].capacitySet == 1;
    if (allFirst) block_save(file, all);
    for (int id = 1; id < ONU_TEMPLATE_COUNT; ++id)
        if (onuTempCfg[id].capacitySet == 1 && !(allFirst && id == all)) block_save(file, id);
    return 0;
}
