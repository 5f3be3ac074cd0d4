/*
 * Models the board's I2C devices as register files held in one process-wide Board, guarded by a
 * single mutex, and registers them once as slaves on the simulated bus. Every bus callback and
 * test accessor reaches the state through locked(), so each one runs under the lock. The clock's
 * time registers advance lazily: the seconds since rtc_anchor are added when register 0 is read,
 * when board_rtc_regs copies them and before the running flag changes. The SFP page devices answer
 * for whichever module CPLD register 16 selects, and inserting or removing a module updates CPLD
 * register 1.
 */
#include "platform/board/models.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>

#include "platform/host/host.h"
#include "platform/switchsdk/i2c.h"

namespace {

constexpr std::uint8_t kRtcAddr = 0x68;
constexpr std::uint8_t kCpldAddr = 0x53;
constexpr std::uint8_t kSidAddr = 0x50;
constexpr std::uint8_t kDdAddr = 0x51;
constexpr std::uint8_t kTempAddr = 0x4A;
// Number of uplink module slots. Any module index at or above it is ignored by insert and remove,
// reads as an all-zero page, and is never routed to the bus.
constexpr unsigned kModules = 4;

// A module's two 256-byte pages. A uint8_t register number cannot pass their end, so the page
// devices index them without a bounds check.
struct Sfp {
    bool inserted = false;
    std::array<std::uint8_t, 256> a0{};
    std::array<std::uint8_t, 256> a2{};
};

// All model state. Its fields are read and changed only from inside locked(), directly or through
// functions called from it.
struct Board {
    std::mutex lock;
    bool rtc_present = true;
    std::array<std::uint8_t, DS1339_REGS> rtc{};
    int rtc_writes = 0;
    bool rtc_running = true;
    std::chrono::steady_clock::time_point rtc_anchor;   // when the seconds last turned
    bool cpld_present = true;
    std::array<std::uint8_t, CPLD_REGS> cpld{};
    // Bus writes to the CPLD, appended in order. Test writes through board_cpld_reg_set are not
    // recorded here.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> cpld_writes;
    std::array<Sfp, kModules> sfp;
    bool temp_present = true;
    // The temperature in tenths of a degree, so 350 is 35.0 degrees.
    int temp_tenths = 350;
};

// A function-local static, built on first use and shared by every caller.
Board& board() {
    static Board b;
    return b;
}

// Packs 0-99 as two BCD digits, e.g. 59 -> (5 << 4) | 9 = 0x59.
std::uint8_t bcd(int v) { return std::uint8_t((v / 10) << 4 | (v % 10)); }

// Loads the clock from the host's local time and returns every other model to its start state. The
// caller holds the lock.
void power_on(Board& b) {
    b.rtc_present = true;
    b.rtc.fill(0);
    std::time_t now = host_time();
    std::tm tm{};
    localtime_r(&now, &tm);
    b.rtc[0] = bcd(tm.tm_sec);
    b.rtc[1] = bcd(tm.tm_min);
    b.rtc[2] = bcd(tm.tm_hour);
    // tm_wday counts 0-6 from Sunday, and the register stores it as 1-7.
    b.rtc[3] = std::uint8_t(tm.tm_wday + 1);
    b.rtc[4] = bcd(tm.tm_mday);
    b.rtc[5] = bcd(tm.tm_mon + 1);
    // Only the last two digits of tm_year (years since 1900) are kept, and bit 7 of the month
    // register starts clear.
    b.rtc[6] = bcd(tm.tm_year % 100);
    b.rtc[0x0E] = 0x18;
    b.rtc_writes = 0;
    b.rtc_running = true;
    // Elapsed-time counting starts now, so rtc_advance adds time from the freshly loaded
    // registers.
    b.rtc_anchor = std::chrono::steady_clock::now();
    b.cpld_present = true;
    b.cpld.fill(0);
    b.cpld[0] = 0x21;
    b.cpld[1] = 0xFF;
    b.cpld[12] = 0xFF;
    b.cpld_writes.clear();
    // Every module is removed with zeroed pages, which matches register 1 above having all its
    // absent bits set.
    for (auto& s : b.sfp) s = Sfp{};
    b.temp_present = true;
    b.temp_tenths = 350;
}

int from_bcd(std::uint8_t v) { return 10 * (v >> 4) + (v & 0x0F); }

// The clock keeps time: the seconds that passed since it last turned are
// added to its time registers, in the hour mode they are in.
void rtc_advance(Board& b) {
    using namespace std::chrono;
    auto now = steady_clock::now();
    // Only whole seconds are counted, and the fraction is left for a later call.
    long long secs = duration_cast<seconds>(now - b.rtc_anchor).count();
    // While stopped, the anchor follows the present, so the stopped time is never added once the
    // clock runs again.
    if (!b.rtc_running) b.rtc_anchor = now;
    if (!b.rtc_running || secs <= 0) return;
    // The anchor moves forward by the counted seconds rather than to now. With 2.7 s elapsed, 2 s
    // are added and the anchor stays 0.7 s behind now.
    b.rtc_anchor += seconds(secs);
    auto& r = b.rtc;
    // Bit 6 of the hours register selects 12-hour mode, and bit 5 then marks PM.
    bool twelve = r[2] & 0x40;
    // Gives an hour of 0-23. In 12-hour mode 12 becomes 0 before PM adds 12: 0x72 -> 12 % 12 + 12
    // = 12, and 0x52 -> 0.
    int hour = twelve ? from_bcd(r[2] & 0x1F) % 12 + 12 * ((r[2] >> 5) & 1) : from_bcd(r[2] & 0x3F);
    std::tm tm{};
    tm.tm_sec = from_bcd(r[0] & 0x7F);
    tm.tm_min = from_bcd(r[1] & 0x7F);
    tm.tm_hour = hour;
    tm.tm_mday = from_bcd(r[4] & 0x3F);
    tm.tm_mon = from_bcd(r[5] & 0x1F) - 1;
    // The two-digit year is read as 100 + year in tm_year.
    tm.tm_year = 100 + from_bcd(r[6]);
    // timegm and gmtime_r treat the registers as UTC, so no zone or daylight shift enters the sum.
    // The weekday is recomputed from the result.
    std::time_t t = timegm(&tm) + secs;
    gmtime_r(&t, &tm);
    // Bit 7 of the seconds register keeps its old value.
    r[0] = std::uint8_t((r[0] & 0x80) | bcd(tm.tm_sec));
    r[1] = bcd(tm.tm_min);
    if (twelve) {
        // Hour 0 shows as 12 AM and hour 12 as 12 PM. For example, tm_hour 13 -> 0x40 | 0x20 |
        // 0x01 = 0x61.
        int h12 = tm.tm_hour % 12 ? tm.tm_hour % 12 : 12;
        r[2] = std::uint8_t((r[2] & 0x80) | 0x40 | (tm.tm_hour >= 12 ? 0x20 : 0) | bcd(h12));
    } else {
        r[2] = std::uint8_t((r[2] & 0x80) | bcd(tm.tm_hour));
    }
    r[3] = std::uint8_t(tm.tm_wday + 1);
    // The top two bits of the date register are kept.
    r[4] = std::uint8_t((r[4] & 0xC0) | bcd(tm.tm_mday));
    // Reaching tm_year 200 sets bit 7 of the month register. Otherwise the old bit 7 is carried
    // over, along with bits 5 and 6.
    bool century = tm.tm_year >= 200;
    r[5] = std::uint8_t((r[5] & 0x60) | (century ? 0x80 : (r[5] & 0x80)) | bcd(tm.tm_mon + 1));
    r[6] = bcd(tm.tm_year % 100);
}

// The module whose pages the CPLD routes to the bus, if it is inserted.
Sfp* routed(Board& b) {
    // CPLD register 16 holds the routed module's index, and a value of 4 or more routes none.
    unsigned n = b.cpld[16];
    if (n >= kModules || !b.sfp[n].inserted) return nullptr;
    return &b.sfp[n];
}

// Runs f on the board with the mutex held and returns f's result. f must not call locked again,
// because std::mutex is not recursive.
template <class F>
auto locked(F f) {
    std::lock_guard g(board().lock);
    return f(board());
}

// A device that is a plain register file: its presence flag, its registers
// and what a write also does.
template <bool Board::*Present, auto Regs, void (*Wrote)(Board&, std::uint8_t, std::uint8_t),
          void (*Reading)(Board&, std::uint8_t) = nullptr>
const I2cSlave kRegFile = {
    [] { return locked([](Board& b) { return b.*Present; }); },
    [](std::uint8_t reg, std::uint8_t* v) {
        // A register past the array reads as -1. The Reading hook, when one is given, runs before
        // the value is taken, so it can bring the registers up to date.
        return locked([&](Board& b) {
            auto& regs = b.*Regs;
            if (reg >= regs.size()) return -1;
            // if constexpr removes the call for devices without a Reading hook.
            if constexpr (Reading != nullptr) Reading(b, reg);
            *v = regs[reg];
            return 0;
        });
    },
    [](std::uint8_t reg, std::uint8_t v) {
        return locked([&](Board& b) {
            auto& regs = b.*Regs;
            if (reg >= regs.size()) return -1;
            // The value is stored before Wrote runs.
            regs[reg] = v;
            Wrote(b, reg, v);
            return 0;
        });
    },
};

// Counts every bus write. A write to a time register (0-6) restarts elapsed counting, so the newly
// written time runs from this moment.
void rtc_wrote(Board& b, std::uint8_t reg, std::uint8_t) {
    ++b.rtc_writes;
    if (reg <= 6) b.rtc_anchor = std::chrono::steady_clock::now();
}
// A block read begins at the seconds: the time turns before it, not during it.
void rtc_reading(Board& b, std::uint8_t reg) {
    if (reg == 0) rtc_advance(b);
}
void cpld_wrote(Board& b, std::uint8_t reg, std::uint8_t v) { b.cpld_writes.emplace_back(reg, v); }

// The objects registered on the bus are these template instances.
const I2cSlave& kRtc = kRegFile<&Board::rtc_present, &Board::rtc, rtc_wrote, rtc_reading>;
const I2cSlave& kCpld = kRegFile<&Board::cpld_present, &Board::cpld, cpld_wrote>;

// One instance per address, where A2 selects the diagnostics page. Both report absent, and fail
// reads and writes with -1, while no inserted module is routed.
template <bool A2>
const I2cSlave kSfpPage = {
    [] { return locked([](Board& b) { return routed(b) != nullptr; }); },
    [](std::uint8_t reg, std::uint8_t* v) {
        return locked([&](Board& b) {
            Sfp* s = routed(b);
            if (!s) return -1;
            *v = (A2 ? s->a2 : s->a0)[reg];
            return 0;
        });
    },
    [](std::uint8_t reg, std::uint8_t v) {
        return locked([&](Board& b) {
            Sfp* s = routed(b);
            if (!s) return -1;
            (A2 ? s->a2 : s->a0)[reg] = v;
            return 0;
        });
    },
};

// Only registers 0 and 1 carry data and the others read 0. Writes are accepted and dropped.
const I2cSlave kTemp = {
    [] { return locked([](Board& b) { return b.temp_present; }); },
    [](std::uint8_t reg, std::uint8_t* v) {
        return locked([&](Board& b) {
            // Temperature register: two bytes, 0.5 degree steps left aligned.
            int half = b.temp_tenths >= 0 ? (b.temp_tenths + 2) / 5 : -((-b.temp_tenths + 2) / 5);
            // The half-degree count fills bits 15-7, rounded to the nearest half degree with ties
            // away from zero. For 350 tenths, (350 + 2) / 5 = 70 and 70 << 7 = 0x2300, so the
            // reads give 0x23 then 0x00. 353 tenths round up to 71.
            std::uint16_t word = std::uint16_t(half << 7);
            if (reg == 0) *v = std::uint8_t(word >> 8);
            else if (reg == 1) *v = std::uint8_t(word & 0x80);
            else *v = 0;
            return 0;
        });
    },
    [](std::uint8_t, std::uint8_t) { return 0; },
};

}  // namespace

