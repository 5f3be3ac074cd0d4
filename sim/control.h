// The control commands of olt-sim: one line in, one line out ("ok ..." or
// "error: ..."). The table is also the help text of `olt-sim --help`.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sim/chip.h"

namespace sim {

struct ControlCommand {
    std::string_view name;
    std::string_view args;
    std::string_view help;
    std::string (*run)(Chip& chip, std::span<const std::string_view> args);
};

std::span<const ControlCommand> control_commands();
// Runs one line against the chip. "quit" is handled by the server.
std::string control_run(Chip& chip, std::string_view line);
std::string control_help();

}  // namespace sim
