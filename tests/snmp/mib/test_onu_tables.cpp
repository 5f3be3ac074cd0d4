// The ONU tables' reading layer by its four rules, with a reading of the
// tests' own, and onuBaseManageTable in the in-process agent for what the
// running unit cannot show (an ONU busy with a firmware download).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/tables.h"
#include "snmp/agent/harness.h"
#include "snmp/mib/onu_tables.h"
#include "snmp/mib/onu_vlan_data.h"
#include "onu/ctc/ctc.h"

using namespace qeltest;
using Clock = std::chrono::steady_clock;

namespace {

// The readings' clock: the real one moved on by the test.
std::atomic<long> g_skip_s{0};
Clock::time_point skipped_now() { return Clock::now() + std::chrono::seconds(g_skip_s.load()); }

// A reading that counts its calls, may be held at a gate, and answers a
// result the test chooses.
struct Probe {
    std::mutex mu;
    std::condition_variable cv;
    bool gate_open = true;
    int calls = 0, running = 0, most_running = 0;
    bool same_onu_at_once = false;
    std::multiset<std::pair<int, int>> onus_running;
    std::uint8_t rc = ONU_RSP_OK;
} g_probe;

void probe_read(const OnuRowPos& p, OnuReadingValue& out) {
    std::unique_lock lk(g_probe.mu);
    ++g_probe.calls;
    const std::pair onu{p.pon, p.onu};
    g_probe.same_onu_at_once |= g_probe.onus_running.count(onu) > 0;
    g_probe.onus_running.insert(onu);
    g_probe.most_running = std::max(g_probe.most_running, ++g_probe.running);
    g_probe.cv.wait(lk, [] { return g_probe.gate_open; });
    out.rc = g_probe.rc;
    out.num = {p.onu, p.port, g_probe.calls};
    --g_probe.running;
    g_probe.onus_running.erase(g_probe.onus_running.find(onu));
}

// A variable no operation uses.
constexpr std::uint32_t probe_variable(std::uint16_t leaf) {
    return oam_variable(OAM_OUI_CTC, OAM_BR_EXT_ATTR, leaf);
}

const OnuReadingDef kProbe = {.name = "probe", .variable = probe_variable(0x7777), .columns = 3,
                              .read = probe_read};

int calls() {
    std::lock_guard lk(g_probe.mu);
    return g_probe.calls;
}

void gate(bool open) {
    std::lock_guard lk(g_probe.mu);
    g_probe.gate_open = open;
    g_probe.cv.notify_all();
}

OnuReadingAsk ask_now(bool walk = false, std::vector<OnuRowPos> after = {}) {
    OnuReadingAsk a;
    a.request = {walk, skipped_now()};
    a.after = [after] { return after; };
    return a;
}

struct ReadingsTest : ::testing::Test {
    void SetUp() override {
        {
            std::lock_guard lk(g_probe.mu);
            g_probe.gate_open = true;
            g_probe.calls = g_probe.running = g_probe.most_running = 0;
            g_probe.same_onu_at_once = false;
            g_probe.onus_running.clear();
            g_probe.rc = ONU_RSP_OK;
        }
        g_skip_s = 0;
        onu_readings_clock_set(skipped_now);
    }
    void TearDown() override {
        gate(true);
        onu_readings_reset();
        onu_readings_clock_set(nullptr);
    }
};

} // namespace

TEST_F(ReadingsTest, EachColumnOnceAndNeverOlderThanTenSeconds) {
    const OnuRowPos pos{0, 1, 5, 0};
    for (unsigned slot = 0; slot < 3; ++slot) {
        OnuReadingValue v = onu_reading_take(kProbe, pos, slot, ask_now());
        EXPECT_EQ(v.rc, ONU_RSP_OK);
        EXPECT_EQ(v.num[0], 5);
    }
    EXPECT_EQ(calls(), 1);
    // A column asked again reads afresh; the new reading serves the others.
    EXPECT_EQ(onu_reading_take(kProbe, pos, 1, ask_now()).num[2], 2);
    EXPECT_EQ(onu_reading_take(kProbe, pos, 0, ask_now()).num[2], 2);
    EXPECT_EQ(calls(), 2);
    // Older than 10 s: read afresh.
    g_skip_s += 11;
    EXPECT_EQ(onu_reading_take(kProbe, pos, 2, ask_now()).num[2], 3);
    EXPECT_EQ(calls(), 3);
}

