// The CTC version negotiation: an Information OAMPDU offering the CTC
// versions the OLT speaks, the ONU's answer, the choice and its
// confirmation.
#include <algorithm>
#include <cstring>

#include "chip/olt_ops.h"
#include "chip/pon_pkt.h"
#include "chip/port_pkt.h"
#include "olt/pon_mac.h"
#include "onu/core/admit.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

namespace {

// Offsets in the Information OAMPDU.
constexpr std::size_t kLocalInfo = 18, kRemoteInfo = 34, kOrgTlv = 50;
// Each Information TLV block is 16 bytes: local at 18 and remote at 34, which puts the
// organisation TLV at 50.
constexpr std::size_t kInfoLen = 16;
constexpr std::uint8_t kOrgInfoType = 0xFE;
// Offsets in the organisation-specific TLV.
constexpr std::size_t kTlvLen = 1, kTlvOui = 2, kTlvExt = 5, kTlvVer = 6, kTlvEntries = 7;
// Type, length, OUI, ext byte and version: a TLV with no version entries.
constexpr std::uint8_t kTlvMinLen = 7;
// The confirmation is the offer cut off after this header, and this is also the shortest frame
// qelOnuCtcVerNegoRsp accepts.
constexpr std::uint16_t kConfirmLen = kOrgTlv + kTlvMinLen;  // 57 bytes
// Retries cover send failures, time-outs and short answers. A busy record, a vanished LLID or an
// answer with no usable version ends the negotiation at once.
constexpr int kTries = 3;

const std::uint8_t* const kCtcOui = OAM_OUI_BYTES[OAM_OUI_CTC];

// Built from the same opcode and OUI that the waiting record is reserved with, so the answer finds
// that record.
OamRecordKey nego_key() {
    OamRecordKey k;
    k.opcode = OAM_OP_INFO;
    std::memcpy(k.oui, kCtcOui, 3);
    return k;
}

// The offer: the Information OAMPDU for the offered version; its length.
std::uint16_t build_offer(std::uint8_t dev, std::uint8_t port, std::uint8_t llid,
                          std::uint8_t* f) {
    std::memset(f, 0, OAM_FRAME_BUF);
    std::memcpy(f, OAM_SLOW_MCAST, 6);
    olt_pon_mac_get_by_mem(dev, port, f + 6);
    put_be16(f + 12, OAM_ETHER_TYPE);
    f[14] = OAM_SUBTYPE;
    put_be16(f + 15, OAM_FLAGS_STABLE);
    f[OAM_OFF_CODE] = OAM_CODE_INFO;
    // Stored remote block first: the OLT's own block is the second half.
    if (const std::uint8_t* info = llidCfg[port][llid].oamInfo) {
        std::memcpy(f + kLocalInfo, info + kInfoLen, kInfoLen);
        std::memcpy(f + kRemoteInfo, info, kInfoLen);
    }
    const std::uint8_t offered = ctcOamVersion;
    static constexpr std::uint8_t k20[] = {CTC_VER_20};
    static constexpr std::uint8_t k30[] = {CTC_VER_30, CTC_VER_21, CTC_VER_20};
    static constexpr std::uint8_t k21[] = {CTC_VER_21, CTC_VER_20, 0x13};
    // The list follows the offered version: 2.0 offers only 2.0, 3.0 offers 3.0, 2.1 and 2.0, and
    // any other value uses the 2.1 list.
    std::span<const std::uint8_t> list = k21;
    if (offered == CTC_VER_20) list = k20;
    else if (offered == CTC_VER_30) list = k30;
    std::uint8_t* t = f + kOrgTlv;
    t[0] = kOrgInfoType;
    // Seven header bytes plus four per entry (OUI and version). The 3.0 list gives 19, so the
    // frame is 50 + 19 = 69 bytes.
    t[kTlvLen] = std::uint8_t(kTlvMinLen + 4 * list.size());
    std::memcpy(t + kTlvOui, kCtcOui, 3);
    t[kTlvExt] = 1;
    t[kTlvVer] = offered;
    std::size_t at = kTlvEntries;
    for (std::uint8_t v : list) {
        std::memcpy(t + at, kCtcOui, 3);
        t[at + 3] = v;
        at += 4;
    }
    return std::uint16_t(kOrgTlv + at);
}

}  // namespace

std::uint8_t qelOnuCtcVerChoose(const std::uint8_t* tlv, std::uint16_t len) {
    std::uint8_t chosen = 0;
    auto known = [](std::uint8_t v) { return v == CTC_VER_30 || v == CTC_VER_21 || v == CTC_VER_20; };
    // A seven-byte TLV has no entries, so its header version is taken when the ext byte is set and
    // the version is known. When entries are present, they alone decide.
    if (len == kTlvMinLen && tlv[kTlvExt] != 0 && known(tlv[kTlvVer])) chosen = tlv[kTlvVer];
    // An entry that starts inside the TLV is read whole; the caller's
    // buffer holds three bytes beyond it.
    for (std::size_t at = kTlvEntries; at < len && chosen != CTC_VER_30; at += 4) {
        if (std::memcmp(tlv + at, kCtcOui, 3) != 0) continue;
        const std::uint8_t v = tlv[at + 3];
        // 3.0 wins and ends the scan. Otherwise a 2.1, once seen, is kept: entries 2.0 then 2.1
        // give 2.1, and so do 2.1 then 2.0. Entries with another OUI are skipped.
        if (v == CTC_VER_30) chosen = v;
        else if ((v == CTC_VER_21 || v == CTC_VER_20) && chosen != CTC_VER_21) chosen = v;
    }
    return chosen;
}

