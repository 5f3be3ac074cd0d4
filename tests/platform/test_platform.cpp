// The switch SDK and board stand-ins: diagnostic shell, I2C layer, GPIO
// device and the flash partitions on files.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/board/gpio.h"
#include "platform/board/models.h"
#include "platform/board/mtd.h"
#include "platform/host/host.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/i2c.h"
#include "platform/switchsdk/shell.h"
#include "platform/switchsdk/sim.h"
#include "support/unit_root.h"
#include "system/board.h"

namespace {

using Root = UnitRoot;

TEST(Shell, InitAndPortCommands) {
    soc_sim_power_on();
    // "init all" initialises unit 0 once and starts link scan on it.
    EXPECT_EQ(sh_process_command(0, "init all"), CMD_OK);
    EXPECT_EQ(soc_sim_init_count(0), 1);
    EXPECT_TRUE(soc_sim_linkscan_running(0));
    // Bitmap 0x18 has bits 3 and 4 set, so among ports 0–7 only those two are disabled. The
    // uppercase command is accepted as well.
    EXPECT_EQ(sh_process_command(0, "PORT 0x18 enable=false"), CMD_OK);
    for (int port = 0; port < 8; ++port) {
        int en = -1;
        ASSERT_EQ(bcm_port_enable_get(0, port, &en), 0);
        EXPECT_EQ(en, port == 3 || port == 4 ? 0 : 1) << port;
    }
    // An unsupported option and a bitmap that is not a number both give a usage error. An unknown
    // command gives not-found.
    EXPECT_EQ(sh_process_command(0, "port 0x18 speed=10"), CMD_USAGE);
    EXPECT_EQ(sh_process_command(0, "port zz enable=true"), CMD_USAGE);
    EXPECT_EQ(sh_process_command(0, "nosuch"), CMD_NFND);
    EXPECT_EQ(sh_process_command(0, "exit"), CMD_EXIT);
}

TEST(Shell, ArgumentRecord) {
    args_t a;
    // Spaces, tabs and the trailing CRLF separate arguments. The command word is counted in
    // a_argc.
    ASSERT_TRUE(sh_args_parse(&a, "  PORT\t0x18  enable=false\r\n"));
    EXPECT_EQ(a.a_argc, 3);
    EXPECT_STREQ(a.a_cmd, "PORT");
    EXPECT_STREQ(ARG_GET(&a), "0x18");
    EXPECT_STREQ(ARG_GET(&a), "enable=false");
    // ARG_GET hands out the arguments in order and returns null after the last one.
    EXPECT_EQ(ARG_GET(&a), nullptr);
    std::string huge(ARGS_BUFFER + 10, 'x');
    // Input longer than ARGS_BUFFER is refused rather than cut short.
    EXPECT_FALSE(sh_args_parse(&a, huge.c_str()));
}

TEST(I2c, DeviceTableAndTransfers) {
    board_models_reset();
    board_i2c_register();
    ASSERT_EQ(soc_i2c_attach(0, 0, -1), 0);
    int rtc = bcm_esw_i2c_open(0, "DS1339", 0, -1);
    ASSERT_GE(rtc, 0);
    EXPECT_EQ(soc_i2c_devtype(0, rtc), 18);
    EXPECT_STREQ(soc_i2c_devdesc_get(0, rtc), "DS1339 Real Time Clock");
    // An unknown device name gives SOC_E_NOT_FOUND. Ioctls on device numbers 47 and 48, which were
    // not opened here, give SOC_E_PARAM.
    EXPECT_EQ(bcm_esw_i2c_open(0, "NOPE", 0, -1), SOC_E_NOT_FOUND);
    EXPECT_EQ(bcm_esw_i2c_ioctl(0, 47, 1, nullptr, 0), SOC_E_PARAM);
    EXPECT_EQ(bcm_esw_i2c_ioctl(0, 48, 1, nullptr, 0), SOC_E_PARAM);
    EXPECT_EQ(soc_i2c_device_present(0, 0x68), 0);
    EXPECT_LT(soc_i2c_device_present(0, 0x10), 0);
    // A block read that fails part-way reports how far it got.
    std::uint8_t buf[32];
    std::uint32_t len = 20;
    // A 20-byte block read at 0x68 fails, and len is cut back to the 17 bytes that were
    // transferred.
    EXPECT_LT(soc_i2c_block_read_with_len(0, 0x68, 0, &len, buf), 0);
    EXPECT_EQ(len, 17u);
    // The temperature sensor reads in tenths of a degree, 0.5 degree steps.
    board_temp_set(-125);
    int temp = bcm_esw_i2c_open(0, "temp2", 0, -1);
    ASSERT_GE(temp, 0);
    int rec[5] = {};
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, temp, 1, rec, sizeof rec), 0);
    EXPECT_EQ(rec[2], -125);
    board_temp_set(423);
    ASSERT_EQ(bcm_esw_i2c_ioctl(0, temp, 1, rec, sizeof rec), 0);
    EXPECT_EQ(rec[2], 425);
    // Without the sensor, the same ioctl fails.
    board_temp_present_set(false);
    EXPECT_LT(bcm_esw_i2c_ioctl(0, temp, 1, rec, sizeof rec), 0);
}

