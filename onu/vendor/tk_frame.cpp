// Teknovus extension OAM framing.
#include "onu/vendor/tk_frame.h"

#include "onu/core/oam_frame.h"
#include "platform/host/bytes.h"

// The type goes into the 16-bit leaf bytes 1-2, so byte 1 is always 0; byte 3 is the width.
std::uint8_t qelOnuBuildTkObjContext(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t uni, std::uint8_t type, std::uint8_t* at) {
    at[0] = TK_BR_CONTEXT;
    put_be16(at + 1, type);
    if (type == TK_OBJ_ONU) {
        at[3] = 4;
        put_be32(at + 4, 0);
        return 8;
    }
    at[3] = 2;
    put_be16(at + 4, type == TK_OBJ_PORT ? qelOnuUniExchange(slot, pon, onu, uni) : 0);
    return 6;
}

int cs_tk_oam_port_index_info(const std::uint8_t* tlv, std::uint16_t* index, std::uint32_t* len,
                              std::uint8_t* branch) {
    *branch = tlv[0];
    // The leaf in bytes 1-2 alone picks the form; the width byte 3 is not read. An unknown leaf
    // leaves index and length untouched.
    switch (get_be16(tlv + 1)) {
    case 0x0003:
    case 0x0082:
    case 0x0083:
        *index = get_be16(tlv + 4);
        *len = 6;
        return 0;
    case 0x0001:
        *index = std::uint16_t(get_be32(tlv + 4));
        *len = 8;
        return 0;
    default:
        return 1;
    }
}
