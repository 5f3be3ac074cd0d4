// The conventions the OLT and ONU actions share: result lines, PON
// messages, ONU numbers typed as text, table rules, the "y" question.
#include <gtest/gtest.h>

#include "cli/olt/common.h"
#include "term.h"

namespace {

TEST(CliOltCommon, OnuResultLines) {
    Term t;
    EXPECT_EQ(qelCliOnuRspPrint(t.s, 3), 0);
    EXPECT_EQ(t.take(), " \r\n");
    EXPECT_EQ(qelCliOnuRspPrint(t.s, 1), CLI_ERR_SILENT);
    EXPECT_EQ(t.take(), "ONU not online...\r\n");
    EXPECT_EQ(qelCliOnuRspPrint(t.s, 9), CLI_ERR_SILENT);
    EXPECT_EQ(t.take(), "\r\n");
}

TEST(CliOltCommon, PonMessageEndsInTwoLineEnds) {
    Term t;
    qelCliMsgPrint(t.s, "Set slot %d olt %d encrypt status to %s %s. \r\n", 1, 2,
                   qelCliAdminText(1), qelCliOutcome(5));
    EXPECT_EQ(t.take(), "Set slot 1 olt 2 encrypt status to Enable failed. \r\n\r\n");
}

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
    EXPECT_EQ(qelCliPonText("x"), 0);
}

TEST(CliOltCommon, TableRulesAre77Columns) {
    Term t;
    qelCliTableRule(t.s, "");
    EXPECT_EQ(t.take(), std::string(77, '-') + "\r\n");
    qelCliTableRule(t.s, " ");
    EXPECT_EQ(t.take(), " " + std::string(76, '-') + "\r\n");
}

TEST(CliOltCommon, OnlyYGoesOn) {
    Term t;
    t.answer("y\r");
    EXPECT_TRUE(qelCliConfirm(t.s, "Go<y/n>?"));
    EXPECT_EQ(t.take().rfind("Go<y/n>?", 0), 0u);
    for (const char* reply : {"n\r", "Y\r", "\r"}) {
        t.answer(reply);
        EXPECT_FALSE(qelCliConfirm(t.s, "Go<y/n>?")) << reply;
    }
}

TEST(CliOltCommon, ASessionWithoutInputAnswersNo) {
    Term replay(false);
    EXPECT_FALSE(qelCliConfirm(replay.s, "Go<y/n>?"));
}

}  // namespace
