// The ONU's own management: its management address and SNMP agent over OAM,
// and its description, kept on the OLT side only.
#include <algorithm>
#include <cstring>

#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "platform/host/bytes.h"

namespace {

// 17 bytes: ip, mask and gateway of four bytes each, cvlan and svlan of two, and priority of one,
// all big-endian, in the layout put reads.
constexpr std::uint8_t kMngWidth = 0x11;   // the management address value
// 105 bytes: version at 0, trap host at 1, trap port at 5, agent port at 7, and the two 32-byte
// communities at 41 and 73, so 73 + 32 ends at 105; bytes 9 to 40 go out as zeros.
constexpr std::uint8_t kSnmpWidth = 0x69;  // the SNMP parameter value
constexpr std::size_t kReadAt = 41, kWriteAt = 73;
// One byte of the description buffer is kept for the terminator.
constexpr std::size_t kDescriptionMax = sizeof(OnuCfgCache::description) - 1;
// The build fails if either community buffer stops being ONU_COMMUNITY_BUF bytes, the buffers
// take_community writes into.
static_assert(sizeof(OnuMngSnmp::readCommunity) == ONU_COMMUNITY_BUF &&
              sizeof(OnuMngSnmp::writeCommunity) == ONU_COMMUNITY_BUF);

void put(OnuMngAddr& a, const std::uint8_t* v) {
    a.ip = get_be32(v);
    a.mask = get_be32(v + 4);
    a.gateway = get_be32(v + 8);
    a.cvlan = get_be16(v + 12);
    a.svlan = get_be16(v + 14);
    a.priority = v[16];
}

// Fills an optional output only when the caller passed a pointer.
template <class T>
void out(T* to, T value) {
    if (to) *to = value;
}

// A community's bytes, as the call gives and the ONU answers them: the text
// zero-padded to 32 bytes; and back, terminated.
void put_community(std::uint8_t* at, const char* text) {
    // Copies at most ONU_COMMUNITY_MAX bytes and no terminator; the padding comes from the
    // caller's zeroed buffer.
    std::memcpy(at, text, strnlen(text, ONU_COMMUNITY_MAX));
}
void take_community(char* to, const std::uint8_t* at) {
    // A null destination skips the community; otherwise exactly ONU_COMMUNITY_MAX bytes are copied
    // and one more is terminated, so the destination needs ONU_COMMUNITY_MAX + 1 bytes.
    if (!to) return;
    std::memcpy(to, at, ONU_COMMUNITY_MAX);
    to[ONU_COMMUNITY_MAX] = '\0';
}

}  // namespace

std::uint8_t qelOnuMngIpSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                            std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                            std::uint16_t cvlan, std::uint16_t svlan, std::uint8_t priority) {
    std::uint8_t v[kMngWidth];
    put_be32(v, ip);
    put_be32(v + 4, mask);
    put_be32(v + 8, gateway);
    put_be16(v + 12, cvlan);
    put_be16(v + 14, svlan);
    v[16] = priority;
    return ctc_exchange(qelOnuMngIpSet_row, {slot, pon, onu, 0}, true, v,
                        [&](std::uint8_t, std::span<const std::uint8_t>) {
                            // The cache takes the bytes that were sent, for both the configured
                            // and the current address.
                            if (OnuCfgCache* c = onuCfg[pon][onu].cache) {
                                put(c->mngCfg, v);
                                put(c->mngCur, v);
                            }
                        });
}

std::uint8_t qelOnuMngIpGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                            std::uint32_t* ip, std::uint32_t* mask, std::uint32_t* gateway,
                            std::uint16_t* cvlan, std::uint16_t* svlan, std::uint8_t* priority) {
    // ip is the one required output; sized turns true only for an answer of exactly kMngWidth
    // bytes.
    bool sized = false;
    const std::uint8_t rc = ctc_exchange(
        qelOnuMngIpGet_row, {slot, pon, onu, 0}, ip != nullptr, {},
        [&](std::uint8_t width, std::span<const std::uint8_t> v) {
            if (!(sized = width == kMngWidth)) return;
            OnuMngAddr a;
            put(a, v.data());
            *ip = a.ip;
            out(mask, a.mask);
            out(gateway, a.gateway);
            out(cvlan, a.cvlan);
            out(svlan, a.svlan);
            out(priority, a.priority);
        });
    // An answer of any other width yields ONU_RSP_ERROR with no output written, even though the
    // exchange itself returned OK.
    return rc == ONU_RSP_OK && !sized ? std::uint8_t(ONU_RSP_ERROR) : rc;
}

