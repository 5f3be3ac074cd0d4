/*
 * Configures storm control for switch ports 0-24 for three traffic kinds: broadcast, multicast and
 * DLF. Each port and kind has a word in swCfg.storm that holds an enable bit, a saved bit and a
 * rate field, and the SDK rate calls apply it. A selector from 0 to 6 picks a set of kinds. The
 * admin call switches enable and keeps the rate, while the set call changes the rate and keeps
 * enable. The get call reads only the stored word. Init clears every word, then turns broadcast on
 * at 500 for ports 9-24.
 */
#include "switch/storm.h"

#include <cstdio>
#include <cstring>

#include "platform/switchsdk/bcm.h"
#include "switch/init_steps.h"
#include "switch/swcfg.h"

namespace {

constexpr int kUnit = 0;

// Per kind (broadcast, multicast, DLF): the SDK flag and rate calls.
struct StormKind {
    int flag;
    int (*set)(int, int, int, bcm_port_t);
    int (*get)(int, int*, int*, bcm_port_t);
};
constexpr StormKind kKinds[SW_STORM_KINDS] = {
    {BCM_RATE_BCAST, bcm_rate_bcast_set, bcm_rate_bcast_get},
    {BCM_RATE_MCAST, bcm_rate_mcast_set, bcm_rate_mcast_get},
    {BCM_RATE_DLF, bcm_rate_dlfbc_set, bcm_rate_dlfbc_get},
};

// The kinds of a selector as bits (1 broadcast, 2 multicast, 4 DLF); 0 for
// a selector above 6.
constexpr unsigned kSelectors[7] = {7, 1, 2, 4, 3, 5, 6};
// Selector 0 picks all three kinds (7), and selector 4 picks broadcast and multicast (3).
unsigned selected(int kinds) { return kinds >= 0 && kinds <= 6 ? kSelectors[kinds] : 0; }

bool enabled(std::uint32_t word) { return word & SW_STORM_ENABLE; }

}  // namespace

int kpx_storm_control_admin(int port, int kinds, int enable, int saved) {
    if (port < 0 || port > 24) return 1;
    unsigned sel = selected(kinds);
    if (!sel) return 1;
    std::uint32_t* words = swCfg.storm.word[port];
    bool on = enable != 0;
    bool differs = false;
    for (int k = 0; k < SW_STORM_KINDS; ++k)
        if (sel >> k & 1 && enabled(words[k]) != on) differs = true;
    // When every selected kind already has the requested enable state, this returns 0 without any
    // SDK call.
    if (!differs) return 0;
    int rc = 0;
    for (int k = 0; k < SW_STORM_KINDS; ++k) {
        if (!(sel >> k & 1)) continue;
        if (kKinds[k].set(kUnit, int(sw_storm_rate(words[k])), on ? kKinds[k].flag : 0, port) != 0) {
            // A DLF failure returns 1 at once. A failure on another kind leaves that word
            // unchanged and moves on to the next kind.
            if (k == 2) return 1;
            rc = 1;
            continue;
        }
        words[k] = (words[k] & ~(SW_STORM_ENABLE | SW_STORM_SAVED)) | (on ? SW_STORM_ENABLE : 0) |
                   (saved ? SW_STORM_SAVED : 0);
    }
    return rc;
}

int kpx_storm_control_set(int port, int kinds, std::uint32_t rate, int saved) {
    if (port < 0 || port > 24) return 1;
    unsigned sel = selected(kinds);
    if (!sel) return 1;
    std::uint32_t* words = swCfg.storm.word[port];
    int rc = 0;
    for (int k = 0; k < SW_STORM_KINDS; ++k) {
        if (!(sel >> k & 1)) continue;
        int pps = 0, flags = 0;
        bool on = enabled(words[k]);
        // The SDK write is skipped when the hardware flag matches the stored enable state and the
        // stored rate equals the new one. The rate read back is not compared.
        bool held = kKinds[k].get(kUnit, &pps, &flags, port) == 0 && ((flags & kKinds[k].flag) != 0) == on &&
                    rate == sw_storm_rate(words[k]);
        if (!held && kKinds[k].set(kUnit, int(rate), on ? kKinds[k].flag : 0, port) != 0) {
            if (k == 2) return 1;
            rc = 1;
            continue;
        }
        words[k] = (words[k] & (SW_STORM_ENABLE | 0x1Fu)) | (rate & SW_STORM_RATE_MAX) << SW_STORM_RATE_SHIFT |
                   (saved ? SW_STORM_SAVED : 0);
    }
    return rc;
}

int kpx_storm_control_get(int port, int kind, std::uint32_t* rate, std::uint32_t* enable) {
    // Here a single kind is numbered 1-3, not a selector, and maps to word index 0-2.
    if (port < 0 || port > 24 || kind < 1 || kind > 3 || !rate || !enable) return 1;
    std::uint32_t word = swCfg.storm.word[port][kind - 1];
    *rate = sw_storm_rate(word);
    *enable = enabled(word);
    return 0;
}

int kpx_storm_control_init() {
    std::memset(&swCfg.storm, 0, sizeof swCfg.storm);
    for (int port = 9; port <= 24; ++port) {
        // Admin runs first on cleared words, so it writes enable with a rate of 0. The set call
        // that follows applies 500.
        if (kpx_storm_control_admin(port, 1, 1, 1) != 0 || kpx_storm_control_set(port, 1, 500, 1) != 0) {
            std::puts("init switch storm-control error.......................\r");
            return 1;
        }
    }
    std::puts("init switch storm-control ............................OK\r");
    return 0;
}
