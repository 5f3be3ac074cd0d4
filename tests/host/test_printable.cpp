// Terminal controls in printed text.
#include <gtest/gtest.h>

#include "platform/host/printable.h"

namespace {

TEST(Printable, EscapesTerminalControlsAndKeepsText) {
    const struct {
        std::string_view in;
        const char* out;
    } cases[] = {
        {"plain text, UTF-8 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "plain text, UTF-8 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"line\r\nnext\n\r", "line\r\nnext\n\r"},  // line ends stay
        {"esc\x1b[2J bell\x07 tab\t cr\rx del\x7f", "esc\\x1b[2J bell\\x07 tab\t cr\\x0dx del\\x7f"},
        {std::string_view("nul\0x", 5), "nul\\x00x"},
        // C1 bytes outside UTF-8, and the C1 controls in UTF-8 form.
        {"csi\x9b" "31m nel\x85", "csi\\x9b31m nel\\x85"},
        {"u+009b \xc2\x9b" "1m", "u+009b \\xc2\\x9b1m"},
        // Broken or overlong sequences: their C1 bytes escaped, the rest kept.
        {"cut \xe2\x82", "cut \xe2\\x82"},
        {"overlong \xc0\x9b", "overlong \xc0\\x9b"},
        {"latin1 \xe9t\xe9", "latin1 \xe9t\xe9"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable_text(c.in), c.out) << c.in;
}

}  // namespace
