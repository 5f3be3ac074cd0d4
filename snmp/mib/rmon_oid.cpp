// RMON data sources and alarm variables (see rmon_oid.h).
#include "snmp/mib/rmon_oid.h"

#include <algorithm>

namespace {

// ifIndex: .1.3.6.1.2.1.2.2.1.1
constexpr oid kIfIndex[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1};

} // namespace

// The ifIndex prefix with the port appended, so port 5 gives ifIndex.5.
std::vector<oid> rmonDataSourceOid(int port) {
    std::vector<oid> v(std::begin(kIfIndex), std::end(kIfIndex));
    v.push_back(static_cast<oid>(port));
    return v;
}

int rmonDataSourcePort(std::span<const oid> source) {
    constexpr std::size_t n = std::size(kIfIndex);
    // The OID must be exactly one longer than the prefix and start with it.
    if (source.size() != n + 1 || !std::equal(kIfIndex, kIfIndex + n, source.begin())) return 0;
    oid port = source[n];
    // A last sub-identifier outside 1 to RMON_PORTS also gives 0.
    return port >= 1 && port <= RMON_PORTS ? static_cast<int>(port) : 0;
}

bool rmonAlarmVariable(std::span<const oid> variable, std::uint32_t (&out)[RMON_OID_LEN]) {
    // Zeroed first, so the padding is always zeros and a false return leaves the buffer all zero.
    std::fill(std::begin(out), std::end(out), 0u);
    if (variable.size() > RMON_OID_LEN) return false;
    for (std::size_t i = 0; i < variable.size(); ++i) {
        // A sub-identifier that does not fit in 32 bits stops the copy and gives false.
        if (variable[i] > 0xFFFFFFFFu) return false;
        out[i] = static_cast<std::uint32_t>(variable[i]);
    }
    return true;
}
