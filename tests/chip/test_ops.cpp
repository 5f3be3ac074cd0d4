// Every request operation against olt-sim: API id, get or set, key and record
// lengths as the catalogue gives them; null pointers send nothing; the named
// shapes of single operations.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <type_traits>
#include <vector>

#include "catalogue.h"
#include "channel_fixture.h"
#include "chip/ess.h"
#include "chip/history.h"
#include "chip/mgmt.h"
#include "chip/olt_ops.h"
#include "chip/olt_req.h"
#include "chip/xlat.h"
#include "platform/host/bytes.h"

namespace {

// Each pointer argument gets its own 2048-byte region, six in all, so one output cannot spill into
// the next argument's bytes.
constexpr std::size_t kRegion = 2048;
constexpr std::size_t kRegions = 6;
// Using 3 for every count makes per-n record sizes scale by three in the length check.
constexpr std::uint32_t kArg = 3;  // every integer argument; also every count n
// The buffer is prefilled with 0x5A and the chip answers with 0xA5 bytes, so counting 0xA5
// afterwards gives the number of bytes an operation copied out.
constexpr std::uint8_t kPrefill = 0x5A;
constexpr std::uint8_t kAnswer = 0xA5;

// Calls any operation with integer arguments kArg and, for each pointer
// argument in turn, its own region of `base` (or null).
using Invoker = std::function<std::int32_t(std::uint8_t* base, bool null)>;

// Builds one caller per operation from its parameter types alone, always with device 0. k counts
// pointer parameters, so the first gets base, the second base + 2048, and so on.
// Brace-initialising the tuple makes the arg calls run left to right, so k follows parameter
// order.
template <class... A>
Invoker invoker(std::int32_t (*fn)(std::uint16_t, A...)) {
    return [fn](std::uint8_t* base, bool null) {
        std::size_t k = 0;
        auto arg = [&]<class T>(std::type_identity<T>) -> T {
            if constexpr (std::is_pointer_v<T>) {
                if (null) return nullptr;
                return reinterpret_cast<T>(base + kRegion * k++);
            } else {
                return static_cast<T>(kArg);
            }
        };
        // Marks the lambda as used for operations with no parameters beyond the device, where the
        // pack expansion never calls it.
        [[maybe_unused]] auto& use = arg;
        std::tuple<A...> args{arg(std::type_identity<A>{})...};
        return std::apply([&](auto... a) { return fn(0, a...); }, args);
    };
}

struct OpRow {
    ChipApiId api;
    const char* name;
    Invoker call;
    bool has_pointer;
};

template <class... A>
OpRow row(ChipApiId api, const char* name, std::int32_t (*fn)(std::uint16_t, A...)) {
    // The fold over parameter types tells whether the null-pointer check applies to this
    // operation.
    return {api, name, invoker(fn), (std::is_pointer_v<A> || ...)};
}

// Every operation kind listed in olt_ops.inc expands to the same row. The operations with shapes
// of their own are then listed by hand.
std::vector<OpRow> op_rows() {
    std::vector<OpRow> rows = {
#define OLT_ROW(name, ...) row(API_##name, #name, &name),
#define OLT_GET OLT_ROW
#define OLT_SET OLT_ROW
#define OLT_SET_VAL OLT_ROW
#define OLT_CMD OLT_ROW
#define OLT_GET_N OLT_ROW
#define OLT_SET_N OLT_ROW
#include "chip/olt_ops.inc"
        OLT_ROW(olt_app_oam_send)
        OLT_ROW(olt_app_ptp_pon_cfg_get)
        OLT_ROW(olt_app_ptp_pon_cfg_set)
        OLT_ROW(olt_mpcp_dereg_mac_set)
        OLT_ROW(olt_om_lao_mode_set)
        OLT_ROW(olt_vlan_qinq_dn_range_get)
        OLT_ROW(olt_vlan_qinq_dn_range_set)
        OLT_ROW(olt_vlan_pon_sd_table_get)
        OLT_ROW(olt_vlan_pon_sd_table_set)
        OLT_ROW(olt_vlan_pon_md_table_get)
        OLT_ROW(olt_vlan_pon_md_table_set)
        OLT_ROW(olt_l2_fdb_table_get)
        OLT_ROW(olt_l2_fdb_adv_get)
        OLT_ROW(olt_l2_fdb_entry_get)
        OLT_ROW(olt_l2_fdb_srch_entry_get)
        OLT_ROW(olt_sub_dn_rule_get)
        OLT_ROW(olt_sub_dn_rule_get_next)
        OLT_ROW(olt_sub_vlan_rule_get)
        OLT_ROW(olt_sub_vlan_rule_get_next)
        OLT_ROW(olt_sys_log_get)
        OLT_ROW(olt_sys_ptp_latch_get)
        OLT_ROW(olt_sys_ptp_adjust_set)
        OLT_ROW(olt_mgmt_gpio_data_get)
        OLT_ROW(olt_mgmt_cfg_raw_get)
        OLT_ROW(olt_mgmt_sys_disable)
        OLT_ROW(olt_mgmt_sys_enable)
        OLT_ROW(olt_mgmt_frame_ddr_loopback_test)
#undef OLT_ROW
    };
    return rows;
}

struct Sent {
    std::uint32_t api, key_len, data_len;
};

class OpsTest : public ChannelTest {
protected:
    // Once the base fixture is up, the chip's store answers any get it has no record for with
    // bytes of 0xA5; it returns early if the base skipped or failed.
    void SetUp() override {
        ChannelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sim_.with_chip([](sim::Chip& c) {
            c.store().set_fill(kAnswer);
            return 0;
        });
    }

