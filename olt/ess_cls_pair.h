// The chip's classification rule pair (260 bytes: a 4-byte head, two
// 100-byte match entries at 4 and 104, two 28-byte action entries at 204 and
// 232), described once: every field by name with its place and width. The
// classification rules, the port 802.1p maps and the VLAN operation rules
// all write their halves through it. Fields are in host order; the chip
// channel turns the record to the wire by its layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "chip/rec.h"

namespace cls {

enum class Part : std::uint8_t { Head, Match, Action };

struct Field {
    Part part;
    std::uint8_t off;
    std::uint8_t width;  // 1, 2, 4 or a byte run (6, 16)
};

// Head.
constexpr Field kHeadValid{Part::Head, 0, 1};
constexpr Field kHeadType{Part::Head, 1, 1};  // 1 two rules, 0 one range rule over the pair
constexpr Field kHeadByte2{Part::Head, 2, 1};

// Match entry.
constexpr Field kState{Part::Match, 0, 1};
constexpr Field kMatchByte1{Part::Match, 1, 1};
constexpr Field kPrecedence{Part::Match, 2, 1};
constexpr Field kMask{Part::Match, 4, 4};
constexpr Field kMacKind{Part::Match, 8, 1};
constexpr Field kDstMac{Part::Match, 12, 6};
constexpr Field kSrcMac{Part::Match, 18, 6};
constexpr Field kTagCount{Part::Match, 24, 1};
constexpr Field kVidSel{Part::Match, 25, 1};
constexpr Field kVidFlag0{Part::Match, 26, 1};
constexpr Field kVidFlag1{Part::Match, 27, 1};
constexpr Field kVidHigh{Part::Match, 28, 2};
constexpr Field kVidLow{Part::Match, 30, 2};
constexpr Field kDot1pSel{Part::Match, 32, 1};
constexpr Field kDot1pHigh{Part::Match, 33, 1};
constexpr Field kDot1pLow{Part::Match, 34, 1};
constexpr Field kEtherTypeId{Part::Match, 35, 1};
constexpr Field kDscp{Part::Match, 36, 1};
constexpr Field kProto{Part::Match, 37, 1};
constexpr Field kExtra1{Part::Match, 38, 1};
constexpr Field kIpKind{Part::Match, 39, 1};
constexpr Field kIpHigh{Part::Match, 40, 4};
constexpr Field kIpDstBits{Part::Match, 56, 1};
constexpr Field kIpSrcBits{Part::Match, 57, 1};
constexpr Field kIpLow{Part::Match, 60, 4};
constexpr Field kExtra2{Part::Match, 76, 1};
constexpr Field kExtra3{Part::Match, 77, 1};
constexpr Field kL4Sel{Part::Match, 78, 1};
constexpr Field kDstPortHigh{Part::Match, 80, 2};
constexpr Field kDstPortLow{Part::Match, 82, 2};
constexpr Field kSrcPortHigh{Part::Match, 84, 2};
constexpr Field kSrcPortLow{Part::Match, 86, 2};
constexpr Field kExtra4{Part::Match, 88, 1};
constexpr Field kMatchByte89{Part::Match, 89, 1};
constexpr Field kMatchWord92{Part::Match, 92, 4};
constexpr Field kMatchWord96{Part::Match, 96, 4};

// Action entry.
constexpr Field kActValid{Part::Action, 0, 1};
constexpr Field kActByte1{Part::Action, 1, 1};
constexpr Field kSetVlan{Part::Action, 2, 2};
constexpr Field kTopVlanOp{Part::Action, 4, 1};
constexpr Field kTopVlanOn{Part::Action, 5, 1};
constexpr Field kInnerVlanOp{Part::Action, 6, 1};
constexpr Field kInnerVlanOn{Part::Action, 7, 1};
constexpr Field kDot1pRemark{Part::Action, 8, 1};
constexpr Field kDscpRemark{Part::Action, 9, 1};
constexpr Field kCos{Part::Action, 10, 1};
constexpr Field kDot1pRemarkOn{Part::Action, 11, 1};
constexpr Field kDscpRemarkOn{Part::Action, 12, 1};
constexpr Field kCosOn{Part::Action, 13, 1};
constexpr Field kForwardOn{Part::Action, 14, 1};
constexpr Field kForwardToPort{Part::Action, 15, 1};
constexpr Field kForwardValue{Part::Action, 16, 2};
constexpr Field kMeterOn{Part::Action, 18, 1};
constexpr Field kFlowOn{Part::Action, 19, 1};
constexpr Field kFlowId{Part::Action, 20, 2};
constexpr Field kPermit{Part::Action, 22, 1};
constexpr Field kActByte23{Part::Action, 23, 1};
constexpr Field kActByte24{Part::Action, 24, 1};
constexpr Field kActByte25{Part::Action, 25, 1};

// Match entry states.
constexpr std::uint8_t STATE_RANGE = 0;  // an IP range rule over the whole pair
constexpr std::uint8_t STATE_L2 = 2;
constexpr std::uint8_t STATE_L34 = 4;
constexpr std::uint8_t STATE_FREE = 5;

constexpr std::size_t PAIR_LEN = 260;
constexpr std::size_t kPartBase[] = {0, 4, 204};
constexpr std::size_t kPartStride[] = {0, 100, 28};

class Pair {
public:
    std::uint8_t* data() { return raw_.data(); }

    std::uint32_t get(Field f, unsigned half = 0) const {
        const std::uint8_t* p = raw_.data() + at(f, half);
        switch (f.width) {
        case 1: return *p;
        case 2: return rec_get16(p, 0);
        default: return rec_get32(p, 0);
        }
    }
    void set(Field f, std::uint32_t v, unsigned half = 0) {
        std::uint8_t* p = raw_.data() + at(f, half);
        switch (f.width) {
        case 1: *p = std::uint8_t(v); break;
        case 2: rec_put16(p, 0, std::uint16_t(v)); break;
        default: rec_put32(p, 0, v); break;
        }
    }
    // A byte run (MAC addresses, IP words as stored).
    void put(Field f, const std::uint8_t* bytes, unsigned half = 0) {
        std::uint8_t* p = raw_.data() + at(f, half);
        for (std::uint8_t i = 0; i < f.width; ++i) p[i] = bytes[i];
    }

private:
    static std::size_t at(Field f, unsigned half) {
        const auto k = std::size_t(f.part);
        return kPartBase[k] + kPartStride[k] * half + f.off;
    }
    std::array<std::uint8_t, PAIR_LEN> raw_{};
};

// The other half of a pair is marked free unless it holds a rule.
inline void free_unless_used(Pair& p, unsigned half) {
    const auto s = p.get(kState, half);
    if (s != STATE_L2 && s != STATE_L34) p.set(kState, STATE_FREE, half);
}

}  // namespace cls
