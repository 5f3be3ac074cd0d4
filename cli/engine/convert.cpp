// Typed parameter values: checks of typed words against their parameters,
// conversions for handlers, values back to text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"

namespace {

// The two named access bits. mAccessInfo's "N=2 D=|" says two entries, separated by '|'.
constexpr EnumEntry kAccessEntries[] = {{"op_manufacture", op_manufacture}, {"op_diagnose", op_diagnose}};

// Only the type and constraint are set. These entries serve as the per-type defaults returned by
// CONVERT_TypeToInfo.
constexpr ParamInfo builtin(std::uint8_t type, const char* constraint) {
    return ParamInfo{nullptr, nullptr, type, constraint, 0, nullptr, nullptr, nullptr, nullptr};
}

}  // namespace

const ParamInfo mAccessInfo{nullptr, nullptr, DT_ACCESS, "N=2 D=|", 0, nullptr, nullptr, kAccessEntries, nullptr};

// Constraint keys read below: T= is the string class, N= the maximum length or entry count, and
// L=/U= the integer bounds.
const ParamInfo pDTstring = builtin(DT_STRING, "T=AL N=256");
// This text holds no "key=" pair, so every key lookup in it finds nothing.
const ParamInfo pDTipaddress = builtin(DT_IPADDR, "256.256.256.256");
const ParamInfo pDTlong = builtin(DT_LONG, "L=-2147483648 U=2147483647");
const ParamInfo pDTint4 = builtin(DT_INT, "L=-2147483648 U=2147483647");
const ParamInfo pDTshort = builtin(DT_SHORT, "L=-32768 U=32767");
const ParamInfo pDTchar = builtin(DT_CHAR, "L=-128 U=127");
const ParamInfo pDTulong = builtin(DT_ULONG, "L=0 U=4294967295");
const ParamInfo pDTuint4 = builtin(DT_UINT, "L=0 U=4294967295");
const ParamInfo pDTushort = builtin(DT_USHORT, "L=0 U=65535");
const ParamInfo pDTuchar = builtin(DT_UCHAR, "L=0 U=255");
const ParamInfo pDTmacaddr = builtin(DT_MACADDR, "xx:xx:xx:xx:xx:xx");

// Types without defaults, among them enum, list, access and absolute, give null. CONVERT_Validate
// then refuses a parameter of such a type that has no constraint of its own.
const ParamInfo* CONVERT_TypeToInfo(int type) {
    switch (type) {
    case DT_STRING: return &pDTstring;
    case DT_IPADDR: return &pDTipaddress;
    case DT_INT: return &pDTint4;
    case DT_LONG: return &pDTlong;
    case DT_SHORT: return &pDTshort;
    case DT_CHAR: return &pDTchar;
    case DT_UINT: return &pDTuint4;
    case DT_ULONG: return &pDTulong;
    case DT_USHORT: return &pDTushort;
    case DT_UCHAR: return &pDTuchar;
    case DT_MACADDR: return &pDTmacaddr;
    default: return nullptr;
    }
}

