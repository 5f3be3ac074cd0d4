// The event table, record conversion and the handlers' texts, without a link.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip/event.h"
#include "chip/receivers.h"
#include "chip/sc.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "platform/host/bytes.h"

namespace {

int g_calls;
std::uint32_t g_word;
void counting(std::uint16_t, std::uint32_t, void* rec, void*) {
    ++g_calls;
    if (rec) std::memcpy(&g_word, rec, 4);
}
// A second, distinct handler: registering it on an id already held by counting shows that a taken
// slot refuses a different handler.
void other(std::uint16_t, std::uint32_t, void*, void*) {}

class EventTest : public testing::Test {
protected:
    // Order matters: the OS layer, memory pool and log come up first, then sc_node is zeroed so no
    // chip is in use, the info mutex is created, and cs_event_init empties the event table.
    void SetUp() override {
        cs_osal_core_init();
        ASSERT_EQ(cs_mempool_init(30), 0);
        cs_log_init(0);
        std::memset(&sc_node, 0, sizeof sc_node);  // no chip known yet
        ASSERT_EQ(cs_mutex_init(&g_info_mutex, "sc_info_mutex", 0), 0);
        cs_event_init();
        g_calls = 0;
    }
    // Runs fn with stdout captured and returns what it printed; the fflush pushes buffered printf
    // output into the capture before it is read.
    std::string out(std::function<void()> fn) {
        testing::internal::CaptureStdout();
        fn();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    // A known chip whose acknowledgements have nowhere to go.
    void known_chip() {
        // Marks OLT slot 0 in use with device id 0, the device the event messages built here
        // address, so events are no longer dropped.
        sc_node.olt[0].in_use = 1;
        sc_node.olt[0].device_id = 0;
    }
    // Builds a 20-byte big-endian header (message type ESS_MSG_EVENT, two zero words, event id,
    // record length) followed by the record; a 2-byte record gives a 22-byte message with 2 stored
    // at offset 16.
    std::vector<std::uint8_t> event_msg(std::uint32_t id, std::vector<std::uint8_t> rec) {
        std::vector<std::uint8_t> m(20 + rec.size());
        put_be32(&m[0], ESS_MSG_EVENT);
        put_be32(&m[4], 0);
        put_be32(&m[8], 0);
        put_be32(&m[12], id);
        put_be32(&m[16], std::uint32_t(rec.size()));
        std::copy(rec.begin(), rec.end(), m.begin() + 20);
        return m;
    }
};

}  // namespace

// Return codes asserted: id 56 is refused with 1, a first registration gives 0, and another
// handler on a taken id gives 1; unregistering with a non-matching arg leaves the handler, a
// matching nullptr arg clears it, and unknown id 77 still returns 0.
TEST_F(EventTest, RegistrationRules) {
    EXPECT_EQ(olt_evt_reg(56, counting, nullptr), 1);
    EXPECT_EQ(olt_evt_reg(0, counting, nullptr), 0);
    EXPECT_EQ(olt_evt_reg(0, other, nullptr), 1);
    EXPECT_EQ(g_event_cfg_list[0].handler, counting);
    int arg;
    EXPECT_EQ(olt_evt_unreg(0, counting, &arg), 0);
    EXPECT_EQ(g_event_cfg_list[0].handler, counting);
    EXPECT_EQ(olt_evt_unreg(0, counting, nullptr), 0);
    EXPECT_EQ(g_event_cfg_list[0].handler, nullptr);
    EXPECT_EQ(olt_evt_unreg(77, counting, nullptr), 0);

    // Built-in registration gives each GPIO id gpio_evt_handler with its own gpio_idx entry as
    // arg, while the listed ids are left without a handler.
    cs_event_register();
    EXPECT_EQ(g_event_cfg_list[EVT_GPIO_0 + 5].handler, gpio_evt_handler);
    EXPECT_EQ(g_event_cfg_list[EVT_GPIO_0 + 5].arg, &gpio_idx[5]);
    for (std::uint32_t id : {EVT_OAM_LINK, EVT_OAM_ALERT, EVT_LOCK_CHANGE, EVT_REG_DDR_TEST})
        EXPECT_EQ(g_event_cfg_list[id].handler, nullptr) << id;
    EXPECT_EQ(g_event_cfg_list[EVT_SC_BLOCK_ONU].handler, sc_block_onu_evt_handler);
    // A second registration without clearing fails at id 0 and stops there.
    cs_event_init();
    // EVT_SC_LINK is taken by counting beforehand, so cs_event_register prints its failure for
    // that id and later ids such as EVT_PORT_LINK stay unset.
    ASSERT_EQ(olt_evt_reg(EVT_SC_LINK, counting, nullptr), 0);
    EXPECT_EQ(out([] { cs_event_register(); }), "\r\n cs_event_register EVT_SC_LINK 0 failed.");
    EXPECT_EQ(g_event_cfg_list[EVT_PORT_LINK].handler, nullptr);
}

TEST_F(EventTest, RecordsAreConvertedFieldByField) {
    struct Case {
        std::uint32_t id;
        std::uint32_t len;
        // Byte ranges cs_evt_record_xlat is expected to reverse; every byte outside them must stay
        // as it was.
        std::vector<std::pair<int, int>> swapped;  // (offset, size)
    };
    const Case cases[] = {
        {EVT_ONU_REG, 24, {{0, 2}, {8, 2}, {10, 2}, {16, 4}, {20, 4}}},
        {EVT_FDB_MOVE, 48, {{8, 2}, {12, 2}, {22, 2}, {32, 2}, {36, 2}, {46, 2}}},
        {EVT_GPIO_0 + 31, 4, {{0, 4}}},
        {EVT_REG_DDR_TEST, 12, {{0, 4}, {4, 2}, {10, 2}}},
        {EVT_SYS_ALERT, 12, {{0, 2}, {2, 2}}},
        {EVT_ONU_REG, 10, {{0, 2}, {8, 2}}},  // short record: fields beyond it untouched
        {EVT_MAX, 8, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> rec(c.len), want(c.len);
        // Each byte holds its own index so any swap shows: for EVT_GPIO_0 + 31 with length 4, 00
        // 01 02 03 is expected to become 03 02 01 00, and EVT_MAX with 8 bytes is expected
        // unchanged.
        for (std::uint32_t i = 0; i < c.len; ++i) rec[i] = want[i] = std::uint8_t(i);
        for (auto [off, size] : c.swapped) std::reverse(want.begin() + off, want.begin() + off + size);
        cs_evt_record_xlat(c.id, rec.data(), c.len);
        EXPECT_EQ(rec, want) << "event " << c.id << " length " << c.len;
    }
}

TEST_F(EventTest, EventsOfUnknownChipsAreDropped) {
    // The handler is registered before any chip is known, so the first call proves the drop comes
    // from the unknown chip and not from a missing handler.
    ASSERT_EQ(olt_evt_reg(EVT_MISS_RPT, counting, nullptr), 0);
    auto m = event_msg(EVT_MISS_RPT, {0, 7});
    cs_ess_sdk_event_proc(m.data(), std::uint32_t(m.size()));
    EXPECT_EQ(g_calls, 0);
    known_chip();
    out([&] { cs_ess_sdk_event_proc(m.data(), std::uint32_t(m.size())); });
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_word, 7u);
    // A record length beyond the message is cut to what arrived.
    put_be32(&m[16], 5000);
    out([&] { cs_ess_sdk_event_proc(m.data(), std::uint32_t(m.size())); });
    EXPECT_EQ(g_calls, 2);
}

TEST_F(EventTest, HandlerTexts) {
    known_chip();
    cs_event_register();
    struct Case {
        std::uint32_t id;
        std::string record_hex;
        std::string expect;
    };
    auto hex = [](const std::string& h) {
        std::vector<std::uint8_t> b;
        // Turns each pair of hex digits into a byte; the i + 1 bound drops an odd trailing digit.
        for (std::size_t i = 0; i + 1 < h.size(); i += 2)
            b.push_back(std::uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
        return b;
    };
    // An empty expectation means the handler prints nothing for that record, as for the 5-byte
    // EVT_SYS_ALERT record and the EVT_PORT_LINK record.
    const Case cases[] = {
        {EVT_SYS_ALERT, "0000000168690000", "\r\n EVT_SYS_ALERT:dev 0x0  type [MEMORY_USAGE_OVERFLOW] status [RAISED] info [hi]\n"},
        {EVT_SYS_ALERT, "0007000941424344", "\r\n EVT_SYS_ALERT:dev 0x0  type [unknown] status [unknown] info [ABCD]\n"},
        {EVT_SYS_ALERT, "0001000141", ""},
        {EVT_GPIO_0 + 3, "00000009", "\r\n EVT_GPIO_3: dev 0x0 int_status 9\n"},
        {EVT_ONU_KEY_ERR, "0002000300000004", "\r\n EVT_ONU_KEY_ERR: dev 0x0 ,port 2, llid 3, status 4\n"},
        {EVT_MISS_RPT, "00050000000000000000000000000001000000020000000300000004",
         "\r\n EVT_MISS_RPT: dev 0x0 port_id 5, llid bitmap 00000001 00000002 00000003 00000004\n"},
        {EVT_FLASH_TEST, "00000001000000020000000300000004",
         "EVT_FLASH_TEST: dev 0x0 ,status 0x00000001, addr 0x00000002, exp_v 0x00000003, real_v 0x00000004\r\n"},
        {EVT_PORT_LINK, "0001000000000001", ""},
    };
    for (const auto& c : cases) {
        auto m = event_msg(c.id, hex(c.record_hex));
        std::string got = out([&] { cs_ess_sdk_event_proc(m.data(), std::uint32_t(m.size())); });
        // The acknowledgement has no queue here; its complaint is not the handler's text.
        auto pos = got.find("pkt send put to queue failed");
        // Removes the complaint line including its newline, so only the handler's own text is
        // compared.
        if (pos != std::string::npos) got.erase(pos, got.find('\n', pos) - pos + 1);
        EXPECT_EQ(got, c.expect) << "event " << c.id;
    }
}

TEST_F(EventTest, LinkEventsAndTheChannelLock) {
    cs_event_register();
    std::vector<std::uint32_t> states;
    // Static because the lambda below must be captureless to convert to the handler's function
    // pointer type, so it reaches the vector only through this pointer.
    static std::vector<std::uint32_t>* seen;
    seen = &states;
    chip_receivers.ess_olt_reg_evt_handler = [](std::uint16_t, std::uint32_t, void* rec,
                                                    void*) {
        seen->push_back(*static_cast<std::uint32_t*>(rec));
    };
    // imageFlag is cleared first; after link states 0, 1 and 2 pass through
    // cs_sdk_event_local_proc it is expected to read 1.
    imageFlag = 0;
    for (std::uint32_t s : {0u, 1u, 2u}) {
        hello_evt = s;
        cs_sdk_event_local_proc(0, EVT_SC_LINK, &hello_evt);
    }
    EXPECT_EQ(states, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(imageFlag.load(), 1);

    // Event 50 on a locked chip: lock released, L2FTP image cleared, line printed.
    std::uint32_t status = 0;
    // With no chip in use the loader handler only prints the not-exist line and touches no slot.
    EXPECT_EQ(out([&] { loader_upgrade_evt_handler(0, EVT_LOADER_UPGRADE, &status, nullptr); }),
              "Get EVT from not-exist OLT!\n");
    known_chip();
    static const std::uint8_t image[4] = {};
    sc_node.olt[0].inusing = 1;
    sc_node.olt[0].l2ftp.image = image;
    sc_node.olt[0].l2ftp.last_block = 1;
    // Raises the CS_MOD_SC log level to 6 so the unlock message is printed and can be checked.
    cs_log_print_level_set(CS_MOD_SC, 6);
    std::string got =
        out([&] { loader_upgrade_evt_handler(0, EVT_LOADER_UPGRADE, &status, nullptr); });
    EXPECT_NE(got.find("unlock channel olt"), std::string::npos);
    EXPECT_NE(got.find("EVT_LOADER_UPGRADE: dev 0x0 , status 0\r\n"), std::string::npos);
    EXPECT_EQ(sc_node.olt[0].inusing, 0);
    EXPECT_EQ(sc_node.olt[0].l2ftp.image, nullptr);
    EXPECT_EQ(sc_node.olt[0].l2ftp.last_block, 0);
}