void board_models_init() {
    static std::once_flag once;
    // call_once runs the power-on and the registration exactly once, even when several threads
    // make the first call.
    std::call_once(once, [] {
        locked([](Board& b) {
            power_on(b);
            return 0;
        });
        // Five devices are registered; the two SFP page objects serve all four modules.
        soc_i2c_bus_slave_set(kRtcAddr, &kRtc);
        soc_i2c_bus_slave_set(kCpldAddr, &kCpld);
        soc_i2c_bus_slave_set(kSidAddr, &kSfpPage<false>);
        soc_i2c_bus_slave_set(kDdAddr, &kSfpPage<true>);
        soc_i2c_bus_slave_set(kTempAddr, &kTemp);
    });
}

void board_models_reset() {
    // Runs init first, so a reset before any init still leaves the models on the bus.
    board_models_init();
    locked([](Board& b) {
        power_on(b);
        return 0;
    });
}

std::array<std::uint8_t, DS1339_REGS> board_rtc_regs() {
    return locked([](Board& b) {
        // The clock advances first, so the copy shows the current time.
        rtc_advance(b);
        return b.rtc;
    });
}

void board_rtc_regs_set(const std::array<std::uint8_t, DS1339_REGS>& regs) {
    locked([&](Board& b) {
        b.rtc = regs;
        // Elapsed counting restarts, so the set time runs from now, as it does after a bus write
        // to registers 0-6.
        b.rtc_anchor = std::chrono::steady_clock::now();
        return 0;
    });
}

