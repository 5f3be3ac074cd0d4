// The GE port-list parser the switch layer and the commands share.
#pragma once

#include <cstdint>

// Reads a GE port list ("ge1,ge3-ge5") into eight flags (flag k for GE port
// command port k + 1); 0 when the whole text was read, else 1.
int qelPortMask(const char* text, std::uint8_t* flags);
// 1 when the text holds a decimal digit, else 0.
int qelPortMaskHasDigit(const char* text);
