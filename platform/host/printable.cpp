// Escaping of terminal controls in printed text.
#include "platform/host/printable.h"

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at `i` (a byte of 0x80 or more), or 0.
std::size_t utf8Length(std::string_view t, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
    const unsigned char c = at(i);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;   // no overlong forms
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (i + n > t.size() || at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (!continuation(at(i + k))) return 0;
    return n;
}

void escape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

}  // namespace

std::string printable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool besideLf = (i + 1 < text.size() && text[i + 1] == '\n') || (i > 0 && text[i - 1] == '\n');
        // A tab is white space, no control sequence: the unit's own texts use it.
        if (c == '\n' || c == '\t' || (c == '\r' && besideLf)) {
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            escape(out, c);
        } else if (c < 0x80) {
            out += char(c);
        } else if (std::size_t n = utf8Length(text, i)) {
            // U+0080-U+009F are the C1 controls again.
            if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                escape(out, c);
                escape(out, static_cast<unsigned char>(text[i + 1]));
            } else {
                out.append(text.substr(i, n));
            }
            i += n - 1;
        } else if (c <= 0x9F) {
            escape(out, c);
        } else {
            out += char(c);
        }
    }
    return out;
}
