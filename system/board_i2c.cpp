// The board's drivers on the switch SDK's I2C layer: DS1339 clock, EPM570
// CPLD, SFF-8472 module pages, and the "RTC" shell command.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <strings.h>

#include "platform/host/host.h"
#include "platform/switchsdk/sdk.h"
#include "system/board.h"

// Binds three device kinds on the switch SDK's I2C bus to driver tables and adds an RTC shell
// command. board_i2c_register runs once, also from board_i2c_open, and hands the tables to the
// SDK, which then reaches the clock and the CPLD through their ioctl entries and the SFF-8472
// pages through read and write. The clock's get and set work on its 17-byte register block in BCD,
// and set writes the whole block back. gCtrlVal and gSfpDis hold the last bytes written to the
// CPLD's control and SFP-disable registers, so one field can change without reading the register;
// epm570_init resets both and epm570_ioctl guards them with g_cpld_lock.
std::uint8_t gCtrlVal = 0xFF;
std::uint8_t gSfpDis = 0;

// Each table gives the SDK the device id and the read, write, ioctl and init entries for that
// kind; the SFF-8472 table has no init entry.
i2c_driver_t _soc_i2c_epm570_driver = {0, 0, I2C_EPM570_ID, epm570_read, epm570_write,
                                       epm570_ioctl, epm570_init};
i2c_driver_t _soc_i2c_sff8472_driver = {0, 0, I2C_SFF8472_ID, sff8472_read, sff8472_write,
                                        sff8472_ioctl, nullptr};
i2c_driver_t _soc_i2c_ds1339_driver = {0, 0, I2C_DS1339_ID, ds1339_read, ds1339_write,
                                       ds1339_ioctl, ds1339_init};

// std::call_once turns every call after the first into a no-op, also when threads race. The two
// SFF-8472 names share one table, so both devices use the same read and write.
void board_i2c_register() {
    static std::once_flag once;
    std::call_once(once, [] {
        soc_i2c_driver_register("EPM570", &_soc_i2c_epm570_driver);
        soc_i2c_driver_register("SFF8472SID", &_soc_i2c_sff8472_driver);
        soc_i2c_driver_register("SFF8472DD", &_soc_i2c_sff8472_driver);
        soc_i2c_driver_register("DS1339", &_soc_i2c_ds1339_driver);
        sh_command_register("RTC", cmd_rtc, cmd_rtc_usage, "RTC configuration");
    });
}

// Registers first, so the named driver is known to the SDK before the open; the result is the
// SDK's open result.
int board_i2c_open(const char* name) {
    board_i2c_register();
    return bcm_esw_i2c_open(0, name, 0, -1);
}

