// The group commit of the ONU tables, on a row of a table of the test's own:
// which groups are applied, in which order, and what a failure logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onu/core/oam_record.h"
#include "snmp/mib/onu_group_commit.h"

namespace {

// Each group's operation appends one entry here, so a test can compare both which operations ran
// and in what order.
std::vector<std::string> g_calls;
// Group b's operation returns this value. SetUp resets it to ONU_RSP_OK so that a timeout set by
// one test does not carry into the next.
std::uint8_t g_rc_b = ONU_RSP_OK;
std::vector<std::string> g_log;

// Installed as the library's logging callback. `arg` carries the snmp_log_message, and its text is
// kept whole so tests can compare exact log lines, trailing newline included.
int log_handler(int, int, void* arg, void*) {
    const auto* msg = static_cast<const snmp_log_message*>(arg);
    g_log.emplace_back(msg->msg);
    return 1;
}

// Only "ro" is not writable. The tests show that onu_column_flag(n) counts writable columns only:
// flag 2 logs as b2 and flag 4 as loose.
const MibColumn kColumns[] = {
    {.num = 1, .name = "a1", .writable = true},
    {.num = 2, .name = "ro"},
    {.num = 3, .name = "b1", .writable = true},
    {.num = 4, .name = "b2", .writable = true},
    {.num = 5, .name = "c1", .writable = true},
    {.num = 6, .name = "loose", .writable = true},
};
// Three integer indexes. SetUp gives them 1.2.5, and the operations receive that row's position
// with onu 4, as "a@4" shows.
const u_char kIndex[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};
const MibTableDef kDef = {
    .name = "testVoiceTable", .index_types = kIndex, .columns = kColumns};

// A group's operation runs only when every flag of its mask is set. Group b spans two flags, so
// setting just one of them is not enough.
const OnuCommitGroup kGroups[] = {
    {onu_column_flag(0), [](MibRowCtx&, const OnuRowPos& p) {
         g_calls.push_back("a@" + std::to_string(p.onu));
         return std::uint8_t(ONU_RSP_OK);
     }},
    {onu_column_flag(1) | onu_column_flag(2), [](MibRowCtx& r, const OnuRowPos&) {
         g_calls.push_back("b=" + std::to_string(r.col(3)->num) + "," + std::to_string(r.col(4)->num));
         return g_rc_b;
     }},
    {onu_column_flag(3), [](MibRowCtx&, const OnuRowPos&) {
         g_calls.push_back("c");
         return std::uint8_t(ONU_RSP_OK);
     }},
};

struct GroupCommitTest : ::testing::Test {
    MibTableState table;
    MibRowCtx row;
    void SetUp() override {
        g_calls.clear();
        g_log.clear();
        g_rc_b = ONU_RSP_OK;
        // Registering the callback and enabling the call log makes failure messages reach g_log.
        // TearDown undoes both steps, in the reverse order.
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, log_handler, nullptr);
        snmp_enable_calllog();
        table.def = &kDef;
        row.table = &table;
        ASSERT_EQ(mib_row_indexes_set(row, {mib_int(1), mib_int(2), mib_int(5)}), MFD_SUCCESS);
        // The data is sized to all six columns so the col() lookups below and in group b find a
        // slot.
        row.data.resize(std::size(kColumns));
        *row.col(3) = mib_int(7);
        *row.col(4) = mib_int(8);
    }
    void TearDown() override {
        snmp_disable_calllog();
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, log_handler, nullptr, 1);
    }
    // Clearing rowreq_flags means any MFD_ROW_DIRTY seen afterwards was set by this commit alone.
    int commit(std::uint32_t flags) {
        row.column_set_flags = flags;
        row.rowreq_flags = 0;
        return onu_group_commit(row, kGroups);
    }
};

