// ONU software download end to end: the image from tftpd-hpa on loopback,
// the CTC exchange and the Teknovus transfer with olt-sim's ONUs, the
// selection of ONUs, the refusals, and the answer processing on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "oam_fixture.h"
#include "olt/olt_db.h"
#include "onu/core/upgrade.h"
#include "platform/host/bytes.h"
#include "support/tftpd.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sums the seconds the upgrade asks to sleep through the hook set in SetUp, so waits are counted
// instead of taken.
std::atomic<unsigned> g_slept{0};
void count_sleep(unsigned s) { g_slept += s; }

// Fills n bytes with i * 7 + 3, wrapping in char, so data can be checked against its offset. Bytes
// 0, 1 and 2 are 3, 10 and 17.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char(i * 7 + 3);
    return s;
}

// Each case starts tftpd-hpa serving the root's tftpboot directory and points the platform's TFTP
// port at it. It also marks slot 0's chip present and routes the upgrade's sleeps into g_slept.
class UpgradeTest : public OamTest {
protected:
    void SetUp() override {
        OamTest::SetUp();
        // Returns early when OamTest's own set-up skipped or failed, so no server is started and
        // no hook is set.
        if (IsSkipped() || HasFatalFailure()) return;
        if (!tftpd_.start(root_ + "/tftpboot")) GTEST_SKIP() << "tftpd-hpa needs root here";
        platform_options().tftp_port = tftpd_.port();
        qelDeviceStateSet(0, 1);
        g_slept = 0;
        qelOnuUpdateSleepHookSet(count_sleep);
    }
    void TearDown() override {
        // Clears the sleep hook, then stops the server and the base fixture, the reverse of SetUp.
        qelOnuUpdateSleepHookSet(nullptr);
        tftpd_.stop();
        OamTest::TearDown();
    }

    // Runs an upgrade with the console caught.
    std::uint8_t update(std::uint8_t pon, std::uint8_t onu, const std::uint32_t* models = nullptr,
                        const char* file = "onu.img") {
        // Captures stdout around the call so console_ holds the progress text exactly as printed.
        testing::internal::CaptureStdout();
        const std::uint8_t rc = qelOnuUpdate(0, pon, onu, "127.0.0.1", models, file);
        console_ = testing::internal::GetCapturedStdout();
        return rc;
    }
    // Copies the frames the simulated ONU at (pon, llid) received, while the chip is held. An ONU
    // the simulator does not know gives an empty deque.
    std::deque<Bytes> received(int pon, int llid) {
        return sim_.with_chip([&](sim::Chip& c) {
            const sim::Onu* o = c.onus().find(std::uint16_t(pon), std::uint16_t(llid));
            return o ? std::deque<Bytes>(o->received.begin(), o->received.end())
                     : std::deque<Bytes>{};
        });
    }
    sim::OnuDownload download(int pon, int llid) {
        return sim_.with_chip([&](sim::Chip& c) {
            return c.onus().find(std::uint16_t(pon), std::uint16_t(llid))->download;
        });
    }
    void set_model(std::uint8_t pon, std::uint8_t onu, std::uint32_t model) {
        // Stores the model big-endian in modelId, the order in which qelOnuTypeGet reads it back.
        put_be32(onuCfg[pon][onu].modelId, model);
    }
    // The ONU at (pon, llid), ONU id `onu`, speaks the Teknovus extension.
    void make_tk(std::uint8_t pon, std::uint8_t onu, int llid) {
        // Sets the dialect on both sides: the OLT's record flag and the simulated ONU's mode.
        onuCfg[pon][onu].flags |= ONU_FLAG_TK;
        ASSERT_EQ(onu_cmd("tk", pon, llid, "on"), "ok");
    }

    Tftpd tftpd_;
    std::string console_;
};
// Runs against the Unix link kind only.
INSTANTIATE_TEST_SUITE_P(Unix, UpgradeTest, testing::Values(LinkKind::Unix), link_name);

// Each "\b \b" erases one printed character: back, blank, back.
std::string backspaces(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\b \b";
    return s;
}

