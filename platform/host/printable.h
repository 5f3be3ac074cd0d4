// Text from outside (stored lines, names, messages) made safe to print on a
// terminal: the bytes that steer one are written as "\xHH" instead.
#pragma once

#include <string>
#include <string_view>

// The text with every terminal control escaped as "\xHH" (two lower-case hex
// digits): bytes below 0x20 other than a line end (LF, and CR beside an LF),
// DEL, the C1 bytes 0x80-0x9f outside a valid UTF-8 sequence and the UTF-8
// forms of the C1 controls (U+0080-U+009F). Other UTF-8 text stays as it is.
std::string printable_text(std::string_view text);
