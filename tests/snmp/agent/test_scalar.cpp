// The scalar group engine in the running agent, with a group of the tests'
// own under .1.3.6.1.4.1.47163.1.3.99.10.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "harness.h"
#include "snmp/agent/scalar.h"

using namespace qeltest;

namespace {

// Instance addresses are built by appending ".sub.0" to this string, which matches group_oid
// below.
const std::string G = ".1.3.6.1.4.1.47163.1.3.99.10";

std::string g_text = "first";       // testText: "fail" fails in the action step
std::uint32_t g_addr = 0x0A000001;  // testAddr, host order
// Atomic because the test polls it through wait_until while later() sets it from the agent side.
std::atomic<bool> g_later{false};
std::atomic<long> g_later_at_ms{0};

// Uses the steady clock so that differences between readings, such as the scheduling delay checked
// below, are not moved by wall-clock changes.
long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int testText_get(MibValue& v) {
    v = mib_str(g_text);
    return 0;
}
// A value of "fail" passes the type and text checks but is refused here, so the tests can make a
// request fail after other bindings were already acted on.
int testText_set(const MibValue& v) {
    if (v.str == "fail") return SNMP_ERR_COMMITFAILED;
    g_text = v.str;
    return 0;
}
// Always answers genError; it serves testBroken and also makes testAppend unreadable.
int testBroken_get(MibValue&) { return SNMP_ERR_GENERR; }
int testAddr_get(MibValue& v) {
    v = mib_ip(g_addr);
    return 0;
}
int testAddr_set(const MibValue& v) {
    g_addr = mib_ip_of(v);
    return 0;
}
void later() {
    g_later_at_ms = now_ms();
    g_later = true;
}
// The test below expects later() to run no sooner than 900 ms after the request was sent and only
// after the answer arrived.
int testLater_set(const MibValue&) {
    mib_run_later(1, later);
    return 0;
}

// testSecret reads empty; its stored value is kept through `keep`.
std::string g_secret = "hidden";
int testSecret_get(MibValue& v) {
    v = mib_str("");
    return 0;
}
// Returns the real stored value where get shows an empty one; the tests expect g_secret to be back
// at "hidden" after a failed request.
int testSecret_keep(MibValue& v) {
    v = mib_str(g_secret);
    return 0;
}
int testSecret_set(const MibValue& v) {
    g_secret = v.str;
    return 0;
}
// testOperate: an operation (commit step); 0 and 9 fail, others count.
std::atomic<int> g_operations{0};
// Marked as an operation below, so it is run in the commit step; the tests expect both refusals to
// be answered as commitFailed.
int testOperate_set(const MibValue& v) {
    if (v.num == 0) return SNMP_ERR_COMMITFAILED;
    if (v.num == 9) return SNMP_ERR_GENERR;
    ++g_operations;
    return 0;
}

// testAppend: a value that cannot be read before it is first set.
long g_append = 0;
int testAppend_set(const MibValue& v) {
    g_append = v.num;
    return 0;
}

const oid group_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 99, 10};
// Entries are not in sub order (9 comes before 4), yet a walk must visit 1, 4 and 5 in that order.
// testEmpty has no get, so it answers No Such Instance and a walk skips it.
const MibScalar group_objects[] = {
    {.sub = 1, .name = "testText", .type = ASN_OCTET_STR, .get = testText_get, .check = mib_cfg_text_check,
     .set = testText_set},
    {.sub = 2, .name = "testEmpty", .type = ASN_INTEGER},
    {.sub = 9, .name = "testBroken", .type = ASN_INTEGER, .get = testBroken_get},
    {.sub = 4, .name = "testAddr", .type = ASN_IPADDRESS, .get = testAddr_get, .set = testAddr_set},
    {.sub = 5, .name = "testFixed", .type = ASN_GAUGE, .get = mib_fixed<38>, .set = testLater_set},
    {.sub = 6, .name = "testSecret", .type = ASN_OCTET_STR, .get = testSecret_get, .set = testSecret_set,
     .keep = testSecret_keep},
    {.sub = 7, .name = "testOperate", .type = ASN_INTEGER, .get = mib_fixed<0>, .set = testOperate_set,
     .operation = true},
    {.sub = 8, .name = "testAppend", .type = ASN_INTEGER, .get = testBroken_get, .set = testAppend_set},
};

// Registered through agent.extra_init in SetUp, which runs before the agent starts.
void init_testGroup() { mib_scalar_group_init({"testGroup", group_oid, group_objects}); }

struct ScalarTest : ::testing::Test {
    InProcessAgent agent;
    // The globals outlive each test, so they are reset before the agent starts and can call into
    // them.
    void SetUp() override {
        g_text = "first";
        g_addr = 0x0A000001;
        g_secret = "hidden";
        g_operations = 0;
        g_append = 0;
        g_later = false;
        g_later_at_ms = 0;
        agent.extra_init = init_testGroup;
        ASSERT_TRUE(agent.start(test_conf()));
    }
    void TearDown() override {
        // The agent is stopped before its root directory is removed.
        agent.stop();
        std::filesystem::remove_all(agent.root);
    }
    std::string get(const std::string& o) { return agent.get("garnet", o); }
    std::string set(std::vector<std::string> args) { return agent.set("lantern", std::move(args)); }
};

} // namespace

