// Web server command actions: start, stop and the TCP port of lighttpd under
// /opt/lighttpd. The server is the child the system started and is stopped by
// its pid; the port is rewritten into its configuration without a shell.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "cli/engine/cli_engine.h"
#include "cli/switch/cli_snmp.h"
#include "platform/host/host.h"
#include "switch/web.h"

namespace {

constexpr const char* kLighttpd = "/opt/lighttpd/sbin/lighttpd";
constexpr const char* kConf = "/opt/lighttpd/config/lighttpd.conf";
constexpr const char* kKeptConf = "/mnt/lighttpd.conf";
constexpr std::string_view kPortKey = "server.port";
constexpr int kDefaultPort = 80;

// Without the program every web action refuses.
bool installed(CliSession* session) {
    struct stat st {};
    if (::stat(host_path(kLighttpd).c_str(), &st) == 0) return true;
    CLI_EXT_WriteStrLine(session, "Error: Web Server file is not exist!");
    return false;
}

// The port of a "server.port = N" line (blanks around '=' optional), or -1.
int port_of(std::string_view line) {
    auto at = line.find(kPortKey);
    if (at == std::string_view::npos) return -1;
    std::size_t i = at + kPortKey.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '=') ++i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return -1;
    return std::atoi(std::string(line.substr(i, 6)).c_str());
}

}  // namespace

void qelCliEnableWebSever(CliSession* session) {
    if (!installed(session)) return;
    if (qelWebServerRunning()) {
        CLI_EXT_WriteStrLine(session, "Error: Web Server is already enabled!");
        return;
    }
    qelWebServerStart();
}

void qelCliDisableWebSever(CliSession* session) {
    if (!installed(session)) return;
    if (!qelWebServerRunning()) {
        CLI_EXT_WriteStrLine(session, "Error: Web Server is already disabled!");
        return;
    }
    qelWebServerStop();
}

void qelShowWebServicePortCli(CliSession* session) {
    if (!installed(session)) return;
    std::string text;
    if (!host_read_file(host_path(kConf), text)) return;
    int port = kDefaultPort;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + from, end - from);
        from = end + 1;
        if (line.find(kPortKey) == std::string_view::npos) continue;
        port = port_of(line);
        break;
    }
    char out[80];
    std::snprintf(out, sizeof out, "  web server port              : %d", port);
    CLI_EXT_WriteStrLine(session, out);
}

// Every "server.port" line becomes the new one; a configuration without one
// gets it added. Both files are replaced whole.
void qelWebServicePortSet(CliSession* session, int port) {
    if (!installed(session)) return;
    std::string text;
    if (!host_read_file(host_path(kConf), text)) return;
    const std::string port_line = std::string(kPortKey) + " = " + std::to_string(port) + "\r\n";
    std::string out;
    bool replaced = false;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + from, end - from);
        from = end;
        if (line.find(kPortKey) != std::string_view::npos) {
            out += port_line;
            replaced = true;
        } else {
            out += line;
        }
    }
    if (!replaced) {
        if (!out.empty() && out.back() != '\n') out += "\r\n";
        out += port_line;
    }
    if (!host_write_file_atomic(host_path(kConf), out, 0644) ||
        !host_write_file_atomic(host_path(kKeptConf), out, 0644))
        return;
    qelCliDisableWebSever(session);
    qelCliEnableWebSever(session);
}
