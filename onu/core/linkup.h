// The link-up push: what an ONU link gets when it has been identified and
// bound (version strings, default SLA, template or default configuration,
// loopback alarms, the link's own configuration file, management address),
// and the removal of an ONU's stored link files.
#pragma once

#include <cstdint>

// 0 pushed (or a non-CTC ONU sent away), 1 the configuration was not loaded.
int qelOnuLinkUpHandle(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link);
// 0 downloaded and the link's file replayed; 1 no such link or the download
// returned 1.
int qelOnuLinkConfigLoad(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                         std::uint8_t link);
// The default SLA and the template or default download; 0 or the download's
// result, 1 no such link.
int qelOnuLinkConfigInit(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                         std::uint8_t link);
// Removes the link files of all eight links of the ONU: 0, or 1 for bad
// arguments.
std::uint8_t qelOnuConfigDel(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
// Deregisters the MAC on whichever PON holds it: 0 accepted, 1 none did.
std::uint8_t qelAllOltDeregisterOnuMac(const std::uint8_t* mac);