    Sent last_sent() {
        auto req = sim_.with_chip([](sim::Chip& c) { return c.last_request(); });
        // Too short for the three header words at 24, 28 and 32: all zeros, so checks against real
        // ids fail.
        if (req.size() < 36) return {};
        return {get_be32(req.data() + 24), get_be32(req.data() + 28), get_be32(req.data() + 32)};
    }

    void clear_store() {
        sim_.with_chip([](sim::Chip& c) {
            c.store().clear();
            return 0;
        });
    }

    // A record the chip holds for a get of `api` with `key` (wire bytes).
    void chip_holds(std::uint16_t api, sim::Bytes key, sim::Bytes record) {
        // Stored under the API id and the exact key bytes; a later get sending that key is
        // answered with this record.
        sim_.with_chip([&](sim::Chip& c) {
            c.store().put(api, key, record);
            return 0;
        });
    }
};

}  // namespace

// For each operation: its catalogue row must carry the same name, no two operations may share an
// id, and one call must send one request with the row's key length. Set data is data_fixed +
// data_per_n × 3; for example, fixed 4 and 8 per n gives 28.
TEST_P(OpsTest, EveryOperationSendsItsCatalogueRow) {
    std::map<int, CatRow> cat;
    for (auto& c : catalogue_rows()) cat[c.id] = c;
    auto rows = op_rows();
    std::vector<bool> seen(CHIP_API_ID_COUNT);
    std::vector<std::uint8_t> buf(kRegion * kRegions);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(cat.count(int(r.api)));
        const CatRow& c = cat[int(r.api)];
        EXPECT_EQ(c.name, r.name) << "operation names another API id";
        EXPECT_FALSE(seen[r.api]) << "two operations for one API id";
        seen[r.api] = true;

        clear_store();
        std::fill(buf.begin(), buf.end(), kPrefill);
        // Sets are recorded in api_history_list and gets are not, so the count must rise by one
        // only for a set.
        const auto sets_before = api_history_list.count;
        const auto requests_before = sim_requests();
        std::int32_t rc = r.call(buf.data(), false);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(sim_requests(), requests_before + 1);
        Sent s = last_sent();
        const std::uint32_t d = std::uint32_t(c.data_fixed + c.data_per_n * int(kArg));
        EXPECT_EQ(s.api, r.api);
        EXPECT_EQ(s.key_len, std::uint32_t(c.key_len));
        if (c.set) {
            EXPECT_EQ(s.data_len, d);
            EXPECT_EQ(api_history_list.count, sets_before + 1);
        } else {
            EXPECT_EQ(s.data_len, 0u);
            EXPECT_EQ(api_history_list.count, sets_before);
            // The chip answers its own record size; the operation copies
            // exactly the bytes it asked for into its out pointers.
            if (r.api != API_olt_l2_fdb_srch_entry_get && r.api != API_olt_app_ptp_pon_cfg_get) {
                // A get copies exactly d answer bytes into its regions. The two excluded
                // operations transform or bound the answer, as the PTP and search tests below
                // show.
                EXPECT_EQ(std::count(buf.begin(), buf.end(), kAnswer), std::ptrdiff_t(d));
            }
        }

        if (r.has_pointer) {
            const auto before = sim_requests();
            // With every pointer null, the call must fail with OLT_OP_NULL_POINTER before any
            // request goes out.
            EXPECT_EQ(r.call(buf.data(), true), OLT_OP_NULL_POINTER);
            EXPECT_EQ(sim_requests(), before) << "a null pointer must send nothing";
        }
    }
    // The chip tests (which lock the channel) and the syslog switch have tests of their own.
    for (const auto& [id, c] : cat) {
        // Every catalogue id needs an operation here, except the three covered by the management
        // tests.
        if (id != API_olt_mgmt_frame_ddr_test && id != API_olt_mgmt_syslog_enable &&
            id != API_olt_mgmt_flash_test) {
            EXPECT_TRUE(seen[std::size_t(id)]) << c.name;
        }
    }
}

