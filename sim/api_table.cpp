// The API ids the chip answers, with the sizes of their keys and records.
#include "sim/records.h"

#include <array>

namespace sim {

namespace {
constexpr ApiRow get(std::uint16_t id, std::uint16_t k, std::uint16_t d) {
    return {id, false, k, d};
}
constexpr ApiRow set(std::uint16_t id, std::uint16_t k, std::uint16_t d, std::int16_t get_id,
                     std::uint16_t get_k) {
    return {id, true, k, d, get_id, get_k};
}

constexpr std::array kRows{
    get(2, 0, 12),    set(3, 4, 12, 2, 0),       // olt_sys_cfg
    get(16, 0, 4),    set(17, 4, 4, 16, 0),      // olt_app_cfg
    get(224, 0, 32),                             // olt_mgmt_pers_get
    get(262, 0, 36),  set(263, 4, 36, 262, 0),   // olt_evt_cfg
    get(292, 8, 0),                              // olt_mgmt_frame_ddr_test
    set(294, 0, 0, -1, 0),                       // olt_mgmt_flash_test
};
}  // namespace

std::span<const ApiRow> api_table() { return kRows; }

}  // namespace sim
