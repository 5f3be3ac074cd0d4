// What the fuzz targets share: a unit root of the process's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes a fresh unit root for this process (once) and returns its host path.
const std::string& fuzz_root();

// Writes bytes to a unit path under the fuzz root (the file is replaced).
void fuzz_write(const char* unit_path, const std::uint8_t* data, std::size_t size);

// Starts the chip channel of this process (pools, timers, the link's threads
// on a UNIX link whose peer reads and drops every frame sent, the core, the
// events, the port-packet receivers) with no hello tick during a run, so
// frames handed to fuzz_chip_frame are the only work of the core.
void fuzz_chip_start();

// Hands one received frame (at most 1544 bytes; shorter than 14 is dropped
// as the receive thread drops it) to the core's frame handler.
void fuzz_chip_frame(const std::uint8_t* bytes, std::size_t size);

// Starts DHCP snooping of this process (once) over a reset simulated switch
// with its field rules, without its threads: records are handled by the
// caller.
void fuzz_snooping_start();
