/*
 * Checks server and file names, builds tftp client argument vectors against the configured TFTP
 * port, and runs them under a time bound. The outcome is judged by both the exit status and the
 * client's printed text, because the client can exit 0 after a failure. A name that passes either
 * check cannot start with '-'.
 */
#include "platform/host/tftp.h"

#include <arpa/inet.h>

#include <cctype>

#include "platform/host/host.h"

namespace {

constexpr std::size_t kHostNameMax = 253;
constexpr std::size_t kLabelMax = 63;
// A transfer the client cannot finish ends at its own time-out (25 s); this
// bounds a client that hangs anyway.
constexpr int kRunLimitMs = 10 * 60 * 1000;
// tftp-hpa ends with status 0 after some failures; these texts tell them.
constexpr std::string_view kFailureTexts[] = {"Error code", "timed out"};

bool host_name_valid(std::string_view name) {
    if (name.empty() || name.size() > kHostNameMax) return false;
    std::size_t start = 0;
    // `<=` lets a trailing dot yield an empty last label, which fails. For example, "host."
    // reaches start 5 == size, so the label is empty and the name is rejected, as is "a..b".
    while (start <= name.size()) {
        std::size_t dot = name.find('.', start);
        if (dot == std::string_view::npos) dot = name.size();
        const std::string_view label = name.substr(start, dot - start);
        if (label.empty() || label.size() > kLabelMax || label.front() == '-' ||
            label.back() == '-')
            return false;
        for (char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        start = dot + 1;
    }
    return true;
}

}  // namespace

bool host_tftp_server_valid(std::string_view server) {
    in_addr parsed{};
    const std::string text(server);
    // The copy provides the NUL terminator that inet_pton needs. With AF_INET, only a dotted-quad
    // address parses.
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1 || host_name_valid(server);
}

bool host_tftp_file_valid(std::string_view name) {
    if (name.empty() || name.front() == '-') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '/' &&
            c != '+' && c != '-')
            return false;
    return true;
}

std::vector<std::string> host_tftp_get_argv(std::string_view server, std::string_view remote,
                                            const std::string& local) {
    return {"tftp",
            "-m",
            "binary",
            std::string(server),
            std::to_string(platform_options().tftp_port),
            "-c",
            "get",
            std::string(remote),
            local};
}

std::vector<std::string> host_tftp_put_argv(std::string_view server, const std::string& local,
                                            std::string_view remote) {
    return {"tftp", "-m", "binary", std::string(server), std::to_string(platform_options().tftp_port),
            "-c", "put", local, std::string(remote)};
}

namespace {

// The client's text is stored before any verdict, so callers see it on failure too. A nonzero
// status, including 128 + signal after a time-out kill, passes through unchanged. A status of 0
// with a failure text becomes 1.
int judged(int rc, const std::string& text, std::string* output) {
    if (output) *output = text;
    if (rc != 0) return rc;
    for (std::string_view t : kFailureTexts)
        if (text.find(t) != std::string::npos) return 1;
    return 0;
}

}  // namespace

int host_tftp_run(const std::vector<std::string>& argv, std::string* output, int limit_ms) {
    std::string text;
    // A limit of zero or below falls back to the 10-minute bound.
    const int rc = host_run(argv, &text, limit_ms > 0 ? limit_ms : kRunLimitMs);
    return judged(rc, text, output);
}

int host_tftp_run_capped(const std::vector<std::string>& argv, std::uint64_t file_max,
                         std::string* output) {
    std::string text;
    // A file past file_max ends the client with SIGXFSZ, so rc is 128 + signal and never 0.
    const int rc = host_run_file_capped(argv, file_max, &text, kRunLimitMs);
    return judged(rc, text, output);
}
