// The UNI settings whose rule depends on the ONU's form, against olt-sim's ONU 1-1-1 as a CTC
// ONU and as a vendor-extension ONU: the UNI mode's commands and the SNMP columns' checks give
// the same verdict, and a refusal sends nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "onu/vendor/tk_fixture.h"
#include "snmp/agent/table.h"
#include "snmp/agent/value.h"
#include "snmp/mib/modules.h"
#include "term.h"

namespace {

// A column's check step on the row of ONU 1-1-1's UNI 1.
struct Column {
    MibTableState state;
    const MibColumn* column = nullptr;
    std::vector<oid> index = {1, 1, 1, 1};

    Column(std::string_view table, std::string_view name) {
        const MibModule* m = mib_module_find(table);
        if (!m || !m->table) return;
        state.def = &m->table->def;
        for (const MibColumn& c : state.def->columns)
            if (name == c.name) column = &c;
    }
    int check(long v) {
        MibRowCtx row{};
        row.table = &state;
        row.oid_idx.oids = index.data();
        row.oid_idx.len = index.size();
        return column->check_value(row, mib_int(v));
    }
};

class UniRulesCli : public TkTest {
protected:
    void put(bool vendor) {
        put_online_as(vendor);
        term = std::make_unique<Term>(false);
        ASSERT_EQ(term->run("olt 1"), "");
        ASSERT_EQ(term->run("onu 1"), "");
        ASSERT_EQ(term->run("uni 1"), "");
    }
    void TearDown() override {
        term.reset();
        TkTest::TearDown();
    }
    // Whether the line was taken; a refusal's silent code reaches Term's report as "Bad command".
    bool taken(const std::string& line) {
        const std::string out = term->run(line);
        return out.find("Bad") == std::string::npos && out.find("Error") == std::string::npos;
    }
    std::unique_ptr<Term> term;
};
INSTANTIATE_TEST_SUITE_P(Unix, UniRulesCli, testing::Values(LinkKind::Unix), link_name);

// A vendor-extension ONU's aging time comes back through its `bridge age-time` line: 286 s at
// most, whichever command or object sets it; a CTC ONU's longer time comes back through
// `ctc mac-aging-time`.
TEST_P(UniRulesCli, TheAgingTimeFollowsTheOnusForm) {
    Column age("onuUniPortTable", "uniPortMacAgeTime");
    ASSERT_TRUE(age.column && age.column->check_value);
    for (bool vendor : {false, true}) {
        put(vendor);
        const char* form = vendor ? " vendor" : " CTC";
        EXPECT_TRUE(taken("bridge age-time 286")) << form;
        EXPECT_EQ(age.check(286), 0) << form;
        const std::uint64_t before = requests();
        EXPECT_EQ(taken("ctc mac-aging-time 287"), !vendor) << form;
        EXPECT_EQ(age.check(287), vendor ? SNMP_ERR_WRONGVALUE : 0) << form;
        EXPECT_EQ(requests() - before, vendor ? 0u : 1u) << form;
        term.reset();
        ASSERT_EQ(cmd("onu del 0 1"), "ok");
    }
}

}  // namespace