TEST_P(UpgradeTest, CtcOnuGetsWriteRequestBlocksEndActivationAndCommit) {
    // ONU id 1 of PON 0 sits on LLID 3, and the console and log print it one-based as 1-1-2.
    online(0, 1, 3);
    const std::string image = pattern(2800);
    ASSERT_TRUE(tftpd_.put("onu.img", image));
    ASSERT_EQ(update(0, 1), ONU_RSP_OK);

    // The 2,800 bytes go in 1,400-byte blocks. Block 1 prints 50%. Block 2 erases those 3
    // characters and prints 100%. The empty block 3 erases 4 and prints 100% again.
    EXPECT_EQ(console_, "\r\n upgrading onu(1-1-2)...50%" + backspaces(3) + "100%" + backspaces(4) +
                            "100%.OK\r\n  Please wait a minute to finish the "
                            "work...\r\nAll done.\r\n");
    EXPECT_TRUE(log.has("(qelOnuUpdate) tftp -m binary 127.0.0.1 " + std::to_string(tftpd_.port()) +
                        " -c get onu.img "));
    EXPECT_EQ(g_slept, 20u + 3u);  // settle, then the ONU was back online
    // The fetched image does not stay at ONU_IMAGE_PATH, and the ONU's op state is back to idle.
    EXPECT_FALSE(std::filesystem::exists(host_path(ONU_IMAGE_PATH)));
    EXPECT_EQ(qelOnuOpStateGet(0, 0, 1), 1);

    const sim::OnuDownload d = download(0, 3);
    EXPECT_EQ(d.file, "onu.img");
    EXPECT_EQ(std::string(d.image.begin(), d.image.end()), image);
    EXPECT_EQ(d.announced, 2800u);
    EXPECT_TRUE(d.activated);
    EXPECT_TRUE(d.committed);

    // The frames behind the 22-byte head (fe 11 11 11 06): data type,
    // length, transaction id (the LLID), opcode, body.
    struct Frame {
        // Expected frame size, data type, length field, opcode and, for data frames, block number.
        std::size_t size;
        std::uint8_t type;
        std::uint16_t length, opcode, block;
    };
    const Frame want[] = {
        {38 + 7, 1, 22, 2, 0},  // write request: "onu.img" 00 "Octet" 00 00 00
        {1431, 1, 1409, 3, 1},  // block 1 of 1,400 bytes
        {1431, 1, 1409, 3, 2},  // block 2
        {31, 1, 9, 3, 3},       // block 3, empty
        {33, 2, 11, 6, 0},      // end of download: 2,800 bytes
        {30, 3, 11, 8, 0},      // activate image
        {30, 4, 8, 10, 0},      // commit image
    };
    // Block frames are 22 + 7 + 2 + 1,400 = 1,431 bytes, with a length of 7 + 2 + 1,400 = 1,409.
    // The empty block 3 is 31 bytes with length 9. End of download adds a 4-byte size: 33 bytes,
    // length 11.
    const auto frames = received(0, 3);
    ASSERT_EQ(frames.size(), std::size(want));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Bytes& f = frames[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(f.size(), want[i].size);
        // Bytes 17 to 21 hold the OAM head, and the transaction id at 25 is 3, the LLID.
        EXPECT_EQ(Bytes(f.begin() + 17, f.begin() + 22), Bytes({0xFE, 0x11, 0x11, 0x11, 0x06}));
        EXPECT_EQ(f[22], want[i].type);
        EXPECT_EQ(get_be16(&f[23]), want[i].length);
        EXPECT_EQ(get_be16(&f[25]), 3);
        EXPECT_EQ(get_be16(&f[27]), want[i].opcode);
        // Data frames carry their block number at 29 and data from 31. The data is compared with
        // the image from offset (block − 1) × 1,400, so block 2 starts at 1,400.
        if (want[i].opcode == 3) {
            EXPECT_EQ(get_be16(&f[29]), want[i].block);
            EXPECT_EQ(std::string(f.begin() + 31, f.end()),
                      image.substr((want[i].block - 1) * 1400u, f.size() - 31));
        }
    }
    const Bytes& wr = frames[0];
    // The write request body is the file name, NUL, "Octet" and three NULs: 16 bytes.
    EXPECT_EQ(std::string(wr.begin() + 29, wr.end()), std::string("onu.img\0Octet\0\0\0", 16));
    // End of download carries the full size as a big-endian 32-bit number.
    EXPECT_EQ(get_be32(&frames[4][29]), 2800u);
    // The activation body's first byte is 0.
    EXPECT_EQ(frames[5][29], 0);
}

