/*
 * Tests qelOltDevUgInit, which reads the chip image container and an optional startup
 * configuration from fixed paths into the global g_olt_image, and the loader functions beneath it.
 * A valid container with a valid configuration gets a 24-byte entry and the configuration
 * appended, and its file is removed. A missing or bad configuration leaves the container as it was
 * read. A bad container is loaded as it is and keeps its file, and a too large one is not loaded
 * and also keeps its file. Failures are written to the log, apart from the container's magic
 * error, which goes to stdout. The last test runs the mkmif tool to write both files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "chip/fwload.h"
#include "chip/mif.h"
#include "fw_root.h"
#include "support/build_dir.h"

namespace {

struct FwLoad : FwRoot {
    void SetUp() override {
        FwRoot::SetUp();
        std::memset(&g_olt_image, 0, sizeof g_olt_image);  // as at process start
    }
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string image() {
    return std::string(reinterpret_cast<const char*>(g_olt_image.data), g_olt_image.size);
}

TEST_F(FwLoad, ContainerAndConfigAppended) {
    // mif_bytes(3000) gives 3028 bytes, a 28-byte header plus 3000 body bytes, so the expected
    // total is 3028 + 24 + 100 = 3152.
    const std::string mif = mif_bytes(3000);
    const std::string cfg = startup_cfg_bytes(100);
    write(OLT_IMAGE_FILE, mif);
    write(OLT_STARTUP_CFG_FILE, cfg);
    qelOltDevUgInit();
    ASSERT_EQ(g_olt_image.size, mif.size() + 24 + cfg.size());
    const std::uint8_t* p = g_olt_image.data;
    EXPECT_EQ(cs_mif_check_header(p, g_olt_image.size), 0);
    // Only the body is compared byte for byte; the header is instead checked by
    // cs_mif_check_header against the enlarged total.
    EXPECT_EQ(image().substr(28, 3000), mif.substr(28));
    const std::uint8_t* e = p + mif.size();
    // The entry starts right after the container: two fixed words, the CRC32 of the configuration
    // bytes that follow the 24-byte entry, a zero word and the configuration length.
    EXPECT_EQ(get_be32(e), 0x03000000u);
    EXPECT_EQ(get_be32(e + 4), 0x80000u);
    EXPECT_EQ(get_be32(e + 8), cs_crc32(e + 24, cfg.size()));
    EXPECT_EQ(get_be32(e + 12), 0u);
    EXPECT_EQ(get_be32(e + 16), cfg.size());
    EXPECT_EQ(image().substr(mif.size() + 24), cfg);
    EXPECT_FALSE(exists(OLT_IMAGE_FILE));  // read whole and checked: removed
    EXPECT_EQ(read(OLT_STARTUP_CFG_FILE), cfg);
    EXPECT_FALSE(has(log(), "No image"));
}

TEST_F(FwLoad, NoConfigSendsContainerAsIs) {
    const std::string mif = mif_bytes(500);
    write(OLT_IMAGE_FILE, mif);
    qelOltDevUgInit();
    // Without a configuration nothing is appended, and the missing file is only logged.
    EXPECT_EQ(image(), mif);
    EXPECT_TRUE(has(log(), "(qelStartupCfgLoad) File /broadcom/qel_startup_cfg open error.\n"));
    EXPECT_FALSE(exists(OLT_IMAGE_FILE));
}

TEST_F(FwLoad, BadConfigMagicLeavesImageUnchanged) {
    const std::string mif = mif_bytes(500);
    write(OLT_IMAGE_FILE, mif);
    write(OLT_STARTUP_CFG_FILE, startup_cfg_bytes(64, 0xDEADBEEF));
    qelOltDevUgInit();
    EXPECT_EQ(image(), mif);
    EXPECT_TRUE(has(log(),
                    "(qelStartupCfgLoad) It's not a valid startup cfg file! (magic: 0xdeadbeef).\n"));
}

TEST_F(FwLoad, MissingContainer) {
    write(OLT_STARTUP_CFG_FILE, startup_cfg_bytes(64));
    // The magic error goes to stdout rather than the log, so stdout is captured around the call.
    testing::internal::CaptureStdout();
    qelOltDevUgInit();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    std::string l = log();
    EXPECT_EQ(g_olt_image.size, 0u);
    EXPECT_TRUE(has(l, "(qelMifLoad) File /broadcom/oltchip_img_4.2.7.58.mif open error.\n"));
    EXPECT_TRUE(has(l, "(qelMifBuild) No image is assigned!\n"));
    EXPECT_TRUE(has(l, "(qelMifBuild) Invalid mif image!\n"));
    EXPECT_TRUE(has(l, "(qelOltDevUgInit) No image is assigned! \n"));
    EXPECT_TRUE(has(out, "mif magic error!\n")) << out;
}

TEST_F(FwLoad, BadContainerIsKept) {
    // The second argument replaces the container magic; such a container is sent whole without an
    // entry and, unlike a valid one, its file stays.
    const std::string mif = mif_bytes(500, 0x12345678);
    write(OLT_IMAGE_FILE, mif);
    write(OLT_STARTUP_CFG_FILE, startup_cfg_bytes(64));
    qelOltDevUgInit();
    EXPECT_EQ(image(), mif);  // loaded as it is, without the entry
    EXPECT_TRUE(has(log(), "(qelMifBuild) Invalid mif image!\n"));
    EXPECT_EQ(read(OLT_IMAGE_FILE), mif);
}

// The largest container that loads: 5 MiB.
constexpr std::uint32_t kContainerMax = 0x500000;

TEST_F(FwLoad, ContainerSizeLimit) {
    // Exactly the limit loads; the configuration no longer fits behind it.
    write(OLT_IMAGE_FILE, mif_bytes(kContainerMax - 28));
    write(OLT_STARTUP_CFG_FILE, startup_cfg_bytes(64));
    qelOltDevUgInit();
    // The image is the container alone: the 24 + 64 bytes more did not fit, yet the file is still
    // removed.
    EXPECT_EQ(g_olt_image.size, kContainerMax);
    EXPECT_TRUE(has(log(), "(qelMifBuild) Out of memory!\n"));
    EXPECT_FALSE(exists(OLT_IMAGE_FILE));
}

TEST_F(FwLoad, ContainerTooLargeIsKept) {
    // One byte over the limit: nothing is loaded and the file stays.
    write(OLT_IMAGE_FILE, mif_bytes(kContainerMax - 27));
    qelOltDevUgInit();
    EXPECT_EQ(g_olt_image.size, 0u);
    EXPECT_TRUE(has(log(), "(qelMifLoad) File /broadcom/oltchip_img_4.2.7.58.mif too large.\n"));
    EXPECT_TRUE(has(log(), "(qelOltDevUgInit) No image is assigned! \n"));
    EXPECT_TRUE(exists(OLT_IMAGE_FILE));
}

TEST_F(FwLoad, LargestConfigFits) {
    write(OLT_IMAGE_FILE, mif_bytes(4 * 1024 * 1024 - 28));
    write(OLT_STARTUP_CFG_FILE, startup_cfg_bytes(OLT_STARTUP_CFG_MAX));
    qelOltDevUgInit();
    // 4 MiB of container plus 524312 bytes, the 24-byte entry and a configuration of
    // OLT_STARTUP_CFG_MAX, so that maximum of 524288 bytes still fits.
    EXPECT_EQ(g_olt_image.size, 4u * 1024 * 1024 + 524312);
    EXPECT_EQ(cs_mif_check_header(g_olt_image.data, g_olt_image.size), 0);
}

TEST_F(FwLoad, LoaderArguments) {
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[OLT_IMAGE_FILE_MAX]);
    std::uint32_t size = 77;
    write("/broadcom/cfg", startup_cfg_bytes(64));
    write("/broadcom/big", startup_cfg_bytes(OLT_STARTUP_CFG_MAX + 1));
    // Each failure (no path, a buffer smaller than OLT_STARTUP_CFG_MAX, a file over that size)
    // returns 1 and leaves size at 77; only the success writes 64.
    EXPECT_EQ(qelStartupCfgLoad(nullptr, buf.get(), OLT_STARTUP_CFG_MAX, &size), 1);
    EXPECT_EQ(qelStartupCfgLoad("/broadcom/cfg", buf.get(), OLT_STARTUP_CFG_MAX - 1, &size), 1);
    EXPECT_EQ(qelStartupCfgLoad("/broadcom/big", buf.get(), OLT_STARTUP_CFG_MAX, &size), 1);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(qelStartupCfgLoad("/broadcom/cfg", buf.get(), OLT_STARTUP_CFG_MAX, &size), 0);
    EXPECT_EQ(size, 64u);
    // A buffer one byte under OLT_IMAGE_FILE_MAX is refused as bad parameters, and size keeps the
    // 64 from before.
    qelMifLoad("/broadcom/cfg", buf.get(), OLT_IMAGE_FILE_MAX - 1, &size);
    EXPECT_EQ(size, 64u);
    std::string l = log();
    EXPECT_TRUE(has(l, "(qelStartupCfgLoad) Bad parameters.\n"));
    EXPECT_TRUE(has(l, "(qelStartupCfgLoad) File /broadcom/big too large.\n"));
    EXPECT_TRUE(has(l, "(qelMifLoad) Bad parameters.\n"));

    std::uint32_t total = 0;
    std::uint8_t cfg[4] = {};
    // Both a null buffer and a zero configuration length return 1.
    EXPECT_EQ(qelMifBuild(nullptr, &total, cfg, 4), 1);
    EXPECT_EQ(qelMifBuild(buf.get(), &total, cfg, 0), 1);  // nothing at all
    EXPECT_TRUE(has(log(), "(qelMifBuild) Not assign startup cfg img!\n"));
}

TEST_F(FwLoad, ToolWritesValidContainer) {
    const std::string tool = build_dir() + "/mkmif";
    const std::string mif = host_path(OLT_IMAGE_FILE), cfg = host_path(OLT_STARTUP_CFG_FILE);
    ASSERT_EQ(host_run({tool, "--size", "2500", "--mif", mif, "--cfg", cfg}), 0);
    qelOltDevUgInit();
    std::string c = read(OLT_STARTUP_CFG_FILE);
    ASSERT_GE(c.size(), 16u);
    auto* p = reinterpret_cast<const std::uint8_t*>(c.data());
    // The tool's configuration begins with a big-endian CRC32 over everything after its first 4
    // bytes.
    EXPECT_EQ(get_be32(p), cs_crc32(p + 4, c.size() - 4));
    // Total = 28 header + 2500 body + 24 entry + the configuration the tool wrote.
    EXPECT_EQ(g_olt_image.size, 28 + 2500 + 24 + c.size());
    EXPECT_EQ(cs_mif_check_header(g_olt_image.data, g_olt_image.size), 0);
    // A --size that is not a number makes the tool exit nonzero.
    EXPECT_NE(host_run({tool, "--size", "x", "--mif", mif}), 0);
}

}  // namespace
