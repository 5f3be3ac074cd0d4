// Board devices: PON LEDs, PHY and OLT chip resets through the CPLD, uplink
// optical modules (SFF-8472) and fans.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>

#include "platform/board/gpio.h"
#include "platform/host/bytes.h"
#include "platform/switchsdk/sdk.h"
#include "system/board.h"
#include "system/syslog.h"

// Names for the identifier byte (A0h byte 0) of a module. qelUpLinkSfpBaseInfoGet indexes it only
// for values 0-3 and writes "Unknown" for anything else.
const char* const sffTypeName[4] = {"Unspecified", "GBIC",
                                    "Module/connector soldered to motherboard", "SFP"};

namespace {

// One entry of the connector-code lookup: the A0h byte 2 value and its printable name.
struct Connector {
    std::uint8_t code;
    const char* name;
};

// Connector codes 0x0C-0x1F and any code above 0x21 are absent from the table, so sffCtypeName
// reports them as "Unknown".
constexpr Connector kConnectors[] = {
    {0x00, "Unspecified"},
    {0x01, "SC"},
    {0x02, "Fibre Channel Style 1 copper connector"},
    {0x03, "Fibre Channel Style 2 copper connector"},
    {0x04, "BNC/TNC"},
    {0x05, "Fibre Channel coaxial headers"},
    {0x06, "FiberJack"},
    {0x07, "LC"},
    {0x08, "MT-RJ"},
    {0x09, "MU"},
    {0x0A, "SG"},
    {0x0B, "Optical pigtail"},
    {0x20, "HSSDC II"},
    {0x21, "Copper Pigtail"},
};

// Uplink module indices run from 0 to 3; qelUpLinkSfpPresentGet rejects 4 and above.
constexpr std::uint8_t kModules = 4;

// Route-then-read of a module is one sequence: all modules share the two
// page addresses.
std::mutex g_sfp_lock;

// Every caller opens the devices by name on each call, so the board's drivers are looked up
// through board_i2c_open each time.
int open_dev(const char* name) { return board_i2c_open(name); }

// Three-byte SFP sub-operation on the CPLD; the answer byte in *answer.
int cpld_sfp(int cpld, std::uint8_t subop, std::uint8_t module, std::uint8_t* answer) {
    // arg[0] carries the sub-operation in and the CPLD's answer byte back out, so the answer is
    // read from the same slot after the ioctl.
    std::uint8_t arg[3] = {subop, module, 0};
    int rv = bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_SFP, arg, sizeof arg);
    if (answer) *answer = arg[0];
    return rv;
}

int cpld_pulse(int cpld, std::uint8_t sel) {
    return bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_RESET, &sel, 1);
}

// Presence and route of a module; 0 when its pages now answer.
int sfp_select(int cpld, std::uint8_t module) {
    // Returns 1 both on a failed presence query and on an absent module. Callers can therefore
    // only tell "pages not reachable" from 0.
    std::uint8_t absent = 0;
    if (cpld_sfp(cpld, EPM570_SFP_UPLINK_ABSENT, module, &absent) < 0) {
        qelSyslog(7, "Check SFP module failed!\n");
        return 1;
    }
    if (absent) {
        qelSyslog(7, "SFP[%d] is not present.\n", module);
        return 1;
    }
    if (cpld_sfp(cpld, EPM570_SFP_ROUTE, module, nullptr) < 0) {
        qelSyslog(7, "Route SFP[%d] failed.\n", module);
        return 1;
    }
    return 0;
}

void copy_text(char* dst, const std::uint8_t* src, std::size_t n) {
    // dst must hold n + 1 bytes; the SFP text fields are 16 bytes copied into 17-byte fields.
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    // The text ends at its first NUL, as a string copy would leave it.
    std::size_t len = strnlen(dst, n);
    // Zeroes everything after the first NUL. For example, "ABC\0XYZ" leaves "ABC" followed only by
    // zero bytes, so no bytes past the text remain in the field.
    std::memset(dst + len, 0, n - len);
}

