// The ONU model table (the rows are the product's own), its look-ups, and the
// help of the ONU type parameter.
#include "onu/core/model_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// One row of the name table: a model id, packed with its first character in the high byte, and the
// name operators see for it.
struct OnuModelName {
    std::uint32_t id;
    const char* name;
};

// Packs four characters with the first one high, so id("QEL1") equals the value cliOnuTypeReport
// builds from a record's model bytes "QEL1".
constexpr std::uint32_t id(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// Model id and name; several ids may share a name, a few ids are plain numbers.
constexpr OnuModelName kNames[] = {
    {id("SIM1"), "SIM1"}, {id("QEL1"), "QEL1"}, {id("QEL2"), "QEL2"}, {id("QEL4"), "QEL4"},
    {id("QEL8"), "QEL8"}, {id("QFE4"), "QFE4"}, {id("GEN1"), "GEN1"}, {id("GEN2"), "GEN2"},
    {id("GEN4"), "GEN4"}, {id("GN4C"), "GN4C"}, {id("GEN8"), "GEN8"}, {id("Q240"), "Q24X"},
    {id("Q241"), "Q24X"}, {id("Q242"), "Q24X"}, {id("Q243"), "Q24X"}, {id("Q244"), "Q24X"},
    {id("Q245"), "Q24X"}, {id("Q246"), "Q24X"}, {id("Q247"), "Q24X"}, {id("Q248"), "Q24X"},
    {id("Q249"), "Q24X"}, {0x00000001, "QLEGACY1"}, {0x00000002, "QLEGACY2"},
    {0x00000003, "QLEGACY4"}, {id("QM01"), "QM01"}, {id("QM02"), "QM02"}, {id("QM03"), "QM03"},
    {id("QM04"), "QM04"}, {id("QM05"), "QM05"}, {id("QM06"), "QM06"}, {id("QM07"), "QM07"},
    {id("QM08"), "QM08"}, {id("QM09"), "QM09"}, {id("QM10"), "QM10"}, {id("QM11"), "QM11"},
    {id("QM12"), "QM12"}, {id("QM13"), "QM13"}, {id("QM14"), "QM14"}, {id("QM15"), "QM15"},
    {id("QM16"), "QM16"}, {id("QM17"), "QM17"}, {id("QM18"), "QM18"}, {id("QM19"), "QM19"},
    {id("QM20"), "QM20"}, {id("QM21"), "QM21"}, {id("QM22"), "QM22"}, {id("QM23"), "QM23"},
    {id("QM24"), "QM24"}, {id("QM25"), "QM25"}, {id("QM26"), "QM26"}, {id("QM27"), "QM27"},
    {id("QM28"), "QM28"}, {id("QM29"), "QM29"}, {id("QM30"), "QM30"}, {id("QM31"), "QM31"},
    {id("QM32"), "QM32"}, {id("QM33"), "QM33"}, {id("QM34"), "QM34"}, {id("QM35"), "QM35"},
    {id("QM36"), "QM36"}, {id("QM37"), "QM37"}, {id("QM38"), "QM38"}, {id("QM39"), "QM39"},
    {id("QM40"), "QM40"}, {id("QM41"), "QM41"}, {id("QM42"), "QM42"}, {id("QM43"), "QM43"},
    {id("QM44"), "QM44"}, {id("QM45"), "QM45"}, {id("QM46"), "QM46"}, {id("QM47"), "QM47"},
    {id("QM48"), "QM48"}, {id("QS01"), "QS01"}, {id("QS02"), "QS02"}, {id("QS03"), "QS03"},
    {id("QS04"), "QS04"}, {id("QS05"), "QS05"}, {id("QS06"), "QS06"}, {id("QS07"), "QS07"},
    {id("QS08"), "QS08"}, {id("QS09"), "QS09"}, {id("QS10"), "QS10"}, {id("QS11"), "QS11"},
    {id("QS12"), "QS12"}, {id("QS13"), "QS13"}, {id("QS14"), "QS14"}, {id("QS15"), "QS15"},
    {id("QS16"), "QS16"}, {id("QS17"), "QS17"}, {id("QS18"), "QS18"}, {id("QS19"), "QS19"},
    {id("QS20"), "QS20"}, {id("QS21"), "QS21"}, {id("QS22"), "QS22"}, {id("QS23"), "QS23"},
    {id("QS24"), "QS24"}, {id("QS25"), "QS25"}, {id("QS26"), "QS26"}, {id("QS27"), "QS27"},
    {id("QS28"), "QS28"}, {id("QS29"), "QS29"}, {id("QS30"), "QS30"}, {id("QS31"), "QS31"},
    {id("QS32"), "QS32"}, {id("QS33"), "QS33"}, {id("QS34"), "QS34"}, {id("QS35"), "QS35"},
    {id("QS36"), "QS36"}, {id("QS37"), "QS37"}, {id("QS38"), "QS38"}, {id("QS39"), "QS39"},
    {id("QS40"), "QS40"}, {id("QR01"), "QR100"}, {id("QR02"), "QR100"}, {id("QR03"), "QR200"},
    {id("QR04"), "QR200"}, {id("QR05"), "QR300"}, {id("QR06"), "QR300"}, {id("QR07"), "QR400"},
    {id("QR08"), "QR400"},
};

// The models binding by name accepts, in search order.
constexpr std::uint32_t kBindList[] = {
    id("SIM1"), id("QEL1"), id("QEL2"), id("QEL4"), id("QEL8"), id("QFE4"), id("Q240"),
    id("GEN1"), id("GEN2"), id("GEN4"), id("GN4C"), id("GEN8"), id("QM01"), id("QM02"),
    id("QM03"), id("QM04"), id("QM05"), id("QM06"), id("QM07"), id("QM08"), id("QM09"),
    id("QM10"), id("QM11"), id("QM12"), id("QM13"), id("QM14"), id("QM15"), id("QM16"),
    id("QM17"), id("QM18"), id("QM19"), id("QM20"), id("QM21"), id("QM22"), id("QM23"),
    id("QM24"), id("QM25"), id("QM26"), id("QM27"), id("QM28"), id("QM29"), id("QM30"),
    id("QM31"), id("QM32"), id("QM33"), id("QM34"), id("QM35"), id("QM36"), id("QM37"),
    0x00000001, 0x00000002, 0x00000003, id("QR01"), id("QR03"), id("QS01"), id("QS02"),
    id("QS03"),
};

// The models upgrading by name accepts, in search order.
constexpr std::uint32_t kUpdateList[] = {
    id("SIM1"), id("QEL1"), id("QEL2"), id("QEL4"), id("QEL8"), id("QFE4"), id("Q240"),
    id("GEN1"), id("GEN2"), id("GEN4"), id("GN4C"), id("GEN8"), id("QM01"), id("QM02"),
    id("QM03"), id("QM04"), id("QM05"), id("QM06"), id("QM07"), id("QM08"), id("QM09"),
    id("QM10"), id("QM11"), id("QM12"), id("QM13"), id("QM14"), id("QM15"), id("QM16"),
    id("QM17"), id("QM18"), id("QM19"), id("QM20"), id("QM21"), id("QM22"), id("QM23"),
    id("QM24"), id("QM25"), id("QM26"), id("QM27"), id("QM28"), id("QM29"), id("QM30"),
    id("QS01"), id("QS02"), id("QS03"), id("QS04"), id("QS05"), id("QS06"), id("QS07"),
    id("QS08"), id("QS09"), id("QS10"), id("QS11"), id("QS12"), id("QS13"), id("QS14"),
    id("QS15"), id("QS16"), id("QS17"), id("QS18"), id("QS19"), id("QS20"), id("QS21"),
    id("QS22"), id("QS23"), id("QR01"), id("QR03"), 0x00000001, 0x00000002, 0x00000003,
};

// The names the type help lists: 12 lines of three, 13 more, one of two.
constexpr std::uint32_t kHelpList[] = {
    id("SIM1"), id("QEL1"), id("QEL2"), id("QEL4"), id("QEL8"), id("QFE4"), id("Q240"),
    id("GEN1"), id("GEN2"), id("GEN4"), id("GN4C"), id("GEN8"), id("QM01"), id("QM02"),
    id("QM03"), id("QM04"), id("QM05"), id("QM06"), id("QM07"), id("QM08"), id("QM09"),
    id("QM10"), id("QM11"), id("QM12"), id("QM13"), id("QM14"), id("QM15"), id("QM16"),
    id("QM17"), id("QM18"), id("QM19"), id("QM20"), id("QM21"), id("QM22"), id("QM23"),
    id("QM24"), id("QM25"), id("QM26"), id("QM27"), id("QM28"), id("QM29"), id("QM30"),
    id("QM31"), id("QM32"), id("QM33"), id("QM34"), id("QM35"), id("QM36"), id("QM37"),
    0x00000001, 0x00000002, 0x00000003, id("QR01"), id("QR03"), id("QS01"), id("QS02"),
    id("QS03"), id("QS04"), id("QS05"), id("QS06"), id("QS07"), id("QS08"), id("QS09"),
    id("QS10"), id("QS11"), id("QS12"), id("QS13"), id("QS14"), id("QS15"), id("QS16"),
    id("QS17"), id("QS18"), id("QS19"), id("QS20"), id("QS21"), id("QS22"), id("QS23"),
};

// Fixes each list's length, so adding or dropping an entry fails to compile until its count here
// changes with it.
static_assert(std::size(kNames) == 120 && std::size(kBindList) == 57 &&
              std::size(kUpdateList) == 70 && std::size(kHelpList) == 77);

// Models whose ONUs take the image of the model named.
struct Related {
    // `also` holds up to two further ids; an unused slot is 0 and is copied into the update filter
    // as it is.
    std::uint32_t model, also[2];
};
// Read only by qelOnuUpdateTypeFind, matched on the id that the typed name resolves to. For
// example, QR01 (typed as QR100) brings QR02, but no row adds Q243 to Q249 to a Q24X upgrade.
constexpr Related kRelated[] = {
    {id("Q240"), {id("Q241"), id("Q242")}},
    {id("QR01"), {id("QR02"), 0}},
    {id("QR03"), {id("QR04"), 0}},
    {id("QM01"), {id("QM41"), id("QM42")}},
    {id("QS01"), {id("QS30"), 0}},
};

// The table sorted by id, for a look-up that does not depend on the rows' order.
constexpr auto kById = [] {
    // Built at compile time, which needs constexpr std::copy and std::sort (C++20). kNames can
    // therefore be in any order while type2Str binary-searches this sorted copy.
    std::array<OnuModelName, std::size(kNames)> t{};
    std::copy(std::begin(kNames), std::end(kNames), t.begin());
    std::sort(t.begin(), t.end(), [](const OnuModelName& a, const OnuModelName& b) { return a.id < b.id; });
    return t;
}();

// Because kById is sorted, equal ids end up next to each other, so comparing neighbours finds any
// duplicate.
constexpr bool table_ok() {
    for (std::size_t i = 1; i < kById.size(); ++i)
        if (kById[i - 1].id == kById[i].id || kById[i].id == 0) return false;
    for (const OnuModelName& m : kNames) {
        const std::string_view n = m.name;
        // A name must be 1 to 18 upper-case letters or digits. find_in upper-cases the typed text
        // before comparing, so a name with any other character could never be matched.
        if (n.empty() || n.size() > 18) return false;
        for (char ch : n)
            if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) return false;
    }
    return true;
}
static_assert(table_ok(), "a model id twice, an id 0, or a bad name");

