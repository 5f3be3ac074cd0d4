// Board I2C drivers, the "RTC" shell command and the board devices, against
// the simulated bus and its device models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/board/gpio.h"
#include "platform/board/models.h"
#include "platform/host/bytes.h"
#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/shell.h"
#include "support/unit_root.h"
#include "system/board.h"

namespace {

// Each test starts from re-initialised and reset device models and GPIO state, with the clock
// model set not running, so register contents and write logs from one test do not reach the next.
// Unit 0 is detached before it is attached, so the attach, which must return 0, always finds the
// unit free whatever an earlier test left.
struct Board : UnitRoot {
    void SetUp() override {
        UnitRoot::SetUp();
        board_models_init();
        board_i2c_register();
        board_models_reset();
        board_gpio_reset();
        board_rtc_running_set(false);
        soc_i2c_detach(0);
        ASSERT_EQ(soc_i2c_attach(0, 0, -1), 0);
    }
    // Opens a named device on unit 0 and returns its handle; the tests treat a negative value as
    // failure.
    int dev(const char* name) { return bcm_esw_i2c_open(0, name, 0, -1); }
    // Runs one shell line on unit 0 and returns everything it printed to stdout; the command's own
    // result is stored through rv only when rv is given.
    std::string run(const char* line, cmd_result_t* rv = nullptr) {
        testing::internal::CaptureStdout();
        cmd_result_t r = sh_process_command(0, line);
        if (rv) *rv = r;
        return testing::internal::GetCapturedStdout();
    }
};

using Regs = std::array<std::uint8_t, DS1339_REGS>;

// SET stores each field as BCD: 21:07:05 on 2026-03-09 becomes 0x05, 0x07 and 0x21 in registers
// 0-2, 0x09 and 0x03 in registers 4-5, and 0x26 (2026 mod 100) in register 6. Register 3 is preset
// to 2 and keeps that value. GET then rebuilds the same struct, byte for byte.
TEST_F(Board, ClockSetWritesBcdAndReadsBack) {
    Regs r{};
    r[3] = 2;
    board_rtc_regs_set(r);
    int rtc = dev("DS1339");
    ASSERT_GE(rtc, 0);
    RtcTime t{2026, 3, 9, 21, 7, 5};
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, rtc, DS1339_OP_SET, &t, sizeof t), 0);
    Regs got = board_rtc_regs();
    EXPECT_EQ((std::vector<int>(got.begin(), got.begin() + 7)), (std::vector<int>{0x05, 0x07, 0x21, 2, 0x09, 0x03, 0x26}));
    RtcTime back{};
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, rtc, DS1339_OP_GET, &back, sizeof back), 0);
    EXPECT_EQ(std::memcmp(&t, &back, sizeof t), 0);
}

// In 12-hour mode, bit 6 of the hour register selects the mode, bit 5 means PM and the low five
// bits hold BCD 1-12. So 0x72 (PM, 12) reads as 12, 0x52 (AM, 12) reads as 0, and 0x61 (PM, 1)
// reads as 13.
TEST_F(Board, ClockKeepsOtherBitsAndLeavesTwelveHourMode) {
    Regs r{};
    r[0] = 0x80;      // oscillator bit
    r[2] = 0x72;      // 12-hour mode, PM, 12
    r[5] = 0x80;      // century
    r[0x0E] = 0x1C;
    board_rtc_regs_set(r);
    int rtc = dev("DS1339");
    RtcTime t{};
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, rtc, DS1339_OP_GET, &t, sizeof t), 0);
    EXPECT_EQ(t.hour, 12);
    r[2] = 0x52;      // 12 AM
    board_rtc_regs_set(r);
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, rtc, DS1339_OP_GET, &t, sizeof t), 0);
    EXPECT_EQ(t.hour, 0);
    r[2] = 0x61;      // 1 PM
    board_rtc_regs_set(r);
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, rtc, DS1339_OP_GET, &t, sizeof t), 0);
    EXPECT_EQ(t.hour, 13);

    RtcTime s{1999, 12, 31, 23, 59, 58};   // only the year modulo 100 reaches the clock
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, rtc, DS1339_OP_SET, &s, sizeof s), 0);
    Regs got = board_rtc_regs();
    // SET keeps the bits outside each BCD field. Oscillator bit 0x80 plus 58 gives 0xD8, and
    // century bit 0x80 plus month 12 gives 0x92. The hour is written as a plain 0x23, which drops
    // the 12-hour mode bit, and register 0x0E is not touched.
    EXPECT_EQ(got[0], 0xD8);
    EXPECT_EQ(got[2], 0x23);               // 24-hour mode now
    EXPECT_EQ(got[5], 0x92);
    EXPECT_EQ(got[6], 0x99);
    EXPECT_EQ(got[0x0E], 0x1C);
}

