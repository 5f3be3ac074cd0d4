// The host's L2FTP sender and the management operations against olt-sim's
// boot loader, run inside the test's process over a UNIX link.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "channel_fixture.h"
#include "chip/channel.h"
#include "chip/fwload.h"
#include "chip/l2ftp.h"
#include "chip/mgmt.h"
#include "fw_root.h"
#include "osal/cs_time.h"
#include "osal/queue.h"
#include "osal/timer.h"

namespace {

bool soon(const std::function<bool()>& pred, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string captured(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class L2ftpTest : public ChannelTest {
protected:
    bool loader_at_start() override { return true; }
    void SetUp() override {
        ChannelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        cs_log_print_level_set(CS_MOD_L2FTP, 6);
        rec_ = epon_olt_record_find_by_device_id(0);
        ASSERT_NE(rec_, nullptr);
    }

    std::vector<std::uint16_t> lengths() {
        return sim_.with_chip([](sim::Chip& c) { return c.loader().block_lengths(); });
    }
    std::string loader_status() { return cmd("loader"); }
    bool loader_has(const std::string& part) { return has(loader_status(), part); }

    // A class-2 frame as the chip would send it, straight to the receive path.
    static constexpr MacAddr kChip{0x02, 0x13, 0x25, 0x00, 0x00, 0x20};
    void inject(std::uint16_t opcode, std::uint16_t part, std::uint32_t xfer = 0x77, const MacAddr& chip = kChip,
                std::uint16_t device = 0) {
        std::uint8_t* f =
            epon_frame_alloc(cs_unix_link_mac, cs_unix_link_mac, SC_CLASS_L2FTP, 0, 0);
        ASSERT_NE(f, nullptr);
        std::memcpy(f + 6, chip.data(), 6);
        std::memcpy(f + 20, chip.data(), 6);
        put_be16(f + 28, opcode);
        put_be16(f + 30, device);
        put_be32(f + 34, xfer);
        put_be16(f + 38, part);
        frame_block_of(f)->length = 40;
        epon_l2ftp_proc(f);
        epon_frame_free(f);
    }

    // A download whose blocks the loader never acknowledges, block 1 sent.
    void start_unacknowledged(std::size_t size) {
        image_ = mif_bytes(size);
        ASSERT_EQ(cmd("loader drop 100"), "ok");
        ASSERT_EQ(olt_mgmt_download(0, reinterpret_cast<const std::uint8_t*>(image_.data()),
                                    std::uint32_t(image_.size())),
                  0);
        ASSERT_TRUE(soon([&] { return lengths().size() == 1; }));
    }

    OltRecord* rec_ = nullptr;
    std::string image_;
};

TEST_P(L2ftpTest, ImageGoesInBlocksAndTheChipBoots) {
    struct Case {
        std::uint32_t size;
        std::vector<std::uint16_t> blocks;
    } cases[] = {
        {2500, {1024, 1024, 452}},
        {2048, {1024, 1024, 0}},  // a multiple of 1024 ends with an empty block
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string img = mif_bytes(c.size - 28);
        std::uint32_t state = 9;
        EXPECT_EQ(olt_mgmt_run_state_get(0, &state), 0);
        EXPECT_EQ(state, 2u);  // in its loader
        EXPECT_EQ(rec_->status, OLT_STATUS_LOADER);
        EXPECT_EQ(olt_mgmt_download(0, reinterpret_cast<const std::uint8_t*>(img.data()), c.size), 0);
        // The chip boots the image and registers by hello.
        ASSERT_TRUE(cs_chip_wait_registered(0, 5000)) << loader_status();
        EXPECT_EQ(lengths(), c.blocks);
        EXPECT_TRUE(loader_has("loader=firmware")) << loader_status();
        EXPECT_EQ(sim_.with_chip([](sim::Chip& ch) { return ch.loader().image(); }),
                  sim::Bytes(img.begin(), img.end()));
        OltRecord* r = epon_olt_record_find_by_device_id(0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, OLT_STATUS_REGISTERED);
        EXPECT_EQ(r->inusing, 0);
        EXPECT_EQ(olt_mgmt_run_state_get(0, &state), 0);
        EXPECT_EQ(state, 1u);
        // A reset brings the loader back: the hello record gives way to a loader record.
        std::string out = captured([&] {
            EXPECT_EQ(cmd("reset"), "ok");
            EXPECT_TRUE(soon([] {
                OltRecord* x = epon_olt_record_find_by_device_id(0);
                return x && x->status == OLT_STATUS_LOADER;
            }));
        });
        EXPECT_TRUE(has(out, "l2ftp: free olt with status 2\n")) << out;
        rec_ = epon_olt_record_find_by_device_id(0);
        ASSERT_NE(rec_, nullptr);
    }
    EXPECT_TRUE(event_log().wait(EVT_SC_LINK, 2, 3));
}

TEST_P(L2ftpTest, WrongAckResendsTheBlockWithOneTimer) {
    const std::string img = mif_bytes(3000);
    ASSERT_EQ(cmd("loader drop 2"), "ok");  // block 1 and its repeat stay unacknowledged
    ASSERT_EQ(olt_mgmt_download(0, reinterpret_cast<const std::uint8_t*>(img.data()), 3028), 0);
    ASSERT_TRUE(soon([&] { return lengths().size() == 1; }));
    CsTimer* first = rec_->l2ftp.timer.timer;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(soon([&] { return cs_timer_count() == 2; }));  // hello tick and this one
    std::string out = captured([&] { inject(L2FTP_OP_ACK, 0, rec_->transfer_id); });
    EXPECT_TRUE(has(out, "l2ftp: duplicated ack from OLT 0x0, recv-ack(0) , expect-ack(1)\n")) << out;
    EXPECT_EQ(rec_->l2ftp.block, 1);
    ASSERT_TRUE(soon([&] { return loader_has("repeats=1"); })) << loader_status();
    // The resend re-armed the timer: still one armed for the transfer.
    EXPECT_NE(rec_->l2ftp.timer.timer, nullptr);
    EXPECT_TRUE(soon([&] { return cs_timer_count() == 2; })) << cs_timer_count();
    EXPECT_EQ(lengths(), (std::vector<std::uint16_t>{1024}));
}

TEST_P(L2ftpTest, ChipAckWithOtherNumberResends) {
    const std::string img = mif_bytes(5000);
    ASSERT_EQ(cmd("loader wrong 2"), "ok");
    ASSERT_EQ(olt_mgmt_download(0, reinterpret_cast<const std::uint8_t*>(img.data()), 5028), 0);
    ASSERT_TRUE(cs_chip_wait_registered(0, 5000)) << loader_status();
    EXPECT_TRUE(loader_has("repeats=2")) << loader_status();
    EXPECT_EQ(lengths().size(), 5u);
}

TEST_P(L2ftpTest, RetransmissionsThenErrorFrame) {
    start_unacknowledged(3000);
    // One 60-second one-shot timer per transfer; its expiries are driven here.
    ASSERT_NE(rec_->l2ftp.timer.timer, nullptr);
    EXPECT_EQ(rec_->l2ftp.timer.timer->period, cs_milli_to_ticks(60 * 1000));
    EXPECT_EQ(rec_->l2ftp.timer.timer->kind, 0);
    std::string out = captured([&] {
        for (int i = 0; i < 5; ++i) epon_l2ftp_retx_timeout(&rec_->l2ftp);
    });
    std::string five;
    for (int i = 0; i < 5; ++i) five += "retx data(1)!\n";
    EXPECT_TRUE(has(out, five)) << out;
    EXPECT_EQ(rec_->l2ftp.retx_count, 5u);
    ASSERT_TRUE(soon([&] { return loader_has("repeats=5"); })) << loader_status();
    epon_l2ftp_retx_timeout(&rec_->l2ftp);  // the sixth: no more retransmissions
    EXPECT_EQ(epon_olt_record_find_by_device_id(0), nullptr);
    EXPECT_TRUE(soon([&] { return loader_has("host_error=2"); })) << loader_status();
    EXPECT_TRUE(loader_has("loader=failed"));
}

TEST_P(L2ftpTest, AnExpiryCrossedByTheAckResendsNothing) {
    start_unacknowledged(3000);
    CsTimer* first = rec_->l2ftp.timer.timer;
    ASSERT_NE(first, nullptr);
    // Block 1's timer expires as its ack arrives: the ack wins the lock and
    // arms block 2's timer; the expiry that comes after belongs to block 1.
    inject(L2FTP_OP_ACK, 1, rec_->transfer_id);
    ASSERT_EQ(rec_->l2ftp.block, 2);
    CsTimer* second = rec_->l2ftp.timer.timer;
    ASSERT_NE(second, nullptr);
    std::string out = captured([&] { host_timer_callback(&rec_->l2ftp.timer); });
    EXPECT_FALSE(has(out, "retx data")) << out;
    EXPECT_EQ(rec_->l2ftp.retx_count, 0u);
    EXPECT_EQ(rec_->l2ftp.timer.timer, second);
}

// A waiting loader's request from another MAC moves the record to it; a
// request of another chip finds no free record.
TEST_P(L2ftpTest, RequestsOfAnotherMacOrChip) {
    ASSERT_EQ(rec_->status, OLT_STATUS_LOADER);
    ASSERT_EQ(rec_->l2ftp.image, nullptr);
    const MacAddr moved{0x02, 0x13, 0x25, 0x00, 0x00, 0x99};
    std::string out = captured([&] { inject(L2FTP_OP_REQUEST, 0, rec_->transfer_id, moved); });
    EXPECT_TRUE(has(out, "l2ftp: MAC change\n")) << out;
    EXPECT_EQ(rec_->mac, moved);
    EXPECT_EQ(epon_olt_record_find_by_device_id(0), rec_);
    out = captured([&] { inject(L2FTP_OP_REQUEST, 0, 0x78, kChip, 1); });
    EXPECT_TRUE(has(out, "l2ftp: no more olt record\n")) << out;
    EXPECT_EQ(epon_olt_record_find_by_device_id(1), nullptr);
    EXPECT_EQ(epon_olt_record_find_by_device_id(0), rec_);
}

// A block whose send fails with a negative result ends the transfer with
// error reason 3; the error frame tells the loader so.
TEST_P(L2ftpTest, SendFailureEndsTheTransfer) {
    start_unacknowledged(5000);
    // A transmit queue too small for a frame's address: every put gives -1.
    std::uint32_t tiny = 0;
    ASSERT_EQ(cs_queue_create(&tiny, "L2FTP_TINY", 4, 2), 0);
    const std::uint32_t tx = msgq_frame_tx;
    msgq_frame_tx = tiny;
    std::string out = captured([&] { inject(L2FTP_OP_ACK, 1, rec_->transfer_id); });
    msgq_frame_tx = tx;
    cs_queue_delete(tiny);
    EXPECT_TRUE(has(out, "epon_l2ftp_send_error: reason 3\n")) << out;
    EXPECT_EQ(epon_olt_record_find_by_device_id(0), nullptr);
}

TEST_P(L2ftpTest, SendFailureErrorFrame) {
    start_unacknowledged(3000);
    epon_l2ftp_send_error(&rec_->l2ftp, L2FTP_ERR_SEND_FAILED);
    EXPECT_EQ(epon_olt_record_find_by_device_id(0), nullptr);
    EXPECT_TRUE(soon([&] { return loader_has("host_error=3"); })) << loader_status();
}

TEST_P(L2ftpTest, SecondDownloadFindsTheChannelLocked) {
    const std::string img = mif_bytes(3000);
    ASSERT_EQ(cmd("loader drop 100"), "ok");
    const auto* p = reinterpret_cast<const std::uint8_t*>(img.data());
    ASSERT_EQ(olt_mgmt_download(0, p, 3028), 0);
    std::int32_t rc = 0;
    std::string out = captured([&] { rc = olt_mgmt_download(0, p, 3028); });
    EXPECT_EQ(rc, 6);
    EXPECT_EQ(out, "olt mgmt channel in using\n");
    // The upgrade procedure reports the refusal.
    std::memcpy(g_olt_image.data, p, 3028);
    g_olt_image.size = 3028;
    EXPECT_EQ(qelOltImageUpgradeProc(0), 1u);
    g_olt_image.size = 0;
    EXPECT_EQ(qelOltImageUpgradeProc(0), 1u);
}

TEST_P(L2ftpTest, NewRequestDuringTransferStartsAfresh) {
    start_unacknowledged(3000);
    inject(L2FTP_OP_REQUEST, 0, 0x1234);
    OltRecord* r = epon_olt_record_find_by_device_id(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, OLT_STATUS_LOADER);
    EXPECT_EQ(r->l2ftp.image, nullptr);
    EXPECT_EQ(r->l2ftp.timer.timer, nullptr);
    EXPECT_EQ(r->transfer_id, 0x1234u);
    EXPECT_EQ(r->inusing, 0);
    EXPECT_TRUE(event_log().wait(EVT_SC_LINK, 2, 2));
    EXPECT_TRUE(loader_has("host_error=0"));  // no error frame
    // The same loader again: ignored.
    inject(L2FTP_OP_REQUEST, 0, 0x9999);
    EXPECT_EQ(r->transfer_id, 0x1234u);
}

TEST_P(L2ftpTest, RepeatedRequestCrossingBlockOneKeepsTheTransfer) {
    const std::string img = mif_bytes(3000);
    ASSERT_EQ(cmd("loader drop 1"), "ok");
    ASSERT_EQ(olt_mgmt_download(0, reinterpret_cast<const std::uint8_t*>(img.data()), 3028), 0);
    ASSERT_TRUE(soon([&] { return lengths().size() == 1; }));
    OltRecord* r = epon_olt_record_find_by_device_id(0);
    ASSERT_NE(r, nullptr);
    const std::uint32_t xfer = r->transfer_id;
    inject(L2FTP_OP_REQUEST, 0, xfer);  // the loader's repeat, sent before block 1 arrived
    r = epon_olt_record_find_by_device_id(0);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->l2ftp.image, nullptr);
    EXPECT_EQ(r->l2ftp.block, 1);
    EXPECT_EQ(r->transfer_id, xfer);
}

// The loader's request read late, after the acknowledgement of block 1, of
// block 2 or of the last block: it was sent before those blocks reached the
// loader. The one download goes on, the chip registers, and no second loader
// event asks for a download the start would not serve.
TEST_P(L2ftpTest, ARequestOfTheSameTransferReadLateKeepsTheDownload) {
    const std::string img = mif_bytes(3000);  // blocks of 1024, 1024 and 980 bytes
    for (const char* after : {"1", "2", "last"}) {
        SCOPED_TRACE(after);
        if (!rec_) {
            event_log().clear();
            EXPECT_EQ(cmd("reset"), "ok");
            ASSERT_TRUE(event_log().wait(EVT_SC_LINK, 2));
        }
        event_log().clear();
        ASSERT_EQ(cmd(std::string("loader repeat ") + after), "ok");
        ASSERT_EQ(olt_mgmt_download(0, reinterpret_cast<const std::uint8_t*>(img.data()), 3028), 0);
        ASSERT_TRUE(cs_chip_wait_registered(0, 5000)) << loader_status();
        EXPECT_EQ(lengths(), (std::vector<std::uint16_t>{1024, 1024, 980}));
        EXPECT_TRUE(loader_has("loader=firmware")) << loader_status();
        EXPECT_TRUE(event_log().wait(EVT_SC_LINK, 1));
        EXPECT_EQ(event_log().count(EVT_SC_LINK), 1);  // no loader event (2), no loss (0)
        rec_ = nullptr;
    }
}

// Only the firmware says hello: a hello from a chip the host still holds as a
// loader registers it.
TEST_P(L2ftpTest, AHelloFromTheChipHeldAsLoaderRegistersIt) {
    event_log().clear();
    const MacAddr& host = sc_node.port_mac[0];
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", host[0], host[1], host[2],
                  host[3], host[4], host[5]);
    std::string bare = mac;
    std::erase(bare, ':');
    // Device 0, flags 0, this host, transfer id 0x42.
    ASSERT_EQ(cmd("send 1 000000000000" + bare + "00000042 dst=" + mac), "ok");
    ASSERT_TRUE(cs_chip_wait_registered(0, 5000));
    OltRecord* r = epon_olt_record_find_by_device_id(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->transfer_id, 0x42u);
    EXPECT_EQ(r->l2ftp.timer.timer, nullptr);
    EXPECT_TRUE(event_log().wait(EVT_SC_LINK, 1));
}

TEST_P(L2ftpTest, FramesThatChangeNothing) {
    struct Case {
        std::uint16_t opcode;
        const char* out;
    } cases[] = {
        {7, "l2ftp: cannot find onu record, opcode 7\n"},
        {6, "l2ftp: cannot find onu record, opcode 6\n"},
        {2, "l2ftp: unexpected opcode\n"},
        {9, "l2ftp: unexpected opcode\n"},
    };
    for (const auto& c : cases) {
        std::string out = captured([&] { inject(c.opcode, 1, rec_->transfer_id); });
        EXPECT_TRUE(has(out, c.out)) << c.opcode << ": " << out;
        EXPECT_EQ(epon_olt_record_find_by_device_id(0), rec_);
        EXPECT_EQ(rec_->status, OLT_STATUS_LOADER);
    }
    // A frame from another management port.
    std::uint8_t* f = epon_frame_alloc(cs_unix_link_mac, cs_unix_link_mac, SC_CLASS_L2FTP, 0, 0);
    ASSERT_NE(f, nullptr);
    frame_block_of(f)->mgmt_port = 3;
    std::string out = captured([&] { epon_l2ftp_proc(f); });
    epon_frame_free(f);
    EXPECT_EQ(out, "Invalid l2ftp packet: mgmt port 0x00000003\n");
    // Acknowledgements for a chip without a record.
    epon_olt_record_free(rec_);
    out = captured([&] { inject(L2FTP_OP_ACK, 1); });
    EXPECT_TRUE(has(out, "l2ftp: cannot find olt record, opcode 4\n")) << out;
}

TEST_P(L2ftpTest, BadContainerIsRefusedByTheChip) {
    const std::string img = mif_bytes(2000, 0x12345678);
    ASSERT_EQ(olt_mgmt_download(0, reinterpret_cast<const std::uint8_t*>(img.data()), 2028), 0);
    ASSERT_TRUE(soon([&] { return loader_has("loader=failed"); })) << loader_status();
    EXPECT_TRUE(loader_has("fault=bad_magic"));
    // The chip's error frame ends the transfer on the host.
    EXPECT_TRUE(soon([] { return epon_olt_record_find_by_device_id(0) == nullptr; }));
    // Once blocks came, the loader never asks again.
    std::string before = loader_status();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(loader_status(), before);
}

TEST_P(L2ftpTest, ManagementOperationsWithoutRequest) {
    std::uint32_t state = 7;
    EXPECT_EQ(olt_mgmt_run_state_get(0, nullptr), 2);
    EXPECT_EQ(olt_mgmt_run_state_get(1, &state), 0);
    EXPECT_EQ(state, 0u);
    std::string out = captured([&] { EXPECT_EQ(olt_mgmt_download(1, nullptr, 0), -1); });
    EXPECT_EQ(out, "invalid olt index\n");

    std::uint16_t para[2] = {};
    EXPECT_EQ(olt_mgmt_para_get(0, nullptr), 2);
    EXPECT_EQ(olt_mgmt_para_set(0, nullptr), 2);
    EXPECT_EQ(olt_mgmt_para_get(0, para), 0);
    EXPECT_EQ(para[0], hello_params().first);
    EXPECT_EQ(para[1], hello_params().second);
    const std::uint16_t set[2] = {5, 9};
    EXPECT_EQ(olt_mgmt_para_set(0, set), 0);
    EXPECT_EQ(olt_mgmt_para_get(0, para), 0);
    EXPECT_EQ(para[0], 5);
    EXPECT_EQ(para[1], 9);

    // A chip record that is not a loader's: refused, and the channel stays free.
    rec_->status = OLT_STATUS_REGISTERED;
    out = captured([&] { EXPECT_EQ(olt_mgmt_download(0, nullptr, 0), -1); });
    EXPECT_EQ(out, "olt download fail!olt->status == [2] olt->l2ftp.olt_loader_donwload==[0]\n");
    EXPECT_EQ(rec_->inusing, 0);
}

}  // namespace


namespace {

TEST_P(L2ftpTest, LoaderUpgradeEventTakesTheImageAway) {
    start_unacknowledged(3000);
    std::uint32_t status = 0;
    cs_sdk_event_local_proc(0, EVT_LOADER_UPGRADE, &status);
    EXPECT_EQ(rec_->l2ftp.image, nullptr);
    EXPECT_EQ(rec_->inusing, 0);  // the channel is free again
    inject(L2FTP_OP_ACK, 1, rec_->transfer_id);
    EXPECT_EQ(rec_->l2ftp.block, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(lengths().size(), 1u);  // nothing more was sent
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Unix, L2ftpTest, testing::Values(LinkKind::Unix), link_name);
