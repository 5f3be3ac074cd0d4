// CTC OAM services of the ONU core that the chip channel calls.
#pragma once

#include <cstdint>

// Told of every chip that registers or is lost on the management channel.
int cs_ctc_oam_add_device(std::uint32_t device);
int cs_ctc_oam_remove_device(std::uint32_t device);

struct PortPacketDesc;

// Prints the frame while OAM debugging is on; never fails, never changes it.
void epon_dump_ctc_oam_packet(const char* title, const std::uint8_t* frame, std::uint32_t len);

// Processors of received OAM frames by OAMPDU code and OUI.
void qelOnuCtcVerNegoRsp(std::uint8_t device, PortPacketDesc* desc);
void qel_oam_event_process(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                           std::uint8_t* frame, std::uint32_t len);
void cs_ctc_oam_process(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                        std::uint8_t* frame, std::uint32_t len);
void cs_qel_oam_process(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                        std::uint8_t* frame, std::uint32_t len);
void cs_tk_oam_process(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                       std::uint8_t* frame, std::uint32_t len);

// The ONU id bound to the LLID, 255 when none.
std::uint8_t qelGetOnuIdByLlid(std::uint16_t device, std::uint16_t port, std::uint16_t llid);
// The UNI count of the ONU's onuCfg entry (slot 0), 0 for no such ONU.
std::uint8_t qelOnuCfgUniCountGet(std::uint16_t port, std::uint8_t onu_id);
// The LLID's MAC address from its llidCfg entry; zeros when unknown.
void qelLlidCfgMacGet(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                      std::uint8_t mac[6]);