TEST_P(OpsTest, FailedRequestsLeaveTheCallersRecords) {
    // "result 1" makes the chip answer 1 to every request; rfind("ok", 0) == 0 checks that the
    // reply starts with "ok".
    ASSERT_EQ(cmd("result 1").rfind("ok", 0), 0u);
    std::vector<std::uint8_t> buf(kRegion * kRegions);
    for (const auto& r : op_rows()) {
        SCOPED_TRACE(r.name);
        std::fill(buf.begin(), buf.end(), kPrefill);
        EXPECT_EQ(r.call(buf.data(), false), 1);
        // Sets change nothing of the caller's but the PTP set's count.
        if (r.api != API_olt_app_ptp_pon_cfg_set) {
            // The PTP set rewrites the caller's record into wire form before sending, as the PTP
            // test below shows, so that call is left out of the untouched check.
            EXPECT_EQ(std::count(buf.begin(), buf.end(), kPrefill), std::ptrdiff_t(buf.size()));
        }
    }
}

// For ids with no operation in the translation table but a positive layout size, a raw request
// with an 8-byte key gets exactly that many answer bytes after the key; 35 such ids are expected.
TEST_P(OpsTest, IdsWithoutOperationAnswerTheirLayoutSize) {
    std::vector<std::uint8_t> buf(8 + 2048);
    int checked = 0;
    for (ChipApiId id = 0; id < CHIP_API_ID_COUNT; ++id) {
        const auto& e = g_sdk_xlat_table[id];
        const std::int32_t size = sdk_xlat_layout_size(e.record);
        if (e.op || size <= 0) continue;
        SCOPED_TRACE(id);
        std::fill(buf.begin(), buf.end(), kPrefill);
        EXPECT_EQ(cs_ess_sdk_request_ex("test", 0, 0, id, 8, std::uint32_t(size), buf.data()), 0);
        EXPECT_EQ(std::count(buf.begin() + 8, buf.end(), kAnswer), size);
        ++checked;
    }
    EXPECT_EQ(checked, 35);
}