TEST_P(UpgradeTest, TeknovusOnuGetsItsTransferAndNoCommit) {
    online(0, 1, 3);
    make_tk(0, 1, 3);
    const std::string image = pattern(2800);
    ASSERT_TRUE(tftpd_.put("onu.img", image));
    ASSERT_EQ(update(0, 1), ONU_RSP_OK);
    // No settle or commit wait follows a Teknovus ONU, so there is no "Please wait" line and no
    // sleep.
    EXPECT_EQ(console_, "\r\n upgrading onu(1-1-2)...50%" + backspaces(3) + "100%" + backspaces(4) +
                            "100%.OK\r\n\r\nAll done.\r\n");
    EXPECT_EQ(g_slept, 0u);

    const sim::OnuDownload d = download(0, 3);
    EXPECT_EQ(std::string(d.image.begin(), d.image.end()), image);
    EXPECT_TRUE(d.activated);

    // Head fe 00 0d b6 and the opcode, then: write request 01; blocks
    // (number from 0, length, data) in 1,426 bytes; activation 00 00 00 00.
    const auto frames = received(0, 3);
    // Write request, three blocks and activation make five frames, none of them a commit.
    ASSERT_EQ(frames.size(), 5u);
    for (const Bytes& f : frames)
        EXPECT_EQ(Bytes(f.begin() + 17, f.begin() + 21), Bytes({0xFE, 0x00, 0x0D, 0xB6}));
    // 21 bytes of head, then opcode 0x0A and the write request byte 1.
    EXPECT_EQ(frames[0].size(), 23u);
    EXPECT_EQ(frames[0][21], 0x0A);
    EXPECT_EQ(frames[0][22], 1);
    const std::uint16_t lengths[] = {1400, 1400, 0};
    // Blocks are numbered from 0. Each frame is 1,426 = 22 + 2 + 2 + 1,400 bytes, including the
    // last one, whose length field is 0.
    for (std::uint16_t b = 0; b < 3; ++b) {
        const Bytes& f = frames[1 + b];
        EXPECT_EQ(f.size(), 1426u);
        EXPECT_EQ(f[21], 0x0B);
        EXPECT_EQ(get_be16(&f[22]), b);
        EXPECT_EQ(get_be16(&f[24]), lengths[b]);
    }
    // Activation is opcode 0x0C followed by four zero bytes.
    EXPECT_EQ(frames[4].size(), 26u);
    EXPECT_EQ(frames[4][21], 0x0C);
    EXPECT_EQ(Bytes(frames[4].begin() + 22, frames[4].end()), Bytes({0, 0, 0, 0}));
}