// Each case is refused with no write to the clock, as the count checked at the end shows. The
// cases are a length of 23 instead of 24, an unknown operation 2 (SOC_E_BADID, not SOC_E_PARAM),
// months 0 and 13, days 0 and 32, hours 24 and 40, minute 60, second 80 and a negative year.
TEST_F(Board, ClockRefusals) {
    int rtc = dev("DS1339");
    RtcTime ok{2026, 3, 9, 21, 7, 5};
    struct Case {
        RtcTime t;
        int len;
        int op;
        int rv;
    } cases[] = {
        {ok, 23, DS1339_OP_SET, SOC_E_PARAM},
        {ok, 24, 2, SOC_E_BADID},
        {{2026, 13, 1, 0, 0, 0}, 24, DS1339_OP_SET, SOC_E_PARAM},
        {{2026, 0, 1, 0, 0, 0}, 24, DS1339_OP_SET, SOC_E_PARAM},
        {{2026, 1, 32, 0, 0, 0}, 24, DS1339_OP_SET, SOC_E_PARAM},
        {{2026, 1, 0, 0, 0, 0}, 24, DS1339_OP_SET, SOC_E_PARAM},
        {{2026, 1, 1, 24, 0, 0}, 24, DS1339_OP_SET, SOC_E_PARAM},
        {{2026, 1, 1, 40, 0, 0}, 24, DS1339_OP_SET, SOC_E_PARAM},
        {{2026, 1, 1, 0, 60, 0}, 24, DS1339_OP_SET, SOC_E_PARAM},
        {{2026, 1, 1, 0, 0, 80}, 24, DS1339_OP_SET, SOC_E_PARAM},
        {{-1, 1, 1, 0, 0, 0}, 24, DS1339_OP_SET, SOC_E_PARAM},
    };
    for (auto& c : cases) {
        // Month and hour are printed so that a failing case can be told apart.
        EXPECT_EQ(bcm_esw_i2c_ioctl(0, rtc, c.op, &c.t, c.len), c.rv) << c.t.month << " " << c.t.hour;
    }
    EXPECT_EQ(bcm_esw_i2c_ioctl(0, rtc, DS1339_OP_SET, nullptr, 24), SOC_E_PARAM);
    // A failed preliminary read writes nothing.
    soc_i2c_bus_fail_set(0x68, true);
    // With the clock's address 0x68 failing, SET returns a negative code. GET also returns a
    // negative code and leaves the caller's struct as it was, with the year still 1.
    EXPECT_LT(bcm_esw_i2c_ioctl(0, rtc, DS1339_OP_SET, &ok, 24), 0);
    RtcTime t{1, 1, 1, 1, 1, 1};
    EXPECT_LT(bcm_esw_i2c_ioctl(0, rtc, DS1339_OP_GET, &t, 24), 0);
    EXPECT_EQ(t.year, 1);
    soc_i2c_bus_fail_set(0x68, false);
    // The write count covers every refusal above as well as the failed SET.
    EXPECT_EQ(board_rtc_block_writes(), 0);
}

