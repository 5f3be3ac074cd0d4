// Loop detection over the simulated switch: the frames of a pass, which
// returning frames count, the alarm's ageing, shutdown and recovery with
// their log lines. Time is given to each pass and frame in whole seconds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frames.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "support/unit_root.h"
#include "switch/loop.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

using namespace test_frames;

// The system's loop frame of the current pass, untagged, with src and the
// payload's bytes changed, as the receive callback hands it over.
Packet loop_frame(int port, int vid, const std::uint8_t* src, std::uint8_t fill) {
    Bytes f(LOOP_FRAME_LEN);
    loopFrameBuild(vid, f.data());
    std::memcpy(&f[6], src, 6);
    std::memset(&f[18], fill, 6);
    f.erase(f.begin() + 12, f.begin() + 16);
    return Packet(port, f, vid);
}

// Its trailer (pass number and tag) behind the tag of the VLAN.
Bytes trailer(const Packet& p) { return Bytes(p.data.begin() + 24, p.data.begin() + LOOP_FRAME_LEN); }

struct Loop : SwitchUp {
    std::uint8_t own[6];
    void SetUp() override {
        SwitchUp::SetUp();
        qelSysMacGet(own);
        // 802.1Q; GE 2 only in VLAN 100 (tagged), PON 1 in VLAN 100 too.
        ASSERT_EQ(kpx_8021Q_vlan_set(1), 0);
        ASSERT_EQ(kpx_vlan_create(100, 1), 0);
        ASSERT_EQ(kpx_vlan_member_add(100, 22, 1), 0);
        ASSERT_EQ(kpx_vlan_member_add(100, 17, 1), 0);
        ASSERT_EQ(kpx_vlan_member_del(1, 22), 0);
        clear_sent();
        for (int p : {17, 21, 22}) soc_sim_link_set(p, true);
        g_loop_detect = LoopDetectCfg{1, 0, 0, 0, 0};
    }
    void rx(int port, int vid, std::int64_t now, const std::uint8_t* src = nullptr, std::uint8_t fill = 0xA5) {
        Packet p = loop_frame(port, vid, src ? src : own, fill);
        swLoopFrameRxAt(&p.pkt, now);
    }
    std::string log() { return read("/mnt/log.txt"); }
    static bool enabled(int port) {
        int on = -1;
        bcm_port_enable_get(0, port, &on);
        return on == 1;
    }
};

TEST_F(Loop, APassSendsOneFramePerConfiguredVlanToItsPonAndGePorts) {
    ASSERT_EQ(kpx_vlan_create(200, 1), 0);
    ASSERT_EQ(kpx_vlan_member_add(200, 5, 1), 0);   // members only among 4-8: nothing sent
    auto tx = soc_sim_calls("bcm_tx");
    swLoopDetectPass(1000);
    EXPECT_EQ(soc_sim_calls("bcm_tx"), tx + 2);      // VLANs 1 and 100
    auto got = sent(22);
    ASSERT_EQ(got.size(), 1u);
    Bytes want = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    want.insert(want.end(), own, own + 6);
    want.insert(want.end(), {0x81, 0x00, 0x00, 0x64, 0x84, 0x00, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5});
    ASSERT_EQ(got[0].size(), 60u);
    EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 24), want);
    // Behind the fields: this pass's number and a tag, then padding.
    EXPECT_EQ(get_be32(&got[0][24]), 1u);
    EXPECT_EQ(Bytes(got[0].begin() + 36, got[0].end()), Bytes(24, 0));
    ASSERT_EQ(sent(21).size(), 1u);                  // VLAN 1
    EXPECT_EQ(get_be16(&sent(21)[0][14]) & 0xFFF, 1);
    ASSERT_EQ(sent(17).size(), 2u);                  // VLANs 1 and 100
    // The interval: not again within the second; a 600 s interval is held.
    swLoopDetectPass(1000);
    EXPECT_EQ(sent(22).size(), 1u);
    swLoopDetectPass(1001);
    EXPECT_EQ(sent(22).size(), 2u);
    loopd_time = 600;
    swLoopDetectPass(1600);
    EXPECT_EQ(sent(22).size(), 2u);
    swLoopDetectPass(1601);
    EXPECT_EQ(sent(22).size(), 3u);
}

