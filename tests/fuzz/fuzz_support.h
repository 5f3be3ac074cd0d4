// What the fuzz targets share: a unit root of the process's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes a fresh unit root for this process (once) and returns its host path.
const std::string& fuzz_root();

// Writes bytes to a unit path under the fuzz root (the file is replaced).
void fuzz_write(const char* unit_path, const std::uint8_t* data, std::size_t size);