// The cfg form sets the clock silently and returns CMD_OK. The command name is matched in either
// case, and a bare RTC, S, sh and show all print the time, with lines ending in CR LF.
TEST_F(Board, RtcCommand) {
    Regs r{};
    board_rtc_regs_set(r);
    cmd_result_t rv;
    EXPECT_EQ(run("RTC cfg 2026.03.09-21:07:05", &rv), "");
    EXPECT_EQ(rv, CMD_OK);
    const std::string shown = "time:21:07:05\r\ndate:2026/03/09\r\n";
    for (const char* line : {"RTC", "rtc show", "RTC S", "RTC sh"}) {
        EXPECT_EQ(run(line, &rv), shown) << line;
        EXPECT_EQ(rv, CMD_OK);
    }
    const std::string formats = "Recognized TIME formats:\r\n\tYYYY.MM.DD-hh:mm:ss\r\n";
    // A missing or malformed time argument prints the accepted format and still returns CMD_OK.
    for (const char* line : {"RTC cfg", "RTC cfg 2026/03/09", "RTC CF 2026.03"}) {
        EXPECT_EQ(run(line, &rv), formats) << line;
        EXPECT_EQ(rv, CMD_OK);
    }
    // A well-formed time with month 13 prints the failure text, again with CMD_OK.
    EXPECT_EQ(run("RTC cfg 2026.13.09-21:07:05", &rv), "Modify RTC time failed!\r\n");
    EXPECT_EQ(rv, CMD_OK);
    // A subcommand with trailing characters (showx, cfgs) or an unknown subcommand returns
    // CMD_USAGE and prints the usage text.
    for (const char* line : {"RTC showx", "RTC x", "RTC cfgs"}) {
        std::string out = run(line, &rv);
        EXPECT_EQ(rv, CMD_USAGE) << line;
        EXPECT_NE(out.find("time <cfg> <YYYY.MM.DD-HH:MM:SS>"), std::string::npos);
    }
    // Register 4 still holds BCD day 9 from the first cfg, so none of the refused lines reached
    // the clock.
    EXPECT_EQ(board_rtc_regs()[4], 0x09);   // nothing changed by the refusals
    // sync sets the system clock from the clock's reading (recorded under --sim).
    run("RTC sy", &rv);
    EXPECT_EQ(rv, CMD_OK);
    // The clock read 2026-03-09, so the system clock's local date must match it after sync.
    std::time_t now = host_time();
    std::tm tm{};
    localtime_r(&now, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2026);
    EXPECT_EQ(tm.tm_mon + 1, 3);
    EXPECT_EQ(tm.tm_mday, 9);
}

// SFP operations take a three-byte buffer of sub-operation, port and value, and the answer comes
// back in byte 0. Lengths 4 and 1 are refused with SOC_E_PARAM.
TEST_F(Board, CpldOperations) {
    int cpld = dev("EPM570");
    ASSERT_GE(cpld, 0);
    std::uint8_t four[4] = {4, 2, 0, 0};
    EXPECT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_SFP, four, 4), SOC_E_PARAM);
    EXPECT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_SFP, four, 1), SOC_E_PARAM);
    // Register 1 holds the uplink status. With 0xF4, the absence query for port 2 answers
    // non-zero. With 0x40, the loss query for port 2 answers 0x40 itself, not 1.
    board_cpld_reg_set(1, 0xF4);
    std::uint8_t a[3] = {EPM570_SFP_UPLINK_ABSENT, 2, 0};
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_SFP, a, 3), 0);
    EXPECT_NE(a[0], 0);
    board_cpld_reg_set(1, 0x40);
    std::uint8_t l[3] = {EPM570_SFP_UPLINK_RXLOSS, 2, 0};
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_SFP, l, 3), 0);
    EXPECT_EQ(l[0], 0x40);
    std::uint8_t bad_port[3] = {EPM570_SFP_ROUTE, 4, 0};
    // Port 4 and sub-operation 8 are both outside what the CPLD accepts, and both give
    // SOC_E_UNAVAIL.
    EXPECT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_SFP, bad_port, 3), SOC_E_UNAVAIL);
    std::uint8_t bad_op[3] = {8, 0, 0};
    EXPECT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_SFP, bad_op, 3), SOC_E_UNAVAIL);

    std::uint8_t v = 0x20;
    // Values that the alarm, fan and reset operations do not accept give SOC_E_BADID. An unknown
    // operation 0 gives SOC_E_UNAVAIL and a null buffer gives SOC_E_PARAM. None of them writes to
    // the CPLD.
    EXPECT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_ALARM, &v, 1), SOC_E_BADID);
    v = 0x40;
    EXPECT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_FAN, &v, 1), SOC_E_BADID);
    v = 6;
    EXPECT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_RESET, &v, 1), SOC_E_BADID);
    v = 0;
    EXPECT_EQ(bcm_esw_i2c_ioctl(0, cpld, 0, &v, 1), SOC_E_UNAVAIL);
    EXPECT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_ALARM, nullptr, 1), SOC_E_PARAM);
    EXPECT_TRUE(board_cpld_writes().empty());

    v = 0x80;   // alarm bits, then fan bits on top of the shadow
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_ALARM, &v, 1), 0);
    v = 0x10;
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_FAN, &v, 1), 0);
    // Both updates went through the shadow of control register 12 and were written at once: 0xBF
    // after the alarm, then 0x9F after the fan.
    EXPECT_EQ(gCtrlVal, 0x9F);
    v = 12;
    // Reset value 12 pulses bits 0x0C low. It writes 0x9F & ~0x0C = 0x93, then 0x9F again, so the
    // shadow ends where it began.
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_RESET, &v, 1), 0);
    using W = std::pair<std::uint8_t, std::uint8_t>;
    // Each logged write is a pair of register and value.
    EXPECT_EQ(board_cpld_writes(), (std::vector<W>{{12, 0xBF}, {12, 0x9F}, {12, 0x93}, {12, 0x9F}}));
    EXPECT_EQ(gCtrlVal, 0x9F);

    // A failed write leaves the shadow as it was.
    soc_i2c_bus_fail_set(0x53, true);
    v = 0xC0;
    EXPECT_LT(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_ALARM, &v, 1), 0);
    std::uint8_t dis[3] = {EPM570_SFP_DISABLE, 1, 1};
    EXPECT_LT(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_SFP, dis, 3), 0);
    soc_i2c_bus_fail_set(0x53, false);
    // Both failed writes left the shadow at 0x9F and the disable mask at 0. The retry sets bit 1
    // (0x02) for port 1 in the mask and in register 3.
    EXPECT_EQ(gCtrlVal, 0x9F);
    EXPECT_EQ(gSfpDis, 0);
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_SFP, dis, 3), 0);
    EXPECT_EQ(gSfpDis, 0x02);
    EXPECT_EQ(board_cpld_reg(3), 0x02);
}

