// The conventions the OLT and ONU actions share: result lines, PON
// messages, the line printer, the positions of modes and reports, ONU
// numbers typed as text, table rules, the "y" question.
#include <gtest/gtest.h>

#include "cli/olt/common.h"
#include "term.h"

namespace {

// Result code 3 counts as success: it returns 0 and prints a line holding one space. Code 1 prints
// the not-online line and 9 an empty line; both return CLI_ERR_SILENT.
TEST(CliOltCommon, OnuResultLines) {
    Term t;
    EXPECT_EQ(qelCliOnuRspPrint(t.s, 3), 0);
    EXPECT_EQ(t.take(), " \r\n");
    EXPECT_EQ(qelCliOnuRspPrint(t.s, 1), CLI_ERR_SILENT);
    EXPECT_EQ(t.take(), "ONU not online...\r\n");
    EXPECT_EQ(qelCliOnuRspPrint(t.s, 9), CLI_ERR_SILENT);
    EXPECT_EQ(t.take(), "\r\n");
}

// The format already ends in CR LF and qelCliPrintLine adds its own, giving two.
// qelCliAdminText(1) yields Enable and qelCliOutcome(5) yields failed.
TEST(CliOltCommon, PonMessageEndsInTwoLineEnds) {
    Term t;
    qelCliPrintLine(t.s, "Set slot %d olt %d encrypt status to %s %s. \r\n", 1, 2,
                    qelCliAdminText(1), qelCliOutcome(5));
    EXPECT_EQ(t.take(), "Set slot 1 olt 2 encrypt status to Enable failed. \r\n\r\n");
}

// qelCliPrintLine appends one CR LF to whatever the format produces, including an empty result.
TEST(CliOltCommon, LinesAreWrittenWholeHoweverLong) {
    Term t;
    qelCliPrintLine(t.s, "ONU(%d/%d/%d) UNI-%d dynamic mac table:", 1, 2, 3, 4);
    EXPECT_EQ(t.take(), "ONU(1/2/3) UNI-4 dynamic mac table:\r\n");
    // Longer than any line buffer the reports had: nothing is cut.
    const std::string label(300, 'x'), value(500, 'y');
    qelCliPrintLine(t.s, " %s\t: %s", label.c_str(), value.c_str());
    EXPECT_EQ(t.take(), " " + label + "\t: " + value + "\r\n");
    qelCliPrintLine(t.s, "%s", "");
    EXPECT_EQ(t.take(), "\r\n");
    // Pieces of a line, the same without the line end.
    qelCliPrint(t.s, "%s|", value.c_str());
    qelCliPrint(t.s, "%d\r\n", 7);
    EXPECT_EQ(t.take(), value + "|7\r\n");
}

// When first and last are both 0 the row goes to qelCliReportOnu; otherwise it goes to
// qelCliReportPort with first~last as the allowed ports. Accepted positions come back zero-based:
// PON 4 and ONU 64 give 3 and 63, and port 24 of 1~24 gives 23.
TEST(CliOltCommon, ReportPositions) {
    struct {
        const char* pon;
        int onu, port, first, last;  // first 0: no port
        bool ok;
        CliOnuAt at;
    } const cases[] = {
        {"1", 1, 0, 0, 0, true, {0, 0, 0}}, {"4", 64, 0, 0, 0, true, {3, 63, 0}},
        {"0", 1, 0, 0, 0, false, {}},       {"5", 1, 0, 0, 0, false, {}},
        {"x", 1, 0, 0, 0, false, {}},       {"1", 0, 0, 0, 0, false, {}},
        {"1", 65, 0, 0, 0, false, {}},      {"2", 3, 24, 1, 24, true, {1, 2, 23}},
        {"2", 3, 0, 1, 24, false, {}},      {"2", 3, 25, 1, 24, false, {}},
        {"2", 3, 2, 1, 2, true, {1, 2, 1}}, {"2", 3, 3, 1, 2, false, {}},
        {"9", 3, 2, 1, 2, false, {}},
    };
    Term t;
    for (const auto& c : cases) {
        // Seeded with 7s so an accepted case that skipped writing a field cannot match a
        // zero-based result by chance.
        CliOnuAt at{7, 7, 7};
        const bool ok = c.first == 0 && c.last == 0
                            ? qelCliReportOnu(t.s, c.pon, c.onu, &at)
                            : qelCliReportPort(t.s, c.pon, c.onu, c.port, c.first, c.last, &at);
        const std::string out = t.take();
        EXPECT_EQ(ok, c.ok) << c.pon << " " << c.onu << " " << c.port;
        if (!c.ok) {
            EXPECT_EQ(out, "Bad value...\r\n");
            continue;
        }
        EXPECT_EQ(out, "");
        EXPECT_EQ(at.pon, c.at.pon);
        EXPECT_EQ(at.onu, c.at.onu);
        EXPECT_EQ(at.port, c.at.port);
    }
    // The PON interface, port 0, where the report allows it.
    CliOnuAt at{};
    // With first 0, port 0 is accepted and stored as 0 rather than shifted down; qelCliReportUni
    // refuses the same port.
    EXPECT_TRUE(qelCliReportPort(t.s, "1", 2, 0, 0, 24, &at));
    EXPECT_EQ(at.port, 0);
    EXPECT_FALSE(qelCliReportUni(t.s, "1", 2, 0, &at));
    EXPECT_EQ(t.take(), "Bad value...\r\n");
}

TEST(CliOltCommon, ModePositions) {
    Term t;
    // The session's custom data holds the mode's slot, PON, ONU and sub numbers at bytes 1 to 4,
    // all one-based.
    auto* md = static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(t.s));
    ASSERT_NE(md, nullptr);
    struct {
        std::uint8_t slot, pon, onu, sub;
        bool onuOk, uniOk;
    } const cases[] = {
        {1, 1, 1, 1, true, true},   {1, 4, 64, 24, true, true}, {1, 2, 5, 0, true, false},
        {1, 2, 5, 25, true, false}, {2, 1, 1, 1, false, false}, {1, 0, 1, 1, false, false},
        {1, 5, 1, 1, false, false}, {1, 1, 0, 1, false, false}, {1, 1, 65, 1, false, false},
    };
    for (const auto& c : cases) {
        // Slot must be 1, PON 1~4, ONU 1~64 and sub 1~24. A bad PON or ONU makes the UNI check
        // fail too.
        md[1] = c.slot, md[2] = c.pon, md[3] = c.onu, md[4] = c.sub;
        CliOnuAt at{};
        EXPECT_EQ(qelCliModeOnu(t.s, &at), c.onuOk) << int(c.pon) << "/" << int(c.onu);
        if (c.onuOk) {
            EXPECT_EQ(at.pon, c.pon - 1);
            EXPECT_EQ(at.onu, c.onu - 1);
        }
        EXPECT_EQ(qelCliModeUni(t.s, &at), c.uniOk) << int(c.sub);
        if (c.uniOk) {
            EXPECT_EQ(at.port, c.sub - 1);
        }
    }
    // Neither mode check prints anything, whether it accepts or refuses.
    EXPECT_EQ(t.take(), "");
}