namespace {

// One lock per device kind keeps a multi-transfer operation (and the
// shadow bytes) whole when threads share a device.
std::mutex g_rtc_lock;
std::mutex g_cpld_lock;

// The clock's registers 0 through 16 are read and written as one block from register 0; set
// rewrites all of them, so bits it does not change go back as they were read.
constexpr std::uint8_t DS1339_BLOCK = 17;

// Decodes one BCD byte, keeping only the tens bits in tens_mask: 0x59 with mask 0x70 gives 5 * 10
// + 9 = 59. Bits outside the mask and the low nibble are ignored.
int bcd2(std::uint8_t v, std::uint8_t tens_mask) { return 10 * ((v & tens_mask) >> 4) + (v & 0x0F); }

// Encodes v as BCD into the bits outside keep_mask and keeps old's bits inside it: old 0x80, keep
// 0x80 and v 45 give 0x80 | 0x40 | 0x05 = 0xC5. v must be 0 to 99, or the tens digit runs into the
// kept bits.
std::uint8_t put_bcd(std::uint8_t old, std::uint8_t keep_mask, int v) {
    return std::uint8_t((old & keep_mask) | ((v / 10) << 4) | (v % 10));
}

// Byte 3 is not used; the year is 2000 plus two BCD digits.
int rtc_get(int unit, i2c_saddr_t saddr, RtcTime* t) {
    std::uint8_t r[DS1339_BLOCK];
    std::uint32_t len = DS1339_BLOCK;
    int rv = soc_i2c_block_read_with_len(unit, saddr, 0, &len, r);
    if (rv < 0) return rv;
    t->year = 2000 + bcd2(r[6], 0xF0);
    t->month = bcd2(r[5], 0x10);
    t->day = bcd2(r[4], 0x30);
    // Bit 6 set means 12-hour mode, and bit 5 is then the afternoon flag: 0x71 decodes to 11 plus
    // 12 = 23, and an hour of 12 becomes 0 or 12 through h % 12.
    if (r[2] & 0x40) {
        int h = bcd2(r[2], 0x10);
        t->hour = h % 12 + 12 * ((r[2] >> 5) & 1);
    } else {
        t->hour = bcd2(r[2], 0x30);
    }
    t->minute = bcd2(r[1], 0x70);
    t->second = bcd2(r[0], 0x70);
    return SOC_E_NONE;
}

// The year has only a lower bound here; ds1339_rtc_cfg caps text input at 9999, and rtc_set stores
// only year % 100.
bool rtc_fields_valid(const RtcTime& t) {
    return t.year >= 0 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
           t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
           t.second <= 59;
}

int rtc_set(int unit, i2c_saddr_t saddr, const RtcTime& t) {
    std::uint8_t r[DS1339_BLOCK];
    std::uint32_t len = DS1339_BLOCK;
    // Read first, so the bits kept by each mask, register 3 and registers 7 to 16 are written back
    // unchanged.
    int rv = soc_i2c_block_read_with_len(unit, saddr, 0, &len, r);
    if (rv < 0) return rv;
    r[0] = put_bcd(r[0], 0x80, t.second);
    r[1] = put_bcd(r[1], 0x80, t.minute);
    r[2] = put_bcd(r[2], 0x80, t.hour);          // bit 6 cleared: 24-hour mode
    // The day keeps its top two bits and the month its top three; the year byte is built from
    // zero.
    r[4] = put_bcd(r[4], 0xC0, t.day);
    r[5] = put_bcd(r[5], 0xE0, t.month);
    r[6] = put_bcd(0, 0, t.year % 100);
    return soc_i2c_block_write_with_len(unit, saddr, 0, DS1339_BLOCK, r);
}

}  // namespace

// ---- DS1339 ------------------------------------------------------------------

int ds1339_read(int, int, std::uint16_t, std::uint8_t*, std::uint32_t*) { return SOC_E_NONE; }
int ds1339_write(int, int, std::uint16_t, std::uint8_t*, std::uint32_t) { return SOC_E_NONE; }

int ds1339_ioctl(int unit, int devno, int opcode, void* data, int len) {
    // Both opcodes exchange one whole RtcTime in place; any other size or a null buffer is refused
    // before the bus is touched.
    if (!data || len != int(sizeof(RtcTime))) return SOC_E_PARAM;
    i2c_saddr_t saddr = soc_i2c_addr(unit, devno);
    if (!saddr) return SOC_E_UNAVAIL;
    RtcTime t;
    // The copy in is needed for set; get overwrites it and copies back only on success, so a
    // failed read leaves the caller's record as it was.
    std::memcpy(&t, data, sizeof t);
    std::lock_guard g(g_rtc_lock);
    switch (opcode) {
    case DS1339_OP_GET: {
        int rv = rtc_get(unit, saddr, &t);
        if (rv >= 0) std::memcpy(data, &t, sizeof t);
        return rv;
    }
    case DS1339_OP_SET:
        // Fields outside the clock's ranges would spill into the mode bits.
        if (!rtc_fields_valid(t)) return SOC_E_PARAM;
        return rtc_set(unit, saddr, t);
    default:
        return SOC_E_BADID;
    }
}

int ds1339_init(int unit, int devno, void*, int) {
    return soc_i2c_devdesc_set(unit, devno, "DS1339 Real Time Clock");
}

// Goes through the ioctl, so it takes the clock lock and the same checks as any other caller.
int ds1339_rtc_show(int unit, int devno) {
    RtcTime t{};
    int rv = ds1339_ioctl(unit, devno, DS1339_OP_GET, &t, sizeof t);
    if (rv < 0) return rv;
    soc_cm_print("time:%02d:%02d:%02d\r\n", t.hour, t.minute, t.second);
    soc_cm_print("date:%04d/%02d/%02d\r\n", t.year, t.month, t.day);
    return SOC_E_NONE;
}

