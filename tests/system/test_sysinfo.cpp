/*
 * Checks how system information is loaded from /mnt/sysInfo.dat and /mnt/sysModel.dat, which
 * defaults fill what is missing, and how the setters rewrite the files and the in-memory record.
 * Before each test the fixture sets model 0 and deletes the model file, so every qelSysInit starts
 * from the default model. init_output captures what qelSysInit prints, and info copies the current
 * record. Further tests cover the alarm text, the web archive's version and date bytes, parsing of
 * date text together with the real-time clock, and the board temperature.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/board/models.h"
#include "platform/switchsdk/i2c.h"
#include "support/unit_root.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

struct SysInfo : UnitRoot {
    void SetUp() override {
        UnitRoot::SetUp();
        qelSysLogInit();
        // The model a missing file leaves is the one in force: the default,
        // as at process start.
        testing::internal::CaptureStdout();
        // qelSysModelSet prints "OK!\r" and writes the model file; the print is captured and
        // dropped, and the file is removed next.
        qelSysModelSet(0);
        testing::internal::GetCapturedStdout();
        ::unlink(host_path("/mnt/sysModel.dat").c_str());
    }
    std::string init_output() {
        testing::internal::CaptureStdout();
        qelSysInit();
        return testing::internal::GetCapturedStdout();
    }
    SysInfoRecord info() {
        SysInfoRecord r;
        qelSysInfoGet(&r);
        return r;
    }
};

std::string file_record(std::size_t len) {
    // Lays out a record's first bytes: MAC 0x10 to 0x15 at 0, hardware version at 6, serial at 26
    // and 0x5A at 89. Only the first len bytes are returned.
    std::string s(200, '\0');
    for (std::size_t i = 0; i < 6; ++i) s[i] = char(0x10 + i);
    std::memcpy(&s[6], "HW-1", 4);
    std::memcpy(&s[26], "SN123", 5);
    s[89] = char(0x5A);
    // For len 89 the 0x5A byte falls just outside the result.
    return s.substr(0, len);
}

TEST_F(SysInfo, DefaultsWithoutFiles) {
    EXPECT_EQ(init_output(), "");
    SysInfoRecord r = info();
    // Without a file the MAC is the three prefix bytes followed by zeros.
    const std::uint8_t mac[6] = {SYS_MAC_PREFIX[0], SYS_MAC_PREFIX[1], SYS_MAC_PREFIX[2], 0, 0, 0};
    std::uint8_t got[6];
    qelSysMacGet(got);
    EXPECT_EQ(std::memcmp(got, mac, 6), 0);
    EXPECT_STREQ(r.hwVersion, "-");
    EXPECT_STREQ(r.serial, "-");
    EXPECT_STREQ(r.swVersion, "2.4.04_000");
    EXPECT_STREQ(r.description, "");
    EXPECT_STREQ(r.location, "");
    EXPECT_STREQ(r.contact, "");
    // 0x01070501 is model 0's code, the model SetUp put in force.
    EXPECT_EQ(qelSysModelGet(), 0x01070501u);

    EXPECT_EQ(sysCfg.consoleLog, 0);
    EXPECT_STREQ(sysCfg.hostname, "epon");
    EXPECT_STREQ(sysCfg.users[0].name, "admin");
    EXPECT_STREQ(sysCfg.users[0].password, "vetch");
    EXPECT_EQ(sysCfg.users[0].level, 3);
    for (int i = 1; i < SYS_USER_MAX; ++i) EXPECT_EQ(sysCfg.users[i].level, 0);
    EXPECT_EQ(sysCfg.ntpEnable, 0);
    EXPECT_EQ(sysCfg.timeZone, 0x18);
    EXPECT_EQ(sysCfg.timeZoneMin, 0);
    EXPECT_EQ(sysCfg.mtu, 1500);
    EXPECT_EQ(sysCfg.ntpInterval, 600u);
    // The default server addresses are only required to be nonzero.
    EXPECT_NE(sysCfg.ntpServer, 0u);
    EXPECT_NE(sysCfg.autoBackupServer, 0u);
    EXPECT_EQ(sysCfg.autoBackupType, 3);
    EXPECT_EQ(sysCfg.autoBackupEnable, 0);
    EXPECT_EQ(sysCfg.autoBackupInterval, 1);
    EXPECT_EQ(sysCfg.cliTimeout, 10u);
    EXPECT_EQ(sysCfg.auxEnable, 1);
    EXPECT_EQ(sysCfg.mgmtAclEnable, 0);
}

TEST_F(SysInfo, AdministratorComesFromFactorySettings) {
    write("/etc/qelolt/factory.conf", "sys.admin.user = root\nsys.admin.password = s3cret\n");
    // The reload must come before qelSysInit, which takes the administrator name and password from
    // the factory settings; the level stays 3.
    host_factory_reload();
    qelSysInit();
    EXPECT_STREQ(sysCfg.users[0].name, "root");
    EXPECT_STREQ(sysCfg.users[0].password, "s3cret");
    EXPECT_EQ(sysCfg.users[0].level, 3);
}

TEST_F(SysInfo, FileLengths) {
    struct Case {
        std::size_t len;
        const char* console;
        bool fromFile; // MAC prefix, versions kept from the file
    };
    // Lengths 76, 89 and 105 are read. A file of 200 or 10 bytes is rejected with a message giving
    // the length read and 1385, and the MAC prefix, hardware version and serial then fall back.
    const Case cases[] = {
        {76, "", true},
        {89, "", true},
        {105, "", true},
        {200, "[qelSysInfoInit:49]info 200-1385\r\n", false},
        {10, "[qelSysInfoInit:49]info 10-1385\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        write("/mnt/sysInfo.dat", file_record(c.len));
        EXPECT_EQ(init_output(), c.console);
        SysInfoRecord r = info();
        if (c.fromFile) {
            EXPECT_EQ(r.mac[0], 0x10);
            EXPECT_STREQ(r.hwVersion, "HW-1");
            EXPECT_STREQ(r.serial, "SN123");
        } else {
            EXPECT_EQ(std::memcmp(r.mac, SYS_MAC_PREFIX, 3), 0);
            EXPECT_STREQ(r.hwVersion, "-");
            EXPECT_STREQ(r.serial, "-");
        }
        // Even a rejected file supplies the fourth MAC byte, 0x10 + 3 = 0x13. Byte 89 shows up as
        // reserved[0] only for files of 105 bytes or more.
        EXPECT_EQ(r.mac[3], c.len >= 6 ? 0x13 : 0);
        EXPECT_EQ(r.reserved[0], c.len >= 105 ? 0x5A : 0);
        // Once a file exists, empty texts read as " GEPON OLT", " " and " ", unlike the empty
        // texts in DefaultsWithoutFiles.
        EXPECT_STREQ(r.description, " GEPON OLT");
        EXPECT_STREQ(r.location, " ");
        EXPECT_STREQ(r.contact, " ");
        EXPECT_STREQ(r.swVersion, "2.4.04_000");
    }
}

TEST_F(SysInfo, FullRecordIsKept) {
    SysInfoRecord in{};
    std::memcpy(in.mac, "\x01\x02\x03\x04\x05\x06", 6);
    std::strcpy(in.swVersion, "9.9");
    std::strcpy(in.description, "desc");
    std::strcpy(in.location, "loc");
    std::strcpy(in.contact, "who");
    std::uint8_t bytes[SYS_INFO_SIZE];
    // The encoding puts swVersion at 105, description at 361, location at 617 and contact at 1129;
    // each is checked by its first letter.
    sysInfoEncode(in, bytes);
    EXPECT_EQ(bytes[105], '9');
    EXPECT_EQ(bytes[361], 'd');
    EXPECT_EQ(bytes[617], 'l');
    EXPECT_EQ(bytes[1129], 'w');
    write("/mnt/sysInfo.dat", std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
    // A full-size record loads without any message.
    EXPECT_EQ(init_output(), "");
    EXPECT_STREQ(qelSysVersionGet(), "9.9");
    char buf[8];
    qelSysDescGet(buf, sizeof buf);
    EXPECT_STREQ(buf, "desc");
    // The size includes the terminating NUL, so a size of 3 yields two letters.
    qelSysLocationGet(buf, 3);
    EXPECT_STREQ(buf, "lo");
    qelSysContactGet(buf, sizeof buf);
    EXPECT_STREQ(buf, "who");
}

TEST_F(SysInfo, TextSettersWriteTheWholeRecord) {
    // A 76-byte file is accepted but is shorter than a full record.
    write("/mnt/sysInfo.dat", file_record(76));
    qelSysInit();
    std::string desc(300, 'd');
    testing::internal::CaptureStdout();
    // 300 bytes are given; the record keeps 255 and a NUL.
    EXPECT_EQ(qelSysDescSet(desc.c_str(), desc.size()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "OK!\r");
    std::string file = read("/mnt/sysInfo.dat");
    // The setter writes the whole record, so the 76-byte file grows to SYS_INFO_SIZE.
    ASSERT_EQ(file.size(), SYS_INFO_SIZE);
    EXPECT_EQ(file.substr(361, 256), std::string(255, 'd') + '\0');
    // The hardware version read from the old file survives the rewrite.
    EXPECT_STREQ(file.c_str() + 6, "HW-1");
    // After the write the in-memory record equals the file: the defaults
    // that were only in memory are gone.
    char buf[600];
    qelSysLocationGet(buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    qelSysDescGet(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), std::string(255, 'd'));

    // Not NUL-terminated within the length; location keeps 511.
    std::string loc(600, 'l');
    EXPECT_EQ(qelSysLocationSet(loc.c_str(), 3), 0);
    qelSysLocationGet(buf, sizeof buf);
    EXPECT_STREQ(buf, "lll");
    EXPECT_EQ(qelSysLocationSet(loc.c_str(), loc.size()), 0);
    qelSysLocationGet(buf, sizeof buf);
    EXPECT_EQ(std::strlen(buf), 511u);
    // A null text returns 1.
    EXPECT_EQ(qelSysContactSet(nullptr, 4), 1);
    EXPECT_EQ(qelSysVersionSet("3.1", 3), 0);
    EXPECT_STREQ(qelSysVersionGet(), "3.1");
}

// On a root without the file, the first text set keeps the unit's identity
// and, after a restart, the text set; without a description the texts
// never set take their defaults.
TEST_F(SysInfo, FirstWriteWithoutAFileKeepsTheIdentity) {
    struct Case {
        int (*set)(const char*, std::size_t);
        const char *description, *location, *contact;
    };
    const Case cases[] = {
        {qelSysDescSet, "olt east", "", ""},
        {qelSysLocationSet, " GEPON OLT", "rack 7", " "},
        {qelSysContactSet, " GEPON OLT", " ", "noc desk"},
    };
    const std::uint8_t mac[6] = {SYS_MAC_PREFIX[0], SYS_MAC_PREFIX[1], SYS_MAC_PREFIX[2], 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        ::unlink(host_path("/mnt/sysInfo.dat").c_str());
        qelSysInit();
        // Each case's own text is the first of description, location and contact that does not
        // start with a space, so the case sets that field and expects defaults in the others.
        const char* set = c.description[0] != ' ' ? c.description : c.location[0] != ' ' ? c.location : c.contact;
        testing::internal::CaptureStdout();
        ASSERT_EQ(c.set(set, std::strlen(set)), 0);
        testing::internal::GetCapturedStdout();
        // Run 0 checks the state at once; the init_output at its end re-reads the file, so run 1
        // checks the state after a restart.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "at once" : "after a restart");
            std::uint8_t got[6];
            qelSysMacGet(got);
            EXPECT_EQ(std::memcmp(got, mac, 6), 0);
            SysInfoRecord r = info();
            EXPECT_STREQ(r.hwVersion, "-");
            EXPECT_STREQ(r.serial, "-");
            EXPECT_STREQ(r.swVersion, "2.4.04_000");
            if (run == 1) {
                EXPECT_STREQ(r.description, c.description);
                EXPECT_STREQ(r.location, c.location);
                EXPECT_STREQ(r.contact, c.contact);
            }
            // The written file starts with the MAC in force, the prefix followed by zeros.
            EXPECT_EQ(std::memcmp(read("/mnt/sysInfo.dat").data(), mac, 6), 0);
            EXPECT_EQ(init_output(), "");
        }
    }
}

TEST_F(SysInfo, FailedWriteKeepsTextInMemoryOnly) {
    qelSysInit();
    // With /mnt removed, the setter cannot open its file.
    host_run({"rm", "-rf", host_path("/mnt")});
    testing::internal::CaptureStdout();
    EXPECT_EQ(qelSysContactSet("me", 2), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't Open the Configuration file, error...\r");
    char buf[8];
    qelSysContactGet(buf, sizeof buf);
    // The text stays in memory although the write failed.
    EXPECT_STREQ(buf, "me");
    SysInfoRecord r = info();
    EXPECT_STREQ(r.hwVersion, "-");
}

TEST_F(SysInfo, HostnameIsCutTo31) {
    qelSysInit();
    std::string name(40, 'h');
    // 40 characters are given; 31 are kept.
    qelSysHostnameSet(name.c_str(), name.size());
    char buf[64];
    qelSysHostnameGet(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), std::string(31, 'h'));
    // A null name leaves the hostname unchanged.
    qelSysHostnameSet(nullptr, 3);
    // A 4-byte buffer yields three letters and the NUL.
    qelSysHostnameGet(buf, 4);
    EXPECT_STREQ(buf, "hhh");
}

TEST_F(SysInfo, Models) {
    struct Case {
        int model;
        std::uint32_t code, chassis, pon;
        const char* bytes;
    };
    // Each case gives the model index, the model, chassis and PON codes, and the file's four
    // bytes, which hold the model code with its most significant byte first.
    const Case cases[] = {
        {0, 0x01070501, 0x01070401, 0x01070601, "\x01\x07\x05\x01"},
        {1, 0x01070B01, 0x01070A01, 0x01070C01, "\x01\x07\x0B\x01"},
        {7, 0x01070E01, 0x01070D01, 0x01070E01, "\x01\x07\x0E\x01"},
    };
    qelSysInit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        testing::internal::CaptureStdout();
        qelSysModelSet(c.model);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "OK!\r");
        EXPECT_EQ(read("/mnt/sysModel.dat"), std::string(c.bytes, 4));
        EXPECT_EQ(qelSysModelGet(), c.code);
        EXPECT_EQ(qelSysChassicGet(), c.chassis);
        EXPECT_EQ(qelSysPonTypeGet(), c.pon);
        // Reading the file back gives the same code.
        qelSysModelInit();
        EXPECT_EQ(qelSysModelGet(), c.code);
    }
    // This code matches no case; chassis and PON fall back to model 1's values.
    write("/mnt/sysModel.dat", std::string("\x01\x07\x99\x01", 4));
    qelSysModelInit();
    EXPECT_EQ(qelSysChassicGet(), 0x01070A01u);
    EXPECT_EQ(qelSysPonTypeGet(), 0x01070C01u);
    // A two-byte file still returns 0 but leaves model 0's default code.
    write("/mnt/sysModel.dat", std::string("\x01\x07", 2));
    EXPECT_EQ(qelSysModelInit(), 0);
    EXPECT_EQ(qelSysModelGet(), 0x01070501u);
    ::unlink(host_path("/mnt/sysModel.dat").c_str());
    qelSysModelSet(1);
    EXPECT_EQ(qelSysModelInit(), 0);
    ::unlink(host_path("/mnt/sysModel.dat").c_str());
    // Without the file, init returns -1 and the model set just before stays in force.
    EXPECT_EQ(qelSysModelInit(), -1);
    EXPECT_EQ(qelSysModelGet(), 0x01070B01u);
}

TEST_F(SysInfo, AlarmsAndWebContent) {
    char buf[32];
    EXPECT_EQ(qelSysMajAlarmGet(), 0);
    EXPECT_EQ(qelSysCriAlarmGet(), 0);
    qelSysAlarmDescGet(buf, sizeof buf);
    EXPECT_STREQ(buf, "no alarm now!");

    std::uint8_t ver[4], date[6];
    // With no archive present the call returns 1.
    EXPECT_EQ(qelWebServerInfoGet(ver, date), 1);
    // The archive ends with four version bytes followed by six date bytes, which the checks read
    // back.
    write("/mnt/web.tar.bz2", std::string("archive\x01\x02\x03\x00\x1a\x0c\x0e\x08\x1e\x00", 17));
    EXPECT_EQ(qelWebServerInfoGet(ver, date), 0);
    EXPECT_EQ(ver[0], 1);
    EXPECT_EQ(ver[2], 3);
    EXPECT_EQ(date[0], 0x1a);
    EXPECT_EQ(date[4], 0x1e);
    sysLogL[SYSLOG_FILE] = 7;
    // A 5-byte file is too short: the call returns 1 and logs the failure.
    write("/mnt/web.tar.bz2", "short");
    EXPECT_EQ(qelWebServerInfoGet(ver, date), 1);
    EXPECT_NE(read("/mnt/log.txt").find("(qelWebServerInfoGet)Read WebServer file fail."), std::string::npos);
}

TEST_F(SysInfo, DateTextIsCheckedAndSetsTheClock) {
    setenv("TZ", "UTC", 1);
    tzset();
    // Wrong separator, missing seconds, trailing or leading text, a sign, February 30, hour 25,
    // month 13, year 1999, an appended command, and empty text.
    const char* bad[] = {
        "2026.03.09 21:07:05", "2026.03.09-21:07", "2026.03.09-21:07:05x", " 2026.03.09-21:07:05",
        "2026.+3.09-21:07:05", "2026.02.30-10:00:00", "2026.03.09-25:00:00", "2026.13.01-00:00:00",
        "1999.01.01-00:00:00", "2026.03.09-21:07:05;reboot", "",
    };
    for (const char* t : bad) {
        SCOPED_TRACE(t);
        ::unlink(host_path("/mnt/log.txt").c_str());
        EXPECT_EQ(qelSysDateCfg(t), -1);
        std::string log = read("/mnt/log.txt");
        EXPECT_NE(log.find("Recognized TIME formats:\r\n"), std::string::npos);
        EXPECT_NE(log.find("\tYYYY.MM.DD-hh:mm:ss\r\n"), std::string::npos);
    }
    EXPECT_EQ(qelSysDateCfg(nullptr), -1);
    // No rejected text sets the clock.
    EXPECT_EQ(read("/var/log/qelolt-host.log"), "");

    // 2024 is a leap year: 1704067200 for 2024-01-01 plus 59 days and 8 hours gives 1709193600.
    EXPECT_EQ(qelSysDateCfg("2024.02.29-08:00:00"), 0);
    EXPECT_NE(read("/var/log/qelolt-host.log").find("clock: 1709193600"), std::string::npos);
    EXPECT_LE(std::llabs(std::int64_t(host_time()) - 1709193600), 2);
    char buf[32];
    qelSysLocalTimeStrGet(buf, sizeof buf);
    EXPECT_EQ(std::string(buf).substr(0, 13), "2024/02/29 08");
}

TEST_F(SysInfo, TemperatureAndClockThroughTheBoard) {
    board_models_init();
    board_models_reset();
    soc_i2c_detach(0);
    qelSysInit();
    // The board value 255 reads as 25.5 degrees, one tenth of a degree per unit.
    board_temp_set(255);
    float t = 0;
    EXPECT_EQ(qelSysTempGet(&t), 0);
    EXPECT_FLOAT_EQ(t, 25.5f);
    EXPECT_STREQ(info().temperature, "25.5C");
    // A null output pointer returns 1.
    EXPECT_EQ(qelSysTempGet(nullptr), 1);

    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(qelSysDateCfg("2026.03.09-21:07:05"), 0);
    auto regs = board_rtc_regs();
    // Registers 0 to 2 hold seconds, minutes and hours, and registers 4 to 6 hold day, month and
    // two-digit year, each as two decimal digits.
    const std::uint8_t want[] = {0x05, 0x07, 0x21};
    EXPECT_EQ(std::memcmp(regs.data(), want, 3), 0);
    EXPECT_EQ(regs[4], 0x09);
    EXPECT_EQ(regs[5], 0x03);
    EXPECT_EQ(regs[6], 0x26);
    EXPECT_EQ(std::string(info().dateTime).substr(0, 16), "2026/03/09 21:07");

    // Out of range: neither clock changes.
    EXPECT_EQ(qelSysDateCfg("2026.03.09-24:00:00"), -1);
    EXPECT_EQ(board_rtc_regs()[2], 0x21);

    board_temp_present_set(false);
    soc_i2c_detach(0);
    // With no sensor present the reading fails and the record shows "Unsupport".
    EXPECT_EQ(qelSysTempGet(&t), 1);
    EXPECT_STREQ(info().temperature, "Unsupport");
}

} // namespace
