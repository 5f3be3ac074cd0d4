// ONU state queries.
#include "onu/core/state.h"

#include <array>
#include <cstring>

#include "onu/core/model.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

namespace {


// Only slot 0 exists. PONs 0-3 and ONU ids 0-63 index onuCfg directly.
bool in_range(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    return slot == 0 && pon < ONU_PON_NUM && onu < ONU_PER_PON;
}

// Entry of an ONU, or null out of range; the unchecked queries read through it.
OnuCfgEntry* onu_of(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    return in_range(slot, pon, onu) ? &onuCfg[pon][onu] : nullptr;
}

// Out of range this reads 0, so every query built on it answers offline, no links, CTC version 0
// and no UNIs.
std::uint32_t link_status(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    const OnuCfgEntry* e = onu_of(slot, pon, onu);
    return e ? e->linkStatus.load() : 0;
}

// Only device 0 exists. The port is the same 0-3 index as a PON, and an LLID below 64 is its own
// row in llidCfg.
LlidCfgEntry* llid_of(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    return dev == 0 && port < ONU_PON_NUM && llid < ONU_PER_PON ? &llidCfg[port][llid] : nullptr;
}

// Atomic OR and AND touch only `bits`, so writers of other bits in the same word at the same time
// are never undone.
void update_bits(std::atomic<std::uint32_t>& w, std::uint32_t bits, bool set) {
    if (set) w.fetch_or(bits);
    else w.fetch_and(~bits);
}

}  // namespace

// Every bit from 24 up is a link, so any online link makes the ONU online: 0x02000000 (link 1
// only) shifts to 2, which answers 1.
std::uint8_t qelOnuStateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    return (link_status(slot, pon, onu) >> ONU_LS_ONLINE_SHIFT) != 0;
}

std::uint8_t qelOnuLinkStateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t link) {
    // The bitmap has one bit per link in bits 24-31, so links 8 and up have no bit.
    if (link >= ONU_LINK_MAX) return 0;
    // For example, link 2 reads bit 26.
    return (link_status(slot, pon, onu) >> (ONU_LS_ONLINE_SHIFT + link)) & 1;
}

std::uint8_t qelOnuLinkStateSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t link, std::uint8_t on) {
    OnuCfgEntry* e = onu_of(slot, pon, onu);
    if (!e || link >= ONU_LINK_MAX) return 1;
    // Only this link's bit changes; the CTC version, UNI and POTS fields stay as they were.
    update_bits(e->linkStatus, 1u << (ONU_LS_ONLINE_SHIFT + link), on != 0);
    return 0;
}

std::uint8_t qelOnuOpStateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    const OnuCfgEntry* e = onu_of(slot, pon, onu);
    // 1 means idle: the ONU is in range and its BUSY flag is clear. An ONU out of range answers 0.
    return e && !(e->flags.load() & ONU_FLAG_BUSY);
}

std::uint8_t qelOnuOpStateSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t idle) {
    OnuCfgEntry* e = onu_of(slot, pon, onu);
    if (!e) return 1;
    // An `idle` of 0 sets BUSY, and any non-zero value clears it.
    update_bits(e->flags, ONU_FLAG_BUSY, idle == 0);
    return 0;
}

std::uint8_t qelOnuCtcSupport(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    // 1 (no) when no CTC version is recorded, which includes an ONU out of range; 0 (yes) for any
    // non-zero version.
    return qelOnuCtcVer(slot, pon, onu) == 0;
}

std::uint8_t qelOnuTkSupport(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    const OnuCfgEntry* e = onu_of(slot, pon, onu);
    // 0 (yes) only when the entry exists and carries the TK flag.
    return !(e && (e->flags.load() & ONU_FLAG_TK));
}

std::uint8_t qelOnuGetFwByCTC(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    const OnuCfgEntry* e = onu_of(slot, pon, onu);
    return !(e && (e->flags.load() & ONU_FLAG_FW_BY_CTC));
}

std::uint8_t qelOnuCtcVer(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    return std::uint8_t(link_status(slot, pon, onu) & ONU_LS_CTC_MASK);
}

std::uint32_t qelOnuTypeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    const OnuCfgEntry* e = onu_of(slot, pon, onu);
    return e ? get_be32(e->modelId) : 0;
}

std::uint8_t qelOnuUniNum(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    // The uint8 cast drops the online bitmap above bit 23, leaving bits 16-23.
    return std::uint8_t(link_status(slot, pon, onu) >> ONU_LS_UNI_SHIFT);
}

std::uint8_t qelOnuPotsNum(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    // A 2-bit field, so the count is 0-3.
    return (link_status(slot, pon, onu) >> ONU_LS_POTS_SHIFT) & 3;
}

std::uint8_t qelOnuCatvNum(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    // The CATV bit of the link status decides first. Otherwise the model table does, and an
    // unknown model gives 0.
    if (link_status(slot, pon, onu) & ONU_LS_CATV) return 1;
    const OnuModel* m = onu_model_find(qelOnuTypeGet(slot, pon, onu));
    return m && m->catv ? 1 : 0;
}

