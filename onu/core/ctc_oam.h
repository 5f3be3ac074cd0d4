// Processing of the extended OAM frames ONUs send back, and the CTC OAM
// services of the ONU core that the chip channel calls.
#pragma once

#include <cstdint>

#include "onu/core/oam_frame.h"
#include "onu/core/state.h"

// Told of every chip that registers or is lost on the management channel.
int cs_ctc_oam_add_device(std::uint32_t device);
int cs_ctc_oam_remove_device(std::uint32_t device);

// Hands the services the chip channel calls (chip events, OAM frames, the
// LLID lookups of the DHCP path) to the chip's receivers; the start-up calls
// it before the chip channel starts.
void onu_core_chip_register();

struct PortPacketDesc;

// Processors of received OAM frames by OAMPDU code and OUI.
void qelOnuCtcVerNegoRsp(std::uint8_t device, PortPacketDesc* desc);
void qel_oam_event_process(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                           std::uint8_t* frame, std::uint32_t len);

// Dispatchers of code-0xFE frames by OUI: the frame from its destination
// address on and its length.
void cs_ctc_oam_process(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                        std::uint8_t* frame, std::uint32_t len);
void cs_qel_oam_process(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                        std::uint8_t* frame, std::uint32_t len);
void cs_tk_oam_process(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                       std::uint8_t* frame, std::uint32_t len);

// Answer processors: the frame and its length less the 22-byte head.
#define OAM_RSP_ARGS                                                                       \
    std::uint16_t device, std::uint16_t port, std::uint16_t llid, std::uint8_t* frame, \
        std::uint32_t len
void cs_ctc_oam_proc_var_rsp(OAM_RSP_ARGS);
void cs_qel_oam_proc_var_rsp(OAM_RSP_ARGS);
void cs_tk_oam_proc_var_rsp(OAM_RSP_ARGS);
void cs_ctc_oam_proc_set_rsp(OAM_RSP_ARGS);
void cs_qel_oam_proc_set_rsp(OAM_RSP_ARGS);
void cs_tk_oam_proc_set_rsp(OAM_RSP_ARGS);
void cs_ctc_oam_proc_dba_rsp(OAM_RSP_ARGS);
// Authentication and software-download answers.
void cs_ctc_oam_proc_auth_req_rsp(OAM_RSP_ARGS);
void cs_ctc_oam_proc_upgrade_rsp(OAM_RSP_ARGS);
void cs_tk_oam_proc_upgrade_rsp(OAM_RSP_ARGS);
#undef OAM_RSP_ARGS

// Why a received answer was dropped; counted per reason.
enum class OamDrop : std::uint8_t {
    Short,         // shorter than the head
    Opcode,        // an opcode nobody processes
    Truncated,     // a TLV runs past the frame
    NoContainer,   // no variable container where one was needed
    Unmatched,     // no waiting request matches it
    Malformed,     // its fixed fields are not those of its kind
    Count
};
std::uint64_t oam_rx_drop_count(OamDrop reason);
// The one exit of a dropped answer: counted, and noted in the module log.
void oam_rx_drop(OamDrop why, std::uint16_t port, std::uint16_t llid);
