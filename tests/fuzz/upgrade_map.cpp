// The device map a manager writes to operDeviceMap, and the walks over it.
// Input: values, each a length byte and that many bytes; after each value
// the run's walk takes one step. A raw map (the first ten bytes) is walked
// too. Every pair lies in PON 1-4 and ONU 1-64, and a walk ends within 256
// pairs, also when the map changes under it.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "snmp/mib/upgrade.h"

namespace {

constexpr int kMaxPairs = UPGRADE_MAP_PONS * UPGRADE_MAP_ONUS;

void check_pair(std::uint8_t pon, std::uint8_t onu) {
    if (pon >= UPGRADE_MAP_PONS || onu >= UPGRADE_MAP_ONUS) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UpgradeDeviceMap raw{};
    for (std::size_t i = 0; i < raw.size() && i < size; ++i) raw[i] = data[i];
    UpgradeMapWalk w;
    std::uint8_t pon = 0, onu = 0;
    int pairs = 0;
    while (upgradeMapNext(raw, w, &pon, &onu) == 0) {
        check_pair(pon, onu);
        if (!((raw[1] >> pon) & 1) || !((raw[2 + onu / 8] >> (onu % 8)) & 1)) std::abort();
        if (++pairs > kMaxPairs) std::abort();
    }

    // Values stored one after the other, one step of the run's walk after each.
    int since_start = 0;
    std::uint8_t slot = 0;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t len = data[pos++];
        const std::string_view value(reinterpret_cast<const char*>(data + pos), std::min(len, size - pos));
        pos += value.size();
        const UpgradeDeviceMap before = upgradeRequestGet().map;
        const bool stored = upgradeDeviceMapSet(value);
        const UpgradeDeviceMap after = upgradeRequestGet().map;
        if (stored != (value.size() == UPGRADE_MAP_SIZE)) std::abort();
        if (!stored && after != before) std::abort();
        if (stored) {
            if (after[1] != (std::uint8_t(value[1]) & UPGRADE_PON_MASK)) std::abort();
            for (std::size_t i = 0; i < UPGRADE_MAP_SIZE; ++i)
                if (i != 1 && after[i] != std::uint8_t(value[i])) std::abort();
        }
        if (upgradeMapNextOnu(&slot, &pon, &onu) == 0) {
            check_pair(pon, onu);
            if (slot != 0 || ++since_start > kMaxPairs) std::abort();
        } else {
            since_start = 0;
        }
    }
    // The walk in progress ends within what is left of 256 pairs.
    while (upgradeMapNextOnu(&slot, &pon, &onu) == 0) {
        check_pair(pon, onu);
        if (++since_start > kMaxPairs) std::abort();
    }
    return 0;
}