TEST_F(ReadingsTest, AWalkReadsTheRowsAfterSixteenOnusAtATimeOneCallPerOnu) {
    // 40 rows: 20 ONUs with two ports each.
    std::vector<OnuRowPos> rows;
    for (std::uint8_t onu = 0; onu < 20; ++onu)
        for (std::uint8_t port = 0; port < 2; ++port) rows.push_back({0, 2, onu, port});
    gate(false);
    // Open once 16 are held (or after 10 s, when fewer ever run).
    std::thread release([] {
        wait_until([] {
            std::lock_guard lk(g_probe.mu);
            return g_probe.running >= 16;
        });
        gate(true);
    });
    const std::vector<OnuRowPos> after(rows.begin() + 1, rows.end());
    EXPECT_EQ(onu_reading_take(kProbe, rows[0], 0, ask_now(true, after)).rc, ONU_RSP_OK);
    release.join();
    // Every later row waits only for its own reading, made already.
    for (const OnuRowPos& p : after) {
        OnuReadingValue v = onu_reading_take(kProbe, p, 0, ask_now(true, {}));
        EXPECT_EQ(v.num[0], p.onu);
        EXPECT_EQ(v.num[1], p.port);
    }
    std::lock_guard lk(g_probe.mu);
    EXPECT_EQ(g_probe.calls, 40);
    EXPECT_EQ(g_probe.most_running, 16);
    EXPECT_FALSE(g_probe.same_onu_at_once);
}

TEST_F(ReadingsTest, AGetReadsItsOwnRowOnly) {
    const std::vector<OnuRowPos> after{{0, 0, 2, 0}, {0, 0, 3, 0}};
    const OnuReadingValue v = onu_reading_take(kProbe, {0, 0, 1, 0}, 0, ask_now(false, after));
    EXPECT_EQ(v.rc, ONU_RSP_OK);
    EXPECT_EQ(v.num[0], 1);  // ONU 1's own reading, the first call
    EXPECT_EQ(v.num[2], 1);
    EXPECT_FALSE(wait_until([] { return calls() > 1; }, 300));
    EXPECT_EQ(calls(), 1);
}

TEST_F(ReadingsTest, ARequestWaitsSixSecondsInAllThenTheReadingEndsInTheBackground) {
    const OnuRowPos pos{0, 3, 63, 0};
    gate(false);
    OnuReadingAsk late = ask_now();
    late.request.began -= std::chrono::milliseconds(5800);
    const auto t0 = Clock::now();
    OnuReadingValue v = onu_reading_take(kProbe, pos, 0, late);
    EXPECT_NE(v.rc, ONU_RSP_OK);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    gate(true);
    // The next request gets what the reading found meanwhile.
    v = onu_reading_take(kProbe, pos, 0, ask_now());
    EXPECT_EQ(v.rc, ONU_RSP_OK);
    EXPECT_EQ(calls(), 1);
}

TEST_F(ReadingsTest, AnOnuThatTimedOutIsNotAskedForThirtySeconds) {
    const OnuRowPos pos{0, 0, 7, 0}, port2{0, 0, 7, 1}, other{0, 0, 8, 0};
    g_probe.rc = ONU_RSP_TIMEOUT;
    EXPECT_EQ(onu_reading_take(kProbe, pos, 0, ask_now()).rc, ONU_RSP_TIMEOUT);
    EXPECT_EQ(onu_reading_take(kProbe, pos, 0, ask_now()).rc, ONU_RSP_TIMEOUT);
    EXPECT_EQ(onu_reading_take(kProbe, port2, 0, ask_now()).rc, ONU_RSP_TIMEOUT);
    EXPECT_EQ(calls(), 1);
    g_probe.rc = ONU_RSP_OK;
    EXPECT_EQ(onu_reading_take(kProbe, other, 0, ask_now()).rc, ONU_RSP_OK);
    g_skip_s += 29;
    EXPECT_EQ(onu_reading_take(kProbe, pos, 1, ask_now()).rc, ONU_RSP_TIMEOUT);
    EXPECT_EQ(calls(), 2);
    g_skip_s += 2;
    EXPECT_EQ(onu_reading_take(kProbe, pos, 1, ask_now()).rc, ONU_RSP_OK);
    EXPECT_EQ(calls(), 3);
}