namespace {

bool is_integer_type(int t) {
    return t == DT_INT || t == DT_LONG || t == DT_SHORT || t == DT_CHAR || t == DT_UINT ||
           t == DT_ULONG || t == DT_USHORT || t == DT_UCHAR;
}

// Finds "key" in a constraint text; returns the value's start and length.
bool suffix(const char* constraint, const char* key, int* pos, int* len) {
    // strstr takes the first occurrence anywhere, and the value runs to the next space or the end.
    // With key "N=" in "T=AL N=256", the position is 7 and the length 3.
    if (!constraint || !key) return false;
    const char* p = std::strstr(constraint, key);
    if (!p) return false;
    p += std::strlen(key);
    const char* e = p;
    while (*e && *e != ' ') ++e;
    if (pos) *pos = static_cast<int>(p - constraint);
    if (len) *len = static_cast<int>(e - p);
    return true;
}

// The value text of a key, copied into out (cut to room - 1); false when absent.
bool suffix_text(const char* constraint, const char* key, char* out, int room) {
    // The value is clipped to room - 1 characters and always terminated.
    int pos = 0, len = 0;
    if (!suffix(constraint, key, &pos, &len)) return false;
    if (len > room - 1) len = room - 1;
    std::memcpy(out, constraint + pos, static_cast<std::size_t>(len));
    out[len] = '\0';
    return true;
}

// Only leading digits are read, up to maxDigits, with no sign. An absent key gives the default,
// while a present key whose value is not a number gives 0. "N=2 D=|" gives 2.
long long suffix_number(const char* constraint, const char* key, int maxDigits, long long absent) {
    int pos = 0, len = 0;
    if (!suffix(constraint, key, &pos, &len)) return absent;
    long long v = 0;
    for (int i = 0; i < len && i < maxDigits; ++i) {
        char c = constraint[pos + i];
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Compares two signed decimal texts of any length: <0, 0, >0.
int compare_decimal(const char* a, const char* b) {
    auto split = [](const char*& s) {
        bool neg = false;
        if (*s == '-' || *s == '+') neg = (*s++ == '-');
        while (*s == '0' && s[1] >= '0' && s[1] <= '9') ++s;
        return neg;
    };
    bool na = split(a), nb = split(b);
    // After stripping, a leading '0' or an empty magnitude means zero, which counts as
    // non-negative, so "-0" equals "0".
    bool za = (*a == '0' || !*a), zb = (*b == '0' || !*b);
    if (za) na = false;
    if (zb) nb = false;
    if (na != nb) return na ? -1 : 1;
    std::size_t la = std::strlen(a), lb = std::strlen(b);
    // A longer magnitude is larger, and equal lengths compare by digits. For "-15" against "-9",
    // the magnitude result 1 is flipped by the sign, giving -1.
    int mag = la != lb ? (la < lb ? -1 : 1) : std::strcmp(a, b);
    if (mag > 0) mag = 1;
    if (mag < 0) mag = -1;
    return na ? -mag : mag;
}

template <typename T>
void store_as(void* out, long long v) {
    // The value is narrowed by cast and copied byte-wise, so out needs no particular alignment.
    T t = static_cast<T>(v);
    std::memcpy(out, &t, sizeof t);
}

// max is the positive limit, and negatives may reach max + 1. For the char width, "-128" passes,
// "-129" underflows and "128" overflows. Checking after each digit keeps v far from long long
// overflow, and a lone sign is EMPTY.
int core_signed(const char* text, void* out, int store, long long max, int width) {
    const char* p = text;
    bool neg = false;
    if (*p == '-' || *p == '+') neg = (*p++ == '-');
    if (!*p) return CLI_ERR_EMPTY;
    long long v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return CLI_ERR_BAD_CHAR;
        v = v * 10 + (*p - '0');
        if (!neg && v > max) return CLI_ERR_OVERFLOW;
        if (neg && v > max + 1) return CLI_ERR_UNDERFLOW;
    }
    if (store) {
        long long s = neg ? -v : v;
        if (width == 4) store_as<std::int32_t>(out, s);
        else if (width == 2) store_as<std::int16_t>(out, s);
        else store_as<std::int8_t>(out, s);
    }
    return 0;
}

// A leading "+" is read as the signed kinds read it; a "-" is a non-digit.
int core_unsigned(const char* text, void* out, int store, unsigned long long max, int width) {
    unsigned long long v = 0;
    const char* p = text;
    // A lone "+" is EMPTY. Empty text would pass the loop, but CONVERT_Core refuses it before
    // getting here.
    if (*p == '+' && !*++p) return CLI_ERR_EMPTY;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return CLI_ERR_BAD_CHAR;
        v = v * 10 + static_cast<unsigned>(*p - '0');
        // The per-digit check stops growth at max, so v never wraps: "4294967296" overflows for
        // the 4-byte kinds.
        if (v > max) return CLI_ERR_OVERFLOW;
    }
    if (store) {
        if (width == 4) store_as<std::uint32_t>(out, static_cast<long long>(v));
        else if (width == 2) store_as<std::uint16_t>(out, static_cast<long long>(v));
        else store_as<std::uint8_t>(out, static_cast<long long>(v));
    }
    return 0;
}

int core_ip(const char* text, void* out, int store) {
    std::uint32_t value = 0;
    const char* p = text;
    for (int g = 0; g < 4; ++g) {
        if (*p < '0' || *p > '9') return CLI_ERR_BAD_CHAR;
        unsigned v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            // Once v passes 1000, further digits are no longer added, so a long digit run stays
            // above 255 without wrapping and is reported as an overflow.
            if (v <= 1000) v = v * 10 + static_cast<unsigned>(*p - '0');
            ++p, ++digits;
        }
        if (v > 255) return CLI_ERR_OVERFLOW;
        value = (value << 8) | v;
        if (g < 3) {
            if (*p != '.') return CLI_ERR_BAD_CHAR;
            ++p;
        }
    }
    if (*p) return CLI_ERR_BAD_CHAR;
    if (store) std::memcpy(out, &value, 4);
    return 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Six groups of one or two hex digits, separated by '-': "0-1a-2B-3c-4d-5e" is accepted, and a
// one-digit group "a" gives 0x0a.
int core_mac(const char* text, void* out, int store) {
    std::uint8_t mac[6];
    const char* p = text;
    for (int g = 0; g < 6; ++g) {
        int hi = hex_digit(*p);
        if (hi < 0) return CLI_ERR_BAD_CHAR;
        ++p;
        int v = hi;
        // On the sixth group a second digit is read only if text remains. On earlier groups the
        // '-' fails hex_digit, which leaves a one-digit group.
        if (g < 5 || *p) {
            int lo = hex_digit(*p);
            if (lo >= 0) {
                v = hi * 16 + lo;
                ++p;
            }
        }
        mac[g] = static_cast<std::uint8_t>(v);
        if (g < 5) {
            if (*p != '-') return CLI_ERR_BAD_CHAR;
            ++p;
        }
    }
    // Text left after the sixth group is INVALID, not BAD_CHAR.
    if (*p) return CLI_ERR_INVALID;
    if (store) std::memcpy(out, mac, 6);
    return 0;
}

// The entry count comes from "N=". It is -1 when the info, its constraint or the key is missing,
// and loops bounded by it then run zero times.
int enum_count(const ParamInfo* info) {
    return static_cast<int>(suffix_number(info ? info->constraint : nullptr, "N=", 10, -1));
}

bool starts_with(const char* name, const char* text) {
    // A null name never matches; empty text matches every name.
    return name && std::strncmp(name, text, std::strlen(text)) == 0;
}

// An exact name wins before any prefix test, so "in" selects "in" even when "inside" exists. After
// that only a unique prefix is accepted; several give AMBIG_DATA. info must not be null.
int convert_enum(const char* text, std::uint32_t* value, const ParamInfo* info) {
    int n = enum_count(info);
    if (!info->enumeration || n <= 0) return CLI_ERR_NOT_FOUND;
    for (int i = 0; i < n; ++i)
        if (std::strcmp(info->enumeration[i].name, text) == 0) {
            *value = info->enumeration[i].value;
            return 0;
        }
    // Empty text would prefix-match every entry, so it is refused before the prefix pass.
    if (!*text) return CLI_ERR_NOT_FOUND;
    int hits = 0;
    for (int i = 0; i < n; ++i)
        if (starts_with(info->enumeration[i].name, text)) {
            ++hits;
            *value = info->enumeration[i].value;
        }
    if (hits == 1) return 0;
    return hits > 1 ? CLI_ERR_AMBIG_DATA : CLI_ERR_NOT_FOUND;
}

char delimiter_of(const ParamInfo* info) {
    int pos = 0, len = 0;
    if (!suffix(info->constraint, "D=", &pos, &len)) return 0;
    // The delimiter is 0 when there is no "D=" key, and also when "D=" ends the text.
    return info->constraint[pos];  // may be a space: "D= " ends in one
}

// Calls item(start, length) for every item of a text cut at the delimiter;
// the first non-zero result ends the walk.
template <typename Item>
int for_each_item(const char* text, char delimiter, Item item) {
    // Empty items are passed too: "a||b" gives "a", "", "b", and text with no delimiter is one
    // item.
    for (const char* p = text;;) {
        const char* e = std::strchr(p, delimiter);
        std::size_t len = e ? static_cast<std::size_t>(e - p) : std::strlen(p);
        if (int rc = item(p, len)) return rc;
        if (!e) return 0;
        p = e + 1;
    }
}

// Empty text is a valid empty list, value 0. *value is zeroed first, so a failed conversion leaves
// 0 rather than a partial mask.
int convert_list(const char* text, std::uint32_t* value, const ParamInfo* info) {
    char d = delimiter_of(info);
    if (!d) return CLI_ERR_NOT_FOUND;
    *value = 0;
    if (!*text) return 0;
    int n = enum_count(info);
    std::uint32_t acc = 0;
    int rc = for_each_item(text, d, [&](const char* p, std::size_t len) {
        // Each item is compared over its own length, so it matches as a prefix, and the first
        // entry it fits wins with no ambiguity check. The values are ORed together.
        for (int i = 0; i < n && info->enumeration; ++i)
            if (std::strncmp(info->enumeration[i].name, p, len) == 0) {
                acc |= info->enumeration[i].value;
                return 0;
            }
        return static_cast<int>(CLI_ERR_NOT_FOUND);
    });
    if (rc == 0) *value = acc;
    return rc;
}

// An item starting with a digit is a level number: it is converted as DT_INT, must not exceed 255,
// and is ORed in.
int access_item(const char* p, std::size_t len, const ParamInfo* info, std::uint32_t* acc) {
    int n = enum_count(info);
    if (len > 0 && ISDIGIT(*p)) {
        // The level item is read from a 20-byte work buffer: a longer one
        // is out of range before anything is copied.
        if (len > 19) return CLI_ERR_RANGE;
        char work[20];
        std::memcpy(work, p, len);
        work[len] = '\0';
        std::int32_t level = 0;
        int rc = CONVERT_Core(work, &level, DT_INT, 1);
        if (rc) return rc;
        if (level > 255) return CLI_ERR_RANGE;
        *acc |= static_cast<std::uint32_t>(level);
        return 0;
    }
    // Names: a full-length exact match is taken at once; otherwise a unique prefix is accepted.
    // With the built-in entries, "op_m" gives op_manufacture, while "op_" is AMBIG_DATA.
    int hits = 0, hit = -1;
    for (int i = 0; i < n && info->enumeration; ++i) {
        const char* name = info->enumeration[i].name;
        if (std::strncmp(name, p, len) != 0) continue;
        if (std::strlen(name) == len) {
            *acc |= info->enumeration[i].value;
            return 0;
        }
        ++hits;
        hit = i;
    }
    if (hits > 1) return CLI_ERR_AMBIG_DATA;
    if (hits == 0) return CLI_ERR_INVALID;
    *acc |= info->enumeration[hit].value;
    return 0;
}

// Items are split at the info's delimiter, so "op_diagnose|15" gives the op_diagnose bit ORed with
// 15. *value is written only if every item converts.
int convert_access(const char* text, std::uint32_t* value, const ParamInfo* info) {
    char d = delimiter_of(info);
    if (!d) return CLI_ERR_NOT_FOUND;
    std::uint32_t acc = 0;
    int rc = for_each_item(text, d, [&](const char* p, std::size_t len) { return access_item(p, len, info, &acc); });
    if (rc == 0) *value = acc;
    return rc;
}

// Every type other than enum and list is handled as an access word.
int convert_enumeration(const char* text, std::uint32_t* value, const ParamInfo* info) {
    switch (info->type) {
    case DT_ENUM: return convert_enum(text, value, info);
    case DT_LIST: return convert_list(text, value, info);
    default: return convert_access(text, value, info);
    }
}

bool is_enumeration_type(int t) { return t == DT_ENUM || t == DT_LIST || t == DT_ACCESS; }

// The first detail set wins: later calls do nothing while SF_ERROR_DETAIL is set. Up to three
// pieces are joined through CLI_DB_AppendErrorText.
void set_detail_once(CliSession* session, const char* a, const char* b = nullptr, const char* c = nullptr) {
    CliSessionState* st = session ? session->state : nullptr;
    if (!st || (st->flags & SF_ERROR_DETAIL)) return;
    st->errorDetailLength = 0;
    st->errorDetail[0] = '\0';
    CLI_DB_AppendErrorText(session, a, 0);
    if (b) CLI_DB_AppendErrorText(session, b, 0);
    if (c) CLI_DB_AppendErrorText(session, c, 0);
    st->flags |= SF_ERROR_DETAIL;
}

}  // namespace