// The SID and DD devices reach a module only through the CPLD route, so before any route is set a
// read gives SOC_E_EXISTS.
TEST_F(Board, ModulePageTransfers) {
    int sid = dev("SFF8472SID");
    int dd = dev("SFF8472DD");
    ASSERT_GE(sid, 0);
    ASSERT_GE(dd, 0);
    std::uint8_t buf[4] = {1, 2, 3, 4};
    std::uint32_t len = 4;
    EXPECT_EQ(bcm_esw_i2c_read(0, sid, 0, buf, &len), SOC_E_EXISTS);   // nothing routed
    std::array<std::uint8_t, 256> a0{}, a2{};
    a0[10] = 0xAB;
    board_sfp_insert(1, a0, a2);
    int cpld = dev("EPM570");
    std::uint8_t route[3] = {EPM570_SFP_ROUTE, 1, 0};
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, cpld, EPM570_OP_SFP, route, 3), 0);
    // After routing port 1, a one-byte read at offset 10 returns the byte placed in the inserted
    // A0h page.
    len = 1;
    ASSERT_EQ(bcm_esw_i2c_read(0, sid, 10, buf, &len), 0);
    EXPECT_EQ(buf[0], 0xAB);
    // Writes to DD must be exactly two bytes. The pair 0x12, 0x34 lands with its byte order
    // swapped: 0x34 at 128 and 0x12 at 129.
    EXPECT_EQ(bcm_esw_i2c_write(0, dd, 128, buf, 3), SOC_E_PARAM);
    std::uint8_t word[2] = {0x12, 0x34};
    ASSERT_EQ(bcm_esw_i2c_write(0, dd, 128, word, 2), 0);
    auto page = board_sfp_page(1, true);
    EXPECT_EQ(page[128], 0x34);
    EXPECT_EQ(page[129], 0x12);
}

// A0h page of a module with the given identification fields.
std::array<std::uint8_t, 256> serial_id(std::uint8_t type, std::uint8_t connector, std::uint8_t diag) {
    // The bytes follow the SFF-8472 A0h layout: identifier at 0, connector at 2, vendor name
    // 20-35, OUI 37-39, part number 40-55, revision 56-59, wavelength big-endian at 60, serial
    // number from 68, date code YYMMDD from 84 and diagnostic type at 92.
    std::array<std::uint8_t, 256> p{};
    p[0] = type;
    p[2] = connector;
    std::memcpy(&p[20], "ACME OPTICS     ", 16);
    p[37] = 0x00;
    p[38] = 0x17;
    p[39] = 0x6A;
    std::memcpy(&p[40], "SFP-1310-20KM-XY", 16);
    std::memcpy(&p[56], "1A04", 4);
    put_be16(&p[60], 1310);
    std::memcpy(&p[68], "SN0001", 6);
    std::memcpy(&p[84], "240315", 6);
    p[92] = diag;
    return p;
}

