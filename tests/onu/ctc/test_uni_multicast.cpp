// UNI multicast tag handling and VLAN lists and the ONU's multicast control
// entries against olt-sim's ONU: the bytes sent, what the cache keeps after
// each action, the answers read back, and the refusals.
#include <gtest/gtest.h>

#include <functional>

#include "ctc_fixture.h"

namespace {

class UniMulticastTest : public CtcTest {};
INSTANTIATE_TEST_SUITE_P(Unix, UniMulticastTest, testing::Values(LinkKind::Unix), link_name);

const Bytes kUni1 = {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x01};

Bytes frame(std::uint8_t opcode, bool uni, const Bytes& tlvs) {
    Bytes f = request_head(opcode);
    if (uni) f.insert(f.end(), kUni1.begin(), kUni1.end());
    f.insert(f.end(), tlvs.begin(), tlvs.end());
    return f;
}

Bytes cached_vlans(const OnuUniCache& u) {
    Bytes b;
    for (std::uint16_t id : u.mcVlan) b.push_back(std::uint8_t(id));  // ids below 256 here
    return b;
}

TEST_P(UniMulticastTest, EachOperationSendsItsFrame) {
    put_online(CTC_VER_21);
    const std::uint16_t rules[][2] = {{100, 200}, {101, 201}};
    ASSERT_EQ(qelOnuUniMulticastTagModeSet(0, 0, 0, 0, ONU_MC_TAG_SWITCH, 2, rules), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), frame(OAM_OP_SET_REQ, true,
                                  {0xC7, 0x00, 0x42, 0x0A, 0x02, 0x02, 0x00, 0x64, 0x00, 0xC8,
                                   0x00, 0x65, 0x00, 0xC9, 0x00}));
    EXPECT_EQ(last_frame().size(), 45u);
    // The other modes: the mode, then two zero bytes (the count passed is not sent).
    ASSERT_EQ(qelOnuUniMulticastTagModeSet(0, 0, 0, 0, 1, 3, nullptr), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), frame(OAM_OP_SET_REQ, true, {0xC7, 0x00, 0x42, 0x01, 0x01, 0x00, 0x00}));
    ASSERT_EQ(qelOnuUniMulticastTagModeSet(0, 0, 0, 0, ONU_MC_TAG_SWITCH, 0, nullptr), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), frame(OAM_OP_SET_REQ, true, {0xC7, 0x00, 0x42, 0x02, 0x02, 0x00, 0x00}));
    std::uint8_t mode, count;
    std::uint16_t got[16];
    ASSERT_EQ(qelOnuUniMulticastTagModeGet(0, 0, 0, 0, &mode, &count, got), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), frame(OAM_OP_GET_REQ, true, {0xC7, 0x00, 0x42, 0x00}));

    const std::uint16_t list[] = {10, 20, 0, 99};
    ASSERT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, list, ONU_MC_VLAN_ADD), ONU_RSP_OK);
    EXPECT_EQ(last_frame(),
              frame(OAM_OP_SET_REQ, true, {0xC7, 0x00, 0x41, 0x05, 0x01, 0x00, 0x0A, 0x00, 0x14}));
    ASSERT_EQ(qelOnuUniMulticastVlanGet(0, 0, 0, 0, got), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), frame(OAM_OP_GET_REQ, true, {0xC7, 0x00, 0x41, 0x01, 0x03}));
    ASSERT_EQ(qelOnuMulticastGroupCrear(0, 0, 0), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), frame(OAM_OP_SET_REQ, false, {0xC7, 0x00, 0x44, 0x01, 0x02}));
    std::uint8_t entries[300] = {};
    ASSERT_EQ(qelOnuMulticastGroupGet(0, 0, 0, entries), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), frame(OAM_OP_GET_REQ, false, {0xC7, 0x00, 0x44, 0x01, 0x03}));
    // 17 ids: the first 16 go out (width 33).
    std::uint16_t many[18] = {};
    for (int i = 0; i < 17; ++i) many[i] = std::uint16_t(100 + i);
    ASSERT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, many, ONU_MC_VLAN_ADD), ONU_RSP_OK);
    EXPECT_EQ(last_frame().size(), 22u + 8 + 4 + 33);
}