int CLI_CONVERT_Suffix(const ParamInfo* info, const char* key, int* position, int* length) {
    if (!info) return CLI_ERR_NOT_FOUND;
    return suffix(info->constraint, key, position, length) ? 0 : CLI_ERR_NOT_FOUND;
}

int CONVERT_GetEnumCount(const ParamInfo* info) { return enum_count(info); }

// Only strings may be empty. Storing needs out, and strings are strcpy'd, so the caller must
// provide the room. DT_LONG is read as 32 bits, like DT_INT. Enumeration and unknown types give
// NOT_FOUND.
int CONVERT_Core(const char* text, void* out, int type, int store) {
    if (!text || (!*text && type != DT_STRING)) return CLI_ERR_EMPTY;
    if (store && !out) return CLI_ERR_MISSING_ARG;
    switch (type) {
    case DT_STRING:
    case DT_ABSOLUTE:
        if (store) std::strcpy(static_cast<char*>(out), text);
        return 0;
    case DT_INT:
    case DT_LONG: return core_signed(text, out, store, 2147483647LL, 4);
    case DT_SHORT: return core_signed(text, out, store, 32767, 2);
    case DT_CHAR: return core_signed(text, out, store, 127, 1);
    case DT_UINT:
    case DT_ULONG: return core_unsigned(text, out, store, 4294967295ULL, 4);
    case DT_USHORT: return core_unsigned(text, out, store, 65535, 2);
    case DT_UCHAR: return core_unsigned(text, out, store, 255, 1);
    case DT_IPADDR: return core_ip(text, out, store);
    case DT_MACADDR: return core_mac(text, out, store);
    default: return CLI_ERR_NOT_FOUND;
    }
}

