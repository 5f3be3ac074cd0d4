// The switch ACL command actions: creating a run of ACLs up to the list's
// limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/olt/term.h"
#include "cli/switch/cli_acl.h"
#include "switch/acl.h"

namespace {

// The list holds 513 ACLs. A run that crosses the limit stops at the first
// ACL that cannot be made: one failure line, the count of those made, nothing
// created after it.
TEST(AclAdd, ARunStopsAtTheFirstAclTheListCannotTake) {
    Term t;
    ASSERT_EQ(qelCliSwAclAdd(t.s, 1, 512), 0);
    ASSERT_EQ(t.take(), "  Create 512 ACL(s) success\r\n");
    EXPECT_EQ(qelCliSwAclAdd(t.s, 600, 603), 0);
    EXPECT_EQ(t.take(), "  Create ACL 601 fail\r\n  Create 1 ACL(s) success\r\n");
    EXPECT_EQ(qelSwAclListNodeCnt(), 513);
    EXPECT_EQ(qelSwAclListNodeFind(600, nullptr), 0);
    for (std::uint16_t id : {601, 602, 603}) EXPECT_NE(qelSwAclListNodeFind(id, nullptr), 0) << id;
}

}  // namespace