TEST_P(UpgradeTest, PonRunFiltersModelsAndCommitsCtcOnusBeforeATeknovusOne) {
    // ONUs 1 to 3 of PON 1 sit on LLIDs 3 to 5, and ONU 2 speaks Teknovus. The filter lists 0x2222
    // and 0x3333 but not ONU 3's 0x9999, so ONU 3 is neither printed nor sent anything.
    online(1, 1, 3);
    online(1, 2, 4);
    online(1, 3, 5);
    make_tk(1, 2, 4);
    set_model(1, 1, 0x2222);
    set_model(1, 2, 0x3333);
    set_model(1, 3, 0x9999);
    ASSERT_TRUE(tftpd_.put("onu.img", pattern(100)));
    const std::uint32_t models[ONU_UPDATE_MODELS] = {0x1111, 0x2222, 0x3333};
    ASSERT_EQ(update(1, ONU_UPDATE_ALL, models), ONU_RSP_OK);
    EXPECT_NE(console_.find("upgrading onu(1-2-2)...100%.OK\r\n"), std::string::npos);
    EXPECT_NE(console_.find("upgrading onu(1-2-3)...100%.OK\r\n"), std::string::npos);
    EXPECT_EQ(console_.find("onu(1-2-4)"), std::string::npos);

    // The CTC ONU went first and is committed although a Teknovus ONU came last.
    EXPECT_TRUE(download(1, 3).committed);
    EXPECT_EQ(download(1, 4).dialect, sim::Dialect::Tk);
    EXPECT_TRUE(download(1, 4).activated);
    EXPECT_TRUE(received(1, 5).empty());
    // 23 counts one CTC settle and wait; the Teknovus ONU adds no sleep.
    EXPECT_EQ(g_slept, 23u);

    // One ONU by its id goes whatever its model.
    ASSERT_EQ(update(1, 3, models), ONU_RSP_OK);
    EXPECT_TRUE(download(1, 5).committed);

    // Every model when the filter's first entry says so: all three again.
    const std::uint32_t any[ONU_UPDATE_MODELS] = {ONU_UPDATE_ANY_MODEL, 0, 0};
    // PON and slot are both ONU_UPDATE_ALL with any model, so the three ONUs of PON 1 are printed
    // again.
    ASSERT_EQ(update(ONU_UPDATE_ALL, ONU_UPDATE_ALL, any), ONU_RSP_OK);
    for (int onu = 2; onu <= 4; ++onu)
        EXPECT_NE(console_.find("upgrading onu(1-2-" + std::to_string(onu) + ")"),
                  std::string::npos);
}

TEST_P(UpgradeTest, BusyEndOfDownloadIsAskedAgainAfterThirtySeconds) {
    online(0, 1, 3);
    // The simulated ONU answers end of download busy twice. Each busy answer costs a 30-second
    // wait and a new end request, so three are sent and 60 + 23 seconds are counted.
    ASSERT_EQ(onu_cmd("download", 0, 3, "busy 2"), "ok");
    ASSERT_TRUE(tftpd_.put("onu.img", pattern(100)));
    ASSERT_EQ(update(0, 1), ONU_RSP_OK);
    EXPECT_EQ(g_slept, 30u + 30u + 23u);
    int ends = 0;
    // Counts the frames whose data type byte equals ONU_DL_END.
    for (const Bytes& f : received(0, 3)) ends += f[22] == ONU_DL_END;
    EXPECT_EQ(ends, 3);
    EXPECT_TRUE(download(0, 3).committed);

    // Six busy answers: the ONU fails, after a wait behind each of them.
    g_slept = 0;
    // Six busy answers bring six 30-second waits and no settle. The ONU then fails with "err"
    // after its 100%.
    ASSERT_EQ(onu_cmd("download", 0, 3, "busy 6"), "ok");
    EXPECT_EQ(update(0, 1), ONU_RSP_ERROR);
    EXPECT_EQ(g_slept, 6u * 30u);
    EXPECT_NE(console_.find("100%err\r\n"), std::string::npos);
    EXPECT_TRUE(log.has("(qelOnuUpdate) onu-1-1-2 send END-request timeout..."));
    // The op state is back to idle even after the failure.
    EXPECT_EQ(qelOnuOpStateGet(0, 0, 1), 1);
}

TEST_P(UpgradeTest, RefusedActivationFailsTheOnuInEitherDialect) {
    online(0, 1, 3);
    online(0, 2, 4);
    make_tk(0, 2, 4);
    ASSERT_TRUE(tftpd_.put("onu.img", pattern(100)));
    // A single refused activation fails a CTC ONU at once, and that ONU is never committed.
    ASSERT_EQ(onu_cmd("download", 0, 3, "refuse 1"), "ok");
    EXPECT_EQ(update(0, 1), ONU_RSP_ERROR);
    EXPECT_FALSE(download(0, 3).committed);
    EXPECT_TRUE(log.has("(qelOnuUpdate) onu-1-1-2 send acticate request err..."));

    // The Teknovus ONU is asked eleven times, a second apart, and then
    // reported failed, not done.
    ASSERT_EQ(onu_cmd("download", 0, 4, "refuse 11"), "ok");
    g_slept = 0;
    EXPECT_EQ(update(0, 2), ONU_RSP_ERROR);
    // Eleven refusals count 11 seconds, one per attempt, and the console shows err without .OK.
    EXPECT_EQ(g_slept, 11u);
    EXPECT_NE(console_.find("100%err\r\n"), std::string::npos);
    EXPECT_EQ(console_.find(".OK"), std::string::npos);
    EXPECT_TRUE(log.has("(qelOnuUpdate) onu-1-1-3 send acticate request err..."));
    // Ten refusals, then the eleventh attempt goes through.
    ASSERT_EQ(onu_cmd("download", 0, 4, "refuse 10"), "ok");
    EXPECT_EQ(update(0, 2), ONU_RSP_OK);
    EXPECT_TRUE(download(0, 4).activated);
}