TEST_F(Loop, OnlyTheSystemsOwnFramesFromMembersOfTheirVlanCount) {
    std::uint8_t other[6] = {0x02, 0, 0, 0, 0, 0x99};
    struct Row { const char* what; int port, vid; bool own; std::uint8_t fill; LoopDrop drop; } rows[] = {
        {"another source", 22, 100, false, 0xA5, LoopDrop::Foreign},
        {"another payload", 22, 100, true, 0x5A, LoopDrop::Foreign},
        {"a VLAN not configured", 22, 300, true, 0xA5, LoopDrop::Vlan},
        {"a port outside the VLAN", 21, 100, true, 0xA5, LoopDrop::NotMember},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto before = loopDropCount(r.drop);
        rx(r.port, r.vid, 100, r.own ? own : other, r.fill);
        EXPECT_EQ(loopDropCount(r.drop), before + 1);
        EXPECT_EQ(loopPortStateGet(r.port).alarm, 0);
    }
    Packet shorty = loop_frame(22, 100, own, 0xA5);
    shorty.pkt._pkt_data.len = 20;
    const auto short_before = loopDropCount(LoopDrop::Short);
    swLoopFrameRxAt(&shorty.pkt, 100);
    EXPECT_EQ(loopDropCount(LoopDrop::Short), short_before + 1);

    g_loop_detect.enable = 0;
    rx(22, 100, 100);
    EXPECT_EQ(loopPortStateGet(22).alarm, 0);
    g_loop_detect.enable = 1;
    rx(22, 100, 100);
    EXPECT_EQ(loopPortStateGet(22).alarm, 1);
    EXPECT_EQ(loopPortStateGet(22).vlan, 100);
    EXPECT_NE(log().find(" Detected loop form GE 2(VLAN 100).\r\n"), std::string::npos) << log();
    EXPECT_TRUE(enabled(22));   // no automatic shutdown
}

TEST_F(Loop, AFrameThisProcessDidNotMakeInItsLastPassesIsNoLoop) {
    g_loop_detect = LoopDetectCfg{1, 1, 0, 0, 0};
    auto refused = [&](Packet& p, LoopDrop why) {
        auto before = loopDropCount(why);
        swLoopFrameRxAt(&p.pkt, 100);
        EXPECT_EQ(loopDropCount(why), before + 1);
        EXPECT_EQ(loopPortStateGet(22).alarm, 0);
        EXPECT_TRUE(enabled(22));
    };
    struct Row { const char* what; int at; std::uint8_t flip; } rows[] = {
        {"the fields alone, zeros behind", -1, 0},
        {"a bit of the pass number changed", 27, 0x01},
        {"a bit of the tag changed", 35, 0x80},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Packet p = loop_frame(22, 100, own, 0xA5);
        if (r.at < 0) std::fill(p.data.begin() + 24, p.data.end(), 0);
        else p.data[std::size_t(r.at)] ^= r.flip;
        refused(p, LoopDrop::Unsigned);
    }
    // A frame of the process before a restart: another key.
    Bytes old = trailer(loop_frame(22, 100, own, 0xA5));
    swLoopDetectReset();
    g_loop_detect = LoopDetectCfg{1, 0, 0, 0, 0};
    Packet before_restart = loop_frame(22, 100, own, 0xA5);
    std::copy(old.begin(), old.end(), before_restart.data.begin() + 24);
    refused(before_restart, LoopDrop::Unsigned);

    // Good for two passes after its own; the third one after is too late.
    Bytes pass0 = trailer(loop_frame(22, 100, own, 0xA5));
    swLoopDetectPass(1000);
    swLoopDetectPass(1001);
    Packet late = loop_frame(22, 100, own, 0xA5);
    std::copy(pass0.begin(), pass0.end(), late.data.begin() + 24);
    swLoopFrameRxAt(&late.pkt, 1001);
    EXPECT_EQ(loopPortStateGet(22).alarm, 1);
    resetLoopPortStatus();
    swLoopDetectPass(1002);
    Packet too_late = loop_frame(22, 100, own, 0xA5);
    std::copy(pass0.begin(), pass0.end(), too_late.data.begin() + 24);
    refused(too_late, LoopDrop::Stale);
    const std::string text = log();
    ASSERT_NE(text.find("Detected loop form GE 2"), std::string::npos) << text;
    EXPECT_EQ(text.find("Detected loop form GE 2"), text.rfind("Detected loop form GE 2")) << text;
}

