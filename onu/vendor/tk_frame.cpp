// Teknovus extension OAM framing.
#include "onu/vendor/tk_frame.h"

#include "platform/host/bytes.h"

int cs_tk_oam_port_index_info(const std::uint8_t* tlv, std::uint16_t* index, std::uint32_t* len,
                              std::uint8_t* branch) {
    *branch = tlv[0];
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
