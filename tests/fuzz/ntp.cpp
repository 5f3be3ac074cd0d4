// An NTP server's answer. The echoed transmit timestamp cannot be guessed, so
// the answer's own bytes 24-31 stand for what was sent; the time zone comes
// from the answer's last two bytes.
#include <cstring>

#include "system/ntp.h"
#include "system/sysinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t sent[8] = {};
    if (size >= 32) std::memcpy(sent, data + 24, 8);
    if (size >= 2) {
        sysCfg.timeZone = data[size - 1];
        sysCfg.timeZoneMin = data[size - 2];
    }
    std::tm tm{};
    ntp_answer_time(data, size, sent, &tm);
    return 0;
}
