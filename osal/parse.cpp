/*
 * Converts between text and values for the command layer: port names and switch port numbers, hex
 * digits, MAC and IPv4 addresses, decimal numbers and ranges, and id lists in both directions. Two
 * anonymous helpers do the shared work: ip_part turns a bounded slice into a host-order address,
 * and read_u32 reads decimal digits and stops on overflow, so the address, range and number
 * parsers differ only in how they split the text. The parsers return 0 or 1 and write their
 * outputs only on success; the id-list functions return negative codes instead.
 */
#include "osal/parse.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Ports up to 20 map to port - 12 and higher ones to port - 20, so 17 gives "ge5" and 22 gives
// "ge2"; at most 9 characters are kept and buf[9] ends the text.
char* qelPortIfindex2Name(int port, char* buf) {
    char tmp[24];
    std::snprintf(tmp, sizeof tmp, "ge%ld", port <= 20 ? long(port) - 12 : long(port) - 20);
    std::strncpy(buf, tmp, 9);
    buf[9] = '\0';
    return buf;
}

// "cpu" anywhere in the name wins over "ge". The number after the first "ge" is read with strtol,
// so "ge3" gives 23 and "ge6" gives 18; a missing digit or a number above 8 gives 1.
int qelPortName2Ifindex(const char* name) {
    if (!name) return 1;
    if (std::strstr(name, "cpu")) return 0;
    const char* ge = std::strstr(name, "ge");
    if (!ge || !std::isdigit(static_cast<unsigned char>(ge[2]))) return 1;
    long n = std::strtol(ge + 2, nullptr, 10);
    if (n >= 0 && n <= 4) return int(20 + n);
    if (n >= 5 && n <= 8) return int(12 + n);
    return 1;
}

int qelHex2Dec(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An octet is one digit when the next character is the end or a separator, otherwise two.
// Separators may be mixed, so "0:1b-2:3:4:5" parses. Octets collect in out first, so mac is
// untouched on failure.
int qelStr2Mac(const char* text, std::uint8_t* mac) {
    if (!text || !mac || !*text) return 1;
    std::uint8_t out[6];
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        if (!*p) return 1;
        int v;
        if (p[1] == '\0' || p[1] == ':' || p[1] == '-') {
            v = qelHex2Dec(p[0]);
            if (v < 0) return 1;
            p += 1;
        } else {
            int hi = qelHex2Dec(p[0]), lo = qelHex2Dec(p[1]);
            if (hi < 0 || lo < 0) return 1;
            v = hi * 16 + lo;
            p += 2;
        }
        out[i] = std::uint8_t(v);
        if (i < 5) {
            if (*p != ':' && *p != '-') return 1;
            ++p;
        } else if (*p != '\0') {
            return 1;
        }
    }
    std::memcpy(mac, out, sizeof out);
    return 0;
}

namespace {

// Dotted-notation address of at most 31 characters; false on failure
// (which includes 255.255.255.255, the conversion's failure value).
bool ip_part(const char* begin, std::size_t len, std::uint32_t& out) {
    char buf[32];
    // Longer slices are cut to 31 characters before conversion.
    len = std::min<std::size_t>(len, sizeof buf - 1);
    std::memcpy(buf, begin, len);
    buf[len] = '\0';
    in_addr_t a = inet_addr(buf);
    if (a == INADDR_NONE) return false;
    out = ntohl(a);
    return true;
}

// Decimal digits into a 32-bit value; false when it would pass 4294967295.
bool read_u32(const char*& p, std::uint32_t& out) {
    std::uint32_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        std::uint32_t d = std::uint32_t(*p - '0');
        // 429496729 * 10 + 5 is 4294967295, so any further digit overflows above 429496729, and
        // any digit above 5 overflows at it. Zero digits leave out at 0 and return true, so
        // callers check what follows.
        if (v > 429496729u || (v == 429496729u && d > 5)) return false;
        v = v * 10 + d;
        ++p;
    }
    out = v;
    return true;
}

}  // namespace

int qelStr2Ip(const char* text, std::uint32_t* first, std::uint32_t* last, int* is_range) {
    if (!text || !*text || *text == '-' || !first || !last || !is_range) return 1;
    // Only the first '-' splits the text; any later dash stays in the upper part and goes to
    // inet_addr with it.
    const char* dash = std::strchr(text, '-');
    std::uint32_t a = 0, b = 0;
    if (!ip_part(text, dash ? std::size_t(dash - text) : std::strlen(text), a)) return 1;
    if (!dash) {
        *first = a;
        *is_range = 0;
        return 0;
    }
    if (!ip_part(dash + 1, std::strlen(dash + 1), b) || b < a) return 1;
    *first = a;
    *last = b;
    *is_range = a != b;
    return 0;
}

int qelStr2Range(const char* text, std::uint32_t* first, std::uint32_t* last, int* is_range) {
    if (!text || !std::isdigit(static_cast<unsigned char>(*text)) || !first || !last || !is_range)
        return 1;
    const char* p = text;
    std::uint32_t a = 0, b = 0;
    if (!read_u32(p, a)) return 1;
    // With no dash, *last is left unchanged.
    if (*p == '\0') {
        *first = a;
        *is_range = 0;
        return 0;
    }
    if (*p != '-') return 1;
    ++p;
    if (!read_u32(p, b) || *p != '\0' || b < a) return 1;
    *first = a;
    *last = b;
    *is_range = a != b;
    return 0;
}

