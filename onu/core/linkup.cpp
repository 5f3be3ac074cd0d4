// The link-up push of an identified ONU link.
#include "onu/core/linkup.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chip/olt_ops.h"
#include "onu/core/admit.h"
#include "onu/core/alarm.h"
#include "onu/core/download.h"
#include "onu/core/link_cfg.h"
#include "onu/core/neighbours.h"
#include "onu/core/oam_record.h"
#include "onu/core/receivers.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/core/template.h"
#include "onu/core/timeline.h"
#include "onu/core/tk_probe.h"
#include "platform/host/host.h"
#include "system/syslog.h"

namespace {

// The refused count is a 2-bit field: three non-CTC link-ups are deregistered, and the fourth goes
// on to configuration.
constexpr int kRefusedMax = 3;  // non-CTC link-ups sent away before one is configured
constexpr std::uint32_t kRefusedMask = 3u << ONU_LS_REFUSED_SHIFT;
constexpr std::uint32_t kVoiceUnknown = 0x0FFFFF00u;  // bits 8-27, ten states of 3

// Atomic or/and keep other flag bits that change at the same time.
void flag_set(OnuCfgEntry& e, std::uint32_t bit, bool on) {
    if (on) e.flags.fetch_or(bit);
    else e.flags.fetch_and(~bit);
}

// A version text without the leading zero bytes of its field, cut to the
// destination with its terminating NUL.
void version_copy(char* to, std::size_t size, const std::uint8_t* from, std::size_t len) {
    // For example, {0, 0, 'V', '1', 0, 'x'} becomes "V1": leading zeros are skipped and copying
    // stops at the first zero after the text.
    std::size_t i = 0;
    while (i < len && from[i] == 0) ++i;
    std::size_t n = 0;
    for (; i < len && n + 1 < size && from[i]; ++i) to[n++] = char(from[i]);
    to[n] = 0;
}

// The vendor-extension revision: what the link's LLID probe found at its
// admission, or asked now when it has none.
std::uint8_t fw_revision(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                         std::uint8_t* count, std::uint8_t* rev) {
    OnuLinkRecord* r = nullptr;
    // The probe result is used only when the link record exists and its LLID is in range. Pending,
    // None or no record all lead to a fresh query.
    if (qelGetLinkCfg(slot, pon, onu, link, &r) == 0 && r->llid < ONU_PER_PON) {
        switch (onu_tk_probe_take(pon, r->llid, count, rev)) {
        case TkProbe::Answered: return ONU_RSP_OK;
        case TkProbe::TimedOut: return ONU_RSP_TIMEOUT;
        case TkProbe::Pending:
        case TkProbe::None: break;
        }
    }
    return qelOnuTkFwRevGet(slot, pon, onu, count, rev);
}

// The vendor-extension revision, else the serial number, fills the version
// strings of an ONU that has none.
void version_strings(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link,
                     OnuCfgEntry& e) {
    static constexpr char fn[] = "qelOnuLinkUpHandle";
    std::uint8_t count = 0, rev[TK_FW_REV_MAX] = {};
    // On success the ONU is marked TK. An existing software version is kept and marked FW_BY_CTC;
    // otherwise count 3 with rev {1, 0x2a, 3} builds "V1.2a.3", cut to fit with its NUL.
    if (fw_revision(slot, pon, onu, link, &count, rev) == ONU_RSP_OK) {
        flag_set(e, ONU_FLAG_TK, true);
        if (e.swVer[0] != 0) {
            flag_set(e, ONU_FLAG_FW_BY_CTC, true);
            return;
        }
        std::string v = "V";
        char hex[8];
        for (int i = 0; i < count && i < int(sizeof rev); ++i) {
            std::snprintf(hex, sizeof hex, i ? ".%x" : "%x", rev[i]);
            v += hex;
        }
        std::memset(e.swVer, 0, sizeof e.swVer);
        std::memcpy(e.swVer, v.data(), std::min(v.size(), sizeof e.swVer - 1));
        qelSyslog(7, "[%s:%d]ONU(%d-%d-%d) version : %s %s\r\n", fn, __LINE__, slot + 1, pon + 1,
                  onu + 1, e.swVer, "");
        return;
    }
    // When the revision read fails, the serial number is read only if no software version is set.
    // ONU_FLAG_BUSY is held around that read.
    if (e.swVer[0] != 0) return;
    flag_set(e, ONU_FLAG_BUSY, true);
    OnuCapInfo sn{};
    if (qelOnuSnGet(slot, pon, onu, &sn, true) == ONU_RSP_OK) {
        version_copy(e.swVer, sizeof e.swVer, sn.swVer, sizeof sn.swVer);
        version_copy(e.hwVer, sizeof e.hwVer, sn.hwVer, sizeof sn.hwVer);
        char sw[sizeof sn.swVer + 1] = {};
        std::memcpy(sw, sn.swVer, sizeof sn.swVer);
        qelSyslog(7, "[%s:%d]ONU(%d-%d-%d) version : %s %s\r\n", fn, __LINE__, slot + 1, pon + 1,
                  onu + 1, e.swVer, sw);
    }
    flag_set(e, ONU_FLAG_BUSY, false);
}

// The lowest existing user template bound to the ONU's model or vendor id.
std::uint16_t matching_template(const OnuCfgEntry& e) {
    // The four id bytes are packed big-endian for comparison with the template fields.
    const std::uint32_t model = std::uint32_t(e.modelId[0]) << 24 | e.modelId[1] << 16 |
                                e.modelId[2] << 8 | e.modelId[3];
    const std::uint32_t vendor = std::uint32_t(e.vendorId[0]) << 24 | e.vendorId[1] << 16 |
                                 e.vendorId[2] << 8 | e.vendorId[3];
    // Template 0 is never matched. Only templates with capacitySet 1 are considered, and a zero id
    // in a template matches nothing.
    for (std::uint16_t id = 1; id < ONU_TEMPLATE_COUNT; ++id) {
        const OnuTemplate* t = onu_template(id);
        if (!t || t->capacitySet != 1) continue;
        if ((t->modelId != 0 && t->modelId == model) || (t->venderId != 0 && t->venderId == vendor))
            return id;
    }
    return 0;
}

}  // namespace