TEST_P(UniMulticastTest, TagHandlingCacheAnswerAndRefusals) {
    put_online(CTC_VER_30);
    OnuUniCache& u = uni_cache(2);
    u.mcSwitch[2][0] = 7;  // a rule beyond the count stays
    const std::uint16_t rules[][2] = {{100, 200}, {101, 201}, {102, 202}, {103, 203}};
    ASSERT_EQ(qelOnuUniMulticastTagModeSet(0, 0, 0, 2, ONU_MC_TAG_SWITCH, 2, rules), ONU_RSP_OK);
    EXPECT_EQ(onu_cache_bits_get(u.word[0], 13, 2), 2u);
    EXPECT_EQ(onu_cache_bits_get(u.word[0], 9, 4), 2u);
    EXPECT_EQ(u.mcSwitch[1][1], 201);
    EXPECT_EQ(u.mcSwitch[2][0], 7);
    // Another mode: the count and the rules stay.
    ASSERT_EQ(qelOnuUniMulticastTagModeSet(0, 0, 0, 2, 3, 0, nullptr), ONU_RSP_OK);
    EXPECT_EQ(onu_cache_bits_get(u.word[0], 13, 2), 3u);
    EXPECT_EQ(onu_cache_bits_get(u.word[0], 9, 4), 2u);
    ASSERT_EQ(qelOnuUniMulticastTagModeSet(0, 0, 0, 2, ONU_MC_TAG_SWITCH, 4, rules), ONU_RSP_OK);
    EXPECT_EQ(onu_cache_bits_get(u.word[0], 9, 4), 4u);

    // Refused, nothing sent: mode 4, more rules than the writer keeps,
    // rules missing; the cache as it was.
    const std::uint64_t before = requests();
    const std::uint16_t eight[8][2] = {};
    for (auto call : std::initializer_list<std::function<std::uint8_t()>>{
             [&] { return qelOnuUniMulticastTagModeSet(0, 0, 0, 2, 4, 0, nullptr); },
             [&] { return qelOnuUniMulticastTagModeSet(0, 0, 0, 2, 2, 5, eight); },
             [&] { return qelOnuUniMulticastTagModeSet(0, 0, 0, 2, 2, 9, eight); },
             [&] { return qelOnuUniMulticastTagModeSet(0, 0, 0, 2, 2, 3, nullptr); },
             [&] { return qelOnuUniMulticastTagModeSet(0, 0, 0, 24, 1, 0, nullptr); }}) {
        log.clear();
        EXPECT_EQ(call(), ONU_RSP_BAD_VALUE);
        EXPECT_TRUE(log.has("configure qelOnuUniMulticastTagModeSet input parameter error..\r\n"));
    }
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(onu_cache_bits_get(u.word[0], 9, 4), 4u);

    // An answer of mode 2 claiming 12 rules: count 12, 8 rules copied.
    std::string hex = "020c";
    for (int i = 0; i < 12; ++i) {
        char b[9];
        std::snprintf(b, sizeof b, "%04x%04x", 1000 + i, 2000 + i);
        hex += b;
    }
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0042 3 " + hex), "ok");
    std::uint8_t mode = 0xEE, count = 0xEE;
    std::uint16_t got[17];
    std::fill(std::begin(got), std::end(got), 0xEEEE);
    ASSERT_EQ(qelOnuUniMulticastTagModeGet(0, 0, 0, 2, &mode, &count, got), ONU_RSP_OK);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(got[0], 1000);
    EXPECT_EQ(got[15], 2007);
    EXPECT_EQ(got[16], 0xEEEE);
    // Mode 1: count and rules untouched.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0042 3 01"), "ok");
    count = 0xEE;
    got[0] = 0xEEEE;
    ASSERT_EQ(qelOnuUniMulticastTagModeGet(0, 0, 0, 2, &mode, &count, got), ONU_RSP_OK);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(count, 0xEE);
    EXPECT_EQ(got[0], 0xEEEE);
    EXPECT_EQ(qelOnuUniMulticastTagModeGet(0, 0, 0, 2, &mode, nullptr, got), ONU_RSP_BAD_VALUE);
}

