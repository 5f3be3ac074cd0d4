// IPTV controllable multicast: the checks the commands make, the edits and
// the snapshot readers; the join control in CTC mode against olt-sim's ONU
// (the multicast control OAM it receives), the watch and preview timers; and
// edits racing reports, leaves and the timer pass.
#include <atomic>
#include <cstdlib>
#include <thread>

#include "igmp_fixture.h"
#include "onu/core/oam_fixture.h"

namespace {

constexpr std::uint32_t kProgFirst = ip4(239, 1, 2, 0);
constexpr std::uint32_t kProgLast = ip4(239, 1, 2, 255);
constexpr std::uint32_t kChannel = ip4(239, 1, 2, 3);

// ---- Checks, edits, readers ----

using IptvLists = IgmpTest;

TEST_F(IptvLists, CheckCodesFollowTheTables) {
    // A step's label for the failure message, its call, and the code it must return.
    struct Step {
        const char* what;
        std::function<int()> call;
        int want;
    };
    // Steps run in order and each sees what earlier ones built, so moving one changes its expected
    // code; qelIptvUserList takes port, ONT, VLAN, user index, authority, maximum programs and
    // operation.
    const Step steps[] = {
        {"unknown operation", [] { return qelIptvCheckProgram(7, 1); }, IPTV_E_OPERATION},
        {"program 4 is new", [] { return qelIptvCheckProgram(IPTV_OP_ADD, 4); }, IPTV_OK},
        {"add program 4", [] { return qelProgramList(kProgFirst, kProgLast, 4, IPTV_OP_ADD, 100); }, 0},
        {"program 4 again", [] { return qelIptvCheckProgram(IPTV_OP_ADD, 4); }, IPTV_E_PROGRAM_EXISTS},
        {"delete program 9", [] { return qelIptvCheckProgram(IPTV_OP_DEL, 9); }, IPTV_E_PROGRAM_INDEX_MISSING},
        {"add user 1", [] { return qelIptvUserList(17, 1, 35, 1, 1, 2, IPTV_OP_ADD); }, 0},
        {"same port, ONT, VLAN", [] { return qelIptvCheckUser(IPTV_OP_ADD, 17, 1, 35, 5); }, IPTV_E_USER_SAME},
        {"index used", [] { return qelIptvCheckUser(IPTV_OP_ADD, 18, 1, 35, 1); }, IPTV_E_USER_INDEX_USED},
        {"modify user 3", [] { return qelIptvCheckUser(IPTV_OP_MODIFY, 0, 0, 0, 3); }, IPTV_E_NO_USER_INDEX},
        {"member of no user", [] { return qelCheckIptvMvlanMember(3, 100, IPTV_OP_ADD); }, IPTV_E_NO_USER},
        {"member", [] { return qelIptvMvlanMember(1, 100, IPTV_OP_ADD); }, 0},
        {"member again", [] { return qelCheckIptvMvlanMember(1, 100, IPTV_OP_ADD); }, IPTV_E_USER_INDEX_USED},
        {"VLAN 100 in use", [] { return qelCheckMulvlanDel(100); }, IPTV_E_MVLAN_IN_USE},
        {"VLAN 200 free", [] { return qelCheckMulvlanDel(200); }, IPTV_OK},
        {"user in use", [] { return qelIptvCheckUser(IPTV_OP_DEL, 0, 0, 0, 1); }, IPTV_E_USER_IN_USE},
        {"entry of no profile", [] { return qelIptvCheckProfileMember(IPTV_OP_ADD, 4, 1, 1, 32); },
         IPTV_E_PROFILE_MISSING},
        {"add profile 1", [] { return qelIptvProfileIndex(1, IPTV_OP_ADD); }, 0},
        {"profile 1 again", [] { return qelIptvCheckProfileIndex(IPTV_OP_ADD, 1); }, IPTV_E_PROFILE_EXISTS},
        {"delete profile 2", [] { return qelIptvCheckProfileIndex(IPTV_OP_DEL, 2); }, IPTV_E_PROFILE_INDEX_MISSING},
        {"entry of no program", [] { return qelIptvCheckProfileMember(IPTV_OP_ADD, 5, 1, 1, 32); },
         IPTV_E_PROGRAM_MISSING},
        {"preview of no preview profile", [] { return qelIptvCheckProfileMember(IPTV_OP_ADD, 4, 1, 2, 3); },
         IPTV_E_PREVIEW_MISSING},
        {"add entry", [] { return qelIptvProfileMember(1, 4, IPTV_OP_ADD, IPTV_RIGHT_WATCH, 32); }, 0},
        {"entry again", [] { return qelIptvCheckProfileMember(IPTV_OP_ADD, 4, 1, 1, 32); }, IPTV_E_PROGRAM_EXISTS},
        {"same right", [] { return qelIptvCheckProfileMember(IPTV_OP_MODIFY, 4, 1, 1, 32); }, IPTV_E_SAME_RIGHT},
        {"bind no user", [] { return qelIptvCheckcontrol(IPTV_OP_ADD, 9, 1); }, IPTV_E_NO_USER},
        {"bind no profile", [] { return qelIptvCheckcontrol(IPTV_OP_ADD, 1, 2); }, IPTV_E_PROFILE_MISSING},
        {"bind", [] { return qelIptvControlAdd(1, 1); }, 0},
        {"bind again", [] { return qelIptvCheckcontrol(IPTV_OP_ADD, 1, 1); }, IPTV_E_USER_BOUND},
        {"unbind other", [] { return qelIptvCheckcontrol(IPTV_OP_DEL, 1, 2); }, IPTV_E_NO_BINDING},
        {"profile in use", [] { return qelIptvCheckProfileIndex(IPTV_OP_DEL, 1); }, IPTV_E_PROFILE_IN_USE},
        {"program in use", [] { return qelIptvCheckProgram(IPTV_OP_DEL, 4); }, IPTV_E_PROGRAM_IN_USE},
        {"programs in use", [] { return qelIptvCheckProgram(IPTV_OP_DEL_ALL, 0); }, IPTV_E_PROGRAM_IN_USE},
        {"preview 1 new", [] { return qelIptvCheckPreviewProfile(IPTV_OP_ADD, 1); }, IPTV_OK},
        {"add preview 1", [] { return qelIptvPreviewProfile(10, 20, 2, 1, IPTV_OP_ADD); }, 0},
        {"preview 1 again", [] { return qelIptvCheckPreviewProfile(IPTV_OP_ADD, 1); }, IPTV_E_PREVIEW_EXISTS},
        {"delete preview 2", [] { return qelIptvCheckPreviewProfile(IPTV_OP_DEL, 2); }, IPTV_E_PREVIEW_MISSING},
        {"preview entry", [] {
             // Program 5 covers the nine addresses just past program 4's range; its preview entry
             // names preview profile 1, putting that profile in use.
             qelProgramList(kProgLast + 1, kProgLast + 9, 5, IPTV_OP_ADD, 100);
             return qelIptvProfileMember(1, 5, IPTV_OP_ADD, IPTV_RIGHT_PREVIEW, 1);
         }, 0},
        {"preview 1 in use", [] { return qelIptvCheckPreviewProfile(IPTV_OP_DEL, 1); }, IPTV_E_PREVIEW_IN_USE},
        // The program's range changed by a delete and re-add: no longer in use.
        {"unbind", [] { return qelIptvControlDel(1, 1); }, 0},
        {"re-add program 4", [] {
             // Program 4 is deleted and re-added with a narrower range before user 1 is bound to
             // profile 1 again.
             qelProgramList(0, 0, 4, IPTV_OP_DEL, 0);
             qelProgramList(kProgFirst, kProgFirst + 9, 4, IPTV_OP_ADD, 100);
             return qelIptvControlAdd(1, 1);
         }, 0},
        {"program 4 free", [] { return qelIptvCheckProgram(IPTV_OP_DEL, 4); }, IPTV_OK},
    };
    for (const Step& s : steps) EXPECT_EQ(s.call(), s.want) << s.what;
}

TEST_F(IptvLists, EditsAndReaders) {
    // A membership removal takes the newer of the user's two.
    qelIptvUserList(17, 1, 35, 7, 0, 4, IPTV_OP_ADD);
    qelIptvMvlanMember(7, 100, IPTV_OP_ADD);
    qelIptvMvlanMember(7, 200, IPTV_OP_ADD);
    qelIptvMvlanMember(7, 100, IPTV_OP_DEL);
    IptvMvlanMemberRec m[4];
    int n = 0;
    // Mode 1 reads all memberships; the survivor is VLAN 100, though 100 was the VLAN named in the
    // delete.
    ASSERT_EQ(copyIptvMvlanMember(m, 4, &n, 1, 0), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(m[0].mvlan, 100);
    // A preview entry without a preview profile: 120 s, 8, 120 s.
    qelProgramList(kProgFirst, kProgLast, 4, IPTV_OP_ADD, 100);
    qelIptvProfileIndex(1, IPTV_OP_ADD);
    qelIptvProfileMember(1, 4, IPTV_OP_ADD, IPTV_RIGHT_PREVIEW, 40);
    IptvProfileEntryRec e[2];
    ASSERT_EQ(copyIptvProfile(e, 2, &n, 1), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(e[0].duration, 120);
    EXPECT_EQ(e[0].count, 8);
    EXPECT_EQ(e[0].interval, 120);
    // A profile index without entries gives 0 records with a 0 return.
    EXPECT_EQ(copyIptvProfile(e, 2, &n, 9), 0);
    EXPECT_EQ(n, 0);
    // Binding copies the profile's entries into control programs.
    ASSERT_EQ(qelIptvControlAdd(7, 1), 0);
    IptvControlDataRec d[2];
    ASSERT_EQ(copyIptvControlData(d, 2, &n, 7), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(d[0].right, IPTV_RIGHT_PREVIEW);
    EXPECT_EQ(d[0].first, kProgFirst);
    // Users: authority and maximum reach memberships and control programs.
    qelIptvUserList(0, 0, 0, 7, 1, 9, IPTV_OP_MODIFY_MAX);
    EXPECT_EQ(gIptvMemberList->maxPrograms, 9);
    EXPECT_EQ(gIptvControlList->programs->maxPrograms, 9);
    IptvUserRec u[1];
    // Mode 2 selects the user by index 7; a null buffer below returns 1.
    ASSERT_EQ(copyIptvUser(u, 1, &n, 2, 7), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(u[0].maxPrograms, 9);
    EXPECT_EQ(copyIptvUser(nullptr, 1, &n, 1, 0), 1);
    // Multicast VLAN slots: no second slot, -1 when all 256 are used.
    EXPECT_EQ(qelMulvlanAdd(100), 0);
    // Adding a VLAN already present returns 0 without taking a slot, so 255 more fill all 256.
    EXPECT_EQ(qelMulvlanAdd(100), 0);
    for (int v = 1; v < 256; ++v) ASSERT_EQ(qelMulvlanAdd(std::uint16_t(1000 + v)), 0);
    EXPECT_EQ(qelMulvlanAdd(3000), -1);
    EXPECT_EQ(qelMulvlanDel(100), -1);
    EXPECT_EQ(qelMulvlanAdd(3000), 0);
    // Hours, minutes and seconds are stored as seconds since midnight.
    EXPECT_EQ(qelIptvPreviwTimeSet(7, 5, 9), 0);
    EXPECT_EQ(qelIptvPreviwTimeGet(), 7u * 3600 + 5 * 60 + 9);
    // Operation 9 is unknown and refused with 1.
    EXPECT_EQ(qelIptvProfileMember(1, 4, 9, 1, 32), 1);
    // The flush runs with qelIgmpMutex held; afterward all four list heads are null.
    std::lock_guard g(qelIgmpMutex);
    EXPECT_EQ(iptvTableFlush(), 0);
    EXPECT_EQ(gIptvUserList, nullptr);
    EXPECT_EQ(gIptvControlList, nullptr);
    EXPECT_EQ(gIptvProfileList, nullptr);
    EXPECT_EQ(gIptvProgramList, nullptr);
}

TEST(IptvOam, TheFrameCarriesTheEntry) {
    std::uint8_t f[IPTV_OAM_LEN];
    // The add frame for user VLAN 35, multicast VLAN 100 and kChannel; bytes 29 to 38 are the part
    // that depends on the entry.
    iptv_oam_build(f, 0, true, 35, 100, kChannel);
    const Bytes tail(f + 29, f + 39);
    EXPECT_EQ(tail, (Bytes{0x00, 0x23, 0x00, 0x64, 0x01, 0x00, 0x5E, 0x01, 0x02, 0x03}));
    const Bytes head(f + 12, f + 29);
    EXPECT_EQ(head, (Bytes{0x88, 0x09, 0x03, 0x00, 0x50, 0xFE, 0x11, 0x11, 0x11, 0x03, 0xC7, 0x00, 0x44, 13, 1, 1, 1}));
    // With false the add flag at byte 26 is 0, the value delete frames carry in the join tests.
    iptv_oam_build(f, 2, false, 35, 100, kChannel);
    EXPECT_EQ(f[26], 0);
}

// ---- Join control against olt-sim's ONU ----

class IptvJoin : public OamTest {
protected:
    void SetUp() override {
        OamTest::SetUp();
        // If the base fixture skipped or failed, no IGMP setup is attempted.
        if (IsSkipped() || HasFatalFailure()) return;
        // This fixture derives from OamTest, so the switch-side IGMP setup is done here.
        igmp_switch_setup();
        online(0, 0, 1);
        // Mode 0 makes an ONU not controllable (see RefusedJoinsSendNothing); here mode 1 is set.
        onu_igmp_mode(0, 0, 1);
        ASSERT_EQ(kpx_igmpsnooping_set(1), 0);
        ASSERT_EQ(qelIgmpModeSet(IGMP_MODE_CTC), 0);
        ASSERT_EQ(qelIgmpRouterPort(1, 100, 21), 0);
        // Program 1 spans kProgFirst to kProgLast on VLAN 100; user 1 is port 17, ONT 1, VLAN 35,
        // with authority and 4 programs; profile 1 stays empty until bind.
        ASSERT_EQ(qelProgramList(kProgFirst, kProgLast, 1, IPTV_OP_ADD, 100), 0);
        ASSERT_EQ(qelIptvUserList(17, 1, 35, 1, 1, 4, IPTV_OP_ADD), 0);
        ASSERT_EQ(qelIptvProfileIndex(1, IPTV_OP_ADD), 0);
        clear_sent();
    }
    void TearDown() override {
        // The port sink is cleared before the OAM fixture tears down its link.
        soc_sim_port_sink_set(nullptr);
        OamTest::TearDown();
    }
    // Puts program 1 into profile 1 with the given right and preview value, then binds user 1 to
    // profile 1.
    void bind(std::uint8_t right, std::uint16_t preview = 32) {
        ASSERT_EQ(qelIptvProfileMember(1, 1, IPTV_OP_ADD, right, preview), 0);
        ASSERT_EQ(qelIptvControlAdd(1, 1), 0);
    }
    // Reports go to the group and leaves to all-routers, both from port 17 LLID 1 on user VLAN 35.
    static void report(std::uint32_t g) { from_pon(17, 1, igmp_frame(igmp_v2(0x16, g), g, 35)); }
    static void leave(std::uint32_t g) { from_pon(17, 1, igmp_frame(igmp_v2(0x17, g), IGMP_ALL_ROUTERS, 35)); }
    // The multicast control frames the ONU received, in order.
    std::vector<Bytes> oams() {
        std::vector<Bytes> out;
        // Keeps frames with the bytes at 22 to 24 that iptv_oam_build writes there; the size check
        // guards the indexing.
        for (const auto& f : received(0, 1))
            if (f.size() >= 26 && f[22] == 0xC7 && f[23] == 0x00 && f[24] == 0x44) out.push_back(f);
        return out;
    }
    std::size_t settle(std::size_t n) {
        // Polls up to 200 times 10 ms for n frames, then waits 50 ms more so a surplus frame is
        // counted; the result may be below or above n.
        for (int i = 0; i < 200 && oams().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return oams().size();
    }
};
INSTANTIATE_TEST_SUITE_P(Unix, IptvJoin, testing::Values(LinkKind::Unix), link_name);

TEST_P(IptvJoin, AWatchedProgramIsAddedAndDeletedOnTheOnu) {
    bind(IPTV_RIGHT_WATCH);
    // Watch right: one add frame, byte 26 at 1, carrying the same entry bytes as
    // TheFrameCarriesTheEntry.
    report(kChannel);
    ASSERT_EQ(settle(1), 1u);
    Bytes f = oams()[0];
    ASSERT_EQ(f.size(), std::size_t(IPTV_OAM_LEN));
    EXPECT_EQ(f[26], 1);
    EXPECT_EQ(Bytes(f.begin() + 29, f.begin() + 39), (Bytes{0x00, 0x23, 0x00, 0x64, 0x01, 0x00, 0x5E, 0x01, 0x02, 0x03}));
    EXPECT_EQ(sdk_ports(kChannel, 100), bits({17, 21}));
    // CTC mode is a proxy upstream: robustness reports of its own.
    EXPECT_EQ(sent(21).size(), 2u);
    // slot[0] holds the watched channel and online counts one program watched.
    EXPECT_EQ(gIptvUserList->slot[0], kChannel);
    EXPECT_EQ(gIptvUserList->online, 1);
    // A second report refreshes the slot and sends the add again.
    report(kChannel);
    ASSERT_EQ(settle(2), 2u);
    EXPECT_EQ(gIptvUserList->slot[1], 0u);
    leave(kChannel);
    // The leave sends a delete frame, frees the slot and brings online to 0.
    ASSERT_EQ(settle(3), 3u);
    EXPECT_EQ(oams()[2][26], 0);
    EXPECT_EQ(gIptvUserList->slot[0], 0u);
    EXPECT_EQ(gIptvUserList->online, 0);
    // Without fast leave the port gets the group-specific queries.
    EXPECT_EQ(sent(17).size(), 2u);
}

TEST_P(IptvJoin, RefusedJoinsSendNothing) {
    bind(IPTV_RIGHT_FORBIDDEN);
    report(kChannel);
    report(ip4(239, 9, 9, 9));            // in no program
    onu_igmp_mode(0, 0, 0);
    report(kChannel);                     // an ONU not in controllable mode
    EXPECT_EQ(settle(1), 0u);
    EXPECT_EQ(sdk_ports(kChannel, 100), 0u);
    EXPECT_TRUE(sent(21).empty());
}

TEST_P(IptvJoin, AMembershipGrantsThroughMatchGroupsAndTheWatchTimeoutEndsIt) {
    ASSERT_EQ(qelIptvUserList(17, 1, 35, 1, 0, 4, IPTV_OP_MODIFY), 0);   // no-auth
    // A match group over the program range on VLAN 300 grants the join through user 1's membership
    // of VLAN 300, with port 17 put in that VLAN.
    ASSERT_EQ(qelMatchGroupList(kProgFirst, kProgLast, IPTV_OP_ADD, 300), 0);
    ASSERT_EQ(kpx_vlan_create(300, 1), 0);
    ASSERT_EQ(kpx_vlan_member_add(300, 17, 1), 0);
    ASSERT_EQ(qelIptvMvlanMember(1, 300, IPTV_OP_ADD), 0);
    report(kChannel);
    ASSERT_EQ(settle(1), 1u);
    // The add frame carries VLAN 300 where a program join carries 100.
    EXPECT_EQ(get_be16(&oams()[0][31]), 300);
    qelIgmpQueryIntervalSet(600);   // the group outlives the watch timeout
    // programWatch defaults to 270, so 269 steps send nothing and the 270th sends the delete.
    for (int i = 0; i < 269; ++i) iptv_member_watch_step();
    EXPECT_EQ(settle(2), 1u);
    iptv_member_watch_step();
    ASSERT_EQ(settle(2), 2u);
    EXPECT_EQ(oams()[1][26], 0);
    EXPECT_EQ(gIptvUserList->slot[0], 0u);
}

TEST_P(IptvJoin, PreviewPlaysItsDurationThenWaitsItsInterval) {
    // As the steps below show, this profile gives 10 s of play, a wait before the next preview,
    // and two previews in all.
    ASSERT_EQ(qelIptvPreviewProfile(10, 20, 2, 1, IPTV_OP_ADD), 0);
    bind(IPTV_RIGHT_PREVIEW, 1);
    report(kChannel);
    ASSERT_EQ(settle(1), 1u);
    for (int i = 0; i < 9; ++i) iptv_preview_step();
    EXPECT_EQ(settle(2), 1u);
    iptv_preview_step();                  // 10 s
    ASSERT_EQ(settle(2), 2u);
    EXPECT_EQ(oams()[1][26], 0);
    EXPECT_TRUE(iptv_timers_running());   // the interval counts with nothing watched
    // A report within the wait is refused; one more step ends the wait and the timers stop.
    for (int i = 0; i < 18; ++i) iptv_preview_step();
    report(kChannel);                     // within the interval
    EXPECT_EQ(settle(3), 2u);
    iptv_preview_step();                  // the interval is over
    EXPECT_FALSE(iptv_timers_running());
    report(kChannel);
    ASSERT_EQ(settle(3), 3u);
    // 40 more steps end the second preview; a third report is then refused until the counts are
    // reset.
    for (int i = 0; i < 40; ++i) iptv_preview_step();
    ASSERT_EQ(settle(4), 4u);
    report(kChannel);                     // both previews used
    EXPECT_EQ(settle(5), 4u);
    qelIgmpRobustnessSet(1);
    qelIptvPreviewCountReset();
    report(kChannel);
    EXPECT_EQ(settle(5), 5u);
    // With preview off no preview is granted.
    leave(kChannel);
    // The leave's delete is the sixth frame; with preview off the report after it adds no seventh.
    qelIptvPreviewSet(0);
    report(kChannel);
    EXPECT_EQ(settle(7), 6u);
}

TEST_P(IptvJoin, AnExpiredPortDeletesThePrograms) {
    bind(IPTV_RIGHT_WATCH);
    // The settings of ASilentMemberGoesAndTheLeaveGoesUp: the port expires on the third pass,
    // deleting the program on the ONU and freeing slot 0.
    qelIgmpRobustnessSet(1);
    qelIgmpQueryMaxRspTimeSet(1);
    qelIgmpQueryIntervalSet(2);
    report(kChannel);
    ASSERT_EQ(settle(1), 1u);
    for (int i = 0; i < 3; ++i) igmp_timer_pass();
    ASSERT_EQ(settle(2), 2u);
    EXPECT_EQ(oams()[1][26], 0);
    EXPECT_EQ(sdk_ports(kChannel, 100), 0u);
    EXPECT_EQ(gIptvUserList->slot[0], 0u);
}

// IPTV edits in one thread while reports, leaves and the timer pass run in
// others; QEL_IGMP_SOAK_SECONDS sets how long (2 s by default).
TEST_P(IptvJoin, EditsRaceReportsLeavesAndTheTimer) {
    const char* env = std::getenv("QEL_IGMP_SOAK_SECONDS");
    // Default 2 s; atoi gives 0 for a non-numeric value, leaving only the minimum-rounds wait.
    const int seconds = env ? std::atoi(env) : 2;
    bind(IPTV_RIGHT_WATCH);
    ASSERT_EQ(qelIptvPreviewProfile(10, 2, 3, 1, IPTV_OP_ADD), 0);
    std::atomic<bool> stop{false};
    std::atomic<long> edits{0}, frames{0};
    std::thread editor([&] {
        for (int i = 0; !stop; ++i) {
            // Users 2 to 51 in turn, each added on port 18 and deleted again in the same round.
            const std::uint16_t user = std::uint16_t(2 + i % 50);
            // User 1's authority flips each round and its maximum cycles 1 to 32, while its right
            // cycles 1 to 3.
            qelIptvUserList(17, 1, 35, 1, std::uint8_t(i & 1), std::uint8_t(1 + i % 32), IPTV_OP_MODIFY_MAX);
            qelIptvUserList(18, std::uint16_t(user), 36, user, 1, 4, IPTV_OP_ADD);
            qelIptvProfileMember(1, 1, IPTV_OP_MODIFY, std::uint8_t(1 + i % 3), 1);
            // Every 7th round the binding is removed and restored.
            if (i % 7 == 0) {
                qelIptvControlDelUserOffline(1, 1);
                qelIptvControlDel(1, 1);
                qelIptvControlAdd(1, 1);
            }
            // Match groups and the VLAN 100 membership are added in odd rounds and removed in even
            // ones, so joins flip between granted and refused.
            qelMatchGroupList(kProgFirst, kProgLast, i % 2 ? IPTV_OP_ADD : IPTV_OP_DEL_ALL, 100);
            qelIptvMvlanMember(1, 100, i % 2 ? IPTV_OP_ADD : IPTV_OP_DEL);
            qelIptvUserList(0, 0, 0, user, 0, 0, IPTV_OP_DEL);
            // Every 50th round flushes the group table under qelIgmpMutex, as the other flushes
            // here are called.
            if (i % 50 == 49) {
                std::lock_guard g(qelIgmpMutex);
                igmpEntryFlush();
            }
            IptvControlDataRec d[8];
            int n = 0;
            copyIptvControlData(d, 8, &n, 1);
            ++edits;
        }
    });
    std::thread frames_thread([&] {
        for (int i = 0; !stop; ++i) {
            // 40 program groups in turn; every third frame is a leave.
            const std::uint32_t g = kProgFirst + std::uint32_t(i % 40);
            if (i % 3 == 2) leave(g);
            else report(g);
            ++frames;
        }
    });
    std::thread timer([&] {
        while (!stop) {
            // The general query is sent only when the pass reports it due.
            if (igmp_timer_pass()) igmp_general_query_send();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The time asked for, and some rounds of each side however slow the
    // machine is (a side stuck for 30 s more fails the checks below).
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // After the asked time, waits up to 30 s more for both editing and frames to pass 10 rounds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((edits <= 10 || frames <= 10) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stop is set before the joins so each loop ends after its current round.
    stop = true;
    editor.join();
    frames_thread.join();
    timer.join();
    EXPECT_GT(edits.load(), 10);
    EXPECT_GT(frames.load(), 10);
    // With all threads joined, the final flush under the mutex must return 0.
    std::lock_guard g(qelIgmpMutex);
    EXPECT_EQ(iptvTableFlush(), 0);
}

}  // namespace
