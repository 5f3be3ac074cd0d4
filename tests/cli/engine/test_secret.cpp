// The secret mask of command lines, and the history that keeps lines masked.
#include "cli/engine/cli_secret.h"
#include "harness.h"

namespace {

TEST(SecretMask, MasksTheSecretOfEveryCommandOfTheTable) {
    const struct {
        const char* line;
        const char* shown;
    } cases[] = {
        {"system snmp community read-write Sup3rS3cret extra", "system snmp community read-write ********"},
        {"sys sn com read-only \"ro#pub\"", "sys sn com read-only ********"},
        {"auth ctc-mode add-loid LOID0001 password sekret12 \r\n", "auth ctc-mode add-loid LOID0001 password ********"},
        {"auth ctc-mode add-loid LOID0001 \r\n", "auth ctc-mode add-loid LOID0001"},
        {"auth ctc-mode delete-loid abc pw1", "auth ctc-mode delete-loid abc ********"},
        {"ctc mng-snmp v2c 1.2.3.4 162 161 rdc wrc", "ctc mng-snmp v2c 1.2.3.4 162 161 ********"},
        {"ctc sip acc user pw", "ctc sip acc user ********"},
        {"  ctc  sip-user-config acc \"u s\" 'p w' more", "ctc sip-user-config acc \"u s\" ********"},
        {"ctc v g pppoe pap u p", "ctc v g pppoe pap u ********"},
        {"\"ctc\" 'sip-user-config' acc user pw", "\"ctc\" 'sip-user-config' acc user ********"},
        // Not a command of the table, or no secret given: as it is.
        {"ctc voip global-config pppoe pap u", "ctc voip global-config pppoe pap u"},
        {"ctc sip-user-configx a b c", "ctc sip-user-configx a b c"},
        {"description abc def", "description abc def"},
        {"\"\" sip-user-config a b c", "\"\" sip-user-config a b c"},
    };
    for (const auto& c : cases) EXPECT_EQ(CLI_SecretMasked(c.line), c.shown) << c.line;
}

TEST_F(EngineTest, HistoryKeepsTheLineMasked) {
    Terminal t;
    t.run("auth ctc-mode add-loid LOID0002 password hist9secret");
    t.run("timeout 3");
    t.take();
    ASSERT_EQ(t.run("history"), 0);
    EXPECT_EQ(t.take(),
              "   1 auth ctc-mode add-loid LOID0002 password ********\r\n"
              "   2 timeout 3\r\n"
              "   3 history\r\n");
}

}  // namespace
