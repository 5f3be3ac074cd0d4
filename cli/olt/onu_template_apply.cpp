// The template application actions: a template bound to every ONU, to the
// ONUs of a model or vendor id, or to listed ONUs, and the undo of each. The
// ONU records' template ids and the template's bindings decide again at each
// link-up; the ONUs online get the template now.
#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/olt/common.h"
#include "cli/olt/onu_template.h"
#include "onu/core/download.h"
#include "onu/core/tables.h"
#include "osal/parse.h"
#include "platform/host/bytes.h"

namespace {

constexpr char kNotExist[] = "Current ONU template configure is not exist.";
constexpr char kNotApplied[] = "Current ONU template was not apply to any ONU model id.";
constexpr char kBadModel[] = "Error: Invalid model ID";
constexpr char kBadVender[] = "Error: Invalid vender ID";

bool exists(int id) { return id >= 0 && id < ONU_TEMPLATE_COUNT && onuTempCfg[id].capacitySet == 1; }

// The given template id, or the session's.
int chosen(CliSession* s, int id, int given) { return (given & 1) ? id : qelCliModeOnuTemp(s); }

// The session's template when it exists, else null after the refusal.
OnuTemplate* mode_template(CliSession* s) {
    const int id = qelCliModeOnuTemp(s);
    if (!exists(id)) {
        CLI_EXT_WriteStrLine(s, kNotExist);
        return nullptr;
    }
    return &onuTempCfg[id];
}

std::uint32_t model_of(const OnuCfgEntry& e) { return get_be32(e.modelId); }
std::uint32_t vendor_of(const OnuCfgEntry& e) { return get_be32(e.vendorId); }

// Gives ONU (0-based) template t and pushes it: the user-template download
// (which also serves template 0 with its 24 UNI entries), or the system
// template's own download when `system` is set.
void give(int pon, int onu, std::uint16_t t, bool system) {
    qelOnuTempSet(pon, onu, t);
    if (system) qelOnuDefaultCfgDownLoad(0, std::uint8_t(pon), std::uint8_t(onu));
    else qelOnuTempletCfgDownLoad(0, std::uint8_t(pon), std::uint8_t(onu), t);
}

// The ONU ids (1-64) of a list text: "all" or a list; false after the refusal.
bool onu_list(CliSession* s, int pon, const char* text, std::uint32_t (&ids)[ONU_PER_PON],
              std::uint32_t& count) {
    if (pon < 1 || pon > ONU_PON_NUM || !text) {
        CLI_EXT_WriteStrLine(s, "Bad value...");
        return false;
    }
    if (std::strcmp(text, "all") == 0) {
        for (std::uint32_t i = 0; i < ONU_PER_PON; ++i) ids[i] = i + 1;
        count = ONU_PER_PON;
        return true;
    }
    std::string work(text);
    if (qel_str_2_id_array(work.data(), ids, ONU_PER_PON, 1, ONU_PER_PON, &count) != 0 || count == 0) {
        CLI_EXT_WriteStr(s, "Invalid onu list parameter.\r\n");
        return false;
    }
    return true;
}

// A model id text: "0x" and eight hexadecimal digits, not all zero (0 is
// no binding).
bool model_text(const char* text, std::uint32_t* model) {
    if (!text || std::strlen(text) != 10 || text[0] != '0' || text[1] != 'x') return false;
    std::uint32_t v = 0;
    for (int i = 2; i < 10; ++i) {
        const int d = qelHex2Dec(text[i]);
        if (d < 0) return false;
        v = v << 4 | std::uint32_t(d);
    }
    *model = v;
    return v != 0;
}

// A vendor id text: 1-4 characters, not "0x"/"0X" first, and nothing the
// saved unquoted line could not give back (blank, '#', '"', control).
bool vendor_text(const char* text, std::uint32_t* vendor) {
    const std::size_t n = text ? std::strlen(text) : 0;
    if (n < 1 || n > 4) return false;
    if (n >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return false;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto c = i < n ? static_cast<unsigned char>(text[i]) : 0u;
        if (i < n && (c <= 0x20 || c == 0x7F || c == '#' || c == '"' || c == '\'')) return false;
        v = v << 8 | c;
    }
    *vendor = v;
    return true;
}

enum class Key { Model, Vendor };

// Binds the session's template to a model or vendor id and pushes it to the
// ONUs that have it; ONUs of the template's old binding go to the
// apply-to-all template.
int bind(CliSession* s, Key key, std::uint32_t value) {
    const int t = qelCliModeOnuTemp(s);
    for (int id = 1; id < ONU_TEMPLATE_COUNT; ++id) {
        const OnuTemplate& other = onuTempCfg[id];
        if (other.capacitySet != 1) continue;
        if ((key == Key::Model ? other.modelId : other.venderId) != value) continue;
        CLI_EXT_WriteStrLine(s, id == t ? "Make configuration repeatedly."
                                        : "There was another template appley to current model id.");
        return 1;
    }
    OnuTemplate* tp = mode_template(s);
    if (!tp) return 1;
    if (tp->modelId || tp->venderId) {
        CLI_EXT_WriteStrLine(s, "Current template has been apply to another model id or vender id.");
        if (!qelCliConfirm(s, "Replace the configuration<y/n>?")) return 1;
    }
    const std::uint32_t oldModel = tp->modelId;
    const std::uint32_t oldVendor = tp->venderId;
    tp->modelId = key == Key::Model ? value : 0;
    tp->venderId = key == Key::Vendor ? value : 0;
    const std::uint16_t all = onuTempApply2All;
    for (int pon = 0; pon < ONU_PON_NUM; ++pon)
        for (int onu = 0; onu < ONU_PER_PON; ++onu) {
            const OnuCfgEntry& e = onuCfg[pon][onu];
            const std::uint32_t model = model_of(e);
            const std::uint32_t vendor = vendor_of(e);
            // The last rule that holds decides: new binding, old model, old vendor.
            int to = -1;
            if ((key == Key::Model ? model : vendor) == value) to = t;
            if (oldModel && model == oldModel) to = all;
            if (oldVendor && vendor == oldVendor) to = all;
            if (to >= 0) give(pon, onu, std::uint16_t(to), false);
        }
    return 0;
}

// Undoes the session's model or vendor binding: its ONUs go to template 0.
int unbind(CliSession* s, Key key) {
    OnuTemplate* tp = mode_template(s);
    if (!tp) return 1;
    std::uint32_t& value = key == Key::Model ? tp->modelId : tp->venderId;
    if (value == 0) {
        CLI_EXT_WriteStrLine(s, kNotApplied);
        return 1;
    }
    for (int pon = 0; pon < ONU_PON_NUM; ++pon)
        for (int onu = 0; onu < ONU_PER_PON; ++onu) {
            const OnuCfgEntry& e = onuCfg[pon][onu];
            if ((key == Key::Model ? model_of(e) : vendor_of(e)) == value) give(pon, onu, 0, true);
        }
    value = 0;
    return 0;
}

}  // namespace