// Identifier 3 shows as SFP and connector 0x07 as LC. Strings keep their space padding, and the
// date code 240315 gives 2024-03-15.
TEST_F(Board, SfpIdentification) {
    auto a0 = serial_id(3, 0x07, 0x68);
    board_sfp_insert(2, a0, {});
    SfpBaseInfo b{};
    ASSERT_EQ(qelUpLinkSfpBaseInfoGet(2, &b), 0);
    EXPECT_STREQ(b.type, "SFP");
    EXPECT_STREQ(b.connector, "LC");
    EXPECT_STREQ(b.vendorName, "ACME OPTICS     ");
    EXPECT_EQ(b.vendorOui[1], 0x17);
    EXPECT_STREQ(b.partNumber, "SFP-1310-20KM-XY");
    // Each revision character has '0' subtracted and the results are joined with dots, so '1',
    // 'A', '0', '4' become 1, 17, 0, 4.
    EXPECT_STREQ(b.revision, "1.17.0.4");
    EXPECT_EQ(b.waveLength, 1310);
    EXPECT_STREQ(b.serialNumber, "SN0001");
    EXPECT_EQ(b.year, 2024);
    EXPECT_EQ(b.month, 3);
    EXPECT_EQ(b.day, 15);

    struct {
        std::uint8_t code;
        const char* name;
    } connectors[] = {{0x00, "Unspecified"}, {0x01, "SC"}, {0x0B, "Optical pigtail"}, {0x0C, "Unknown"},
                      {0x20, "HSSDC II"}, {0x21, "Copper Pigtail"}, {0x22, "Unknown"}};
    // Codes up to 0x0B and 0x20-0x21 have names, while 0x0C and 0x22, just past those ranges, read
    // Unknown.
    for (auto& c : connectors) EXPECT_STREQ(sffCtypeName(c.code), c.name);
    board_sfp_insert(2, serial_id(9, 0x22, 0), {});
    ASSERT_EQ(qelUpLinkSfpBaseInfoGet(2, &b), 0);
    // An unnamed identifier (9) and connector (0x22) still succeed, with Unknown in both strings.
    EXPECT_STREQ(b.type, "Unknown");
    EXPECT_STREQ(b.connector, "Unknown");

    // Failures return 1: an empty port, ports 4 and 5, and a null output pointer.
    EXPECT_EQ(qelUpLinkSfpBaseInfoGet(1, &b), 1);     // absent
    EXPECT_EQ(qelUpLinkSfpBaseInfoGet(4, &b), 1);     // refused by the CPLD
    EXPECT_EQ(qelUpLinkSfpBaseInfoGet(5, &b), 1);
    EXPECT_EQ(qelUpLinkSfpBaseInfoGet(0, nullptr), 1);
    std::uint8_t present = 9;
    // For ports the CPLD accepts, the presence query returns 0 and writes 1 or 0. Port 4 returns
    // 1.
    EXPECT_EQ(qelUpLinkSfpPresentGet(2, &present), 0);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(qelUpLinkSfpPresentGet(1, &present), 0);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(qelUpLinkSfpPresentGet(4, &present), 1);
}

// A2h page with the measured values (and calibration constants).
std::array<std::uint8_t, 256> diagnostics(std::uint16_t temp, std::uint16_t volt, std::uint16_t bias,
                                          std::uint16_t tx, std::uint16_t rx) {
    // Measured values sit big-endian at 96 (temperature), 98 (voltage), 100 (bias), 102 (Tx power)
    // and 104 (Rx power), as in the SFF-8472 A2h page. Every other byte stays zero.
    std::array<std::uint8_t, 256> p{};
    put_be16(&p[96], temp);
    put_be16(&p[98], volt);
    put_be16(&p[100], bias);
    put_be16(&p[102], tx);
    put_be16(&p[104], rx);
    return p;
}