std::uint8_t qelOnuMngSnmpSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t version, std::uint32_t trap_host,
                              std::uint16_t trap_port, std::uint16_t agent_port,
                              const char* write_community, const char* read_community) {
    const bool ok = ctc_text_ok(write_community, ONU_COMMUNITY_MAX, true) &&
                    ctc_text_ok(read_community, ONU_COMMUNITY_MAX, true);
    // Zeroed so unused bytes and community padding go out as zeros; on bad community text it stays
    // all zero and ok is false.
    std::uint8_t v[kSnmpWidth] = {};
    if (ok) {
        v[0] = version;
        put_be32(v + 1, trap_host);
        put_be16(v + 5, trap_port);
        put_be16(v + 7, agent_port);
        put_community(v + kReadAt, read_community);
        put_community(v + kWriteAt, write_community);
    }
    return ctc_exchange(qelOnuMngSnmpSet_row, {slot, pon, onu, 0}, ok, v,
                        [&](std::uint8_t, std::span<const std::uint8_t>) {
                            OnuCfgCache* c = onuCfg[pon][onu].cache;
                            if (!c) return;
                            OnuMngSnmp& m = c->mngSnmp;
                            m.version = version;
                            m.trapHost = trap_host;
                            m.trapPort = trap_port;
                            m.agentPort = agent_port;
                            // The cached communities are read back from the padded bytes sent, so
                            // each is cut to ONU_COMMUNITY_MAX and terminated.
                            take_community(m.readCommunity, v + kReadAt);
                            take_community(m.writeCommunity, v + kWriteAt);
                        });
}

std::uint8_t qelOnuMngSnmpGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t* version, std::uint32_t* trap_host,
                              std::uint16_t* trap_port, std::uint16_t* agent_port,
                              char* write_community, char* read_community) {
    // Every output is optional, so the check is always true; only an answer of exactly kSnmpWidth
    // bytes fills them.
    bool sized = false;
    const std::uint8_t rc = ctc_exchange(
        qelOnuMngSnmpGet_row, {slot, pon, onu, 0}, true, {},
        [&](std::uint8_t width, std::span<const std::uint8_t> v) {
            if (!(sized = width == kSnmpWidth)) return;
            out(version, v[0]);
            out(trap_host, get_be32(&v[1]));
            out(trap_port, get_be16(&v[5]));
            out(agent_port, get_be16(&v[7]));
            take_community(write_community, &v[kWriteAt]);
            take_community(read_community, &v[kReadAt]);
        });
    return rc == ONU_RSP_OK && !sized ? std::uint8_t(ONU_RSP_ERROR) : rc;
}

std::uint8_t qelOnuInfoSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                           const char* text) {
    OnuCfgCache* c = nullptr;
    // The description is kept only in the cache, with no exchange; text longer than
    // kDescriptionMax fails the check.
    const std::uint8_t rc = ctc_cache_begin(qelOnuInfoSet_row, {slot, pon, onu, 0},
                                            ctc_text_ok(text, kDescriptionMax), &c);
    if (rc != ONU_RSP_OK) return rc;
    // Zeroing first clears any longer earlier description that would remain past the new text's
    // end.
    std::memset(c->description, 0, sizeof c->description);
    std::memcpy(c->description, text, std::strlen(text));
    return ONU_RSP_OK;
}

// The getter logs nothing of its own.
std::uint8_t qelOnuInfoGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, char* text) {
    // Does its own checks in place of ctc_cache_begin: slot must be 0, pon and onu must be in
    // range and text non-null, then the ONU must be online, then qelOnuCtcSupport must return
    // zero.
    if (slot != 0 || pon >= ONU_PON_NUM || onu >= ONU_PER_PON || !text) return ONU_RSP_BAD_VALUE;
    if (!qelOnuStateGet(slot, pon, onu)) return ONU_RSP_OFFLINE;
    if (qelOnuCtcSupport(slot, pon, onu) != 0) return ONU_RSP_NOT_SUPPORT;
    const OnuCfgCache* c = onuCfg[pon][onu].cache;
    // With no cache record, the caller still gets an empty string.
    if (!c) {
        text[0] = '\0';
        return ONU_RSP_OFFLINE;
    }
    // At most kDescriptionMax bytes plus a terminator are written, so text needs kDescriptionMax +
    // 1 bytes.
    const std::size_t n = strnlen(c->description, kDescriptionMax);
    std::memcpy(text, c->description, n);
    text[n] = '\0';
    return ONU_RSP_OK;
}