int ds1339_rtc_sync(int unit, int devno) {
    RtcTime t{};
    int rv = ds1339_ioctl(unit, devno, DS1339_OP_GET, &t, sizeof t);
    if (rv < 0) return rv;
    // Zeroed so unset fields do not feed mktime; the fields are taken as local time, and tm_isdst
    // -1 lets mktime decide on daylight time.
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    std::time_t when = std::mktime(&tm);
    // mktime's failure value becomes -1, not an SOC error code; otherwise the result is
    // host_clock_set's.
    if (when == std::time_t(-1)) return -1;
    return host_clock_set(when);
}

int ds1339_rtc_cfg(int unit, int devno, const char* text) {
    unsigned v[6];
    // A null text, a missing field or a non-number prints the format help and gives SOC_E_PARAM.
    if (!text || std::sscanf(text, "%u.%u.%u-%u:%u:%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) {
        soc_cm_print("Recognized TIME formats:\r\n");
        soc_cm_print("\tYYYY.MM.DD-hh:mm:ss\r\n");
        return SOC_E_PARAM;
    }
    // Numbers beyond int range are as wrong as any other out-of-range field.
    RtcTime t{};
    std::int32_t* f[6] = {&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second};
    // Under %u a field written as -5 wraps to a huge unsigned value, so it also lands here as -1;
    // -1 or 12345 then fails rtc_fields_valid and the set returns SOC_E_PARAM.
    for (int i = 0; i < 6; ++i) *f[i] = v[i] > 9999 ? -1 : std::int32_t(v[i]);
    int rv = ds1339_ioctl(unit, devno, DS1339_OP_SET, &t, sizeof t);
    if (rv < 0) soc_cm_print("Modify RTC time failed!\r\n");
    return rv;
}

// Attaches the unit's I2C bus on first use, then runs f on each device of the DS1339 type. The
// result is the last clock's; with no clock it is SOC_E_NONE.
template <class F>
static int for_each_clock(int unit, F f) {
    if (!soc_i2c_is_attached(unit)) {
        int rv = soc_i2c_attach(unit, 0, 0);
        if (rv < 0) return rv;
    }
    int rv = SOC_E_NONE;
    for (int dev = 0; dev < soc_i2c_device_count(); ++dev)
        if (soc_i2c_devtype(unit, dev) == I2C_DS1339_ID) rv = f(dev);
    return rv;
}

int soc_i2c_ds1339_rtc_show(int unit) {
    return for_each_clock(unit, [&](int dev) { return ds1339_rtc_show(unit, dev); });
}

int soc_i2c_ds1339_rtc_sync(int unit) {
    return for_each_clock(unit, [&](int dev) { return ds1339_rtc_sync(unit, dev); });
}

int soc_i2c_ds1339_rtc_cfg(int unit, const char* text) {
    return for_each_clock(unit, [&](int dev) { return ds1339_rtc_cfg(unit, dev, text); });
}

const char cmd_rtc_usage[] =
    "Usages:\n\t       time [show]\n\t           - show current RTC time on all devices.\n"
    "\t       time <sync>\n\t           - synchronize system time with RTC chip time.\n"
    "\t       time <cfg> <YYYY.MM.DD-HH:MM:SS>\n\t           - configure RTC chip time.\n\t\n";

// Takes the optional sub-command and, only when there is one, the time text after it; with no
// sub-command every clock is shown.
cmd_result_t cmd_rtc(int unit, args_t* a) {
    const char* sub = ARG_GET(a);
    const char* text = sub ? ARG_GET(a) : nullptr;
    if (sh_check_attached(a->a_cmd ? a->a_cmd : "RTC", unit)) return CMD_FAIL;
    if (!sub) {
        soc_i2c_ds1339_rtc_show(unit);
        return CMD_OK;
    }
    // The sub-command matches a keyword it is a (case-blind) prefix of.
    auto is = [&](const char* kw) {
        std::size_t n = std::strlen(sub);
        return n <= std::strlen(kw) && !strncasecmp(sub, kw, n);
    };
    if (is("show")) soc_i2c_ds1339_rtc_show(unit);
    else if (is("sync")) soc_i2c_ds1339_rtc_sync(unit);
    else if (is("cfg")) soc_i2c_ds1339_rtc_cfg(unit, text);
    else return CMD_USAGE;
    // CMD_OK once a keyword matched, whatever the sub-command returned.
    return CMD_OK;
}

// ---- EPM570 CPLD -----------------------------------------------------------

int epm570_read(int, int, std::uint16_t, std::uint8_t*, std::uint32_t*) { return SOC_E_NONE; }
// Like the clock, the CPLD has read and write entries that do nothing and return success; all its
// work goes through epm570_ioctl.
int epm570_write(int, int, std::uint16_t, std::uint8_t*, std::uint32_t) { return SOC_E_NONE; }

// Returns 0 with a message when the device has no slave address; each CPLD helper calls it again,
// so a direct call to a helper gets the same check.
static i2c_saddr_t cpld_addr(int unit, int devno) {
    i2c_saddr_t saddr = soc_i2c_addr(unit, devno);
    if (!saddr)
        soc_cm_print("unit %d: device %s invalid slave address!\n", unit, soc_i2c_devname(unit, devno));
    return saddr;
}

// Dispatches under g_cpld_lock, which keeps each shadow byte and its register write together; the
// helpers take no lock themselves. Only the SFP case checks len; reset, alarm and fan read one
// byte, d[0].
int epm570_ioctl(int unit, int devno, int opcode, void* data, int len) {
    if (!cpld_addr(unit, devno)) return SOC_E_UNAVAIL;
    const char* name = soc_i2c_devname(unit, devno);
    if (!data) {
        soc_cm_print("unit %d: device %s error parameter!\n", unit, name);
        return SOC_E_PARAM;
    }
    auto* d = static_cast<std::uint8_t*>(data);
    std::lock_guard g(g_cpld_lock);
    switch (opcode) {
    case EPM570_OP_HW_VER: return epm570_hw_ver_get(unit, devno, d);
    case EPM570_OP_SFP: return epm570_sfp_proc(unit, devno, d, len);
    case EPM570_OP_RESET: return epm570_rst_proc(unit, devno, d[0]);
    case EPM570_OP_ALARM: return epm570_alarm_proc(unit, devno, d[0]);
    case EPM570_OP_FAN: return epm570_fan_proc(unit, devno, d[0]);
    case EPM3064_OP_ALARM: return epm3064_alarm_proc(unit, devno, d[0]);
    default:
        soc_cm_print("unit %d: device %s error operate code, opCode=%d!\n", unit, name, opcode);
        return SOC_E_UNAVAIL;
    }
}

// Resets both shadows to their start values, 0xFF for the control byte and 0 for the disable bits,
// without writing the device.
int epm570_init(int unit, int devno, void*, int) {
    gCtrlVal = 0xFF;
    gSfpDis = 0;
    return soc_i2c_devdesc_set(unit, devno, "EPM570 CPLD");
}

// Reads register 0; ver may be null, and then the read only probes the device.
int epm570_hw_ver_get(int unit, int devno, std::uint8_t* ver) {
    i2c_saddr_t saddr = cpld_addr(unit, devno);
    if (!saddr) return SOC_E_UNAVAIL;
    std::uint8_t v = 0;
    int rv = soc_i2c_read_byte_data(unit, saddr, 0, &v);
    if (rv < 0) {
        soc_cm_print("unit %d: device %s get device id error!\n", unit, soc_i2c_devname(unit, devno));
        return rv;
    }
    if (ver) *ver = v;
    return rv;
}

// data holds the sub-operation in byte 0, the port 0 to 7 in byte 1 and, for disable writes and
// register reads, a value in byte 2; len is 2 or 3. Results overwrite byte 0 or byte 2.
int epm570_sfp_proc(int unit, int devno, std::uint8_t* data, int len) {
    const char* name = soc_i2c_devname(unit, devno);
    if (len != 2 && len != 3) {
        soc_cm_print("unit %d: device %s invalid parameter!\n", unit, name);
        return SOC_E_PARAM;
    }
    i2c_saddr_t saddr = cpld_addr(unit, devno);
    if (!saddr) return SOC_E_UNAVAIL;
    std::uint8_t op = data[0], n = data[1];
    if (n > 7) {
        soc_cm_print("unit %d: device %s invalid port Id, portId=%d!\n", unit, name, n);
        return SOC_E_UNAVAIL;
    }
    if (op > 7) {
        soc_cm_print("unit %d: device %s error SFP operate code, opCode=%d!\n", unit, name, op);
        return SOC_E_UNAVAIL;
    }
    const char* present_err = "unit %d: device %s get SFP present error!\n";
    const char* rxloss_err = "unit %d: device %s set SFP rxloss error!\n";
    const char* disable_err = "unit %d: device %s set SFP Disable error!\n";
    // Sub-operations coded at or above EPM570_SFP_UPLINK_ABSENT take only ports 0 to 3.
    if (op >= EPM570_SFP_UPLINK_ABSENT && n > 3) {
        if (op == EPM570_SFP_UPLINK_ABSENT) soc_cm_print(present_err, unit, name);
        if (op == EPM570_SFP_UPLINK_RXLOSS) soc_cm_print(rxloss_err, unit, name);
        return SOC_E_UNAVAIL;
    }
    // Sub-operations that write a disable bit need the value byte.
    if ((op == EPM570_SFP_DISABLE || op == EPM570_SFP_UPLINK_DISABLE) && len != 3) {
        soc_cm_print("unit %d: device %s invalid parameter!\n", unit, name);
        return SOC_E_PARAM;
    }
    std::uint8_t v = 0;
    int rv;
    switch (op) {
    case EPM570_SFP_ABSENT:
    case EPM570_SFP_UPLINK_ABSENT:
    case EPM570_SFP_RXLOSS:
    case EPM570_SFP_UPLINK_RXLOSS: {
        // Register 2 holds the port rxloss bits; register 1 holds presence for both port kinds and
        // uplink rxloss at bits 4 to 7, so uplink rxloss for port 2 reads register 1 bit 6.
        std::uint8_t reg = op == EPM570_SFP_RXLOSS ? 2 : 1;
        int bit = op == EPM570_SFP_UPLINK_RXLOSS ? n + 4 : n;
        rv = soc_i2c_read_byte_data(unit, saddr, reg, &v);
        if (rv < 0) {
            bool presence = op == EPM570_SFP_ABSENT || op == EPM570_SFP_UPLINK_ABSENT;
            soc_cm_print(presence ? present_err : rxloss_err, unit, name);
            return rv;
        }
        // The masked bit itself, not 0 or 1: the uplink rxloss case for port 2 returns 0x40 when
        // set.
        data[0] = std::uint8_t(v & (1u << bit));
        return rv;
    }
    case EPM570_SFP_REG:
        // Reads register n + 4, so ports 0 to 7 reach registers 4 to 11; with len 2 the value is
        // read and dropped.
        rv = soc_i2c_read_byte_data(unit, saddr, std::uint8_t(n + 4), &v);
        if (rv < 0) return rv;
        if (len == 3) data[2] = v;
        return SOC_E_NONE;
    case EPM570_SFP_DISABLE:
    case EPM570_SFP_UPLINK_DISABLE: {
        // Both disable kinds share the gSfpDis shadow but write different registers, 3 or 0: port
        // 3 with a non-zero value sets bit 3 (0x08) in the byte written, and the shadow takes the
        // new byte only after the write succeeds.
        std::uint8_t nv = data[2] ? std::uint8_t(gSfpDis | 1u << n) : std::uint8_t(gSfpDis & ~(1u << n));
        rv = soc_i2c_write_byte_data(unit, saddr, op == EPM570_SFP_DISABLE ? 3 : 0, nv);
        if (rv < 0) {
            soc_cm_print(disable_err, unit, name);
            return rv;
        }
        gSfpDis = nv;
        return rv;
    }
    default:  // route
        // Every remaining code from 0 to 7 writes the port number to register 16.
        return soc_i2c_write_byte_data(unit, saddr, 16, n);
    }
}

// Pulses bits of control register 12 low: the byte written is the shadow with its low four bits
// set and sel's bits cleared, then after 400 ms the same byte with them set. sel 12 with the
// shadow 0xFF writes 0xF3, then 0xFF. gCtrlVal itself is not updated.
int epm570_rst_proc(int unit, int devno, std::uint8_t sel) {
    const char* label;
    switch (sel) {
    case 2: label = "BCM54685"; break;
    case 4: label = "PON0"; break;
    case 8:
    case 14: label = "PON1"; break;
    case 12: label = "ALL PON"; break;
    // Any other selector is refused before the bus is touched.
    default: return SOC_E_BADID;
    }
    i2c_saddr_t saddr = cpld_addr(unit, devno);
    if (!saddr) return SOC_E_UNAVAIL;
    std::uint8_t c = std::uint8_t(gCtrlVal | 0x0F);
    int rv = soc_i2c_write_byte_data(unit, saddr, 12, std::uint8_t(c & ~sel));
    if (rv >= 0) {
        sal_usleep(400000);
        rv = soc_i2c_write_byte_data(unit, saddr, 12, c);
    }
    if (rv < 0) {
        soc_cm_print("unit %d: device %s reset %s failure!\n", unit, soc_i2c_devname(unit, devno), label);
        return rv;
    }
    return SOC_E_NONE;
}

// Replaces the bits of field in control register 12 with value, through the gCtrlVal shadow, which
// changes only after a successful write. value must lie within field: fan value 0x10 on a shadow
// of 0xFF writes 0xDF, while 0x40 is refused with SOC_E_BADID.
static int ctrl_bits(int unit, int devno, std::uint8_t value, std::uint8_t field, const char* refuse) {
    if (value & ~field) {
        soc_cm_print(refuse, unit, soc_i2c_devname(unit, devno), value);
        return SOC_E_BADID;
    }
    i2c_saddr_t saddr = cpld_addr(unit, devno);
    if (!saddr) return SOC_E_UNAVAIL;
    std::uint8_t nv = std::uint8_t((gCtrlVal & ~field) | value);
    int rv = soc_i2c_write_byte_data(unit, saddr, 12, nv);
    if (rv >= 0) gCtrlVal = nv;
    return rv;
}

int epm570_alarm_proc(int unit, int devno, std::uint8_t value) {
    return ctrl_bits(unit, devno, value, 0xC0, "unit %d: device %s not support alarm type, type=%d!\n");
}

int epm570_fan_proc(int unit, int devno, std::uint8_t value) {
    return ctrl_bits(unit, devno, value, 0x30, "unit %d: device %s not support fan no., no.=%d!\n");
}

// Writes 0 or 1 straight to register 1, with no shadow.
int epm3064_alarm_proc(int unit, int devno, std::uint8_t value) {
    if (value > 1) {
        soc_cm_print("unit %d: device %s not support alarm type, type=%d!\n", unit,
                     soc_i2c_devname(unit, devno), value);
        return SOC_E_BADID;
    }
    i2c_saddr_t saddr = cpld_addr(unit, devno);
    if (!saddr) return SOC_E_UNAVAIL;
    return soc_i2c_write_byte_data(unit, saddr, 1, value);
}

// ---- SFF-8472 module pages ----------------------------------------------------

static i2c_saddr_t page_addr(int unit, int devno) {
    // Besides having an address, the module must answer the presence probe; either failure yields
    // 0.
    i2c_saddr_t saddr = soc_i2c_addr(unit, devno);
    if (!saddr || soc_i2c_device_present(unit, saddr) < 0) {
        soc_cm_print("unit %d: device %d invalid slave address!\n", unit, devno);
        return 0;
    }
    return saddr;
}

int sff8472_read(int unit, int devno, std::uint16_t addr, std::uint8_t* data, std::uint32_t* len) {
    if (!data || !len) return SOC_E_PARAM;
    i2c_saddr_t saddr = page_addr(unit, devno);
    // An absent module is reported as SOC_E_EXISTS. Only the low 8 bits of addr reach the bus, and
    // len is handed to the block read by pointer.
    if (!saddr) return SOC_E_EXISTS;
    return soc_i2c_block_read_with_len(unit, saddr, std::uint8_t(addr), len, data);
}

int sff8472_write(int unit, int devno, std::uint16_t addr, std::uint8_t* data, std::uint32_t len) {
    if (!data) return SOC_E_PARAM;
    i2c_saddr_t saddr = page_addr(unit, devno);
    if (!saddr) return SOC_E_EXISTS;
    // One byte goes as a byte write and two as one word with data[0] in the high byte, {0x12,
    // 0x34} giving 0x1234; any other length is refused.
    if (len == 1) return soc_i2c_write_byte_data(unit, saddr, std::uint8_t(addr), data[0]);
    if (len == 2)
        return soc_i2c_write_word_data(unit, saddr, std::uint8_t(addr), std::uint16_t(data[0] << 8 | data[1]));
    soc_cm_print("unit %d: device %s not support data len[%d]\n", unit, soc_i2c_devname(unit, devno), int(len));
    return SOC_E_PARAM;
}

// The module pages have no ioctl operations; each call returns success.
int sff8472_ioctl(int, int, int, void*, int) { return SOC_E_NONE; }
int sff8472_nop() { return SOC_E_NONE; }