TEST_F(Loop, AutomaticShutdownWithoutDelayDisablesTheGePortAtOnce) {
    g_loop_detect = LoopDetectCfg{1, 1, 0, 0, 0};
    rx(22, 100, 100);
    EXPECT_FALSE(enabled(22));
    EXPECT_EQ(swCfg.port[22].enable, 0);
    EXPECT_EQ(loopPortStateGet(22).shutdownState, LOOP_SHUTDOWN_DONE);
    std::string text = log();
    auto detected = text.find(" Detected loop form GE 2(VLAN 100).\r\n");
    auto disabled = text.find(" GE 2 was disabled success because of loop detected after 0s!\r\n");
    ASSERT_NE(detected, std::string::npos) << text;
    ASSERT_NE(disabled, std::string::npos) << text;
    EXPECT_LT(detected, disabled);
    // A reset forgets the state; the port stays down.
    resetLoopPortStatus();
    EXPECT_EQ(loopPortStateGet(22).shutdownState, LOOP_SHUTDOWN_NONE);
    EXPECT_EQ(loopPortStateGet(22).alarm, 0);
    EXPECT_FALSE(enabled(22));
}

TEST_F(Loop, AlarmAgesOutAndAShutdownWaitsItsDelayAndRecovers) {
    g_loop_detect = LoopDetectCfg{1, 1, 0, 5, 10};
    rx(22, 100, 100);
    EXPECT_EQ(loopPortStateGet(22).shutdownState, LOOP_SHUTDOWN_PENDING);
    swLoopDetectPass(102);   // two intervals of silence: still raised
    EXPECT_EQ(loopPortStateGet(22).alarm, 1);
    swLoopDetectPass(103);
    EXPECT_EQ(loopPortStateGet(22).alarm, 0);
    swLoopDetectPass(104);
    EXPECT_TRUE(enabled(22));
    swLoopDetectPass(105);
    EXPECT_FALSE(enabled(22));
    EXPECT_NE(log().find(" GE 2 was disabled success because of loop detected after 5s!\r\n"), std::string::npos);
    swLoopDetectPass(114);
    EXPECT_FALSE(enabled(22));
    swLoopDetectPass(115);
    EXPECT_TRUE(enabled(22));
    EXPECT_EQ(swCfg.port[22].enable, 1);
    EXPECT_EQ(loopPortStateGet(22).shutdownState, LOOP_SHUTDOWN_NONE);
    EXPECT_NE(log().find(" GE 2 disabled by loop detected enable success after 10s!\r\n"), std::string::npos);
}

TEST_F(Loop, PonPortsAreOnlyMarkedUnlessPonShutdownIsOn) {
    g_loop_detect = LoopDetectCfg{1, 1, 0, 0, 3};
    rx(17, 100, 100);
    EXPECT_EQ(loopPortStateGet(17).shutdownState, LOOP_SHUTDOWN_DONE);
    EXPECT_NE(log().find(" Detected loop form PON 1(VLAN 100).\r\n"), std::string::npos);
    swLoopDetectPass(103);
    EXPECT_EQ(loopPortStateGet(17).shutdownState, LOOP_SHUTDOWN_NONE);
    EXPECT_EQ(log().find("PON 1 was disabled"), std::string::npos);
    EXPECT_EQ(log().find("PON 1 disabled by loop"), std::string::npos);
    // With PON shutdown the PON port is switched off (here the chip is not
    // up, so the line says "error"; the state moves on all the same).
    resetLoopPortStatus();
    g_loop_detect.ponShutdown = 1;
    rx(17, 100, 200);
    EXPECT_NE(log().find(" PON 1 was disabled error because of loop detected after 0s!\r\n"), std::string::npos)
        << log();
    EXPECT_EQ(loopPortStateGet(17).shutdownState, LOOP_SHUTDOWN_DONE);
}

}  // namespace