// Type 0x70 sets bit 6 (diagnostics) and bit 5 (internal calibration), so raw values are scaled
// directly. 0x1980/256 = 25.5 C, 33000 x 100 uV = 3.3 V and 6000 x 2 uA = 12 mA. 5000 x 0.1 uW =
// 0.5 mW, and 10 log10(0.5) = -3.0103 dBm. Zero power reads as -40 dBm.
TEST_F(Board, SfpDiagnosticsInternal) {
    board_sfp_insert(0, serial_id(3, 7, 0x70), diagnostics(0x1980, 33000, 6000, 5000, 0));
    SfpRealTimeInfo r{};
    ASSERT_EQ(qelUpLinkSfpRealTimeInfoGet(0, &r), 0);
    EXPECT_FLOAT_EQ(r.temperature, 25.5f);
    EXPECT_FLOAT_EQ(r.voltage, 3.3f);
    EXPECT_FLOAT_EQ(r.bias, 12.0f);
    EXPECT_NEAR(r.txPower, -3.0103, 1e-3);
    EXPECT_FLOAT_EQ(r.rxPower, -40.0f);
    // 0xF600 is signed, so it reads as -2560/256 = -10 C. A Tx value of 10000 gives 1 mW, which is
    // 0 dBm, and an Rx value of 1000 gives 0.1 mW, which is -10 dBm.
    board_sfp_insert(0, serial_id(3, 7, 0x60), diagnostics(0xF600, 0, 0, 10000, 1000));
    ASSERT_EQ(qelUpLinkSfpRealTimeInfoGet(0, &r), 0);
    EXPECT_FLOAT_EQ(r.temperature, -10.0f);
    EXPECT_NEAR(r.txPower, 0.0, 1e-6);
    EXPECT_NEAR(r.rxPower, -10.0, 1e-6);
}

TEST_F(Board, SfpDiagnosticsExternal) {
    auto a2 = diagnostics(0x1980, 33000, 2000, 5000, 2000);
    // Type 0x50 sets bit 4 (external calibration), so slopes and offsets from bytes 76-91 apply.
    // Slopes are 8.8 fixed point: 0x0100 = 1.0 and 0x0180 = 1.5, so the bias is 2000 x 1.5 x 2 uA
    // = 6 mA. The temperature offset 0x0100 adds 256/256 = 1 C to 25.5.
    for (int at : {76, 80, 84, 88}) put_be16(&a2[at], 0x0100);   // slopes 1.0
    put_be16(&a2[76], 0x0180);                                   // bias slope 1.5
    put_be16(&a2[86], 0x0100);                                   // temperature offset +1 degree
    board_sfp_insert(3, serial_id(3, 7, 0x50), a2);
    SfpRealTimeInfo r{};
    ASSERT_EQ(qelUpLinkSfpRealTimeInfoGet(3, &r), 0);
    EXPECT_FLOAT_EQ(r.bias, 6.0f);
    EXPECT_FLOAT_EQ(r.temperature, 26.5f);
    EXPECT_FLOAT_EQ(r.voltage, 3.3f);
    EXPECT_FLOAT_EQ(r.rxPower, -40.0f);                          // coefficients all zero
    // Rx power is a polynomial of five IEEE floats in bytes 56-75, and Rx_PWR(1) at byte 68
    // multiplies the raw value: 1.0 x 2000 x 0.1 uW = 0.2 mW, which is 10 log10(0.2) = -6.9897
    // dBm.
    float one = 1.0f;
    std::uint32_t w;
    std::memcpy(&w, &one, 4);
    put_be32(&a2[68], w);                                        // Rx_PWR(1) = 1
    board_sfp_insert(3, serial_id(3, 7, 0x50), a2);
    ASSERT_EQ(qelUpLinkSfpRealTimeInfoGet(3, &r), 0);
    EXPECT_NEAR(r.rxPower, -6.9897, 1e-3);

    // Type 0x40 has diagnostics but neither calibration bit, and type 0x30 lacks bit 6. Both
    // return 1, as does port 4.
    board_sfp_insert(3, serial_id(3, 7, 0x40), a2);
    EXPECT_EQ(qelUpLinkSfpRealTimeInfoGet(3, &r), 1);            // neither calibration
    board_sfp_insert(3, serial_id(3, 7, 0x30), a2);
    EXPECT_EQ(qelUpLinkSfpRealTimeInfoGet(3, &r), 1);            // no diagnostics
    EXPECT_EQ(qelUpLinkSfpRealTimeInfoGet(4, &r), 1);
}

