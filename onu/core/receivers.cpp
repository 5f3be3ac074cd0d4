// The ONU core's receivers in the layers above it.
#include "onu/core/receivers.h"

OnuCoreReceivers onu_core_receivers{};

OnuTemplate* onu_template(std::uint32_t id) {
    OnuTemplate* t = onu_core_receivers.templates;
    return t && id < ONU_TEMPLATE_COUNT ? &t[id] : nullptr;
}

std::uint16_t onu_template_apply2all() {
    const std::uint16_t* p = onu_core_receivers.apply2all;
    return p ? *p : 0;
}
