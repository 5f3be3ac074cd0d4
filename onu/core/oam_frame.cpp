// Extended OAM framing.
#include "onu/core/oam_frame.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>
#include <cstdio>
#include <cstring>

#include "olt/pon_mac.h"
#include "onu/core/model.h"
#include "onu/core/state.h"
#include "osal/cs_time.h"
#include "platform/host/bytes.h"

namespace {

// The dump switch that qelDebugOam sets; any nonzero value makes epon_dump_ctc_oam_packet print.
std::uint8_t g_oam_dump = 0;
// Atomic, so the dump can load the lookup without a lock while oam_dump_secret_register replaces
// it; a null lookup turns masking off.
std::atomic<OamSecretLookup> g_secret_lookup{nullptr};

// Negotiated versions at or below 0x20 take the 5-byte 2.0 port instance; all later ones take the
// 8-byte form.
bool ctc_20(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu) {
    return qelOnuCtcVer(slot, pon, onu) <= CTC_VER_20;
}

// 36 00 01 01 p, or 37 00 leaf 04 type 00 pp pp (255 as 0xFFFF).
std::uint8_t put_instance(bool v20, std::uint16_t leaf, std::uint8_t type, std::uint8_t port,
                          std::uint8_t* out) {
    // The 2.0 form always uses the port leaf and carries no port type, so a PON instance here is
    // just port 0.
    if (v20) {
        out[0] = OAM_BR_INST_20;
        put_be16(out + 1, OAM_INST_LEAF_PORT);
        out[3] = 1;
        out[4] = port;
        return 5;
    }
    out[0] = OAM_BR_INST_21;
    put_be16(out + 1, leaf);
    out[3] = 4;
    out[4] = type;
    out[5] = 0;
    // Only the all-ports index is widened: port 255 becomes FFFF, while port 3 stays 0003.
    put_be16(out + 6, port == ONU_PORT_ALL ? 0xFFFF : port);
    return 8;
}

}  // namespace

void qelOnuOamOuiSet(std::uint8_t* frame, OamOuiType oui) {
    std::memcpy(frame + OAM_OFF_OUI, OAM_OUI_BYTES[oui], 3);
}

// Lays out the 22-byte head: destination 0-5, source 6-11 from the PON MAC, EtherType 12-13,
// subtype 14, flags 15-16, code 17, OUI 18-20 and opcode 21. CTC is the default OUI, and other
// dialects overwrite bytes 18-20 afterwards.
int epon_build_ctc_oam_header(std::uint16_t device, std::uint16_t port, std::uint8_t opcode,
                              std::uint8_t* buf) {
    // Clearing the whole buffer leaves every byte after the last TLV zero, which reads as the end
    // branch, so a request needs no explicit terminator.
    std::memset(buf, 0, OAM_FRAME_BUF);
    std::uint8_t src[6] = {};
    olt_pon_mac_get_by_mem(device, port, src);
    std::memcpy(buf, OAM_SLOW_MCAST, 6);
    std::memcpy(buf + 6, src, 6);
    put_be16(buf + 12, OAM_ETHER_TYPE);
    buf[14] = OAM_SUBTYPE;
    put_be16(buf + 15, OAM_FLAGS_STABLE);
    buf[OAM_OFF_CODE] = OAM_CODE_ORG;
    qelOnuOamOuiSet(buf, OAM_OUI_CTC);
    buf[OAM_OFF_OPCODE] = opcode;
    return 0;
}

// Maps a 0-based UNI to the ONU's OAM port number by its model's numbering; an unknown model
// counts as plain. Plain UNI 0 becomes 1 and offset UNI 0 becomes 2. With halves swapped, UNIs 0-3
// become 5-8 and UNIs 4-7 become 1-4.
std::uint8_t qelOnuUniExchange(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t uni) {
    if (uni == ONU_PORT_PON_IF) return 0;
    if (uni == ONU_PORT_ALL) return ONU_PORT_ALL;
    const OnuModel* m = onu_model_find(qelOnuTypeGet(slot, pon, onu));
    switch (m ? m->uni : UniNumbering::Plain) {
    case UniNumbering::Offset: return std::uint8_t(uni + 2);
    case UniNumbering::HalvesSwapped: return std::uint8_t(uni < 4 ? uni + 5 : uni - 3);
    case UniNumbering::Plain: break;
    }
    return std::uint8_t(uni + 1);
}

// POTS ports ignore the model: 0-based numbers become 1-based, the PON interface becomes 0 and all
// ports stays 255.
std::uint8_t qelOnuPotsExchange(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t pots) {
    if (pots == ONU_PORT_PON_IF) return 0;
    if (pots == ONU_PORT_ALL) return ONU_PORT_ALL;
    return std::uint8_t(pots + 1);
}

// The PON interface is written with the PON leaf, the PON type and port 0; any other index goes
// through qelOnuUniExchange first.
std::uint8_t qelOnuBuildUniIndex(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                 std::uint8_t uni, std::uint8_t* out) {
    const bool v20 = ctc_20(slot, pon, onu);
    if (uni == ONU_PORT_PON_IF)
        return put_instance(v20, OAM_INST_LEAF_PON, OAM_PORT_TYPE_PON, 0, out);
    return put_instance(v20, OAM_INST_LEAF_PORT, OAM_PORT_TYPE_UNI,
                        qelOnuUniExchange(slot, pon, onu, uni), out);
}

