// Host/wire conversion of chip API records: the cost each request and each
// answered get pays, for a small record, a tagged rule and the largest table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "chip/xlat.h"

namespace {

void convert(benchmark::State& state, ChipApiId api, std::uint32_t key_len,
             std::uint32_t data_len) {
    std::vector<std::uint8_t> buf(key_len + data_len);
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = std::uint8_t(i);
    buf[key_len + 1] = 1;  // a rule type with two keys, where the id has one
    const auto& e = g_sdk_xlat_table[api];
    for (auto _ : state) {
        e.hton(buf.data(), key_len, data_len);
        e.ntoh(buf.data() + key_len, 0, data_len);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * (key_len + data_len));
}

void BM_MpcpCfg(benchmark::State& s) { convert(s, API_olt_mpcp_cfg_set, 8, 32); }
void BM_ClsRule(benchmark::State& s) { convert(s, API_olt_cls_s_rule_set, 16, 260); }
void BM_SchedOnuCfg(benchmark::State& s) { convert(s, API_olt_sched_onu_cfg_set, 8, 656); }
void BM_FdbSearch50(benchmark::State& s) {
    convert(s, API_olt_l2_fdb_srch_entry_get, 8, 4 + 24 * 50);
}

}  // namespace

BENCHMARK(BM_MpcpCfg);
BENCHMARK(BM_ClsRule);
BENCHMARK(BM_SchedOnuCfg);
BENCHMARK(BM_FdbSearch50);
BENCHMARK_MAIN();
