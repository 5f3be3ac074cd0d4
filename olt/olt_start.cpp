// The OLT chip's start: the wait for the chip to register (with the
// firmware download its loader asks for), its base settings before the
// configuration replay and its service start after it.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "chip/channel.h"
#include "chip/event.h"
#include "chip/fwload.h"
#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "chip/sc.h"
#include "olt/ess_port.h"
#include "olt/olt.h"
#include "olt/olt_apply.h"
#include "olt/pon_mac.h"
#include "osal/cs_time.h"
#include "osal/osal.h"
#include "platform/host/host.h"
#include "system/sysinfo.h"

std::atomic<std::uint8_t> olt_init_done{0};

namespace {

constexpr int kChipChecks = 60;

// The forwarding-database record of the base settings, and the MPCP grant
// record (offsets in bytes).
constexpr std::size_t kFdbLen = 44, kFdbLimit = 36, kFdbLimitOn = 38, kFdbNonStdSa = 39;
constexpr std::int32_t kFdbMask = 0x70001;
constexpr std::size_t kMpcpLen = 32, kMpcpFreq = 2, kMpcpSize = 4, kMpcpMac = 18;
constexpr std::int32_t kMpcpMaskGrant = 0x1, kMpcpMaskMac = 0x20;
constexpr std::uint8_t kGrantOff = 0, kGrantPeriodic = 2;
constexpr std::uint16_t kGrantFreq = 5000, kGrantSize = 3076;

// The chip's loader has asked for its image and this start has not sent it.
bool download_pending() { return (imageFlag & 0x1) && !(imageFlag & 0x4); }

// A failed chip start ends the process with a failure status, so that a
// supervisor starts it again. It ends as a stop does (host_end_process): the
// web server and the threads waiting on queues stopped, the queues removed;
// exit() would destroy static objects under the threads still running.
[[noreturn]] void chip_start_failed(const char* text) {
    cs_printf("%s", text);
    host_end_process(EXIT_FAILURE);
}

std::array<std::uint8_t, kMpcpLen> grant_record(std::uint8_t mode) {
    std::array<std::uint8_t, kMpcpLen> rec{};
    rec[0] = mode;
    rec_put16(rec.data(), kMpcpFreq, kGrantFreq);
    rec_put16(rec.data(), kMpcpSize, kGrantSize);
    return rec;
}

}  // namespace

int qelOltChipWait(int check_ms) {
    int counter = 0;
    while (qelSlotStateGet(0) == 0) {
        if (++counter > kChipChecks) return -1;
        // The chip's loader asks for its image: one download per start.
        if (download_pending()) {
            if (qelOltImageUpgradeProc(0) != 0)
                chip_start_failed("Fail1, system going to reboot! \r\n");
            imageFlag = std::uint8_t((imageFlag & ~0x1) | 0x4);
        }
        cs_printf(".");
        std::fflush(stdout);
        // The loader's request ends a wait early; once the chip is
        // registered, its slot state follows.
        if (cs_chip_wait_registered(0, check_ms, download_pending))
            qelSlotStateWait(0, check_ms);
    }
    return counter;
}

int qelOltDevBaseInit(std::uint8_t slot) {
    if (slot != 0) return 1;
    const std::uint16_t dev = std::uint16_t(slot * 2);
    std::array<std::uint8_t, kFdbLen> fdb{};
    rec_put16(fdb.data(), kFdbLimit, 511);
    fdb[kFdbLimitOn] = 1;
    fdb[kFdbNonStdSa] = nonstd_sa_fwd_get();
    int r = olt_l2_fdb_cfg_set(dev, kFdbMask, fdb.data());
    std::uint8_t sys[6];
    qelSysMacGet(sys);
    olt_pon_mac_derive(dev, sys);
    for (std::uint16_t p = 0; p < OLT_PON_PER_DEV; ++p) {
        auto rec = grant_record(kGrantOff);
        olt_pon_mac_get_by_mem(dev, p, rec.data() + kMpcpMac);
        r |= olt_mpcp_cfg_set(dev, p, kMpcpMaskGrant | kMpcpMaskMac, rec.data());
    }
    return r;
}

int qelOltDevServiceStart(std::uint8_t slot) {
    if (slot != 0) return 1;
    const std::uint16_t dev = std::uint16_t(slot * 2);
    int r = 0;
    for (std::uint16_t p = 0; p < OLT_PON_PER_DEV; ++p) {
        r |= ess_port_enable_set(dev, std::uint16_t(p + 4), 1);
        const auto rec = grant_record(kGrantPeriodic);
        r |= olt_mpcp_cfg_set(dev, p, kMpcpMaskGrant, rec.data());
    }
    return r;
}

