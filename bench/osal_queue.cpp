// Hand-over latency of the OS layer: a timed wait must end as soon as the
// message or post arrives (one round trip = two hand-overs).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "osal/mempool.h"
#include "osal/osal.h"
#include "osal/queue.h"
#include "platform/host/host.h"

namespace {

// This runs once per process and later calls return at once. The layer gets a fresh root under
// /tmp, removed at exit. If mkdtemp fails, the root is left unchanged.
void setup_layer() {
    static bool done = false;
    if (done) return;
    done = true;
    // The buffer is static because mkdtemp rewrites the X's in place. The capture-less atexit
    // lambda needs the resulting name afterwards.
    static char tmpl[] = "/tmp/qel-bench-XXXXXX";
    if (mkdtemp(tmpl)) {
        platform_options().root = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(tmpl, ec);
        });
    }
    cs_osal_core_init();
    cs_mempool_init(30);
}

void BM_SysvQueueRoundTrip(benchmark::State& state) {
    setup_layer();
    std::uint32_t ping = 0, pong = 0;
    if (cs_queue_create(&ping, "ping", 128, 4) != 0 || cs_queue_create(&pong, "pong", 128, 4) != 0) {
        state.SkipWithError("queue create failed");
        return;
    }
    std::atomic<bool> stop{false};
    // The echo thread takes each pointer from ping and puts it back on pong. Each loop iteration
    // is one put and one get, which makes a round trip of two hand-overs.
    std::thread echo([&] {
        while (!stop) {
            void* p = nullptr;
            if (cs_queue_get_addr(ping, &p, 2000) == 0 && p) cs_queue_put_addr(pong, p, 1);
        }
    });
    int token = 0;
    for (auto _ : state) {
        cs_queue_put_addr(ping, &token, 1);
        void* back = nullptr;
        cs_queue_get_addr(pong, &back, 2000);
        benchmark::DoNotOptimize(back);
    }
    stop = true;
    // The extra put wakes the echo thread from its timed wait so it sees stop and exits before the
    // join.
    cs_queue_put_addr(ping, &token, 1);
    echo.join();
    cs_queue_delete(ping);
    cs_queue_delete(pong);
}
BENCHMARK(BM_SysvQueueRoundTrip)->UseRealTime();

void BM_SemaphoreRoundTrip(benchmark::State& state) {
    setup_layer();
    std::uint32_t a = 0, b = 0;
    // Both semaphores start at 0, so each wait blocks until the other thread posts.
    if (cs_semaphore_init(&a, "a", 0, 0) != 0 || cs_semaphore_init(&b, "b", 0, 0) != 0) {
        state.SkipWithError("semaphore create failed");
        return;
    }
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        while (!stop)
            if (cs_semaphore_wait(a, 2000) == 0) cs_semaphore_post(b);
    });
    for (auto _ : state) {
        cs_semaphore_post(a);
        cs_semaphore_wait(b, 2000);
    }
    stop = true;
    // This post wakes the echo thread from its wait in the same way as the queue benchmark.
    cs_semaphore_post(a);
    echo.join();
    cs_semaphore_destroy(a);
    cs_semaphore_destroy(b);
}
BENCHMARK(BM_SemaphoreRoundTrip)->UseRealTime();

void BM_PriQueueRoundTrip(benchmark::State& state) {
    setup_layer();
    // Priority queues cannot be deleted: one for every run of this benchmark.
    static std::uint32_t q = 0;
    // The static initialiser creates the queue on the first run only. Later runs reuse q, and a
    // failed create stays failed for every run.
    static std::int32_t created = cs_pri_queue_create(&q, "bench", 64, sizeof(void*), 2);
    if (created != 0) {
        state.SkipWithError("priority queue create failed");
        return;
    }
    void* token = &q;
    // One thread puts and then gets, so no hand-over between threads is timed. The value stored is
    // token's pointer value, sizeof(void*) bytes, matching the queue's message size.
    for (auto _ : state) {
        cs_pri_queue_put(q, &token, sizeof token, 0, 1);
        void* out = nullptr;
        std::uint32_t len = 0;
        cs_pri_queue_get(q, &out, sizeof out, &len, 0);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PriQueueRoundTrip);

}  // namespace

BENCHMARK_MAIN();
