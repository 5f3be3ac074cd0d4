// The notifications ONU management raises. The SNMP agent hands its senders
// over at start-up; a sender not handed over drops its notification.
#pragma once

#include <cstdint>

struct OnuTrapReceivers {
    int (*send_illegalRegisterAlarm_trap)(int slot, int pon, int entry, const std::uint8_t* mac);
    int (*send_onuIdResourceExhaust_trap)(int slot, int pon, int value);
    int (*send_onuOnlineStatusChange_trap)(int slot, int pon, int onu, int status);
    int (*send_onuLinkStatusChange_trap)(int slot, int pon, int onu, int link, int status);
    int (*send_onuDyingGasp_trap)(int slot, int pon, int onu, const void* alarm_record);
    int (*send_onuPortStatusChange_trap)(int slot, int pon, int onu, int uni, int status,
                                         const std::uint8_t* mac);
    int (*send_onuPortLoopBack_trap)(int slot, int pon, int onu, int uni, int state,
                                     const std::uint8_t* mac);
};
extern OnuTrapReceivers onu_trap_receivers;

// Online-status values of the online and link notifications.
constexpr int ONU_TRAP_ONLINE = 3;
constexpr int ONU_TRAP_OFFLINE = 2;

// Sends through the receiver `which` when one is set; its result, else 3.
template <class F, class... A>
int onu_notify(F OnuTrapReceivers::*which, A... args) {
    F f = onu_trap_receivers.*which;
    return f ? f(args...) : 3;
}
