// The record-layout interpreter: compiles layout texts to field lists and
// converts records by them.
#include "chip/layout.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "platform/host/bytes.h"

namespace {

// Direction matters only for a Counted field, which reads its count differently; every other
// conversion is the same byte turn both ways.
enum class Dir : std::uint8_t { ToWire, ToHost };

// Compiled form of a tagged sub-record: its fixed size, the offset of its tag byte, and one form
// per tag value, where the catch-all form fills every unlisted slot. A null slot leaves the record
// unconverted.
struct TaggedDef {
    std::uint16_t size = 0;
    std::uint16_t tag_off = 0;
    std::array<const RecordLayout*, 256> by_tag{};
};

// On a big-endian host, wire order already is host order, so this does nothing.
inline void swap_bytes(std::uint8_t* p, unsigned w) {
    if constexpr (std::endian::native == std::endian::little) std::reverse(p, p + w);
}

void apply(std::span<const LayoutField> fields, std::uint8_t* base, std::size_t limit, Dir dir);

void apply_layout(const RecordLayout& l, std::uint8_t* base, std::size_t limit, Dir dir) {
    apply(l.fields(), base, limit, dir);
}

// Fields are applied in list order, and each is touched only when it lies wholly within `limit`.
// For example, a u32 at offset 8 with limit 10 stays as it is.
void apply(std::span<const LayoutField> fields, std::uint8_t* base, std::size_t limit, Dir dir) {
    for (const LayoutField& f : fields) {
        switch (f.op) {
        case LayoutOp::Swap:
            if (f.off + f.width <= limit) swap_bytes(base + f.off, f.width);
            break;
        case LayoutOp::F64:
            if (f.off + 8u <= limit) layout_f64_conv(base + f.off);
            break;
        case LayoutOp::Tagged: {
            auto* t = static_cast<const TaggedDef*>(f.sub);
            if (f.off + t->size > limit) break;
            // The form is chosen by the raw tag byte's value and converts only within the tagged
            // record's own size.
            if (const RecordLayout* form = t->by_tag[base[f.off + t->tag_off]])
                apply_layout(*form, base + f.off, t->size, dir);
            break;
        }
        case LayoutOp::Counted: {
            // The count is the u16 just before, already converted: read it
            // in the order it now has.
            if (f.off > limit) break;
            std::uint16_t m;
            if (dir == Dir::ToWire) m = get_be16(base + f.off - 2);
            else std::memcpy(&m, base + f.off - 2, 2);
            auto* one = static_cast<const RecordLayout*>(f.sub);
            const std::size_t size = std::size_t(one->size());
            // Example: limit 20, offset 6, record size 4 gives room 3, so a count of 5 converts
            // only 3 records. A zero-size record converts none.
            const std::size_t room = size ? (limit - f.off) / size : 0;  // never past the record
            for (std::size_t i = 0; i < std::min<std::size_t>(m, room); ++i)
                apply_layout(*one, base + f.off + size * i, size, dir);
            break;
        }
        case LayoutOp::SwapByLen:
            // Every u16 from the field's offset up to the length is turned. For example, offset 4
            // with limit 9 turns the pairs at 4 and 6 only.
            for (std::size_t p = f.off; p + 2 <= limit; p += 2) swap_bytes(base + p, 2);
            break;
        }
    }
}

}  // namespace

// Owns everything compiled layouts point into (sub-records, tagged tables, forms), so those
// pointers stay valid as long as the set lives.
struct LayoutSet::Compiled {
    std::vector<std::pair<std::string_view, std::unique_ptr<RecordLayout>>> subs;
    std::vector<std::unique_ptr<TaggedDef>> tagged;
    std::vector<std::unique_ptr<RecordLayout>> forms;
};

namespace {

// Emits the fields of a text against the compiled sub-records of a set.
struct CompileSink {
    const LayoutSet& set;
    std::vector<LayoutField>& out;
    bool ok = true;

    // Only fields wider than one byte arrive here, because walk reports no u8 fields.
    void scalar(std::int32_t off, int width, bool f64) {
        out.push_back({std::uint16_t(off), f64 ? LayoutOp::F64 : LayoutOp::Swap,
                       std::uint8_t(width), nullptr});
    }
    void by_len(std::int32_t off) {
        out.push_back({std::uint16_t(off), LayoutOp::SwapByLen, 2, nullptr});
    }
    void tagged(std::int32_t off, const LayoutSubRecord& s) {
        const RecordLayout* l = set.sub_record(s.name);
        // A tagged sub-record compiles to exactly one Tagged field at offset 0. Its table is
        // therefore reused at this field's own offset, and anything else marks the text bad.
        if (!l || l->fields().size() != 1) { ok = false; return; }
        out.push_back({std::uint16_t(off), LayoutOp::Tagged, 0, l->fields()[0].sub});
    }
    void counted(std::int32_t off, const LayoutSubRecord& s) {
        const RecordLayout* l = set.sub_record(s.name);
        if (!l) { ok = false; return; }
        // Stores the plain sub-record's compiled layout, whose size gives the stride between
        // counted records.
        out.push_back({std::uint16_t(off), LayoutOp::Counted, 0, l});
    }
};

}  // namespace

