// The configuration shows: the stored files ("startup"), or running copies
// written for the occasion from the live settings ("running").
#include <cstdio>
#include <cstring>
#include <glob.h>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>

#include "cli/engine/cli_engine.h"
#include "cli/switch/cfg_script.h"
#include "cli/switch/cli_cfg.h"
#include "platform/host/host.h"

namespace {

constexpr int kRunning = 1;
constexpr int kPons = 4, kOnus = 64, kLinks = 8;

// The running copies under /tmp are shared: running shows take turns.
std::mutex gRunningShow;

enum CopyKind { COPY_ALL = 0, COPY_SWITCH = 1, COPY_AUTH = 2, COPY_OLT = 3, COPY_LINKS = 4 };

void removeMatching(const char* unitPattern) {
    glob_t g{};
    if (::glob(host_path(unitPattern).c_str(), GLOB_NOSORT, nullptr, &g) == 0)
        for (std::size_t i = 0; i < g.gl_pathc; ++i) ::unlink(g.gl_pathv[i]);
    ::globfree(&g);
}

// Secrets in the lines of the files, by the line's first words and the
// positions (counted from 0) of the words to mask.
struct SecretRule {
    std::string_view prefix;
    int words[2];
};
constexpr SecretRule kSecrets[] = {
    {"system user add ", {4, -1}},
    {"system user admin ", {3, 4}},
    {"system snmp community ", {4, -1}},
    {"auth ctc-mode add-loid ", {4, -1}},
    {"ctc sip-user-config ", {4, -1}},
    {"ctc voip global-config pppoe ", {6, -1}},
    {"ctc mng-snmp ", {6, 7}},
};

// The line with each secret word replaced by as many '*' as it has.
std::string masked(std::string line) {
    for (const SecretRule& r : kSecrets) {
        if (!std::string_view(line).starts_with(r.prefix)) continue;
        int word = -1;
        bool inWord = false;
        for (char& c : line) {
            const bool blank = c == ' ' || c == '\r' || c == '\n';
            if (!blank && !inWord) ++word;
            inWord = !blank;
            if (inWord && (word == r.words[0] || word == r.words[1])) c = '*';
        }
        break;
    }
    return line;
}

std::string pathOf(const char* stored, const char* running, int source, int a = 0, int b = 0, int c = 0,
                   int d = 0) {
    char path[80];
    std::snprintf(path, sizeof path, source == kRunning ? running : stored, a, b, c, d);
    return path;
}

// Prints a file's lines as they are (or masked, or without "exit" lines);
// the number printed, -1 when the file does not exist.
int printFile(CliSession* session, const std::string& unitPath, bool skipExit, bool mask,
              const char* header = nullptr) {
    std::FILE* f = std::fopen(host_path(unitPath).c_str(), "r");
    if (!f) return -1;
    int printed = 0;
    char buf[CFG_SCRIPT_LINE_MAX + 2];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string line = buf;
        if (skipExit && line.starts_with("exit")) continue;
        if (header && printed == 0) CLI_EXT_WriteStrLine(session, header);
        if (mask) line = masked(std::move(line));
        CLI_EXT_WriteStr(session, line.c_str());
        ++printed;
    }
    std::fclose(f);
    return printed;
}

// One ONU's link files, the header before the first one printed.
bool printOnu(CliSession* session, int source, int pon, int onu, bool skipExit, bool mask) {
    char header[64];
    std::snprintf(header, sizeof header, "\r\nslot-%d olt-%d onu-%d configuration:", 1, pon, onu);
    bool any = false;
    for (int link = 1; link <= kLinks; ++link) {
        const std::string path = pathOf(CFG_LINK_FILE, CFG_LINK_TMP_FILE, source, 1, pon, onu, link);
        const int n = printFile(session, path, skipExit, mask, any ? nullptr : header);
        if (n > 0) {
            any = true;
            if (skipExit) CLI_EXT_WriteStrLine(session, "");
        }
    }
    return any;
}

// Holds the running-show turn and makes the copies; removes them at the end.
class RunningCopies {
public:
    RunningCopies(int source, int kind, const char* remove) : source_(source), remove_(remove) {
        if (source_ != kRunning) return;
        lock_ = std::unique_lock(gRunningShow);
        qelCliAllCfgTmpSave(kind);
    }
    ~RunningCopies() {
        if (source_ == kRunning && remove_) removeMatching(remove_);
    }

private:
    int source_;
    const char* remove_;
    std::unique_lock<std::mutex> lock_;
};

}  // namespace

void qelCliShowAllConfig(CliSession* session, int source) {
    RunningCopies copies(source, COPY_ALL, nullptr);
    CLI_EXT_WriteStrLine(session, "");
    auto section = [&](const std::string& path) {
        if (printFile(session, path, true, true) > 0) CLI_EXT_WriteStrLine(session, "");
    };
    section(pathOf(CFG_SW_FILE, CFG_SW_TMP_FILE, source));
    section(pathOf(CFG_AUTH_FILE, CFG_AUTH_TMP_FILE, source));
    for (int pon = 1; pon <= kPons; ++pon) section(pathOf(CFG_OLT_FILE, CFG_OLT_TMP_FILE, source, 1, pon));
    for (int pon = 1; pon <= kPons; ++pon)
        for (int onu = 1; onu <= kOnus; ++onu) printOnu(session, source, pon, onu, true, true);
    if (source == kRunning)
        for (const char* p : {"/tmp/sw.cfg.tmp", "/tmp/auth.cfg.tmp", "/tmp/olt-*-*.cfg.tmp", "/tmp/link-*-*-*-*.cfg.tmp"})
            removeMatching(p);
}

void qelCliShowAuthConfig(CliSession* session, int source) {
    RunningCopies copies(source, COPY_AUTH, "/tmp/auth.cfg.tmp");
    printFile(session, pathOf(CFG_AUTH_FILE, CFG_AUTH_TMP_FILE, source), false, true);
}

void qelCliShowOltConfig(CliSession* session, int pon, int source) {
    RunningCopies copies(source, COPY_OLT, "/tmp/olt-*-*.cfg.tmp");
    if (pon >= 1 && pon <= kPons) {
        printFile(session, pathOf(CFG_OLT_FILE, CFG_OLT_TMP_FILE, source, 1, pon), false, false);
        return;
    }
    for (int p = 1; p <= kPons; ++p) printFile(session, pathOf(CFG_OLT_FILE, CFG_OLT_TMP_FILE, source, 1, p), false, false);
}

void qelCliShowOnuConfig(CliSession* session, int pon, int onu, int source) {
    RunningCopies copies(source, COPY_LINKS, "/tmp/link-*-*-*-*.cfg.tmp");
    const bool onePon = pon >= 1 && pon <= kPons;
    const bool oneOnu = onePon && onu >= 1 && onu <= kOnus;
    for (int p = onePon ? pon : 1; p <= (onePon ? pon : kPons); ++p)
        for (int o = oneOnu ? onu : 1; o <= (oneOnu ? onu : kOnus); ++o) printOnu(session, source, p, o, false, true);
}

void qelCliShowSwConfig(CliSession* session, int source) {
    // The running copy stays after the show, as the stored file does.
    RunningCopies copies(source, COPY_SWITCH, nullptr);
    printFile(session, pathOf(CFG_SW_FILE, CFG_SW_TMP_FILE, source), false, true);
}
