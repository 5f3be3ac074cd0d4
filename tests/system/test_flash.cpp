/*
 * Checks how system images are validated and loaded into the shared gLoadMPUOperation entries and
 * how packed web images are unpacked into an archive. Also checks how a partition is erased and
 * written with broadcast progress, and how the boot parameter area is read, retried and rewritten,
 * all against simulated MTD devices and files. The Flash fixture routes broadcast text into
 * g_texts through capture and sets the file log level so that error lines reach /mnt/log.txt,
 * which log() reads back. Entries are released in both SetUp and TearDown, and TearDown switches
 * off each MTD fault switch, so no loaded buffer or injected failure outlives its test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/board/mtd.h"
#include "platform/host/bytes.h"
#include "support/unit_root.h"
#include "system/receivers.h"
#include "system/flash.h"
#include "system/syslog.h"

namespace {

// Holds the broadcast texts in arrival order. capture appends each one and returns 0.
std::vector<std::string> g_texts;
int capture(const char* text) {
    g_texts.push_back(text);
    return 0;
}

struct Flash : UnitRoot {
    void SetUp() override {
        UnitRoot::SetUp();
        qelSysLogInit();
        sysLogL[SYSLOG_FILE] = 7;
        g_texts.clear();
        system_receivers.broadcast = capture;
        // The entries are released before gLoadMPUOperation is reset to its default value.
        for (int i = 0; i < 4; ++i) qelImageEntryRelease(i);
        gLoadMPUOperation = LoadMPUOperation{};
    }
    void TearDown() override {
        for (int i = 0; i < 4; ++i) qelImageEntryRelease(i);
        system_receivers.broadcast = nullptr;
        board_mtd_erase_fail_set(false);
        board_mtd_write_fail_set(false);
        board_mtd_read_fail_set(0);
        board_mtd_write_fails_set(0);
        UnitRoot::TearDown();
    }
    // Builds a size-byte image of the repeating pattern i*7 mod 256, with the trailer as its last
    // four bytes. size must be at least 4.
    std::string image(std::size_t size, const char* trailer) {
        std::string s(size, '\0');
        for (std::size_t i = 0; i < size; ++i) s[i] = char(i * 7);
        std::memcpy(&s[size - 4], trailer, 4);
        return s;
    }
    // Reads the first len bytes of an MTD device and expects a full read.
    std::string partition(const char* dev, std::size_t len) {
        int fd = mtd_open(dev, O_RDONLY);
        std::string s(len, '\0');
        EXPECT_EQ(::pread(fd, s.data(), len, 0), ssize_t(len));
        ::close(fd);
        return s;
    }
    // Writes data into an MTD device at byte offset off.
    void put_partition(const char* dev, std::size_t off, const std::string& data) {
        int fd = mtd_open(dev, O_RDWR);
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), off_t(off)), ssize_t(data.size()));
        ::close(fd);
    }
    std::string log() { return read("/mnt/log.txt"); }
};

TEST_F(Flash, BootAndSystemTrailersAndSizes) {
    struct Case {
        const char* name;
        std::size_t size;
        const char* trailer;
        int kind;
        int result;
        const char* logged;
    };
    // Trailers are read as big-endian codes, so bytes 11 22 33 45 are logged as 0x11223345. Boot
    // images up to 0x7FFFF bytes pass and 0x80000 is too big. System images up to 0x61FFFF pass
    // and 0x620000 is too big. IMAGE_ANY accepts any trailer, and kind 7 is refused.
    const Case cases[] = {
        {"boot.bin", 1000, "\x11\x22\x33\x44", IMAGE_BOOT, 0, nullptr},
        {"boot.bin", 0x7FFFF, "\x11\x22\x33\x44", IMAGE_BOOT, 0, nullptr},
        {"boot.bin", 0x80000, "\x11\x22\x33\x44", IMAGE_BOOT, 1, "Error: File /tmp/boot.bin is too big."},
        {"boot.bin", 1000, "\x11\x22\x33\x45", IMAGE_BOOT, 1,
         "(qelSysFileCheck)Not BOOT file-/tmp/boot.bin, code=0x11223345, err..."},
        {"sys.bin", 0x61FFFF, "\xA0\xB0\xC0\xDC", IMAGE_SYSTEM, 0, nullptr},
        {"sys.bin", 0x620000, "\xA0\xB0\xC0\xDC", IMAGE_SYSTEM, 1, "Error: File /tmp/sys.bin is too big."},
        {"sys.bin", 1000, "\x11\x22\x33\x44", IMAGE_SYSTEM, 1,
         "(qelSysFileCheck)Not system file-/tmp/sys.bin, code=0x11223344, err..."},
        {"onu.bin", 10, "abcd", IMAGE_ANY, 0, nullptr},
        {"onu.bin", 10, "abcd", 7, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        ::unlink(host_path("/mnt/log.txt").c_str());
        std::string path = std::string("/tmp/") + c.name;
        std::string img = image(c.size, c.trailer);
        write(path.c_str(), img);
        EXPECT_EQ(qelSysFileCheck(path.c_str(), c.kind), c.result);
        if (c.logged) {
            EXPECT_NE(log().find(c.logged), std::string::npos) << log();
        }
        // A boot or system check leaves its result in entry[kind]. A pass leaves an exact copy of
        // the file with its length, and a failure leaves no data. The entry is then released so
        // the next case starts empty.
        if (c.kind <= IMAGE_SYSTEM) {
            ImageLoadEntry& e = gLoadMPUOperation.entry[c.kind];
            if (c.result == 0) {
                EXPECT_EQ(e.state, IMAGE_STATE_LOADED);
                ASSERT_EQ(e.length, c.size);
                ASSERT_NE(e.data, nullptr);
                EXPECT_EQ(std::memcmp(e.data, img.data(), c.size), 0);
            } else {
                EXPECT_EQ(e.data, nullptr);
            }
            qelImageEntryRelease(c.kind);
        }
    }
}

// Three bytes cannot hold the four-byte trailer, so each kind 0-3 refuses the file and logs a read
// failure. A missing file and a null path are refused too.
TEST_F(Flash, ShortOrMissingFilesAreRefused) {
    write("/tmp/three", "abc");
    for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(qelSysFileCheck("/tmp/three", kind), 1) << kind;
    EXPECT_NE(log().find("(qelSysFileCheck)Read file[/tmp/three] fail..\r\n."), std::string::npos);
    EXPECT_EQ(qelSysFileCheck("/tmp/none", IMAGE_ANY), 1);
    EXPECT_EQ(qelSysFileCheck(nullptr, IMAGE_ANY), 1);
}

// The standard CRC-32 of "123456789" is 0xCBF43926, and this function returns its complement, the
// register value before the final inversion. With no data it returns the initial value 0xFFFFFFFF.
TEST_F(Flash, WebImageCrc) {
    const std::uint8_t check[] = "123456789";
    EXPECT_EQ(qelWebImageCrc(check, 9), ~0xCBF43926u);
    EXPECT_EQ(qelWebImageCrc(check, 0), 0xFFFFFFFFu);
}

// Builds a 64-byte header followed by the data and extra filler bytes. The header holds the seal
// at 0, type 5 at byte 4, version 1 at byte 5, ten bytes at 12-21, the CRC at 56 and the data
// length at 60, with multi-byte fields big-endian.
std::string web_image(const std::string& data, std::size_t extra, std::uint32_t crc) {
    std::string h(64, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(h.data());
    put_be32(p, WEB_IMAGE_SEAL);
    p[4] = 5;
    p[5] = 1;
    std::memcpy(p + 12, "\x02\x04\x06\x00", 4);
    std::memcpy(p + 16, "\x1a\x0c\x0e\x08\x1e\x05", 6);
    put_be32(p + 56, crc);
    put_be32(p + 60, std::uint32_t(data.size()));
    return h + data + std::string(extra, 'x');
}

std::uint32_t crc_of(const std::string& d) {
    return qelWebImageCrc(reinterpret_cast<const std::uint8_t*>(d.data()), d.size());
}

TEST_F(Flash, WebImageAccepted) {
    std::string data(5000, 'w');
    // The data plus 8 filler bytes pass. The unpacked archive is the data followed by header bytes
    // 12-21. The entry records type, length and CRC, and buildDate[5] matches header byte 21.
    write("/tmp/web.img", web_image(data, 8, crc_of(data)));
    EXPECT_EQ(qelSysFileCheck("/tmp/web.img", IMAGE_WEB), 0);
    std::string archive = read("/tmp/web.tar.bz2");
    EXPECT_EQ(archive, data + std::string("\x02\x04\x06\x00\x1a\x0c\x0e\x08\x1e\x05", 10));
    const ImageLoadEntry& e = gLoadMPUOperation.entry[LOAD_WEB];
    EXPECT_EQ(e.type, 5);
    EXPECT_EQ(e.length, data.size());
    EXPECT_EQ(e.checkValue, crc_of(data));
    EXPECT_EQ(e.buildDate[5], 5);
    EXPECT_EQ(gLoadMPUOperation.partCount, 1);

    // An empty payload passes when its CRC is the empty value 0xFFFFFFFF, and the archive then
    // holds only the ten header bytes.
    write("/tmp/empty.img", web_image("", 3, 0xFFFFFFFF));
    EXPECT_EQ(qelSysFileCheck("/tmp/empty.img", IMAGE_WEB), 0);
    EXPECT_EQ(read("/tmp/web.tar.bz2").size(), 10u);
}

TEST_F(Flash, WebImageRefusals) {
    std::string data(300, 'd');
    std::uint32_t crc = crc_of(data);
    auto with = [&](std::size_t off, std::uint8_t v) {
        std::string s = web_image(data, 0, crc);
        s[off] = char(v);
        return s;
    };
    char crcText[64];
    // The message shows the CRC computed from the data as eight upper-case hex digits.
    std::snprintf(crcText, sizeof crcText, "CRC is incorrect. Calculated CRC is %08X\n", crc);
    struct Case {
        std::string file;
        std::string console;
    };
    // Each refusal prints its reason on stdout (nothing for an all-zero header), logs the parse
    // failure with the file length and writes no archive. Byte 63 turns the length 300 (0x012C)
    // into 0x01FF = 511, more than the file holds. Nine filler bytes give the too-many-files text,
    // where eight passed.
    const Case cases[] = {
        {web_image(data, 0, ~crc), crcText}, // the usual CRC-32 of the data
        {with(0, 0x02), "Invalid header seal! This is not a programed flash image."},
        {with(5, 2), "Invalid header version! Image header version is 2.\n"},
        {with(4, 6), "Unknown file type 6!\n"},
        {with(63, 0xFF), "Flash image size is bogus!"},
        {web_image(data, 9, crc), "Too number of files!"},
        {std::string(64, '\0'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.console);
        ::unlink(host_path("/tmp/web.tar.bz2").c_str());
        write("/tmp/web.img", c.file);
        testing::internal::CaptureStdout();
        EXPECT_EQ(qelSysFileCheck("/tmp/web.img", IMAGE_WEB), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
        EXPECT_NE(log().find("Parse file /tmp/web.img failed, length " + std::to_string(c.file.size())),
                  std::string::npos);
        EXPECT_TRUE(read("/tmp/web.tar.bz2").empty());
    }
    // A file one byte over IMAGE_WEB_MAX is refused by size and logged as too big.
    write("/tmp/big.img", std::string(IMAGE_WEB_MAX + 1, 'b'));
    EXPECT_EQ(qelSysFileCheck("/tmp/big.img", IMAGE_WEB), 1);
    EXPECT_NE(log().find("Error: File /tmp/big.img is too big."), std::string::npos);
}

// Returns the integer that follows the first ": " in a progress line.
int percent_of(const std::string& text) { return std::atoi(text.c_str() + text.find(": ") + 2); }

TEST_F(Flash, WritesPartitionWithProgress) {
    std::string img = image(6000000, "\xA0\xB0\xC0\xDC");
    const auto* data = reinterpret_cast<const std::uint8_t*>(img.data());
    // 6000000 bytes fill 92 blocks of 0x10000 (91.55 rounded up), which are first erased and then
    // written.
    ASSERT_EQ(qelMtdBlockFlash("/dev/mtd4", data, std::uint32_t(img.size()), LOAD_SYSTEM), 0);

    ASSERT_GE(g_texts.size(), 7u);
    EXPECT_EQ(g_texts[0], "\r\n  Upgrading begins, please wait and notice the rate of progress\r\n");
    EXPECT_EQ(g_texts[1], "  Any operation such as reboot or switchover will cause failure and \r\nunpredictable result\r\n");
    EXPECT_EQ(g_texts[2], "  The upgrading starts\n\r");
    EXPECT_EQ(g_texts.back(), "  The upgrade is successful, you must reboot system to make file take effect\r\n");
    const std::string erasing = "  The percentage of erasing flash is: ";
    const std::string writing = "  The percentage of writing flash is: ";
    int hundreds = 0, phase = 0, last = -1, shown = 0;
    // Skipping the three opening lines and the final line, each line carries the erasing prefix up
    // to the first 100% line and the writing prefix after it.
    for (std::size_t i = 3; i + 1 < g_texts.size(); ++i) {
        const std::string& t = g_texts[i];
        ASSERT_EQ(t.rfind(phase == 0 ? erasing : writing, 0), 0u) << t;
        if (t.ends_with("100%\r\n")) {
            ++hundreds;
            ++phase;
            last = -1;
            continue;
        }
        int p = percent_of(t);
        EXPECT_LT(p, 51) << t; // 184 steps: each phase ends near 50%
        // Within a phase the first shown value only has to exceed -1, and each later value must
        // exceed the previous one by more than 30, so progress is printed sparsely.
        EXPECT_GT(p, last + (last < 0 ? 0 : 30)) << t;
        last = p;
        ++shown;
    }
    EXPECT_EQ(hundreds, 2);
    EXPECT_GE(shown, 2);
    const ImageLoadEntry& e = gLoadMPUOperation.entry[LOAD_SYSTEM];
    EXPECT_EQ(e.state, IMAGE_STATE_WRITTEN);
    EXPECT_EQ(e.percent, 100);
    EXPECT_EQ(e.errorCode, IMAGE_ERR_NONE);
    // All 92 blocks are read back: the image, followed by erased 0xFF bytes up to the end of the
    // last block.
    std::string part = partition("/dev/mtd4", 92 * 0x10000);
    EXPECT_EQ(part.compare(0, img.size(), img), 0);
    EXPECT_EQ(part.find_first_not_of('\xFF', img.size()), std::string::npos);
}

TEST_F(Flash, FailuresSaySoAndKeepTheEntry) {
    put_partition("/dev/mtd0", 0, "old boot");
    std::vector<std::uint8_t> big(0x80001, 1);
    // 0x80001 bytes exceed the boot limit, so the flash returns 1 without erasing. The entry is
    // marked FAILED with TOO_BIG, and the partition still starts with "old boot".
    EXPECT_EQ(qelMtdBlockFlash("/dev/mtd0", big.data(), std::uint32_t(big.size()), LOAD_BOOT), 1);
    EXPECT_EQ(g_texts.back(), "  The percentage of erasing flash is: Failed(image is too big)\r\n");
    EXPECT_EQ(gLoadMPUOperation.entry[LOAD_BOOT].errorCode, IMAGE_ERR_TOO_BIG);
    EXPECT_EQ(gLoadMPUOperation.entry[LOAD_BOOT].state, IMAGE_STATE_FAILED);
    EXPECT_EQ(partition("/dev/mtd0", 8), "old boot");

    board_mtd_erase_fail_set(true);
    // An erase failure returns -1 and records IMAGE_ERR_ERASE.
    EXPECT_EQ(qelMtdBlockFlash("/dev/mtd0", big.data(), 1000, LOAD_BOOT), -1);
    EXPECT_EQ(g_texts.back(), "  The percentage of erasing flash is: Failed(erasing error)\r\n");
    EXPECT_EQ(gLoadMPUOperation.entry[LOAD_BOOT].errorCode, IMAGE_ERR_ERASE);
    board_mtd_erase_fail_set(false);

    gLoadMPUOperation.entry[LOAD_SYSTEM].state = IMAGE_STATE_LOADED;
    testing::internal::CaptureStdout();
    // Opening a missing device fails with errno 2. The flash returns -1 and prints the errno on
    // stdout, but the entry keeps the LOADED state set just before, unlike the size failure.
    EXPECT_EQ(qelMtdBlockFlash("/dev/mtd9", big.data(), 1000, LOAD_SYSTEM), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("qelMtdBlockFlash:440 errno 2"), std::string::npos);
    EXPECT_EQ(g_texts.back(), "  The percentage of erasing flash is: Failed(open /dev/mtd9 error 2)\r\n");
    EXPECT_EQ(gLoadMPUOperation.entry[LOAD_SYSTEM].state, IMAGE_STATE_LOADED);
}

TEST_F(Flash, WriteFailureSaysSoAndMarksTheEntry) {
    std::vector<std::uint8_t> img(100000, 0x5A);
    board_mtd_write_fail_set(true);
    // A failing write returns -1 and marks the entry FAILED with IMAGE_ERR_WRITE, whose value is
    // 6. No broadcast text claims success.
    EXPECT_EQ(qelMtdBlockFlash("/dev/mtd3", img.data(), std::uint32_t(img.size()), LOAD_SYSTEM), -1);
    EXPECT_EQ(g_texts.back(), "  The percentage of writing flash is: Failed(flashing error)\r\n");
    EXPECT_EQ(gLoadMPUOperation.entry[LOAD_SYSTEM].errorCode, IMAGE_ERR_WRITE);
    EXPECT_EQ(gLoadMPUOperation.entry[LOAD_SYSTEM].errorCode, 6);
    EXPECT_EQ(gLoadMPUOperation.entry[LOAD_SYSTEM].state, IMAGE_STATE_FAILED);
    for (const std::string& t : g_texts) EXPECT_EQ(t.find("successful"), std::string::npos) << t;
}

TEST_F(Flash, BootParameterReadIsTriedThreeTimes) {
    // The area is all 0xFF except select 1 and a first mark of 0. Select 1 decodes to standby 0, a
    // stored mark of 0 decodes to 1, and 0xFF decodes to 0.
    std::string area(BOOT_PARAM_AREA, '\xFF');
    area[BOOT_PARAM_SELECT] = 1;
    area[BOOT_PARAM_BANK1_MARK] = 0;
    put_partition("/dev/mtd2", 0, area);
    const std::string failed = "[bootParamRead:639]read boot param failed, ret=-1.\n";
    struct Case {
        int fails;
        int rc;
    } cases[] = {{0, 0}, {2, 0}, {3, -1}};
    // Up to two injected read failures are retried and the read still succeeds, while three give
    // -1. Each failed attempt prints one line, so the read stops after the third try.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fails);
        board_mtd_read_fail_set(c.fails);
        BootParams p{};
        testing::internal::CaptureStdout();
        EXPECT_EQ(bootParamRead(&p), c.rc);
        std::string out = testing::internal::GetCapturedStdout();
        std::string expected;
        for (int i = 0; i < c.fails; ++i) expected += failed;
        EXPECT_EQ(out, expected);
        if (c.rc == 0) {
            EXPECT_EQ(p.standby, 0);
            EXPECT_EQ(p.bank1Mark, 1);
            EXPECT_EQ(p.bank2Mark, 0);
        }
    }
}

TEST_F(Flash, EraseWholePartition) {
    put_partition("/dev/mtd1", 100, "data");
    testing::internal::CaptureStdout();
    // The whole 0x20000-byte partition becomes 0xFF, and the message gives the size in decimal
    // (131072). With erase failing, the function prints the retry warning and returns -1.
    EXPECT_EQ(qelMtdErase("/dev/mtd1"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Erasing flash blcok(size=131072)..... Ok\n");
    EXPECT_EQ(partition("/dev/mtd1", 0x20000), std::string(0x20000, '\xFF'));
    board_mtd_erase_fail_set(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qelMtdErase("/dev/mtd1"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Erasing flash blcok(size=131072)...failed!!!\nDon't power off,Please try again!\n");
}

TEST_F(Flash, BootParameterUpdate) {
    struct Case {
        std::uint8_t select;
        const char* after; // bytes 0x1FFFA-0x1FFFF
    };
    // Before: counters 5 and 6, byte 0x1FFFC 0x77, marks 0 and 0xFF.
    const Case cases[] = {
        {1, "\x05\x00\x77\x02\x00\x01"},
        {2, "\x00\x06\x77\x01\x01\xFF"},
        {0xFF, "\x00\x06\x77\x01\x01\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.select));
        std::string area(BOOT_PARAM_AREA, '\0');
        for (std::size_t i = 0; i < area.size(); ++i) area[i] = char(i * 13);
        std::memcpy(&area[BOOT_PARAM_BANK1_COUNT], "\x05\x06\x77", 3);
        area[BOOT_PARAM_SELECT] = char(c.select);
        area[BOOT_PARAM_BANK1_MARK] = 0;
        area[BOOT_PARAM_BANK2_MARK] = char(0xFF);
        put_partition("/dev/mtd2", 0, area);
        put_partition("/dev/mtd2", BOOT_PARAM_AREA, "beyond");
        // With select 1, the update switches select to 2, clears the second counter and sets the
        // second mark to 1. Any other select, 2 or 0xFF, switches to 1, clears the first counter
        // and sets the first mark to 1. Byte 0x1FFFC and the other counter are kept.
        EXPECT_EQ(bootParamUpdate(), 0);
        std::string now = partition("/dev/mtd2", BOOT_PARAM_AREA + 6);
        EXPECT_EQ(now.substr(BOOT_PARAM_BANK1_COUNT, 6), std::string(c.after, 6));
        // Bytes before the counters keep their i*13 pattern and the six bytes past the area are
        // untouched, so only the area itself is rewritten.
        EXPECT_EQ(now.compare(0, BOOT_PARAM_BANK1_COUNT, area, 0, BOOT_PARAM_BANK1_COUNT), 0);
        EXPECT_EQ(now.substr(BOOT_PARAM_AREA), "beyond");
    }
}

TEST_F(Flash, SystemUpdateMarksTheStandbyBank) {
    std::string area(BOOT_PARAM_AREA, '\xFF');
    area[BOOT_PARAM_SELECT] = 2;
    area[BOOT_PARAM_BANK2_MARK] = 0;
    area[BOOT_PARAM_BANK1_COUNT] = 3;
    put_partition("/dev/mtd2", 0, area);
    BootParams p{};
    // Select 2 decodes to standby 1, and a stored second mark of 0 decodes to 1.
    ASSERT_EQ(bootParamRead(&p), 0);
    EXPECT_EQ(p.standby, 1); // the update goes to /dev/mtd3
    EXPECT_EQ(p.bank1Mark, 0);
    EXPECT_EQ(p.bank2Mark, 1);
    p.bank1Mark = 0xFF;
    // The write stores standby 1 as select 2 and bank2Mark 1 as 0. It stores bank1Mark 0xFF as
    // 0xFF, and the first counter goes from 3 to 0.
    ASSERT_EQ(bootParamWrite(&p), 0);
    std::string now = partition("/dev/mtd2", BOOT_PARAM_AREA);
    EXPECT_EQ(now.substr(BOOT_PARAM_BANK1_COUNT, 6), std::string("\x00\xFF\xFF\x02\xFF\x00", 6));
    // A null output pointer returns -1.
    EXPECT_EQ(bootParamRead(nullptr), -1);
}

// A write that fails after the erase puts the old parameters back.
TEST_F(Flash, AFailedBootParameterWriteLeavesTheOldOnesReadable) {
    std::string area(BOOT_PARAM_AREA, '\0');
    for (std::size_t i = 0; i < area.size(); ++i) area[i] = char(i * 13);
    area[BOOT_PARAM_SELECT] = 1;
    area[BOOT_PARAM_BANK1_MARK] = 0;
    area[BOOT_PARAM_BANK2_MARK] = char(0xFF);
    put_partition("/dev/mtd2", 0, area);
    BootParams p{};
    p.standby = 1;
    // The first write after the erase fails. bootParamWrite returns -1 and prints its message, and
    // the area reads back exactly as before, i*13 pattern included, so select 1 still decodes to
    // standby 0.
    board_mtd_write_fails_set(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(bootParamWrite(&p), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("write param failed"), std::string::npos);
    EXPECT_EQ(partition("/dev/mtd2", BOOT_PARAM_AREA), area);
    BootParams now{};
    ASSERT_EQ(bootParamRead(&now), 0);
    EXPECT_EQ(now.standby, 0);
    EXPECT_EQ(now.bank1Mark, 1);
    EXPECT_EQ(now.bank2Mark, 0);
}

} // namespace