// Only port 1 holds a module. The OUI bytes 00 17 6a print as one six-digit hex number, and the
// temperature prints with six decimals.
TEST_F(Board, ProbePrintsPresentModules) {
    board_sfp_insert(1, serial_id(3, 1, 0x60), diagnostics(0x1980, 33000, 6000, 5000, 5000));
    testing::internal::CaptureStdout();
    EXPECT_EQ(qelUpLinkSfpProbe(), 4);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("type          :SFP\r\nconnector type:SC\r\n"), std::string::npos);
    EXPECT_NE(out.find("oui           :0x00176a\r\n"), std::string::npos);
    EXPECT_NE(out.find("temperature   :25.500000C\r\n"), std::string::npos);
    // No second type line follows the rx power line of the first module, so empty ports print
    // nothing.
    EXPECT_EQ(out.find("type          :", out.find("rx power")), std::string::npos);   // only one module
}

TEST_F(Board, ResetsAndLeds) {
    using W = std::pair<std::uint8_t, std::uint8_t>;
    // Chip reset 2 is refused with 1 before any write. Each accepted reset pulses control register
    // 12 down from 0xFF and then writes 0xFF again: chip reset 1 clears 0x08, the PON reset clears
    // 0x0C and the switch PHY reset clears 0x02.
    EXPECT_EQ(qelPonChipReset(2), 1);
    EXPECT_TRUE(board_cpld_writes().empty());
    EXPECT_EQ(qelPonChipReset(1), 0);
    EXPECT_EQ(qelPonReset(0), 0);
    EXPECT_EQ(qelSwPhy(), 0);
    EXPECT_EQ(board_cpld_writes(),
              (std::vector<W>{{12, 0xF7}, {12, 0xFF}, {12, 0xF3}, {12, 0xFF}, {12, 0xFD}, {12, 0xFF}}));
    std::uint8_t module = 9;
    EXPECT_EQ(qelSfpModuleCheck(&module), 0);
    EXPECT_EQ(module, 2);

    // The LED status reads back as set, but it reads 0 while LED processor 0 is stopped.
    // Restarting the processor shows the last value, 0x3, again.
    qelPonLedStatusChg(0x5);
    EXPECT_EQ(qelPonLedStatusGet(), 0x5u);
    qelPonLedStatusChg(0);
    EXPECT_EQ(qelPonLedStatusGet(), 0u);
    qelPonLedStatusChg(0x3);
    soc_sim_led_proc_set(0, false);
    EXPECT_EQ(qelPonLedStatusGet(), 0u);
    soc_sim_led_proc_set(0, true);
    EXPECT_EQ(qelPonLedStatusGet(), 0x3u);
}

TEST_F(Board, Fans) {
    // Fan 1 at 4 RPM reports 1 and fan 2 at 5 RPM reports 0. Fan 3, set with the extra flag,
    // reports 1.
    board_gpio_fan_set(1, 4);
    board_gpio_fan_set(2, 5);
    board_gpio_fan_set(3, 3000, true);
    EXPECT_EQ(qelFanStatus(1), 1);
    EXPECT_EQ(qelFanStatus(2), 0);
    EXPECT_EQ(qelFanStatus(3), 1);
    std::uint32_t speed = 0;
    EXPECT_EQ(qelFanSpeedMeas(2, &speed), 0);
    EXPECT_EQ(speed, 5u);
    // A null speed pointer returns 1.
    EXPECT_EQ(qelFanSpeedMeas(2, nullptr), 1);
    testing::internal::CaptureStdout();
    // The speed listing covers only fans 1 and 2, with one tab-separated line each.
    qelFanSpeedShow();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\r\n*****************FAN Speed*****************\r\n  fan[1]:\t4RPM\r\n  fan[2]:\t5RPM\r\n");
    // With the present signal off, fan 2 reports 1 despite its speed. The GPIO open count is back
    // to 0 at the end.
    board_gpio_present_set(false);
    EXPECT_EQ(qelFanStatus(2), 1);
    EXPECT_EQ(board_gpio_open_count(), 0);
}

}  // namespace
