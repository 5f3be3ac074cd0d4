// System operation actions: CPU load, reboot, route trace, host name and address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/sysinfo.h>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_types.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_sys.h"
#include "config/cli_cfg.h"
#include "platform/host/host.h"
#include "snmp/agent/trap.h"
#include "switch/knet.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

// Prints the mean CPU utilization for every user, but the 1, 5 and 15 minute load averages only
// when the session's user name is exactly "debug" or "root". A failed cpu_load_get prints only the
// error.
void qelCliCPUUsageShow(CliSession* session) {
    CpuLoadInfo load{};
    if (cpu_load_get(&load) != 0) {
        qelCliPrintLine(session, " Error: Get CPU load and utilization information failed!");
        return;
    }
    qelCliPrintLine(session, "  %-20s: %d%%", "Utilization", load.mean);
    const char* user = session->state->userName;
    if (!std::strcmp(user, "debug") || !std::strcmp(user, "root")) {
        qelCliPrintLine(session, "  %-20s: %.2f", "Load Average(1min)", double(load.load1));
        qelCliPrintLine(session, "  %-20s: %.2f", "Load Average(5min)", double(load.load5));
        qelCliPrintLine(session, "  %-20s: %.2f", "Load Average(15min)", double(load.load15));
    }
    // The empty string argument ends the report with a blank line.
    qelCliPrintLine(session, "%s", "");
}

// Only an answer of exactly "y" goes on to set gIsReboot, send the reboot trap with the user's
// name, write two level-3 log lines and call qelSysReboot.
void qelEponSysReboot(CliSession* session) {
    CLI_EXT_WriteStrLine(session, "System will be restarted.");
    CLI_EXT_WriteStr(session, "Continue <y/n>?");
    // Room for one character and its terminator. Starting zeroed means an empty reply compares
    // unequal to "y".
    char answer[2] = {};
    int typed = 0;
    CLI_EXT_Gets(session, answer, sizeof answer, &typed, 1);
    // Any other reply, including "Y" or an empty one, cancels the restart with no message.
    if (std::strcmp(answer, "y") != 0) return;
    gIsReboot = 1;
    const char* user = session->state->userName;
    send_oltSystemReboot_trap(user);
    qelSyslog(3, "System restart by user(%s)!\r\n", user);
    qelSyslog(3, "System restart by cli command!\r\n");
    qelSysReboot();
}

bool qelTracertHostValid(std::string_view host) {
    if (host.empty() || host.size() > 63) return false;
    in_addr addr{};
    // inet_pton needs a NUL-terminated string, which a string_view does not guarantee, so the text
    // is copied first.
    const std::string text(host);
    if (inet_pton(AF_INET, text.c_str(), &addr) == 1) return true;
    // A host name: dot-separated labels of letters, digits and '-', not
    // starting or ending with '-'.
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        // With no dot left, the label runs to the end of host; otherwise it stops just before the
        // dot.
        const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        for (unsigned char c : label)
            if (!(std::isalnum(c) || c == '-')) return false;
        // A trailing dot leaves an empty final label, so "a." is refused on the next pass.
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// Writes the command's output to the session as it streams in, each piece followed by " \r".
// Anything still buffered when host_run_stream returns is flushed last.
void qelCliShellOutputPrint(CliSession* session, const std::vector<std::string>& argv) {
    // Pieces of at most 199 characters, the line feed included, as they arrive.
    constexpr std::size_t kPiece = 199;
    std::string pending;
    auto put = [session](std::string_view piece) {
        std::string text(piece);
        text += " \r";
        CLI_EXT_WriteStr(session, text.c_str());
    };
    host_run_stream(
        argv,
        [&](std::string_view chunk) {
            pending.append(chunk);
            for (;;) {
                // A complete line, up to and including its line feed, goes out when it fits in
                // kPiece. With pending "ab\ncd", lf is 2 and end is 3, so "ab\n" is written and
                // "cd" waits for more input.
                const std::size_t lf = pending.find('\n');
                const std::size_t end = lf == std::string::npos ? std::string::npos : lf + 1;
                if (end != std::string::npos && end <= kPiece) {
                    put(std::string_view(pending).substr(0, end));
                    pending.erase(0, end);
                } else if (pending.size() >= kPiece) {
                    put(std::string_view(pending).substr(0, kPiece));
                    pending.erase(0, kPiece);
                } else {
                    // Fewer than kPiece characters and no line feed: they stay until the next
                    // chunk or the end of the output.
                    break;
                }
            }
        },
        300000);
    // A last line without a line feed is written as it is.
    if (!pending.empty()) put(pending);
}

void qelTracert(CliSession* session, const char* host) {
    // Null or malformed hosts are refused before they can reach the traceroute argument list.
    if (!host || !qelTracertHostValid(host)) {
        CLI_EXT_WriteStrLine(session, "invalid host");
        return;
    }
    // Uses ICMP echo probes (-I) and at most 10 hops (-m 10).
    qelCliShellOutputPrint(session, {"traceroute", "-I", "-m", "10", host});
}

