// The one-second tick: the reset button's factory default and reboot, and
// the OLT chip reset through the GPIO device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <unistd.h>

#include "cli/switch/cli_sys.h"
#include "config/cli_cfg.h"
#include "onu/core/binding.h"
#include "platform/board/gpio.h"
#include "platform/board/models.h"
#include "platform/host/at_end.h"
#include "support/unit_root.h"
#include "system/receivers.h"
#include "system/tick.h"

namespace {

// The process's end as the entry sets it, less the servers: the end list,
// then out.
[[noreturn]] void end_here(int status) {
    host_at_end_run();
    std::fflush(nullptr);
    ::_exit(status);
}

struct Tick : UnitRoot {
    const std::set<std::string> doomed = {"account.tdb", "snmpd.conf", "link-1-1-1-1.cfg", "link-1-4-64-1.cfg",
                                          "sw.cfg", "swTemplate", "olt-1-1.cfg", "olt-1-2.macTable"};
    const std::set<std::string> kept = {"sysInfo.dat", "sysModel.dat", "auth.cfg", "log.txt",
                                        "web.tar.bz2", "my-sw.cfg", "account.tdb.bak", "linkx"};
    void SetUp() override {
        UnitRoot::SetUp();
        GTEST_FLAG_SET(death_test_style, "fast");   // the child keeps this root
        board_gpio_reset();
        system_receivers.reboot = qelSysReboot;
        system_receivers.binding_files_remove = qelOnuMacHashFilesRemove;
        host_end_process_set(end_here);
        for (auto& f : doomed) write(("/mnt/" + f).c_str(), "x");
        for (auto& f : kept) write(("/mnt/" + f).c_str(), "x");
        ASSERT_EQ(qelOnuMacHashTableInit(), 0);
    }
    void TearDown() override {
        host_end_process_set(nullptr);
        system_receivers = {};
        UnitRoot::TearDown();
    }
    void expect_factory_default() {
        for (auto& f : doomed) EXPECT_FALSE(exists(f)) << f;
        for (auto& f : kept) EXPECT_TRUE(exists(f)) << f;
    }
    bool exists(const std::string& f) { return ::access(host_path("/mnt/" + f).c_str(), F_OK) == 0; }
};

TEST_F(Tick, NoButtonPressKeepsEverything) {
    EXPECT_EQ(qelOltSysDefault(), 0);
    for (auto& f : doomed) EXPECT_TRUE(exists(f)) << f;
    board_gpio_present_set(false);
    EXPECT_EQ(qelOltSysDefault(), -1);
    testing::internal::CaptureStdout();
    qelPon8022HardwareReset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reset Pon Fail...\r");
    EXPECT_EQ(board_gpio_chip_resets(), 0u);
    board_gpio_present_set(true);
    qelPon8022HardwareReset();
    EXPECT_EQ(board_gpio_chip_resets(), 1u);
}

TEST_F(Tick, ButtonRemovesConfigurationAndReboots) {
    EXPECT_EXIT(
        {
            board_gpio_button_press();
            qelOltSysDefault();
            std::exit(3);   // not reached: the reboot ends the process
        },
        ::testing::ExitedWithCode(0), "");
    expect_factory_default();
}

// A binding learnt just before the press is held back by its writer; the
// reboot's end writes what is held, but not into a file the default
// removed.
TEST_F(Tick, ButtonRightAfterANewBindingLeavesNoBindingFile) {
    const std::uint8_t first[6] = {0x00, 0x0A, 0x5E, 0, 1, 0x10}, second[6] = {0x00, 0x0A, 0x5E, 0, 2, 0x10};
    EXPECT_EXIT(
        {
            // The writer writes the first at once, then rests a second.
            qelOnuMacLearn(0, 0, 0, first);
            for (int i = 0; i < 1000 && !exists("olt-1-1.macTable"); ++i) ::usleep(5000);
            qelOnuMacLearn(0, 0, 1, second);
            board_gpio_button_press();
            qelOltSysDefault();
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    expect_factory_default();
    EXPECT_FALSE(exists("olt-1-1.macTable"));
}

TEST_F(Tick, TickThreadSeesTheButton) {
    EXPECT_EXIT(
        {
            qelSysHandle();
            board_gpio_button_press();
            ::sleep(6);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    expect_factory_default();
}

}  // namespace