// Holds a typed name and its terminator: at most 63 characters are accepted, and a longer text
// names no model.
constexpr std::size_t kTypeBuf = 64;

// The typed name in upper case; false when it cannot name a model.
bool upper(const char* text, char (&out)[kTypeBuf]) {
    // Zero-filling first leaves `out` terminated after the copy, and empty on every false return.
    std::memset(out, 0, sizeof out);
    // A null text is rejected like an over-long one; the length check keeps the copy loop inside
    // `out`.
    if (!text || std::strlen(text) >= kTypeBuf) return false;
    for (std::size_t i = 0; text[i]; ++i)
        out[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
    return true;
}

template <std::size_t N>
std::uint32_t find_in(const std::uint32_t (&list)[N], const char* text) {
    char name[kTypeBuf];
    if (!upper(text, name)) return 0;
    // Searches in the list's own order and compares against each id's display name, not the id's
    // characters. So "q24x" finds Q240, the first id named Q24X, "q240" finds nothing, and "qr100"
    // finds QR01.
    for (std::uint32_t m : list)
        if (std::strcmp(type2Str(m), name) == 0) return m;
    return 0;
}

}  // namespace

const char* type2Str(std::uint32_t model) {
    // lower_bound stops at the first row whose id is not below `model`. Only an exact hit counts,
    // so an id between two rows, an id past the end, or 0 gives "unknown".
    auto it = std::lower_bound(kById.begin(), kById.end(), model,
                               [](const OnuModelName& m, std::uint32_t v) { return m.id < v; });
    return it != kById.end() && it->id == model && model != 0 ? it->name : "unknown";
}

