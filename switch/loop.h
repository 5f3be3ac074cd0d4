// Loop detection: a broadcast frame of ether type 0x8400 from the system MAC
// on every configured VLAN; one that comes back into a member port of its
// VLAN marks that port looped (alarm, log, and with automatic shutdown the
// port is disabled at once or after a delay, and enabled again after the
// recovery time).
#pragma once

#include <atomic>
#include <cstdint>

#include "osal/rule.h"
#include "platform/switchsdk/bcm.h"

struct LoopDetectCfg {
    std::uint8_t enable;           // 1 detection on
    std::uint8_t autoShutdown;     // 1 looped ports are shut down
    std::uint8_t ponShutdown;      // 1 PON ports may be shut down; 0 only marked
    std::uint16_t shutdownDelay;   // seconds from the alarm; 0 at once
    std::uint16_t recoverTime;     // seconds from the shutdown; 0 never
};
extern LoopDetectCfg g_loop_detect;
// The times the saved line holds and the replay takes, in seconds.
inline constexpr SettingRule kLoopShutdownDelayRule{"system loop-detect auto-shutdown shutdown-delay", 0, 3600};
inline constexpr SettingRule kLoopRecoverTimeRule{"system loop-detect auto-shutdown recover-time", 0, 3600};

// The sending interval in seconds (1 at start; the debug command takes 1-600).
extern std::atomic<std::uint16_t> loopd_time;

enum : std::uint8_t { LOOP_SHUTDOWN_NONE = 0, LOOP_SHUTDOWN_DONE = 1, LOOP_SHUTDOWN_PENDING = 2 };
struct LoopPortState {
    std::uint8_t alarm;            // 1 raised
    std::uint8_t shutdownState;    // LOOP_SHUTDOWN_*
    std::uint16_t vlan;            // VLAN of the frame that raised the alarm
};
// A copy of switch port 0-24's state.
LoopPortState loopPortStateGet(int port);

constexpr std::uint16_t LOOP_ETHER_TYPE = 0x8400;

// The loop frame (frame data handed to the switch, tag included):
//   0-5 FF:FF:FF:FF:FF:FF, 6-11 system MAC, 12-13 0x8100, 14-15 VLAN id,
//   16-17 0x8400, 18-23 0xA5 each,
//   24-27 the sending pass's number (big-endian),
//   28-35 the first 8 bytes of HMAC-SHA256 over bytes 24-27 under a key
//         drawn at random when the process starts.
// Only this unit reads bytes 24-35: a frame it did not make (no key), or
// one of a pass more than LOOP_PASSES_FRESH passes old, is no loop.
constexpr int LOOP_FRAME_LEN = 36;
constexpr std::uint32_t LOOP_PASSES_FRESH = 2;
// Fills d (LOOP_FRAME_LEN bytes) with the frame of the current pass for VLAN vid.
void loopFrameBuild(int vid, std::uint8_t* d);

// The thread body ("swLoopDetectThread"); returns only at the switch's stop.
// It sleeps while detection is off.
void swLoopDetectThread();
// Wakes the thread after detection was turned on, or for the stop.
void swLoopDetectWake();
// Settings, interval, port states, times, drop counts, pass number and
// key as at start.
void swLoopDetectReset();
// One pass of the thread at `now` (whole seconds of the system's clock):
// alarm ageing, pending shutdowns and recoveries, then the frames when the
// interval has passed.
void swLoopDetectPass(std::int64_t now);
// Sends one frame on VLAN vid (1-4094) when it is configured with a member
// among ports 9-24.
void sendLoopDetectPkt(int vid);
int loopPortAutoShutdown(int port);
int loopPortAutoRecover(int port);
// Clears every port's loop state (ports shut down stay down).
void resetLoopPortStatus();

// A returning frame from the receive callback, and the same at `now`.
void swLoopFrameRx(const bcm_pkt_t* pkt);
void swLoopFrameRxAt(const bcm_pkt_t* pkt, std::int64_t now);

// Why a received loop frame did not count (counted, see loopDropCount).
enum class LoopDrop : std::uint8_t {
    Short,      // too short for a loop frame
    Foreign,    // not the system's own frame (source MAC or payload)
    Vlan,       // its VLAN is not configured
    NotMember,  // the receive port is not a member of its VLAN
    Unsigned,   // without this unit's value (bytes 24-35), or a wrong one
    Stale,      // this unit's, but of a pass too old
    Count,
};
std::uint64_t loopDropCount(LoopDrop reason);
