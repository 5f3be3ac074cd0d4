// The per-link file's lines of the alarm settings and the port features:
// each written when the cache differs from the template, in words the
// commands take back, in the file's order.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cli/olt/cli_olt.h"
#include "cli/olt/onu_template.h"
#include "config/cfg_script.h"
#include "config/onu_save.h"
#include "support/cfg_check.h"
#include "onu/core/onu_fixture.h"
#include "onu/core/template.h"
#include "onu/ctc/ctc_op.h"

namespace {

constexpr std::uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};
constexpr const char* kLink1 = "/mnt/link-1-1-1-1.cfg";

// ONU 1 of PON 1 online (CTC 2.1, four UNIs, two POTS ports) with its cache
// as the system template's push leaves it (the spanning tree as a template's
// push leaves a vendor-extension ONU's).
class OnuPortSave : public OnuRootTest {
public:
    void SetUp() override {
        OnuRootTest::SetUp();
        qelonuTempCfgInit();
        onu_put_online(0, 0, 0, 0x21, kMac);
        cache = std::make_unique<OnuCfgCache>();
        cache->uni = uni;
        onuCfg[0][0].cache = cache.get();
        const OnuTemplate& t = onuTempCfg[0];
        cache->first = ONU_TPL_IGMP_MODE.set(0, ONU_TPL_IGMP_MODE.get(t.onuFlags));
        for (OnuUniCache& u : uni) {
            u = {};
            u.word[0] = (2u << 30) | (2u << 26) | (2u << 24) | (3u << 13);  // no tag handling
            u.word[6] = t.uni[0].egressRate;
            u.word[3] = t.uni[0].ingressRate;
            u.agingTime = t.uni[0].macAgingTime;
        }
        ctc_field_set(cache.get(), kIsolateField, 2);
        cache->stpState = std::uint8_t(ONU_TPL_RSTP.get(t.onuFlags));
    }
    void TearDown() override {
        onuCfg[0][0].cache = nullptr;
        OnuRootTest::TearDown();
    }
    // A vendor-extension ONU on user template 1, a copy of the system template's settings: its
    // push sets the spanning tree, which the system template's push leaves as it was.
    void vendor_extension() { onuCfg[0][0].flags |= ONU_FLAG_TK | 1u << ONU_FLAG_TEMPLATE_SHIFT; }
    std::string save() {
        EXPECT_EQ(qelOnuConfigSave(1, 1, 1, CFG_SAVE_STORED), 0);
        const std::string text = read(kLink1);
        EXPECT_EQ(cfg_lines_refused(text, kCfgLinkCommands, kCfgLink1111), std::vector<std::string>{}) << text;
        return text;
    }
    std::unique_ptr<OnuCfgCache> cache;
    OnuUniCache uni[ONU_UNI_MAX]{};
    OnuExtCache ext{};
};

// The file with the ONU lines `onu` and the lines `uni2` in UNI 2's block.
std::string file(const std::string& onu, const std::string& uni2 = "") {
    std::string s = "olt 1\r\nonu 1\r\n" + onu;
    if (!uni2.empty()) s += "uni 2\r\n" + uni2 + "exit\r\n";
    return s + "exit\r\nexit\r\n";
}

TEST_F(OnuPortSave, TemplateStateWritesNothing) {
    EXPECT_EQ(save(), "");
    vendor_extension();
    EXPECT_EQ(save(), "");
}

