// The PON's packet filters: upstream deny rules for DHCP, NetBIOS, EOC MME
// and RTK loopback frames in the system's ACL ids, and their show.
#include <cstdio>
#include <cstring>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "olt/cls_rule.h"
#include "olt/olt_db.h"
#include "onu/core/oam_record.h"

namespace {

constexpr std::uint16_t kLlidAll = 0xFFFF;
constexpr std::uint8_t kDeny = 254;
constexpr std::uint8_t kPrecedence = 4;

}  // namespace

// Turns filter number `filter` on or off for the PON the session's mode is at;
// cfg.pktFilter[filter] holds the filter's index into cfg.acl, and olt_pkt_filter_on decides from
// it whether the filter counts as on. Turning on a filter that is already on, or off one that is
// already off, returns 0 and touches neither the hardware nor the configuration.
int qelCliOltPktFilterSet(CliSession* session, int filter, int value) {
    const CliPos pos = qelCliPosGet(session);
    // The filter number must lie in 0 to OLT_PKT_FILTERS - 1, as it indexes both pktFilter and
    // OLT_PKT_FILTER_TABLE.
    if (!qelCliPonPosValid(pos.slot, pos.pon) || filter < 0 || filter >= OLT_PKT_FILTERS) {
        CLI_EXT_WriteStrLine(session, ONU_RSP_STRING[ONU_RSP_BAD_VALUE]);
        return CLI_ERR_SILENT;
    }
    // The session position is 1-based, while the device lookup and oltCfg take 0-based slot and
    // PON.
    const auto pon = std::uint8_t(pos.pon - 1);
    const std::uint16_t device = olt_pon_device(std::uint8_t(pos.slot - 1), pon);
    OltPonCfg& cfg = oltCfg[pos.slot - 1].pon[pon];
    std::uint8_t& state = cfg.pktFilter[filter];
    if (value) {
        if (olt_pkt_filter_on(state)) return 0;
        std::uint8_t id = 0;
        // The ACL id comes back 1-based, so it is stored at cfg.acl[id - 1].
        if (qelOltAclValidIdGet(session, &id) != 0)
            return CLI_EXT_WriteStrLine(session, "enable packet filter failed.");
        EssClsRule r;
        qelInitEssClsT(&r);
        r.bind_llid = kLlidAll;
        r.bind_port = olt_pon_port(pon);
        r.direction = 0;
        r.precedence = kPrecedence;
        r.forward = kDeny;
        const OltPktFilter& f = OLT_PKT_FILTER_TABLE[filter];
        // A table entry with a nonzero source port matches that single L4 source port (low and
        // high equal); any other entry matches on its EtherType.
        if (f.srcPort) {
            r.l4Sel = 2;
            r.srcPortHigh = r.srcPortLow = f.srcPort;
        } else {
            r.etherTypeUnset = 0;
            r.etherType = f.etherType;
        }
        // The rule and the state are written only after the hardware add succeeds, so a failed add
        // leaves the configuration as it was.
        if (ess_cls_add(device, &r) != 0)
            return CLI_EXT_WriteStrLine(session, "enable packet filter failed.");
        cfg.acl[id - 1].rule = r;
        cfg.acl[id - 1].used = 1;
        state = std::uint8_t(id - 1);
        return 0;
    }
    if (!olt_pkt_filter_on(state)) return 0;
    AclSlot& slot = cfg.acl[state];
    // The hardware entry is found through the entry saved in the slot's rule; on failure the slot
    // and the state stay as they were.
    if (ess_cls_del(device, slot.rule.entry) != 0)
        return CLI_EXT_WriteStrLine(session, "disable packet filter failed.");
    // Zeroing the whole slot also clears its used flag, which frees the ACL id.
    std::memset(&slot, 0, sizeof slot);
    state = 0;
    return 0;
}

// These four commands are fixed wrappers for table entries 0 to 3.
int qelCliOltPktFilterDHCPAdminSet(CliSession* session, int value) {
    return qelCliOltPktFilterSet(session, 0, value);
}
int qelCliOltPktFilterNetbiosAdminSet(CliSession* session, int value) {
    return qelCliOltPktFilterSet(session, 1, value);
}
int qelCliOltPktFilterEOCMMEAdminSet(CliSession* session, int value) {
    return qelCliOltPktFilterSet(session, 2, value);
}
int qelCliOltPktFilter8036RtkLBAdminSet(CliSession* session, int value) {
    return qelCliOltPktFilterSet(session, 3, value);
}

// Unlike the setter, this takes the slot and PON as typed. A type of 0 shows every filter and ends
// with a blank line; a type n from 1 to OLT_PKT_FILTERS shows only entry n - 1.
int qelCliOltPktFilterShow(CliSession* session, int slot, int pon, int type) {
    if (!qelCliPonPosValid(slot, pon) || type < 0 || type > OLT_PKT_FILTERS) {
        CLI_EXT_WriteStrLine(session, ONU_RSP_STRING[ONU_RSP_BAD_VALUE]);
        return CLI_ERR_SILENT;
    }
    char line[128];
    std::snprintf(line, sizeof line,
                  "=================== SLOT %d OLT %d Packet Filter=================== ", slot, pon);
    int rc = CLI_EXT_WriteStrLine(session, line);
    const OltPonCfg& cfg = oltCfg[slot - 1].pon[pon - 1];
    const int first = type ? type - 1 : 0, last = type ? type - 1 : OLT_PKT_FILTERS - 1;
    // The loop stops as soon as a write returns CLI_ERR_SILENT.
    for (int f = first; f <= last && rc != CLI_ERR_SILENT; ++f)
        rc = qelCliPrintLine(session, " %s : %s", OLT_PKT_FILTER_TABLE[f].shown,
                             olt_pkt_filter_on(cfg.pktFilter[f]) ? "enable" : "disable");
    if (type == 0 && rc != CLI_ERR_SILENT) rc = CLI_EXT_WriteStrLine(session, "\r\n");
    return rc;
}