TEST_F(ScalarTest, GetAnswersTheApplicationsCurrentValue) {
    EXPECT_EQ(get(G + ".1.0"), G + ".1.0 = STRING: \"first\"\n");
    EXPECT_EQ(get(G + ".4.0"), G + ".4.0 = IpAddress: 10.0.0.1\n");
    EXPECT_EQ(get(G + ".5.0"), G + ".5.0 = Gauge32: 38\n");
    // With no get function, the object has no instance to answer.
    EXPECT_NE(get(G + ".2.0").find("No Such Instance"), std::string::npos);
    EXPECT_NE(get(G + ".9.0").find("genError"), std::string::npos);
    // Only the .0 instance exists; a walk visits the objects in order and
    // passes over one without a value.
    EXPECT_NE(get(G + ".1.1").find("No Such Instance"), std::string::npos);
    // The walk only checks relative positions, so other output in it does not matter.
    std::string walk = agent.walk("garnet", G);
    EXPECT_LT(walk.find(G + ".1.0 ="), walk.find(G + ".4.0 ="));
    EXPECT_LT(walk.find(G + ".4.0 ="), walk.find(G + ".5.0 ="));
    EXPECT_NE(walk.find(G + ".5.0 ="), std::string::npos);
    EXPECT_EQ(walk.find(G + ".2.0"), std::string::npos);
}

TEST_F(ScalarTest, SetChecksTypeAndValueBeforeAnythingIsApplied) {
    EXPECT_NE(set({G + ".1.0", "s", "second"}).find("STRING: \"second\""), std::string::npos);
    EXPECT_EQ(g_text, "second");
    EXPECT_NE(set({G + ".4.0", "a", "192.0.2.9"}).find("IpAddress: 192.0.2.9"), std::string::npos);
    EXPECT_EQ(g_addr, 0xC0000209u);

    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{G + ".1.0", "i", "5"}, "wrongType"},
        {{G + ".1.0", "s", "a\"b"}, "wrongValue"},
        {{G + ".1.0", "s", "fail"}, "commitFailed"},
        {{G + ".9.0", "i", "1"}, "notWritable"},
        // One refused binding: the other one is not applied either.
        {{G + ".4.0", "a", "10.9.9.9", G + ".1.0", "x", "0A"}, "wrongValue"},
    };
    // The first three cases fail in different steps: type, value check and action. The last case
    // has a valid first binding, so the whole request must be refused.
    for (const Case& c : cases) {
        std::string out = set(c.args);
        EXPECT_NE(out.find(std::string("Reason: ") + c.reason), std::string::npos) << c.args[0] << ": " << out;
    }
    // Neither global may change from any refused request, so both still hold the values from the
    // two successful sets.
    EXPECT_EQ(g_text, "second");
    EXPECT_EQ(g_addr, 0xC0000209u);
}

TEST_F(ScalarTest, RunLaterRunsOnTheAgentAfterTheAnswer) {
    long sent = now_ms();
    // The answer carries the value that was set, not the fixed 38 that get returns.
    std::string out = set({G + ".5.0", "u", "1"});
    long answered = now_ms();
    EXPECT_NE(out.find("Gauge32: 1"), std::string::npos) << out;
    EXPECT_FALSE(g_later);
    ASSERT_TRUE(wait_until([] { return g_later.load(); }, 5000));
    EXPECT_GE(g_later_at_ms - sent, 900);
    EXPECT_GT(g_later_at_ms.load(), answered);
}

TEST_F(ScalarTest, ARequestFailingAnywhereChangesNothing) {
    g_text = "first";
    g_addr = 0x0A000001;
    g_secret = "hidden";
    g_operations = 0;
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        // Failing in the action step, after or before the others' actions.
        {{G + ".4.0", "a", "10.9.9.9", G + ".6.0", "s", "shown", G + ".1.0", "s", "fail"}, "commitFailed"},
        {{G + ".1.0", "s", "fail", G + ".6.0", "s", "shown", G + ".4.0", "a", "10.9.9.9"}, "commitFailed"},
        // An operation failing in the commit step, alone or with others.
        {{G + ".7.0", "i", "0"}, "commitFailed"},
        {{G + ".7.0", "i", "9"}, "commitFailed"},  // genErr there answers commitFailed
        {{G + ".6.0", "s", "shown", G + ".7.0", "i", "0", G + ".4.0", "a", "10.9.9.9"}, "commitFailed"},
    };
    for (const Case& c : cases) {
        std::string out = set(c.args);
        EXPECT_NE(out.find(std::string("Reason: ") + c.reason), std::string::npos) << out;
        EXPECT_EQ(g_text, "first") << out;
        EXPECT_EQ(g_addr, 0x0A000001u) << out;
        EXPECT_EQ(g_secret, "hidden") << out;
    }
    // A value not readable yet is set all the same.
    EXPECT_NE(set({G + ".8.0", "i", "7"}).find("INTEGER: 7"), std::string::npos);
    EXPECT_EQ(g_append, 7);
    // An operation runs once the others were applied.
    EXPECT_NE(set({G + ".7.0", "i", "1", G + ".6.0", "s", "shown"}).find("INTEGER: 1"), std::string::npos);
    EXPECT_EQ(g_secret, "shown");
    EXPECT_EQ(g_operations, 1);
}