TEST_F(OnuPortSave, OnuLines) {
    struct {
        const char* name;
        void (*edit)(OnuPortSave&);
        std::string want;
    } const cases[] = {
        {"CATV off on a CATV ONU",
         [](OnuPortSave&) { onuCfg[0][0].linkStatus |= ONU_LS_CATV; },
         file("catv disable\r\n")},
        {"CATV off without a CATV port", [](OnuPortSave&) {}, ""},
        // No push sets CATV and a start leaves it off: on as the template holds it is written too.
        {"CATV on as the template on a CATV ONU",
         [](OnuPortSave& t) {
             onuCfg[0][0].linkStatus |= ONU_LS_CATV;
             t.cache->first |= ONU_CACHE_CATV_ON;
         },
         file("catv enable\r\n")},
        {"CATV off as the template",
         [](OnuPortSave&) {
             onuCfg[0][0].linkStatus |= ONU_LS_CATV;
             onuTempCfg[0].onuFlags = ONU_TPL_CATV.set(onuTempCfg[0].onuFlags, 0);
         },
         ""},
        // FEC against the template's (disabled); PON statistics once set.
        {"FEC enabled", [](OnuPortSave& t) { ctc_field_set(t.cache.get(), kFecModeField, 2); },
         file("ctc fec enable\r\n")},
        {"FEC disabled as the template", [](OnuPortSave& t) { ctc_field_set(t.cache.get(), kFecModeField, 3); },
         ""},
        {"PON statistics disabled with a period",
         [](OnuPortSave& t) {
             t.cache->ext = &t.ext;
             t.ext.flags = 1u << 26;
             t.ext.ponStatPeriod = 600;
         },
         file("pon ctc statistics disable 600\r\n")},
        // Isolation 0 means on; the template keeps protection as 1 on.
        {"isolation on", [](OnuPortSave& t) { ctc_field_set(t.cache.get(), kIsolateField, 0); },
         file("protect enable\r\n")},
        {"isolation off as the template", [](OnuPortSave& t) { ctc_field_set(t.cache.get(), kIsolateField, 1); },
         ""},
        // No push sends the template's protection: on is written though the template holds it.
        {"isolation on as the template",
         [](OnuPortSave& t) {
             ctc_field_set(t.cache.get(), kIsolateField, 0);
             onuTempCfg[0].onuFlags = ONU_TPL_PROTECTION.set(onuTempCfg[0].onuFlags, 1);
         },
         file("protect enable\r\n")},
        {"isolation off, template on",
         [](OnuPortSave& t) {
             ctc_field_set(t.cache.get(), kIsolateField, 1);
             onuTempCfg[0].onuFlags = ONU_TPL_PROTECTION.set(onuTempCfg[0].onuFlags, 1);
         },
         file("protect disable\r\n")},
        // Spanning tree only for vendor-extension ONUs.
        {"spanning tree, CTC ONU",
         [](OnuPortSave& t) {
             onuTempCfg[0].onuFlags = ONU_TPL_RSTP.set(onuTempCfg[0].onuFlags, 0);
             t.cache->stpState = 2;
         },
         ""},
        {"spanning tree off, the user template's on",
         [](OnuPortSave& t) {
             t.vendor_extension();
             t.cache->stpState = 0;
         },
         file("rstp disable\r\n")},
        // The system template's push leaves the spanning tree as it was: its value is written too.
        {"spanning tree on as the system template",
         [](OnuPortSave&) { onuCfg[0][0].flags |= ONU_FLAG_TK; }, file("rstp enable\r\n")},
        {"spanning tree off, the system template's on",
         [](OnuPortSave& t) {
             onuCfg[0][0].flags |= ONU_FLAG_TK;
             t.cache->stpState = 0;
         },
         file("rstp disable\r\n")},
        {"device alarm with thresholds", [](OnuPortSave& t) { t.cache->alarm[0] = {2, 80, 70}; },
         file("ctc alarm device onuTempHigh enable 80 70\r\n")},
        {"device alarm, negative threshold",
         [](OnuPortSave& t) { t.cache->alarm[1] = {2, std::uint32_t(-10), 0}; },
         file("ctc alarm device onuTemplow enable -10 0\r\n")},
        {"PON interface alarm off, no thresholds",
         [](OnuPortSave& t) { t.cache->alarm[ONU_ALARM_PON_AT + 9].admin = 1; },
         file("ctc alarm pon-if TempLow disable\r\n")},
        // The port forms take unsigned thresholds.
        {"UNI alarm",
         [](OnuPortSave& t) {
             t.cache->alarm[ONU_ALARM_UNI_AT + 3 * ONU_ALARM_INDEX_NUM + 1] = {2, 3000000000u, 1};
         },
         file("ctc alarm port uni 4 EthPortLOS enable 3000000000 1\r\n")},
        {"POTS alarm of port 2",
         [](OnuPortSave& t) { t.cache->alarm[ONU_ALARM_POTS_AT + 1].admin = 2; },
         file("ctc alarm port pots 2 POTSPortFail enable\r\n")},
        // Link-up enables the loopback alarm of every UNI: only a change is kept.
        {"UNI loopback alarm as link-up sets it",
         [](OnuPortSave& t) {
             for (int u = 0; u < 4; ++u)
                 t.cache->alarm[ONU_ALARM_UNI_AT + u * ONU_ALARM_INDEX_NUM + 3].admin = 2;
         },
         ""},
        {"UNI loopback alarm off",
         [](OnuPortSave& t) { t.cache->alarm[ONU_ALARM_UNI_AT + 3].admin = 1; },
         file("ctc alarm port uni 1 EthPortLoopback disable\r\n")},
        {"alarms past the UNI count",
         [](OnuPortSave& t) { t.cache->alarm[ONU_ALARM_UNI_AT + 4 * ONU_ALARM_INDEX_NUM].admin = 2; },
         ""},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        c.edit(*this);
        EXPECT_EQ(save(), c.want) << c.name;
    }
}

