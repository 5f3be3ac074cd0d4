// ONU authentication: the mode, the LOID table, the black and white lists,
// the list of refused ONUs with its notification, MAC authentication by
// mode, and the LOID exchange against olt-sim's ONUs.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "oam_fixture.h"
#include "chip/olt_ops.h"
#include "olt/olt_db.h"
#include "onu/core/auth.h"
#include "platform/host/bytes.h"
#include "snmp/agent/harness.h"
#include "snmp/agent/trap.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds 00:0A:5E followed by the low 24 bits of n. Mac(2) is 00:0a:5e:00:00:02, which is how the
// logs spell it. Passing `first` changes the leading byte. The conversion operator lets a Mac go
// straight to the C calls that take a byte pointer.
struct Mac {
    std::uint8_t b[6];
    explicit Mac(unsigned n, std::uint8_t first = 0x00) : b{first, 0x0A, 0x5E, std::uint8_t(n >> 16),
                                                             std::uint8_t(n >> 8), std::uint8_t(n)} {}
    operator const std::uint8_t*() const { return b; }
};

// GetNext returns 0 while it finds an entry at or after *i and updates the cursor. The loop's ++i
// moves past the entry just found, so each entry is counted once. The buffers hold 24 and 12
// characters plus NUL.
int count_loids(std::uint8_t port) {
    char loid[25], pwd[13];
    int n = 0;
    for (std::uint8_t i = 0; qelOltAuthLoidDbOnuGetNext(0, port, loid, pwd, &i) == 0; ++i) ++n;
    return n;
}

// The same cursor walk as count_loids, over whichever black-list or white-list getter is passed
// in.
template <class F>
int count_macs(F get_next, std::uint8_t port) {
    std::uint8_t mac[6];
    int n = 0;
    for (std::uint8_t i = 0; get_next(0, port, mac, &i) == 0; ++i) ++n;
    return n;
}

// The illegalRegisterAlarm notifications queued for the agent: (PON row,
// entry row) of each.
std::vector<std::pair<unsigned long, unsigned long>> illegal_register_traps() {
    // Taking the agent's queue empties it, so each call sees only the notifications raised since
    // the previous call.
    std::vector<std::pair<unsigned long, unsigned long>> out;
    for (const TrapMsg& m : snmp_trap_queue_take())
        if (m.number == 14) {
            const auto& name = m.bindings.at(0).name;
            // The last two sub-identifiers of the first binding's name are the PON row and the
            // entry row. A refusal on PON 1 with sequence 1 reads (2, 2).
            out.emplace_back(name[name.size() - 2], name.back());
        }
    return out;
}

class AuthTest : public OnuRootTest {
protected:
    // Routing admission notifications into the agent queue is what lets illegal_register_traps see
    // them.
    void SetUp() override {
        OnuRootTest::SetUp();
        onu_admission_traps_to_agent();
    }
    void TearDown() override {
        // Emptying the refused-ONU list keeps one test's refusals from showing up in the next
        // test's counts and sequences.
        qelOnuLoidAuthFailNodeInit();
        OnuRootTest::TearDown();
    }
};

TEST(LoidText, RefusedAnywhereOrAtTheEnds) {
    struct Case {
        const char* text;
        int refused;
    };
    const Case cases[] = {
        {"abc", 0}, {"", 0}, {"a.c", 0}, {"a@b,c?d!e;f:g`h", 0}, {"\xc3\xa9t\xc3\xa9", 0},
        // The listed characters at either end.
        {" abc", 1}, {"abc.", 1}, {"@abc", 1}, {"abc,", 1}, {"?abc", 1}, {"abc!", 1},
        {";abc", 1}, {"abc:", 1}, {"`abc", 1}, {"\"abc", 1}, {"abc\x7f", 1},
        // Blanks, control characters and the quote anywhere: the text is
        // replayed as a command line.
        {"a c", 1}, {"a\nc", 1}, {"a\rauth c", 1}, {"a\tc", 1}, {"a\"c", 1}, {"a\x7f" "c", 1},
        {"a#c", 1}, {"#abc", 1},
    };
    // qelOltAuthLoidStrCheck returns 1 for refused text and 0 otherwise. The empty string and
    // non-ASCII bytes pass.
    for (const Case& c : cases) EXPECT_EQ(qelOltAuthLoidStrCheck(c.text), c.refused) << c.text;
}

