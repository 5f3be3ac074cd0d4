// What the OLT layer hands to the layers above it. Each owner sets its own
// fields when it starts, before the chip's events flow; a null receiver
// drops the step (or reads as stated below).
#pragma once

#include <cstdint>

struct OltReceivers {
    // The LLID table's service-initialisation state (0 never registered, 1
    // rules due, 2 built) and distance, kept by ONU management.
    std::uint8_t (*ess_init_get)(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
    void (*ess_init_set)(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                         std::uint8_t state);
    void (*dist_set)(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                     std::uint16_t rtt);
    // The switch side's DHCP snooping state byte and IGMP mode byte (0
    // snooping, 1 proxy, 2 CTC, 3 disable). Without it both read 0.
    void (*kpx_dhcpsn_igmp_en_get)(std::uint8_t* dhcp, std::uint8_t* igmp);
    // The LLID of the first link of the PON's first online ONU, or 0xFFFF
    // (the ONU side).
    std::uint16_t (*first_online_llid)(std::uint8_t slot, std::uint8_t pon);
};
extern OltReceivers olt_receivers;
