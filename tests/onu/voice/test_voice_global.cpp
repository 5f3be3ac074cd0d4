// Voice global parameters (0xC7/0x0062) against olt-sim's ONU: the block
// each setter builds from its own fields and the cache, the read of the
// block when the cache knows nothing since link-up, texts, the getters.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "onu/core/oam_frame.h"
#include "voice_fixture.h"

namespace {

class VoiceGlobalTest : public VoiceTest {
protected:
    // A cache that knows every group: PPPoE mode 2 "cu"/"cp", tag mode 2
    // C-VLAN 7 S-VLAN 8 priority 3, address 1.2.3.4/8 via 1.2.3.1, and the
    // address mode given.
    void known(std::uint32_t mode) {
        OnuVoiceCache& c = voice();
        c.flags = mode << 22 | 2u << 20 | 2u << 18;
        c.ip = 0x01020304;
        c.mask = 0xFF000000;
        c.gateway = 0x01020301;
        std::strcpy(c.pppoeUser, "cu");
        std::strcpy(c.pppoePassword, "cp");
        c.cvlan = 7;
        c.svlan = 8;
        c.priority = 3;
    }
};
INSTANTIATE_TEST_SUITE_P(Unix, VoiceGlobalTest, testing::Values(LinkKind::Unix), link_name);

// The 84 value bytes: address mode, IP, mask, gateway, PPPoE mode, user,
// password, tag mode, C-VLAN, S-VLAN, priority.
struct Global {
    std::uint8_t mode = 0;
    std::uint32_t ip = 0, mask = 0, gw = 0;
    std::uint8_t pppoe = 0;
    std::string user{}, pwd{};
    std::uint8_t tag = 0;
    std::uint16_t cvlan = 0, svlan = 0;
    std::uint8_t prio = 0;

    Bytes bytes() const {
        Bytes b{mode};
        for (std::uint32_t a : {ip, mask, gw})
            b.insert(b.end(), {std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8),
                               std::uint8_t(a)});
        b.push_back(pppoe);
        b = cat(cat(b, ::bytes(user, 32)), ::bytes(pwd, 32));
        b.insert(b.end(), {tag, std::uint8_t(cvlan >> 8), std::uint8_t(cvlan),
                           std::uint8_t(svlan >> 8), std::uint8_t(svlan), prio});
        return b;
    }
};
const Bytes kSetHead = cat(request_head(OAM_OP_SET_REQ), {0xC7, 0x00, 0x62, 0x54});
const Bytes kGetFrame = cat(request_head(OAM_OP_GET_REQ), {0xC7, 0x00, 0x62, 0x00});

// After link-up a PPPoE set reads the block first and keeps the ONU's
// address and tagging; then the cache knows them.
TEST_P(VoiceGlobalTest, FirstSetAfterLinkUpReadsTheBlock) {
    put_online(CTC_VER_30);
    link_up();
    Global onu{.mode = 0, .ip = 0x0A000002, .mask = 0xFFFFFF00, .gw = 0x0A000001, .tag = 1,
               .cvlan = 200, .prio = 5};
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0062 " + hex(onu.bytes())), "ok");
    ASSERT_EQ(qelOnuVoipPppoeSet(0, 0, 0, 1, "user", "pass"), ONU_RSP_OK);
    const auto got = received(0, kLlid);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], kGetFrame);
    Global want = onu;
    want.pppoe = 1;
    want.user = "user";
    want.pwd = "pass";
    EXPECT_EQ(got[1], cat(kSetHead, want.bytes()));
    EXPECT_EQ(got[1].size(), 110u);
    EXPECT_TRUE(log.has("warning:onu(1-1-1) (qelOnuVoipPppoeSet) voip mode is not pppoe ...\r\n"));
    // Address mode 0 and tag mode 1 now known; the rest of bits 8-27 still 3.
    EXPECT_EQ(voice().flags, 0x0F17FF00u);
    EXPECT_EQ(voice().ip, 0x0A000002u);
    EXPECT_EQ(voice().cvlan, 200);

    const std::uint64_t before = requests();
    ASSERT_EQ(qelOnuVoipPppoeSet(0, 0, 0, 2, "u2", "p2"), ONU_RSP_OK);
    EXPECT_EQ(requests(), before + 1);

    // A failed read ends the set with its result; nothing else goes out.
    link_up();
    ASSERT_EQ(fault("0xC7 0x0062 ind 0x86"), "ok");
    log.clear();
    EXPECT_EQ(qelOnuVoiceTagSet(0, 0, 0, 0, 1, 2, 3), ONU_RSP_ERROR);
    EXPECT_TRUE(log.has("onu(1-1-1) (qelOnuVoiceTagSet) Get parameter error-0x86...\r\n"));
    EXPECT_EQ(requests(), before + 2);
    EXPECT_EQ(last_frame(), kGetFrame);
    EXPECT_EQ(voice().flags, 0x0FFFFF00u);

    // Without a voice cache: 1, no line, nothing sent.
    OnuVoiceCache* had = onuCfg[0][0].cache->voice;
    onuCfg[0][0].cache->voice = nullptr;
    log.clear();
    EXPECT_EQ(qelOnuVoipModeSet(0, 0, 0, 1), ONU_RSP_OFFLINE);
    EXPECT_FALSE(log.has("onu("));
    onuCfg[0][0].cache->voice = had;
    EXPECT_EQ(requests(), before + 2);
}

