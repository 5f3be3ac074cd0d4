// The switch file's IPTV sections: the lines an IPTV set gives, and their
// replay on a fresh switch giving the same sections back.
#include <gtest/gtest.h>

#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/switch/iptv_fixture.h"
#include "switch/iptv.h"

namespace {

// These lines create the VLANs the IPTV lines name. Every replay here starts with them, since a
// multicast VLAN is refused without its VLAN.
const std::string& kVlans = kIptvVlans;

class IptvSave : public IptvSwitch {
protected:
    // The memory manager is shut down, OCB is reinitialised (asserting 0) and the command root
    // node is cleared, all before fresh_switch, so each test runs on a switch set up after that
    // reset.
    void SetUp() override {
        IptvSwitch::SetUp();
        MemMgr_Shutdown();
        ASSERT_EQ(OCB_Init(nullptr), 0);
        CLI_DB_SetRootNode(nullptr);
        fresh_switch();
    }
};

TEST_F(IptvSave, AnIptvSetIsWrittenAndReplayedToTheSameSections) {
    EXPECT_EQ(sections(), "");
    // A replay returns 0 when every line is taken. Some lists are typed out of order (preview
    // index 2 before 1, member 3 before 1, router port before the unknown-multicast policy) to
    // show which order the sections keep.
    ASSERT_EQ(replay(kVlans +
                     "igmp mode snooping\r\n"
                     "multicast-vlan 100\r\n"
                     "igmp router-port ge2\r\n"
                     "igmp multicast-unknown policy discard\r\n"
                     "igmp match group ip 239.3.0.1 to-ip 239.3.0.5\r\n"
                     "igmp match group ip 239.4.0.1 to-ip 239.4.0.1\r\n"
                     "igmp program add program-index 1 ip 239.1.1.1\r\n"
                     "igmp program add program-index 2 range ip 239.2.0.1 to-ip 239.2.0.9\r\n"
                     "exit\r\n"
                     "btv\r\n"
                     "igmp user add user-index 1 pon 1 ont 1 vlan 35\r\n"
                     "igmp user add user-index 3 pon 2 ont 3 vlan 36 auth 4\r\n"
                     "igmp preview disable\r\n"
                     "igmp preview auto-reset-time 1:2:5\r\n"
                     "igmp preview-profile add preview-index 2 duration 60 interval 30 count 3\r\n"
                     "igmp preview-profile add preview-index 1 duration 90 interval 20 count 2\r\n"
                     "igmp profile add profile-index 5\r\n"
                     "igmp profile profile-index 5 add program-index 1 watch\r\n"
                     "igmp profile profile-index 5 add program-index 2 preview 2\r\n"
                     "igmp profile add profile-index 6\r\n"
                     "igmp profile profile-index 6 add program-index 1 forbidden\r\n"
                     "igmp profile profile-index 6 add program-index 2 preview\r\n"
                     "igmp control bind user-index 1 profile-index 5\r\n"
                     "igmp control bind user-index 3 profile-index 6\r\n"
                     "exit\r\n"
                     "multicast-vlan 100\r\n"
                     "igmp member user-index 3\r\n"
                     "igmp member user-index 1\r\n"
                     "exit\r\n"),
              0);
    std::string text = sections();
    // Each fragment must appear whole. User 1 was typed with no max-program and is written with
    // no-auth 8. The policy line comes before the router port whatever order they were typed in.
    // Members keep the order they were added, 3 then 1. A preview entry with no profile is written
    // as a bare preview.
    for (const char* line : {"btv\r\nigmp user add user-index 1 pon 1 ont 1 vlan 35 no-auth 8\r\n"
                             "igmp user add user-index 3 pon 2 ont 3 vlan 36 auth 4\r\nexit\r\n",
                             "multicast-vlan 100\r\nigmp multicast-unknown policy discard\r\n"
                             "igmp router-port ge2\r\n",
                             "igmp program add program-index 1 ip 239.1.1.1\r\n",
                             "igmp program add program-index 2 range ip 239.2.0.1 to-ip 239.2.0.9\r\n",
                             "igmp member user-index 3\r\nigmp member user-index 1\r\nexit\r\n",
                             "igmp preview disable\r\nigmp preview auto-reset-time 1:2:5\r\n",
                             "igmp profile profile-index 5 add program-index 2 preview 2\r\n",
                             "igmp profile profile-index 6 add program-index 2 preview\r\n",
                             "igmp control bind user-index 1 profile-index 5\r\n"
                             "igmp control bind user-index 3 profile-index 6\r\nexit\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    // A restart: the sections replayed on a fresh switch (after the VLANs and
    // the IGMP mode the switch sections give) write the same text.
    fresh_switch();
    EXPECT_EQ(sections(), "");
    // The sections hold neither the VLANs nor the IGMP mode line, so both are replayed ahead of
    // them.
    ASSERT_EQ(replay(kVlans + "igmp mode snooping\r\n" + text), 0);
    EXPECT_EQ(sections(), text);  // every list in its order
}

// A multicast VLAN with no program or member still writes its enter and exit lines, and with no
// user no btv block is written.
TEST_F(IptvSave, AnEmptyMulticastVlanWritesItsBlockAndNoUserNoFirstBtvBlock) {
    ASSERT_EQ(replay(kVlans + "multicast-vlan 100\r\nexit\r\n"), 0);
    EXPECT_EQ(sections(), "multicast-vlan 100\r\nexit\r\n");
}

TEST_F(IptvSave, StatesNoCommandSetsWriteNoLineTheReplayWouldRefuse) {
    ASSERT_EQ(replay(kVlans + "multicast-vlan 100\r\nexit\r\n"), 0);
    // This state is set directly rather than by commands: a byte pair for VLAN 100 and a user on
    // uplink port 21.
    gMvlan[100] = IptvMvlanByte{1, 1};                              // match mode, IGMP mode
    ASSERT_EQ(qelIptvUserList(21, 0, 35, 7, 0, 8, IPTV_OP_ADD), 0);  // a user on an uplink
    const std::string text = sections();
    // Neither setting shows in the text, so only the VLAN block is written.
    EXPECT_EQ(text, "multicast-vlan 100\r\nexit\r\n");
    fresh_switch();
    // Replaying that text on a fresh switch must be taken whole, so no written line is one the
    // replay refuses.
    EXPECT_EQ(replay(kVlans + text), 0);
}

}  // namespace
