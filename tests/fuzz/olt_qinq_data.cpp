// A manager's qinqConfigData over a row's loaded value: the first input byte
// splits the rest into the written value (up to 256 octets) and the loaded
// one. A removal names a non-zero S-VLAN; an added rule has a non-zero
// S-VLAN, a C-VLAN text of one number or two joined by "-", and a port list
// the port parser reads, and it reads back as a value that decodes to it
// again whatever was loaded.
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "cli/switch/cli_port.h"
#include "snmp/mib/olt_pon_data.h"

namespace {

bool cvlan_ok(std::string_view t) {
    const std::size_t dash = t.find('-');
    auto number = [](std::string_view n) {
        if (n.empty() || n.size() > 5 || n[0] == '0') return false;
        for (char c : n)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        return true;
    };
    return dash == std::string_view::npos ? number(t) : number(t.substr(0, dash)) && number(t.substr(dash + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t n = std::min<std::size_t>(data[0], rest.size());
    const std::string_view written = rest.substr(0, n), loaded = rest.substr(n);
    const auto op = olt_qinq_data_decode(written, loaded);
    if (!op) return 0;
    if (op->svlan == 0) std::abort();
    if (op->kind == OltQinqOp::remove) {
        if (!op->cvlan.empty() || !op->ports.empty()) std::abort();
        return 0;
    }
    std::uint8_t flags[8] = {};
    if (!cvlan_ok(op->cvlan) || qelPortMask(op->ports.c_str(), flags) != 0) std::abort();
    const auto shown = olt_qinq_data_encode(op->svlan, op->cvlan, op->ports);
    if (!shown || shown->size() != 8 || olt_qinq_data_decode(*shown, loaded) != op) std::abort();
    return 0;
}
