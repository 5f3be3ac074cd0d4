// The ONU core's services that the chip channel calls, handed to the
// chip's receivers.
#include "onu/core/ctc_oam.h"

#include "chip/event.h"
#include "chip/pon_pkt.h"
#include "chip/receivers.h"
#include "olt/olt_optics.h"
#include "olt/receivers.h"
#include "onu/core/llid.h"
#include "onu/core/tables.h"

namespace {

// The LLID of the first link of the PON's first online ONU, for the optics
// measurement; 0xFFFF when there is none.
std::uint16_t first_online_llid(std::uint8_t, std::uint8_t pon) {
    if (pon >= ONU_PON_NUM) return LLID_NONE;
    for (const OnuCfgEntry& onu : onuCfg[pon]) {
        const auto bind = (onu.flags.load() & ONU_FLAG_BIND_MASK) >> ONU_FLAG_BIND_SHIFT;
        if (bind == ONU_BIND_ONLINE && onu.firstLink) return onu.firstLink->llid;
    }
    return LLID_NONE;
}

}  // namespace

void onu_core_chip_register() {
    chip_receivers.cs_ctc_oam_add_device = cs_ctc_oam_add_device;
    chip_receivers.cs_ctc_oam_remove_device = cs_ctc_oam_remove_device;
    chip_receivers.epon_drv_llid_link_update = epon_drv_llid_link_update;
    chip_receivers.epon_drv_llid_lao_alarm = epon_drv_llid_lao_alarm;
    chip_receivers.epon_drv_llid_lol_alarm = epon_drv_llid_lol_alarm;
    ChipReceivers& r = chip_receivers;
    r.epon_dump_ctc_oam_packet = epon_dump_ctc_oam_packet;
    r.qelOnuCtcVerNegoRsp = qelOnuCtcVerNegoRsp;
    r.qel_oam_event_process = qel_oam_event_process;
    r.cs_ctc_oam_process = cs_ctc_oam_process;
    r.cs_qel_oam_process = cs_qel_oam_process;
    r.cs_tk_oam_process = cs_tk_oam_process;
    r.qelGetOnuIdByLlid = qelGetOnuIdByLlid;
    r.qelOnuCfgUniCountGet = qelOnuCfgUniCountGet;
    r.qelLlidCfgMacGet = qelLlidCfgMacGet;
    olt_receivers.first_online_llid = first_online_llid;
}
