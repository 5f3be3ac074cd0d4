// The switch SDK stand-in: result codes, console print, the simulated switch
// unit 0 (port enables, LED processor) and the register access the system
// uses.
#pragma once

#include <cstdint>

// SDK result codes.
enum : int {
    SOC_E_NONE = 0,
    SOC_E_INTERNAL = -1,
    SOC_E_MEMORY = -2,
    SOC_E_UNIT = -3,
    SOC_E_PARAM = -4,
    SOC_E_EMPTY = -5,
    SOC_E_FULL = -6,
    SOC_E_NOT_FOUND = -7,
    SOC_E_EXISTS = -8,
    SOC_E_TIMEOUT = -9,
    SOC_E_BUSY = -10,
    SOC_E_FAIL = -11,
    SOC_E_DISABLED = -12,
    SOC_E_BADID = -13,
    SOC_E_RESOURCE = -14,
    SOC_E_CONFIG = -15,
    SOC_E_UNAVAIL = -16,
    SOC_E_INIT = -17,
    SOC_E_PORT = -18,
};

// Text of a result code ("Invalid parameter" for -4).
const char* soc_errmsg(int rv);

// Console print of the SDK (standard output, flushed).
void soc_cm_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void sal_usleep(std::uint32_t usec);
// The SDK's allocator: zeroed memory kept under a tag; nullptr when it fails.
void* sal_alloc(unsigned int size, const char* tag);
void sal_free(void* p);

constexpr int SOC_MAX_NUM_DEVICES = 1;
constexpr int SOC_SIM_PORTS = 29;          // ports 0 (CPU) to 28

// Device name of a switch unit ("" for no such unit).
const char* soc_dev_name(int unit);
bool soc_attached(int unit);

// The simulated switch (platform/switchsdk/model.cpp): attached at start,
// every port forwarding after INIT. Its API is platform/switchsdk/bcm.h.
void soc_sim_init();
// Resets the chip and its driver: every port enabled, counters cleared, link
// scan started.
int soc_sim_reset(int unit);
int soc_sim_init_count(int unit);           // INIT runs since start
bool soc_sim_linkscan_running(int unit);

// LED processor of a unit: present by default; tests may remove it.
bool soc_led_proc_present(int unit);
void soc_sim_led_proc_set(int unit, bool present);
// 32-bit register access of a unit (the LED processor data memory included).
int soc_reg32_write(int unit, std::uint32_t offset, std::uint32_t value);
int soc_reg32_read(int unit, std::uint32_t offset, std::uint32_t* value);
