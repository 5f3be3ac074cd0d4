// Alarms ONUs report, through olt-sim: CTC event notifications on the OAM
// path and the chip's dying-gasp events on "OnuAlarmMsgQ".
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "life_fixture.h"
#include "olt/ess_queues.h"
#include "olt/olt_db.h"
#include "onu/core/alarm.h"
#include "osal/queue.h"

namespace {

class AlarmTest : public LifeTest {
protected:
    // ONU `onu` of PON 0 bound and online on LLID `llid`.
    sim::Mac bound(std::uint8_t onu, std::uint16_t llid) {
        sim::Mac mac = online(0, onu, llid);
        onuCfg[0][onu].flags |= std::uint32_t(ONU_BIND_ONLINE) << ONU_FLAG_BIND_SHIFT;
        return mac;
    }
    // An Event Notification from the ONU at (0, llid) with these TLVs.
    void notify(int llid, const sim::Mac& mac, std::initializer_list<Bytes> tlvs) {
        Bytes f = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02};
        f.insert(f.end(), mac.begin(), mac.end());
        for (std::uint8_t b : {0x88, 0x09, 0x03, 0x00, 0x50, 0x01, 0x00, 0x01}) f.push_back(b);
        for (const Bytes& t : tlvs) f.insert(f.end(), t.begin(), t.end());
        f.push_back(0x00);
        f.resize(std::max<std::size_t>(f.size(), 60));
        from_onu(0, llid, f);
    }
    // A CTC alarm TLV of a UNI (1-based), 20 bytes.
    static Bytes uni_alarm(std::uint8_t uni, std::uint16_t id, std::uint8_t state) {
        return {0xFE, 20, 0x11, 0x11, 0x11, 0, 0, 0x01, 0x00, 0x00, uni,
                std::uint8_t(id >> 8), std::uint8_t(id), 0, 0, state, 0, 0, 0, 0};
    }
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 300; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
};
INSTANTIATE_TEST_SUITE_P(Unix, AlarmTest, testing::Values(LinkKind::Unix), link_name);

TEST_P(AlarmTest, EventNotificationsReportUniLossOfSignalAndLoopbackInFrameOrder) {
    const sim::Mac mac = bound(4, 1);
    notify(1, mac, {uni_alarm(3, 0x0302, 1), uni_alarm(2, 0x0304, 2), uni_alarm(1, 0x0301, 1)});
    ASSERT_TRUE(eventually([&] { return log.has("EthPortLoopback"); }));
    EXPECT_EQ(TrapLog::take(),
              (std::vector<std::string>{"port(0,0,4,2,1)", "loopback(0,0,4,1,2)"}));
    EXPECT_TRUE(log.has("EVT_OAM_ALERT: onu(1-1-5) uni 3 link up \r\n"));
    EXPECT_TRUE(log.has("EVT_OAM_ALERT: onu(1-1-5) (uni-2) EthPortLoopback Alarm raised \r\n"));
    // A standard event TLV first: nothing; an LLID that is no ONU's first
    // link: nothing.
    notify(1, mac, {{0x01, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                    uni_alarm(1, 0x0302, 0)});
    const sim::Mac other = online(0, 9, 2);
    notify(2, other, {uni_alarm(1, 0x0302, 0)});
    notify(1, mac, {uni_alarm(4, 0x0302, 0)});
    ASSERT_TRUE(eventually([&] { return log.has("uni 4 link down"); }));
    EXPECT_EQ(TrapLog::take(), (std::vector<std::string>{"port(0,0,4,3,2)"}));
}

TEST_P(AlarmTest, DyingGaspIsReportedOncePerStateWithinThirtySeconds) {
    ASSERT_EQ(cs_queue_create(&qel_onu_alarm_msg_q, "OnuAlarmMsgQ", 400, 8), 0);
    ASSERT_EQ(qelEvtAlarmThreadStart(), 0);
    qelDeviceStateSet(0, 1);
    const sim::Mac mac = bound(2, 2);
    onuCfg[0][2].flags |= ONU_FLAG_LINKUP_DONE;
    auto gasp = [&](const sim::Mac& m, int state) {
        char hex[64];
        std::snprintf(hex, sizeof hex, "0000%02x%02x%02x%02x%02x%02x00000001%04x00000000", m[0],
                      m[1], m[2], m[3], m[4], m[5], state);
        EXPECT_EQ(cmd(std::string("event 8 ") + hex), "ok");
    };
    gasp(mac, 1);
    gasp(mac, 1);
    gasp(mac, 0);
    ASSERT_TRUE(eventually([&] { return log.has("Dying Gasp Alarm clear"); }));
    // Every event acknowledged; a repeat within 30 s is dropped silently.
    EXPECT_TRUE(eventually([&] { return sim_.with_chip([](sim::Chip& c) { return c.ack_count(); }) >= 3; }));
    EXPECT_EQ(TrapLog::take(), (std::vector<std::string>{"dyinggasp(0,0,2)", "dyinggasp(0,0,2)"}));
    EXPECT_TRUE(log.has("EVT_OAM_ALERT: onu-1-1-3 Dying Gasp Alarm raised\r\n"));
    EXPECT_FALSE(onuCfg[0][2].flags & ONU_FLAG_LINKUP_DONE);
    // With the module's logging off: no notification, the line at level 7.
    sysLogL[SYSLOG_ONU_DYING] = 7;
    const sim::Mac m3 = bound(3, 3);
    gasp(m3, 1);
    ASSERT_TRUE(eventually([&] { return log.has("onu-1-1-4 Dying Gasp Alarm raised"); }));
    EXPECT_TRUE(TrapLog::take().empty());
}

}  // namespace
