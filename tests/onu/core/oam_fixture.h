// ONU requests end to end against olt-sim's chip and ONUs in this process:
// the chip channel, "OnuOamMsgQ" drained into the answer processing (as the
// OAM handling thread does), the time-out thread, and ONUs put online.
#pragma once

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>

#include "chip/channel_fixture.h"
#include "chip/pon_pkt.h"
#include "olt/ess_queues.h"
#include "onu_fixture.h"
#include "platform/host/bytes.h"

// Waits (2 s at most) until a request is outstanding on the LLID.
inline bool wait_pending(int pon, int llid) {
    for (int i = 0; i < 2000; ++i) {
        if (llidCfg[pon][llid].state & LLID_OAM_PENDING) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class OamTest : public ChannelTest {
protected:
    // Without the time-out thread a test ages the records itself
    // (qelOnuOamTimeoutTick).
    virtual bool ageing_thread() { return true; }

    void SetUp() override {
        ChannelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        log.start();
        onu_tables_start();
        ASSERT_EQ(cs_queue_create(&qel_onu_oam_msg_q, "OnuOamMsgQ", 200, 8), 0);
        oam_ess_init();
        pump_ = std::thread([this] {
            while (!stop_) {
                void* addr = nullptr;
                if (cs_queue_get_addr(qel_onu_oam_msg_q, &addr, 50) != 0) continue;
                auto* d = static_cast<PortPacketDesc*>(addr);
                oam_proc_all_oam(d);
                d->buf[0].release(d->buf[0].data);
                cs_sys_pool_free(d, "test", __LINE__, 1);
            }
        });
        if (ageing_thread()) {
            ASSERT_EQ(qelOnuOamTimeoutStart(), 0);
        }
    }
    void TearDown() override {
        stop_ = true;
        if (pump_.joinable()) pump_.join();
        log.stop();
        snmp_trap_queue_take();  // what the test left for the agent goes
        ChannelTest::TearDown();
    }

    // An ONU at (pon, llid) in olt-sim, online as ONU id `onu` on the host.
    sim::Mac online(std::uint8_t pon, std::uint8_t onu, std::uint16_t llid,
                    std::uint8_t ctc = CTC_VER_30) {
        EXPECT_EQ(cmd("onu add " + std::to_string(pon) + " " + std::to_string(llid)), "ok");
        sim::Mac mac = sim::OnuSet::default_mac(pon, llid);
        onu_put_online(pon, onu, llid, ctc, mac.data());
        return mac;
    }
    std::string onu_cmd(const char* sub, int pon, int llid, const std::string& rest) {
        return cmd(std::string("onu ") + sub + " " + std::to_string(pon) + " " +
                   std::to_string(llid) + " " + rest);
    }
    // The frames the ONU at (pon, llid) got from the host.
    std::deque<std::vector<std::uint8_t>> received(int pon, int llid) {
        return sim_.with_chip([&](sim::Chip& c) {
            return c.onus().find(std::uint16_t(pon), std::uint16_t(llid))->received;
        });
    }
    // The last request the chip was sent.
    std::vector<std::uint8_t> last_request() {
        return sim_.with_chip([](sim::Chip& c) { return c.last_request(); });
    }
    // The last request was the API id's, with these first key words; its
    // bytes.
    std::vector<std::uint8_t> expect_last_request(std::uint32_t api,
                                                  std::initializer_list<std::uint32_t> keys) {
        const std::vector<std::uint8_t> msg = last_request();
        EXPECT_GE(msg.size(), 36 + 4 * keys.size());
        if (msg.size() < 36 + 4 * keys.size()) return msg;
        EXPECT_EQ(get_be32(&msg[24]), api);
        std::size_t at = 36;
        for (std::uint32_t k : keys) {
            EXPECT_EQ(get_be32(&msg[at]), k) << "key at " << at;
            at += 4;
        }
        return msg;
    }
    // Sends an Ethernet frame to the host as if the ONU at (pon, llid) had.
    void from_onu(int pon, int llid, const std::vector<std::uint8_t>& frame) {
        std::string err;
        ASSERT_TRUE(sim_.with_chip([&](sim::Chip& c) {
            return c.inject_packet(std::uint16_t(pon), std::uint16_t(llid), frame, -1, err);
        })) << err;
    }

    LogCapture log;
    std::atomic<bool> stop_{false};
    std::thread pump_;
};
