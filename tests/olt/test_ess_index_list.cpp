// The service layer's index lists and share layout: numbering, reuse, walk
// order, the "No index available" limit, device lists; the per-LLID shares
// and partition types as tables.
#include <gtest/gtest.h>

#include <vector>

#include "olt/ess_debug.h"
#include "olt/ess_index_list.h"
#include "olt/ess_layout.h"
#include "osal/modlog.h"
#include "osal/osal.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A record as the list stores it: the index head first, then caller data; the whole struct's size
// goes to each list call, so get hands the payload back along with the head.
struct Rec {
    EssIndexEntry head;
    int payload;
};

class IndexListTest : public testing::Test {
protected:
    void SetUp() override {
        cs_osal_core_init();
        cs_log_init(0);
        ess_index_list_init(&list, "qoslist");
    }
    void TearDown() override { ess_index_list_free(&list); }

    // Presets the index word to 7777 so a success shows the list wrote the chosen index into the
    // caller's record; returns that index, or the nonzero result when the add fails. The default
    // bounds 101-104 make a four-wide range.
    int add(int payload, std::uint32_t lo = 101, std::uint32_t hi = 104) {
        Rec r{{}, payload};
        r.head.index = 7777;
        const int rc = ess_index_list_add(&list, lo, hi, &r, sizeof r);
        return rc == 0 ? int(r.head.index) : rc;
    }
    // Starts from ESS_INDEX_FIRST and feeds each returned index back as the cursor, stopping at
    // the first nonzero result, so the vector holds the list's own walk order.
    std::vector<int> walk() {
        std::vector<int> seen;
        Rec r{};
        std::uint32_t at = ESS_INDEX_FIRST;
        while (ess_index_list_get_next(&list, &r, sizeof r, at) == 0) {
            seen.push_back(int(r.head.index));
            at = r.head.index;
        }
        return seen;
    }
    EssIndexList list;
};

TEST_F(IndexListTest, LowestFreeIndexIsReusedAndTheWalkKeepsAddOrder) {
    EXPECT_EQ(add(1), 101);
    EXPECT_EQ(add(2), 102);
    EXPECT_EQ(add(3), 103);
    EXPECT_EQ(ess_index_list_del(&list, 102), 0);
    // Index 102 was freed, so it is the lowest free index in 101-104 again, yet the walk below
    // puts it last: the walk follows add order, not index order.
    EXPECT_EQ(add(4), 102);
    EXPECT_EQ(walk(), (std::vector<int>{101, 103, 102}));
    Rec r{};
    ASSERT_EQ(ess_index_list_get(&list, &r, sizeof r, 102), 0);
    EXPECT_EQ(r.payload, 4);
    // A free index gives -1.
    EXPECT_EQ(ess_index_list_get(&list, &r, sizeof r, 104), -1);
    EXPECT_EQ(ess_index_list_del(&list, 104), 0);  // absent: nothing changes
    EXPECT_EQ(add(5), 104);

    // Full: the caller's record keeps its index word.
    Rec full{{}, 6};
    full.head.index = 7777;
    // 101-104 are all taken now, so the add fails with -1.
    EXPECT_EQ(ess_index_list_add(&list, 101, 104, &full, sizeof full), -1);
    EXPECT_EQ(full.head.index, 7777u);

    // The end of a walk, an absent index, and the free index of a one-wide range.
    EXPECT_EQ(ess_index_list_get_next(&list, &r, sizeof r, 104), 3);
    // 104 is the last entry and 500 is not in the list; both end the walk with 3.
    EXPECT_EQ(ess_index_list_get_next(&list, &r, sizeof r, 500), 3);
    std::uint32_t out = 0;
    // With equal bounds only one index is tested: 103 is taken (-1), while 105 is free and comes
    // back in out.
    EXPECT_EQ(ess_index_list_avail_index_get(&list, 103, 103, &out), -1);
    EXPECT_EQ(ess_index_list_avail_index_get(&list, 105, 105, &out), 0);
    EXPECT_EQ(out, 105u);

    // A range delete removes the head of the list and neighbours in range.
    EXPECT_EQ(ess_index_list_range_del(&list, 101, 103), 0);
    EXPECT_EQ(walk(), (std::vector<int>{104}));
    // After the range delete, 101 is the lowest free index again, though 104 still sits in the
    // list.
    EXPECT_EQ(add(7), 101);
}