// Every setter sends the whole cached record with its own fields changed,
// whatever the address mode (the ONU keeps the address and the account in
// every mode); it warns by the cached mode and keeps only its own fields.
TEST_P(VoiceGlobalTest, EachSetterMergesItsGroupsByTheAddressMode) {
    put_online(CTC_VER_21);
    const Global ip{.ip = 0x01020304, .mask = 0xFF000000, .gw = 0x01020301};
    // The cached record in the given address mode, then the setter's own fields.
    auto with = [](std::uint8_t mode, const std::function<void(Global&)>& own) {
        Global g{.mode = mode, .ip = 0x01020304, .mask = 0xFF000000, .gw = 0x01020301, .pppoe = 2,
                 .user = "cu", .pwd = "cp", .tag = 2, .cvlan = 7, .svlan = 8, .prio = 3};
        own(g);
        return g;
    };
    const auto pppoe_new = [](Global& g) { g.pppoe = 1, g.user = "nu", g.pwd = "np"; };
    const auto ip_new = [](Global& g) { g.ip = 9, g.mask = 10, g.gw = 11; };
    const auto tag_new = [](Global& g) { g.tag = 1, g.cvlan = 100, g.svlan = 4096, g.prio = 7; };
    const auto none = [](Global&) {};
    struct Case {
        const char* what;
        std::uint32_t cached_mode;
        std::function<std::uint8_t()> set;
        Global value;
        const char* warning = nullptr;
    };
    const Case cases[] = {
        {"mode dhcp", 0, [] { return qelOnuVoipModeSet(0, 0, 0, 1); }, with(1, none)},
        {"mode static", 2, [] { return qelOnuVoipModeSet(0, 0, 0, 0); }, with(0, none)},
        {"mode pppoe", 0, [] { return qelOnuVoipModeSet(0, 0, 0, 2); }, with(2, none)},
        {"pppoe in pppoe", 2, [] { return qelOnuVoipPppoeSet(0, 0, 0, 1, "nu", "np"); }, with(2, pppoe_new)},
        {"pppoe in static", 0, [] { return qelOnuVoipPppoeSet(0, 0, 0, 1, "nu", "np"); }, with(0, pppoe_new),
         "voip mode is not pppoe ..."},
        {"static in static", 0, [] { return qelOnuVoipStaticIpSet(0, 0, 0, 9, 10, 11); }, with(0, ip_new)},
        {"static in dhcp", 1, [] { return qelOnuVoipStaticIpSet(0, 0, 0, 9, 10, 11); }, with(1, ip_new),
         "voip mode is not static ip ..."},
        {"tag in static", 0, [] { return qelOnuVoiceTagSet(0, 0, 0, 1, 100, 4096, 7); }, with(0, tag_new)},
        {"tag in pppoe", 2, [] { return qelOnuVoiceTagSet(0, 0, 0, 1, 100, 4096, 7); }, with(2, tag_new)},
        {"tag in dhcp", 1, [] { return qelOnuVoiceTagSet(0, 0, 0, 1, 100, 4096, 7); }, with(1, tag_new)},
    };
    for (const Case& c : cases) {
        known(c.cached_mode);
        const std::uint32_t flags = voice().flags;
        log.clear();
        const std::uint64_t before = requests();
        ASSERT_EQ(c.set(), ONU_RSP_OK) << c.what;
        EXPECT_EQ(requests(), before + 1) << c.what;
        EXPECT_EQ(value_of(last_frame()), c.value.bytes()) << c.what;
        EXPECT_EQ(log.has("warning:onu(1-1-1)"), c.warning != nullptr) << c.what;
        EXPECT_TRUE(!c.warning || log.has(c.warning)) << c.what;
        // Only the static address setter marks the address as one a set gave.
        EXPECT_EQ((voice().flags & ONU_VOICE_ADDRESS_SET) != 0, std::string(c.what).rfind("static", 0) == 0)
            << c.what;
        // Only the setter's own fields change in the cache.
        const std::uint32_t mode_bits = 3u << 22;
        const bool mode_set = std::string(c.what).rfind("mode", 0) == 0;
        EXPECT_EQ(voice().flags & mode_bits,
                  mode_set ? std::uint32_t(c.value.mode) << 22 : flags & mode_bits)
            << c.what;
    }
    // The last case (tag) kept its own fields.
    EXPECT_EQ(std::tuple(voice().flags >> 18 & 3, voice().cvlan, voice().svlan, voice().priority),
              std::tuple(1u, std::uint16_t(100), std::uint16_t(4096), std::uint8_t(7)));
    EXPECT_EQ(voice().ip, ip.ip);

    // Out of range: 2, nothing sent.
    const std::uint64_t before = requests();
    EXPECT_EQ(qelOnuVoipModeSet(0, 0, 0, 3), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoipPppoeSet(0, 0, 0, 3, "u", "p"), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoiceTagSet(0, 0, 0, 3, 1, 1, 1), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoiceTagSet(0, 0, 0, 1, 4097, 1, 1), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoiceTagSet(0, 0, 0, 1, 1, 4097, 1), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(qelOnuVoiceTagSet(0, 0, 0, 1, 1, 1, 8), ONU_RSP_BAD_VALUE);
    EXPECT_EQ(requests(), before);
}

TEST_P(VoiceGlobalTest, PppoeTextsTravelWholeAndAreRefusedWhenTheFilesCannotHoldThem) {
    put_online(CTC_VER_21);
    known(1);
    const std::string user32(32, 'u'), pwd32(32, 'p');
    qelDebugOam(1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(qelOnuVoipPppoeSet(0, 0, 0, 0, user32.c_str(), pwd32.c_str()), ONU_RSP_OK);
    std::fflush(stdout);
    const std::string dump = testing::internal::GetCapturedStdout();
    qelDebugOam(0);
    // The dump masks the password ('p' is 70), not the user name ('u' 75).
    EXPECT_EQ(dump.find("70 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("75 75 "), std::string::npos) << dump;
    std::size_t masks = 0;
    for (auto at = dump.find("** "); at != std::string::npos; at = dump.find("** ", at + 1)) ++masks;
    EXPECT_EQ(masks, 32u);
    EXPECT_EQ(std::string(voice().pppoeUser), user32);
    EXPECT_EQ(std::string(voice().pppoePassword), pwd32);
    // Re-sent whole by the mode set.
    ASSERT_EQ(qelOnuVoipModeSet(0, 0, 0, 2), ONU_RSP_OK);
    const Bytes v = value_of(last_frame());
    EXPECT_EQ(Bytes(v.begin() + 14, v.begin() + 78), cat(bytes(user32, 32), bytes(pwd32, 32)));

    const std::uint64_t before = requests();
    for (const char* bad : {"0123456789012345678901234567890123", "a b", "a\"b", "a\tb", "\x7f", "a#b",
                            static_cast<const char*>(nullptr)}) {
        log.clear();
        EXPECT_EQ(qelOnuVoipPppoeSet(0, 0, 0, 0, bad, "p"), ONU_RSP_BAD_VALUE);
        EXPECT_EQ(qelOnuVoipPppoeSet(0, 0, 0, 0, "u", bad), ONU_RSP_BAD_VALUE);
        EXPECT_TRUE(log.has("onu(1-1-1) configure qelOnuVoipPppoeSet input parameter error..\r\n"));
    }
    EXPECT_EQ(requests(), before);
    EXPECT_FALSE(log.has(pwd32));
}

// The getters read the ONU's block at fixed places, zero bytes dropped from
// the texts, and leave the cache alone.
TEST_P(VoiceGlobalTest, GettersReadTheOnusBlock) {
    put_online(CTC_VER_21);
    Global g{.mode = 2, .ip = 0xC0A80002, .mask = 0xFFFF0000, .gw = 0xC0A80001, .pppoe = 2,
             .user = std::string("ab\0cd", 5), .pwd = std::string(32, 'x'), .tag = 2,
             .cvlan = 4095, .svlan = 300, .prio = 6};
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0062 " + hex(g.bytes())), "ok");
    std::uint8_t mode = 0, pmode = 0, tag = 0, prio = 0;
    std::uint32_t ip = 0, mask = 0, gw = 0;
    std::uint16_t cvlan = 0, svlan = 0;
    char user[ONU_PPPOE_TEXT_MAX + 1], pwd[ONU_PPPOE_TEXT_MAX + 1];
    ASSERT_EQ(qelOnuVoipModeGet(0, 0, 0, &mode), ONU_RSP_OK);
    EXPECT_EQ(last_frame(), kGetFrame);
    ASSERT_EQ(qelOnuVoipPppoeGet(0, 0, 0, &pmode, user, pwd), ONU_RSP_OK);
    ASSERT_EQ(qelOnuVoipStaticIpGet(0, 0, 0, &ip, &mask, &gw), ONU_RSP_OK);
    ASSERT_EQ(qelOnuVoiceTagGet(0, 0, 0, &tag, &cvlan, &svlan, &prio), ONU_RSP_OK);
    EXPECT_EQ(std::tuple(mode, pmode, std::string(user), std::string(pwd)),
              std::tuple(std::uint8_t(2), std::uint8_t(2), std::string("abcd"), g.pwd));
    EXPECT_EQ(std::tuple(ip, mask, gw), std::tuple(g.ip, g.mask, g.gw));
    EXPECT_EQ(std::tuple(tag, cvlan, svlan, prio), std::tuple(g.tag, g.cvlan, g.svlan, g.prio));
    EXPECT_EQ(voice().flags, 0u);
    EXPECT_EQ(voice().ip, 0u);

    // A short answer fails the read and leaves the outputs.
    ASSERT_EQ(cmd("onu var 0 1 0xC7 0x0062 02c0a8"), "ok");
    ip = mask = 7;
    EXPECT_EQ(qelOnuVoipStaticIpGet(0, 0, 0, &ip, &mask, &gw), ONU_RSP_ERROR);
    EXPECT_EQ(std::tuple(ip, mask), std::tuple(7u, 7u));
    EXPECT_EQ(qelOnuVoipPppoeGet(0, 0, 0, &pmode, user, nullptr), ONU_RSP_BAD_VALUE);
}

}  // namespace

namespace {

// The check the command and SNMP setters ask before anything is sent: the
// setters' own rules, on a counted text.
TEST(VoiceText, TheSettersCheckOnACountedText) {
    struct Case {
        std::string text;
        std::size_t max;
        bool ok;
    };
    const Case cases[] = {
        {"", 32, true},           {"user-1@x.y", 32, true},  {std::string(32, 'u'), 32, true},
        {std::string(33, 'u'), 32, false}, {"a b", 32, false}, {"a#b", 32, false},
        {"a\"b", 32, false},      {"a'b", 32, false},       {"a\tb", 32, false},       {"\x7f", 32, false},
        {std::string("a\0b", 3), 32, false}, {"abc", 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qelOnuVoiceTextOk(c.text.data(), c.text.size(), c.max), c.ok) << c.text;
    EXPECT_FALSE(qelOnuVoiceTextOk(nullptr, 0, 32));
}

}  // namespace