TEST(CliOltCommon, FailedReadsPrintTheirResultLine) {
    Term t;
    // qelCliOnuRspFailed is silent on success and prints the result line only when it returns
    // true.
    EXPECT_FALSE(qelCliOnuRspFailed(t.s, 3));
    EXPECT_EQ(t.take(), "");
    EXPECT_TRUE(qelCliOnuRspFailed(t.s, 1));
    EXPECT_EQ(t.take(), "ONU not online...\r\n");
    EXPECT_EQ(qelCliOnuRspLine(t.s, 3), 0);
    EXPECT_EQ(t.take(), " \r\n");
}

// Only lowercase all, and only when allowed, gives 0. Numbers must be 1~64 with no leading zero or
// trailing junk, so 05, 5x and 320 are refused, with the text echoed back.
TEST(CliOltCommon, OnuNumbersTypedAsText) {
    struct {
        const char* text;
        bool all;
        int onu;  // -1 refused
    } const cases[] = {
        {"all", true, 0},  {"all", false, -1}, {"ALL", true, -1}, {"1", true, 1},
        {"9", false, 9},   {"10", false, 10},  {"64", false, 64}, {"65", false, -1},
        {"05", false, -1}, {"5x", false, -1},  {"0", false, -1},  {"320", false, -1},
        {"", false, -1},
    };
    Term t;
    for (const auto& c : cases) {
        // 77 lies outside 1~64, so an accepted row matches only if onu was written.
        std::uint8_t onu = 77;
        const int rc = qelCliOnuIdText(t.s, c.text, c.all, &onu);
        const std::string out = t.take();
        if (c.onu < 0) {
            EXPECT_EQ(rc, 1) << c.text;
            EXPECT_EQ(out, std::string("Input bad value: ") + c.text + "\r\n");
        } else {
            EXPECT_EQ(rc, 0) << c.text;
            EXPECT_EQ(onu, c.onu) << c.text;
            EXPECT_EQ(out, "");
        }
    }
    EXPECT_EQ(qelCliPonText("3"), 3);
    // qelCliPonText yields 0 for text that is not a number.
    EXPECT_EQ(qelCliPonText("x"), 0);
}

// The prefix counts toward the 77 columns: one space leaves 76 dashes.
TEST(CliOltCommon, TableRulesAre77Columns) {
    Term t;
    qelCliTableRule(t.s, "");
    EXPECT_EQ(t.take(), std::string(77, '-') + "\r\n");
    qelCliTableRule(t.s, " ");
    EXPECT_EQ(t.take(), " " + std::string(76, '-') + "\r\n");
}

TEST(CliOltCommon, OnlyYGoesOn) {
    Term t;
    // The prompt is printed first. Only a lowercase y followed by CR confirms, so n, Y and a bare
    // CR all decline.
    t.answer("y\r");
    EXPECT_TRUE(qelCliConfirm(t.s, "Go<y/n>?"));
    EXPECT_EQ(t.take().rfind("Go<y/n>?", 0), 0u);
    for (const char* reply : {"n\r", "Y\r", "\r"}) {
        t.answer(reply);
        EXPECT_FALSE(qelCliConfirm(t.s, "Go<y/n>?")) << reply;
    }
}

TEST(CliOltCommon, ASessionWithoutInputAnswersNo) {
    // Term(false) gives a session with no input, and qelCliConfirm returns false for it.
    Term replay(false);
    EXPECT_FALSE(qelCliConfirm(replay.s, "Go<y/n>?"));
}

}  // namespace
