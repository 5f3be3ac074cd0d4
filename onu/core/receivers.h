// What the ONU core hands to the layers above it: notifications and the
// replay of a link's configuration file. Each owner sets its own before the
// ONU life cycle starts; a null receiver is not called.
#pragma once

#include <cstdint>

struct OnuCoreReceivers {
    int (*send_onuLinkStatusChange_trap)(int slot, int pon, int onu, int link, int status);
    int (*send_onuOnlineStatusChange_trap)(int slot, int pon, int onu, int status);
    int (*send_onuPortStatusChange_trap)(int slot, int pon, int onu, int uni, int status,
                                         const std::uint8_t* mac);
    int (*send_onuPortLoopBack_trap)(int slot, int pon, int onu, int uni, int state,
                                     const std::uint8_t* mac);
    int (*send_onuDyingGasp_trap)(int slot, int pon, int onu, const void* alarm_record);
    // Replays a link's configuration file (all 1-based).
    int (*qelCliLinkCfgRestore)(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t link);
    int (*send_illegalRegisterAlarm_trap)(int slot, int pon, int entry, const std::uint8_t* mac);
    int (*send_onuIdResourceExhaust_trap)(int slot, int pon, int value);
};
extern OnuCoreReceivers onu_core_receivers;

// Online-status values of the online and link notifications.
constexpr int ONU_TRAP_ONLINE = 3;
constexpr int ONU_TRAP_OFFLINE = 2;

// Sends through the receiver `which` when one is set.
template <class F, class... A>
void onu_notify(F OnuCoreReceivers::*which, A... args) {
    if (F f = onu_core_receivers.*which) f(args...);
}
