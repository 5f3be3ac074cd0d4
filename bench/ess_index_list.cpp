// Adding 2,000 classification rules to one device's list (the host copies
// of a device's rules), then deleting them: the index list as built, beside
// the lowest-free search by repeated rescans of the list that it replaces.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "olt/ess_cls.h"
#include "olt/ess_index_list.h"
#include "osal/modlog.h"
#include "osal/osal.h"

namespace {

constexpr int kRules = 2000;

void setup_layer() {
    static bool done = false;
    if (done) return;
    done = true;
    cs_osal_core_init();
    cs_log_init(0);
}

using ClsRecord = EssIndexRecord<EssClsRule>;

void BM_ClsListAdd2000(benchmark::State& state) {
    setup_layer();
    ClsRecord rec{};
    for (auto _ : state) {
        EssDevIndexList list;
        ess_dev_index_list_init(&list, "bench_cls");
        ess_dev_index_list_add_device(&list, 0);
        for (int i = 0; i < kRules; ++i)
            if (ess_dev_index_list_add(&list, 0, 0, 8191, &rec, sizeof rec) != 0)
                state.SkipWithError("add failed");
        ess_dev_index_list_remove_device(&list, 0);
        cs_mutex_destroy(list.mutex);
    }
    state.SetItemsProcessed(state.iterations() * kRules);
}
BENCHMARK(BM_ClsListAdd2000)->Unit(benchmark::kMillisecond);

// The replaced search: a candidate from the lower bound, one walk of the
// whole list per candidate.
struct Node {
    std::uint32_t index;
    ClsRecord rec;
};

void BM_ClsListAdd2000Rescan(benchmark::State& state) {
    ClsRecord rec{};
    for (auto _ : state) {
        std::vector<Node> list;
        list.reserve(kRules);
        for (int i = 0; i < kRules; ++i) {
            std::uint32_t cand = 0;
            for (bool taken = true; taken;) {
                taken = false;
                for (const Node& n : list)
                    if (n.index == cand) taken = true;
                if (taken) ++cand;
            }
            list.push_back({cand, rec});
        }
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * kRules);
}
BENCHMARK(BM_ClsListAdd2000Rescan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
