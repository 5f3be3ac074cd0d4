// The identity reads: capabilities and serial number of an ONU over CTC OAM.
#include <algorithm>
#include <cstring>

#include "onu/core/admit.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

namespace {

// Capability interface types that are counted.
enum : std::uint32_t { CAP_IF_GE = 0, CAP_IF_FE = 1, CAP_IF_POTS = 2, CAP_IF_CATV = 8 };

// The fields of the CTC 2.0 capabilities value.
constexpr std::size_t kCapGe = 1, kCapFe = 10, kCapPots = 19, kCapBattery = 25;
// The CTC 2.0 value must reach the battery byte at offset 25, so 26 bytes is the shortest answer
// that is read.
constexpr std::size_t kCapLen = kCapBattery + 1;
// The later form: type, LLID count, interface count at 8, then six bytes
// per interface and the battery byte.
constexpr std::size_t kCap2Head = 9, kCap2Entry = 6;
// Serial number: vendor 4, model 4, MAC 6, hardware 8, software 16.
constexpr std::size_t kSnLen = 38;

// The value's minimum width for the leaf: a shorter answer is not read.
std::size_t cap_need(std::uint16_t leaf) { return leaf == CTC_LEAF_ONU_CAP ? kCapLen : kCap2Head; }

// False when the value is shorter than its own interface count says.
bool parse_cap(std::uint16_t leaf, std::span<const std::uint8_t> v, OnuCapInfo* info,
               bool with_type) {
    // The CTC 2.0 form is read at fixed offsets. get_value has already checked the width through
    // cap_need, so nothing else is checked here, and onuType and llidNum are not written.
    if (leaf == CTC_LEAF_ONU_CAP) {
        info->geNum = v[kCapGe];
        info->feNum = v[kCapFe];
        info->potsNum = v[kCapPots];
        info->battery = v[kCapBattery];
        return true;
    }
    // n is the interface count at byte 8. The value must hold 9 + 6n + 1 bytes: with n = 3 it
    // needs 28, with entries at 9, 15 and 21 and the battery byte at 27.
    const std::size_t n = v[8];
    if (v.size() < kCap2Head + kCap2Entry * n + 1) return false;
    // Only the by-LLID read passes with_type, storing the ONU type from the first four bytes, read
    // big-endian.
    if (with_type) info->onuType = get_be32(v.data());
    info->llidNum = v[4];
    // Each entry starts with a big-endian interface type. A type that appears twice keeps the
    // later count, and types not listed in the enum are skipped.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = v.data() + kCap2Head + kCap2Entry * i;
        const std::uint8_t count = e[5];  // the low byte of the port count
        switch (get_be32(e)) {
        case CAP_IF_GE: info->geNum = count; break;
        case CAP_IF_FE: info->feNum = count; break;
        case CAP_IF_POTS: info->potsNum = count; break;
        case CAP_IF_CATV: info->catvNum = count; break;
        default: break;
        }
    }
    // The battery byte follows the last entry, which the size check above guarantees is inside the
    // value.
    info->battery = v[kCap2Head + kCap2Entry * n];
    return true;
}

// The fixed layout needs kSnLen = 38 bytes, which get_value checks before calling. The fields are
// raw bytes with no terminator added, and the result is always true, so a serial-number read never
// reports a width error.
bool parse_sn(std::span<const std::uint8_t> v, OnuCapInfo* info) {
    const std::uint8_t* sn = v.data();
    std::memcpy(info->vendorId, sn, 4);
    std::memcpy(info->modelId, sn + 4, 4);
    std::memcpy(info->baseMac, sn + 8, 6);
    std::memcpy(info->hwVer, sn + 14, 8);
    std::memcpy(info->swVer, sn + 22, 16);
    return true;
}

