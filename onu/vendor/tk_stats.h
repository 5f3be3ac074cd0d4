// Port counters and history statistics of vendor-extension ONUs.
#pragma once

#include <cstdint>

// Eleven counters of one UNI in one direction: octets, frames, the vendor
// attribute 0x0084 / 0x0085, broadcast, multicast, CRC errors, undersize,
// oversize, (none), the vendor attribute 0x0098 times 8, (none).
constexpr int TK_COUNTER_NUM = 11;
struct TkPortCounters {
    std::uint64_t c[TK_COUNTER_NUM];
};

// The receive (upstream) and transmit (downstream) counters of a UNI.
std::uint8_t qelOnuTkPortRxStatGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, TkPortCounters* out);
std::uint8_t qelOnuTkPortTxStatGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, TkPortCounters* out);

// History of a UNI: state 2 on (sampled every `period` seconds), any other
// value off; sends nothing.
constexpr std::uint8_t TK_HIST_ON = 2, TK_HIST_OFF = 1;
std::uint8_t qelOnuTkPortHistStatMonitorSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                            std::uint8_t uni, std::uint8_t state,
                                            std::uint32_t period);
std::uint8_t qelOnuTkPortHistStatMonitorGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                            std::uint8_t uni, std::uint8_t* state,
                                            std::uint32_t* period);
// The kept setting of a UNI's history, whether the ONU is online or not
// (for the link file): TK_HIST_ON or TK_HIST_OFF and the period.
void qelOnuTkPortHistStatKept(std::uint8_t pon, std::uint8_t onu, std::uint8_t uni, std::uint8_t* state,
                              std::uint32_t* period);
// The increase over the last period (88 zero bytes while off).
std::uint8_t qelOnuTkPortRxHistStatGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni, TkPortCounters* out);
std::uint8_t qelOnuTkPortTxHistStatGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni, TkPortCounters* out);

// One pass over the UNIs whose history is on: each one whose period has
// elapsed is sampled; 0. Called by the housekeeping thread.
int qelOnuTkPortHistStatHandle();
// All history off and released (start-up).
void qelOnuTkPortHistStatInit();
