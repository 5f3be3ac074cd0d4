// The link blocks and the UNI lines of the per-link configuration files:
// what differs from the template is written, in the file's order, and a
// link's settings go to its own file.
#include <gtest/gtest.h>

#include <string>

#include "cli/olt/cli_olt.h"
#include "cli/olt/onu_template.h"
#include "config/cfg_script.h"
#include "config/onu_save.h"
#include "support/cfg_check.h"
#include "onu/core/binding.h"
#include "onu/core/onu_fixture.h"
#include "onu/core/template.h"
#include "onu/ctc/ctc_op.h"

namespace {

constexpr std::uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};

// ONU 1 of PON 1 online (CTC 2.1, four UNIs) with its cache holding what the
// system template pushed, and a second link one MAC above the first.
class LinkUniSave : public OnuRootTest {
protected:
    void SetUp() override {
        OnuRootTest::SetUp();
        qelonuTempCfgInit();
        // Indices here are zero-based; the save and the expected file names use the one-based
        // numbers 1-1-1, and the file name's last number is the link.
        onu_put_online(0, 0, 0, 0x21, kMac);
        // The cache points at the fixture's own arrays, so it is valid only while this fixture
        // lives; TearDown unhooks it.
        cache.uni = uni;
        cache.ext = &ext;
        ext.uni = extUni;
        onuCfg[0][0].cache = &cache;
        const OnuTemplate& t = onuTempCfg[0];
        // Every extended UNI entry starts zeroed, so the statistics and looped fields only differ
        // when a case sets them.
        for (OnuExtUniEntry& e : extUni) e = {};
        // The IGMP mode as the system template pushed it, no tag handling.
        cache.first = ONU_TPL_IGMP_MODE.set(0, ONU_TPL_IGMP_MODE.get(t.onuFlags));
        for (OnuUniCache& u : uni) {
            u = {};
            u.word[0] = (2u << 30) | (2u << 26) | (2u << 24);  // admin, auto-nego, loop detect on
            // Each UNI starts with the same two-bit value of 3 at bit 13; no case changes it.
            u.word[0] |= 3u << 13;
            // Each UNI gets the template's first UNI rates and aging time, so an untouched UNI
            // matches the template and writes no line.
            u.word[6] = t.uni[0].egressRate;
            u.word[3] = t.uni[0].ingressRate;
            u.agingTime = t.uni[0].macAgingTime;
        }
        // Without this value the isolation field would read as a setting that differs from the
        // template.
        ctc_field_set(&cache, kIsolateField, 2);  // not set, as the template push leaves it
        first = onuCfg[0][0].firstLink;
        // Both links carry the template's SLA, so neither writes an SLA line until a case changes
        // one.
        first->upSla = {t.slaUpFir, t.slaUpCir, t.slaUpPir, t.slaUpWeight};
        first->dnSla = {t.slaDnPir, t.slaDnBurst, t.slaDnWeight};
        // ASSERT_NE ends SetUp if no record can be allocated, so no case dereferences a null
        // second link.
        second = qelOnuLinkAlloc(0, 0);
        ASSERT_NE(second, nullptr);
        second->llid = 1;
        second->learnLimit = ONU_LINK_LEARN_LIMIT;
        std::memcpy(second->mac, kMac, 6);
        // The second link's MAC ends in 0x02, one above kMac.
        second->mac[5] = 0x02;
        second->upSla = first->upSla;
        second->dnSla = first->dnSla;
        // Chaining the record after the first gives the ONU two links, and with them the second
        // file kLink2.
        first->next = second;
        onuCfg[0][0].linkStatus |= 2u << ONU_LS_ONLINE_SHIFT;
    }
    void TearDown() override {
        // This clears the global pointer before the base teardown, so nothing is left pointing at
        // the fixture's arrays.
        onuCfg[0][0].cache = nullptr;
        OnuRootTest::TearDown();
    }
    std::string save(const char* path) {
        // The save must return 0; its text is then read back from the link's file.
        EXPECT_EQ(qelOnuConfigSave(1, 1, 1, CFG_SAVE_STORED), 0);
        const std::string text = read(path);
        // Each written line is replayed against the link command set, and an empty list means none
        // was refused; the file text is printed on failure.
        EXPECT_EQ(cfg_lines_refused(text, kCfgLinkCommands, kCfgLink1111), std::vector<std::string>{}) << text;
        return text;
    }
    OnuCfgCache cache{};
    OnuUniCache uni[ONU_UNI_MAX]{};
    OnuExtCache ext{};
    OnuExtUniEntry extUni[ONU_UNI_MAX]{};
    OnuLinkRecord* first = nullptr;
    OnuLinkRecord* second = nullptr;
};