TEST_P(UpgradeTest, NothingRunsForTextsThatAreNotPlain) {
    // Every case must be refused with ONU_RSP_BAD_VALUE before any fetch. The cases cover shell
    // characters, a leading dash, a host:file name, empty or null text, an overlong name, slot 1,
    // and PON or ONU 64.
    online(0, 1, 3);
    struct Case {
        std::uint8_t slot, pon, onu;
        const char* server;
        const char* file;
    };
    const std::string long_name(60, 'a');
    const Case cases[] = {
        {0, 0, 1, "1.2.3.4;touch x", "onu.img"},
        {0, 0, 1, "$(reboot)", "onu.img"},
        {0, 0, 1, "-v", "onu.img"},
        {0, 0, 1, "host-.example", "onu.img"},
        {0, 0, 1, "", "onu.img"},
        {0, 0, 1, nullptr, "onu.img"},
        {0, 0, 1, "127.0.0.1", "a b"},
        {0, 0, 1, "127.0.0.1", "-c"},
        {0, 0, 1, "127.0.0.1", "10.0.0.9:onu.img"},  // the client's host:file form
        {0, 0, 1, "127.0.0.1", "x`id`"},
        {0, 0, 1, "127.0.0.1", ""},
        {0, 0, 1, "127.0.0.1", nullptr},
        {0, 0, 1, "127.0.0.1", long_name.c_str()},  // the fetch would not fit
        {1, 0, 1, "127.0.0.1", "onu.img"},
        {255, 0, 255, "127.0.0.1", "onu.img"},
        {0, 64, 1, "127.0.0.1", "onu.img"},
        {0, 0, 64, "127.0.0.1", "onu.img"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server ? c.server : "(none)") + " " +
                     (c.file ? c.file : "(none)"));
        EXPECT_EQ(qelOnuUpdate(c.slot, c.pon, c.onu, c.server, nullptr, c.file), ONU_RSP_BAD_VALUE);
    }
    // No tftp command is logged, no /var/tmp appears under the root, and the ONU received nothing.
    EXPECT_FALSE(log.has("(qelOnuUpdate) tftp"));
    EXPECT_FALSE(std::filesystem::exists(host_path("/var/tmp")));
    EXPECT_TRUE(received(0, 3).empty());
    // A name that just fits is fetched.
    const std::string fits(65 - 9, 'b');
    ASSERT_TRUE(tftpd_.put(fits, pattern(ONU_IMAGE_MIN)));
    EXPECT_EQ(update(0, 1, nullptr, fits.c_str()), ONU_RSP_OK);
}

TEST_P(UpgradeTest, ImageThatCannotBeFetchedOrIsTooShortTouchesNoOnu) {
    online(0, 1, 3);
    // A file the server lacks and an empty file both fail the run.
    EXPECT_EQ(update(0, 1, nullptr, "missing.img"), ONU_RSP_ERROR);
    EXPECT_TRUE(log.has("(qelOnuUpdate) Reading onuImage error..."));
    ASSERT_TRUE(tftpd_.put("empty.img", ""));
    EXPECT_EQ(update(0, 1, nullptr, "empty.img"), ONU_RSP_ERROR);
    // Shorter than an image header: refused before anything is sent.
    for (std::size_t n : {std::size_t(4), std::size_t(ONU_IMAGE_MIN - 1)}) {
        ASSERT_TRUE(tftpd_.put("short.img", pattern(n)));
        log.clear();
        EXPECT_EQ(update(0, 1, nullptr, "short.img"), ONU_RSP_ERROR) << n;
        EXPECT_TRUE(log.has("(qelOnuUpdate) onuImage of " + std::to_string(n) +
                            " bytes is shorter than an image header (64 bytes)..."))
            << n;
    }
    // Nothing reached the ONU or the console, and no image file is left behind.
    EXPECT_TRUE(received(0, 3).empty());
    EXPECT_EQ(console_, "");
    EXPECT_FALSE(std::filesystem::exists(host_path(ONU_IMAGE_PATH)));
}