int qelStr2Uint(const char* text, std::uint32_t* value) {
    // The empty check is needed because read_u32 accepts zero digits as 0.
    if (!text || !value || !*text) return 1;
    const char* p = text;
    std::uint32_t v = 0;
    // A sign, a space or any other trailing character leaves *p off the terminator and fails.
    if (!read_u32(p, v) || *p != '\0') return 1;
    *value = v;
    return 0;
}

// Each run of ids rising by one becomes one item: one id alone, two as a pair, three or more as
// first-last. So {1,2,3,4,7,8} with prefix "ge" gives "ge1-ge4,ge7,ge8". Only ascending neighbours
// join, so unsorted ids print as separate items.
int qel_id_array_2_str(const std::uint32_t* ids, std::uint32_t count, std::uint8_t mode,
                       char* text, std::uint32_t text_size, const char* prefix) {
    if (!ids || count == 0 || !text || text_size == 0 || text_size > 4096) return -1;
    if (mode != 0) return -2;
    if (!prefix) prefix = "";
    char work[4096];
    std::size_t len = 0;
    work[0] = '\0';
    auto append = [&](const char* fmt, std::uint32_t a, std::uint32_t b) {
        if (len >= sizeof work - 1) return;
        // Each format takes prefix and value pairs; the single form uses only the first pair.
        // snprintf reports the untruncated length, so len is capped at 4095.
        int n = std::snprintf(work + len, sizeof work - len, fmt, prefix, a, prefix, b);
        if (n > 0) len = std::min(sizeof work - 1, len + std::size_t(n));
    };
    std::uint32_t i = 0;
    while (i < count) {
        std::uint32_t j = i;
        while (j + 1 < count && ids[j + 1] == ids[j] + 1 && ids[j] != 0xFFFFFFFFu) ++j;
        if (i > 0 && len < sizeof work - 1) {
            work[len++] = ',';
            work[len] = '\0';
        }
        std::uint32_t run = j - i + 1;
        if (run == 1) append("%s%u", ids[i], 0);
        else if (run == 2) append("%s%u,%s%u", ids[i], ids[j]);
        else append("%s%u-%s%u", ids[i], ids[j]);
        i = j + 1;
    }
    // The text is built in the 4096-byte work buffer, then cut to text_size - 1 characters.
    std::size_t out = std::min<std::size_t>(len, text_size - 1);
    std::memcpy(text, work, out);
    text[out] = '\0';
    return 0;
}

int qel_str_2_id_array(char* text, std::uint32_t* ids, std::uint32_t capacity,
                       std::uint32_t minimum, std::uint32_t maximum, std::uint32_t* count) {
    if (!text || !ids || !count || capacity >= 4096) return -1;
    std::vector<std::uint32_t> list;
    // Adds one value in order; false when the list would pass the capacity.
    auto add = [&](std::uint32_t v) {
        // list stays sorted. A value already present is skipped and does not count toward the
        // capacity, so "1-3,2" gives {1,2,3}.
        auto it = std::lower_bound(list.begin(), list.end(), v);
        if (it != list.end() && *it == v) return true;
        if (list.size() >= capacity) return false;
        list.insert(it, v);
        return true;
    };
    auto number = [](const char* p, char** end, std::uint32_t& v) {
        errno = 0;
        unsigned long long n = std::strtoull(p, end, 10);
        if (*end == p || errno == ERANGE || n > 0xFFFFFFFFull) return false;
        v = std::uint32_t(n);
        return true;
    };
    char* save = nullptr;
    // Tokens split at commas and spaces, and strtok_r writes terminators into text. A token is a
    // number or a chain such as "1-3-5", which adds every value from 1 through 5.
    for (char* tok = strtok_r(text, ", ", &save); tok; tok = strtok_r(nullptr, ", ", &save)) {
        if (!std::isdigit(static_cast<unsigned char>(*tok))) return -1;
        char* end = nullptr;
        std::uint32_t v = 0;
        if (!number(tok, &end, v) || v < minimum || v > maximum) return -1;
        if (!add(v)) return -2;
        while (*end) {
            if (*end != '-') return -1;
            std::uint32_t w = 0;
            char* start = end + 1;
            if (std::isdigit(static_cast<unsigned char>(*start))) {
                if (!number(start, &end, w)) return -1;
            } else {
                end = start;  // an empty number reads as 0
            }
            // Each bound must lie in [minimum, maximum] and must not fall below the previous one.
            if (w < minimum || w < v || w > maximum) return -1;
            // x is 64-bit, so a range ending at 4294967295 still stops.
            for (std::uint64_t x = v; x <= w; ++x)
                if (!add(std::uint32_t(x))) return -2;
            v = w;
        }
    }
    // Empty or separator-only text returns 0 with count 0. ids is written only here, after every
    // token has passed.
    std::copy(list.begin(), list.end(), ids);
    *count = std::uint32_t(list.size());
    return 0;
}

// Bytes 0x80 and above pass, and an empty text is valid.
bool qelCfgTextValid(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == '"';
    });
}