std::uint8_t qelOnuCtcVerNego(std::uint8_t dev, std::uint8_t port, std::uint8_t llid) {
    static constexpr char kName[] = "qelOnuCtcVerNego";
    if (dev != 0 || port >= ONU_PON_NUM || llid >= ONU_PER_PON) return ONU_RSP_BAD_VALUE;
    LlidCfgEntry& e = llidCfg[port][llid];
    // Cleared first, so every return before a version is chosen leaves the LLID with no CTC
    // version.
    e.ctcVer = 0;
    std::uint8_t frame[OAM_FRAME_BUF];
    // Built once and resent unchanged on each try; the confirmation later rewrites its TLV header
    // in place.
    const std::uint16_t full = build_offer(dev, port, llid, frame);
    const int slot = dev / 2 + 1, pon = (dev & 1) * 4 + port + 1;
    for (int t = 0; t < kTries; ++t) {
        std::uint8_t rec = llid;
        // Each try reserves a fresh record, and a failed or busy reservation returns without
        // retrying.
        const std::uint8_t got =
            qelOnuOamRecardBuildEx(std::uint8_t(dev * 16 + port), &rec, 0, 0, OAM_OP_INFO,
                                   OAM_OUI_CTC, 0, kName);
        if (got != ONU_RSP_OK) {
            qelSyslog(7, "(%s) device-%d pon-%d llid-%d get recard error or busy...", kName, dev,
                      port, llid);
            return got;
        }
        const std::int32_t sent = olt_app_oam_send(dev, port, llid, frame, full);
        if (sent != 0) {
            qelOnuOamRecardFree(rec);
            qelSyslog(7, "(%s) slolt-%d olt-%d llid-%d Send oam error-%d...\r\n", kName, slot, pon,
                      llid, int(sent));
            continue;
        }
        const std::uint8_t st = qelOnuOamRecardWait(rec);
        qelOnuOamRecardPendingFree(rec);
        if (st == ONU_RSP_TIMEOUT) {
            const std::uint8_t* m = e.mac;
            qelSyslog(7,
                      "(%s) slolt-%d olt-%d llid-%d(mac-%02x-%02x-%02x-%02x-%02x-%02x) response "
                      "timeout...\r\n",
                      kName, slot, pon, llid, m[0], m[1], m[2], m[3], m[4], m[5]);
            qelOnuOamRecardFree(rec);
            // An index of 255 is treated as the LLID being gone, so the tries stop with
            // ONU_RSP_OFFLINE.
            if (qelGetLlidIndex(dev, port, llid) == 255) return ONU_RSP_OFFLINE;
            continue;
        }
        const OamRequestRecord& r = recordGroup[0].rec[rec];
        const std::uint16_t alen = r.length;
        if (alen < kTlvMinLen) {
            qelSyslog(6, "(%s) slolt-%d olt-%d llid-%d response pameter error...len:%d addr:%#x\r\n",
                      kName, slot, pon, llid, alen, unsigned(rec));
            qelOnuOamRecardSecondPost(rec);
            qelOnuOamRecardFree(rec);
            continue;
        }
        // The version is read from the record's data before the record is posted and freed.
        const std::uint8_t chosen = qelOnuCtcVerChoose(r.data, alen);
        qelOnuOamRecardSecondPost(rec);
        qelOnuOamRecardFree(rec);
        if (!chosen) return ONU_RSP_NOT_SUPPORT;
        e.ctcVer = chosen;
        // Reuses the offer as the confirmation: TLV length 7 and the chosen version. Sending only
        // the first 57 bytes drops the entries.
        frame[kOrgTlv + kTlvLen] = kTlvMinLen;
        frame[kOrgTlv + kTlvVer] = chosen;
        const std::int32_t confirmed = olt_app_oam_send(dev, port, llid, frame, kConfirmLen);
        if (confirmed != 0) {
            qelSyslog(6, "(%s) slolt-%d olt-%d llid-%d Send oam error-%d...\r\n", kName, slot, pon,
                      llid, int(confirmed));
            return ONU_RSP_SEND_ERROR;
        }
        return ONU_RSP_OK;
    }
    return ONU_RSP_TIMEOUT;
}

// Only an Information OAMPDU that carries the CTC organisation-specific
// TLV answers a negotiation; keep-alives are dropped.
void qelOnuCtcVerNegoRsp(std::uint8_t device, PortPacketDesc* desc) {
    if (!desc || !desc->buf[0].data || desc->length == 0) {
        qelSyslog(6, "(%s) parameter error...\r\n", "qelOnuCtcVerNegoRsp");
        return;
    }
    // Keeps every read inside the first buffer even when the packet is longer.
    const std::uint32_t len = std::min<std::uint32_t>(desc->length, desc->buf[0].len);
    const std::uint8_t* f = desc->buf[0].data;
    // A frame too short for the TLV header, or one without the CTC organisation TLV, is dropped
    // without a log.
    if (len < kConfirmLen || f[kOrgTlv] != kOrgInfoType ||
        std::memcmp(f + kOrgTlv + kTlvOui, kCtcOui, 3) != 0)
        return;
    const std::uint8_t tlv_len = f[kOrgTlv + kTlvLen];
    // The copy is capped at the bytes present from offset 50, while the answer keeps the declared
    // TLV length: a 69-byte frame declaring 19 copies 19.
    const std::size_t copy = std::min<std::size_t>(tlv_len, len - kOrgTlv);
    const OamAnswer a{ONU_RSP_OK, {f + kOrgTlv, copy}, tlv_len};
    // Hands the answer to the record that qelOnuCtcVerNego waits on, matched by device, port, LLID
    // and key.
    qelOnuOamRecardComplete(device, std::uint8_t(desc->port), desc->llid, nego_key(), a);
}
