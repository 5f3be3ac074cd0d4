// The link-up push against olt-sim's ONUs: template choice, the loopback
// alarms, non-CTC ONUs, version strings, voice states; link file removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "chip/api_ids.h"
#include "life_fixture.h"
#include "onu/core/linkup.h"
#include "platform/host/host.h"

namespace {

class LinkUpTest : public LifeTest {
protected:
    // The alarm-admin sets of id 0x0304 with value 2 the ONU got.
    int loopback_alarm_sets(int pon, int llid) {
        int n = 0;
        for (const Bytes& f : received(pon, llid)) {
            const Bytes want = {0xC7, 0x00, 0x81, 0x06, 0x03, 0x04, 0, 0, 0, 2};
            if (f.size() == 22 + 8 + want.size() && std::equal(want.begin(), want.end(), f.begin() + 30))
                ++n;
        }
        return n;
    }
};
INSTANTIATE_TEST_SUITE_P(Unix, LinkUpTest, testing::Values(LinkKind::Unix), link_name);

TEST_P(LinkUpTest, TemplateChoiceThenLoopbackAlarmsOnEveryUni) {
    // Template 3 by model beats template 7 by vendor: the lowest wins and
    // becomes the ONU's.
    online(0, 1, 1);
    std::memcpy(onuCfg[0][1].modelId, "QEL4", 4);
    std::memcpy(onuCfg[0][1].vendorId, "ACME", 4);
    onuTempCfg[7].capacitySet = 1;
    onuTempCfg[7].venderId = 0x41434D45;
    onuTempCfg[3].capacitySet = 1;
    onuTempCfg[3].modelId = 0x51454C34;
    onuTempCfg[2].capacitySet = 1;  // exists, bound to nothing: never matches
    EXPECT_EQ(qelOnuLinkUpHandle(0, 0, 1, 0), 0);
    EXPECT_EQ(onuCfg[0][1].flags >> ONU_FLAG_TEMPLATE_SHIFT, 3u);
    EXPECT_EQ(loopback_alarm_sets(0, 1), 4);
    EXPECT_TRUE(onuCfg[0][1].flags & ONU_FLAG_LINKUP_DONE);
    // The template applied to all: pushed, the ONU's id stays 0.
    online(0, 2, 2);
    onuTempApply2All = 9;
    onuTempCfg[9].uni[0].igmpMaxGroup = 33;
    EXPECT_EQ(qelOnuLinkUpHandle(0, 0, 2, 0), 0);
    EXPECT_EQ(onuCfg[0][2].flags >> ONU_FLAG_TEMPLATE_SHIFT, 0u);
    EXPECT_EQ(onuCfg[0][2].cache->uni[0].mcGroupMax, 33u);
    // No link record: not loaded, and the management address is read anyway.
    EXPECT_EQ(qelOnuLinkUpHandle(0, 0, 2, 5), 1);
    EXPECT_TRUE(log.has("Load onu(1-1-3) configuration error..."));
}

TEST_P(LinkUpTest, AFullMacTableOnUniOneIsReadWhole) {
    // 2,112 learned addresses on UNI 1: 24 pages of 87 and one of 24.
    online(0, 1, 1);
    std::string pages;
    for (int i = 0; i < 24; ++i) pages += "87,";
    ASSERT_EQ(cmd("onu macs 0 1 1 " + pages + "24"), "ok");
    EXPECT_EQ(qelOnuLinkUpHandle(0, 0, 1, 0), 0);
    EXPECT_TRUE(onuCfg[0][1].flags & ONU_FLAG_LINKUP_DONE);
}

TEST_P(LinkUpTest, NonCtcOnuIsSentAwayThreeTimesThenConfigured) {
    online(0, 1, 1, 0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(qelOnuLinkUpHandle(0, 0, 1, 0), 0);
        EXPECT_EQ(chip_requests(API_olt_mpcp_dereg_llid_set).size(), std::size_t(i)) << i;
    }
    EXPECT_TRUE(log.has("(qelOnuLinkUpHandle) ONU-1-1-2(linkId-1) not support CTC configuration..."));
    EXPECT_FALSE(onuCfg[0][1].flags & ONU_FLAG_LINKUP_DONE);
    EXPECT_EQ(qelOnuLinkUpHandle(0, 0, 1, 0), 0);
    EXPECT_EQ(chip_requests(API_olt_mpcp_dereg_llid_set).size(), 3u);
    EXPECT_TRUE(onuCfg[0][1].flags & ONU_FLAG_LINKUP_DONE);
}

TEST_P(LinkUpTest, VersionStringsAndVoiceStatesOfTheFirstLink) {
    online(0, 1, 1);
    onuCfg[0][1].cache->voice->flags = 0x40000001 | ONU_VOICE_ADDRESS_SET;
    EXPECT_EQ(qelOnuLinkUpHandle(0, 0, 1, 0), 0);
    EXPECT_STREQ(onuCfg[0][1].swVer, "SW-1.0.0");
    EXPECT_STREQ(onuCfg[0][1].hwVer, "HW-1.0");
    EXPECT_TRUE(log.has("ONU(1-1-2) version : SW-1.0.0 SW-1.0.0"));
    EXPECT_FALSE(onuCfg[0][1].flags & ONU_FLAG_BUSY);
    // Bits 8-27 unknown; the POTS states as the push cached them; the cached
    // address no longer one a set gave (the next read takes the ONU's).
    EXPECT_EQ(onuCfg[0][1].cache->voice->flags, 0x0FFFFF01u);
    // A second link up: the voice states stay.
    onuCfg[0][1].cache->voice->flags = 0;
    onuCfg[0][1].linkStatus |= 2u << ONU_LS_ONLINE_SHIFT;
    qelOnuLinkUpHandle(0, 0, 1, 1);
    EXPECT_EQ(onuCfg[0][1].cache->voice->flags, 0u);
}

TEST_P(LinkUpTest, ConfigDelRemovesTheOnusLinkFilesOnly) {
    std::filesystem::create_directories(host_path("/mnt"));
    auto touch = [](const char* unit) { std::ofstream(host_path(unit)) << "x\r\n"; };
    auto exists = [](const char* unit) { return std::ifstream(host_path(unit)).good(); };
    touch("/mnt/link-1-1-2-1.cfg");
    touch("/mnt/link-1-1-2-8.cfg");
    touch("/mnt/link-1-1-12-1.cfg");
    touch("/mnt/link-1-2-2-1.cfg");
    EXPECT_EQ(qelOnuConfigDel(0, 0, 1), 0);
    EXPECT_FALSE(exists("/mnt/link-1-1-2-1.cfg"));
    EXPECT_FALSE(exists("/mnt/link-1-1-2-8.cfg"));
    EXPECT_TRUE(exists("/mnt/link-1-1-12-1.cfg"));
    EXPECT_TRUE(exists("/mnt/link-1-2-2-1.cfg"));
    EXPECT_EQ(qelOnuConfigDel(2, 0, 1), 1);
    EXPECT_TRUE(log.has("(qelOnuConfigDel) Del ONU-3-1-2 configuration error..."));
}

}  // namespace
