// A manager's port lists of qVlanTable (up to 4 octets) and trunkGroupTable
// (up to 256): the ports a list names are uplinks only (switch ports
// 17-24), a list built from them names the same ports, and a trunk's member
// byte converts back to the same first octet.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "snmp/mib/switch_port_list.h"

namespace {

constexpr std::uint32_t kUplinks = 0xFFu << 17;

void vlan_list(std::string_view list) {
    const std::uint32_t ports = sw_port_list_ports(list);
    if (ports & ~kUplinks) std::abort();
    const std::string shown = sw_port_list_of(ports);
    if (shown.size() != SW_VLAN_LIST_MAX || sw_port_list_octet(shown) != sw_port_list_octet(list)) std::abort();
    if (shown.find_first_not_of('\0', 1) != std::string::npos) std::abort();
    if (sw_port_list_ports(shown) != ports) std::abort();
    // Ports outside the uplinks are not shown.
    if (sw_port_list_of(ports | ~kUplinks) != shown) std::abort();
}

void trunk_list(std::string_view list) {
    const std::uint8_t member = sw_trunk_member_byte(list);
    const std::string shown = sw_trunk_member_list(member);
    if (shown.size() != 1 || sw_port_list_octet(shown) != sw_port_list_octet(list)) std::abort();
    if (sw_trunk_member_byte(shown) != member) std::abort();
    // Bit k of the member byte is switch port 21 + k: ge1-ge4 of the list.
    const std::uint32_t ports = sw_port_list_ports(list);
    for (int k = 0; k < 4; ++k)
        if (bool(member >> k & 1) != bool(ports >> (21 + k) & 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vlan_list(bytes.substr(0, SW_VLAN_LIST_MAX));
    trunk_list(bytes.substr(0, SW_TRUNK_LIST_MAX));
    return 0;
}