// A UNIX socket of `type` bound at `path` (its folder made), or -1.
int bound_unix_socket(const std::string& path, int type) {
    // The directory is made first, because bind on a path in a missing folder fails.
    host_mkdirs(path.substr(0, path.rfind('/')));
    const int s = ::socket(AF_UNIX, type, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // snprintf truncates a path longer than sun_path instead of overrunning it.
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return s;
    // If bind fails the socket is closed, so the caller sees -1 and no descriptor is left open.
    if (s >= 0) ::close(s);
    return -1;
}

TEST_F(Root, GpioDevice) {
    board_gpio_present_set(true);
    const unsigned resets = board_gpio_chip_resets();
    int fd = gpio_open("/dev/gpio", O_RDWR);
    ASSERT_GE(fd, 0);
    char buf[10] = {};
    ASSERT_EQ(gpio_ioctl(fd, GPIO_IOC_SYS_RST, buf), 0);
    // Before the button is pressed, the first seven bytes come back as zeros. Afterwards they read
    // "sys_rst".
    EXPECT_EQ(std::string(buf, 7), std::string(7, '\0'));
    board_gpio_button_press();
    ASSERT_EQ(gpio_ioctl(fd, GPIO_IOC_SYS_RST, buf), 0);
    EXPECT_EQ(std::string(buf, 7), "sys_rst");
    // An unknown request number fails with ENOTTY.
    EXPECT_EQ(gpio_ioctl(fd, 0x1234, buf), -1);
    EXPECT_EQ(errno, ENOTTY);

    // A chip reset tells olt-sim's control socket "reset".
    const std::string ctl = host_path("/tmp/ctl");
    const int s = bound_unix_socket(ctl, SOCK_DGRAM);
    ASSERT_GE(s, 0);
    // With no control socket set, the reset still succeeds but sends nothing. Both resets count,
    // so the total rises by 2.
    ASSERT_EQ(gpio_ioctl(fd, GPIO_IOC_PON_RESET, buf), 0);   // none configured
    board_gpio_sim_control_set(ctl);
    ASSERT_EQ(gpio_ioctl(fd, GPIO_IOC_PON_RESET, buf), 0);
    char msg[16] = {};
    // MSG_DONTWAIT makes the datagram already queued when the ioctl returns, or this check fails.
    EXPECT_EQ(::recv(s, msg, sizeof msg, MSG_DONTWAIT), 6);
    EXPECT_STREQ(msg, "reset\n");
    EXPECT_EQ(board_gpio_chip_resets(), resets + 2);
    ::close(s);
    board_gpio_sim_control_set("");
    EXPECT_EQ(gpio_close(fd), 0);
    // A closed descriptor is refused. After the device is marked absent, open fails with ENOENT.
    EXPECT_EQ(gpio_ioctl(fd, GPIO_IOC_SYS_RST, buf), -1);
    board_gpio_present_set(false);
    EXPECT_EQ(gpio_open("/dev/gpio", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
}

// olt-sim takes the reset before it answers, and the ioctl returns only after
// the answer, as the board's pulse is over when the call returns: a channel
// opened after the reset hears nothing of the chip's life before it.
TEST_F(Root, ChipResetReturnsOnceOltSimHasTakenIt) {
    board_gpio_present_set(true);
    const std::string ctl = host_path("/tmp/ctl-stream");
    const int s = bound_unix_socket(ctl, SOCK_STREAM);
    ASSERT_GE(s, 0);
    ASSERT_EQ(::listen(s, 1), 0);
    std::atomic<bool> taken{false};
    std::string line;
    // Stands in for the simulator: accepts one connection, reads up to 15 bytes or a newline,
    // holds for 300 ms, sets `taken` and only then answers.
    std::thread sim([&] {
        int c = ::accept(s, nullptr, nullptr);
        char b[16] = {};
        for (std::size_t n = 0; n < sizeof b - 1 && line.find('\n') == std::string::npos;) {
            const ssize_t r = ::recv(c, b, sizeof b - 1 - n, 0);
            if (r <= 0) break;
            line.append(b, std::size_t(r));
            n += std::size_t(r);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        taken = true;
        (void)!::send(c, "ok\n", 3, MSG_NOSIGNAL);
        ::close(c);
    });
    board_gpio_sim_control_set(ctl);
    int fd = gpio_open("/dev/gpio", O_RDWR);
    ASSERT_GE(fd, 0);
    char buf[10] = {};
    EXPECT_EQ(gpio_ioctl(fd, GPIO_IOC_PON_RESET, buf), 0);
    // `taken` is true only if the ioctl blocked until the answer came, 300 ms after it sent the
    // line.
    EXPECT_TRUE(taken.load());
    sim.join();
    EXPECT_EQ(line, "reset\n");
    ::close(s);
    board_gpio_sim_control_set("");
    EXPECT_EQ(gpio_close(fd), 0);
}

// ftok() keeps 8 bits of the device, 16 of the inode and 8 of the project:
// keys of unit roots made side by side collided, and two units shared a queue.
TEST(IpcKey, EveryBitOfDeviceInodeAndProjectCounts) {
    // Each input differs from the first in bits above the widths ftok keeps: inode +65536 and
    // +2^32, device +256, project +256 and 2. The all-zero and all-ones extremes are added too.
    struct In { std::uint64_t dev, ino; int proj; } ins[] = {
        {1, 5, 1}, {1, 5 + 65536, 1}, {1, 5 + (1ull << 32), 1}, {1 + 256, 5, 1},
        {1, 5, 1 + 256}, {1, 5, 2}, {0, 0, 0}, {~0ull, ~0ull, -1},
    };
    std::set<key_t> keys;
    for (const In& in : ins) {
        key_t k = host_ipc_key(in.dev, in.ino, in.proj);
        EXPECT_GT(k, 0) << in.dev << " " << in.ino << " " << in.proj;
        EXPECT_EQ(k, host_ipc_key(in.dev, in.ino, in.proj));
        keys.insert(k);
    }
    // Every key is positive and repeatable, and the set size shows no two inputs collide.
    EXPECT_EQ(keys.size(), std::size(ins));
}

TEST_F(Root, IpcKeysOfAPathAreStableAndMakeTheirKeyFile) {
    key_t a = host_ftok("/dev/", 3);
    EXPECT_GT(a, 0);
    EXPECT_EQ(host_ftok("/dev/", 3), a);
    EXPECT_NE(host_ftok("/dev/", 4), a);
    EXPECT_GT(host_ftok("/tmp/a/key", 1), 0);
    // Making a key for a path that does not exist creates its file under the unit root.
    EXPECT_EQ(access(host_path("/tmp/a/key").c_str(), F_OK), 0);
}

TEST_F(Root, FlashPartitions) {
    // mtd9 does not exist, so open fails.
    EXPECT_EQ(mtd_open("/dev/mtd9", O_RDWR), -1);
    int fd = mtd_open("/dev/mtd2", O_RDWR);
    ASSERT_GE(fd, 0);
    mtd_info_user info{};
    ASSERT_EQ(mtd_ioctl(fd, MEMGETINFO, &info), 0);
    EXPECT_EQ(info.size, 0x40000u);
    EXPECT_EQ(info.erasesize, MTD_SIM_ERASESIZE);
    std::vector<std::uint8_t> buf(info.size);
    ASSERT_EQ(::pread(fd, buf.data(), buf.size(), 0), ssize_t(buf.size()));
    // The 0x40000-byte partition starts fully erased to 0xFF.
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0xFF), ssize_t(buf.size()));   // created erased
    std::vector<std::uint8_t> zero(0x30000, 0);
    ASSERT_EQ(::pwrite(fd, zero.data(), zero.size(), 0), ssize_t(zero.size()));
    // After zeros are written to the first 0x30000 bytes, the erase clears 0x10000–0x1FFFF. The
    // bytes on each side of that range stay zero.
    erase_info_user e{0x10000, 0x10000};
    ASSERT_EQ(mtd_ioctl(fd, MEMERASE, &e), 0);
    ASSERT_EQ(::pread(fd, buf.data(), buf.size(), 0), ssize_t(buf.size()));
    EXPECT_EQ(buf[0xFFFF], 0);
    EXPECT_EQ(buf[0x10000], 0xFF);
    EXPECT_EQ(buf[0x1FFFF], 0xFF);
    EXPECT_EQ(buf[0x20000], 0);
    // Rejected erases: an offset off the erase boundary, a length that is not whole blocks, an end
    // past the partition (0x30000 + 0x20000 > 0x40000), and zero length.
    for (erase_info_user bad : {erase_info_user{0x100, 0x10000}, erase_info_user{0, 0x100},
                                erase_info_user{0x30000, 0x20000}, erase_info_user{0, 0}}) {
        EXPECT_EQ(mtd_ioctl(fd, MEMERASE, &bad), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    board_mtd_erase_fail_set(true);
    EXPECT_EQ(mtd_ioctl(fd, MEMERASE, &e), -1);
    board_mtd_erase_fail_set(false);
    ::close(fd);
    int ro = mtd_open("/dev/mtd2", O_RDONLY);
    ASSERT_GE(ro, 0);
    // A descriptor opened read-only may not erase.
    EXPECT_EQ(mtd_ioctl(ro, MEMERASE, &e), -1);   // not opened for writing
    ::close(ro);
}

}  // namespace

namespace {

// Runs the interactive shell on the given input; returns what it printed.
std::string shell_session(const std::string& input) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    // The write end is closed, so once the input is read the shell sees end of input.
    EXPECT_EQ(::write(p[1], input.data(), input.size()), ssize_t(input.size()));
    ::close(p[1]);
    int saved = ::dup(STDIN_FILENO);
    ::dup2(p[0], STDIN_FILENO);
    ::close(p[0]);
    // Clears any end-of-file flag left on stdin, both before the session and after stdin is
    // restored.
    std::clearerr(stdin);
    testing::internal::CaptureStdout();
    // Runs the interactive loop with the prompt "BCM" on the piped input. The test requires it to
    // end with CMD_OK.
    EXPECT_EQ(sh_process(-1, "BCM", 1), CMD_OK);
    std::string out = testing::internal::GetCapturedStdout();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    std::clearerr(stdin);
    return out;
}

TEST(Shell, InteractiveLoopLeavesOnExitAndAtEndOfInput) {
    board_models_init();
    board_i2c_register();
    std::string out = shell_session("help\nnosuch\nexit\nhelp\n");
    EXPECT_EQ(out.find("BCM.0> "), 0u);
    EXPECT_NE(out.find("RTC       RTC configuration"), std::string::npos);
    EXPECT_NE(out.find("Unknown command: nosuch"), std::string::npos);
    // No help listing appears after "nosuch", so the "help" following "exit" was never run.
    EXPECT_EQ(out.find("RTC       ", out.find("nosuch")), std::string::npos);   // nothing after exit
    out = shell_session("rtc\n");
    EXPECT_NE(out.find("time:"), std::string::npos);
}

}  // namespace

namespace {

TEST(ClockModel, KeepsTimeInItsHourMode) {
    board_models_init();
    board_models_reset();
    std::array<std::uint8_t, DS1339_REGS> r{};
    // The registers hold BCD: 23:59:59 (11 PM in 12-hour mode) on 31/12/99. One second later each
    // field rolls over.
    r[0] = 0x59;
    r[1] = 0x59;
    r[2] = 0x40 | 0x20 | 0x11;   // 12-hour mode, 11 PM
    r[4] = 0x31;
    r[5] = 0x12;
    r[6] = 0x99;
    auto t0 = std::chrono::steady_clock::now();
    board_rtc_regs_set(r);
    ::usleep(1100000);
    auto got = board_rtc_regs();
    // One second turns every register over; a loaded machine may let more pass.
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0);
    // The seconds register, plus the one rollover second, may not exceed the whole seconds elapsed
    // since the set.
    EXPECT_LE(10 * (got[0] >> 4) + (got[0] & 0x0F) + 1, whole.count());
    EXPECT_EQ(got[1], 0x00);
    EXPECT_EQ(got[2], 0x40 | 0x12);   // 12 AM
    EXPECT_EQ(got[4], 0x01);
    EXPECT_EQ(got[5], 0x81);          // January, century turned
    EXPECT_EQ(got[6], 0x00);
    board_rtc_running_set(false);
    std::uint8_t held = board_rtc_regs()[0];
    ::usleep(1100000);
    // With the clock stopped, the seconds register holds its value across a further 1.1 s.
    EXPECT_EQ(board_rtc_regs()[0], held);
}

}  // namespace
