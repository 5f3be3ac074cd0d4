// The vendor-extension ONU operations (Teknovus extension OAM): identity,
// ONU and UNI settings, a UNI's MAC table, counters and history. Positions
// are 0-based (slot 0, PON 0-3, ONU 0-63, UNI 0-23); every operation
// returns an OnuResultCode. Other ONUs get 7, except from the two revision
// gets, which find out whether an ONU speaks the extension.
#pragma once

#include <cstdint>

#include "onu/vendor/tk_mac.h"
#include "onu/vendor/tk_stats.h"

// The longest aging time whose 8.75-ms count fits the 16-bit value.
constexpr std::uint32_t TK_MAC_AGE_MAX = 573;
constexpr std::uint8_t TK_FW_REV_MAX = 64;  // revision bytes kept
constexpr std::uint8_t TK_GPIO_CATV = 10;   // the GPIO line of the CATV output

// The generic row shapes of tk_ops.inc.
#define CTC_ROWS_FILE "onu/vendor/tk_ops.inc"
#include "onu/ctc/ctc_shapes.inc"

// Revision bytes (buffer of TK_FW_REV_MAX) and their count.
std::uint8_t qelOnuTkFwRevGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t* count, std::uint8_t* revision);
// "V" and the 16-bit revision as two hex digits, in a 4-byte buffer.
std::uint8_t qelOnuTkHwRevGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              char* revision);
// GPIO line 0-31 to 0 or 1; line 10 (the CATV output) needs a CATV port.
std::uint8_t qelOnuTkGpioValueSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t line, std::uint8_t value);
// The cached CATV state for line 10; 5 for other lines.
std::uint8_t qelOnuTkGpioValueGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t line, std::uint8_t* value);
// Aging time in seconds, 0-573.
std::uint8_t qelOnuTkPortMacAgeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint32_t seconds);
// A UNI's MAC limit as the vendor extension keeps it: forwarding mode 1 and
// the table size for a limit, forwarding mode 0 for none. The callers differ
// in what they send around it: the commands and the template push lift a
// limit with the forwarding mode alone and keep its failure; the MIB clears
// the table size too, sends a size twice and keeps the last size's answer.
struct TkMacLimitSend {
    bool clearSize = false;   // no limit: the table size 0 follows the forwarding mode
    int sizeSends = 1;        // a limit's table size, sent this many times
    bool modeDecides = true;  // a refused forwarding mode is the result
};
std::uint8_t qelOnuTkPortMacLimitSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t uni, std::uint16_t limit,
                                     const TkMacLimitSend& send);
// The limit the UNI enforces: the table size when forwarding mode is on, else 0.
std::uint8_t qelOnuTkPortMacLimitGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t uni, std::uint16_t* limit);
// Egress shaping: rate and scheduling algorithm (0 weighted fair, 1 strict).
std::uint8_t qelOnuTkPortQosEgressShappingSet(std::uint8_t slot, std::uint8_t pon,
                                              std::uint8_t onu, std::uint8_t uni,
                                              std::uint32_t rate, std::uint8_t scheduling);
std::uint8_t qelOnuTkPortQosEgressShappingGet(std::uint8_t slot, std::uint8_t pon,
                                              std::uint8_t onu, std::uint8_t uni,
                                              std::uint32_t* rate, std::uint8_t* scheduling);
// Ingress policing: rate and traffic type 1-4 (any other gives 2, nothing
// sent).
std::uint8_t qelOnuTkPortQosIngressPolicingSet(std::uint8_t slot, std::uint8_t pon,
                                               std::uint8_t onu, std::uint8_t uni,
                                               std::uint32_t rate, std::uint8_t traffic);
std::uint8_t qelOnuTkPortQosIngressPolicingGet(std::uint8_t slot, std::uint8_t pon,
                                               std::uint8_t onu, std::uint8_t uni,
                                               std::uint32_t* rate, std::uint8_t* traffic);

// The configuration default of a vendor-extension ONU (slot 1, PON 1-4, ONU
// 1-64, unlike the rest): clears its stored settings and resets it; other
// ONUs: qelOnuTkSupport's answer.
int qelOnuTkConfigDefault(int slot, int pon, int onu);
