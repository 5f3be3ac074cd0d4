// Record layouts: one text names the multi-byte fields of a record that
// travels big-endian (chip API keys and records, chip event records, ONU OAM
// values); one interpreter turns records between host and wire order, in
// place or by copy.
//
// A layout text is a list of items separated by ", ":
//   u8 u16 u32 u64 f64      one field; " xN" repeats it N times
//   u8 xn, u8 x4n ...       caller-sized bytes, never converted (no fixed size)
//   u16 xn                  u16 fields up to the length converted
//   N x {items}, N x Name   a group or a named sub-record repeated N times
//   Name                    a named sub-record of the scope (plain or tagged)
//   m x Name                as many plain Name records as the u16 just before says
//   as REF                  the text the scope's resolver gives for REF
// The fixed size of a text is the sum of its fixed items. Texts are checked
// when compiled: a constexpr `LayoutScope::size_of` lets a table of rows
// static_assert its sizes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// A named sub-record: plain (one form) or tagged (the byte at `tag_offset`
// selects the form; the form with tag 256 serves every value not listed).
struct LayoutSubRecord {
    const char* name;
    std::uint16_t size;
    std::int16_t tag_offset;  // -1 for a plain sub-record
    struct Form { std::int16_t tag; const char* layout; };
    std::array<Form, 5> forms;  // tag -1 ends the list
};

// Gives the layout text an "as REF" item stands for; null when REF is unknown.
using LayoutRefFn = const char* (*)(std::string_view ref);

namespace layout_detail {

constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

constexpr bool to_num(std::string_view s, int& v) {
    if (s.empty() || s.size() > 6) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

constexpr bool streq(const char* a, std::string_view b) {
    if (!a) return false;
    std::size_t i = 0;
    for (; a[i]; ++i)
        if (i >= b.size() || a[i] != b[i]) return false;
    return i == b.size();
}

// Does nothing with the fields: for sizes and checks.
struct NullSink {
    constexpr void scalar(std::int32_t, int, bool) {}
    constexpr void by_len(std::int32_t) {}
    constexpr void tagged(std::int32_t, const LayoutSubRecord&) {}
    constexpr void counted(std::int32_t, const LayoutSubRecord&) {}
};

}  // namespace layout_detail

// The names a layout text may use: sub-records and a resolver for "as REF".
struct LayoutScope {
    std::span<const LayoutSubRecord> subs;
    LayoutRefFn ref = nullptr;

    constexpr const LayoutSubRecord* find(std::string_view name) const {
        for (const auto& s : subs)
            if (layout_detail::streq(s.name, name)) return &s;
        return nullptr;
    }

    // Walks `text` from byte `off`, telling `sink` each field; false when the
    // text does not parse or a sub-record's forms disagree with its size.
    template <class Sink>
    constexpr bool walk(std::string_view text, Sink& sink, std::int32_t& off,
                        int depth = 0) const {
        if (depth > 8) return false;
        int level = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size()) {
                if (text[i] == '{') ++level;
                else if (text[i] == '}') --level;
                if (level < 0) return false;
                if (text[i] != ',' || level != 0) continue;
            }
            auto item = layout_detail::trim(text.substr(start, i - start));
            if (!item.empty() && !walk_item(item, sink, off, depth)) return false;
            start = i + 1;
        }
        return level == 0;
    }

    // Fixed size of `text`, -1 when it does not parse.
    constexpr std::int32_t size_of(std::string_view text) const {
        layout_detail::NullSink sink;
        std::int32_t off = 0;
        return walk(text, sink, off) ? off : -1;
    }

    // Every form of every sub-record parses to the sub-record's size; the
    // index of the first that does not, or -1.
    constexpr int first_bad_sub_record() const {
        for (std::size_t i = 0; i < subs.size(); ++i)
            if (!sub_ok(subs[i], 0)) return int(i);
        return -1;
    }

