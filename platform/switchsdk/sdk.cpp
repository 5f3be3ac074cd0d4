#include "platform/switchsdk/sdk.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <time.h>

namespace {

constexpr std::array<const char*, 19> kErrText = {
    "Ok", "Internal error", "Out of memory", "Invalid unit", "Invalid parameter",
    "Table empty", "Table full", "Entry not found", "Entry exists", "Operation timed out",
    "Operation still running", "Operation failed", "Operation disabled", "Invalid identifier",
    "No resources for operation", "Invalid configuration", "Feature unavailable",
    "Feature not initialized", "Invalid port"};

struct SwitchSim {
    std::mutex lock;
    bool attached = true;
    bool led_proc = true;
    int init_count = 0;
    bool linkscan = false;
    std::array<bool, SOC_SIM_PORTS> port_enable{};
    std::map<std::uint32_t, std::uint32_t> regs;
};

SwitchSim& sim() {
    static SwitchSim s;
    return s;
}

bool unit_ok(int unit) { return unit >= 0 && unit < SOC_MAX_NUM_DEVICES; }

}  // namespace

const char* soc_errmsg(int rv) {
    if (rv > 0) rv = 0;
    if (-rv >= int(kErrText.size())) return "Unknown error";
    return kErrText[-rv];
}

void soc_cm_print(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

void sal_usleep(std::uint32_t usec) {
    timespec ts{time_t(usec / 1000000), long(usec % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

const char* soc_dev_name(int unit) { return unit_ok(unit) ? "BCM56000_A0" : ""; }

bool soc_attached(int unit) {
    if (!unit_ok(unit)) return false;
    std::lock_guard g(sim().lock);
    return sim().attached;
}

void soc_sim_init() {
    std::lock_guard g(sim().lock);
    sim().attached = true;
}

int soc_sim_reset(int unit) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    std::lock_guard g(sim().lock);
    auto& s = sim();
    s.port_enable.fill(true);
    s.regs.clear();
    s.linkscan = true;
    ++s.init_count;
    return SOC_E_NONE;
}

int bcm_port_enable_set(int unit, int port, int enable) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (port < 0 || port >= SOC_SIM_PORTS) return SOC_E_PORT;
    std::lock_guard g(sim().lock);
    sim().port_enable[port] = enable != 0;
    return SOC_E_NONE;
}

int bcm_port_enable_get(int unit, int port, int* enable) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (port < 0 || port >= SOC_SIM_PORTS) return SOC_E_PORT;
    if (!enable) return SOC_E_PARAM;
    std::lock_guard g(sim().lock);
    *enable = sim().port_enable[port];
    return SOC_E_NONE;
}

int soc_sim_init_count(int unit) {
    if (!unit_ok(unit)) return 0;
    std::lock_guard g(sim().lock);
    return sim().init_count;
}

bool soc_sim_linkscan_running(int unit) {
    if (!unit_ok(unit)) return false;
    std::lock_guard g(sim().lock);
    return sim().linkscan;
}

bool soc_led_proc_present(int unit) {
    if (!unit_ok(unit)) return false;
    std::lock_guard g(sim().lock);
    return sim().led_proc;
}

void soc_sim_led_proc_set(int unit, bool present) {
    if (!unit_ok(unit)) return;
    std::lock_guard g(sim().lock);
    sim().led_proc = present;
}

int soc_reg32_write(int unit, std::uint32_t offset, std::uint32_t value) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    std::lock_guard g(sim().lock);
    sim().regs[offset] = value;
    return SOC_E_NONE;
}

int soc_reg32_read(int unit, std::uint32_t offset, std::uint32_t* value) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (!value) return SOC_E_PARAM;
    std::lock_guard g(sim().lock);
    auto it = sim().regs.find(offset);
    *value = it == sim().regs.end() ? 0 : it->second;
    return SOC_E_NONE;
}