TEST_P(UpgradeTest, SelectionsWithoutOnusAndMissingSlotOrOnu) {
    ASSERT_TRUE(tftpd_.put("onu.img", pattern(ONU_IMAGE_MIN)));
    // One ONU that is not online.
    EXPECT_EQ(update(0, 1), ONU_RSP_ERROR);
    EXPECT_TRUE(log.has("(qelOnuUpdate) slot-1 olt-1 onu-2 is not exist..."));
    // A PON without ONUs.
    EXPECT_EQ(update(2, ONU_UPDATE_ALL), ONU_RSP_OK);
    EXPECT_EQ(console_, "  No ONU was updated, \r\nAll done.\r\n");
    // No chip: the slot is missing, unless every slot was asked for.
    qelDeviceStateSet(0, 0);
    EXPECT_EQ(update(ONU_UPDATE_ALL, ONU_UPDATE_ALL), ONU_RSP_ERROR);
    EXPECT_TRUE(log.has("(qelOnuUpdate) slot-1 is not exist..."));
    testing::internal::CaptureStdout();
    EXPECT_EQ(qelOnuUpdate(ONU_UPDATE_ALL, ONU_UPDATE_ALL, ONU_UPDATE_ALL, "127.0.0.1", nullptr,
                           "onu.img"),
              ONU_RSP_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  No ONU was updated, \r\nAll done.\r\n");
}

TEST_P(UpgradeTest, SilentOnuFailsItsWriteRequestAndTheRunGoesOn) {
    online(0, 1, 3);
    online(0, 2, 4);
    // The silent ONU never answers. Its write request goes out three times and it prints err,
    // while ONU 2 on LLID 4 is still upgraded and committed.
    ASSERT_EQ(onu_cmd("silent", 0, 3, "on"), "ok");
    ASSERT_TRUE(tftpd_.put("onu.img", pattern(ONU_IMAGE_MIN)));
    ASSERT_EQ(update(0, ONU_UPDATE_ALL), ONU_RSP_OK);
    EXPECT_NE(console_.find("upgrading onu(1-1-2)...err\r\n"), std::string::npos);
    EXPECT_NE(console_.find("upgrading onu(1-1-3)...100%.OK\r\n"), std::string::npos);
    int writes = 0;
    for (const Bytes& f : received(0, 3)) writes += get_be16(&f[27]) == SWDL_WRITE_REQ;
    EXPECT_EQ(writes, 3);
    EXPECT_TRUE(download(0, 4).committed);
    EXPECT_EQ(qelOnuOpStateGet(0, 0, 1), 1);
}

TEST_P(UpgradeTest, SecondRunWhileOneIsGoingIsBusy) {
    online(0, 1, 3);
    // One busy answer makes the first run call the sleep hook, and the hook holds it there until
    // the second run has returned busy.
    ASSERT_EQ(onu_cmd("download", 0, 3, "busy 1"), "ok");
    ASSERT_TRUE(tftpd_.put("onu.img", pattern(ONU_IMAGE_MIN)));
    // The first run's wait after the busy answer holds it until the second
    // run has been refused.
    static std::promise<void> waiting, second_done;
    // These are statics so the captureless hook lambda can reach them. They are reset because
    // statics outlive a single run of the case.
    static std::atomic<bool> once;
    waiting = {};
    second_done = {};
    once = false;
    qelOnuUpdateSleepHookSet([](unsigned) {
        // Only the first sleep blocks; the later settle waits go straight through.
        if (once.exchange(true)) return;
        waiting.set_value();
        second_done.get_future().wait();
    });
    auto first = std::async(std::launch::async,
                            [] { return qelOnuUpdate(0, 0, 1, "127.0.0.1", nullptr, "onu.img"); });
    // Bounded at 30 seconds so a run that never sleeps fails the case instead of hanging it.
    // second_done is set either way, so the first run can finish.
    const bool held =
        waiting.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(held);
    if (held) {
        EXPECT_EQ(qelOnuUpdate(0, 0, 1, "127.0.0.1", nullptr, "onu.img"), ONU_RSP_BUSY);
    }
    second_done.set_value();
    EXPECT_EQ(first.get(), ONU_RSP_OK);
    EXPECT_TRUE(download(0, 3).committed);
}

// The answer processing, against records taken by hand.
class UpgradeAnswerTest : public OnuRootTest {
protected:
    void SetUp() override {
        OnuRootTest::SetUp();
        // Sets up the record group before any record is taken.
        qelOnuOamRecordGroupInit();
    }
    // A waiting download record for PON 0, LLID 3.
    std::uint8_t take(OamOuiType oui, std::uint8_t branch, std::uint16_t leaf) {
        // Asks for index 3, the LLID the answers name, with the step as branch and the block as
        // leaf. Returns the index actually given.
        std::uint8_t index = 3;
        EXPECT_EQ(qelOnuOamRecardBuildEx(0, &index, branch, leaf, OAM_OP_SWDL, oui, 0, "test"),
                  ONU_RSP_OK);
        return index;
    }
    // Builds a 22-byte frame with 0xFE at 17, the OUI at 18 to 20 and the opcode at 21.
    static Bytes head(const std::uint8_t* oui, std::uint8_t opcode) {
        Bytes f(22, 0);
        f[17] = 0xFE;
        std::memcpy(&f[18], oui, 3);
        f[21] = opcode;
        return f;
    }
    // A CTC answer: type, length, transaction id 3, opcode, body.
    static Bytes ctc(std::uint8_t type, std::uint16_t opcode, const Bytes& body) {
        Bytes f = head(OAM_OUI_BYTES[OAM_OUI_CTC], OAM_OP_SWDL);
        const Bytes fields = {type,
                              0,
                              std::uint8_t(7 + body.size()),
                              0,
                              3,
                              std::uint8_t(opcode >> 8),
                              std::uint8_t(opcode)};
        f.insert(f.end(), fields.begin(), fields.end());
        f.insert(f.end(), body.begin(), body.end());
        return f;
    }
    // A Teknovus ack: the next block expected, big-endian, then a zero byte and the result code.
    static Bytes tk(std::uint16_t next, std::uint8_t code) {
        Bytes f = head(OAM_OUI_BYTES[OAM_OUI_TK], TK_FILE_ACK);
        const Bytes fields = {std::uint8_t(next >> 8), std::uint8_t(next), 0, code};
        f.insert(f.end(), fields.begin(), fields.end());
        return f;
    }
    static std::uint8_t state(std::uint8_t index) { return recordGroup[0].rec[index].state(); }
};

TEST_F(UpgradeAnswerTest, CtcAnswersCompleteTheRecordOfTheirStepAndBlock) {
    struct Case {
        std::uint8_t step;
        std::uint16_t leaf;
        Bytes answer;
        std::uint8_t state;
    };
    // An ack completes the record only when its block equals the leaf. End and activate answers
    // map body 0 to OK and a nonzero code to BUSY.
    const Case cases[] = {
        {ONU_DL_TRANSFER, 0, ctc(1, SWDL_ACK, {0, 0}), ONU_RSP_OK},
        {ONU_DL_TRANSFER, 7, ctc(1, SWDL_ACK, {0, 7}), ONU_RSP_OK},
        {ONU_DL_END, 0, ctc(2, SWDL_END_RSP, {0}), ONU_RSP_OK},
        {ONU_DL_END, 0, ctc(2, SWDL_END_RSP, {1}), ONU_RSP_BUSY},
        {ONU_DL_ACTIVATE, 0, ctc(3, SWDL_ACTIVATE_RSP, {2}), ONU_RSP_BUSY},
        {ONU_DL_COMMIT, 0, ctc(4, SWDL_COMMIT_RSP, {0}), ONU_RSP_OK},
        // An error answer, another block's or step's ack, a short one: nothing.
        {ONU_DL_TRANSFER, 7, ctc(1, SWDL_ERROR, {0, 7}), OAM_REC_WAIT},
        {ONU_DL_TRANSFER, 7, ctc(1, SWDL_ACK, {0, 6}), OAM_REC_WAIT},
        {ONU_DL_END, 0, ctc(3, SWDL_END_RSP, {0}), OAM_REC_WAIT},
        {ONU_DL_TRANSFER, 7, ctc(1, SWDL_ACK, {0}), OAM_REC_WAIT},
    };
    // Each case takes, answers and frees its own record, so cases do not see one another's.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        const std::uint8_t index = take(OAM_OUI_CTC, c.step, c.leaf);
        Bytes f = c.answer;
        cs_ctc_oam_process(0, 0, 3, f.data(), std::uint32_t(f.size()));
        EXPECT_EQ(state(index), c.state);
        qelOnuOamRecardFree(index);
    }
    // The ack with a one-byte body counts as a truncated drop.
    EXPECT_GE(oam_rx_drop_count(OamDrop::Truncated), 1u);

    // An unknown opcode 12 is printed and completes nothing.
    testing::internal::CaptureStdout();
    Bytes f = ctc(1, 12, {0});
    cs_ctc_oam_process(0, 0, 3, f.data(), std::uint32_t(f.size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "epon_ctc_oam_proc_upgrade_rsp recv unknown msg 12\n");
}

TEST_F(UpgradeAnswerTest, TeknovusAcksCompleteTheBlockBeforeTheNextExpected) {
    struct Case {
        std::uint16_t leaf, next;
        std::uint8_t code, state;
    };
    // The ack for leaf n carries n + 1 as next. The write request and block 0 both sit at leaf 0,
    // so next 0 and next 1 both complete it. Code 1 marks an error, and a next equal to the leaf
    // leaves the record waiting.
    const Case cases[] = {
        {0, 0, 0, ONU_RSP_OK},  // the write request
        {0, 1, 0, ONU_RSP_OK},  // or block 0
        {4, 5, 0, ONU_RSP_OK},   {4, 5, 1, ONU_RSP_ERROR},
        {4, 4, 0, OAM_REC_WAIT},  // another block's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        const std::uint8_t index = take(OAM_OUI_TK, 0, c.leaf);
        Bytes f = tk(c.next, c.code);
        cs_tk_oam_process(0, 0, 3, f.data(), std::uint32_t(f.size()));
        EXPECT_EQ(state(index), c.state);
        qelOnuOamRecardFree(index);
    }
}

// Progress erases the previous width's characters, prints sent * 100 / size, then stores the new
// text's width.
TEST(UpgradeProgress, PercentOverThePreviousTextIn64Bits) {
    struct Case {
        std::uint32_t sent, size;
        std::uint8_t width_before;
        const char* out;
    };
    // 90,000,000 × 100 = 9,000,000,000, which exceeds 2^32. With size 0, the value 77 is printed
    // as it is.
    const Case cases[] = {
        {1400, 2800, 0, "50%"},
        {2800, 2800, 3, "\b \b\b \b\b \b100%"},
        {90'000'000, 90'000'000, 0, "100%"},  // past 32-bit products
        {45'000'000, 90'000'000, 0, "50%"},
        {77, 0, 2, "\b \b\b \b77"},
    };
    for (const Case& c : cases) {
        std::uint8_t width = c.width_before;
        testing::internal::CaptureStdout();
        qelOnuUpdateProgress(c.sent, c.size, &width);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        // The width is the output length minus the three characters each erasure took: "\b \b\b
        // \b\b \b100%" gives 13 − 9 = 4.
        EXPECT_EQ(width, std::strlen(c.out) - 3 * c.width_before);
    }
}

}  // namespace