const char* cliOnuTypeReport(const std::uint8_t* modelId) {
    // The bytes are packed first-high, as id() does, so a record holding "QEL1" reports "QEL1".
    if (!modelId) return "unknown";
    return type2Str(std::uint32_t(modelId[0]) << 24 | std::uint32_t(modelId[1]) << 16 |
                    std::uint32_t(modelId[2]) << 8 | modelId[3]);
}

// Only ids in kBindList can come back: "qs04" has a name in the table but gives 0 here, while
// upgrading accepts it.
std::uint32_t qelOnuBindTypeFind(const char* name) { return find_in(kBindList, name); }

std::uint32_t qelOnuBindTypeDefault() { return id("QEL1"); }

std::uint32_t qelOnuUpdateTypeFind(const char* name, std::uint32_t filter[3]) {
    // m is 0 for a name upgrading does not accept; the filter then stays all zeros, because the
    // related search needs a non-zero model.
    const std::uint32_t m = find_in(kUpdateList, name);
    if (filter) {
        filter[0] = m;
        filter[1] = filter[2] = 0;
        // The loop has no break, so the last matching row supplies the extra ids. For example,
        // "q24x" gives {Q240, Q241, Q242} and "qr200" gives {QR03, QR04, 0}.
        for (const Related& r : kRelated)
            if (m != 0 && r.model == m) {
                filter[1] = r.also[0];
                filter[2] = r.also[1];
            }
    }
    return m;
}

// The span views a static array, so it stays valid for the whole run; its entries are ids, shown
// through type2Str.
std::span<const std::uint32_t> qelOnuTypeHelpList() { return kHelpList; }
