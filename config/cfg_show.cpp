// The configuration shows: the stored files ("startup"), or the text the
// writers compose from the live settings ("running"), held in memory.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_secret.h"
#include "config/onu_save.h"
#include "config/cfg_script.h"
#include "config/cli_cfg.h"
#include "olt/olt_db.h"
#include "onu/core/state.h"
#include "platform/host/host.h"
#include "platform/host/printable.h"

namespace {

constexpr int kRunning = 1;
constexpr int kPons = 4, kOnus = 64, kLinks = 8;

// A stored file's text; false when it does not exist.
bool storedText(const char* format, std::string& text, int a = 0, int b = 0, int c = 0, int d = 0) {
    char path[80];
    std::snprintf(path, sizeof path, format, a, b, c, d);
    return host_read_file(host_path(path), text);
}

// Prints a file's lines (without its "exit" lines when asked), each with its
// secret masked and its terminal controls escaped, the header before the
// first; the number printed.
int printText(CliSession* session, std::string_view text, bool skipExit, const char* header = nullptr) {
    int printed = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (skipExit && line.starts_with("exit")) continue;
        if (header && printed == 0) CLI_EXT_WriteStrLine(session, header);
        CLI_EXT_WriteStr(session, (printable_text(CLI_SecretMasked(line)) + "\r\n").c_str());
        ++printed;
    }
    return printed;
}

// The files of one PON (1-4): -1 when it has none.
int printOlt(CliSession* session, int source, int pon, bool skipExit) {
    std::string text;
    if (source == kRunning)
        text = qelCliOltCfgText(pon);
    else if (!storedText(CFG_OLT_FILE, text, 1, pon))
        return -1;
    return printText(session, text, skipExit);
}

// The running ONUs: those online on a PON that is up.
bool onuRunning(int pon, int onu) {
    return qelOltDBAdminGet(0, std::uint8_t(pon - 1)) == 1 &&
           qelOnuStateGet(0, std::uint8_t(pon - 1), std::uint8_t(onu - 1));
}

// One ONU's link files, the header before the first one printed.
void printOnu(CliSession* session, int source, int pon, int onu, bool skipExit) {
    char header[64];
    std::snprintf(header, sizeof header, "\r\nslot-%d olt-%d onu-%d configuration:", 1, pon, onu);
    std::vector<std::pair<int, std::string>> files;
    if (source == kRunning) {
        if (onuRunning(pon, onu)) files = qelOnuConfigTexts(1, pon, onu);
    } else {
        for (int link = 1; link <= kLinks; ++link) {
            std::string text;
            if (storedText(CFG_LINK_FILE, text, 1, pon, onu, link)) files.emplace_back(link, std::move(text));
        }
    }
    bool any = false;
    for (const auto& [link, text] : files) {
        if (printText(session, text, skipExit, any ? nullptr : header) > 0) {
            any = true;
            if (skipExit) CLI_EXT_WriteStrLine(session, "");
        }
    }
}

// The switch or authentication file: false when it does not exist.
bool fileText(int source, const char* stored, std::string (*running)(), std::string& text) {
    if (source == kRunning) {
        text = running();
        return true;
    }
    return storedText(stored, text);
}

}  // namespace

void qelCliShowAllConfig(CliSession* session, int source) {
    CLI_EXT_WriteStrLine(session, "");
    auto section = [&](const std::string& text) {
        if (printText(session, text, true) > 0) CLI_EXT_WriteStrLine(session, "");
    };
    std::string text;
    if (fileText(source, CFG_SW_FILE, qelSwCfgText, text)) section(text);
    if (fileText(source, CFG_AUTH_FILE, qelOltAuthCfgText, text)) section(text);
    for (int pon = 1; pon <= kPons; ++pon)
        if (printOlt(session, source, pon, true) > 0) CLI_EXT_WriteStrLine(session, "");
    for (int pon = 1; pon <= kPons; ++pon)
        for (int onu = 1; onu <= kOnus; ++onu) printOnu(session, source, pon, onu, true);
}

void qelCliShowAuthConfig(CliSession* session, int source) {
    std::string text;
    if (fileText(source, CFG_AUTH_FILE, qelOltAuthCfgText, text)) printText(session, text, false);
}

void qelCliShowOltConfig(CliSession* session, int pon, int source) {
    if (pon >= 1 && pon <= kPons) {
        printOlt(session, source, pon, false);
        return;
    }
    for (int p = 1; p <= kPons; ++p) printOlt(session, source, p, false);
}

void qelCliShowOnuConfig(CliSession* session, int pon, int onu, int source) {
    const bool onePon = pon >= 1 && pon <= kPons;
    const bool oneOnu = onePon && onu >= 1 && onu <= kOnus;
    for (int p = onePon ? pon : 1; p <= (onePon ? pon : kPons); ++p)
        for (int o = oneOnu ? onu : 1; o <= (oneOnu ? onu : kOnus); ++o) printOnu(session, source, p, o, false);
}

void qelCliShowSwConfig(CliSession* session, int source) {
    std::string text;
    if (fileText(source, CFG_SW_FILE, qelSwCfgText, text)) printText(session, text, false);
}