std::uint8_t qelOnuBuildPotsIndex(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t pots, std::uint8_t* out) {
    // Only the leaf follows the PON interface case; the port type stays POTS even there.
    const std::uint16_t leaf = pots == ONU_PORT_PON_IF ? OAM_INST_LEAF_PON : OAM_INST_LEAF_PORT;
    return put_instance(ctc_20(slot, pon, onu), leaf, OAM_PORT_TYPE_POTS,
                        qelOnuPotsExchange(slot, pon, onu, pots), out);
}

// The 2.1 form also accepts the answer leaf, which the 2.0 form does not. Any other branch or leaf
// gives 1, with port and length left untouched.
int cs_ctc_oam_port_index_info(const std::uint8_t* tlv, std::uint16_t* port, std::uint32_t* len,
                               std::uint8_t* branch) {
    *branch = tlv[0];
    const std::uint16_t leaf = get_be16(tlv + 1);
    const bool port_leaf = leaf == OAM_INST_LEAF_PORT || leaf == OAM_INST_LEAF_PON;
    if (tlv[0] == OAM_BR_INST_20 && port_leaf) {
        *port = tlv[4];
        *len = 5;
        return 0;
    }
    if (tlv[0] == OAM_BR_INST_21 && (port_leaf || leaf == OAM_INST_LEAF_ANSWER)) {
        *port = get_be16(tlv + 6);
        *len = 8;
        return 0;
    }
    return 1;
}

std::size_t oam_put_desc(std::uint8_t* at, std::uint8_t branch, std::uint16_t leaf) {
    at[0] = branch;
    put_be16(at + 1, leaf);
    return 3;
}

// A value shorter than width is zero-padded and a longer one is cut. Width 2 with value {01}
// writes branch, leaf, 02 01 00: 6 bytes.
std::size_t oam_put_container(std::uint8_t* at, std::uint8_t branch, std::uint16_t leaf,
                              std::uint8_t width, std::span<const std::uint8_t> value) {
    at[0] = branch;
    put_be16(at + 1, leaf);
    at[3] = width;
    if (width >= OAM_IND_MIN) return 4;
    std::memset(at + 4, 0, width);
    std::memcpy(at + 4, value.data(), std::min<std::size_t>(value.size(), width));
    return 4u + width;
}

std::uint8_t qelDebugOam(std::uint8_t enable) {
    g_oam_dump = enable;
    return g_oam_dump;
}

void oam_dump_secret_register(OamSecretLookup lookup) { g_secret_lookup = lookup; }

namespace {

// The bytes of the frame the dump masks: the secret value bytes of the
// containers of a CTC or private frame that carries values.
std::vector<bool> secret_mask(const std::uint8_t* frame, std::uint32_t len) {
    // Frames that are too short or not organisation-specific, and frames seen before any lookup is
    // registered, come back fully unmasked.
    std::vector<bool> mask(len, false);
    const OamSecretLookup lookup = g_secret_lookup.load();
    if (!lookup || len < CTC_OAM_HEAD_LEN || frame[OAM_OFF_CODE] != OAM_CODE_ORG) return mask;
    int oui = -1;
    // Only the CTC and private OUIs are searched, so Teknovus frames are never masked.
    for (int i = OAM_OUI_CTC; i <= OAM_OUI_PRIVATE; ++i)
        if (std::memcmp(frame + OAM_OFF_OUI, OAM_OUI_BYTES[i], 3) == 0) oui = i;
    // A get request's descriptors carry no value.
    if (oui < 0 || frame[OAM_OFF_OPCODE] == OAM_OP_GET_REQ) return mask;
    std::uint32_t p = CTC_OAM_HEAD_LEN;
    // Walks the TLVs from the end of the head until the end branch, or until fewer than 4 bytes
    // remain. Each step adds at least 4, so the walk always ends.
    while (p + 4 <= len && frame[p] != OAM_BR_END) {
        const std::uint8_t br = frame[p];
        OamSecret s{};
        if ((br == OAM_BR_ATTR || br == OAM_BR_ACTION || br == OAM_BR_EXT_ATTR ||
             br == OAM_BR_EXT_ACTION) &&
            lookup(OamOuiType(oui), br, get_be16(frame + p + 1), &s)) {
            // Masks the value bytes from off to off+len after the 4-byte TLV head, clipped to the
            // frame. A container at 22 with off 0 and len 8 masks bytes 26-33.
            const std::uint32_t end = std::min<std::uint32_t>(p + 4u + s.off + s.len, len);
            for (std::uint32_t i = p + 4u + s.off; i < end; ++i) mask[i] = true;
        }
        p += oam_tlv_len(frame + p);
    }
    return mask;
}

}  // namespace

// Prints 16 bytes a line with an extra gap after the eighth; a full line is 50 characters, within
// the 64-byte buffer.
void epon_dump_ctc_oam_packet(const char* title, const std::uint8_t* frame, std::uint32_t len) {
    if (!g_oam_dump || !frame) return;
    const std::vector<bool> secret = secret_mask(frame, len);
    cs_printf("\n============== %s CTC OAM Dump ===============\n", title);
    char line[64];
    int n = 0;
    for (std::uint32_t i = 0; i < len; ++i) {
        if (secret[i]) n += std::snprintf(line + n, sizeof line - std::size_t(n), "** ");
        else n += std::snprintf(line + n, sizeof line - std::size_t(n), "%02x ", frame[i]);
        if (i % 16 == 7) n += std::snprintf(line + n, sizeof line - std::size_t(n), "  ");
        if (i % 16 == 15) {
            cs_printf("%s\n", line);
            n = 0;
        }
    }
    // A partial last line gets its newline from the closing banner.
    if (n) cs_printf("%s", line);
    cs_printf("\n============ %s CTC OAM Dump end =============\n", title);
}
