// Image checks, flash partition writing with progress shown in every CLI
// session, and the boot parameter bytes through which the boot loader
// chooses the system image bank.
#pragma once

#include <cstddef>
#include <cstdint>

enum ImageKind : int {
    IMAGE_BOOT = 0,   // trailer 11 22 33 44
    IMAGE_SYSTEM = 1, // trailer A0 B0 C0 DC
    IMAGE_WEB = 2,    // 64-byte header, CRC-checked data
    IMAGE_ANY = 3,    // accepted without a content check
};

constexpr std::uint32_t IMAGE_BOOT_MAX = 0x7FFFF;
constexpr std::uint32_t IMAGE_SYSTEM_MAX = 0x61FFFF;
constexpr std::uint32_t IMAGE_WEB_MAX = 0x27FFFF;
constexpr std::uint32_t WEB_IMAGE_SEAL = 0x01060201;
constexpr std::size_t WEB_IMAGE_HEADER = 64;

enum ImageLoadState : std::uint8_t {
    IMAGE_STATE_IDLE = 0,
    IMAGE_STATE_LOADED = 1, // upgrade under way
    IMAGE_STATE_WRITTEN = 2,
    IMAGE_STATE_FAILED = 3,
};
enum ImageLoadError : std::uint8_t {
    IMAGE_ERR_NONE = 0,
    IMAGE_ERR_TOO_BIG = 2,
    IMAGE_ERR_ERASE = 4,
    IMAGE_ERR_WRITE = 6,
};

struct ImageLoadEntry {
    std::uint8_t type;            // the web part's file type (5)
    std::uint8_t fileVersion[4];
    std::uint8_t buildDate[6];
    std::uint32_t checkValue;     // computed over the web part's data
    std::uint32_t length;         // loaded image, or the web part's data
    std::uint8_t* data;           // loaded boot/system image (malloc'd)
    std::uint8_t state;           // ImageLoadState
    std::uint8_t percent;         // flash writing progress 0-100
    std::uint8_t errorCode;       // ImageLoadError
};

enum ImageEntryIndex : int { LOAD_BOOT = 0, LOAD_SYSTEM = 1, LOAD_WEB = 2, LOAD_SPARE = 3 };

struct LoadMPUOperation {
    std::uint32_t webWord;        // cleared by every web image check
    std::uint8_t partCount;       // web image parts seen
    ImageLoadEntry entry[4];
};
extern LoadMPUOperation gLoadMPUOperation;

// Frees an entry's loaded data and returns it to idle.
void qelImageEntryRelease(int index);

// 0 accepted, 1 refused (see ImageKind). The path is a unit path.
int qelSysFileCheck(const char* path, int kind);

// Loads a boot or system image file (unit path) into its entry unless an
// upgrade of that kind holds the entry, the test and the load under one lock
// that every upgrade shares: 0 loaded (the entry busy until released), 1
// busy, 2 refused by the check (the entry released).
int qelSysImageLoad(const char* path, int kind);

// CRC of the web image data: reflected 0xEDB88320, initial 0xFFFFFFFF, no
// final inversion.
std::uint32_t qelWebImageCrc(const std::uint8_t* data, std::size_t len);

// Erases the blocks the data needs from the partition's start and writes
// the data there. 0 written, 1 larger than the partition, -1 other failure.
int qelMtdBlockFlash(const char* dev, const std::uint8_t* data, std::uint32_t length, int index);
// Erases the whole partition, progress on the console. 0 or -1.
int qelMtdErase(const char* dev);

// Boot parameters: the last six bytes of the first 128 KiB of /dev/mtd2.
constexpr std::uint32_t BOOT_PARAM_AREA = 0x20000;
constexpr std::uint32_t BOOT_PARAM_BANK1_COUNT = 0x1FFFA;
constexpr std::uint32_t BOOT_PARAM_BANK2_COUNT = 0x1FFFB;
constexpr std::uint32_t BOOT_PARAM_SELECT = 0x1FFFD;
constexpr std::uint32_t BOOT_PARAM_BANK1_MARK = 0x1FFFE;
constexpr std::uint32_t BOOT_PARAM_BANK2_MARK = 0x1FFFF;

struct BootParams {
    std::uint8_t reserved0[4];
    std::uint8_t standby;   // 0: a system update writes /dev/mtd4, 1: /dev/mtd3
    std::uint8_t bank1Mark; // read: 1 when confirmed; 0xFF from a caller: newly written
    std::uint8_t reserved1[15];
    std::uint8_t bank2Mark;
};

int bootParamRead(BootParams* params);
int bootParamWrite(const BootParams* params);
int bootParamUpdate();