// StrTo converts and stores, while Valid only checks, passing a null out.
int CONVERT_StrTo(const char* text, void* out, int type) { return CONVERT_Core(text, out, type, 1); }
int CONVERT_Valid(const char* text, int type) { return CONVERT_Core(text, nullptr, type, 0); }

// Enumeration types yield a 32-bit value copied byte-wise into out; all other types go through
// CONVERT_Core.
int CONVERT_StrTypeTo(const char* text, void* out, const ParamInfo* info) {
    if (!out || !info) return CLI_ERR_NOT_FOUND;
    if (!text) return CLI_ERR_MISSING_ARG;
    if (is_enumeration_type(info->type)) {
        std::uint32_t v = 0;
        int rc = convert_enumeration(text, &v, info);
        if (rc == 0) std::memcpy(out, &v, 4);
        return rc;
    }
    return CONVERT_Core(text, out, info->type, 1);
}

// Only the first two characters of the T= value are read (cls holds three bytes), so "ALX" reads
// as AL. AP is 0 (letters), AN 1 (letters and digits), NU 2 (digits) and AL 3 (anything).
int VALID_GetStringType(const char* constraint) {
    char cls[3];
    if (!suffix_text(constraint, "T=", cls, sizeof cls)) return -1;
    if (!std::strncmp(cls, "AP", 2)) return 0;
    if (!std::strncmp(cls, "AN", 2)) return 1;
    if (!std::strncmp(cls, "NU", 2)) return 2;
    if (!std::strncmp(cls, "AL", 2)) return 3;
    return -1;
}