TEST_F(IndexListTest, BadArgumentsAndEmptyList) {
    Rec r{};
    // An empty list ends a walk at once with 3.
    EXPECT_EQ(ess_index_list_get_next(&list, &r, sizeof r, ESS_INDEX_FIRST), 3);
    CaptureStdout();
    // Reversed bounds and a null list are refused with 2; the range_del refusal prints a line
    // naming the function on stdout.
    EXPECT_EQ(ess_index_list_range_del(&list, 103, 101), 2);
    EXPECT_EQ(ess_index_list_add(&list, 5, 4, &r, sizeof r), 2);
    EXPECT_EQ(ess_index_list_get(nullptr, &r, sizeof r, 1), 2);
    EXPECT_NE(GetCapturedStdout().find("ess_index_list_range_del() _"), std::string::npos);
}

TEST_F(IndexListTest, ManyRecordsKeepTheirNumbering) {
    // Taken runs merge and split: every other index freed, then refilled.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(add(i, 0, 1000), i);
    for (int i = 0; i < 200; i += 2) ASSERT_EQ(ess_index_list_del(&list, std::uint32_t(i)), 0);
    // Refilling the freed even indexes in rising order gets each one back, as each is the lowest
    // free index at its turn.
    for (int i = 0; i < 200; i += 2) ASSERT_EQ(add(i, 0, 1000), i);
    // 0-199 are all taken, so the next free index is 200.
    EXPECT_EQ(add(0, 0, 1000), 200);
    // 199 and 200 are both taken, so the first free index at or above the lower bound 199 is 201.
    EXPECT_EQ(add(0, 199, 250), 201);
}

TEST(DevIndexList, DevicesAreAddedOnceAndEachHasItsOwnList) {
    cs_osal_core_init();
    cs_log_init(0);
    EssDevIndexList dl;
    // Init appends "_mtx" to the given name.
    ess_dev_index_list_init(&dl, "ess_qos_cls");
    EXPECT_STREQ(dl.name, "ess_qos_cls_mtx");
    Rec r{};
    // A device that was never added gives 3 for both add and remove; adding the same device twice
    // gives -1.
    EXPECT_EQ(ess_dev_index_list_add(&dl, 0, 1, 9, &r, sizeof r), 3);  // no such device
    EXPECT_EQ(ess_dev_index_list_remove_device(&dl, 0), 3);
    ASSERT_EQ(ess_dev_index_list_add_device(&dl, 0), 0);
    EXPECT_EQ(ess_dev_index_list_add_device(&dl, 0), -1);
    ASSERT_EQ(ess_dev_index_list_add_device(&dl, 1), 0);
    // Each device numbers its own records: device 0's second add gets 2 while device 1's first add
    // gets 1 in the same range 1-9.
    ASSERT_EQ(ess_dev_index_list_add(&dl, 0, 1, 9, &r, sizeof r), 0);
    ASSERT_EQ(ess_dev_index_list_add(&dl, 0, 1, 9, &r, sizeof r), 0);
    EXPECT_EQ(r.head.index, 2u);
    ASSERT_EQ(ess_dev_index_list_add(&dl, 1, 1, 9, &r, sizeof r), 0);
    EXPECT_EQ(r.head.index, 1u);
    EXPECT_EQ(ess_dev_index_list_get(&dl, 0, &r, sizeof r, 2), 0);
    // 2 is device 0's last record, so the walk from it ends with 3.
    EXPECT_EQ(ess_dev_index_list_get_next(&dl, 0, &r, sizeof r, 2), 3);
    // Removed and added again: empty, the lower bound first.
    EXPECT_EQ(ess_dev_index_list_remove_device(&dl, 0), 0);
    ASSERT_EQ(ess_dev_index_list_add_device(&dl, 0), 0);
    ASSERT_EQ(ess_dev_index_list_add(&dl, 0, 1, 9, &r, sizeof r), 0);
    EXPECT_EQ(r.head.index, 1u);
    // The results of these removes aren't checked; they drop both device lists.
    ess_dev_index_list_remove_device(&dl, 0);
    ess_dev_index_list_remove_device(&dl, 1);
}

