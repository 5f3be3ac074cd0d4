// Models of the board's I2C devices on the simulated bus: the DS1339 clock,
// the EPM570 CPLD, the SFF-8472 pages of the four uplink optical modules and
// the LM75 temperature sensor. Tests set and read their state here.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// Puts the models on the bus (once; later calls do nothing).
void board_models_init();
// Returns every model to its power-on state.
void board_models_reset();

// DS1339: registers 0x00-0x10. The clock starts from the host's time and
// keeps time from there.
constexpr std::size_t DS1339_REGS = 17;
std::array<std::uint8_t, DS1339_REGS> board_rtc_regs();
void board_rtc_regs_set(const std::array<std::uint8_t, DS1339_REGS>& regs);
void board_rtc_present_set(bool present);
// The clock keeps time while running (the default); tests may stop it.
void board_rtc_running_set(bool running);
int board_rtc_block_writes();           // register writes seen

// EPM570 CPLD: registers 0-16. Register 1 follows module insertion (bit n set
// while SFP n is absent).
constexpr std::size_t CPLD_REGS = 17;
std::uint8_t board_cpld_reg(unsigned reg);
void board_cpld_reg_set(unsigned reg, std::uint8_t value);
// Every register write, in order (register, value).
std::vector<std::pair<std::uint8_t, std::uint8_t>> board_cpld_writes();
void board_cpld_present_set(bool present);

// SFF-8472 pages of uplink module 0-3: A0h (serial id) at 0x50 and A2h
// (diagnostics) at 0x51, answering for the module the CPLD routes, when it is
// inserted.
void board_sfp_insert(unsigned module, std::span<const std::uint8_t> a0,
                      std::span<const std::uint8_t> a2);
void board_sfp_remove(unsigned module);
std::array<std::uint8_t, 256> board_sfp_page(unsigned module, bool a2);

// LM75 sensor "temp2": the temperature in tenths of a degree (0.5 degree steps).
void board_temp_set(int tenths);
void board_temp_present_set(bool present);