TEST_P(OpsTest, OamSendBoundsAndFrame) {
    std::vector<std::uint8_t> frame(1600, 0x42);
    // The key is the two arguments and the frame length as big-endian words. It sits right before
    // the 60-byte frame at the request's end, hence 12 + 60 = 72 bytes back.
    EXPECT_EQ(olt_app_oam_send(0, 1, 5, frame.data(), 60), 0);
    Sent s = last_sent();
    EXPECT_EQ(s.api, API_olt_app_oam_send);
    EXPECT_EQ(s.key_len, 12u);
    EXPECT_EQ(s.data_len, 60u);
    auto req = sim_.with_chip([](sim::Chip& c) { return c.last_request(); });
    const std::uint8_t key[12] = {0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 60};
    EXPECT_EQ(std::memcmp(req.data() + req.size() - 72, key, 12), 0);

    // 1474 bytes are accepted; 1475 and 1537 are refused with OLT_OP_NULL_POINTER without sending,
    // as is a null frame. Device 3 gives ESS_REQ_NO_DEVICE.
    EXPECT_EQ(olt_app_oam_send(0, 1, 5, frame.data(), 1474), 0);
    const auto before = sim_requests();
    EXPECT_EQ(olt_app_oam_send(0, 1, 5, frame.data(), 1475), OLT_OP_NULL_POINTER);
    EXPECT_EQ(olt_app_oam_send(0, 1, 5, frame.data(), 1537), OLT_OP_NULL_POINTER);
    EXPECT_EQ(olt_app_oam_send(0, 1, 5, nullptr, 60), OLT_OP_NULL_POINTER);
    EXPECT_EQ(sim_requests(), before);
    EXPECT_EQ(olt_app_oam_send(3, 1, 5, frame.data(), 60), ESS_REQ_NO_DEVICE);
}

TEST_P(OpsTest, PtpCountTravelsAsU64AndReadsAsDouble) {
    // The double 1.5 at offset 40 becomes the integer 1.5 × 1,000,000 = 1500000. It is sent
    // big-endian, left in the caller's record, and turned back into 1.5 by the get.
    std::uint8_t rec[48] = {};
    const double v = 1.5;
    std::memcpy(rec + 40, &v, 8);
    EXPECT_EQ(olt_app_ptp_pon_cfg_set(0, 2, -1, rec), 0);
    std::uint64_t count;
    std::memcpy(&count, rec + 40, 8);
    EXPECT_EQ(count, 1500000u);  // the caller's record keeps the wire form
    auto req = sim_.with_chip([](sim::Chip& c) { return c.last_request(); });
    EXPECT_EQ(get_be64(req.data() + req.size() - 8), 1500000u);

    std::uint8_t out[48];
    EXPECT_EQ(olt_app_ptp_pon_cfg_get(0, 2, out), 0);
    double got;
    std::memcpy(&got, out + 40, 8);
    EXPECT_EQ(got, 1.5);
}

TEST_P(OpsTest, SplitAndBoundedAnswers) {
    // Latch words land crosswise.
    sim::Bytes latch(8);
    put_be32(latch.data(), 1);
    put_be32(latch.data() + 4, 2);
    chip_holds(API_olt_sys_ptp_latch_get, {}, latch);
    std::uint32_t first = 0, second = 0;
    EXPECT_EQ(olt_sys_ptp_latch_get(0, &first, &second), 0);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(second, 1u);

    // A search answer claiming more entries than asked copies only those asked.
    sim::Bytes key(8), rec(4 + 24 * 50, 0x11);
    // The key asks for 50 entries from 7. The answer's header claims next 9 and 60 found; found is
    // reported as 50, and entries past 50 × 24 bytes keep their 0xEE.
    put_be32(key.data(), 7);
    put_be32(key.data() + 4, 50);
    put_be16(rec.data(), 9);
    put_be16(rec.data() + 2, 60);
    chip_holds(API_olt_l2_fdb_srch_entry_get, key, rec);
    std::vector<std::uint8_t> entries(24 * 51, 0xEE);
    std::uint16_t next = 0, found = 0;
    EXPECT_EQ(olt_l2_fdb_srch_entry_get(0, 7, 50, &next, &found, entries.data()), 0);
    Sent s = last_sent();
    EXPECT_EQ(s.key_len, 8u);
    EXPECT_EQ(next, 9);
    EXPECT_EQ(found, 50);
    EXPECT_EQ(entries[24 * 50 - 1], 0x11);
    EXPECT_EQ(entries[24 * 50], 0xEE);

    // Four 16-bit outputs in order; a failed read leaves them alone.
    sim::Bytes range(8);
    // Four big-endian 16-bit values, 100 to 103, held under key 4.
    for (int i = 0; i < 4; ++i) put_be16(range.data() + 2 * i, std::uint16_t(100 + i));
    sim::Bytes rkey(4);
    put_be32(rkey.data(), 4);
    chip_holds(API_olt_vlan_qinq_dn_range_get, rkey, range);
    std::uint16_t v[4] = {};
    EXPECT_EQ(olt_vlan_qinq_dn_range_get(0, 4, &v[0], &v[1], &v[2], &v[3]), 0);
    EXPECT_EQ(v[0], 100);
    EXPECT_EQ(v[3], 103);
    // This time only this operation answers 1, and the outputs must keep their 7s.
    EXPECT_EQ(cmd("result 1 olt_vlan_qinq_dn_range_get").rfind("ok", 0), 0u);
    std::uint16_t w[4] = {7, 7, 7, 7};
    EXPECT_EQ(olt_vlan_qinq_dn_range_get(0, 4, &w[0], &w[1], &w[2], &w[3]), 1);
    EXPECT_EQ(w[0], 7);
    EXPECT_EQ(w[3], 7);
}