std::uint8_t qelOnuIgmpModeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t* mode) {
    const OnuCfgEntry* e = onu_of(slot, pon, onu);
    // The cache is null until qelOnuCfgInit attaches one, and it stays null when that allocation
    // failed; both give 1.
    if (!mode || !e || !e->cache) return 1;
    *mode = std::uint8_t((e->cache->first & ONU_CACHE_IGMP_MASK) >> ONU_CACHE_IGMP_SHIFT);
    return 0;
}

std::uint16_t qelGetLlidByOnuId(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    const OnuCfgEntry* e = onu_of(slot, pon, onu);
    if (!e) return LLID_NONE;
    // The first record on the list with an LLID, so a first link without one falls through to the
    // extra links.
    for (const OnuLinkRecord* r = e->firstLink; r; r = r->next)
        if (r->llid != LLID_NONE) return r->llid;
    return LLID_NONE;
}

std::uint8_t qelGetOnuIdByLlid(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    const LlidCfgEntry* e = llid_of(dev, port, llid);
    if (!e) return 255;
    // The low 16 bits hold the ONU id. ONU_ID_NONE maps to 255, and any other id keeps its low
    // byte.
    const std::uint32_t id = e->state.load() & LLID_ONU_MASK;
    return id == ONU_ID_NONE ? 255 : std::uint8_t(id);
}

std::uint8_t qelGetLlidIndex(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    const LlidCfgEntry* e = llid_of(dev, port, llid);
    // The answer is the LLID itself, which is below 64 and so fits the byte.
    return e && (e->state.load() & LLID_ONLINE) ? std::uint8_t(llid) : 255;
}

void qelOnuSendPktFlagFree(std::uint16_t dev, std::uint16_t port, std::uint16_t llid, const char*,
                           int) {
    // Clears only the pending flag, atomically. The caller name and line are not used.
    if (LlidCfgEntry* e = llid_of(dev, port, llid)) e->state.fetch_and(~LLID_OAM_PENDING);
}

std::uint8_t qelGetLinkCfg(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                           std::uint8_t link, OnuLinkRecord** found) {
    static const char* const fn = "qelGetLinkCfg";
    OnuCfgEntry* e = onu_of(slot, pon, onu);
    if (!e || link >= ONU_LINK_MAX || !found) {
        qelSyslog(7, "(%s) Bad parameters. \n", fn);
        return 1;
    }
    const std::uint32_t bitmap = e->linkStatus.load() >> ONU_LS_ONLINE_SHIFT;
    if (!((bitmap >> link) & 1)) {
        qelSyslog(7, "(%s) Slot %d olt %d onu %d link %d is not exist. link status:%#x\n", fn,
                  slot + 1, pon + 1, onu + 1, link + 1, bitmap);
        return 1;
    }
    OnuLinkRecord* first = e->firstLink;
    if (!first) {
        qelSyslog(7, "(%s) Slot %d olt %d onu %d is not exist.\n", fn, slot + 1, pon + 1, onu + 1);
        return 1;
    }
    // Link 0 is the first record itself, so no MAC search is needed.
    if (link == 0) {
        *found = first;
        return 0;
    }
    std::uint8_t want[6];
    std::memcpy(want, first->mac, 6);
    // Link n's MAC is the first link's MAC plus n in its low 24 bits. For ..:12:34:FF and link 2,
    // 0x1234FF + 2 = 0x123501 gives 12:35:01. A carry out of 24 bits is dropped, and bytes 0-2
    // stay the same.
    const std::uint32_t low = ((std::uint32_t(want[3]) << 16) | (want[4] << 8) | want[5]) + link;
    want[3] = std::uint8_t(low >> 16);
    want[4] = std::uint8_t(low >> 8);
    want[5] = std::uint8_t(low);
    // Extra links are matched by MAC, not by their place in the list.
    for (OnuLinkRecord* r = first->next; r; r = r->next)
        if (std::memcmp(r->mac, want, 6) == 0) {
            *found = r;
            return 0;
        }
    qelSyslog(7,
              "(%s) Slot %d olt %d onu %d link %d is not exist. link "
              "mac:%02x:%02x:%02x:%02x:%02x:%02x\n",
              fn, slot + 1, pon + 1, onu + 1, link + 1, want[0], want[1], want[2], want[3],
              want[4], want[5]);
    return 1;
}

std::uint8_t qelOnuCfgUniCountGet(std::uint16_t port, std::uint8_t onu_id) {
    // Slot 0 is assumed, and the port is used as the PON.
    return port < ONU_PON_NUM ? qelOnuUniNum(0, std::uint8_t(port), onu_id) : 0;
}

void qelLlidCfgMacGet(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                      std::uint8_t mac[6]) {
    const LlidCfgEntry* e = llid_of(device, port, llid);
    // Zeros when the device, port or LLID is out of range.
    if (e) std::memcpy(mac, e->mac, 6);
    else std::memset(mac, 0, 6);
}