// Another variable of an ONU that timed out: not asked in the same request
// (nor in a load that request started), nor in the next ones for 30 s.
TEST_F(ReadingsTest, AnOnuThatTimedOutIsAskedNoVariableForThirtySeconds) {
    const OnuReadingDef kOther = {.name = "other", .variable = probe_variable(0x7778), .columns = 1,
                                  .read = probe_read};
    const OnuRowPos pos{0, 0, 7, 0}, other{0, 0, 8, 0};
    g_probe.rc = ONU_RSP_TIMEOUT;
    const OnuReadingAsk request = ask_now();
    EXPECT_EQ(onu_reading_take(kProbe, pos, 0, request).rc, ONU_RSP_TIMEOUT);
    g_probe.rc = ONU_RSP_OK;
    EXPECT_EQ(onu_reading_take(kOther, pos, 0, request).rc, ONU_RSP_TIMEOUT);
    OnuReadingAsk load = ask_now(true);
    load.part_of = request.request.began;
    EXPECT_EQ(onu_reading_take(kOther, pos, 0, load).rc, ONU_RSP_TIMEOUT);
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(onu_reading_take(kOther, other, 0, request).rc, ONU_RSP_OK);
    g_skip_s += 29;
    EXPECT_EQ(onu_reading_take(kOther, pos, 0, ask_now()).rc, ONU_RSP_TIMEOUT);
    EXPECT_EQ(calls(), 2);
    g_skip_s += 2;
    EXPECT_EQ(onu_reading_take(kOther, pos, 0, ask_now()).rc, ONU_RSP_OK);
    EXPECT_EQ(calls(), 3);
}

TEST_F(ReadingsTest, AKeptReadingServesUntilTheTablesNextLoad) {
    const OnuReadingDef kept = {.name = "kept", .variable = probe_variable(0x7778), .columns = 1,
                                .keep = true, .read = probe_read};
    OnuReadingAsk a = ask_now();
    a.loaded = skipped_now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(onu_reading_take(kept, {0, 1, 1, 0}, 0, a).num[2], 1);
    g_skip_s += 60;
    EXPECT_EQ(onu_reading_take(kept, {0, 1, 1, 0}, 0, ask_now()).num[2], 1);
    a = ask_now();
    a.loaded = skipped_now();  // a load after the reading
    EXPECT_EQ(onu_reading_take(kept, {0, 1, 1, 0}, 0, a).num[2], 2);
}

// The prune drops only what no request can use: a reading still waited on
// and a kept one since the table's last load stay; a stale one goes and is
// read afresh.
TEST_F(ReadingsTest, APruneKeepsWhatARequestCanStillUse) {
    const OnuReadingDef kept = {.name = "kept", .variable = probe_variable(0x7779), .columns = 1,
                                .keep = true, .read = probe_read};
    OnuReadingAsk k = ask_now();
    k.loaded = skipped_now();
    EXPECT_EQ(onu_reading_take(kept, {0, 2, 2, 0}, 0, k).num[2], 1);

    gate(false);
    std::thread waiter([] { EXPECT_EQ(onu_reading_take(kProbe, {0, 2, 3, 0}, 0, ask_now()).num[0], 3); });
    ASSERT_TRUE(wait_until([] { return calls() == 2; }));
    onu_readings_prune();
    gate(true);
    waiter.join();

    g_skip_s += 60;
    onu_readings_prune();
    EXPECT_EQ(onu_reading_take(kept, {0, 2, 2, 0}, 0, k).num[2], 1);
    EXPECT_EQ(onu_reading_take(kProbe, {0, 2, 3, 0}, 1, ask_now()).num[2], 3);
    EXPECT_EQ(calls(), 3);
}

// ---- onuBaseManageTable in the in-process agent ----

namespace {

const std::string B = ".1.3.6.1.4.1.47163.1.3.4.1.1";

struct OnuBaseTableTest : ::testing::Test {
    InProcessAgent agent;
    void SetUp() override {
        qelOnuCfgInit();
        qelOnuSemInit();
        ASSERT_TRUE(agent.start(test_conf(), false));
    }
    void TearDown() override {
        agent.stop();
        if (!agent.root.empty()) std::filesystem::remove_all(agent.root);
    }
    // ONU `onu` of PON `pon` bound with one link record, offline.
    static void bind(std::uint8_t pon, std::uint8_t onu) {
        OnuCfgEntry& e = onuCfg[pon][onu];
        e.firstLink = qelOnuLinkAlloc(0, pon);
        ASSERT_NE(e.firstLink, nullptr);
        const std::uint8_t mac[6] = {0x00, 0x0A, 0x5E, pon, 0x00, onu};
        std::memcpy(e.firstLink->mac, mac, 6);
        std::memcpy(e.modelId, "ABCD", 4);
        e.flags.fetch_or(std::uint32_t(ONU_BIND_OFFLINE) << ONU_FLAG_BIND_SHIFT);
        e.linkStatus.fetch_or(2u << ONU_LS_UNI_SHIFT);
        e.llidNum = 2;
    }
};

} // namespace

