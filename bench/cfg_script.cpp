// Lines per second of a configuration replay: a file of 4,094 VLAN lines and
// their port lines run through the script runner, and, in the same run, the
// same lines typed one after another through one telnet session of this
// process (each line sent once the prompt of the previous one has come back),
// with a client that acknowledges at once and, over 200 lines, with one that
// leaves its acknowledgements delayed. All run against the same small tree.
#include <benchmark/benchmark.h>

#include <atomic>
#include <bitset>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "config/cfg_script.h"
#include "cli/tree/cli_tree.h"
#include "platform/host/host.h"
#include "system/sysinfo.h"
#include "system/syslog.h"
#include "tests/support/net.h"
#include "telnet_client.h"

extern std::atomic<bool> gCliConsoleEnabled;

namespace {

// The tree's VLAN ids run 1-4094, split over eight port blocks of the replayed file.
constexpr int kVlans = 4094;
constexpr int kPorts = 8;

// One bit past kVlans so that id 4094 has a bit of its own; the handlers reduce each id modulo
// kVlans + 1, so a missing parameter (read as 0) lands on bit 0.
std::bitset<kVlans + 1> gVlans;
std::bitset<kVlans + 1> gTagged;
// Counts every call of the three handlers below, but not the exit handler; the benchmarks compare
// its growth over a pass with the number of lines that carry a handler.
std::atomic<long> gHandled{0};

// The value of parameter `id` converted as an unsigned number; 0 when the level holds no such
// parameter.
std::uint32_t number(CmdLevel* level, std::uint32_t id) {
    ParsedParam* p = nullptr;
    std::uint32_t v = 0;
    if (CLI_DB_RetrieveParam(level, "n", id, &p) == 0) CONVERT_StrTo(p->value, &v, DT_UINT);
    return v;
}
int vlanCreate(CliSession*, CmdLevel* level, void*, int) {
    gVlans.set(number(level, 1) % (kVlans + 1));
    ++gHandled;
    return 0;
}
int portEnter(CliSession*, CmdLevel*, void*, int) {
    ++gHandled;
    return 0;
}
// Only the VLAN id is recorded; the required tagging parameter is parsed but not read.
int portVlanAdd(CliSession*, CmdLevel* level, void*, int) {
    gTagged.set(number(level, 1) % (kVlans + 1));
    ++gHandled;
    return 0;
}

constexpr HandlerParam kReq1[] = {{1, HPARAM_REQUIRED}};
constexpr HandlerParam kReq12[] = {{1, HPARAM_REQUIRED}, {2, HPARAM_REQUIRED}};
constexpr HandlerEntry hVlan[] = {cli_handler(vlanCreate, kReq1)};
constexpr HandlerEntry hPort[] = {cli_handler(portEnter, kReq1)};
constexpr HandlerEntry hVlanAdd[] = {cli_handler(portVlanAdd, kReq12)};
constexpr HandlerEntry hExit[] = {cli_handler(cli_mode_exit)};

constexpr ParamInfo iVlan{"VLAN id", nullptr, DT_USHORT, "L=1 U=4094", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo iPort{"port", nullptr, DT_STRING, nullptr, 0, nullptr, nullptr, nullptr};
constexpr EnumEntry kTag[] = {{"tag", 1}, {"untag", 0}};
constexpr ParamInfo iTag{"tagging", nullptr, DT_ENUM, "N=2 D=| ", 0, nullptr, nullptr, kTag};
constexpr ParamNode pVlan[] = {{"vlanID", DT_USHORT, 1, PARAM_POSITIONAL, &iVlan}};
constexpr ParamNode pPort[] = {{"port", DT_STRING, 1, PARAM_POSITIONAL, &iPort}};
constexpr ParamNode pVlanAdd[] = {{"vlanID", DT_USHORT, 1, PARAM_POSITIONAL, &iVlan},
                                  {"tag", DT_ENUM, 2, PARAM_POSITIONAL, &iTag}};

constexpr CmdNode kPortVlan[] = {cli_node("add", "Add the port to a VLAN", 0, CLI_ACC_ALL, {}, pVlanAdd, hVlanAdd)};
constexpr CmdNode kPortMode[] = {
    cli_node("exit", "exit current mode", 0, CLI_ACC_ALL, {}, {}, hExit),
    cli_node("vlan", "Port VLAN membership", 0, CLI_ACC_ALL, kPortVlan),
};
// swport opens a mode whose only commands are exit and vlan add, so each port block's lines
// resolve against kPortMode until its exit.
constexpr CmdNode kRoot[] = {
    cli_node(cliKwSwport, "configure a switch port", CMD_MODE, CLI_ACC_ALL, kPortMode, pPort, hPort),
    cli_node("vlan", "Create a VLAN", 0, CLI_ACC_ALL, {}, pVlan, hVlan),
};
constexpr CmdNode kTree = cli_node(nullptr, nullptr, 0, CLI_ACC_ALL, kRoot);
constexpr const char* kTaken[] = {"vlan", "swport", "swport vlan add", "swport exit"};

std::vector<std::string> gLines;
std::string gFile;

// Every "vlan N" line comes first, then eight blocks of "swport geP", its VLAN lines and "exit".
// Here per = (4094 + 7) / 8 = 512: port 1 takes 1-512, and port 8 takes 3585-4094 (510 lines).
// That gives 4094 + 4094 + 16 = 8204 lines in all.
void buildLines() {
    for (int v = 1; v <= kVlans; ++v) gLines.push_back("vlan " + std::to_string(v));
    int per = (kVlans + kPorts - 1) / kPorts;
    for (int port = 1; port <= kPorts; ++port) {
        gLines.push_back("swport ge" + std::to_string(port));
        for (int v = (port - 1) * per + 1; v <= std::min(kVlans, port * per); ++v)
            gLines.push_back("vlan add " + std::to_string(v) + " tag");
        gLines.push_back("exit");
    }
}

// Each pass reopens the file, so every iteration replays it from its first line.
void BM_ScriptRunner_Replay(benchmark::State& state) {
    long lines = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(gFile.c_str(), "r");
        long before = gHandled.load();
        int rc = qelCfgScriptRun(f, CfgScriptCommands{kTaken});
        std::fclose(f);
        // The eight exit lines run cli_mode_exit, which leaves gHandled alone. So a clean pass
        // adds 8204 - 8 = 8196.
        if (rc != 0 || gHandled.load() - before != static_cast<long>(gLines.size()) - kPorts) {
            state.SkipWithError("a line failed");
            return;
        }
        lines += static_cast<long>(gLines.size());
    }
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

bench::TelnetClient gClient;

// Types the first `range(0)` lines (all when 0); range(1) 0 leaves the
// client's acknowledgements delayed as a stack does by default.
void BM_TelnetSession_Typed(benchmark::State& state) {
    // range(0) must not pass gLines.size(); the registered 200 is well below it.
    std::size_t count = state.range(0) ? static_cast<std::size_t>(state.range(0)) : gLines.size();
    gClient.ackAtOnce = state.range(1) != 0;
    long lines = 0;
    for (auto _ : state) {
        long before = gHandled.load();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& line = gLines[i];
            gClient.send(line + "\r");
            // Waiting for the prompt paces the session: the next line goes only after the previous
            // one has been answered. An empty result means the session ended.
            if (gClient.until("# ").empty()) {
                state.SkipWithError("the session ended");
                return;
            }
        }
        // A partial run covers only the leading "vlan N" lines, all with handlers; only a full run
        // includes the eight exit lines.
        long handlers = static_cast<long>(count) - (count == gLines.size() ? kPorts : 0);
        if (gHandled.load() - before != handlers) {
            state.SkipWithError("a line failed");
            return;
        }
        lines += static_cast<long>(count);
    }
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ScriptRunner_Replay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
// One pass over all lines with immediate acknowledgements, then 200 lines with delayed ones.
BENCHMARK(BM_TelnetSession_Typed)
    ->Args({0, 1})
    ->Args({200, 0})
    ->ArgNames({"lines", "ack_at_once"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char tmpl[] = "/tmp/qel-bench-cfg-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    platform_options().root = root;
    platform_options().sim = true;
    // The folders the replay and the telnet login read and write, created under the temporary
    // root.
    for (auto d : {"/mnt", "/tmp", "/etc/qelolt", "/var/log"}) host_mkdirs(host_path(d));
    host_factory_reload();
    qelSysLogInit();
    qelSysHostnameSet("epon", 4);
    OCB_Init(nullptr);
    CLI_USER_load();
    // Commands from both the script runner and the telnet session resolve against this small tree
    // only.
    CLI_DB_SetRootNode(&kTree);

    buildLines();
    std::string text;
    for (const std::string& l : gLines) text += l + "\r\n";
    gFile = host_path("/mnt/sw.cfg");
    host_write_file_atomic(gFile, text);

    // The console is switched off before the telnet daemon starts.
    gCliConsoleEnabled.store(false);
    // A free loopback port, so that parallel runs or a running unit do not collide on port 23.
    platform_options().telnet_port = free_loopback_port(SOCK_STREAM);
    Posix_CreateThread(CLI_TELNETD, "Telnetd", nullptr);
    if (!gClient.login(platform_options().telnet_port, "admin", "vetch")) {
        std::fprintf(stderr, "the telnet login failed\n");
        return 1;
    }
    std::printf("%zu lines: %d VLAN lines, %d port blocks\n", gLines.size(), kVlans, kPorts);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    host_run({"rm", "-rf", root});
    // _exit does not flush stdio, so the benchmark report is flushed here first.
    std::fflush(nullptr);
    ::_exit(0);  // the telnet threads end with the process
}