// One get of 0xC7/leaf, its value of at least `need` bytes handed to
// `parse` when answered; 5 when the value falls short.
template <class Parse>
std::uint8_t get_value(OnuOamCall& call, std::uint16_t leaf, std::size_t need, Parse parse) {
    // The branch/leaf descriptor is appended after whatever begin wrote, and call.len keeps the
    // frame length current.
    call.len = std::uint16_t(call.len + oam_put_desc(call.frame() + call.len, OAM_BR_EXT_ATTR, leaf));
    call.len += 1;  // and one zero byte: 26 bytes
    // Any result of the exchange other than ONU_RSP_OK is handed back unchanged.
    std::uint8_t rc = call.run();
    if (rc != ONU_RSP_OK) return rc;
    std::span<const std::uint8_t> v;
    if ((rc = call.value(&v, true, need)) != ONU_RSP_OK) return rc;
    // Only the later capabilities form can fail here, when its interface count outruns the value.
    // That failure is logged with the value's size and returned as ONU_RSP_ERROR.
    if (!parse(v)) {
        call.log("Get parameter width error-%zu...", v.size());
        return ONU_RSP_ERROR;
    }
    return ONU_RSP_OK;
}

// Links recorded as CTC 2.0 use the fixed-offset leaf; every other version uses the later form.
std::uint16_t cap_leaf(std::uint16_t port, std::uint16_t llid) {
    return llidCfg[port][llid].ctcVer == CTC_VER_20 ? CTC_LEAF_ONU_CAP : CTC_LEAF_ONU_CAP2;
}

// Only slot 0 is accepted. This returns true, after logging 1-based numbers, when any index is out
// of range or info is null.
bool bad_onu(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, const void* info,
             const char* name) {
    if (slot == 0 && pon < ONU_PON_NUM && onu < ONU_PER_PON && info) return false;
    qelSyslog(7, "onu(%d-%d-%d) configure %s input parameter error..\r\n", slot + 1, pon + 1,
              onu + 1, name);
    return true;
}

}  // namespace

// info->llid is set before any request, so it holds the LLID even when the read fails. The range
// check only chooses the leaf: an out-of-range port or LLID falls back to the later form.
std::uint8_t qelOnuCapGetByLlid(std::uint16_t dev, std::uint16_t port, std::uint8_t llid,
                                OnuCapInfo* info) {
    if (!info) return ONU_RSP_BAD_VALUE;
    info->llid = llid;
    static constexpr char kName[] = "qelOnuCapGetByLlid";
    // The leaf is chosen per call; the record is keyed with it.
    const std::uint16_t leaf =
        port < ONU_PON_NUM && llid < ONU_PER_PON ? cap_leaf(port, llid) : CTC_LEAF_ONU_CAP2;
    // This op has no gate bits and a zero ONU address, unlike qelOnuCapGet, which gates on CTC and
    // idle.
    const OnuOamOp op{kName, OAM_OP_GET_REQ, OAM_OUI_CTC, OAM_BR_EXT_ATTR, leaf, 0, true};
    OnuOamCall call(op, 0, 0, 0);
    const std::uint8_t rc = call.begin_llid(dev, port, llid, false);
    if (rc != ONU_RSP_OK) return rc;
    return get_value(call, leaf, cap_need(leaf),
                     [&](auto v) { return parse_cap(leaf, v, info, true); });
}

// The leaf is fixed here, so the op can be a static constant, unlike the capabilities read whose
// leaf varies per link.
std::uint8_t qelOnuSnGetByLlid(std::uint16_t dev, std::uint16_t port, std::uint8_t llid,
                               OnuCapInfo* info) {
    if (!info) return ONU_RSP_BAD_VALUE;
    info->llid = llid;
    static constexpr OnuOamOp kOp{"qelOnuSnGetByLlid", OAM_OP_GET_REQ, OAM_OUI_CTC,
                                  OAM_BR_EXT_ATTR, CTC_LEAF_ONU_SN, 0, true};
    OnuOamCall call(kOp, 0, 0, 0);
    const std::uint8_t rc = call.begin_llid(dev, port, llid, true);
    if (rc != ONU_RSP_OK) return rc;
    return get_value(call, CTC_LEAF_ONU_SN, kSnLen, [&](auto v) { return parse_sn(v, info); });
}

