// Extended OAM frames to and from ONUs, one layout in three dialects (CTC,
// the system's private OAM and the Teknovus extension): the 22-byte head,
// variable descriptors and containers, port instances, port numbering and
// the frame dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr std::size_t OAM_FRAME_BUF = 1400;  // every request is built in this many bytes
constexpr std::size_t CTC_OAM_HEAD_LEN = 22;
constexpr std::uint16_t OAM_ETHER_TYPE = 0x8809;
constexpr std::uint8_t OAM_SUBTYPE = 0x03;
constexpr std::uint16_t OAM_FLAGS_STABLE = 0x0050;
constexpr std::uint8_t OAM_CODE_INFO = 0x00;
constexpr std::uint8_t OAM_CODE_EVENT = 0x01;
constexpr std::uint8_t OAM_CODE_ORG = 0xFE;
constexpr std::uint8_t OAM_SLOW_MCAST[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02};

// Byte offsets in the head.
constexpr std::size_t OAM_OFF_CODE = 17;
constexpr std::size_t OAM_OFF_OUI = 18;
constexpr std::size_t OAM_OFF_OPCODE = 21;

// Extended opcodes.
enum OamOpcode : std::uint8_t {
    OAM_OP_INFO = 0x00,  // record key of the CTC version negotiation
    OAM_OP_GET_REQ = 0x01,
    OAM_OP_GET_RSP = 0x02,
    OAM_OP_SET_REQ = 0x03,
    OAM_OP_SET_RSP = 0x04,
    OAM_OP_AUTH = 0x05,
    OAM_OP_SWDL = 0x06,
    OAM_OP_DBA = 0x0A,
    OAM_OP_TK_SWDL = 0x0C,
};

// Branch bytes that open a TLV.
enum OamBranch : std::uint8_t {
    OAM_BR_END = 0x00,
    OAM_BR_TK_CONTEXT = 0x06,
    OAM_BR_ATTR = 0x07,
    OAM_BR_ACTION = 0x09,
    OAM_BR_INST_20 = 0x36,  // port instance, CTC 2.0 form
    OAM_BR_INST_21 = 0x37,  // port instance, CTC 2.1 and later
    OAM_BR_EXT_ATTR = 0xC7,
    OAM_BR_EXT_ACTION = 0xC9,
};

// Width bytes of 0x80 and above are indications without a value.
constexpr std::uint8_t OAM_IND_MIN = 0x80;
constexpr std::uint8_t OAM_IND_OK = 0x80;       // set accepted
constexpr std::uint8_t OAM_IND_BAD_VALUE = 0x86;
constexpr std::uint8_t OAM_IND_REFUSED = 0x87;
// A get answer's width 0 stands for this many value bytes.
constexpr std::size_t OAM_WIDTH_ZERO_LEN = 128;

// Port instance leaves.
constexpr std::uint16_t OAM_INST_LEAF_PORT = 0x0001;
constexpr std::uint16_t OAM_INST_LEAF_ANSWER = 0x0003;
constexpr std::uint16_t OAM_INST_LEAF_PON = 0x0004;
constexpr std::uint8_t OAM_PORT_TYPE_PON = 0;
constexpr std::uint8_t OAM_PORT_TYPE_UNI = 1;
constexpr std::uint8_t OAM_PORT_TYPE_POTS = 2;

// The system's port indexes (UNI and POTS ports are 0-based).
constexpr std::uint8_t ONU_PORT_PON_IF = 136;
constexpr std::uint8_t ONU_PORT_ALL = 255;

// CTC versions as negotiated.
constexpr std::uint8_t CTC_VER_20 = 0x20;
constexpr std::uint8_t CTC_VER_21 = 0x21;
constexpr std::uint8_t CTC_VER_30 = 0x30;

// The three dialects, by the OUI type a request record is taken with.
enum OamOuiType : std::uint8_t { OAM_OUI_CTC = 0, OAM_OUI_PRIVATE = 1, OAM_OUI_TK = 2 };
constexpr std::uint8_t OAM_OUI_BYTES[3][3] = {
    {0x11, 0x11, 0x11}, {0x0A, 0x7E, 0x3D}, {0x00, 0x0D, 0xB6}};
// Writes the dialect's OUI into bytes 18-20 of a built head.
void qelOnuOamOuiSet(std::uint8_t* frame, OamOuiType oui);
// An OAM variable as one number (OUI type, branch, leaf): what a reading of
// the ONU asks.
constexpr std::uint32_t oam_variable(OamOuiType oui, std::uint8_t branch, std::uint16_t leaf) {
    return std::uint32_t(oui) << 24 | std::uint32_t(branch) << 16 | leaf;
}

// Clears OAM_FRAME_BUF bytes of buf and writes the head of a frame sent on
// PON `port` of chip `device`; always 0.
int epon_build_ctc_oam_header(std::uint16_t device, std::uint16_t port, std::uint8_t opcode,
                              std::uint8_t* buf);

// The port instance of a UNI (or the PON interface for 136) or a POTS port
// of the ONU at `out`; returns its length, 5 or 8.
std::uint8_t qelOnuBuildUniIndex(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                 std::uint8_t uni, std::uint8_t* out);
std::uint8_t qelOnuBuildPotsIndex(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t pots, std::uint8_t* out);
// OAM port numbers: 1-based, 0 the PON interface, 255 all ports.
std::uint8_t qelOnuUniExchange(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t uni);
std::uint8_t qelOnuPotsExchange(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t pots);

// 0 with the port, TLV length and branch of a port instance it understands;
// 1 otherwise (the branch is always stored). The TLV must hold 8 bytes, or 5
// for the 2.0 form.
int cs_ctc_oam_port_index_info(const std::uint8_t* tlv, std::uint16_t* port, std::uint32_t* len,
                               std::uint8_t* branch);

// Length of a TLV in an answer: 4 when its width byte is an indication,
// else 4 + width.
inline std::uint32_t oam_tlv_len(const std::uint8_t* tlv) {
    return tlv[3] >= OAM_IND_MIN ? 4u : 4u + tlv[3];
}
// A variable descriptor (branch, leaf): 3 bytes.
std::size_t oam_put_desc(std::uint8_t* at, std::uint8_t branch, std::uint16_t leaf);
// A variable container (branch, leaf, width, value): 4 + width bytes, or 4
// when the width is an indication.
std::size_t oam_put_container(std::uint8_t* at, std::uint8_t branch, std::uint16_t leaf,
                              std::uint8_t width, std::span<const std::uint8_t> value = {});

// The OAM dump switch; returns the new value.
std::uint8_t qelDebugOam(std::uint8_t enable);
// Value bytes of a variable that the dump prints as "**" (passwords,
// communities): the dialect, branch and leaf of a container give them.
struct OamSecret {
    std::uint8_t off, len;
};
using OamSecretLookup = bool (*)(OamOuiType oui, std::uint8_t branch, std::uint16_t leaf,
                                 OamSecret* out);
// The ONU operations hand over where their variables keep secrets.
void oam_dump_secret_register(OamSecretLookup lookup);
// Prints the frame while the dump switch is on, secret value bytes masked.
void epon_dump_ctc_oam_packet(const char* title, const std::uint8_t* frame, std::uint32_t len);
