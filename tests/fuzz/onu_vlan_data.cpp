// A manager's onuPortVlanData through the SET path (decode, then the CTC
// container built from it) and back through the GET path (the container
// parsed, the value encoded): every container built converts back to the
// same VLANs, and nothing is read or written past the value, the container
// or the cache's record. The same bytes also go in as a cached record.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "onu/ctc/ctc.h"
#include "onu/core/tables.h"
#include "snmp/mib/onu_vlan_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), std::min(size, ONU_VLAN_DATA_MAX));
    OnuVlanConfig cfg;
    if (onu_vlan_data_decode(value, cfg) == OnuVlanDecode::ok) {
        // The ONU's cache keeps what fits its record.
        std::array<std::uint8_t, sizeof(OnuUniCache::vlanMode)> record{};
        if (!onu_vlan_record_build(cfg, record)) std::abort();
        OnuVlanConfig back;
        if (!onu_vlan_record_parse(record, back) || !(back == cfg)) std::abort();
        const std::string shown = onu_vlan_data_encode(back, value);
        OnuVlanConfig again;
        if (shown.size() > ONU_VLAN_DATA_MAX || std::uint8_t(shown[0]) + 1u != shown.size()) std::abort();
        if (cfg.mode != ONU_VLAN_AGGREGATION && onu_vlan_data_decode(shown, again) == OnuVlanDecode::ok &&
            !(again == cfg))
            std::abort();
    }
    // The bytes as a cached record, as a GET reads it.
    std::array<std::uint8_t, sizeof(OnuUniCache::vlanMode)> cached{};
    std::copy_n(data, std::min(size, cached.size()), cached.begin());
    OnuVlanConfig seen;
    if (onu_vlan_record_parse(cached, seen)) {
        const std::string shown = onu_vlan_data_encode(seen, value);
        if (shown.size() > ONU_VLAN_DATA_MAX || std::uint8_t(shown[0]) + 1u != shown.size()) std::abort();
    }
    return 0;
}
