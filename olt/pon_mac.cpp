// PON port MAC addresses.
#include "olt/pon_mac.h"

#include <cstring>

#include "platform/host/bytes.h"

// Stays zero until olt_pon_mac_derive fills it.
std::uint8_t pon_mac_addr[1][OLT_PON_PER_DEV * 6];

int olt_pon_mac_get_by_mem(std::uint16_t device, std::uint16_t port, std::uint8_t* out) {
    if (device != 0 || port >= OLT_PON_PER_DEV || !out) return 2;
    std::memcpy(out, &pon_mac_addr[device][port * 6], 6);
    return 0;
}

void olt_pon_mac_derive(std::uint16_t device, const std::uint8_t sys_mac[6]) {
    if (device != 0) return;
    // Bytes 0-3 are copied unchanged and only the last two are incremented. For example, a system
    // MAC ending 12:FF gives port 0 an address ending 13:00.
    const std::uint16_t v = get_be16(sys_mac + 4);
    for (int p = 0; p < OLT_PON_PER_DEV; ++p) {
        std::uint8_t* m = &pon_mac_addr[device][p * 6];
        std::memcpy(m, sys_mac, 4);
        put_be16(m + 4, std::uint16_t(v + p + 1));
    }
}