// The expected starts are (port * 64 + llid) times each share's length: port 2, LLID 5 is slot
// 133, giving domain 133 * 16 = 2128, classes 133 * 4 = 532, operation rules 2128 and cross rules
// 133 * 3 = 399; port 3, LLID 63 is slot 255, giving 4080, 1020, 4080 and 765.
TEST(ShareLayout, SharesOfAnLlidForM64) {
    struct Case {
        std::uint16_t port, llid, domain, cls, op, cross;
    };
    for (const Case& c : {Case{0, 0, 0, 0, 0, 0}, Case{2, 5, 2128, 532, 2128, 399},
                          Case{3, 63, 4080, 1020, 4080, 765}}) {
        std::uint16_t ds = 0, cs = 0;
        std::uint8_t dl = 0, cl = 0;
        std::uint32_t of = 0, ol = 0, xf = 0, xl = 0;
        ess_llid_domain_range_get(c.port, c.llid, 64, &ds, &dl);
        ess_llid_up_cls_range_get(c.port, c.llid, 64, &cs, &cl);
        ess_vlan_up_rule_id_range_get(c.port, c.llid, 64, &of, &ol);
        ess_vlan_cross_rule_id_range_get(c.port, c.llid, 64, &xf, &xl);
        EXPECT_EQ(ds, c.domain);
        EXPECT_EQ(dl, 16);
        EXPECT_EQ(cs, c.cls);
        EXPECT_EQ(cl, 4);
        EXPECT_EQ(of, c.op);
        EXPECT_EQ(ol, c.op + 15u);
        EXPECT_EQ(xf, c.cross);
        EXPECT_EQ(xl, c.cross + 2u);
    }
    std::uint16_t start = 77;
    std::uint8_t len = 77;
    // An M of 0 gives domain length 32.
    ess_llid_domain_range_get(0, 0, 0, &start, &len);
    EXPECT_EQ(len, 32);
    start = 77;
    len = 77;
    CaptureStdout();
    // M = 129 is refused with a line on stdout, and start and length keep their 77s.
    ess_llid_domain_range_get(0, 0, 129, &start, &len);
    EXPECT_NE(GetCapturedStdout().find("ess_llid_domain_range_get() _"), std::string::npos);
    EXPECT_EQ(start, 77);
    EXPECT_EQ(len, 77);
    std::uint16_t l = 9;
    // 48 leaves the output untouched; 64 sets it to 32.
    ess_cls_length_per_llid(48, &l);
    EXPECT_EQ(l, 9);
    ess_cls_length_per_llid(64, &l);
    EXPECT_EQ(l, 32);
}

TEST(ShareLayout, PartitionTypes) {
    // (type, upstream length, downstream length) with M = 64.
    const int table[][3] = {{0, 16, 0}, {1, 12, 4}, {2, 8, 8}, {3, 4, 12}, {4, 0, 16},
                            {5, 0, 12}, {6, 4, 8},  {7, 8, 4}, {8, 12, 0}, {9, 0, 0}};
    // Port 1, LLID 1 at M = 64 is slot 65, so each start is 65 times that direction's length, and
    // a length of 0 gives start 0. Types 0-4 split 16 classes between the directions, 5-8 add up
    // to 12 and 9 gives neither.
    for (const auto& t : table) {
        std::uint16_t us = 1, ds = 1;
        std::uint8_t ul = 1, dl = 1;
        ess_subid_up_cls_range_get(std::uint8_t(t[0]), 1, 1, 64, &us, &ul);
        ess_subid_dn_cls_range_get(std::uint8_t(t[0]), 1, 1, 64, &ds, &dl);
        EXPECT_EQ(ul, t[1]) << "type " << t[0];
        EXPECT_EQ(dl, t[2]) << "type " << t[0];
        EXPECT_EQ(us, 65 * t[1]) << "type " << t[0];
        EXPECT_EQ(ds, 65 * t[2]) << "type " << t[0];
    }
}

TEST(IndexListSelfTest, PrintsEachStep) {
    cs_osal_core_init();
    cs_log_init(0);
    CaptureStdout();
    // Each step prints on stdout; the expected text must match byte for byte, trailing spaces
    // included.
    ess_index_list_self_test();
    EXPECT_EQ(GetCapturedStdout(),
              "Node index = 101 \nNode index = 102 \nNode index = 103 \nNode index = 104 \n"
              "Node index = 101 \nNode index = 103 \nNode index = 104 \n"
              "port = 0 llid = 10 direction = 0 precedence = 0 \n"
              "port = 0 llid = 10 direction = 0 precedence = 0 \n"
              "port = 2 llid = 12 direction = 0 precedence = 2 \n"
              "port = 3 llid = 13 direction = 1 precedence = 3 \n"
              "Node index = 104 \n");
}

}  // namespace