TEST_F(GroupCommitTest, WholeGroupsAreAppliedInOrderWithTheRowsPosition) {
    // The flags are given in reverse, yet the calls still follow kGroups order.
    EXPECT_EQ(commit(onu_column_flag(3) | onu_column_flag(2) | onu_column_flag(1) | onu_column_flag(0)),
              MFD_SUCCESS);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a@4", "b=7,8", "c"}));
    EXPECT_TRUE(row.rowreq_flags & MFD_ROW_DIRTY);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(GroupCommitTest, AGroupCarriedInPartSendsNothingAndTheOthersAreStillTried) {
    // Flag 1 is missing, so group b is carried only in part. Only its carried column b2 is logged,
    // while groups a and c still run.
    EXPECT_EQ(commit(onu_column_flag(0) | onu_column_flag(2) | onu_column_flag(3)), SNMP_ERR_GENERR);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a@4", "c"}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"testVoiceTable column b2 commit failed\n"}));
    EXPECT_FALSE(row.rowreq_flags & MFD_ROW_DIRTY);
}

TEST_F(GroupCommitTest, AFailedOperationLogsEachCarriedColumnOfItsGroup) {
    // A timeout logs both carried columns of group b in column order, then group c still runs.
    g_rc_b = ONU_RSP_TIMEOUT;
    EXPECT_EQ(commit(onu_column_flag(1) | onu_column_flag(2) | onu_column_flag(3)), SNMP_ERR_GENERR);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b=7,8", "c"}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"testVoiceTable column b1 commit failed\n",
                                               "testVoiceTable column b2 commit failed\n"}));
}

// A group whose setting's check sees the row's values whole: b1 + b2 at most 20, b2 not 9 (the
// state), checked before any group of the request is sent.
RuleResult b_rule(MibRowCtx& r, const OnuRowPos&, bool apply) {
    // The checks run whether `apply` is false (check only) or true. Worked examples: 12 + 9 = 21
    // exceeds 20, giving a range verdict; 3 + 9 = 12 passes that check, but b2 == 9 gives a state
    // verdict.
    const long b1 = r.col(3)->num, b2 = r.col(4)->num;
    if (b1 + b2 > 20) return rule_range("Bad value...");
    if (b2 == 9) return rule_state("b2 is in use");
    if (apply) g_calls.push_back("b=" + std::to_string(b1) + "," + std::to_string(b2));
    return apply && g_rc_b != ONU_RSP_OK ? rule_failed("Timeout...") : kRuleTaken;
}
const OnuCommitGroup kCheckedGroups[] = {
    kGroups[0],
    onu_rule_group<b_rule>(onu_column_flag(1) | onu_column_flag(2)),
};

TEST_F(GroupCommitTest, AGroupsCheckRefusesItsWholeRowBeforeAnyGroupIsSent) {
    const std::uint32_t all = onu_column_flag(0) | onu_column_flag(1) | onu_column_flag(2);
    auto commit_checked = [&](long b1, long b2) {
        *row.col(3) = mib_int(b1);
        *row.col(4) = mib_int(b2);
        row.column_set_flags = all;
        g_calls.clear();
        return onu_group_commit(row, kCheckedGroups);
    };
    // A range refusal maps to wrongValue and a state refusal to inconsistentValue. In both cases
    // g_calls stays empty, so not even group a was sent.
    EXPECT_EQ(commit_checked(12, 9), SNMP_ERR_WRONGVALUE);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(commit_checked(3, 9), SNMP_ERR_INCONSISTENTVALUE);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(commit_checked(3, 8), MFD_SUCCESS);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a@4", "b=3,8"}));
    g_rc_b = ONU_RSP_TIMEOUT;  // the device's refusal fails the request as before
    EXPECT_EQ(commit_checked(3, 8), SNMP_ERR_GENERR);
    EXPECT_TRUE(g_log.size() == 2);
    // Carried in part, the group is not checked: it fails as before.
    row.column_set_flags = onu_column_flag(2);
    *row.col(4) = mib_int(9);
    // With only flag 2 set, b_rule never sees b2 = 9. The group fails as a partly carried group
    // instead.
    EXPECT_EQ(onu_group_commit(row, kCheckedGroups), SNMP_ERR_GENERR);
}

TEST_F(GroupCommitTest, AColumnNoGroupTakesFails) {
    // Flag 4 ("loose") lies in no group's mask, so nothing is called and the column is logged by
    // its name.
    EXPECT_EQ(commit(onu_column_flag(4)), SNMP_ERR_GENERR);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(g_log, (std::vector<std::string>{"testVoiceTable column loose commit failed\n"}));
}

}  // namespace