constexpr const char* kLink1 = "/mnt/link-1-1-1-1.cfg";
constexpr const char* kLink2 = "/mnt/link-1-1-1-2.cfg";

TEST_F(LinkUniSave, TemplateSettingsLeaveEmptyFiles) {
    // An ONU that matches the template leaves both link files empty.
    EXPECT_EQ(save(kLink1), "");
    EXPECT_EQ(read(kLink2), "");
}

TEST_F(LinkUniSave, LinkBlockThenUniBlock) {
    first->learnLimit = 100;
    // This moves the admin field from 2, which SetUp sets as on, to 1, and the file gets "ctc
    // admin disable" after the link block.
    uni[0].word[0] = (uni[0].word[0] & ~(3u << 30)) | (1u << 30);
    EXPECT_EQ(save(kLink1),
              "olt 1\r\nonu 1\r\nlink 1\r\nmac-limit 100\r\nexit\r\nuni 1\r\nctc admin disable\r\n"
              "exit\r\nexit\r\nexit\r\n");
    EXPECT_EQ(read(kLink2), "");
}

TEST_F(LinkUniSave, LinkLinesAndTheirOrder) {
    struct {
        const char* name;
        void (*edit)(OnuLinkRecord&);
        const char* link1;  // the block's lines when link 1 has the edit
        const char* link2;  // when link 2 has it
    } const cases[] = {
        {"upstream SLA", [](OnuLinkRecord& l) { l.upSla = {0, 1, 512, 1}; },
         "sla upstream 0 1 512 1\r\n", "sla upstream 0 1 512 1\r\n"},
        {"downstream SLA", [](OnuLinkRecord& l) { l.dnSla = {1000, 128, 1}; },
         "sla downstream 1000 128 1\r\n", "sla downstream 1000 128 1\r\n"},
        // Link 1 leaves out an SLA of zeros; the other links write it.
        {"zero SLA", [](OnuLinkRecord& l) { l.upSla = {}; l.dnSla = {}; },
         "", "sla upstream 0 0 0 0\r\nsla downstream 0 0 0\r\n"},
        {"limit and encryption",
         [](OnuLinkRecord& l) {
             // Both links write this as mac-limit 0, since neither link keeps a learn limit of 0
             // from SetUp.
             l.learnLimit = 0;
             // The two links write these lines in opposite orders: link 1 gives mac-limit first,
             // link 2 gives encrypt first.
             l.mark = std::uint16_t(l.mark | (1u << LINK_MARK_CRYPT_SHIFT));
         },
         "mac-limit 0\r\nencrypt enable\r\n", "encrypt enable\r\nmac-limit 0\r\n"},
    };
    // Each case runs once per link, on a fresh fixture, so an edit made for link 1 is gone when
    // link 2 is tried.
    for (const auto& c : cases) {
        for (int n = 1; n <= 2; ++n) {
            TearDown();
            SetUp();
            c.edit(n == 1 ? *first : *second);
            const std::string lines = n == 1 ? c.link1 : c.link2;
            // Empty lines mean an empty file, not an empty block; for example, upstream SLA on
            // link 2 gives "olt 1", "onu 1", "link 2", the sla line, then three exits.
            const std::string want =
                lines.empty() ? ""
                              : "olt 1\r\nonu 1\r\nlink " + std::to_string(n) + "\r\n" + lines +
                                    "exit\r\nexit\r\nexit\r\n";
            // Only the edited link's file may hold text; the other must stay empty.
            EXPECT_EQ(save(kLink1), n == 1 ? want : "") << c.name << " link " << n;
            EXPECT_EQ(read(kLink2), n == 2 ? want : "") << c.name << " link " << n;
        }
    }
}

