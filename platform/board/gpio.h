// The board's GPIO device "/dev/gpio": reset button, OLT chip reset and fan
// speed. The device is a model whose state tests set and read; an OLT chip
// reset is passed on to olt-sim through its control socket when one is set.
#pragma once

#include <cstdint>
#include <string>

constexpr unsigned long GPIO_IOC_SYS_RST = 0x8004461F;    // reset-button query
constexpr unsigned long GPIO_IOC_PON_RESET = 0x80044620;  // OLT chip hardware reset
constexpr unsigned long GPIO_IOC_FAN_SPEED = 0x40044621;  // fan speed (word in/out)

// open/ioctl/close of the device at a unit path ("/dev/gpio"). open fails
// with ENOENT while the device is absent.
int gpio_open(const char* dev, int flags);
int gpio_ioctl(int fd, unsigned long cmd, void* arg);
int gpio_close(int fd);

// Model state.
// The power-on state: present, no press latched, fans at 3000 RPM, no
// resets counted, no olt-sim control socket (open devices stay open).
void board_gpio_reset();
void board_gpio_present_set(bool present);
// Latches a button press: the next query answers "sys_rst".
void board_gpio_button_press();
void board_gpio_fan_set(unsigned fan, std::uint32_t rpm, bool fail = false);
unsigned board_gpio_chip_resets();
int board_gpio_open_count();                  // devices open now
// The olt-sim control socket told "reset" on an OLT chip reset ("" = none).
void board_gpio_sim_control_set(const std::string& path);
std::string board_gpio_sim_control();
