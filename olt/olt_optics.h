// The PON ports' optical modules: identification from the module's page and
// live measurements through the chip's optical power monitoring.
#pragma once

#include <cstdint>

struct OltSfpInfo {
    std::uint8_t present;  // 1 when the module answered
    char vendorName[17];
    std::uint8_t vendorOui[3];
    char partNumber[17];
    char revision[5];
    char serialNumber[17];
    char dateCode[8];
};

// 0 (also without a module); 1 bad parameters or a failed read.
int qelOltSFPInfoGet(std::uint8_t slot, std::uint8_t pon, OltSfpInfo* out);
// Degrees C, V, mA, dBm, dBm; any output may be null. Without an LLID the
// first link of the PON's first online ONU is measured. 0, or 1 on bad
// parameters or a chip failure (no output written then).
int qelOltOpticalPowerGet(std::uint8_t slot, std::uint8_t pon, const std::uint16_t* llid,
                          float* temperature, float* voltage, float* bias, float* txPower,
                          float* rxPower);