TEST_P(OpsTest, WalksCopyOnThreePlainGetsDoNot) {
    // Result 3 comes back as ESS_REQ_LAST_ENTRY. get_next and the FDB table get still copy the
    // answer into their outputs; the plain rule get does not, and it sends a 116-byte key.
    EXPECT_EQ(cmd("result 3 olt_sub_dn_rule_get_next").rfind("ok", 0), 0u);
    EXPECT_EQ(cmd("result 3 olt_sub_dn_rule_get").rfind("ok", 0), 0u);
    EXPECT_EQ(cmd("result 3 olt_l2_fdb_table_get").rfind("ok", 0), 0u);
    std::uint8_t rule[28] = {};
    std::uint8_t out[28];
    std::memset(out, 0x77, sizeof out);
    EXPECT_EQ(olt_sub_dn_rule_get_next(0, 1, rule, out), ESS_REQ_LAST_ENTRY);
    EXPECT_EQ(out[0], kAnswer);
    std::memset(out, 0x77, sizeof out);
    EXPECT_EQ(olt_sub_dn_rule_get(0, 1, rule, out), ESS_REQ_LAST_ENTRY);
    EXPECT_EQ(out[0], 0x77);
    Sent s = last_sent();
    EXPECT_EQ(s.key_len, 116u);
    std::uint8_t two[2] = {}, entry[24] = {};
    EXPECT_EQ(olt_l2_fdb_table_get(0, 1, two, entry), ESS_REQ_LAST_ENTRY);
    EXPECT_EQ(two[0], kAnswer);
    EXPECT_EQ(entry[23], kAnswer);
}

TEST_P(OpsTest, SetThenGetReadsBackWhatWasSet) {
    // A full mask (-1) and a single mask bit send the same 32 record bytes at the request's end
    // and differ only in the mask word at 40. The get then returns the record that was set.
    std::uint8_t mpcp[32];
    for (int i = 0; i < 32; ++i) mpcp[i] = std::uint8_t(i);
    auto last = [&] { return sim_.with_chip([](sim::Chip& c) { return c.last_request(); }); };
    EXPECT_EQ(olt_mpcp_cfg_set(0, 2, -1, mpcp), 0);
    auto full = last();
    // A set with a single mask bit sends the same record bytes.
    EXPECT_EQ(olt_mpcp_cfg_set(0, 2, 1, mpcp), 0);
    auto one = last();
    ASSERT_EQ(full.size(), one.size());
    EXPECT_TRUE(std::equal(full.end() - 32, full.end(), one.end() - 32));
    EXPECT_NE(get_be32(full.data() + 40), get_be32(one.data() + 40));  // the mask word
    std::uint8_t back[32] = {};
    EXPECT_EQ(olt_mpcp_cfg_get(0, 2, back), 0);
    EXPECT_EQ(std::memcmp(back, mpcp, 32), 0);
}

INSTANTIATE_TEST_SUITE_P(Unix, OpsTest, testing::Values(LinkKind::Unix), link_name);