LayoutSet::LayoutSet(LayoutScope scope) : scope_(scope), compiled_(std::make_unique<Compiled>()) {
    // In table order: a sub-record may use the ones before it.
    for (const auto& s : scope_.subs) {
        auto l = std::make_unique<RecordLayout>();
        if (s.tag_offset < 0) {
            *l = compile(s.forms[0].layout ? s.forms[0].layout : "");
            l->ok_ = l->ok_ && l->size_ == s.size;
        } else {
            auto t = std::make_unique<TaggedDef>();
            t->size = s.size;
            t->tag_off = std::uint16_t(s.tag_offset);
            const RecordLayout* other = nullptr;
            // The tag byte must lie inside the record.
            l->ok_ = s.tag_offset < s.size;
            for (const auto& f : s.forms) {
                if (f.tag < 0) break;
                auto form = std::make_unique<RecordLayout>(compile(f.layout ? f.layout : ""));
                // A bad form is kept but emptied, so it converts nothing, and the whole sub-record
                // is marked bad.
                if (!form->ok_ || form->size_ != s.size) { form->fields_.clear(); l->ok_ = false; }
                // Tag 256 is the catch-all; tags above 256 are ignored.
                if (f.tag == 256) other = form.get();
                else if (f.tag < 256) t->by_tag[std::size_t(f.tag)] = form.get();
                // The set keeps each form so that the by_tag pointers outlive this loop.
                compiled_->forms.push_back(std::move(form));
            }
            // The catch-all is filled in only after all forms, so listed tags win wherever the
            // catch-all sits in the list.
            for (auto& p : t->by_tag) if (!p) p = other;
            l->fields_.push_back({0, LayoutOp::Tagged, 0, t.get()});
            l->size_ = s.size;
            compiled_->tagged.push_back(std::move(t));
        }
        compiled_->subs.emplace_back(s.name, std::move(l));
    }
}

LayoutSet::~LayoutSet() = default;

const RecordLayout* LayoutSet::sub_record(std::string_view name) const {
    // Only sub-records compiled so far are found, which is why a sub-record can use only those
    // before it.
    for (auto& [n, l] : compiled_->subs)
        if (n == name) return l.get();
    return nullptr;
}

RecordLayout LayoutSet::compile(std::string_view text) const {
    RecordLayout l;
    CompileSink sink{*this, l.fields_};
    std::int32_t off = 0;
    // ok_ needs both a successful parse and every named sub-record found already compiled.
    l.ok_ = scope_.walk(text, sink, off) && sink.ok;
    // Caller-sized and counted items do not advance `off`, so size_ is the fixed size only.
    l.size_ = off;
    return l;
}

void RecordLayout::to_wire(std::uint8_t* buf, std::size_t len) const {
    if (buf) apply(fields_, buf, len, Dir::ToWire);
}

void RecordLayout::to_host(std::uint8_t* buf, std::size_t len) const {
    if (buf) apply(fields_, buf, len, Dir::ToHost);
}

bool RecordLayout::encode(std::span<const std::uint8_t> host, std::span<std::uint8_t> wire) const {
    // The conversion runs over the full source length, so a counted or caller-sized tail beyond
    // the fixed size is converted too.
    if (!ok_ || host.size() < std::size_t(size_) || wire.size() < host.size()) return false;
    if (!host.empty()) std::memcpy(wire.data(), host.data(), host.size());
    to_wire(wire.data(), host.size());
    return true;
}

bool RecordLayout::decode(std::span<const std::uint8_t> wire, std::span<std::uint8_t> host) const {
    if (!ok_ || wire.size() < std::size_t(size_) || host.size() < wire.size()) return false;
    if (!wire.empty()) std::memcpy(host.data(), wire.data(), wire.size());
    to_host(host.data(), wire.size());
    return true;
}

// Compares the host's bytes of one probe double with three tables. A match with the first needs no
// turn, the second reverses all eight bytes, and the third reverses each four-byte half. With no
// match, `p` is left as it is. Each turn undoes itself, which is why one function serves both
// directions.
void layout_f64_conv(void* p) {
    static constexpr std::uint8_t kBig[8] = {0x3F, 0xFF, 0xB6, 0x66, 0x23, 0x4A, 0x87, 0xE4};
    static constexpr std::uint8_t kLittle[8] = {0xE4, 0x87, 0x4A, 0x23, 0x66, 0xB6, 0xFF, 0x3F};
    static constexpr std::uint8_t kHalves[8] = {0x66, 0xB6, 0xFF, 0x3F, 0xE4, 0x87, 0x4A, 0x23};
    if (!p) return;
    const double probe = 1.982031;
    std::uint8_t img[8];
    std::memcpy(img, &probe, 8);
    auto* b = static_cast<std::uint8_t*>(p);
    if (std::memcmp(img, kBig, 8) == 0) return;
    if (std::memcmp(img, kLittle, 8) == 0) { std::reverse(b, b + 8); return; }
    if (std::memcmp(img, kHalves, 8) == 0) { std::reverse(b, b + 4); std::reverse(b + 4, b + 8); }
}