// A two-character decimal group; reading stops at the first non-digit.
int two_digits(const std::uint8_t* p) {
    // "07" gives 7, "3x" gives 3, and " 5" gives 0, because a leading non-digit stops the loop at
    // once.
    int v = 0;
    for (int i = 0; i < 2 && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

// 10 x log10(x / 10000); a power that is not above 0 counts as 1.
double dbm(double x) { return 10.0 * std::log10((x > 0 ? x : 1.0) / 10000.0); }

// SFF-8472 stores the Rx power coefficients as 32-bit big-endian floats. The word is assembled in
// host order, then its bits are copied into a float.
float be_float(const std::uint8_t* p) {
    std::uint32_t w = get_be32(p);
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

}  // namespace

// A linear search of kConnectors; the first matching code wins.
const char* sffCtypeName(std::uint8_t code) {
    for (const auto& c : kConnectors)
        if (c.code == code) return c.name;
    return "Unknown";
}

// ---- PON LEDs ---------------------------------------------------------------------

std::uint32_t portChangeInfo[32];

// Writes nothing when the LED processor is not present; the request is only logged.
void qelPonLedStatusChg(std::uint32_t status) {
    if (!soc_led_proc_present(0)) {
        qelSyslog(7, "%s: LED Micro-controller not available on %s\n", "LED", soc_dev_name(0));
        return;
    }
    soc_reg32_write(0, PON_LED_REG, status);
}

// Returns 0 both when the LED processor is missing and when the register reads 0.
std::uint32_t qelPonLedStatusGet() {
    if (!soc_led_proc_present(0)) {
        qelSyslog(7, "%s: LED Micro-controller not available on %s\n", "LED", soc_dev_name(0));
        return 0;
    }
    std::uint32_t v = 0;
    soc_reg32_read(0, PON_LED_REG, &v);
    return v;
}

// ---- Resets through the CPLD ---------------------------------------------------------

int qelSwPhy() {
    int cpld = open_dev("EPM570");
    if (cpld < 0) {
        qelSyslog(7, "Open epm570 failure!\n");
        return 1;
    }
    // Selector 2 on the CPLD reset operation pulses the PHY reset.
    if (cpld_pulse(cpld, 2) < 0) {
        qelSyslog(7, "Reset Phy failure!\n");
        return 1;
    }
    qelSyslog(7, "Reset Phy successful!\n");
    return 0;
}

// Pulses OLT chip reset lines, logging each outcome with the device number.
static int pon_pulse(std::uint8_t device, std::uint8_t sel, const char* open_failed, const char* done,
              const char* failed) {
    // Only devices 0 and 1 are accepted. The three strings are the log texts; done and failed take
    // the device number as their %d.
    if (device >= 2) {
        qelSyslog(7, "Invalid parameters!\n");
        return 1;
    }
    int cpld = open_dev("EPM570");
    if (cpld < 0) {
        qelSyslog(7, "%s", open_failed);
        return 1;
    }
    if (cpld_pulse(cpld, sel) < 0) {
        qelSyslog(7, failed, device);
        return 1;
    }
    qelSyslog(7, done, device);
    return 0;
}

int qelPonChipReset(std::uint8_t device) {
    // Device 0 pulses selector 4 and device 1 pulses selector 8.
    return pon_pulse(device, device ? 8 : 4, "Open epm570 failed!\n", "Reset oltchip device %d successfully!\n",
                     "Reset oltchip device %d failed!\n");
}

int qelPonReset(std::uint8_t device) {
    // Selector 12 is pulsed for either valid device; the device number only appears in the log.
    return pon_pulse(device, 12, "Open epm570 failure!\n", "Reset PON[%d] successful!\n",
                     "Reset PON[%d] failure!\n");
}

int qelAlarmLedStatusSet(std::uint8_t status) {
    int cpld = open_dev("EPM570");
    if (cpld < 0) {
        qelSyslog(7, "Open epm570 failure!\n");
        return 1;
    }
    // Sends the EPM3064 alarm opcode to the device opened as "EPM570".
    if (bcm_esw_i2c_ioctl(0, cpld, EPM3064_OP_ALARM, &status, 1) < 0) {
        qelSyslog(7, "Alarm led status update failure!\n");
        return 1;
    }
    return 0;
}

int qelSfpModuleCheck(std::uint8_t* out) {
    if (!out) {
        qelSyslog(7, "[%s]: Invalid Parameters\n", "qelSfpModuleCheck");
        return 1;
    }
    int cpld = open_dev("EPM570");
    if (cpld < 0) {
        qelSyslog(7, "Open epm570 failure!\n");
        return 1;
    }
    std::uint8_t id = 0;
    if (bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_HW_VER, &id, 1) < 0) {
        qelSyslog(7, "Check SFP module failed!\n");
        return 1;
    }
    *out = std::uint8_t((id >> 4) & 0x03);
    return 0;
}

// ---- Uplink optical modules -------------------------------------------------------

int qelUpLinkSfpPresentGet(std::uint8_t module, std::uint8_t* present) {
    if (module >= kModules || !present) {
        qelSyslog(7, "[%s]: Invalid Parameters\n", "qelUpLinkSfpPresentGet");
        return 1;
    }
    int cpld = open_dev("EPM570");
    if (cpld < 0) {
        qelSyslog(7, "Open epm570 failed!\n");
        return 1;
    }
    std::uint8_t absent = 0;
    if (cpld_sfp(cpld, EPM570_SFP_UPLINK_ABSENT, module, &absent) < 0) {
        qelSyslog(7, "Check SFP module failed!\n");
        return 1;
    }
    *present = absent == 0;
    return 0;
}

int qelUpLinkSfpBaseInfoGet(std::uint8_t module, SfpBaseInfo* out) {
    // Module 4 passes this check, unlike in qelUpLinkSfpPresentGet; sfp_select then asks the CPLD
    // about it.
    if (module > kModules || !out) {
        qelSyslog(7, "[%s]: Invalid Parameters\n", "qelUpLinkSfpBaseInfoGet");
        return 1;
    }
    int cpld = open_dev("EPM570");
    int sid = open_dev("SFF8472SID");
    if (cpld < 0 || sid < 0) {
        qelSyslog(7, "Open epm570 or SFF8472SID failed!\n");
        return 1;
    }
    std::uint8_t a0[128];
    {
        // The lock spans routing and reading. Another module routed in between would make the
        // shared A0h/A2h addresses answer for the wrong module.
        std::lock_guard g(g_sfp_lock);
        if (sfp_select(cpld, module)) return 1;
        std::uint32_t len = sizeof a0;
        // The whole 128-byte lower A0h page must arrive; a short read counts as a failure.
        if (bcm_esw_i2c_read(0, sid, 0, a0, &len) < 0 || len != sizeof a0) {
            qelSyslog(7, "Read SFP[%d] SID failed.\n", module);
            return 1;
        }
    }
    std::snprintf(out->type, sizeof out->type, "%s", a0[0] < 4 ? sffTypeName[a0[0]] : "Unknown");
    std::snprintf(out->connector, sizeof out->connector, "%s", sffCtypeName(a0[2]));
    copy_text(out->vendorName, a0 + 20, 16);
    std::memcpy(out->vendorOui, a0 + 37, 3);
    copy_text(out->partNumber, a0 + 40, 16);
    char rev[24];
    std::snprintf(rev, sizeof rev, "%d.%d.%d.%d", a0[56] - '0', a0[57] - '0', a0[58] - '0',
                  a0[59] - '0');
    std::memset(out->revision, 0, sizeof out->revision);
    // The field is zeroed first and at most 14 bytes are copied, so the 17-byte revision always
    // ends in NUL.
    std::memcpy(out->revision, rev, std::min<std::size_t>(std::strlen(rev), 14));
    out->waveLength = get_be16(a0 + 60);
    copy_text(out->serialNumber, a0 + 68, 16);
    // The date code's first two digits are the year within 2000; non-digit characters make a group
    // 0 or shorten it.
    out->year = std::uint16_t(2000 + two_digits(a0 + 84));
    out->month = std::uint16_t(two_digits(a0 + 86));
    out->day = std::uint16_t(two_digits(a0 + 88));
    return 0;
}

int qelUpLinkSfpRealTimeInfoGet(std::uint8_t module, SfpRealTimeInfo* out) {
    if (module > kModules || !out) {
        qelSyslog(7, "[%s]: Invalid Parameters\n", "qelUpLinkSfpRealTimeInfoGet");
        return 1;
    }
    int cpld = open_dev("EPM570");
    int sid = open_dev("SFF8472SID");
    int dd = open_dev("SFF8472DD");
    if (cpld < 0 || sid < 0 || dd < 0) {
        qelSyslog(7, "Open epm570 or SFF8472SID or SFF8472DD failed!\n");
        return 1;
    }
    std::uint8_t type = 0;
    std::uint8_t d[50];
    {
        std::lock_guard g(g_sfp_lock);
        if (sfp_select(cpld, module)) return 1;
        std::uint32_t len = 1;
        // Byte 92 of A0h is the diagnostic monitoring type. Bit 6 means monitoring is implemented,
        // bit 5 means internally calibrated, and bit 4 means externally calibrated.
        if (bcm_esw_i2c_read(0, sid, 92, &type, &len) < 0 || len != 1) {
            qelSyslog(7, "Read SFP[%d] SID failed.\n", module);
            return 1;
        }
        if (!(type & 0x40)) {
            qelSyslog(7, "SFP is not support digital diagnostic monitoring.\n");
            return 1;
        }
        len = sizeof d;
        // Reads A2h bytes 56-105: the Rx power coefficients, the slopes and offsets, and the live
        // values at offsets 40-49.
        if (bcm_esw_i2c_read(0, dd, 56, d, &len) < 0 || len != sizeof d) {
            qelSyslog(7, "Read SFP[%d] digital diagnostic information failed.\n", module);
            return 1;
        }
    }
    // Offsets below are from A2h byte 56.
    double temp = std::int16_t(get_be16(d + 40));
    double volt = get_be16(d + 42);
    double bias = get_be16(d + 44);
    double tx = get_be16(d + 46);
    double rx = get_be16(d + 48);
    // A zero power reading is raised to 1 (0.1 µW) so the logarithm is finite; it then reports -40
    // dBm.
    if (tx == 0) tx = 1;
    if (rx == 0) rx = 1;
    double rx_dbm;
    if (type & 0x20) {
        rx_dbm = dbm(rx);
    } else if (type & 0x10) {
        // Each slope is unsigned 8.8 fixed point and each offset is a signed 16-bit word. For
        // example, slope 0x0100 with offset -10 turns 3000 into 2990.
        auto cal = [&](double v, int at) {
            double slope = get_be16(d + at) / 256.0;
            double offset = std::int16_t(get_be16(d + at + 2));
            return v * slope + offset;
        };
        bias = cal(bias, 20);
        tx = cal(tx, 24);
        temp = cal(temp, 28);
        volt = cal(volt, 32);
        // c[0] multiplies x to the fourth, so the polynomial is evaluated highest degree first.
        float c[5];   // Rx_PWR(4) .. Rx_PWR(0)
        bool zero = true;
        for (int i = 0; i < 5; ++i) {
            c[i] = be_float(d + 4 * i);
            // A coefficient counts as zero when its magnitude is below 0.0001. When all five count
            // as zero, the uncalibrated Rx power is reported as -40 dBm.
            if (int(c[i] * 10000) != 0) zero = false;
        }
        if (zero) {
            rx_dbm = -40.0;
        } else {
            double x = rx;
            rx_dbm = dbm(c[0] * x * x * x * x + c[1] * x * x * x + c[2] * x * x + c[3] * x + c[4]);
        }
    } else {
        qelSyslog(7, "SFP[%d] unknown diagnostic information type(0x%02x)\n", module, type);
        return 1;
    }
    // Converts the raw readings. Temperature is in 1/256 °C, so 6400 gives 25 °C. Voltage is in
    // 100 µV, so 33000 gives 3.3 V. Bias is in 2 µA, so 3000 gives 6 mA. Tx power is in 0.1 µW, so
    // 5000 gives about -3.01 dBm.
    out->temperature = float(temp / 256.0);
    out->voltage = float(volt / 10000.0);
    out->bias = float(bias / 500.0);
    out->txPower = float(dbm(tx));
    out->rxPower = float(rx_dbm);
    return 0;
}

int qelUpLinkSfpProbe() {
    // The same records are reused for every module; each block prints only after its own read
    // succeeded.
    SfpBaseInfo base{};
    SfpRealTimeInfo rt{};
    for (std::uint8_t m = 0; m < kModules; ++m) {
        if (qelUpLinkSfpBaseInfoGet(m, &base) == 0) {
            std::printf("type          :%s\r\n", base.type);
            std::printf("connector type:%s\r\n", base.connector);
            std::printf("vendor        :%s\r\n", base.vendorName);
            std::printf("oui           :0x%02x%02x%02x\r\n", base.vendorOui[0], base.vendorOui[1],
                        base.vendorOui[2]);
            std::printf("product name  :%s\r\n", base.partNumber);
            std::printf("revision      :%s\r\n", base.revision);
            std::printf("wave length   :%d\r\n", base.waveLength);
            std::printf("serial number :%s\r\n", base.serialNumber);
            std::printf("date          :%04d/%02d/%02d\r\n", base.year, base.month, base.day);
        }
        if (qelUpLinkSfpRealTimeInfoGet(m, &rt) == 0) {
            std::printf("temperature   :%fC\r\n", double(rt.temperature));
            std::printf("voltage       :%fV\r\n", double(rt.voltage));
            std::printf("bias          :%fmA\r\n", double(rt.bias));
            std::printf("tx power      :%fdBm\r\n", double(rt.txPower));
            std::printf("rx power      :%fdBm\r\n", double(rt.rxPower));
        }
    }
    std::fflush(stdout);
    // Returns the number of module indices probed, not the number that answered.
    return kModules;
}

// ---- Fans ------------------------------------------------------------------------

int qelFanSpeedMeas(std::uint8_t fan, std::uint32_t* speed) {
    if (!speed) {
        qelSyslog(7, "[%s]: Invalid Parameters\n", "qelFanSpeedMeas");
        return 1;
    }
    // The GPIO device is opened and closed on every measurement.
    int fd = gpio_open("/dev/gpio", O_RDWR);
    if (fd < 0) {
        qelSyslog(7, "[%s]: Open device failed!\n", "qelFanSpeedMeas");
        return 1;
    }
    *speed = fan;
    int rv = gpio_ioctl(fd, GPIO_IOC_FAN_SPEED, speed);
    gpio_close(fd);
    if (rv < 0) {
        qelSyslog(7, "[%s]: Get fan[%d] speed failed!\n", "qelFanSpeedMeas", fan);
        return 1;
    }
    return 0;
}

int qelFanStatus(std::uint8_t fan) {
    std::uint32_t speed = 0;
    int rv = qelFanSpeedMeas(fan, &speed);
    if (rv) return rv;
    // Measurement errors pass through as 1. A reading below 5 RPM also gives 1, and anything from
    // 5 RPM up gives 0.
    return speed < 5 ? 1 : 0;
}

void qelFanSpeedShow() {
    std::printf("\r\n*****************FAN Speed*****************\r\n");
    // Fans are numbered 1 to 3; fans whose measurement fails are left out of the listing.
    for (std::uint8_t fan = 1; fan <= 3; ++fan) {
        std::uint32_t speed = 0;
        if (qelFanSpeedMeas(fan, &speed) == 0) std::printf("  fan[%d]:\t%dRPM\r\n", fan, int(speed));
    }
    std::fflush(stdout);
}