TEST_P(UniMulticastTest, VlanListActionsAndTheCache) {
    put_online(CTC_VER_21);
    const OnuUniCache& u = uni_cache(0);
    const std::uint16_t ten_twenty[] = {10, 20, 0}, thirty[] = {30, 0}, twenty[] = {20, 0};
    ASSERT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, ten_twenty, ONU_MC_VLAN_ADD), ONU_RSP_OK);
    EXPECT_EQ(cached_vlans(u), Bytes({10, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // An add appends to the list, in the cache as at the ONU; ids held
    // already are not added twice.
    ASSERT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, thirty, ONU_MC_VLAN_ADD), ONU_RSP_OK);
    EXPECT_EQ(cached_vlans(u), Bytes({10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(onu_var(0xC7, 0x0041, 1), "ok 03000a0014001e");

    // A delete refused with 0x86: 2 and the cache kept; accepted: the list
    // closes up, as the ONU's does.
    const std::uint16_t three[] = {10, 20, 30, 0};
    ASSERT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, three, ONU_MC_VLAN_ADD), ONU_RSP_OK);
    ASSERT_EQ(fault("0xC7 0x0041 ind 0x86"), "ok");
    EXPECT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, twenty, ONU_MC_VLAN_DELETE), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(cached_vlans(u), Bytes({10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(fault("0xC7 0x0041 off"), "ok");
    ASSERT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, twenty, ONU_MC_VLAN_DELETE), ONU_RSP_OK);
    EXPECT_EQ(cached_vlans(u), Bytes({10, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(onu_var(0xC7, 0x0041, 1), "ok 03000a001e");
    // Past 16 ids an add keeps the first 16, as the ONU does.
    std::uint16_t many[17] = {};
    for (int i = 0; i < 16; ++i) many[i] = std::uint16_t(100 + i);
    ASSERT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, many, ONU_MC_VLAN_ADD), ONU_RSP_OK);
    EXPECT_EQ(cached_vlans(u), Bytes({10, 30, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113}));
    ASSERT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, many + 2, ONU_MC_VLAN_DELETE), ONU_RSP_OK);
    EXPECT_EQ(cached_vlans(u), Bytes({10, 30, 100, 101, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(onu_var(0xC7, 0x0041, 1), "ok 03000a001e00640065");

    // A clear refused: its result, the cache kept. Accepted: emptied.
    ASSERT_EQ(fault("0xC7 0x0041 ind 0x87"), "ok");
    EXPECT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, nullptr, ONU_MC_VLAN_CLEAR), ONU_RSP_ERROR);
    EXPECT_EQ(u.mcVlan[0], 10);
    ASSERT_EQ(fault("0xC7 0x0041 off"), "ok");
    ASSERT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, nullptr, ONU_MC_VLAN_CLEAR), ONU_RSP_OK);
    EXPECT_EQ(cached_vlans(u), Bytes(16, 0));
    EXPECT_EQ(onu_var(0xC7, 0x0041, 1), "ok 03");
    // A clear given a list clears, then adds it.
    const std::uint16_t forty_fifty[] = {40, 50, 0};
    ASSERT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, three, ONU_MC_VLAN_ADD), ONU_RSP_OK);
    ASSERT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, forty_fifty, ONU_MC_VLAN_CLEAR), ONU_RSP_OK);
    EXPECT_EQ(cached_vlans(u), Bytes({40, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(onu_var(0xC7, 0x0041, 1), "ok 0300280032");

    // An unknown operation, or an add without a list: 2, nothing sent.
    const std::uint64_t before = requests();
    EXPECT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, three, 5), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, three, 0), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuUniMulticastVlanSet(0, 0, 0, 0, nullptr, ONU_MC_VLAN_ADD), ONU_RSP_BAD_VALUE);
    EXPECT_TRUE(log.has("onu(1-1-1) configure qelOnuUniMulticastVlanSet input parameter error..\r\n"));
    EXPECT_EQ(requests(), before);
}

TEST_P(UniMulticastTest, ListAnswersAreReadByTheirWidth) {
    put_online(CTC_VER_21);
    std::uint16_t ids[17];
    std::fill(std::begin(ids), std::end(ids), 0xEEEE);
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0041 1 03000a0014001e0028"), "ok");
    ASSERT_EQ(qelOnuUniMulticastVlanGet(0, 0, 0, 0, ids), ONU_RSP_OK);
    EXPECT_EQ(ids[0], 10);
    EXPECT_EQ(ids[3], 40);
    EXPECT_EQ(ids[4], 0xEEEE);
    // Width 40: 16 ids, never more.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0041 1 03" + std::string(78, '1')), "ok");
    ASSERT_EQ(qelOnuUniMulticastVlanGet(0, 0, 0, 0, ids), ONU_RSP_OK);
    EXPECT_EQ(ids[15], 0x1111);
    EXPECT_EQ(ids[16], 0xEEEE);
    // Not a list answer: 5 without a line, the out untouched.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0041 1 01000a"), "ok");
    ids[0] = 0xEEEE;
    log.clear();
    EXPECT_EQ(qelOnuUniMulticastVlanGet(0, 0, 0, 0, ids), ONU_RSP_ERROR);
    EXPECT_EQ(ids[0], 0xEEEE);
    EXPECT_FALSE(log.has("onu(1-1-1)"));

    // Control entries: copied unparsed after the action byte.
    std::uint8_t entries[300];
    std::fill(std::begin(entries), std::end(entries), 0xEE);
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0044 03"), "ok");
    ASSERT_EQ(qelOnuMulticastGroupGet(0, 0, 0, entries), ONU_RSP_OK);
    EXPECT_EQ(entries[0], 0xEE);
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0044 0300010001006401005e000001"), "ok");
    std::size_t received = 0;
    ASSERT_EQ(qelOnuMulticastGroupGet(0, 0, 0, entries, &received), ONU_RSP_OK);
    EXPECT_EQ(received, 12u);  // the bytes after the action byte
    EXPECT_EQ(Bytes(entries, entries + 13),
              Bytes({0x00, 0x01, 0x00, 0x01, 0x00, 0x64, 0x01, 0x00, 0x5E, 0x00, 0x00, 0x01, 0xEE}));
    // The clear empties the ONU's entries and gives the answer's result.
    ASSERT_EQ(qelOnuMulticastGroupCrear(0, 0, 0), ONU_RSP_OK);
    EXPECT_EQ(onu_var(0xC7, 0x0044, 0), "ok 030000");
    ASSERT_EQ(fault("0xC7 0x0044 ind 0x86"), "ok");
    EXPECT_EQ(qelOnuMulticastGroupCrear(0, 0, 0), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuMulticastGroupGet(0, 0, 0, entries), ONU_RSP_ERROR);
    EXPECT_EQ(qelOnuMulticastGroupGet(0, 0, 0, nullptr), ONU_RSP_BAD_VALUE);
}

}  // namespace