int VALID_Length(const char* text, const char* constraint) {
    // N= gives the limit with up to 9 digits. Without it there is no limit; with "N=256", a
    // 300-character word is TOO_LONG.
    long long max = suffix_number(constraint, "N=", 9, -1);
    if (max >= 0 && static_cast<long long>(STRLEN(text)) > max) return CLI_ERR_TOO_LONG;
    return 0;
}

int VALID_String(const char* text, const char* constraint) {
    int cls = VALID_GetStringType(constraint);
    // A missing or unknown class refuses every text, while a null text passes the loop.
    if (cls < 0) return CLI_ERR_INVALID;
    for (const char* p = text; p && *p; ++p) {
        bool ok = cls == 3 || (cls == 0 && ISALPHA(*p)) || (cls == 1 && ISALPHANUMERIC(*p)) ||
                  (cls == 2 && ISDIGIT(*p));
        if (!ok) return CLI_ERR_INVALID;
    }
    return 0;
}

// A length of zero or less means the whole string. The text is clipped to the room left, and the
// terminator can land at index CLI_DETAIL_SIZE.
void CLI_DB_AppendErrorText(CliSession* session, const char* text, int length) {
    CliSessionState* st = session ? session->state : nullptr;
    if (!st || !text) return;
    int len = length <= 0 ? static_cast<int>(std::strlen(text)) : length;
    int room = CLI_DETAIL_SIZE - st->errorDetailLength;
    if (len > room) len = room;
    if (len <= 0) return;
    std::memcpy(st->errorDetail + st->errorDetailLength, text, static_cast<std::size_t>(len));
    st->errorDetailLength += len;
    st->errorDetail[st->errorDetailLength] = '\0';
}

