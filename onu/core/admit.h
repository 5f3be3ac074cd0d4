// ONU admission steps over OAM and MPCP: the CTC version negotiation, the
// identity reads (capabilities and serial number), reset and deregistration.
#pragma once

#include <cstdint>

// What the identification step reads of an ONU.
struct OnuCapInfo {
    std::uint16_t llid;
    std::uint8_t baseMac[6];
    std::uint8_t modelId[4];
    std::uint8_t vendorId[4];
    std::uint8_t hwVer[8];
    std::uint8_t swVer[16];
    std::uint8_t llidNum;
    std::uint8_t geNum;
    std::uint8_t feNum;
    std::uint8_t potsNum;
    std::uint8_t catvNum;
    std::uint8_t ctcVer;
    std::uint8_t battery;
    std::uint32_t onuType;
};

// CTC extended attributes read at identification.
constexpr std::uint16_t CTC_LEAF_ONU_SN = 0x0001;
constexpr std::uint16_t CTC_LEAF_ONU_CAP = 0x0004;
constexpr std::uint16_t CTC_LEAF_ONU_CAP2 = 0x0007;

std::uint8_t qelOnuCapGetByLlid(std::uint16_t dev, std::uint16_t port, std::uint8_t llid,
                                OnuCapInfo* info);
std::uint8_t qelOnuSnGetByLlid(std::uint16_t dev, std::uint16_t port, std::uint8_t llid,
                               OnuCapInfo* info);
std::uint8_t qelOnuCtcCapabilities(std::uint16_t dev, std::uint16_t port, std::uint8_t llid,
                                   OnuCapInfo* info);
std::uint8_t qelOnuCapGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, OnuCapInfo* info);
// `own_busy`: the caller holds the ONU's busy flag itself (the link-up push).
std::uint8_t qelOnuSnGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, OnuCapInfo* info,
                         bool own_busy = false);

// MPCP deregistration reasons.
constexpr std::uint8_t MPCP_DEREG = 2;
constexpr std::uint8_t MPCP_NACK = 4;

std::uint8_t qelOnuRebootByDevice(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
std::uint8_t qelOnuReboot(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
std::uint8_t qelOnuDeregisterByDevice(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
std::uint8_t qelOnuDeregisterByDeviceNack(std::uint16_t dev, std::uint16_t port,
                                          std::uint16_t llid);
std::uint8_t qelOnuDeregister(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);

// The CTC version negotiation of one LLID (OnuResultCode).
std::uint8_t qelOnuCtcVerNego(std::uint8_t dev, std::uint8_t port, std::uint8_t llid);
// The version chosen from the ONU's organisation-specific TLV of length len
// (the bytes from the TLV's type on); 0 when it names none.
std::uint8_t qelOnuCtcVerChoose(const std::uint8_t* tlv, std::uint16_t len);
