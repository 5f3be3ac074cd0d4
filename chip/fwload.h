// The chip's firmware load: the container and start-up configuration read at
// start-up into one process-wide image buffer, and the upgrade procedure that
// hands the buffer to the chip's loader.
#pragma once

#include <cstdint>

constexpr const char* OLT_IMAGE_FILE = "/broadcom/oltchip_img_4.2.7.58.mif";
constexpr const char* OLT_STARTUP_CFG_FILE = "/broadcom/qel_startup_cfg";
constexpr std::uint32_t OLT_IMAGE_BUF_SIZE = 0x580000;
constexpr std::uint32_t OLT_IMAGE_FILE_MAX = 0x500000;
constexpr std::uint32_t OLT_STARTUP_CFG_MAX = 0x80000;

// The image buffer: the container, then its total size (0: no image).
struct OltImageBuffer {
    std::uint8_t data[OLT_IMAGE_BUF_SIZE];
    std::uint32_t size;
};
extern OltImageBuffer g_olt_image;

// Loads the container, removes its file once it was read whole and passed the
// header check, appends the start-up configuration.
void qelOltDevUgInit();
// 0: the download runs; 1: no image, or the download was refused.
std::uint32_t qelOltImageUpgradeProc(std::uint32_t device);
// Reads a container file (unit path); `out_size` is written only on success.
void qelMifLoad(const char* path, std::uint8_t* buffer, std::uint32_t buffer_size,
                std::uint32_t* out_size);
// 0 loaded (`out_size` written), 1 failed.
int qelStartupCfgLoad(const char* path, std::uint8_t* buffer, std::uint32_t buffer_size,
                      std::uint32_t* out_size);
// Appends the configuration as a TLV entry: 0 done (total size updated), 1 failed.
int qelMifBuild(std::uint8_t* container, std::uint32_t* total_size, const std::uint8_t* cfg,
                std::uint32_t cfg_length);
