// 256 ONUs (64 per PON port) from their register events to online: qelolt
// against olt-sim with prompt ONUs, the wall time from the events to the
// 256th online line and qelolt's CPU over it, beside the floor computed in the same run: the chip
// requests and OAM exchanges on one ONU's path (counted at olt-sim) times
// their median round trips (measured here against an olt-sim in this
// process), times the 64 ONUs one PON's worker serves in turn. Goal: all 256
// online within 3 times the floor. qelolt's CPU over 60 s (QEL_IDLE_SECONDS)
// before, with no ONU online, and after, with the 256 (once the chip has
// seen no request for 2 s), each by thread. Last,
// the bring-up's timeline as qelolt recorded it (QEL_ONU_TIMELINE): per step
// its queue wait and duration, the path of the ONU that came online last,
// and per worker thread its busy time and its idle time while a step waited.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "chip/api_ids.h"
#include "chip/ess.h"
#include "onu/core/oam_record.h"
#include "onu/vendor/tk.h"
#include "onu_sim.h"

using namespace qeltest;
using bench::Clock;

namespace {

constexpr int kPons = 4, kPerPon = 64, kOnus = kPons * kPerPon;
constexpr int kSamples = 1000;
// Set requests of the default configuration push per ONU (UNIs, POTS):
// answered by the ONU but not waited for.
constexpr int kPushedPerOnu = 2;

unsigned long long field(const std::string& text, const std::string& key) {
    unsigned long long sum = 0;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        sum += std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
    return sum;
}

int online_lines(const std::string& log) {
    int n = 0;
    for (std::size_t at = log.find(")online..."); at != std::string::npos;
         at = log.find(")online...", at + 1))
        ++n;
    return n;
}

// The admission's vendor-extension check times out once per PON for ONUs
// that do not answer it: its median, over a few blocking revision gets to
// an ONU that does not speak the extension, in seconds.
double check_timeout_s() {
    std::vector<double> s;
    for (int i = 0; i < 5; ++i) {
        std::uint8_t count = 0, rev[TK_FW_REV_MAX];
        const auto t0 = Clock::now();
        if (qelOnuTkFwRevGet(0, 0, 0, &count, rev) != ONU_RSP_TIMEOUT) return 0;
        s.push_back(bench::us_since(t0) / 1e6);
    }
    return bench::median(s);
}

// Median chip request and ONU get round trips against an olt-sim in this
// process (ONU 1-1-1 online at LLID 0), in microseconds.
bool medians(double& chip_us, double& oam_us) {
    if (!bench_onu_sim()) return false;
    std::vector<double> chip, oam;
    for (int i = 0; i < kSamples; ++i) {
        std::array<std::uint8_t, 4> rec{};
        auto t0 = Clock::now();
        cs_ess_sdk_request_ex("olt_app_cfg_get", 0, 0, API_olt_app_cfg_get, 0, 4, rec.data());
        chip.push_back(bench::us_since(t0));
        std::uint8_t sn[38];
        std::uint32_t len = sizeof sn;
        t0 = Clock::now();
        if (qelOnuOamGetSend(0, 0, 0, 0, 0x0001, sn, &len) != ONU_RSP_OK) return false;
        oam.push_back(bench::us_since(t0));
    }
    chip_us = bench::median(chip);
    oam_us = bench::median(oam);
    return true;
}

// One line of the timeline file: a step of one LLID.
struct Mark {
    int port = 0, llid = 0, tid = 0;
    std::string step;
    long long queued = 0, begin = 0, end = 0;  // us, 0 not marked
};

std::vector<Mark> read_timeline(const std::string& path) {
    std::vector<Mark> marks;
    std::istringstream in(read_text(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        Mark m;
        if (f >> m.port >> m.llid >> m.step >> m.queued >> m.begin >> m.end >> m.tid) marks.push_back(m);
    }
    return marks;
}

double ms(long long us) { return double(us) / 1000.0; }

// CPU ticks of each thread of a process, by thread id, with its name.
struct ThreadCpu {
    std::string name;
    unsigned long long ticks = 0;
};
std::map<int, ThreadCpu> thread_cpu(pid_t pid) {
    std::map<int, ThreadCpu> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::string list;
    if (host_run({"ls", dir}, &list) != 0) return out;
    std::istringstream ids(list);
    int tid;
    while (ids >> tid) {
        const std::string stat = read_text(dir + "/" + std::to_string(tid) + "/stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 13 && rest >> field; ++i) {
        }
        unsigned long long utime = 0, stime = 0;
        rest >> utime >> stime;
        out[tid] = {stat.substr(open + 1, close - open - 1), utime + stime};
    }
    return out;
}

// The threads that used CPU between two readings, busiest first.
void print_thread_cpu(const std::map<int, ThreadCpu>& before, const std::map<int, ThreadCpu>& after, int seconds) {
    std::vector<std::pair<unsigned long long, std::string>> used;
    for (const auto& [tid, t] : after) {
        auto b = before.find(tid);
        const unsigned long long d = t.ticks - (b == before.end() ? 0 : b->second.ticks);
        if (d) used.push_back({d, t.name + " (" + std::to_string(tid) + ")"});
    }
    std::sort(used.rbegin(), used.rend());
    const double tick = 1.0 / double(::sysconf(_SC_CLK_TCK));
    for (const auto& [d, name] : used)
        std::printf("    %-32s %.3f %%\n", name.c_str(), 100.0 * double(d) * tick / seconds);
    if (used.empty()) std::printf("    no thread used a clock tick\n");
}

void print_timeline(const std::vector<Mark>& marks) {
    if (marks.empty()) {
        std::printf("timeline: none recorded\n");
        return;
    }
    static const char* const kOrder[] = {"registered", "discovery", "loid",       "identify", "capability", "bind",
                                         "version",    "mactable",  "configpush", "mngip",    "traffic",    "online"};
    long long t0 = 0;
    for (const Mark& m : marks)
        if (m.step == "registered" && (t0 == 0 || m.begin < t0)) t0 = m.begin;
    std::printf("timeline (ms from the first register event; median / 90th percentile / max):\n");
    std::printf("  %-11s %5s %26s %26s %10s %9s\n", "step", "count", "queue wait", "duration", "begin p50",
                "total");
    for (const char* step : kOrder) {
        std::vector<double> wait, dur, at;
        for (const Mark& m : marks) {
            if (m.step != step || !m.begin) continue;
            if (m.queued) wait.push_back(ms(m.begin - m.queued));
            if (m.end) dur.push_back(ms(m.end - m.begin));
            at.push_back(ms(m.begin - t0));
        }
        auto stats = [](std::vector<double> v) {
            char b[64];
            if (v.empty()) return std::string("-");
            std::sort(v.begin(), v.end());
            std::snprintf(b, sizeof b, "%7.2f /%7.2f /%8.2f", bench::percentile(v, 50), bench::percentile(v, 90),
                          v.back());
            return std::string(b);
        };
        double total = 0;
        for (double d : dur) total += d;
        std::printf("  %-11s %5zu %26s %26s %10.1f %9.1f\n", step, at.size(), stats(wait).c_str(), stats(dur).c_str(),
                    at.empty() ? 0.0 : bench::median(at), total);
    }
    // The ONU online last: its steps in order.
    const Mark* last = nullptr;
    for (const Mark& m : marks)
        if (m.step == "online" && (!last || m.begin > last->begin)) last = &m;
    if (last) {
        std::printf("  last online: port %d llid %d at %.1f ms:", last->port, last->llid, ms(last->begin - t0));
        for (const char* step : kOrder)
            for (const Mark& m : marks)
                if (m.port == last->port && m.llid == last->llid && m.step == step && m.begin) {
                    if (m.queued) std::printf(" %s queued %.1f", step, ms(m.queued - t0));
                    std::printf(" %s %.1f-%.1f", step, ms(m.begin - t0), m.end ? ms(m.end - t0) : ms(m.begin - t0));
                    std::printf(";");
                }
        std::printf("\n");
    }
    // Per thread: the admission steps it ran, their time, and the time it
    // sat idle between two of them while the next was already queued.
    struct ThreadUse {
        int steps = 0;
        long long busy = 0, idle_with_work = 0, first = 0, last = 0;
        std::vector<const Mark*> runs;
    };
    std::map<int, ThreadUse> threads;
    for (const Mark& m : marks)
        if ((m.step == "discovery" || m.step == "loid" || m.step == "identify") && m.begin && m.end)
            threads[m.tid].runs.push_back(&m);
    for (auto& [tid, u] : threads) {
        std::sort(u.runs.begin(), u.runs.end(), [](const Mark* a, const Mark* b) { return a->begin < b->begin; });
        for (std::size_t i = 0; i < u.runs.size(); ++i) {
            const Mark& r = *u.runs[i];
            ++u.steps;
            u.busy += r.end - r.begin;
            if (i > 0) {
                const Mark& prev = *u.runs[i - 1];
                if (r.queued && r.queued < prev.end) u.idle_with_work += r.begin - prev.end;
            }
        }
        u.first = u.runs.front()->begin;
        u.last = u.runs.back()->end;
        std::printf("  thread %d: %d steps, busy %.1f ms of %.1f-%.1f ms, between steps with one queued %.1f ms\n",
                    tid, u.steps, ms(u.busy), ms(u.first - t0), ms(u.last - t0), ms(u.idle_with_work));
    }
}

}  // namespace

int main() {
    const char* env = std::getenv("QEL_IDLE_SECONDS");
    const int seconds = env && std::atoi(env) > 0 ? std::atoi(env) : 60;
    bench::UnitRun unit;
    char tmpl[] = "/tmp/qel-timeline-XXXXXX";
    const int tfd = ::mkstemp(tmpl);
    if (tfd >= 0) ::close(tfd);
    const std::string timeline = tmpl;
    unit.qel_env = {"QEL_ONU_TIMELINE=" + timeline};
    if (!unit.start({"--onus", std::to_string(kPerPon)})) {
        std::fprintf(stderr, "%s\n", unit.error.c_str());
        return 1;
    }
    const std::string& ctl = unit.ctl;
    {
        const double c0 = bench::cpu_seconds(unit.qel.pid);
        const auto th0 = thread_cpu(unit.qel.pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double c1 = bench::cpu_seconds(unit.qel.pid);
        std::printf("qelolt idle with no ONU online: %.3f s CPU over %d s = %.3f %% of one core\n", c1 - c0,
                    seconds, 100.0 * (c1 - c0) / seconds);
        print_thread_cpu(th0, thread_cpu(unit.qel.pid), seconds);
    }
    // All links up; the wall time to the last online line, and the chip
    // requests and ONU answers per ONU on the way.
    struct Round {
        bool all = false;
        double wall = 0, requests = 0, answers = 0, cpu0 = 0, cpu = 0;
        std::string log;
    };
    auto round = [&](bench::UnitRun& u) {
        Round r;
        const unsigned long long req0 = field(bench::unix_line(u.ctl, "status"), " requests=");
        const std::string list0 = bench::unix_line(u.ctl, "onu list");
        r.cpu0 = bench::cpu_seconds(u.qel.pid);
        const auto t0 = Clock::now();
        for (int p = 0; p < kPons; ++p)
            for (int l = 0; l < kPerPon; ++l)
                bench::unix_line(u.ctl, "onu link " + std::to_string(p) + " " + std::to_string(l) + " up");
        r.all = wait_until([&] {
            r.log = read_text(u.root + "/mnt/log.txt");
            return online_lines(r.log) >= kOnus;
        }, 120000);
        r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
        r.cpu = bench::cpu_seconds(u.qel.pid) - r.cpu0;
        const unsigned long long req1 = field(bench::unix_line(u.ctl, "status"), " requests=");
        const std::string list1 = bench::unix_line(u.ctl, "onu list");
        r.answers = double(field(list1, ",answers=") - field(list0, ",answers=")) / kOnus;
        r.requests = double(req1 - req0) / kOnus;
        return r;
    };
    const Round ctc = round(unit);
    const bool all = ctc.all;
    const double wall = ctc.wall, answers = ctc.answers, requests = ctc.requests;
    const std::string& log = ctc.log;

    double chip_us = 0, oam_us = 0;
    const bool measured = medians(chip_us, oam_us);
    const double timeout_s = measured ? check_timeout_s() : 0;
    // On one ONU's path: the OAM exchanges waited for (each one chip request
    // and the ONU's answer), and the chip requests that wait for the chip
    // alone (the pushed sets among them); per PON once the vendor-extension
    // check's time-out, which all its ONUs wait out together.
    const double waited = std::max(0.0, answers - kPushedPerOnu);
    const double chip_only = std::max(0.0, requests - waited);
    const double per_onu_s = (waited * oam_us + chip_only * chip_us) / 1e6;
    const double floor_s = per_onu_s * kPerPon + timeout_s;

    std::printf("ONUs online: %d of %d\n", online_lines(log), kOnus);
    std::printf("wall time, register events to the last online line: %8.3f s\n", wall);
    std::printf("qelolt CPU over the same time: %.3f s, %.2f ms per ONU\n", ctc.cpu, 1000.0 * ctc.cpu / kOnus);
    std::printf("floor: %.1f OAM exchanges x %.0f us + %.1f chip requests x %.0f us per ONU,\n"
                "       x %d ONUs per worker in turn, + one check time-out %.3f s: %8.3f s%s\n",
                waited, oam_us, chip_only, chip_us, kPerPon, timeout_s, floor_s,
                measured ? "" : " (medians not measured)");
    std::printf("the check one ONU after another would add %d x %.3f s = %.1f s per PON\n", kPerPon,
                timeout_s, kPerPon * timeout_s);
    std::printf("goal: all %d online within 3 x the floor (%.3f s) and 3 s: %s (%.1f x)\n", kOnus,
                3 * floor_s, all && wall <= 3 * floor_s && wall <= 3.0 ? "met" : "NOT met",
                floor_s > 0 ? wall / floor_s : 0.0);

    // Idle means settled: the service set-up of the LLIDs runs on after the
    // online lines; wait until the chip has seen no request for 2 s.
    const auto settle0 = Clock::now();
    unsigned long long seen = field(bench::unix_line(ctl, "status"), " requests=");
    auto quiet_since = Clock::now();
    while (Clock::now() - quiet_since < std::chrono::seconds(2) && Clock::now() - settle0 < std::chrono::seconds(120)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const unsigned long long now = field(bench::unix_line(ctl, "status"), " requests=");
        if (now != seen) quiet_since = Clock::now();
        seen = now;
    }
    std::printf("chip requests settled %.1f s after the last online line\n",
                std::chrono::duration<double>(quiet_since - settle0).count());
    const double q0 = bench::cpu_seconds(unit.qel.pid);
    // The bring-up's whole CPU, what it leaves after the online lines included.
    std::printf("qelolt CPU from the register events to the settling: %.3f s, %.2f ms per ONU\n", q0 - ctc.cpu0,
                1000.0 * (q0 - ctc.cpu0) / kOnus);
    const auto th0 = thread_cpu(unit.qel.pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double q1 = bench::cpu_seconds(unit.qel.pid);
    std::printf("qelolt idle with %d ONUs online: %.3f s CPU over %d s = %.3f %% of one core\n",
                kOnus, q1 - q0, seconds, 100.0 * (q1 - q0) / seconds);
    print_thread_cpu(th0, thread_cpu(unit.qel.pid), seconds);
    unit.qel.stop();  // the timeline is written as it stops
    print_timeline(read_timeline(timeline));
    ::unlink(timeline.c_str());

    // Again on a fresh unit with one ONU in eight answering the extension.
    bench::UnitRun tk_unit;
    if (!tk_unit.start({"--onus", std::to_string(kPerPon)})) {
        std::fprintf(stderr, "%s\n", tk_unit.error.c_str());
        return 1;
    }
    for (int p = 0; p < kPons; ++p)
        for (int l = 0; l < kPerPon; l += 8)
            bench::unix_line(tk_unit.ctl, "onu tk " + std::to_string(p) + " " + std::to_string(l) + " on");
    const Round tk = round(tk_unit);
    std::printf("one ONU in eight answering the extension: %d of %d online in %8.3f s\n",
                online_lines(tk.log), kOnus, tk.wall);
    std::printf("goal: within 3 x the floor (%.3f s) and 3 s: %s (%.1f x)\n", 3 * floor_s,
                tk.all && tk.wall <= 3 * floor_s && tk.wall <= 3.0 ? "met" : "NOT met",
                floor_s > 0 ? tk.wall / floor_s : 0.0);
    return 0;
}
