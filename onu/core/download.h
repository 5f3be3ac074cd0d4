// The configuration push of a whole ONU: a template's settings, or the
// default configuration of the system template, sent as one burst of CTC set
// requests without waiting for answers, and written to the ONU's cache.
#pragma once

#include <cstdint>

// OnuResultCode: 3 every request went out, 4 a request could not be sent,
// 1 offline (or no cache: the ONU is reset), 5 no header, 7 not CTC.
std::uint8_t qelOnuTempletCfgDownLoad(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint16_t templ);
std::uint8_t qelOnuDefaultCfgDownLoad(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
