// Text parameters of the commands that the actions read themselves: each
// input line goes through every list reader (GE port lists, VLAN id lists),
// the "hh:mm:ss" reader, the id texts ("all" or a number) and the Ethernet
// type, which must read it or refuse it within their bounds.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/switch/cli_acl.h"
#include "cli/switch/cli_iptv.h"
#include "cli/switch/cli_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(std::string("\n\0", 2), start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        std::uint8_t flags[8] = {};
        qelPortMask(line.c_str(), flags);
        for (std::uint8_t f : flags)
            if (f > 1) std::abort();
        VidList list{};
        int rc = vidStrdecode(line.c_str(), &list);
        if (list.count > VID_LIST_RANGES) std::abort();
        for (int i = 0; i < list.count; ++i) {
            const VidRange& r = list.range[i];
            if (r.first < 1 || r.first > r.last || r.last > 4094) std::abort();
        }
        if (rc == 0 && list.count == 0) std::abort();
        int h = -1, m = -1, sec = -1;
        if (qelCliIptvTimeRead(line.c_str(), &h, &m, &sec) && (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59))
            std::abort();
        for (int hi : {16, 4094, 10000}) {
            int v = -1;
            if (qelCliNumberText(nullptr, line.c_str(), 1, hi, &v) == 0) {
                if (v < 0 || v > hi) std::abort();
                if (v == 0 && line != "all") std::abort();
                if (v != 0 && std::to_string(v) != line) std::abort();
            }
        }
        std::uint32_t type = 0x10000;
        int rc2 = qelCliEthTypeText(line.c_str(), &type);
        if (rc2 == 0 && (type > 0xFFFF || line.size() != 6 || std::strtoul(line.c_str() + 2, nullptr, 16) != type))
            std::abort();
        start = end + 1;
    }
    return 0;
}