int CONVERT_Validate(CliSession* session, const char* text, const ParamInfo* info, int report) {
    if (!info || !text) return CLI_ERR_NOT_FOUND;
    // Checks run on a copy, so a default constraint can be substituted without changing the
    // caller's info.
    ParamInfo eff = *info;
    if (!eff.constraint) {
        const ParamInfo* d = CONVERT_TypeToInfo(info->type);
        if (!d) return CLI_ERR_BAD_CHAR;
        eff.constraint = d->constraint;
    }
    // The hook receives the copy with validate cleared, so passing it back here runs the built-in
    // checks instead of calling the hook again.
    if (info->validate) {
        eff.validate = nullptr;
        return info->validate(session, text, &eff, report);
    }
    int rc = 0;
    int t = eff.type;
    if (t == DT_STRING) {
        rc = VALID_String(text, eff.constraint);
        if (!rc) rc = VALID_Length(text, eff.constraint);
    } else if (t == DT_IPADDR || t == DT_MACADDR) {
        rc = CONVERT_Core(text, nullptr, t, 0);
    } else if (is_integer_type(t)) {
        const char* p = text;
        if (*p == '+' || *p == '-') ++p;
        if (!*p) rc = CLI_ERR_BAD_CHAR;
        for (; *p && !rc; ++p)
            if (*p < '0' || *p > '9') rc = CLI_ERR_BAD_CHAR;
        char bound[40];
        if (!rc && suffix_text(eff.constraint, "L=", bound, sizeof bound)) {
            if (compare_decimal(text, bound) < 0) rc = CLI_ERR_RANGE;
            if (!rc && suffix_text(eff.constraint, "U=", bound, sizeof bound) &&
                compare_decimal(text, bound) > 0)
                rc = CLI_ERR_RANGE;
        }
        // A word the handler's conversion would refuse ("-0" as an unsigned kind, a value
        // beyond the type's width) is refused here: no handler runs on a value nobody typed.
        if (!rc) rc = CONVERT_Core(text, nullptr, t, 0);
        // An underflow is reported as an overflow, so callers see one out-of-width code.
        if (rc == CLI_ERR_UNDERFLOW) rc = CLI_ERR_OVERFLOW;
    } else if (is_enumeration_type(t)) {
        std::uint32_t v = 0;
        rc = convert_enumeration(text, &v, &eff);
    }
    // Without report no detail is written, and no possibilities are added.
    if (!rc || !report) return rc;

    // Error detail for the user.
    if (rc == CLI_ERR_RANGE) {
        char lo[40] = "", hi[40] = "";
        const ParamInfo* d = CONVERT_TypeToInfo(t);
        if (!suffix_text(eff.constraint, "L=", lo, sizeof lo) && d) suffix_text(d->constraint, "L=", lo, sizeof lo);
        if (!suffix_text(eff.constraint, "U=", hi, sizeof hi) && d) suffix_text(d->constraint, "U=", hi, sizeof hi);
        if (*lo || *hi) set_detail_once(session, lo, " - ", hi);
    } else if (rc == CLI_ERR_NOT_FOUND && (t == DT_ENUM || t == DT_LIST)) {
        char names[CLI_DETAIL_SIZE + 1];
        CONVERT_EnumStr(&eff, names, CLI_DETAIL_SIZE, t == DT_ENUM ? "," : "|");
        set_detail_once(session, names);
        rc = CLI_ERR_RANGE;
    } else if (rc == CLI_ERR_AMBIG_DATA && (t == DT_ENUM || t == DT_LIST)) {
        int n = enum_count(&eff);
        for (int i = 0; i < n && eff.enumeration; ++i)
            if (starts_with(eff.enumeration[i].name, text))
                CLI_DB_AddPossibility(session, eff.enumeration[i].name);
    } else if (rc == CLI_ERR_BAD_CHAR || rc == CLI_ERR_INVALID || rc == CLI_ERR_INVALID_PARAM ||
               rc == CLI_ERR_NOT_FOUND) {
        // Enum and list NOT_FOUND was handled above, so this branch covers the other types.
        set_detail_once(session, " Must be of type: ", CONVERT_GetDTName(t));
    }
    return rc;
}

