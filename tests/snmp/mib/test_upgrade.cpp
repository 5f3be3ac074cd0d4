// The upgrade request: the device-map walk, what a start does with each
// target, and the OLT image run against tftpd-hpa on loopback with the boot
// parameters' partition refusing writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "onu/core/tables.h"
#include "platform/board/mtd.h"
#include "snmp/mib/upgrade.h"
#include "support/tftpd.h"
#include "support/unit_root.h"
#include "system/flash.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

std::string map_of(std::uint8_t pons, std::uint64_t onus) {
    std::string m(UPGRADE_MAP_SIZE, '\0');
    m[0] = char(0xAB);
    m[1] = char(pons);
    for (int i = 0; i < 8; ++i) m[std::size_t(2 + i)] = char((onus >> (8 * i)) & 0xFF);
    return m;
}

// The run's walk until it reports completion (at most 300 pairs).
Pairs walk() {
    Pairs out;
    std::uint8_t slot = 9, pon = 0, onu = 0;
    while (out.size() < 300 && upgradeMapNextOnu(&slot, &pon, &onu) == 0) {
        EXPECT_EQ(slot, 0);
        out.emplace_back(pon, onu);
    }
    return out;
}

struct Upgrade : UnitRoot {
    void SetUp() override {
        UnitRoot::SetUp();
        upgradeRequestInit();
    }
    void TearDown() override {
        EXPECT_TRUE(upgradeWaitIdle(60000));
        board_mtd_write_fail_dev(nullptr);
        UnitRoot::TearDown();
    }
    std::string partition(const char* dev, std::size_t off, std::size_t len) {
        const int fd = mtd_open(dev, O_RDONLY);
        std::string s(len, '\0');
        EXPECT_EQ(::pread(fd, s.data(), len, off_t(off)), ssize_t(len));
        ::close(fd);
        return s;
    }
};

} // namespace

TEST_F(Upgrade, DeviceMapWalkVisitsEachPairOnceThenStartsAgain) {
    // PONs 1 and 2, ONUs 1 and 2: each pair once, PON by PON, then complete.
    ASSERT_TRUE(upgradeDeviceMapSet(map_of(0x03, 0x3)));
    const Pairs edge = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    EXPECT_EQ(walk(), edge);
    EXPECT_EQ(walk(), edge); // after completion the walk starts again

    struct Case {
        std::uint8_t pons;
        std::uint64_t onus;
        Pairs want;
    } cases[] = {
        {0x00, ~0ull, {}},
        {0x0F, 0, {}},
        {0x08, 1ull << 63 | 1ull << 8, {{3, 8}, {3, 63}}},
        {0xF4, 1ull << 9, {{2, 9}}}, // the upper bits of the PON byte are not kept
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(upgradeDeviceMapSet(map_of(c.pons, c.onus)));
        EXPECT_EQ(walk(), c.want) << int(c.pons);
    }
    ASSERT_TRUE(upgradeDeviceMapSet(map_of(0xFF, ~0ull)));
    EXPECT_EQ(upgradeRequestGet().map[1], 0x0F);
    EXPECT_EQ(upgradeRequestGet().map[0], 0xAB);
    EXPECT_EQ(walk().size(), 256u);
    EXPECT_FALSE(upgradeDeviceMapSet(std::string(9, '\x01')));
    EXPECT_EQ(upgradeRequestGet().map[1], 0x0F);

    // A map changed during a walk: the pairs still to come follow the new map.
    ASSERT_TRUE(upgradeDeviceMapSet(map_of(0x03, 0x5)));
    std::uint8_t slot, pon, onu;
    ASSERT_EQ(upgradeMapNextOnu(&slot, &pon, &onu), 0);
    EXPECT_EQ(std::make_pair(int(pon), int(onu)), std::make_pair(0, 0));
    ASSERT_TRUE(upgradeDeviceMapSet(map_of(0x02, 0x6)));
    EXPECT_EQ(walk(), (Pairs{{1, 1}, {1, 2}}));
}