TEST_F(OnuBaseTableTest, AnOnuBusyWithADownloadAnswersNoColumn) {
    bind(1, 4);
    bind(3, 63);
    onuCfg[1][4].flags.fetch_or(ONU_FLAG_BUSY);
    for (int col : {2, 3, 4, 7, 11, 36, 44})
        EXPECT_NE(agent.get("garnet", B + "." + std::to_string(col) + ".1.2.5").find("No Such Instance"),
                  std::string::npos)
            << col;
    // A walk passes it by.
    const std::string walk = agent.walk("garnet", B + ".11");
    EXPECT_EQ(walk.find(".11.1.2.5 ="), std::string::npos) << walk;
    EXPECT_NE(walk.find(B + ".11.1.4.64 = INTEGER: 2"), std::string::npos) << walk;
}

TEST_F(OnuBaseTableTest, IdentityFromTheBindingAndTheGenericModelCodes) {
    bind(0, 0);   // two UNIs, an unknown model: "GEN2"
    bind(0, 1);
    onuCfg[0][1].linkStatus.fetch_or(ONU_LS_CATV);   // key 17: no generic code
    EXPECT_EQ(agent.get("garnet", B + ".2.1.1.1"), B + ".2.1.1.1 = INTEGER: 1195724338\n");
    EXPECT_EQ(agent.get("garnet", B + ".2.1.1.2"), B + ".2.1.1.2 = INTEGER: 1094861636\n");
    // maxAllowedLLIDs reads 4 until registeredLLIDNum of the row was read.
    EXPECT_EQ(agent.get("garnet", B + ".9.1.1.1"), B + ".9.1.1.1 = INTEGER: 4\n");
    EXPECT_EQ(agent.get("garnet", B + ".10.1.1.1"), B + ".10.1.1.1 = INTEGER: 2\n");
    EXPECT_EQ(agent.get("garnet", B + ".9.1.1.1"), B + ".9.1.1.1 = INTEGER: 2\n");
    // An offline ONU's optics read 0 without an exchange.
    EXPECT_EQ(agent.get("garnet", B + ".36.1.1.1"), B + ".36.1.1.1 = INTEGER: 0\n");
}

// ---- onuPortVlanData from cached records a value cannot show whole ----

TEST(OnuVlanData, AGetShowsWhatTheValueCanHold) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
        std::size_t length;       // of the value
        std::uint16_t count;      // bytes 6-7
    };
    std::vector<std::uint8_t> pairs{253, ONU_VLAN_TRANSLATION, 0x81, 0, 0, 100};
    pairs.resize(254, 0x11);  // 31 pairs
    std::vector<std::uint8_t> tables{13, ONU_VLAN_AGGREGATION, 0x81, 0, 0, 100, 0, 5, 0, 9, 0x81, 0, 0, 7};
    tables.resize(254, 0);
    std::vector<std::uint8_t> never(254, 0);
    const Case cases[] = {
        {"never set", never, 10, 0},
        {"31 pairs: the first 20", pairs, 10 + 12 * 20, 20},
        {"5 tables: descriptor 1, no VLANs", tables, 26, 5},
    };
    for (const Case& c : cases) {
        OnuVlanConfig cfg;
        ASSERT_TRUE(onu_vlan_record_parse(c.record, cfg)) << c.name;
        const std::string v = onu_vlan_data_encode(cfg, std::string(512, '\x55'));
        EXPECT_EQ(v.size(), c.length) << c.name;
        EXPECT_EQ(std::uint8_t(v[0]), c.length - 1) << c.name;
        EXPECT_EQ((std::uint8_t(v[6]) << 8) | std::uint8_t(v[7]), c.count) << c.name;
        EXPECT_EQ(v.substr(8, 2), "\x55\x55") << c.name << ": reserved bytes keep the row's";
    }
    std::vector<std::uint8_t> mode5{5, 5, 0x81, 0, 0, 1};
    mode5.resize(254, 0);
    OnuVlanConfig cfg;
    EXPECT_FALSE(onu_vlan_record_parse(mode5, cfg));
}
