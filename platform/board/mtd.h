// The flash partitions /dev/mtd0 to /dev/mtd5 as files under the root. A
// partition file is created erased (0xFF) on first open; MEMGETINFO and
// MEMERASE behave as the MTD character device's; reads, writes and seeks are
// plain file operations on the descriptor.
#pragma once

#include <cstdint>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>
#include <sys/types.h>

constexpr std::uint32_t MTD_SIM_ERASESIZE = 0x10000;

// Opens a partition by unit path ("/dev/mtd2") with open(2) flags.
int mtd_open(const char* dev, int flags);
// MEMGETINFO (struct mtd_info_user) and MEMERASE (struct erase_info_user).
int mtd_ioctl(int fd, unsigned long request, void* arg);

// Size of a partition (0 for an unknown device).
std::uint32_t mtd_partition_size(const char* dev);
// Reads and writes of a partition's data (pread and write(2) semantics).
ssize_t mtd_pread(int fd, void* buf, std::size_t len, off_t offset);
ssize_t mtd_write(int fd, const void* buf, std::size_t len);
// Makes erases of every partition fail with EIO (tests).
void board_mtd_erase_fail_set(bool fail);
// Makes writes of every partition fail with EIO (tests).
void board_mtd_write_fail_set(bool fail);
// Makes writes of one partition ("/dev/mtd2") fail with EIO, or of none
// (nullptr) (tests).
void board_mtd_write_fail_dev(const char* dev);
// Makes the next `count` reads of a partition fail with EIO (tests).
void board_mtd_read_fail_set(int count);
// Makes the next `count` writes of a partition fail with EIO (tests).
void board_mtd_write_fails_set(int count);
