/*
 * Derives a PON port's MAC from the system MAC and converts qinqConfigData between octets and a
 * QinQ operation. Decoding lays written octets over the loaded value in an eight-octet buffer,
 * then turns the S-VLAN, C-VLAN pair and port mask into command texts; encoding parses a stored
 * rule's texts back into that layout.
 */
#include "snmp/mib/olt_pon_data.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "switch/port_list.h"
#include "platform/host/bytes.h"

namespace {
constexpr std::uint8_t kFree = 1, kUsed = 2;
constexpr std::size_t kUsedLen = 8;
constexpr int kPorts = 8;
}  // namespace

void olt_pon_mac(const std::uint8_t sys[6], int pon, std::uint8_t out[6]) {
    std::copy_n(sys, 4, out);
    // Example: last two system octets 0x12 0xFF and pon 0 give 0x13 0x00.
    put_be16(out + 4, std::uint16_t(get_be16(sys + 4) + pon + 1));
}

std::optional<OltQinqOp> olt_qinq_data_decode(std::string_view written, std::string_view loaded) {
    std::array<std::uint8_t, kUsedLen> v{};
    std::copy_n(loaded.begin(), std::min(loaded.size(), v.size()), v.begin());
    std::copy_n(written.begin(), std::min(written.size(), v.size()), v.begin());
    OltQinqOp op;
    op.svlan = get_be16(&v[1]);
    // The S-VLAN is tested before the kind, so even a free value needs a nonzero S-VLAN.
    if (op.svlan == 0) return std::nullopt;
    if (v[0] == kFree) return op;
    if (v[0] != kUsed) return std::nullopt;
    const std::uint16_t first = get_be16(&v[3]), last = get_be16(&v[5]);
    const std::uint8_t mask = v[7];
    if (first == 0 || mask == 0) return std::nullopt;
    op.kind = OltQinqOp::add;
    op.cvlan = last ? std::to_string(first) + "-" + std::to_string(last) : std::to_string(first);
    for (int k = 0; k < kPorts; ++k)
        if (mask & (0x80 >> k)) op.ports += (op.ports.empty() ? "ge" : ",ge") + std::to_string(k + 1);
    return op;
}

std::optional<std::string> olt_qinq_data_encode(std::uint16_t svlan, std::string_view cvlan,
                                                std::string_view ports) {
    if (svlan == 0) return std::string(1, char(kFree));
    // A text with punctuation is a range "first-last", else one VLAN.
    const std::string text(cvlan.substr(0, cvlan.find('\0')));
    int first = 0, last = 0;
    // Any punctuation selects the range form; "100" leaves last at 0, and a field sscanf cannot
    // read stays 0.
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::ispunct(c); }))
        std::sscanf(text.c_str(), "%d-%d", &first, &last);
    else
        std::sscanf(text.c_str(), "%d", &first);
    std::uint8_t flags[kPorts] = {};
    const std::string list(ports.substr(0, ports.find('\0')));
    // A nonzero result from qelPortMask means the port text did not parse, and no value is given.
    if (qelPortMask(list.c_str(), flags) != 0) return std::nullopt;
    std::string v(kUsedLen, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(v.data());
    p[0] = kUsed;
    put_be16(p + 1, svlan);
    put_be16(p + 3, std::uint16_t(first));
    put_be16(p + 5, std::uint16_t(last));
    for (int k = 0; k < kPorts; ++k)
        if (flags[k]) p[7] |= std::uint8_t(0x80 >> k);
    return v;
}
