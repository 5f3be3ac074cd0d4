// `show olt N online-onu` for four PON ports of 64 ONUs each: typed in one
// telnet session of qelolt against olt-sim with the 256 ONUs online (the
// window tall enough that a report is one page), each report read up to the
// next prompt; beside qelCliOnlineOnuFormat formatting the same 64 rows per
// port in this process into a script session, from tables filled as the
// unit's are. Median of kRounds runs per port for each, and their ratio.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "cli/olt/cli_olt.h"
#include "onu/core/oam_frame.h"
#include "onu/core/tables.h"
#include "sim/onu.h"
#include "system/sysinfo.h"
#include "telnet_client.h"

namespace {

constexpr int kPons = 4, kPerPon = 64, kRounds = 5;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string gOut;

// The tables as the unit holds them for 64 bound, online CTC 3.0 ONUs of
// model SIM1 on each port, ONU n at LLID n with olt-sim's MAC for it.
void fill_tables() {
    qelOnuCfgInit();
    for (std::uint8_t pon = 0; pon < kPons; ++pon)
        for (std::uint8_t onu = 0; onu < kPerPon; ++onu) {
            const sim::Mac mac = sim::OnuSet::default_mac(pon, onu);
            OnuLinkRecord* link = qelOnuLinkAlloc(0, pon);
            link->llid = onu;
            std::memcpy(link->mac, mac.data(), 6);
            OnuCfgEntry& e = onuCfg[pon][onu];
            e.firstLink = link;
            e.flags = std::uint32_t(ONU_BIND_ONLINE) << ONU_FLAG_BIND_SHIFT;
            std::memcpy(e.modelId, "SIM1", 4);
            std::memcpy(e.swVer, "SW-1.0.0", 8);
            e.linkStatus = (1u << ONU_LS_ONLINE_SHIFT) | CTC_VER_30;
            llidCfg[pon][onu].state = LLID_ONLINE | onu;
        }
}

CliSession* script_session() {
    qelSysHostnameSet("epon", 4);
    if (OCB_Init(nullptr) != 0) return nullptr;
    CliSessionSetup setup{};
    setup.send = [](CliSession*, const char* bytes, int length) {
        gOut.append(bytes, std::size_t(length));
        return 0;
    };
    setup.type = CLI_SESSION_SCRIPT;
    setup.name = "Script";
    setup.idleTimeout = 600;
    CliSession* s = nullptr;
    if (CLI_DB_SessionSetup(setup, &s) != 0) return nullptr;
    CLI_EXT_SetWidth(s, 1000);
    CLI_EXT_SetHeight(s, 30000);
    return s;
}

}  // namespace

int main() {
    bench::UnitRun unit;
    if (!unit.start({"--onus", std::to_string(kPerPon), "--onu-events"})) {
        std::fprintf(stderr, "%s\n", unit.error.c_str());
        return 1;
    }
    const std::string log = unit.root + "/mnt/log.txt";
    if (!qeltest::wait_until([&] { return count_of(read_text(log), ")online...") >= kPons * kPerPon; },
                             180000)) {
        std::fprintf(stderr, "%d of %d ONUs online\n", count_of(read_text(log), ")online..."),
                     kPons * kPerPon);
        return 1;
    }
    bench::TelnetClient client;
    if (!client.login(unit.telnet, "admin", "vetch")) {
        std::fprintf(stderr, "the telnet login failed\n");
        return 1;
    }
    // A window of 200 columns and 32,512 rows: a report on one page.
    client.send(std::string("\xFF\xFA\x1F\x00\xC8\x7F\x00\xFF\xF0", 9));

    std::vector<double> telnet[kPons], local[kPons];
    for (int r = 0; r < kRounds; ++r)
        for (int p = 0; p < kPons; ++p) {
            const auto t0 = std::chrono::steady_clock::now();
            client.send("show olt " + std::to_string(p + 1) + " online-onu\r");
            const std::string out = client.until("epon# ");
            telnet[p].push_back(ms_since(t0));
            if (out.find("  Total: 64 online.") == std::string::npos) {
                std::fprintf(stderr, "PON %d's report lacks its 64 rows:\n%s\n", p + 1, out.c_str());
                return 1;
            }
        }

    fill_tables();
    CliSession* s = script_session();
    if (!s) {
        std::fprintf(stderr, "no script session\n");
        return 1;
    }
    for (int r = 0; r < kRounds; ++r)
        for (int p = 0; p < kPons; ++p) {
            gOut.clear();
            const auto t0 = std::chrono::steady_clock::now();
            const int listed = qelCliOnlineOnuFormat(s, p + 1);
            local[p].push_back(ms_since(t0));
            if (listed != kPerPon || count_of(gOut, "  SIM1  ") != kPerPon) {
                std::fprintf(stderr, "PON %d formatted %d rows\n", p + 1, listed);
                return 1;
            }
        }

    std::printf("show olt N online-onu, %d ONUs per PON, median of %d runs (ms)\n", kPerPon, kRounds);
    std::printf("  %-4s %14s %18s %8s\n", "PON", "over telnet", "formatted here", "ratio");
    for (int p = 0; p < kPons; ++p) {
        const double t = bench::median(telnet[p]), l = bench::median(local[p]);
        std::printf("  %-4d %14.2f %18.3f %8.0f\n", p + 1, t, l, l > 0 ? t / l : 0);
    }
    std::fflush(nullptr);
    return 0;
}