TEST_F(Upgrade, StartRunsOnlyForTheImageOrTheOnus) {
    // Target 1 (no target written yet): the start is recorded, nothing runs.
    upgradeOperationSet(UPGRADE_OP_START);
    EXPECT_FALSE(upgradeRunning());
    EXPECT_EQ(upgradeStatusGet(), UPGRADE_IDLE);
    EXPECT_EQ(upgradeRequestGet().lastOperation, UPGRADE_OP_START);
    upgradeOperationSet(7);
    EXPECT_EQ(upgradeRequestGet().lastOperation, 7);
    EXPECT_EQ(upgradeStatusGet(), UPGRADE_IDLE);

    // Target 6 over three ONUs that are not there: each one fails, the run
    // ends with status 7 and progress 0; a second start runs the same walk.
    qelOnuCfgInit();
    ASSERT_TRUE(upgradeDeviceMapSet(map_of(0x01, 0x7)));
    upgradeTargetSet(UPGRADE_TARGET_ONUS);
    for (int run = 0; run < 2; ++run) {
        testing::internal::CaptureStderr();
        upgradeOperationSet(UPGRADE_OP_START);
        ASSERT_TRUE(upgradeWaitIdle(10000));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(upgradeStatusGet(), UPGRADE_ONU_FAILED);
        EXPECT_EQ(upgradeProgressGet(), 0);
        EXPECT_EQ(err,
                  "SNMP will update OLT  1 ONU  1, Please wait...\r\nERROR: OLT  1 ONU  1 is not exist, err...\r\n"
                  "SNMP will update OLT  1 ONU  2, Please wait...\r\nERROR: OLT  1 ONU  2 is not exist, err...\r\n"
                  "SNMP will update OLT  1 ONU  3, Please wait...\r\nERROR: OLT  1 ONU  3 is not exist, err...\r\n");
    }
}

TEST_F(Upgrade, ImageCrcIsZlibs) {
    const std::string check = "123456789";
    EXPECT_EQ(upgradeImageCrc(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(upgradeImageCrc(nullptr, 0), 0u);
}

TEST_F(Upgrade, ServerTextMustBeADottedAddress) {
    std::uint32_t a = 0;
    EXPECT_TRUE(upgradeServerParse("10.1.2.3", &a));
    EXPECT_EQ(a, 0x0A010203u);
    for (const char* bad : {"", "1.2.3", "1.2.3.4;touch x", "256.1.1.1", "host", "1.2.3.4 ", "01.2.3.4"})
        EXPECT_FALSE(upgradeServerParse(bad, nullptr)) << bad;
    EXPECT_FALSE(upgradeServerParse(std::string("1.2.3.4\0x", 9), nullptr));
}

// The image is written, but the boot parameters cannot be: the run ends
// with status 10, not as a success; a second start then completes it.
TEST_F(Upgrade, FailedBootParameterWriteEndsWithStatus10) {
    Tftpd tftpd;
    if (!tftpd.start(dir + "/tftp")) GTEST_SKIP() << "tftpd-hpa needs root";
    platform_options().tftp_port = tftpd.port();
    std::string image(300000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = char(i * 13 + 5);
    image.replace(image.size() - 4, 4, "\xA0\xB0\xC0\xDC");
    ASSERT_TRUE(tftpd.put("sys.img", image));
    // Boot parameters never written: bank 1 (/dev/mtd3) takes the image.
    ASSERT_EQ(partition("/dev/mtd2", BOOT_PARAM_SELECT, 1), std::string(1, '\xFF'));
    upgradeServerSet("127.0.0.1");
    upgradeFileSet("sys.img");
    upgradeTargetSet(UPGRADE_TARGET_OLT);

    board_mtd_write_fail_dev("/dev/mtd2");
    upgradeOperationSet(UPGRADE_OP_START);
    ASSERT_TRUE(upgradeWaitIdle(60000));
    EXPECT_EQ(upgradeStatusGet(), UPGRADE_FAILED);
    EXPECT_EQ(upgradeProgressGet(), 100);
    EXPECT_EQ(partition("/dev/mtd3", 0, image.size()), image);
    EXPECT_FALSE(exists("/tmp/image"));
    EXPECT_EQ(gLoadMPUOperation.entry[IMAGE_SYSTEM].state, IMAGE_STATE_IDLE);

    board_mtd_write_fail_dev(nullptr);
    upgradeOperationSet(UPGRADE_OP_START);
    ASSERT_TRUE(upgradeWaitIdle(60000));
    EXPECT_EQ(upgradeStatusGet(), UPGRADE_IDLE);
    EXPECT_EQ(upgradeProgressGet(), 0);
    EXPECT_EQ(partition("/dev/mtd2", BOOT_PARAM_BANK1_MARK, 1), std::string(1, '\xFF'));
    EXPECT_FALSE(exists("/tmp/image"));
}
