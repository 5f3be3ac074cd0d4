// The board: the I2C drivers of the clock, the CPLD and the optical module
// pages that plug into the switch SDK's I2C layer, the "RTC" shell command,
// and the board devices built on them (PON LEDs, PHY and OLT chip resets,
// uplink optical modules, fans).
#pragma once

#include <cstdint>

#include "platform/switchsdk/i2c.h"
#include "platform/switchsdk/shell.h"

// ---- I2C drivers ----------------------------------------------------------

constexpr int I2C_EPM570_ID = 16;
constexpr int I2C_SFF8472_ID = 17;
constexpr int I2C_DS1339_ID = 18;

// Clock operations.
constexpr int DS1339_OP_SET = 1;
constexpr int DS1339_OP_GET = 16;

// CPLD operations and SFP sub-operations.
enum : int {
    EPM570_OP_HW_VER = 1,
    EPM570_OP_SFP = 2,
    EPM570_OP_RESET = 3,
    EPM570_OP_ALARM = 4,
    EPM570_OP_FAN = 5,
    EPM3064_OP_ALARM = 6,
};
enum : std::uint8_t {
    EPM570_SFP_ABSENT = 0,
    EPM570_SFP_RXLOSS = 1,
    EPM570_SFP_REG = 2,
    EPM570_SFP_DISABLE = 3,
    EPM570_SFP_UPLINK_ABSENT = 4,
    EPM570_SFP_UPLINK_RXLOSS = 5,
    EPM570_SFP_ROUTE = 6,
    EPM570_SFP_UPLINK_DISABLE = 7,
};

// The clock's get and set record: year, month, day, hour, minute, second.
struct RtcTime {
    std::int32_t year;
    std::int32_t month;
    std::int32_t day;
    std::int32_t hour;
    std::int32_t minute;
    std::int32_t second;
};
static_assert(sizeof(RtcTime) == 24);

extern i2c_driver_t _soc_i2c_epm570_driver;
extern i2c_driver_t _soc_i2c_sff8472_driver;
extern i2c_driver_t _soc_i2c_ds1339_driver;

// Shadows of the CPLD control register and the SFP disable bits.
extern std::uint8_t gCtrlVal;
extern std::uint8_t gSfpDis;

int ds1339_read(int unit, int devno, std::uint16_t addr, std::uint8_t* data, std::uint32_t* len);
int ds1339_write(int unit, int devno, std::uint16_t addr, std::uint8_t* data, std::uint32_t len);
int ds1339_ioctl(int unit, int devno, int opcode, void* data, int len);
int ds1339_init(int unit, int devno, void* data, int len);
int ds1339_rtc_show(int unit, int devno);
int ds1339_rtc_sync(int unit, int devno);
int ds1339_rtc_cfg(int unit, int devno, const char* text);
int soc_i2c_ds1339_rtc_show(int unit);
int soc_i2c_ds1339_rtc_sync(int unit);
int soc_i2c_ds1339_rtc_cfg(int unit, const char* text);

int epm570_read(int unit, int devno, std::uint16_t addr, std::uint8_t* data, std::uint32_t* len);
int epm570_write(int unit, int devno, std::uint16_t addr, std::uint8_t* data, std::uint32_t len);
int epm570_ioctl(int unit, int devno, int opcode, void* data, int len);
int epm570_init(int unit, int devno, void* data, int len);
int epm570_hw_ver_get(int unit, int devno, std::uint8_t* ver);
int epm570_sfp_proc(int unit, int devno, std::uint8_t* data, int len);
int epm570_rst_proc(int unit, int devno, std::uint8_t sel);
int epm570_alarm_proc(int unit, int devno, std::uint8_t value);
int epm570_fan_proc(int unit, int devno, std::uint8_t value);
int epm3064_alarm_proc(int unit, int devno, std::uint8_t value);

int sff8472_read(int unit, int devno, std::uint16_t addr, std::uint8_t* data, std::uint32_t* len);
int sff8472_write(int unit, int devno, std::uint16_t addr, std::uint8_t* data, std::uint32_t len);
int sff8472_ioctl(int unit, int devno, int opcode, void* data, int len);
int sff8472_nop();

// Shell command "RTC".
extern const char cmd_rtc_usage[];
cmd_result_t cmd_rtc(int unit, args_t* a);

// Enters the board's drivers in the switch SDK's I2C device table and its
// "RTC" command in the SDK shell, once; before the I2C bus is attached.
void board_i2c_register();
// Opens an I2C device by name (bcm_esw_i2c_open), the board's drivers entered
// first: the device number, or a negative code.
int board_i2c_open(const char* name);

// ---- Board devices ---------------------------------------------------------

constexpr std::uint32_t PON_LED_REG = 0x1DF0;

struct SfpBaseInfo {
    char type[48];
    char connector[48];
    char vendorName[17];
    std::uint8_t vendorOui[3];
    char partNumber[17];
    char revision[17];
    std::uint16_t waveLength;
    char serialNumber[17];
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t day;
};

struct SfpRealTimeInfo {
    float temperature;   // degrees Celsius
    float voltage;       // volts
    float bias;          // milliamperes
    float txPower;       // dBm
    float rxPower;       // dBm
};

extern const char* const sffTypeName[4];
// Connector name of an A0h byte 2 code ("Unknown" outside the table).
const char* sffCtypeName(std::uint8_t code);

void qelPonLedStatusChg(std::uint32_t status);
std::uint32_t qelPonLedStatusGet();
// Last-change times (seconds of uptime) by uplink switch port number; the PON
// ports are switch ports 17-20.
extern std::uint32_t portChangeInfo[32];
int qelSwPhy();
int qelPonChipReset(std::uint8_t device);
int qelPonReset(std::uint8_t device);
int qelAlarmLedStatusSet(std::uint8_t status);
int qelSfpModuleCheck(std::uint8_t* out);
int qelUpLinkSfpPresentGet(std::uint8_t module, std::uint8_t* present);
int qelUpLinkSfpBaseInfoGet(std::uint8_t module, SfpBaseInfo* out);
int qelUpLinkSfpRealTimeInfoGet(std::uint8_t module, SfpRealTimeInfo* out);
int qelUpLinkSfpProbe();
int qelFanSpeedMeas(std::uint8_t fan, std::uint32_t* speed);
int qelFanStatus(std::uint8_t fan);
void qelFanSpeedShow();