TEST_F(OnuPortSave, UniLines) {
    struct {
        const char* name;
        bool tk;
        void (*edit)(OnuUniCache&);
        const char* lines;
    } const cases[] = {
        {"aging time", false, [](OnuUniCache& u) { u.agingTime = 100; }, "bridge age-time 100\r\n"},
        // Beyond what `bridge age-time` takes: the CTC command keeps it.
        {"long aging time", false, [](OnuUniCache& u) { u.agingTime = 1000; },
         "ctc mac-aging-time 1000\r\n"},
        {"MAC limit", false, [](OnuUniCache& u) { u.macLimit = 10; }, "bridge mac-limit 10\r\n"},
        // The CTC ONU keeps "no limit" as 65535; the template's 0 is the same.
        {"no MAC limit", false, [](OnuUniCache& u) { u.macLimit = 65535; }, ""},
        {"storm control", false,
         [](OnuUniCache& u) {
             u.word[1] = (1u << 31) | (1u << 24);
             u.word[2] = 100;
         },
         "storm-ctrl enable broadcast 100\r\n"},
        {"storm control, all types", false,
         [](OnuUniCache& u) {
             u.word[1] = (1u << 31) | (7u << 24);
             u.word[2] = 16777215;
         },
         "storm-ctrl enable bc-mc-unknown-uc 16777215\r\n"},
        {"speed", false, [](OnuUniCache& u) { u.word[0] |= 4; }, "speed-duplex 100m-full\r\n"},
        {"speed out of range", false, [](OnuUniCache& u) { u.word[0] |= 9; }, ""},
        // QoS lines only for vendor-extension ONUs.
        {"shaping, CTC ONU", false, [](OnuUniCache& u) { u.tkShapingRate = 500; }, ""},
        {"shaping", true,
         [](OnuUniCache& u) {
             u.tkShapingRate = 500;
             u.tkScheduling = 1;
         },
         "qos egress-shapping 500 strict-priority\r\n"},
        {"policing", true,
         [](OnuUniCache& u) {
             u.tkPolicingRate = 800;
             u.tkTrafficType = 3;
         },
         "qos ingress-policing 800 broadcastMulticastAndFloodedUnicast\r\n"},
        // Rate 0 limits nothing: written with a scheduling or traffic type of its own.
        {"shaping off, strict", true, [](OnuUniCache& u) { u.tkScheduling = 1; },
         "qos egress-shapping 0 strict-priority\r\n"},
        {"policing off, broadcast", true, [](OnuUniCache& u) { u.tkTrafficType = 1; },
         "qos ingress-policing 0 broadcast\r\n"},
        {"policing off, all traffic", true, [](OnuUniCache& u) { u.tkTrafficType = 4; }, ""},
        {"table size on", true,
         [](OnuUniCache& u) {
             u.tkForwardMode = 1;
             u.macLimit = 10;
         },
         "bridge mac-limit 10\r\n"},
        {"table size off", true, [](OnuUniCache& u) { u.macLimit = 10; }, ""},
        {"extension aging time", true, [](OnuUniCache& u) { u.agingTime = 120; },
         "bridge age-time 120\r\n"},
        // In the block's order.
        {"order", true,
         [](OnuUniCache& u) {
             u.word[0] |= 5;
             u.word[1] = (1u << 31) | (2u << 24);
             u.word[2] = 64;
             u.tkShapingRate = 1;
             u.tkPolicingRate = 2;
             u.tkForwardMode = 1;
             u.macLimit = 64;
             u.agingTime = 5;
         },
         "bridge age-time 5\r\nbridge mac-limit 64\r\nqos ingress-policing 2 all\r\n"
         "qos egress-shapping 1 weighted-fair\r\nstorm-ctrl enable multicast 64\r\n"
         "speed-duplex 1000m-full\r\n"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        if (c.tk) vendor_extension();
        c.edit(uni[1]);
        const std::string lines = c.lines;
        EXPECT_EQ(save(), lines.empty() ? "" : file("", lines)) << c.name;
    }
}

// A vendor-extension ONU's QoS at rate 0 where the template pushes a rate: written, so that the
// replay after the push switches it off again.
TEST_F(OnuPortSave, ExtensionQosOffAgainstTheTemplatesRates) {
    vendor_extension();
    OnuTemplate& t = onuTempCfg[1];
    t = onuTempCfg[0];
    for (OnuTemplateUni& u : t.uni) u = onuTempCfg[0].uni[0];
    t.uni[1].egressShapingRate = 500;
    t.uni[1].scheduleAlgorithm = 1;
    t.uni[1].ingressPolicingRate = 800;
    t.uni[1].trafficType = 1;
    onuCfg[0][0].flags = (onuCfg[0][0].flags & 0xFFFFu) | (1u << ONU_FLAG_TEMPLATE_SHIFT);
    uni[1].tkScheduling = 1;
    uni[1].tkTrafficType = 1;
    EXPECT_EQ(save(), file("", "qos ingress-policing 0 broadcast\r\nqos egress-shapping 0 strict-priority\r\n"));
    // The template's push: written as before.
    uni[1].tkShapingRate = 500;
    uni[1].tkPolicingRate = 800;
    EXPECT_EQ(save(), file("", "qos ingress-policing 800 broadcast\r\nqos egress-shapping 500 strict-priority\r\n"));
}

// A template's bridge time is what a vendor-extension ONU is compared with.
TEST_F(OnuPortSave, ExtensionAgingAgainstTheTemplatesBridgeTime) {
    vendor_extension();
    for (OnuTemplateUni& u : onuTempCfg[1].uni) u.bridgeAgeTime = 120;
    for (OnuUniCache& u : uni) u.agingTime = 120;
    uni[1].agingTime = 300;
    EXPECT_EQ(save(), file("", "bridge age-time 300\r\n"));
}

}  // namespace