TEST_F(AuthTest, LoidTableAddCheckDeleteAndIterate) {
    EXPECT_EQ(qelOltCtcAuthLoidOnuAdd(0, 1, "abc", "pw"), 0);
    // The second identical add returns 0 but adds no entry.
    EXPECT_EQ(qelOltCtcAuthLoidOnuAdd(0, 1, "abc", "pw"), 0);  // identical: kept once
    EXPECT_EQ(count_loids(1), 1);
    // The same LOID with another password is a separate entry, so port 1 ends with three: abc/pw,
    // abc/other and nopw.
    EXPECT_EQ(qelOltCtcAuthLoidOnuAdd(0, 1, "abc", "other"), 0);  // another password
    EXPECT_EQ(qelOltCtcAuthLoidOnuAdd(0, 1, "nopw", nullptr), 0);
    EXPECT_EQ(count_loids(1), 3);
    EXPECT_EQ(count_loids(0), 0);

    // A null password matches the first entry with that LOID. "wrong" matches none of them, and
    // port 2 has no "abc" at all.
    EXPECT_EQ(qelOltCtcAuthLoidOnuCheck(0, 1, "abc", nullptr), 0);
    EXPECT_EQ(qelOltCtcAuthLoidOnuCheck(0, 1, "abc", "other"), 0);
    EXPECT_EQ(qelOltCtcAuthLoidOnuCheck(0, 1, "abc", "wrong"), 1);
    EXPECT_EQ(qelOltCtcAuthLoidOnuCheck(0, 2, "abc", nullptr), 1);
    // Only the first 24 and 12 characters count.
    EXPECT_EQ(qelOltCtcAuthLoidOnuAdd(0, 2, "abcdefghijklmnopqrstuvwxyz", "123456789012345"), 0);
    // Only the first 24 LOID characters and 12 password characters are stored. The 26-letter LOID
    // is kept as "…uvwx", so a check whose 25th and 26th characters differ still matches.
    EXPECT_EQ(qelOltCtcAuthLoidOnuCheck(0, 2, "abcdefghijklmnopqrstuvwxZZ", "123456789012"), 0);

    char loid[25], pwd[13];
    std::uint8_t i = 0;
    ASSERT_EQ(qelOltAuthLoidDbOnuGetNext(0, 2, loid, pwd, &i), 0);
    EXPECT_STREQ(loid, "abcdefghijklmnopqrstuvwx");
    EXPECT_STREQ(pwd, "123456789012");

    EXPECT_EQ(qelOltCtcAuthLoidOnuDelete(0, 1, "abc", "other"), 0);
    EXPECT_EQ(qelOltCtcAuthLoidOnuDelete(0, 1, "abc", "other"), 1);
    // A leading blank makes the LOID invalid, so the delete fails before any lookup. The same
    // applies to the trailing '.' and the blank in the password.
    EXPECT_EQ(qelOltCtcAuthLoidOnuDelete(0, 1, " abc", nullptr), 1);
    EXPECT_EQ(qelOltCtcAuthLoidOnuAdd(0, 1, "abc.", nullptr), 1);
    EXPECT_EQ(qelOltCtcAuthLoidOnuAdd(0, 1, "abc", "p w"), 1);
    // Two entries remain, abc/pw and nopw; the failed adds above changed nothing.
    EXPECT_EQ(count_loids(1), 2);
    EXPECT_EQ(qelOltCtcAuthLoidOnuClear(0, 1), 0);
    EXPECT_EQ(count_loids(1), 0);

    // Device 1, port 4 and a null LOID are each refused as bad parameters.
    EXPECT_EQ(qelOltCtcAuthLoidOnuAdd(1, 0, "abc", nullptr), 1);
    EXPECT_EQ(qelOltCtcAuthLoidOnuAdd(0, 4, "abc", nullptr), 1);
    EXPECT_EQ(qelOltCtcAuthLoidOnuAdd(0, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(log.has("(qelOltCtcAuthLoidOnuAdd) Bad parameters.\n"));
}

TEST_F(AuthTest, FullListsRefuseTheNextEntry) {
    // The limits are 64 LOIDs, 128 white-list MACs and 64 black-list MACs per port. Log texts
    // count from 1, so device 0 port 2 prints as "Slot 1 olt 3".
    for (unsigned n = 0; n < 64; ++n)
        ASSERT_EQ(qelOltCtcAuthLoidOnuAdd(0, 0, ("loid" + std::to_string(n)).c_str(), nullptr), 0);
    EXPECT_EQ(qelOltCtcAuthLoidOnuAdd(0, 0, "loid64", nullptr), 1);
    EXPECT_TRUE(log.has("] Slot 1 olt 1 LOID is full.\n"));

    for (unsigned n = 0; n < 128; ++n) ASSERT_EQ(qelOltWhiteListOnuAdd(0, 2, Mac(n)), 0);
    EXPECT_EQ(qelOltWhiteListOnuAdd(0, 2, Mac(128)), 1);
    EXPECT_TRUE(log.has("[_qelOltWhiteListDbOnuAdd:"));
    EXPECT_TRUE(log.has("] Slot 1 olt 3 whitelist is full.\n"));
    for (unsigned n = 0; n < 64; ++n) ASSERT_EQ(qelOltBlackListOnuAdd(0, 3, Mac(n)), 0);
    EXPECT_EQ(qelOltBlackListOnuAdd(0, 3, Mac(64)), 1);
    EXPECT_TRUE(log.has("] Slot 1 olt 4 blacklist is full.\n"));
    // A MAC already listed is no new entry, even on a full list.
    EXPECT_EQ(qelOltBlackListOnuAdd(0, 3, Mac(5)), 0);
    // Re-adding Mac(5) to the full black list returned 0 without growing it past 64.
    EXPECT_EQ(count_macs(qelOltBlackListDbOnuGetNext, 3), 64);
    EXPECT_EQ(count_macs(qelOltWhiteListDbOnuGetNext, 2), 128);
}

TEST_F(AuthTest, MacListsRefuseGroupAndZeroMacsAndSearchEveryPort) {
    const std::uint8_t group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    const std::uint8_t zero[6] = {};
    // Adds and deletes on both lists refuse a MAC with the group bit set, and an all-zero MAC,
    // with 1.
    for (auto add : {qelOltBlackListOnuAdd, qelOltWhiteListOnuAdd, qelOltBlackListOnuDelete,
                     qelOltWhiteListOnuDelete}) {
        EXPECT_EQ(add(0, 0, group), 1);
        EXPECT_EQ(add(0, 0, zero), 1);
    }
    EXPECT_EQ(qelOltWhiteListOnuAdd(0, 2, Mac(7)), 0);
    EXPECT_EQ(qelOltWhiteListOnuAdd(0, 2, Mac(7)), 0);
    EXPECT_EQ(count_macs(qelOltWhiteListDbOnuGetNext, 2), 1);
    EXPECT_EQ(qelOltWhiteListOnuAuthCheck(0, 2, Mac(7)), 0);
    // A per-port check only looks at its own port. The All checks search every port, but each
    // searches only its own list.
    EXPECT_EQ(qelOltWhiteListOnuAuthCheck(0, 1, Mac(7)), 1);
    EXPECT_EQ(qelOltAuthCheckAllWhiteList(Mac(7)), 0);
    EXPECT_EQ(qelOltAuthCheckAllBlackList(Mac(7)), 1);  // the lists are apart
    // Deleting a MAC that is not on the list returns 1.
    EXPECT_EQ(qelOltBlackListOnuDelete(0, 2, Mac(7)), 1);
    EXPECT_EQ(qelOltWhiteListOnuDelete(0, 2, Mac(7)), 0);
    EXPECT_EQ(qelOltAuthCheckAllWhiteList(Mac(7)), 1);

    EXPECT_EQ(qelOltBlackListOnuAdd(0, 1, Mac(1)), 0);
    EXPECT_EQ(qelOltBlackListOnuAdd(0, 1, Mac(2)), 0);
    EXPECT_EQ(qelOltBlackListOnuClear(0, 1), 0);
    EXPECT_EQ(qelOltAuthCheckAllBlackList(Mac(1)), 1);
    // Port 7 is out of range, so the check fails with a logged bad-parameters line.
    EXPECT_EQ(qelOltBlackListOnuAuthCheck(0, 7, Mac(1)), 1);
    EXPECT_TRUE(log.has("(qelOltBlackListOnuAuthCheck) Bad parameters.\n"));
}

// Which lists each mode consults in the two authentication steps; no LOID
// exchange is needed for these.
TEST_F(AuthTest, MacAuthenticationByMode) {
    const Mac black(1), white(2), other(3);
    ASSERT_EQ(qelOltBlackListOnuAdd(0, 2, black), 0);
    ASSERT_EQ(qelOltWhiteListOnuAdd(0, 3, white), 0);
    struct Case {
        std::uint8_t mode;
        std::uint8_t black, white, other;  // MAC authentication results
    };
    // Expected MAC-step results per mode. In MAC and WHITE modes only the white-listed MAC gets 1.
    // BLACK mode returns 0 only for the black-listed MAC. In the LOID and HYBRID modes the
    // black-listed MAC gets 0 and the others 2. DISABLE and MANUAL give 1 to all three.
    const Case cases[] = {
        {AUTH_MODE_DISABLE, 1, 1, 1}, {AUTH_MODE_MAC, 0, 1, 0},   {AUTH_MODE_LOID, 0, 2, 2},
        {AUTH_MODE_HYBRID, 0, 2, 2},  {AUTH_MODE_BLACK, 0, 1, 1}, {AUTH_MODE_WHITE, 0, 1, 0},
        {AUTH_MODE_MANUAL, 1, 1, 1},
    };
    for (const Case& c : cases) {
        oltCfg[0].authMode = c.mode;  // without the port cycling of a mode change
        EXPECT_EQ(qelOnuMacAuthHandle(0, 0, 4, black), c.black) << int(c.mode);
        EXPECT_EQ(qelOnuMacAuthHandle(0, 0, 4, white), c.white) << int(c.mode);
        EXPECT_EQ(qelOnuMacAuthHandle(0, 0, 4, other), c.other) << int(c.mode);
        // Outside the LOID modes, and for a white-listed MAC in hybrid
        // mode, the LOID step admits without asking the ONU (which is not
        // online here).
        if (c.mode != AUTH_MODE_LOID) {
            EXPECT_EQ(qelOnuLoidAuthHandle(0, 0, 4, white, nullptr, nullptr), 1) << int(c.mode);
        }
    }
    oltCfg[0].authMode = AUTH_MODE_HYBRID;
    // In hybrid mode a MAC that is not white-listed must go through the LOID exchange. With no ONU
    // online on LLID 4, getting the LLID fails and the step returns 2.
    EXPECT_EQ(qelOnuLoidAuthHandle(0, 0, 4, other, nullptr, nullptr), 2);
    EXPECT_TRUE(log.has("] dev 0 port 0 llid 4 MAC-0003 loid auth get llid error.\r\n"));
    EXPECT_TRUE(log.has("] PON 0 llid 4 MAC-0003 LOIDAuthEnd:failed.\r\n"));
    // This failure line comes from the loop above: the MAC step logs it when it answers 2 for the
    // white-listed MAC.
    EXPECT_TRUE(log.has("] PON 0 llid 4 MAC-0002 MACAuthEnd:failed\r\n"));
    // Device 1 is out of range: the step logs an error and returns 0.
    EXPECT_EQ(qelOnuMacAuthHandle(1, 0, 4, other), 0);
    EXPECT_TRUE(log.has("[qelOnuMacAuthHandle:"));
}

TEST_F(AuthTest, LoidCheckAcrossPortsConflictAndRelease) {
    ASSERT_EQ(qelOltCtcAuthLoidOnuAdd(0, 2, "abc", "pw"), 0);
    ASSERT_EQ(qelOltCtcAuthLoidOnuAdd(0, 3, "abc", "other"), 0);
    EXPECT_EQ(qelOltCtcAuthLoidAuthCheck(0, 0, 5, Mac(1), "zzz", "pw"), LOID_CHECK_UNKNOWN);
    // An unknown LOID yields LOID_CHECK_UNKNOWN before any password is compared.
    EXPECT_TRUE(log.has("] loid not exist=64\r\n"));
    // The first entry decides; later ones with the same LOID are not tried.
    EXPECT_EQ(qelOltCtcAuthLoidAuthCheck(0, 0, 5, Mac(1), "abc", "other"), LOID_CHECK_PWD_WRONG);
    EXPECT_EQ(qelOltCtcAuthLoidAuthCheck(0, 0, 5, Mac(1), "abc", "pw"), LOID_CHECK_OK);
    // A successful check marks port 2's first entry online and stores the checking LLID and MAC in
    // it. The release steps below match against these fields.
    const LoidEntry& e = oltCfg[0].pon[2].loid[0];
    EXPECT_EQ(e.online, 1);
    EXPECT_EQ(e.llid, 5);
    EXPECT_EQ(std::memcmp(e.mac, Mac(1).b, 6), 0);
    // Online: even the same ONU is refused until its LOID is released.
    EXPECT_EQ(qelOltCtcAuthLoidAuthCheck(0, 1, 6, Mac(2), "abc", "pw"), LOID_CHECK_ONLINE);
    // The entry is already online, and this holds even for the MAC and LLID that own it.
    EXPECT_EQ(qelOltCtcAuthLoidAuthCheck(0, 0, 5, Mac(1), "abc", "pw"), LOID_CHECK_ONLINE);
    EXPECT_TRUE(log.has("] loid conflict=0\r\n"));
    QEL_LOID_CONFLICT_CHECK_ENABLE = 0;
    EXPECT_EQ(qelOltCtcAuthLoidAuthCheck(0, 1, 6, Mac(2), "abc", nullptr), LOID_CHECK_OK);
    QEL_LOID_CONFLICT_CHECK_ENABLE = 1;

    // Released only in the LOID modes, by the MAC holding it from its PON.
    EXPECT_EQ(qelOnuLoidAuthDeregHandle(0, 1, 6, Mac(2)), 1);
    // The default mode refused the release just above with 1; switching to LOID mode enables
    // release.
    oltCfg[0].authMode = AUTH_MODE_LOID;
    EXPECT_EQ(qelOnuLoidAuthDeregHandle(0, 1, 6, Mac(9)), 1);
    EXPECT_TRUE(log.has("] DEREG for loid\r\n"));
    // The holding MAC from any other PON is refused too, and the entry stays online.
    for (std::uint16_t port : {0, 2, 3}) EXPECT_EQ(qelOnuLoidAuthDeregHandle(0, port, 6, Mac(2)), 1);
    EXPECT_EQ(e.online, 1);
    EXPECT_EQ(qelOnuLoidAuthDeregHandle(0, 1, 6, Mac(2)), 0);
    EXPECT_EQ(e.online, 0);
    EXPECT_EQ(e.used, 1);
    EXPECT_EQ(qelOltCtcAuthLoidAuthCheck(0, 0, 5, Mac(1), "abc", "pw"), LOID_CHECK_OK);
}

// One MAC online with a LOID on each of two PONs (a clone): the loss on the
// second PON releases its own entry, whichever comes first in the tables.
TEST_F(AuthTest, LoidReleaseStaysOnTheLostLlidsPon) {
    // Both LOIDs sit in PON 0's table, but Mac(7) brings "first" online from PON 0 and "second"
    // from PON 1. The release must follow the PON of the lost LLID, not the table order.
    oltCfg[0].authMode = AUTH_MODE_LOID;
    ASSERT_EQ(qelOltCtcAuthLoidOnuAdd(0, 0, "first", nullptr), 0);
    ASSERT_EQ(qelOltCtcAuthLoidOnuAdd(0, 0, "second", nullptr), 0);
    ASSERT_EQ(qelOltCtcAuthLoidAuthCheck(0, 0, 1, Mac(7), "first", nullptr), LOID_CHECK_OK);
    ASSERT_EQ(qelOltCtcAuthLoidAuthCheck(0, 1, 1, Mac(7), "second", nullptr), LOID_CHECK_OK);
    const LoidEntry& a = oltCfg[0].pon[0].loid[0];
    const LoidEntry& b = oltCfg[0].pon[0].loid[1];
    // A loss on PON 1 clears only b. a is still online, so Mac(8) is refused "first".
    EXPECT_EQ(qelOnuLoidAuthDeregHandle(0, 1, 1, Mac(7)), 0);
    EXPECT_EQ(std::pair(a.online, b.online), std::pair(std::uint8_t(1), std::uint8_t(0)));
    EXPECT_EQ(qelOltCtcAuthLoidAuthCheck(0, 2, 3, Mac(8), "first", nullptr), LOID_CHECK_ONLINE);
    // "second" is already released, so a second loss on PON 1 returns 1. The later loss on PON 0
    // releases a.
    EXPECT_EQ(qelOnuLoidAuthDeregHandle(0, 1, 1, Mac(7)), 1);
    EXPECT_EQ(qelOnuLoidAuthDeregHandle(0, 0, 1, Mac(7)), 0);
    EXPECT_EQ(a.online, 0);
}

// One entry per MAC. A refusal on another port moves the entry there and raises tries. It keeps
// the seq given when the entry was created on port 1, while port 3's own first refusal also gets
// seq 1.
TEST_F(AuthTest, RefusalsAreListedOncePerMacAndNotified) {
    // A MAC refusal, then a LOID refusal of the same MAC on another port.
    EXPECT_EQ(qelOnuInvaildOnuRecord(0, 1, 3, Mac(1), nullptr, nullptr), 0);
    // Only whether a password was given is kept, as pwdGiven. The test checks that the password
    // text appears in no log.
    EXPECT_EQ(qelOnuInvaildOnuRecord(0, 3, 9, Mac(1), "abc", "secret"), 0);
    EXPECT_EQ(qelOnuInvaildOnuRecord(0, 3, 9, Mac(2), "xyz", ""), 0);
    std::vector<OnuAuthFailEntry> got(AUTH_FAIL_LIST_MAX);
    std::uint16_t n = 0;
    ASSERT_EQ(qelOnuAuthFailListGet(got.data(), &n), 0);
    ASSERT_EQ(n, 2);
    const OnuAuthFailEntry& a = got[0];
    EXPECT_EQ(a.port, 3);
    EXPECT_EQ(a.llid, 9);
    EXPECT_EQ(a.tries, 2);
    EXPECT_EQ(a.seq, 1);  // from its creation on port 1
    EXPECT_STREQ(a.loid, "abc");
    EXPECT_EQ(a.pwdGiven, 1);
    EXPECT_EQ(got[1].seq, 1);  // port 3's first
    EXPECT_EQ(got[1].pwdGiven, 0);
    EXPECT_FALSE(log.has("secret"));
    // An empty LOID keeps the old one; no LOID clears it.
    EXPECT_EQ(qelOnuInvaildOnuRecord(0, 3, 9, Mac(1), "", ""), 0);
    // An empty LOID keeps the stored "abc"; a null LOID on the next call clears it and resets
    // pwdGiven.
    ASSERT_EQ(qelOnuAuthFailListGet(got.data(), &n), 0);
    EXPECT_STREQ(got[0].loid, "abc");
    EXPECT_EQ(qelOnuInvaildOnuRecord(0, 3, 9, Mac(1), nullptr, nullptr), 0);
    ASSERT_EQ(qelOnuAuthFailListGet(got.data(), &n), 0);
    EXPECT_STREQ(got[0].loid, "");
    EXPECT_EQ(got[0].pwdGiven, 0);
    // One notification per refusal: (PON + 1, sequence + 1).
    const std::vector<std::pair<unsigned long, unsigned long>> want = {
        {2, 2}, {4, 2}, {4, 2}, {4, 2}, {4, 2}};
    // Five refusals give five notifications. The first, on PON 1, is (2, 2). The other four are on
    // PON 3 and each carry sequence 1, so they read (4, 2).
    EXPECT_EQ(illegal_register_traps(), want);

    // qelOnuFoundInAuthFailList returns 0 when the MAC is listed and 1 when it is not. After the
    // delete, Mac(2) is no longer found.
    EXPECT_EQ(qelOnuFoundInAuthFailList(Mac(2)), 0);
    EXPECT_EQ(qelDelOnuFromAuthFailListIfNeed(Mac(2)), 0);
    EXPECT_EQ(qelOnuFoundInAuthFailList(Mac(2)), 1);
    EXPECT_TRUE(log.has("Node del, llid=9, 00-0a-5e-00-00-02\r\n"));
    // Clearing the list also drops Mac(1).
    EXPECT_EQ(qelOnuLoidAuthFailNodeInit(), 0);
    EXPECT_EQ(qelOnuFoundInAuthFailList(Mac(1)), 1);
}

TEST_F(AuthTest, RefusedListHolds512AndTheSequenceWraps) {
    // Each of the 600 distinct MACs makes a new refusal on port 0, but the list stops at 512.
    for (unsigned m = 0; m < 600; ++m)
        ASSERT_EQ(qelOnuInvaildOnuRecord(0, 0, 1, Mac(m), nullptr, nullptr), 0);
    std::vector<OnuAuthFailEntry> got(AUTH_FAIL_LIST_MAX);
    std::uint16_t n = 0;
    ASSERT_EQ(qelOnuAuthFailListGet(got.data(), &n), 0);
    ASSERT_EQ(n, 512);
    for (unsigned i = 0; i < n; ++i) {
        EXPECT_EQ(std::memcmp(got[i].mac, Mac(i).b, 6), 0) << i;
        // The sequence is a byte that starts at 1 for the first refusal. Entry 254 holds 255 and
        // entry 255 holds uint8(256) = 0, so the sequence wraps.
        EXPECT_EQ(got[i].seq, std::uint8_t(i + 1)) << i;
    }
    // Refusals past the list's end are notified all the same.
    const auto traps = illegal_register_traps();
    // Every refusal is notified, including the 88 that found the list full.
    ASSERT_EQ(traps.size(), 600u);
    // The row is sequence + 1: sequence 255 becomes 256, and the wrapped sequence 0 becomes 1.
    EXPECT_EQ(traps[254].second, 256u);  // sequence 255
    EXPECT_EQ(traps[255].second, 1u);    // sequence 0
}

TEST_F(AuthTest, BlockPollingCountsDownInTheLoidModes) {
    // The first add creates the block. A second add for the same MAC on another LLID updates that
    // entry instead of making a new one, which is why the list below has one entry.
    EXPECT_EQ(qelOnuLoidAuthBlockAdd(0, 2, 4, Mac(1)), 0);
    EXPECT_TRUE(log.has("] create block, llid=4, 00-0a-5e-00-00-01\r\n"));
    EXPECT_EQ(qelOnuLoidAuthBlockAdd(0, 2, 5, Mac(1)), 0);
    EXPECT_TRUE(log.has("] dereg&block, llid=5, 00-0a-5e-00-00-01\r\n"));
    // In mode 0, polling leaves the countdown at AUTH_FAIL_COUNTDOWN.
    qelOnuLoidAuthBlockPolling();  // mode 0: nothing counts
    std::vector<OnuAuthFailEntry> got(AUTH_FAIL_LIST_MAX);
    std::uint16_t n = 0;
    ASSERT_EQ(qelOnuAuthFailListGet(got.data(), &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(got[0].countdown, AUTH_FAIL_COUNTDOWN);
    EXPECT_EQ(got[0].tries, 0);
    oltCfg[0].authMode = AUTH_MODE_HYBRID;
    // In hybrid mode, AUTH_FAIL_COUNTDOWN polls bring the countdown to 0 for the LLID of the last
    // add, 5.
    for (int i = 0; i < AUTH_FAIL_COUNTDOWN; ++i) qelOnuLoidAuthBlockPolling();
    EXPECT_TRUE(log.has("] dev 0, port 2, llid 5, timeout 0\r\n"));
    // Both deletes return 0. Only the first finds the entry; the second logs a bare unblock.
    EXPECT_EQ(qelOnuLoidAuthBlockDel(0, 2, 5, Mac(1)), 0);
    EXPECT_TRUE(log.has("] find&unblock, llid=5, 00-0a-5e-00-00-01\r\n"));
    EXPECT_EQ(qelOnuLoidAuthBlockDel(0, 2, 5, Mac(1)), 0);
    EXPECT_TRUE(log.has("] unblock, llid=5, 00-0a-5e-00-00-01\r\n"));
}

// qelOnuLoidRspParse takes 36 bytes, 24 for the LOID then 12 for the password, and writes the LOID
// at out and the password at out + 25. Leading NUL bytes are skipped, so a right-aligned "abc" at
// bytes 21 to 23 reads the same as a left-aligned one.
TEST(LoidAnswer, FieldsWithoutTheirLeadingNulBytes) {
    struct Case {
        const char* what;
        Bytes loid, pwd;  // the fields as sent, padded with NUL to 24 and 12
        bool right;       // aligned to the field's end
        const char* want_loid;
        const char* want_pwd;
    };
    auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
    const Case cases[] = {
        {"left", text("abc"), text("pw"), false, "abc", "pw"},
        {"right", text("abc"), text("pw"), true, "abc", "pw"},
        {"full fields", text("abcdefghijklmnopqrstuvwx"), text("123456789012"), false,
         "abcdefghijklmnopqrstuvwx", "123456789012"},
        {"no LOID: the password is not read", {}, text("pw"), false, "", ""},
    };
    for (const Case& c : cases) {
        Bytes in(36, 0);
        // A right-aligned field starts at its width minus the text length, for example 24 − 3 = 21
        // for "abc".
        std::copy(c.loid.begin(), c.loid.end(), in.begin() + (c.right ? 24 - c.loid.size() : 0));
        std::copy(c.pwd.begin(), c.pwd.end(), in.begin() + 24 + (c.right ? 12 - c.pwd.size() : 0));
        // 25 + 13 bytes hold both fields with their NULs.
        char out[38];
        ASSERT_EQ(qelOnuLoidRspParse(in.data(), out), 0);
        EXPECT_STREQ(out, c.want_loid) << c.what;
        EXPECT_STREQ(out + 25, c.want_pwd) << c.what;
    }
    // Null buffers return -1.
    EXPECT_EQ(qelOnuLoidRspParse(nullptr, nullptr), -1);
}

// ---- against olt-sim's chip and ONUs ----

class AuthExchangeTest : public OamTest {
protected:
    // The base SetUp may skip the test or fail fatally. Returning then avoids wiring traps for a
    // test that will not run.
    void SetUp() override {
        OamTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        onu_admission_traps_to_agent();
    }
    void TearDown() override {
        qelOnuLoidAuthFailNodeInit();
        OamTest::TearDown();
    }
    // The LOID step on (pon, llid) with its outputs.
    std::uint8_t loid_step(std::uint8_t pon, std::uint16_t llid, const sim::Mac& mac) {
        // Clearing both buffers makes the string checks see only what the LOID step wrote.
        std::memset(loid_, 0, sizeof loid_);
        std::memset(pwd_, 0, sizeof pwd_);
        return qelOnuLoidAuthHandle(0, pon, llid, mac.data(), loid_, pwd_);
    }
    char loid_[25];
    char pwd_[13];
};
INSTANTIATE_TEST_SUITE_P(Unix, AuthExchangeTest, testing::Values(LinkKind::Unix), link_name);

TEST_P(AuthExchangeTest, RightCredentialsAreAcceptedAndTheLlidForwards) {
    oltCfg[0].authMode = AUTH_MODE_LOID;
    ASSERT_EQ(qelOltCtcAuthLoidOnuAdd(0, 0, "abc", "pw"), 0);
    const sim::Mac mac = online(0, 2, 2);
    ASSERT_EQ(onu_cmd("loid", 0, 2, "abc pw"), "ok");
    // The exchange sends two frames to the ONU: the LOID request and then the success notice.
    EXPECT_EQ(loid_step(0, 2, mac), LOID_AUTH_ADMITTED);
    EXPECT_STREQ(loid_, "abc");
    EXPECT_STREQ(pwd_, "pw");
    const auto got = received(0, 2);
    ASSERT_EQ(got.size(), 2u);
    // Request: the head with OUI 11 11 11 and opcode 05, then code 01
    // (request), length 00 01, type 01 (LOID).
    ASSERT_EQ(got[0].size(), 26u);
    // From byte 17: CTC OAM marker FE, OUI 11 11 11, opcode 05, code 01, length 00 01, type 01.
    EXPECT_EQ(Bytes(got[0].begin() + 17, got[0].end()),
              (Bytes{0xFE, 0x11, 0x11, 0x11, 0x05, 0x01, 0x00, 0x01, 0x01}));
    // Success: code 03, length 00 01, type 01.
    ASSERT_EQ(got[1].size(), 26u);
    EXPECT_EQ(Bytes(got[1].begin() + 21, got[1].end()), (Bytes{0x05, 0x03, 0x00, 0x01, 0x01}));
    // olt-sim's ONU list shows two requests and one answer from this ONU.
    EXPECT_NE(cmd("onu list").find("0/2=00:0a:5e:00:00:02,requests=2,answers=1,ctc=00,auth=3"),
              std::string::npos);
    // Then the LLID's forwarding field: olt_llid_ingress_behavior_set on
    // (port 0, LLID 2) with mask 0x20 and byte 6 of the record set.
    const Bytes msg = expect_last_request(40, {0, 2, 0x20});
    // Only byte 6 of the 24-byte record at offset 48 is set. The other fields of the LLID's
    // ingress behaviour are sent as zeros.
    ASSERT_GE(msg.size(), 72u);
    Bytes record(24, 0);
    record[6] = 1;
    EXPECT_EQ(Bytes(msg.begin() + 48, msg.begin() + 72), record);
    EXPECT_EQ(oltCfg[0].pon[0].loid[0].online, 1);
    // The record log masks the password as "***", so "pw" never appears in the log.
    EXPECT_FALSE(log.has("pwd pw"));
    EXPECT_TRUE(log.has("record create loid abc pwd ***.\r\n"));
}

TEST_P(AuthExchangeTest, AWrongPasswordIsRefusedRecordedAndNotified) {
    oltCfg[0].authMode = AUTH_MODE_HYBRID;
    ASSERT_EQ(qelOltCtcAuthLoidOnuAdd(0, 1, "abc", "pw"), 0);
    const sim::Mac mac = online(1, 3, 3);
    ASSERT_EQ(onu_cmd("loid", 1, 3, "abc bad"), "ok");
    const std::uint64_t chip_before = sim_requests();
    EXPECT_EQ(loid_step(1, 3, mac), LOID_AUTH_REFUSED);
    EXPECT_STREQ(loid_, "abc");
    const auto got = received(1, 3);
    ASSERT_EQ(got.size(), 2u);
    // Failure: code 04, length 00 00, nothing after.
    ASSERT_EQ(got[1].size(), 25u);
    EXPECT_EQ(Bytes(got[1].begin() + 21, got[1].end()), (Bytes{0x05, 0x04, 0x00, 0x00}));
    // The chip saw only the two OAM frames; a refused ONU gets no forwarding change.
    EXPECT_EQ(sim_requests(), chip_before + 2);  // the two frames, no forwarding
    EXPECT_EQ(oltCfg[0].pon[1].loid[0].online, 0);
    EXPECT_TRUE(log.has("] loid pwd wrong=0\r\n"));

    // The LOID step then records the refusal.
    ASSERT_EQ(qelOnuInvaildOnuRecord(0, 1, 3, mac.data(), loid_, pwd_), 0);
    // The LOID step does not add to the refused list by itself. Only the explicit record call puts
    // the entry in with tries 1.
    std::vector<OnuAuthFailEntry> list(AUTH_FAIL_LIST_MAX);
    std::uint16_t n = 0;
    ASSERT_EQ(qelOnuAuthFailListGet(list.data(), &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(list[0].loid, "abc");
    EXPECT_EQ(list[0].pwdGiven, 1);
    EXPECT_EQ(list[0].tries, 1);
    // PON 1 + 1 and sequence 1 + 1.
    const std::vector<std::pair<unsigned long, unsigned long>> want = {{2, 2}};
    EXPECT_EQ(illegal_register_traps(), want);
}

// The refusal's notification as a manager sees it: the agent of this
// process sends it to snmptrapd.
TEST_P(AuthExchangeTest, TheRefusalReachesTheManager) {
    // snmptrapd writes its output under this directory, inside the test root.
    const std::string dir = root_ + "/trapd";
    host_mkdirs(dir);
    qeltest::TrapReceiver rx;
    ASSERT_TRUE(rx.start_receiver(dir));
    qeltest::InProcessAgent agent;
    agent.extra_init = nullptr;
    ASSERT_TRUE(agent.start(qeltest::test_conf(rx.port), false));
    oltCfg[0].authMode = AUTH_MODE_LOID;
    const sim::Mac mac = online(2, 6, 6);
    ASSERT_EQ(onu_cmd("loid", 2, 6, "unknown pw"), "ok");
    ASSERT_EQ(loid_step(2, 6, mac), LOID_AUTH_REFUSED);
    ASSERT_EQ(qelOnuInvaildOnuRecord(0, 2, 6, mac.data(), loid_, pwd_), 0);
    // illegalRegisterAlarm (.6.0.14) with the refused-ONU table's MAC
    // column at (PON 3, entry 2).
    const std::string want = ".1.3.6.1.4.1.47163.1.3.1.6.4.1.2.3.2 = Hex-STRING: 00 0A 5E 02 00 06";
    ASSERT_TRUE(qeltest::wait_until([&] {
        for (const std::string& t : rx.traps())
            if (t.find(want) != std::string::npos) return true;
        return false;
    })) << rx.output();
    // The notifications are counted only after the agent has stopped. Exactly one
    // illegalRegisterAlarm must have reached the receiver.
    agent.stop();
    int n = 0;
    for (const std::string& t : rx.traps()) n += t.find(".1.3.6.1.4.1.47163.1.3.6.0.14") != std::string::npos;
    EXPECT_EQ(n, 1);
    std::filesystem::remove_all(agent.root);
}

TEST_P(AuthExchangeTest, AnEntryWithoutPasswordTakesAnyPassword) {
    oltCfg[0].authMode = AUTH_MODE_LOID;
    ASSERT_EQ(qelOltCtcAuthLoidOnuAdd(0, 2, "open", nullptr), 0);
    const sim::Mac mac = online(2, 1, 1);
    ASSERT_EQ(onu_cmd("loid", 2, 1, "open anything"), "ok");
    EXPECT_EQ(loid_step(2, 1, mac), LOID_AUTH_ADMITTED);
    // The same ONU again before its LOID was released: a conflict.
    EXPECT_EQ(loid_step(2, 1, mac), LOID_AUTH_REFUSED);
    // The second attempt by the same ONU is refused because its LOID is still online. Releasing it
    // through the dereg handler lets the third attempt in.
    EXPECT_TRUE(log.has("] loid conflict=0\r\n"));
    EXPECT_EQ(qelOnuLoidAuthDeregHandle(0, 2, 1, mac.data()), 0);
    EXPECT_EQ(loid_step(2, 1, mac), LOID_AUTH_ADMITTED);
}

TEST_P(AuthExchangeTest, DeletingAnOnlineLoidDeregistersItsOnu) {
    oltCfg[0].authMode = AUTH_MODE_LOID;
    ASSERT_EQ(qelOltCtcAuthLoidOnuAdd(0, 3, "abc", nullptr), 0);
    const sim::Mac mac = online(3, 4, 4);
    ASSERT_EQ(onu_cmd("loid", 3, 4, "abc"), "ok");
    ASSERT_EQ(loid_step(3, 4, mac), LOID_AUTH_ADMITTED);
    // Deleting an LOID that is online also deregisters its LLID; the request below checks this.
    ASSERT_EQ(qelOltCtcAuthLoidOnuDelete(0, 3, "abc", nullptr), 0);
    // olt_mpcp_dereg_llid_set (port 3, LLID 4) with the NACK reason.
    expect_last_request(15, {3, 4, 4});
}

// Authentication frames of the wrong form do not complete the request.
TEST_P(AuthExchangeTest, OnlyAWellFormedAnswerIsTaken) {
    online(0, 5, 5);
    // Builds an authentication answer. Byte 17 is FE, bytes 18 to 20 the OUI 11 11 11, byte 21
    // opcode 05, then code, a big-endian length, the type, and 'a' as the first data byte. The
    // well-formed answer is code 02, length 0x25, type 1, 62 bytes.
    const auto answer = [](std::uint8_t code, std::uint16_t length, std::uint8_t type, std::size_t size) {
        Bytes f(size, 0);
        f[17] = 0xFE;
        f[18] = f[19] = f[20] = 0x11;
        f[21] = 0x05;
        f[22] = code;
        put_be16(&f[23], length);
        f[25] = type;
        f[26] = 'a';
        return f;
    };
    // Reserving record slot 5 for an auth request makes the incoming answer have a waiting record
    // to complete.
    std::uint8_t rec = 5;
    ASSERT_EQ(qelOnuOamRecardBuildEx(0 * 16 + 0, &rec, 0, 0, OAM_OP_AUTH, OAM_OUI_CTC, 0, "test"),
              ONU_RSP_OK);
    const std::uint64_t before = oam_rx_drop_count(OamDrop::Malformed);
    // Each frame breaks one rule: code 01, length 0x24, type 2, or a 61-byte frame. Each one
    // counts as a malformed drop, and the record stays in OAM_REC_WAIT.
    for (Bytes f : {answer(0x01, 0x25, 1, 62), answer(0x02, 0x24, 1, 62), answer(0x02, 0x25, 2, 62),
                    answer(0x02, 0x25, 1, 61)})
        cs_ctc_oam_process(0, 0, 5, f.data(), std::uint32_t(f.size()));
    EXPECT_EQ(oam_rx_drop_count(OamDrop::Malformed), before + 4);
    EXPECT_EQ(recordGroup[0].rec[rec].state(), OAM_REC_WAIT);
    Bytes good = answer(0x02, 0x25, 1, 62);
    cs_ctc_oam_process(0, 0, 5, good.data(), std::uint32_t(good.size()));
    EXPECT_EQ(recordGroup[0].rec[rec].state(), ONU_RSP_OK);
    EXPECT_EQ(recordGroup[0].rec[rec].length, AUTH_ANSWER_LEN);
    // The record's data starts at the type byte, so the 'a' placed at frame byte 26 lands at
    // data[1].
    EXPECT_EQ(recordGroup[0].rec[rec].data[1], 'a');
    // Frees slot 5 so later tests can reserve it again.
    qelOnuOamRecardFree(rec);
}

TEST_P(AuthExchangeTest, AModeChangeCyclesThePortsAndClearsTheOtherList) {
    // Setting ports 0 and 2 to admin up means the mode change leaves their lasers on.
    oltCfg[0].pon[0].admin = 1;
    oltCfg[0].pon[2].admin = 1;
    ASSERT_EQ(qelOltWhiteListOnuAdd(0, 1, Mac(1)), 0);
    ASSERT_EQ(qelOltBlackListOnuAdd(0, 2, Mac(2)), 0);
    const std::uint64_t before = sim_requests();
    // Switching to BLACK cycles the PON ports through the chip and clears the white lists, while
    // the black list stays as it was.
    EXPECT_EQ(qelOltCtcAuthModeSet(0, 0, AUTH_MODE_BLACK), 0);
    EXPECT_GT(sim_requests(), before);
    std::uint8_t mode = 0;
    // The mode belongs to the device, so a get on port 3 sees the mode that was set through port
    // 0.
    EXPECT_EQ(qelOltCtcAuthModeGet(0, 3, &mode), 0);
    EXPECT_EQ(mode, AUTH_MODE_BLACK);
    EXPECT_EQ(qelOltAuthCheckAllWhiteList(Mac(1)), 1);
    EXPECT_EQ(qelOltAuthCheckAllBlackList(Mac(2)), 0);
    // The lasers of the ports whose admin state is up are on again (3),
    // the others off (2).
    for (std::uint16_t p = 0; p < 4; ++p) {
        std::uint8_t laser[4] = {};
        ASSERT_EQ(olt_port_pon_laser_get(0, p, laser), 0);
        EXPECT_EQ(laser[0], p == 0 || p == 2 ? 3 : 2) << p;
    }
    // The same mode again changes nothing, not even the ports.
    const std::uint64_t again = sim_requests();
    EXPECT_EQ(qelOltCtcAuthModeSet(0, 0, AUTH_MODE_BLACK), 0);
    EXPECT_EQ(sim_requests(), again);
    EXPECT_EQ(qelOltAuthCheckAllBlackList(Mac(2)), 0);
    // Any other mode, also one that reads the white list, clears the black lists.
    ASSERT_EQ(qelOltWhiteListOnuAdd(0, 1, Mac(1)), 0);
    // Leaving BLACK clears the black lists, and the white list filled just before survives. Mode 7
    // is refused with 1.
    EXPECT_EQ(qelOltCtcAuthModeSet(0, 0, AUTH_MODE_WHITE), 0);
    EXPECT_EQ(qelOltAuthCheckAllBlackList(Mac(2)), 1);
    EXPECT_EQ(qelOltAuthCheckAllWhiteList(Mac(1)), 0);
    EXPECT_EQ(qelOltCtcAuthModeSet(0, 0, 7), 1);
}

// A chip that refuses the port change leaves the mode as it was.
TEST_F(AuthTest, AModeChangeTheChipRefusesKeepsTheMode) {
    // The chip refuses the port cycle, so the set returns 1 and the mode stays AUTH_MODE_DISABLE.
    EXPECT_EQ(qelOltCtcAuthModeSet(0, 0, AUTH_MODE_LOID), 1);
    std::uint8_t mode = 9;
    EXPECT_EQ(qelOltCtcAuthModeGet(0, 0, &mode), 0);
    EXPECT_EQ(mode, AUTH_MODE_DISABLE);
}

}  // namespace