// A template is chosen in this order: the ONU's own (upper flag bits), a model or vendor match,
// the apply-to-all template, then the default. The SLA default's result is ignored. Only
// ONU_RSP_OFFLINE returns 1; other download results are returned as they are, after loopback
// alarms are enabled on each UNI up to ONU_UNI_MAX.
int qelOnuLinkConfigInit(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                         std::uint8_t link) {
    if (slot != 0 || pon >= ONU_PON_NUM || onu >= ONU_PER_PON) return 1;
    OnuCfgEntry& e = onuCfg[pon][onu];
    std::uint16_t t = std::uint16_t(e.flags >> ONU_FLAG_TEMPLATE_SHIFT);
    OnuLinkRecord* r = nullptr;
    if (qelGetLinkCfg(slot, pon, onu, link, &r) != 0) return 1;
    qelLinkSlaDefault(slot, pon, onu, link, &r);
    std::uint8_t d;
    if (t != 0) {
        d = qelOnuTempletCfgDownLoad(slot, pon, onu, t);
    } else if ((t = matching_template(e)) != 0) {
        // The matched template becomes the ONU's; its download's result
        // counts and its loopback alarms are enabled like the others'.
        std::uint32_t old = e.flags.load();
        // The CAS keeps the low 16 bits and replaces the upper bits with the template id, retrying
        // whenever a concurrent change intervened.
        while (!e.flags.compare_exchange_weak(
            old, (old & 0xFFFFu) | (std::uint32_t(t) << ONU_FLAG_TEMPLATE_SHIFT))) {
        }
        d = qelOnuTempletCfgDownLoad(slot, pon, onu, t);
    } else if (const std::uint16_t all = onu_template_apply2all()) {
        d = qelOnuTempletCfgDownLoad(slot, pon, onu, all);
    } else {
        d = qelOnuDefaultCfgDownLoad(slot, pon, onu);
    }
    if (d == ONU_RSP_OFFLINE) return 1;
    const int unis = qelOnuUniNum(slot, pon, onu);
    for (int u = 0; u < unis && u < ONU_UNI_MAX; ++u)
        qelOnuPortAlarmTypeAdminSet(slot, pon, onu, std::uint8_t(u), ONU_ALARM_INDEX_LOOPBACK,
                                    ONU_ALARM_ON);
    return d;
}

int qelOnuLinkConfigLoad(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                         std::uint8_t link) {
    // Only a result of 1 stops the load; any other download result goes on to the restore. The
    // replay receiver is optional, runs under the restore lock, and gets 1-based numbers.
    if (qelOnuLinkConfigInit(slot, pon, onu, link) == 1) return 1;
    qelLinkCfgRestoreLock();
    if (auto replay = onu_core_receivers.qelCliLinkCfgRestore)
        replay(std::uint8_t(slot + 1), std::uint8_t(pon + 1), std::uint8_t(onu + 1),
               std::uint8_t(link + 1));
    qelLinkCfgRestoreUnlock();
    return 0;
}