private:
    constexpr bool sub_ok(const LayoutSubRecord& s, int depth) const {
        bool any = false;
        for (const auto& f : s.forms) {
            if (f.tag < 0) break;
            if (!f.layout) return false;
            layout_detail::NullSink sink;
            std::int32_t off = 0;
            if (!walk(f.layout, sink, off, depth + 1) || off != s.size) return false;
            any = true;
            if (s.tag_offset < 0) break;
        }
        return any && s.tag_offset < std::int32_t(s.size);
    }

    template <class Sink>
    constexpr bool walk_item(std::string_view item, Sink& sink, std::int32_t& off,
                             int depth) const {
        using layout_detail::to_num;
        using layout_detail::trim;
        if (item.starts_with("as ")) {
            const char* t = ref ? ref(trim(item.substr(3))) : nullptr;
            return t && walk(t, sink, off, depth + 1);
        }
        if (item.starts_with("m x ")) {
            const LayoutSubRecord* s = find(trim(item.substr(4)));
            if (!s || s->tag_offset >= 0 || off < 2 || !sub_ok(*s, depth)) return false;
            sink.counted(off, *s);
            return true;
        }
        // "N x {group}" or "N x Name"
        auto x = item.find(" x ");
        if (x != std::string_view::npos && item[0] >= '0' && item[0] <= '9') {
            int n = 0;
            if (!to_num(item.substr(0, x), n)) return false;
            auto rest = trim(item.substr(x + 3));
            if (rest.starts_with("{") && rest.ends_with("}"))
                rest = rest.substr(1, rest.size() - 2);
            for (int i = 0; i < n; ++i)
                if (!walk(rest, sink, off, depth + 1)) return false;
            return true;
        }
        if (item[0] == 'u' || item[0] == 'f') {
            auto sp = item.find(" x");
            auto type = item.substr(0, sp);
            int width = type == "u8" ? 1 : type == "u16" ? 2 : type == "u32" ? 4
                      : (type == "u64" || type == "f64") ? 8 : 0;
            if (width == 0) return false;
            int n = 1;
            if (sp != std::string_view::npos && !to_num(item.substr(sp + 2), n)) {
                // Caller-sized: u16 fields by the length, or untouched bytes.
                auto cnt = item.substr(sp + 2);
                if (cnt.find('n') == std::string_view::npos) return false;
                if (width == 2) sink.by_len(off);
                return width <= 2;
            }
            for (int i = 0; i < n; ++i) {
                if (width > 1) sink.scalar(off, width, type == "f64");
                off += width;
            }
            return true;
        }
        const LayoutSubRecord* s = find(item);
        if (!s || !sub_ok(*s, depth)) return false;
        if (s->tag_offset >= 0) {
            sink.tagged(off, *s);
            off += s->size;
            return true;
        }
        return walk(s->forms[0].layout, sink, off, depth + 1);
    }
};

// Instantiated here for the checks that run at compile time: clang 14 does
// not instantiate a member template first used inside a constant expression.
template bool LayoutScope::walk<layout_detail::NullSink>(std::string_view, layout_detail::NullSink&,
                                                         std::int32_t&, int) const;
template bool LayoutScope::walk_item<layout_detail::NullSink>(std::string_view, layout_detail::NullSink&,
                                                              std::int32_t&, int) const;

enum class LayoutOp : std::uint8_t { Swap, F64, Tagged, Counted, SwapByLen };

// One converted field of a compiled layout; `sub` is the compiled tagged
// sub-record (Tagged) or the counted record (Counted) of the layout's set.
struct LayoutField {
    std::uint16_t off;
    LayoutOp op;
    std::uint8_t width;
    const void* sub;
};

// A compiled layout text. Conversions touch only fields that lie wholly
// within the length given; the rest of the buffer stays as it is.
class RecordLayout {
public:
    bool ok() const { return ok_; }
    // Fixed size in bytes; a counted or caller-sized tail may follow.
    std::int32_t size() const { return size_; }
    std::span<const LayoutField> fields() const { return fields_; }

    // In place, the first `len` bytes of `buf`.
    void to_wire(std::uint8_t* buf, std::size_t len) const;
    void to_host(std::uint8_t* buf, std::size_t len) const;

    // By copy: `wire` (or `host`) gets the other's bytes in its own order.
    // False, and nothing written, when the source is shorter than the fixed
    // size or the destination shorter than the source.
    bool encode(std::span<const std::uint8_t> host, std::span<std::uint8_t> wire) const;
    bool decode(std::span<const std::uint8_t> wire, std::span<std::uint8_t> host) const;

private:
    friend class LayoutSet;
    std::vector<LayoutField> fields_;
    std::int32_t size_ = 0;
    bool ok_ = false;
};

// The sub-records of a scope compiled once, and the layouts compiled in it
// (a layout refers to its set's sub-records: the set outlives its layouts).
class LayoutSet {
public:
    explicit LayoutSet(LayoutScope scope);
    ~LayoutSet();
    LayoutSet(const LayoutSet&) = delete;
    LayoutSet& operator=(const LayoutSet&) = delete;

    const LayoutScope& scope() const { return scope_; }
    RecordLayout compile(std::string_view text) const;
    // A named sub-record as a layout of its own (tagged: its form chosen by
    // the tag byte when converted); null when the name is unknown.
    const RecordLayout* sub_record(std::string_view name) const;

    struct Compiled;

private:
    LayoutScope scope_;
    std::unique_ptr<Compiled> compiled_;
};

// Turns an f64 field between wire order and the host's stored layout of
// doubles (the same turn both ways).
void layout_f64_conv(void* p);