// The capabilities are read first, then the serial number. If either read fails, its code is
// returned and *info is left untouched. On success the identity fields of the serial number are
// laid over the capabilities copy.
std::uint8_t qelOnuCtcCapabilities(std::uint16_t dev, std::uint16_t port, std::uint8_t llid,
                                   OnuCapInfo* info) {
    if (!info) return ONU_RSP_BAD_VALUE;
    OnuCapInfo cap{}, sn{};
    std::uint8_t rc = qelOnuCapGetByLlid(dev, port, llid, &cap);
    if (rc != ONU_RSP_OK) return rc;
    if ((rc = qelOnuSnGetByLlid(dev, port, llid, &sn)) != ONU_RSP_OK) return rc;
    *info = cap;
    std::memcpy(info->baseMac, sn.baseMac, 6);
    std::memcpy(info->modelId, sn.modelId, 4);
    std::memcpy(info->vendorId, sn.vendorId, 4);
    std::memcpy(info->hwVer, sn.hwVer, 8);
    std::memcpy(info->swVer, sn.swVer, 16);
    const std::uint8_t* m = info->baseMac;
    qelSyslog(7, "[%s:%d]llid(%d-%d-%d) baseMAC %02x:%02x:%02x:%02x:%02x:%02x\r\n",
              "qelOnuCtcCapabilities", __LINE__, dev, port, llid, m[0], m[1], m[2], m[3], m[4],
              m[5]);
    return ONU_RSP_OK;
}

// The LLID comes from the ONU index, and pon & 3 serves as the port index into llidCfg. An unknown
// LLID (>= ONU_PER_PON) uses the later form, and onuType is not written.
std::uint8_t qelOnuCapGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                          OnuCapInfo* info) {
    static constexpr char kName[] = "qelOnuCapGet";
    if (bad_onu(slot, pon, onu, info, kName)) return ONU_RSP_BAD_VALUE;
    const std::uint16_t llid = qelGetLlidByOnuId(slot, pon, onu);
    const std::uint16_t leaf =
        llid < ONU_PER_PON ? cap_leaf(pon & 3, llid) : CTC_LEAF_ONU_CAP2;
    const OnuOamOp op{kName, OAM_OP_GET_REQ, OAM_OUI_CTC, OAM_BR_EXT_ATTR, leaf,
                      ONU_GATE_CTC | ONU_GATE_IDLE, true};
    OnuOamCall call(op, slot, pon, onu);
    const std::uint8_t rc = call.begin();
    if (rc != ONU_RSP_OK) return rc;
    return get_value(call, leaf, cap_need(leaf),
                     [&](auto v) { return parse_cap(leaf, v, info, false); });
}

// A caller that already holds ONU_FLAG_BUSY itself passes own_busy = true, as version_strings
// does; the idle gate is then left out of the op.
std::uint8_t qelOnuSnGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, OnuCapInfo* info,
                         bool own_busy) {
    static constexpr char kName[] = "qelOnuSnGet";
    if (bad_onu(slot, pon, onu, info, kName)) return ONU_RSP_BAD_VALUE;
    const OnuOamOp op{kName, OAM_OP_GET_REQ, OAM_OUI_CTC, OAM_BR_EXT_ATTR, CTC_LEAF_ONU_SN,
                      std::uint16_t(ONU_GATE_CTC | (own_busy ? 0 : ONU_GATE_IDLE)), true};
    OnuOamCall call(op, slot, pon, onu);
    const std::uint8_t rc = call.begin();
    if (rc != ONU_RSP_OK) return rc;
    return get_value(call, CTC_LEAF_ONU_SN, kSnLen, [&](auto v) { return parse_sn(v, info); });
}