int qelOnuLinkUpHandle(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link) {
    static constexpr char fn[] = "qelOnuLinkUpHandle";
    if (slot != 0 || pon >= ONU_PON_NUM || onu >= ONU_PER_PON || link >= ONU_LINK_MAX) return 1;
    OnuCfgEntry& e = onuCfg[pon][onu];
    const std::uint32_t ls = e.linkStatus.load();
    const std::uint8_t ctc = ls & ONU_LS_CTC_MASK;
    if (ctc == 0)
        qelSyslog(5, "(%s) ONU-%d-%d-%d(linkId-%d) not support CTC configuration...", fn,
                  slot + 1, pon + 1, onu + 1, link + 1);
    // others holds the online bits of the other links. When none is online and the ONU is CTC,
    // every voice state becomes unknown and the address flag is cleared.
    const std::uint32_t others = (ls >> ONU_LS_ONLINE_SHIFT) & ~(1u << link) & 0xFF;
    if (others == 0 && ctc != 0 && e.cache && e.cache->voice) {
        std::atomic_ref<std::uint32_t> flags(e.cache->voice->flags);
        flags.fetch_or(kVoiceUnknown);
        flags.fetch_and(~ONU_VOICE_ADDRESS_SET);
    }
    if (ctc == 0) {
        // A CTC link-up resets the refused counter; a non-CTC one below the limit increments it
        // and deregisters the ONU, returning 0.
        const std::uint32_t refused = (ls & kRefusedMask) >> ONU_LS_REFUSED_SHIFT;
        if (refused < kRefusedMax) {
            e.linkStatus.fetch_add(1u << ONU_LS_REFUSED_SHIFT);
            qelOnuDeregister(slot, pon, onu);
            return 0;
        }
    } else {
        e.linkStatus.fetch_and(~kRefusedMask);
    }
    flag_set(e, ONU_FLAG_LINKUP_DONE, true);
    // Version strings are filled only until ONU_FLAG_TK is set; the scope records the Version step
    // on the timeline.
    if (!(e.flags & ONU_FLAG_TK)) {
        OnuStepScope mark(pon, onu, OnuStep::Version);
        version_strings(slot, pon, onu, link, e);
    }
    std::vector<std::uint8_t> macs(std::size_t(ONU_MAC_TABLE_MAX) * ONU_MAC_ENTRY_LEN);
    std::uint16_t count = 0;
    onu_timeline_begin_onu(pon, onu, OnuStep::MacTable);
    // A failed MAC table read is tried once more, and the second result is not checked.
    if (qelOnuUniMacTableGet(slot, pon, onu, 0, macs.data(), ONU_MAC_TABLE_MAX, &count) !=
        ONU_RSP_OK)
        qelOnuUniMacTableGet(slot, pon, onu, 0, macs.data(), ONU_MAC_TABLE_MAX, &count);
    onu_timeline_end_onu(pon, onu, OnuStep::MacTable);
    int result = 0;
    onu_timeline_begin_onu(pon, onu, OnuStep::ConfigPush);
    // A failed configuration load sets the result to 1, but the management IP is still read.
    if (qelOnuLinkConfigLoad(slot, pon, onu, link) != 0) {
        qelSyslog(5, "Load onu(%d-%d-%d) configuration error...\r\n", slot + 1, pon + 1, onu + 1);
        result = 1;
    }
    onu_timeline_end_onu(pon, onu, OnuStep::ConfigPush);
    std::uint32_t ip = 0, mask = 0, gw = 0;
    std::uint16_t cvlan = 0, svlan = 0;
    std::uint8_t prio = 0;
    onu_timeline_begin_onu(pon, onu, OnuStep::MngIp);
    qelOnuMngIpGet(slot, pon, onu, &ip, &mask, &gw, &cvlan, &svlan, &prio);
    onu_timeline_end_onu(pon, onu, OnuStep::MngIp);
    // The read's result is not checked; the cache gets whatever the zero-initialised outputs hold.
    if (e.cache) e.cache->mngCur = {ip, mask, gw, cvlan, svlan, prio};
    return result;
}

std::uint8_t qelOnuConfigDel(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    // This accepts slot 0 or 1, where the other entry points accept only slot 0.
    if (slot > 1 || pon >= ONU_PON_NUM || onu >= ONU_PER_PON) {
        qelSyslog(7, "(%s) Del ONU-%d-%d-%d configuration error...", "qelOnuConfigDel", slot + 1,
                  pon + 1, onu + 1);
        return 1;
    }
    // Each link file by its name; nothing else under /mnt is touched.
    for (int link = 1; link <= ONU_LINK_MAX; ++link) {
        char name[64];
        std::snprintf(name, sizeof name, "/mnt/link-%d-%d-%d-%d.cfg", slot + 1, pon + 1, onu + 1,
                      link);
        ::unlink(host_path(name).c_str());
    }
    return 0;
}

std::uint8_t qelAllOltDeregisterOnuMac(const std::uint8_t* mac) {
    // Each PON of device 0 is tried in turn. The first to accept returns 0; 1 means none did.
    for (std::uint16_t pon = 0; pon < ONU_PON_NUM; ++pon)
        if (olt_mpcp_dereg_mac_set(0, pon, mac, 2) == 0) return 0;
    return 1;
}
