// Chip API ids by name: API_<name> for each row of chip/api_ids.inc.
#pragma once

#include <cstdint>
#include <string_view>

using ChipApiId = std::uint32_t;

enum ChipApi : ChipApiId {
#define CHIP_API(name, ...) API_##name,
#define CHIP_API_NOOP CHIP_API
#include "chip/api_ids.inc"
#undef CHIP_API
#undef CHIP_API_NOOP
    API_END  // one past the last id
};

inline constexpr ChipApiId CHIP_API_ID_COUNT = API_END;

inline constexpr const char* kChipApiNames[CHIP_API_ID_COUNT] = {
#define CHIP_API(name, ...) #name,
#define CHIP_API_NOOP CHIP_API
#include "chip/api_ids.inc"
#undef CHIP_API
#undef CHIP_API_NOOP
};

// The name of an id ("olt_app_cfg_get"); null past the last id.
constexpr const char* chip_api_name(ChipApiId id) {
    return id < CHIP_API_ID_COUNT ? kChipApiNames[id] : nullptr;
}

// The id of a name; -1 when no row has it.
constexpr std::int32_t chip_api_by_name(std::string_view name) {
    for (ChipApiId id = 0; id < CHIP_API_ID_COUNT; ++id)
        if (name == kChipApiNames[id]) return std::int32_t(id);
    return -1;
}
