// The service layer's argument checks and their console lines, shared by the
// ess_* operations: each prints its line and gives result 2.
#pragma once

#include <cstdint>

#include "osal/cs_time.h"
#include "osal/osal.h"

constexpr int ESS_OK = 0;
constexpr int ESS_BAD_ARG = 2;
constexpr int ESS_NOT_FOUND = 3;
constexpr int ESS_FULL = -1;

constexpr std::uint16_t ESS_LLID_ALL = 0xFFFF;  // the whole port
constexpr std::uint16_t ESS_LLID_MAX = 127;
constexpr std::uint16_t ESS_PON_PORT_NUM = 4;   // ports 0-3; 4-7 are the uplinks

inline int ess_assert_fail(const char* fn, int line) {
    cs_printf("%s() _%d_: assert fail\n", fn, line);
    return ESS_BAD_ARG;
}

// "valid range(lo - hi)"
inline int ess_bad_range(const char* fn, const char* what, long value, long lo, long hi) {
    cs_printf("%s()  check parameter %s failed, %s = %d, valid range(%d - %d)\n", fn, what, what,
              int(value), int(lo), int(hi));
    return ESS_BAD_ARG;
}

// An LLID above 127 that is not the whole port: "valid range (0 - 127)".
inline int ess_bad_llid(const char* fn, const char* what, long value) {
    cs_printf("%s() check parameter %s failed, %s = %d ,valid range (0 - %d) \n", fn, what, what,
              int(value), int(ESS_LLID_MAX));
    return ESS_BAD_ARG;
}

// A flag that is neither 0 nor 1: "valid vlaue [1, 0]".
inline int ess_bad_flag(const char* fn, const char* what, long value) {
    cs_printf("%s() check parameter %s failed, %s = %d ,valid vlaue [%d, %d] \n", fn, what, what,
              int(value), 1, 0);
    return ESS_BAD_ARG;
}

inline bool ess_llid_ok(std::uint16_t llid) { return llid <= ESS_LLID_MAX || llid == ESS_LLID_ALL; }

// The chip's subscriber id of an LLID.
constexpr std::uint16_t ess_sub_id(std::uint16_t port, std::uint16_t llid) {
    return std::uint16_t(port * 512 + llid);
}

// An OSAL mutex held for a scope; `ok` false when the list that owns it is
// unusable or the lock failed.
struct EssHeld {
    std::uint32_t id;
    bool ok;
    EssHeld(std::uint32_t mutex, bool usable) : id(mutex), ok(usable && cs_mutex_lock(mutex) == 0) {}
    ~EssHeld() {
        if (ok) cs_mutex_unlock(id);
    }
    EssHeld(const EssHeld&) = delete;
    EssHeld& operator=(const EssHeld&) = delete;
};