void board_rtc_running_set(bool running) {
    locked([&](Board& b) {
        // Time up to now is settled before the flag changes. Stopping keeps the time that has
        // passed, and starting discards the stopped interval.
        rtc_advance(b);
        b.rtc_running = running;
        return 0;
    });
}

void board_rtc_present_set(bool present) {
    locked([&](Board& b) {
        b.rtc_present = present;
        return 0;
    });
}

int board_rtc_block_writes() {
    return locked([](Board& b) { return b.rtc_writes; });
}

std::uint8_t board_cpld_reg(unsigned reg) {
    // Registers outside 0-16 read as 0, and set ignores them.
    return locked([&](Board& b) { return reg < CPLD_REGS ? b.cpld[reg] : std::uint8_t(0); });
}

void board_cpld_reg_set(unsigned reg, std::uint8_t value) {
    locked([&](Board& b) {
        if (reg < CPLD_REGS) b.cpld[reg] = value;
        return 0;
    });
}

std::vector<std::pair<std::uint8_t, std::uint8_t>> board_cpld_writes() {
    return locked([](Board& b) { return b.cpld_writes; });
}

void board_cpld_present_set(bool present) {
    locked([&](Board& b) {
        b.cpld_present = present;
        return 0;
    });
}

void board_sfp_insert(unsigned module, std::span<const std::uint8_t> a0,
                      std::span<const std::uint8_t> a2) {
    if (module >= kModules) return;
    locked([&](Board& b) {
        Sfp& s = b.sfp[module];
        s.inserted = true;
        s.a0.fill(0);
        s.a2.fill(0);
        // The pages are zeroed first, so shorter data leaves the rest 0. Bytes past 256 are
        // dropped.
        std::copy_n(a0.begin(), std::min<std::size_t>(a0.size(), 256), s.a0.begin());
        std::copy_n(a2.begin(), std::min<std::size_t>(a2.size(), 256), s.a2.begin());
        // Clears the module's bits n and n + 4 in register 1; module 2, for example, clears 0x04 |
        // 0x40.
        b.cpld[1] &= std::uint8_t(~(1u << module | 1u << (module + 4)));
        return 0;
    });
}

void board_sfp_remove(unsigned module) {
    if (module >= kModules) return;
    locked([&](Board& b) {
        b.sfp[module].inserted = false;
        // The pages are kept, and only the inserted flag and the two bits change.
        b.cpld[1] |= std::uint8_t(1u << module | 1u << (module + 4));
        return 0;
    });
}

std::array<std::uint8_t, 256> board_sfp_page(unsigned module, bool a2) {
    return locked([&](Board& b) {
        // An unknown module gives an all-zero page. A removed module's pages can still be read
        // here, though not on the bus.
        if (module >= kModules) return std::array<std::uint8_t, 256>{};
        return a2 ? b.sfp[module].a2 : b.sfp[module].a0;
    });
}

void board_temp_set(int tenths) {
    locked([&](Board& b) {
        b.temp_tenths = tenths;
        return 0;
    });
}

void board_temp_present_set(bool present) {
    locked([&](Board& b) {
        b.temp_present = present;
        return 0;
    });
}
