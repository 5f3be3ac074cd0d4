// The user templates in the switch file: writing the blocks of 256 full
// templates (every setting away from its default on all 24 UNIs, bindings
// and apply lines) beside a plain write of the same bytes, and their replay
// by the start-up's script runner beside the replay of an empty file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "cli/olt/onu_template.h"
#include "config/cfg_script.h"
#include "config/onu_template_save.h"
#include "onu/core/tables.h"
#include "system/sysinfo.h"

namespace {

// A script session's line, its output dropped.
void run(CliSession* s, const std::string& line) { CLI_DB_ExecuteCommand(s, line.c_str()); }

// Template 1 with every setting, copied to 2-256; ONUs spread over them.
void fill() {
    // The table is re-initialised here and again before each replay. That way the filled state and
    // each replayed state start from the same table.
    qelonuTempCfgInit();
    CliSessionSetup setup{};
    // The send callback ignores the text and returns 0, so the script session's output is
    // discarded.
    setup.send = [](CliSession*, const char*, int) { return 0; };
    setup.type = CLI_SESSION_SCRIPT;
    setup.name = "Script";
    setup.idleTimeout = 600;
    CliSession* s = nullptr;
    CLI_DB_SessionSetup(setup, &s);
    // The access level and SF_ENTER_MODES are set on the session before its first command runs.
    s->access = 15;
    s->state->flags |= SF_ENTER_MODES;
    // The commands that follow apply to user template 1 until the "exit" line.
    run(s, "system onu-template-config-user 1");
    run(s, "config capacity 1 24 2 full-template-name-of-32-chars");
    for (const char* l : {"config catv disable", "config protect enable", "config rstp disable",
                          "config ctc fec enable", "config ctc igmp fast-leave enable",
                          "config ctc igmp mode igmp-mld-snooping", "config pots 1 ctc admin enable",
                          "config pots 2 ctc admin enable"})
        run(s, l);
    // Each UNI from 1 to 24 gets the 16 listed lines plus the vlan-mode line. That is 17 commands
    // per UNI, or 408 for the whole template.
    for (int u = 1; u <= 24; ++u) {
        const std::string p = "config uni " + std::to_string(u) + " ";
        for (const char* l : {"bridge age-time 200", "bridge mac-limit 40", "qos ingress-policing 9000 all",
                              "qos egress-shapping 8000 strict-priority", "ctc admin disable",
                              "ctc auto-nego disable", "ctc egress-policing 5000", "ctc flow-ctrl enable",
                              "ctc igmp max-group 100",
                              "ctc igmp tag-handle switch rule1 11 12 rule2 13 14 rule3 15 16 rule4 17 18",
                              "ctc igmp vlan-list 101,103,105,107,109,111,113,115,117,119,121,123,125,127,129,131",
                              "ctc ingress-policing 6000", "ctc loop-detect disable", "ctc looped enable",
                              "ctc mac-aging-time 600", "ctc statistics enable 900"})
            run(s, p + l);
        run(s, p + "ctc vlan-mode trunk 0x8100 3 10 vlan-list 1000,1002,1004,1006,1008,1010,1012,1014,1016,"
                   "1018,1020,1022,1024,1026,1028,1030,1032,1034,1036,1038,1040,1042,1044,1046,1048,1050");
    }
    run(s, "exit");
    CLI_DB_SessionTeardown(s);
    // Template 1 is copied by assignment into templates 2 to ONU_TEMPLATE_USER_MAX. Every user
    // template then carries the full settings.
    for (int id = 2; id <= ONU_TEMPLATE_USER_MAX; ++id) onuTempCfg[id] = onuTempCfg[1];
    // A distinct modelId is given to each template. For example, id 5 gets 0x10000005.
    for (int id = 1; id <= ONU_TEMPLATE_USER_MAX; ++id) onuTempCfg[id].modelId = 0x10000000u + unsigned(id);
    // Each ONU is bound to template 1 + (pon*64 + onu) % 256, which stays within 1 to 256. For
    // example, PON 1, ONU 3 gets 1 + 67 = 68.
    for (int pon = 0; pon < ONU_PON_NUM; ++pon)
        for (int onu = 0; onu < ONU_PER_PON; ++onu) qelOnuTempSet(pon, onu, std::uint16_t(1 + (pon * 64 + onu) % 256));
}

// Setup is built once. Its text holds the bytes qelOnuTempSave writes, and it serves both as the
// byte count for the write benchmarks and as the input for replay.
struct Setup {
    std::string text;
    Setup() {
        qelSysHostnameSet("epon", 4);
        OCB_Init(nullptr);
        CLI_DB_SetRootNode(nullptr);
        fill();
        // ftell after the save gives the number of bytes written. The read is then sized by
        // fread's own count.
        std::FILE* f = std::tmpfile();
        qelOnuTempSave(f);
        text.resize(std::size_t(std::ftell(f)));
        std::rewind(f);
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
    }
};
// As a function-local static, Setup is constructed on the first call only, so all benchmarks share
// one filled state.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_TemplateBlocksSave(benchmark::State& state) {
    // Only the filling side effect is needed here. The loop does not use the text.
    setup();
    std::FILE* f = std::tmpfile();
    for (auto _ : state) {
        // The file is rewound each iteration so each save overwrites the same bytes instead of
        // growing the file. The fflush keeps the write to the file inside the timed loop.
        std::rewind(f);
        qelOnuTempSave(f);
        std::fflush(f);
    }
    std::fclose(f);
    // Each iteration counts as writing setup's text size, taken from the single save made in
    // Setup.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(setup().text.size()));
}
BENCHMARK(BM_TemplateBlocksSave)->Unit(benchmark::kMillisecond);

// This uses the same rewind, write and flush steps as the save benchmark. The gap between the two
// is the cost of producing the text.
void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
    const std::string& text = setup().text;
    std::FILE* f = std::tmpfile();
    for (auto _ : state) {
        std::rewind(f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fflush(f);
    }
    std::fclose(f);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_PlainWriteOfTheSameBytes)->Unit(benchmark::kMillisecond);

// Creating the file, writing it and rewinding all happen inside the timed loop. The empty-file run
// therefore measures this overhead together with the init.
void replay(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        qelonuTempCfgInit();
        std::FILE* f = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
        qelCfgScriptRun(f, kCfgSwitchCommands);
        std::fclose(f);
    }
}

void BM_ReplayOfTheBlocks(benchmark::State& state) {
    replay(state, setup().text);
    // The "lines" counter is the number of '\n' characters in the saved text.
    state.counters["lines"] = double(std::count(setup().text.begin(), setup().text.end(), '\n'));
}
BENCHMARK(BM_ReplayOfTheBlocks)->Unit(benchmark::kMillisecond);

void BM_ReplayOfAnEmptyFile(benchmark::State& state) {
    // setup() runs here so the layer and tables are initialised just as for the other replay.
    setup();
    replay(state, "");
}
BENCHMARK(BM_ReplayOfAnEmptyFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
