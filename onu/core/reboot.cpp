// Taking an ONU off the PON: a CTC reset over OAM, or an MPCP
// deregistration of one LLID or of every link of an ONU.
#include "chip/olt_ops.h"
#include "onu/core/admit.h"
#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "system/syslog.h"

namespace {

constexpr std::uint16_t CTC_LEAF_RESET = 0x0001;

bool bad_place(std::uint16_t dev, std::uint16_t port) { return dev != 0 || port > 3; }

std::uint8_t dereg(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                   std::uint8_t reason) {
    if (bad_place(dev, port)) return ONU_RSP_OFFLINE;
    olt_mpcp_dereg_llid_set(dev, port, llid, reason);
    return ONU_RSP_OK;
}

}  // namespace

std::uint8_t qelOnuRebootByDevice(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    static constexpr char kName[] = "qelOnuRebootByDevice";
    if (bad_place(dev, port)) return 1;
    const int slot = dev / 2 + 1, pon = (dev & 1) * 4 + port + 1;
    std::uint8_t frame[OAM_FRAME_BUF];
    if (epon_build_ctc_oam_header(dev, port, OAM_OP_SET_REQ, frame) != 0) {
        qelSyslog(7, "(%s) slot-%d oltId-%d llid-%d Building packet error...", kName, slot, pon,
                  llid);
        return 1;
    }
    std::size_t len = CTC_OAM_HEAD_LEN;
    len += oam_put_desc(frame + len, OAM_BR_EXT_ACTION, CTC_LEAF_RESET);
    frame[len++] = 0;  // the action carries no value
    const std::int32_t rc = olt_app_oam_send(dev, port, llid, frame, std::uint16_t(len));
    if (rc != 0) {
        qelSyslog(7, "(%s) slot-%d oltId-%d llid-%d Send oam error-%d...", kName, slot, pon, llid,
                  int(rc));
        return 1;
    }
    return 0;
}

// A failed reset, or one with no online LLID to go to, is reported as 1.
std::uint8_t qelOnuReboot(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    if (slot != 0 || pon > 3 || onu >= ONU_PER_PON) return 1;
    if (qelOnuCtcVer(slot, pon, onu) == 0) return 1;
    const OnuLinkRecord* first = onuCfg[pon][onu].firstLink;
    if (!first) return 1;
    const std::uint16_t dev = std::uint16_t(slot * 2 + pon / 4), port = pon % 4;
    const std::uint16_t llid = first->llid & 0xFF;
    if (qelGetLlidIndex(dev, port, llid) == 255) return 1;
    return qelOnuRebootByDevice(dev, port, llid);
}

std::uint8_t qelOnuDeregisterByDevice(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    return dereg(dev, port, llid, MPCP_DEREG);
}

std::uint8_t qelOnuDeregisterByDeviceNack(std::uint16_t dev, std::uint16_t port,
                                          std::uint16_t llid) {
    return dereg(dev, port, llid, MPCP_NACK);
}

// Links without an LLID are skipped: there is nothing to ask the chip for.
std::uint8_t qelOnuDeregister(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    if (slot != 0 || pon > 3 || onu >= ONU_PER_PON) {
        qelSyslog(7, "onu(%d-%d-%d) %s input parameter error..", slot + 1, pon + 1, onu + 1,
                  "qelOnuDeregister");
        return ONU_RSP_BAD_VALUE;
    }
    if (!qelOnuStateGet(slot, pon, onu)) return ONU_RSP_OFFLINE;
    const std::uint16_t dev = std::uint16_t(slot * 2 + pon / 4), port = pon % 4;
    for (const OnuLinkRecord* l = onuCfg[pon][onu].firstLink; l;) {
        const OnuLinkRecord* next = l->next;
        if (l->llid != LLID_NONE) olt_mpcp_dereg_llid_set(dev, port, l->llid, MPCP_DEREG);
        l = next;
    }
    return ONU_RSP_OK;
}
