// One save of the per-link files of 64 ONUs of a PON, each with a link block
// (SLA, MAC limit, encryption) and four UNI blocks, every file replaced
// atomically with mode 0600; beside it, a plain write (open, write, close)
// of the same bytes to the same number of files.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/olt/cli_olt.h"
#include "config/cfg_script.h"
#include "config/onu_save.h"
#include "onu/core/binding.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/core/template.h"
#include "platform/host/host.h"

namespace {

constexpr int kOnus = 64;

OnuCfgCache gCache[kOnus];
OnuUniCache gUni[kOnus][ONU_UNI_MAX];

// A root under /tmp and PON 1's 64 ONUs online, each with settings that
// differ from the system template.
struct Setup {
    std::string root;
    Setup() {
        char tmpl[] = "/tmp/qelbenchXXXXXX";
        root = ::mkdtemp(tmpl);
        platform_options().root = root;
        platform_options().sim = true;
        for (auto d : {"/mnt", "/tmp"}) host_mkdirs(host_path(d));
        qelOnuCfgInit();
        qelonuTempCfgInit();
        for (int o = 0; o < kOnus; ++o) {
            OnuLinkRecord* l = qelOnuLinkAlloc(0, 0);
            l->llid = std::uint16_t(o);
            l->learnLimit = 100;
            const std::uint8_t mac[6] = {0x00, 0x0a, 0x5e, 0x00, std::uint8_t(o), 0x00};
            std::memcpy(l->mac, mac, 6);
            l->upSla = {0, 1, 512, 1};
            l->dnSla = {1000, 128, 1};
            l->mark = std::uint16_t(1u << LINK_MARK_CRYPT_SHIFT);
            OnuCfgEntry& e = onuCfg[0][o];
            e.firstLink = l;
            e.linkStatus = (1u << ONU_LS_ONLINE_SHIFT) | (4u << ONU_LS_UNI_SHIFT) | 0x21;
            LlidCfgEntry& lc = llidCfg[0][o];
            lc.state = (std::uint32_t(LLID_ST_IDENTIFY) << LLID_STATE_SHIFT) | LLID_ONLINE |
                       std::uint32_t(o);
            lc.ctcVer = 0x21;
            gCache[o].uni = gUni[o];
            for (int u = 0; u < 4; ++u) {
                OnuUniCache& c = gUni[o][u];
                c.word[0] = (1u << 30) | (1u << 26) | (1u << 24) | (1u << 28) | (1u << 23) |
                            (1u << 15);
                c.word[3] = 2000;
                c.word[6] = 1000;
                std::snprintf(c.description, sizeof c.description, "onu %d port %d", o + 1,
                              u + 1);
            }
            e.cache = &gCache[o];
        }
    }
    ~Setup() { host_run({"rm", "-rf", root}); }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_SaveOnus(benchmark::State& state) {
    setup();
    for (auto _ : state)
        for (int o = 1; o <= kOnus; ++o) benchmark::DoNotOptimize(qelOnuConfigSave(1, 1, o, 1));
    state.SetItemsProcessed(state.iterations() * kOnus);
}
BENCHMARK(BM_SaveOnus)->Unit(benchmark::kMillisecond);

// The same bytes, written plainly to files of their own.
void BM_PlainWrite(benchmark::State& state) {
    setup();
    for (int o = 1; o <= kOnus; ++o) qelOnuConfigSave(1, 1, o, 1);
    std::vector<std::string> texts;
    for (int o = 1; o <= kOnus; ++o) {
        std::string text;
        host_read_file(host_path("/mnt/link-1-1-" + std::to_string(o) + "-1.cfg"), text);
        texts.push_back(text);
    }
    std::size_t bytes = 0;
    for (const auto& t : texts) bytes += t.size();
    for (auto _ : state) {
        for (int o = 0; o < kOnus; ++o) {
            const std::string path = host_path("/tmp/plain-" + std::to_string(o));
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) continue;
            benchmark::DoNotOptimize(::write(fd, texts[o].data(), texts[o].size()));
            ::close(fd);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOnus);
    state.counters["bytes_per_save"] = double(bytes);
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
