// /mnt/snmpd.conf as the system's own reader and editors see it: the
// ownership check, the community and notification destination editors.
#include <string>

#include "fuzz/fuzz_support.h"
#include "snmp/agent/agent.h"
#include "snmp/agent/agent_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_write("/mnt/snmpd.conf", data, size);
    qelSnmpConfIsOwn(reinterpret_cast<const char*>(data), size);
    char text[80];
    std::uint32_t ip = 0;
    for (int i = 0; i < 2; ++i) __qelSnmpCommunityGet(i, text, sizeof text);
    for (int n = 0; n < 4; ++n) __qelSnmpTrapIpGet(n, &ip);
    __qelSnmpCommunitySet(static_cast<int>(size & 1), "amber");
    __qelSnmpTrapIpSet(static_cast<int>(size % 5), 0x7f000001);
    qelSnmpConfCheck();
    return 0;
}
