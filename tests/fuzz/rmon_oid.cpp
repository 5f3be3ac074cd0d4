// The OIDs a manager writes to name an RMON data source or alarm variable.
// Input: sub-identifiers as BER encodes them (seven bits a byte, high bit
// set on every byte but the last).
#include <cstdlib>
#include <vector>

#include "snmp/mib/rmon_oid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<oid> in;
    oid v = 0;
    for (std::size_t i = 0; i < size && in.size() < MAX_OID_LEN; ++i) {
        v = (v << 7) | (data[i] & 0x7F);
        if (!(data[i] & 0x80)) {
            in.push_back(v);
            v = 0;
        }
    }
    // A data source gives a port 1-8 that reads back as the same OID, or none.
    int port = rmonDataSourcePort(in);
    if (port < 0 || port > RMON_PORTS) std::abort();
    if (port != 0 && rmonDataSourceOid(port) != in) std::abort();
    // A variable is the OID itself padded with zeros, or refused.
    std::uint32_t variable[RMON_OID_LEN];
    if (rmonAlarmVariable(in, variable)) {
        if (in.size() > RMON_OID_LEN) std::abort();
        for (std::size_t i = 0; i < RMON_OID_LEN; ++i)
            if (variable[i] != (i < in.size() ? in[i] : 0)) std::abort();
    } else if (in.size() <= RMON_OID_LEN) {
        bool wide = false;
        for (oid s : in) wide = wide || s > 0xFFFFFFFFu;
        if (!wide) std::abort();
    }
    return 0;
}
