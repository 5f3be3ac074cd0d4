// Text parsers shared by the command actions and the switch layer: port
// names, hexadecimal digits, MAC and IPv4 addresses, ranges and id lists.
#pragma once

#include <cstdint>
#include <string_view>

// "ge%d" for a switch port into buf (at least 10 bytes); returns buf.
char* qelPortIfindex2Name(int port, char* buf);
// Switch port of a name: "cpu" 0, "ge0"-"ge4" 20-24, "ge5"-"ge8" 17-20, else 1.
int qelPortName2Ifindex(const char* name);
// Value of a hexadecimal digit, -1 for any other character.
int qelHex2Dec(char c);
// Six octets of 1-2 hex digits separated by ':' or '-'. 0, or 1.
int qelStr2Mac(const char* text, std::uint8_t* mac);
// An IPv4 address or a range a-b; values with the first byte most
// significant. 0, or 1.
int qelStr2Ip(const char* text, std::uint32_t* first, std::uint32_t* last, int* is_range);
// A decimal number or a range a-b. 0, or 1.
int qelStr2Range(const char* text, std::uint32_t* first, std::uint32_t* last, int* is_range);
// A decimal number up to 4294967295. 0, or 1.
int qelStr2Uint(const char* text, std::uint32_t* value);
// Ids as compressed text ("ge1-ge4,ge7,ge8"). 0, -1 bad argument, -2 mode.
int qel_id_array_2_str(const std::uint32_t* ids, std::uint32_t count, std::uint8_t mode,
                       char* text, std::uint32_t text_size, const char* prefix);
// A list text ("1-3,5") into ascending distinct ids; the text is changed in
// place. 0, -1 bad text or id out of bounds, -2 more ids than capacity.
int qel_str_2_id_array(char* text, std::uint32_t* ids, std::uint32_t capacity,
                       std::uint32_t minimum, std::uint32_t maximum, std::uint32_t* count);

// Text that may land in a stored configuration file or a replayed command
// (names, descriptions, locations): no control characters and no double
// quote.
bool qelCfgTextValid(std::string_view text);
