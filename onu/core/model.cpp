// The ONU model table and the model fix-ups of registering ONUs.
#include "onu/core/model.h"

#include <algorithm>
#include <array>

#include "onu/core/admit.h"
#include "platform/host/bytes.h"

namespace {

constexpr std::uint32_t id_of(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

constexpr std::array<OnuModel, 12> kModels{{
    {id_of("SIM1"), id_of("SIM1"), "SIM1", UniNumbering::Plain, false},
    {id_of("QEL1"), id_of("QEL1"), "QEL1", UniNumbering::Plain, false},
    {id_of("QEL2"), id_of("QEL2"), "QEL2", UniNumbering::Offset, false},  // port 1 is the uplink
    {id_of("QEL4"), id_of("QEL4"), "QEL4", UniNumbering::Plain, false},
    {id_of("QEL8"), id_of("QEL8"), "QEL8", UniNumbering::HalvesSwapped, false},  // 5-8 first
    {id_of("QFE4"), id_of("QFE4"), "QFE4", UniNumbering::Plain, false},
    // The 24-port family: Q240 to Q249.
    {id_of("Q240"), id_of("Q249"), "Q24x", UniNumbering::Plain, false},
    // Generic models named by their ports alone (the SNMP ONU list).
    {id_of("GEN1"), id_of("GEN1"), "GEN1", UniNumbering::Plain, false},
    {id_of("GEN2"), id_of("GEN2"), "GEN2", UniNumbering::Plain, false},
    {id_of("GEN4"), id_of("GEN4"), "GEN4", UniNumbering::Plain, false},
    {id_of("GN4C"), id_of("GN4C"), "GN4C", UniNumbering::Plain, true},
    {id_of("GEN8"), id_of("GEN8"), "GEN8", UniNumbering::Plain, false},
}};

// A port count condition: a value, "not zero" or "any".
struct Count {
    enum Kind : std::uint8_t { Any, Is, NotZero } kind = Any;
    std::uint8_t value = 0;
    constexpr bool holds(std::uint8_t n) const {
        return kind == Any || (kind == Is ? n == value : n != 0);
    }
};
constexpr Count any{};
constexpr Count is(std::uint8_t v) { return {Count::Is, v}; }
constexpr Count not_zero{Count::NotZero, 0};

struct CountRule {
    Count ge, fe, pots, catv;
    std::uint32_t model;
};

// In order: the first rule whose counts hold names the model.
constexpr std::array<CountRule, 4> kCountRules{{
    {is(1), is(0), is(0), any, id_of("QEL1")},
    {is(4), any, is(2), any, id_of("QEL4")},
    {is(0), is(4), any, any, id_of("QFE4")},
    {is(24), any, any, any, id_of("Q240")},
}};

}  // namespace

const OnuModel* onu_model_find(std::uint32_t id) {
    for (const OnuModel& m : kModels)
        if (id >= m.first && id <= m.last) return &m;
    return nullptr;
}

void qelOnuModelReConfig(OnuCapInfo* info) {
    if (!info) return;
    if (onu_model_find(get_be32(info->modelId))) return;
    std::reverse(info->modelId, info->modelId + 4);
    if (onu_model_find(get_be32(info->modelId))) return;
    for (const CountRule& r : kCountRules)
        if (r.ge.holds(info->geNum) && r.fe.holds(info->feNum) && r.pots.holds(info->potsNum) &&
            r.catv.holds(info->catvNum)) {
            put_be32(info->modelId, r.model);
            return;
        }
}
