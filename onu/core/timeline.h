// The bring-up timeline of each LLID: when each step of its admission was
// queued, began and ended, and on which thread. Kept only when the
// environment names a file in QEL_ONU_TIMELINE (the benchmarks do); the
// table is written there when the process stops. The marks cost one test
// otherwise.
#pragma once

#include <cstdint>

enum class OnuStep : std::uint8_t {
    Registered,  // the link event
    Discovery,   // MAC authentication and CTC negotiation
    Loid,        // LOID authentication
    Identify,    // capabilities, binding and the link-up, to online
    Capability,  // the capability reads
    Bind,        // the ONU id bound to the MAC
    Version,     // the version strings
    MacTable,    // the UNI MAC table reads
    ConfigPush,  // template or default configuration and the link file
    MngIp,       // the management address read
    Traffic,     // traffic enabled at the chip
    Online,      // the online line
    Count
};

void onu_timeline_init();
void onu_timeline_queued(std::uint16_t port, std::uint16_t llid, OnuStep step);
void onu_timeline_begin(std::uint16_t port, std::uint16_t llid, OnuStep step);
void onu_timeline_end(std::uint16_t port, std::uint16_t llid, OnuStep step);
// The same by ONU id, for the steps of an identified ONU.
void onu_timeline_begin_onu(std::uint8_t pon, std::uint8_t onu, OnuStep step);
void onu_timeline_end_onu(std::uint8_t pon, std::uint8_t onu, OnuStep step);

// Marks a step's beginning and end by scope.
class OnuStepScope {
public:
    OnuStepScope(std::uint8_t pon, std::uint8_t onu, OnuStep step) : pon_(pon), onu_(onu), step_(step) {
        onu_timeline_begin_onu(pon, onu, step);
    }
    ~OnuStepScope() { onu_timeline_end_onu(pon_, onu_, step_); }
    OnuStepScope(const OnuStepScope&) = delete;
    OnuStepScope& operator=(const OnuStepScope&) = delete;

private:
    std::uint8_t pon_, onu_;
    OnuStep step_;
};