int qelCliOnuTempApp2All(CliSession* session, int id, int given) {
    const int t = chosen(session, id, given);
    if (!exists(t)) {
        CLI_EXT_WriteStrLine(session, kNotExist);
        return 1;
    }
    onuTempApply2All = std::uint16_t(t);
    for (int pon = 0; pon < ONU_PON_NUM; ++pon)
        for (int onu = 0; onu < ONU_PER_PON; ++onu) give(pon, onu, std::uint16_t(t), false);
    return 0;
}

int qelCliOnuTempApp2Model(CliSession* session, const char* text) {
    std::uint32_t model = 0;
    if (!model_text(text, &model)) {
        CLI_EXT_WriteStrLine(session, kBadModel);
        return 1;
    }
    return bind(session, Key::Model, model);
}

int qelCliOnuTempApp2Vender(CliSession* session, const char* text) {
    std::uint32_t vendor = 0;
    if (!vendor_text(text, &vendor)) {
        CLI_EXT_WriteStrLine(session, kBadVender);
        return 1;
    }
    return bind(session, Key::Vendor, vendor);
}

int qelCliOnuTempApply(CliSession* session, int pon, const char* onus, int id, int given) {
    const int t = chosen(session, id, given);
    if (!exists(t)) {
        CLI_EXT_WriteStrLine(session, kNotExist);
        return 1;
    }
    std::uint32_t ids[ONU_PER_PON] = {};
    std::uint32_t count = 0;
    if (!onu_list(session, pon, onus, ids, count)) return 1;
    for (std::uint32_t i = 0; i < count; ++i) give(pon - 1, int(ids[i]) - 1, std::uint16_t(t), t == 0);
    return 0;
}

int qelCliOnuTempNoApply(CliSession* session, int pon, const char* onus, int id, int given) {
    if (!exists(chosen(session, id, given))) {
        CLI_EXT_WriteStrLine(session, kNotExist);
        return 1;
    }
    std::uint32_t ids[ONU_PER_PON] = {};
    std::uint32_t count = 0;
    if (!onu_list(session, pon, onus, ids, count)) return 1;
    for (std::uint32_t i = 0; i < count; ++i) give(pon - 1, int(ids[i]) - 1, 0, true);
    return 0;
}

int qelCliOnuTempNoApplyModel(CliSession* session) { return unbind(session, Key::Model); }
int qelCliOnuTempNoApplyVender(CliSession* session) { return unbind(session, Key::Vendor); }