namespace {

// Reads a value of type T (any alignment) and prints it with the format.
template <typename T, typename As>
int print_as(const void* value, char* buffer, const char* format) {
    // The value is copied out before printing, so it may sit at any alignment.
    T v;
    std::memcpy(&v, value, sizeof v);
    std::sprintf(buffer, format, static_cast<As>(v));
    return 0;
}

}  // namespace

int CONVERT_ToStr(const void* value, char* buffer, int type) {
    if (!value || !buffer) return CLI_ERR_NOT_FOUND;
    switch (type) {
    case DT_STRING: std::strcpy(buffer, static_cast<const char*>(value)); return 0;
    case DT_IPADDR: {
        std::uint32_t v;
        std::memcpy(&v, value, 4);
        std::sprintf(buffer, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        return 0;
    }
    case DT_CHAR: return print_as<std::int8_t, int>(value, buffer, "%d");
    case DT_SHORT: return print_as<std::int16_t, int>(value, buffer, "%d");
    case DT_INT:
    case DT_LONG: return print_as<std::int32_t, int>(value, buffer, "%d");
    case DT_UCHAR: return print_as<std::uint8_t, unsigned>(value, buffer, "%u");
    case DT_USHORT: return print_as<std::uint16_t, unsigned>(value, buffer, "%u");
    case DT_UINT:
    case DT_ULONG: return print_as<std::uint32_t, unsigned>(value, buffer, "%u");
    default: return CLI_ERR_NOT_FOUND;
    }
}

// Entries are counted by N= and joined with the separator, ", " by default. An info without N=
// yields empty text.
std::string CONVERT_EnumText(const ParamInfo* info, const char* separator) {
    std::string out;
    if (!info || !info->enumeration) return out;
    const char* sep = separator ? separator : ", ";
    int n = enum_count(info);
    for (int i = 0; i < n; ++i) {
        if (i) out += sep;
        out += info->enumeration[i].name;
    }
    return out;
}

int CONVERT_EnumStr(const ParamInfo* info, char* out, int room, const char* separator) {
    if (!out) return CLI_ERR_NOT_FOUND;
    const std::string text = CONVERT_EnumText(info, separator);
    // At most room characters are copied, plus a terminator, so out needs room + 1 bytes.
    const std::size_t used = std::min(text.size(), static_cast<std::size_t>(std::max(room, 0)));
    std::memcpy(out, text.data(), used);
    out[used] = '\0';
    return 0;
}

std::string CONVERT_ListText(std::uint32_t bits, const ParamInfo* info) {
    std::string out;
    if (!info) return out;
    const char d = delimiter_of(info);
    int n = enum_count(info);
    // Bits are read from low to high. Each set bit prints the first entry whose value is exactly
    // that bit, so a set bit with no such entry is dropped. With a=1, b=2, c=4 and D=|, mask 5
    // gives "a|c".
    for (int b = 0; b < 32; ++b) {
        std::uint32_t bit = 1u << b;
        if (!(bits & bit)) continue;
        for (int i = 0; i < n && info->enumeration; ++i)
            if (info->enumeration[i].value == bit) {
                // With no D= key the names run together without a separator.
                if (!out.empty() && d) out += d;
                out += info->enumeration[i].name;
                break;
            }
    }
    return out;
}

int CONVERT_ListToStr(std::uint32_t bits, char* out, const ParamInfo* info) {
    if (!out || !info) return CLI_ERR_NOT_FOUND;
    const std::string text = CONVERT_ListText(bits, info);
    // The terminator is copied too; out must hold the whole list text.
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

int CONVERT_AccessToStr(std::uint32_t word, char* out, const ParamInfo* info) {
    if (!out) return CLI_ERR_NOT_FOUND;
    if (!info) info = &mAccessInfo;
    // Named bits outside the level mask are converted first, and the level number is appended
    // after them.
    int rc = CONVERT_ListToStr(word & ~CLI_ACCESS_LEVEL_MASK, out, info);
    if (rc) return rc;
    char level[8];
    // The "|" only reserves the separator's slot and is then replaced by the info's own delimiter.
    // So op_diagnose at level 15 gives "op_diagnose|15", and a word with no named bits gives just
    // "15".
    std::snprintf(level, sizeof level, "%s%u", *out ? "|" : "", word & CLI_ACCESS_LEVEL_MASK);
    if (*out) level[0] = delimiter_of(info);
    std::strcat(out, level);
    return 0;
}