TEST_F(LinkUniSave, UniLinesAgainstTheTemplate) {
    struct {
        const char* name;
        std::uint8_t ctc;
        void (*edit)(OnuUniCache&, OnuExtUniEntry&);
        const char* lines;
    } const cases[] = {
        {"auto-nego off", 0x21, [](OnuUniCache& u, OnuExtUniEntry&) { u.word[0] = (u.word[0] & ~(3u << 26)) | (1u << 26); },
         "ctc auto-nego disable\r\n"},
        {"flow control on", 0x21,
         [](OnuUniCache& u, OnuExtUniEntry&) { u.word[0] |= 1u << 28; }, "ctc flow-ctrl enable\r\n"},
        {"loop detection off", 0x21,
         [](OnuUniCache& u, OnuExtUniEntry&) { u.word[0] = (u.word[0] & ~(3u << 24)) | (1u << 24); },
         "ctc loop-detect disable\r\n"},
        {"description", 0x21,
         [](OnuUniCache& u, OnuExtUniEntry&) { std::strcpy(u.description, "lab port"); },
         "description \"lab port\"\r\n"},
        {"egress limit", 0x21,
         [](OnuUniCache& u, OnuExtUniEntry&) {
             // Setting bit 15 with a rate of 1000, which differs from the template's, gives a
             // single policing line.
             u.word[0] |= 1u << 15;
             u.word[6] = 1000;
         },
         "ctc egress-policing 1000\r\n"},
        {"ingress limit", 0x21,
         [](OnuUniCache& u, OnuExtUniEntry&) {
             // Bit 23 set with rate 2000 writes one line; the next case keeps the rate but leaves
             // the bit off and gets the rate followed by 0.
             u.word[0] |= 1u << 23;
             u.word[3] = 2000;
         },
         "ctc ingress-policing 2000\r\n"},
        // Off, with a rate kept: the rate set, then switched off.
        {"ingress limit off", 0x21,
         [](OnuUniCache& u, OnuExtUniEntry&) { u.word[3] = 2000; },
         "ctc ingress-policing 2000\r\nctc ingress-policing 0\r\n"},
        // Statistics monitoring, CTC 3.0 only; a disabled one keeps its period.
        {"statistics, CTC 2.1", 0x21,
         [](OnuUniCache&, OnuExtUniEntry& e) { e.word[0] = 2u << 29, e.word[1] = 900; }, ""},
        {"statistics disabled with a period, CTC 3.0", 0x30,
         [](OnuUniCache&, OnuExtUniEntry& e) { e.word[0] = 1u << 29, e.word[1] = 900; },
         "ctc statistics disable 900\r\n"},
        {"statistics as the template, CTC 3.0", 0x30,
         [](OnuUniCache&, OnuExtUniEntry& e) {
             const OnuTemplateUni& t = onuTempCfg[0].uni[0];
             // The statistics bits and period copied from the template, so nothing is written.
             e.word[0] = UNI_TPL_STATISTICS.get(t.portFlags) << 29, e.word[1] = t.statPeriod;
         },
         ""},
        // Shut-down on loop only for CTC 3.0 ONUs.
        {"looped, CTC 2.1", 0x21, [](OnuUniCache&, OnuExtUniEntry& e) { e.word[0] = 1u << 31; },
         ""},
        {"looped, CTC 3.0", 0x30, [](OnuUniCache&, OnuExtUniEntry& e) { e.word[0] = 1u << 31; },
         "ctc looped enable\r\n"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        // The version goes into both the ONU status and the LLID record, so either one that the
        // save reads sees 0x21 or 0x30.
        onuCfg[0][0].linkStatus = (onuCfg[0][0].linkStatus & ~ONU_LS_CTC_MASK) | c.ctc;
        llidCfg[0][0].ctcVer = c.ctc;
        // Array index 2 is written as "uni 3", directly under the ONU with no link block.
        c.edit(uni[2], extUni[2]);
        const std::string lines = c.lines;
        EXPECT_EQ(save(kLink1), lines.empty() ? ""
                                              : "olt 1\r\nonu 1\r\nuni 3\r\n" + lines +
                                                    "exit\r\nexit\r\nexit\r\n")
            << c.name;
    }
}

}  // namespace
