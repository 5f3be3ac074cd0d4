// A manager's oltEncryptData over a row's loaded value: the first input
// byte splits the rest into the written value (up to 64 octets) and the
// loaded one. A setting decoded is off with the off period, or on with a
// period in range, and reads back as a value that decodes to it again
// whatever was loaded.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "olt/olt_rules.h"
#include "snmp/mib/olt_encrypt_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t n = std::min<std::size_t>(data[0] % (OLT_ENCRYPT_DATA_MAX + 1), rest.size());
    const std::string_view written = rest.substr(0, n), loaded = rest.substr(n);
    const auto s = olt_encrypt_data_decode(written, loaded);
    if (!s) return 0;
    if (s->mode == 0 && s->period != OLT_ENCRYPT_OFF_PERIOD) std::abort();
    if (s->mode == 1 && !kOltEncryptIntervalRule.takes(long(s->period))) std::abort();
    if (s->mode > 1) std::abort();
    const std::string shown = olt_encrypt_data_encode(*s);
    if (shown.size() != (s->mode ? 5u : 1u) || olt_encrypt_data_decode(shown, loaded) != s) std::abort();
    return 0;
}
