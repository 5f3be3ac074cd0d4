// /mnt/snmpd.conf: the default file, the ownership mark and the editors of
// the community and notification destination lines, with the web server's
// community files kept in step.
#include "snmp/agent/agent.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host.h"
#include "snmp/agent/agent_internal.h"
#include "system/syslog.h"

namespace {

constexpr const char* kConfFile = "/mnt/snmpd.conf";
constexpr const char* kWebRead = "/opt/lighttpd/web/cgi/snmp_read.txt";
constexpr const char* kWebWrite = "/opt/lighttpd/web/cgi/snmp_write.txt";
constexpr const char* kCommunityKeyword[2] = {"rocommunity", "rwcommunity"};
constexpr std::string_view kTrapKeyword = "trap2sink";
constexpr std::size_t kMarkOffset = 35;
constexpr std::string_view kMark = "47163";
constexpr std::size_t kPieceMax = 255; // lines are read through a 256-byte buffer
constexpr std::size_t kCommunityMax = kSnmpCommunityRule.max; // what a community line is read back with

// One edit of the configuration file at a time.
std::mutex g_edit_mutex;

// Splits the text as fgets() with a 256-byte buffer would: each piece ends
// after a line feed or after 255 characters.
std::vector<std::string_view> conf_pieces(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        if (end - pos > kPieceMax) end = pos + kPieceMax;
        out.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

bool read_conf(std::string& text) { return host_read_file(host_path(kConfFile), text); }

// Replaces the configuration file atomically, readable by its owner only.
bool write_conf(std::string_view text) {
    return host_write_file_atomic(host_path(kConfFile), text, 0600);
}

// A web community file: the bare text, readable by its owner only.
void write_web_file(const std::string& file, std::string_view text) {
    host_write_file_atomic(file, text, 0600);
}

bool file_exists(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0;
}

bool is_community_line(std::string_view piece, int index) { return piece.substr(0, 11) == kCommunityKeyword[index]; }

bool has_community_line(std::string_view text, int index) {
    for (std::string_view piece : conf_pieces(text))
        if (is_community_line(piece, index)) return true;
    return false;
}

std::string community_line(int index, const char* community) {
    return std::string(kCommunityKeyword[index]) + " " + community + " default -V qelepon\n";
}

// Appends a line on a line of its own.
void append_line(std::string& text, std::string_view line) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += line;
}

// The community of the index in the file's text; 0, or 1 without its line.
int community_of(std::string_view text, int index, char* buffer, int size) {
    for (std::string_view piece : conf_pieces(text)) {
        if (!is_community_line(piece, index)) continue;
        std::string line(piece);
        char keyword[33] = {};
        char community[65] = {};
        if (std::sscanf(line.c_str(), "%32s %64s", keyword, community) != 2) return 1;
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", community);
        return 0;
    }
    return 1;
}

int community_get_locked(int index, char* buffer, int size) {
    if (index < 0 || index >= 2 || buffer == nullptr || size <= 0) return 1;
    std::string text;
    if (!read_conf(text)) return 1;
    return community_of(text, index, buffer, size);
}

// Writes the new file and asks the agent to re-read it; false when the
// file could not be replaced (the old one stays).
bool commit_conf(const std::string& text) {
    if (!write_conf(text)) return false;
    qel_reconfig_snmp();
    return true;
}

// A factory community the rule refuses gives way to the built-in one, with a
// system-log line the first time each refused value is read.
std::string factory_community(int index, const char* key, const char* builtIn) {
    static std::mutex logged_mutex;
    static std::string logged[2];
    std::string text = host_factory_get(key, builtIn);
    const char* why = qelSnmpCommunityRefusal(text.c_str());
    if (why == nullptr) return text;
    bool log = false;
    {
        std::lock_guard<std::mutex> lock(logged_mutex);
        log = logged[index] != text;
        if (log) logged[index] = text;
    }
    if (log) qelSyslog(3, "Factory setting %s refused (%s): %s used\r\n", key, why, builtIn);
    return builtIn;
}

} // namespace

std::string qelSnmpReadCommunityDefault() { return factory_community(0, "snmp.community.read", "garnet"); }

std::string qelSnmpWriteCommunityDefault() { return factory_community(1, "snmp.community.write", "lantern"); }

std::string qelSnmpDefaultConfText() {
    const std::string ro = qelSnmpReadCommunityDefault();
    const std::string rw = qelSnmpWriteCommunityDefault();
    std::string s =
        "agentaddress udp:161\n"
        "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
        "view qelepon included .1.3.6.1.2.1.1\n"
        "view qelepon included .1.3.6.1.2.1.2\n"
        "view qelepon included .1.3.6.1.2.1.16\n"
        "view qelepon included .1.3.6.1.2.1.31\n";
    s += "rocommunity " + ro + " default -V qelepon\n";
    s += "rwcommunity " + rw + " default -V qelepon\n";
    for (int i = 0; i < 4; ++i) s += "trap2sink 0.0.0.0 " + ro + "\n";
    return s;
}

int qel_default_snmp_conf() {
    std::lock_guard<std::mutex> lock(g_edit_mutex);
    return write_conf(qelSnmpDefaultConfText()) ? 0 : 1;
}

bool qelSnmpConfIsOwn(const char* text, std::size_t len) {
    for (std::string_view piece : conf_pieces(std::string_view(text, len))) {
        if (piece.size() >= kMarkOffset + kMark.size() && piece.substr(kMarkOffset, kMark.size()) == kMark)
            return true;
    }
    return false;
}

void qelSnmpConfCheck() {
    std::lock_guard<std::mutex> lock(g_edit_mutex);
    std::string text;
    if (!read_conf(text) || !qelSnmpConfIsOwn(text.data(), text.size())) {
        write_conf(qelSnmpDefaultConfText());
        return;
    }
    // An own file keeps its lines; a missing community line is added with
    // the built-in community, unless that is the other community's: the two
    // always differ, and the command line sets the missing one.
    const std::string builtIn[2] = {qelSnmpReadCommunityDefault(), qelSnmpWriteCommunityDefault()};
    std::string out = text;
    for (int index = 0; index < 2; ++index) {
        if (has_community_line(out, index)) continue;
        char other[129] = {};
        if (community_of(out, 1 - index, other, sizeof other) == 0 && builtIn[index] == other) continue;
        append_line(out, community_line(index, builtIn[index].c_str()));
    }
    if (out != text) write_conf(out);
}

const char* qelSnmpCommunityRefusal(const char* text) {
    if (text == nullptr || text[0] == '\0') return "a community cannot be empty";
    const std::size_t n = std::strlen(text);
    if (n > kCommunityMax) return "a community has at most 64 characters";
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= ' ' || c >= 0x7f || c == '"' || c == '\'' || c == '\\')
            return "a community holds no blank, quote, backslash or control character";
    }
    // The agent's reader takes a word that begins with "#" for a comment.
    if (text[0] == '#') return "a community cannot begin with \"#\"";
    // It takes a first word "-v" for its option naming the version, and the next words for
    // the community and its source.
    if (std::strcmp(text, "-v") == 0) return "a community cannot be \"-v\"";
    return nullptr;
}

bool qelSnmpCommunityValid(const char* text) { return qelSnmpCommunityRefusal(text) == nullptr; }

RuleResult qelSnmpCommunityCheck(int index, const char* text) {
    const char* why = qelSnmpCommunityRefusal(text);
    if (why == nullptr) {
        char other[129] = {};
        if ((index == 0 || index == 1) && __qelSnmpCommunityGet(1 - index, other, sizeof other) == 0 &&
            std::strcmp(other, text) == 0)
            return rule_state("Set snmp community failed: the read-only and the read-write community differ!");
        return kRuleTaken;
    }
    // The refusal's reason inside the command's text.
    static constexpr const char* kAnswers[][2] = {
        {"a community cannot be empty", "Set snmp community failed: a community cannot be empty!"},
        {"a community has at most 64 characters", "Set snmp community failed: a community has at most 64 characters!"},
        {"a community holds no blank, quote, backslash or control character",
         "Set snmp community failed: a community holds no blank, quote, backslash or control character!"},
        {"a community cannot begin with \"#\"", "Set snmp community failed: a community cannot begin with \"#\"!"},
        {"a community cannot be \"-v\"", "Set snmp community failed: a community cannot be \"-v\"!"}};
    for (const auto& a : kAnswers)
        if (std::strcmp(a[0], why) == 0) return rule_range(a[1]);
    return rule_range("Set snmp community failed!");
}

RuleResult qelSnmpCommunityRuleSet(int index, const char* text) {
    if (RuleResult r = qelSnmpCommunityCheck(index, text); !r.taken()) return r;
    return __qelSnmpCommunitySet(index, text) == 0 ? kRuleTaken : rule_failed("Set snmp community failed!");
}

RuleResult qelSnmpTrapIpCheck(long address) { return kSnmpTrapIpRule.check(address, "Bad value..."); }

RuleResult qelSnmpTrapIpRuleSet(int n, long address) {
    if (RuleResult r = qelSnmpTrapIpCheck(address); !r.taken()) return r;
    return __qelSnmpTrapIpSet(n, std::uint32_t(address)) == 0 ? kRuleTaken
                                                                : rule_failed("Set snmp trap ip address failed!");
}

int __qelSnmpCommunityGet(int index, char* buffer, int size) {
    return community_get_locked(index, buffer, size);
}

int __qelSnmpCommunitySet(int index, const char* text) {
    if (index < 0 || index >= 2 || text == nullptr) return 1;
    if (!qelSnmpCommunityValid(text)) return 1;
    std::lock_guard<std::mutex> lock(g_edit_mutex);
    std::string text_in;
    if (!read_conf(text_in)) return 1;
    // The two communities differ; without the other's line this one still
    // may be set.
    char other[129] = {};
    if (community_of(text_in, 1 - index, other, sizeof other) == 0 && std::strcmp(other, text) == 0) return 1;

    const std::string line = community_line(index, text);
    std::string out;
    bool replaced = false;
    for (std::string_view piece : conf_pieces(text_in)) {
        if (is_community_line(piece, index)) {
            out += line;
            replaced = true;
        } else {
            out += piece;
        }
    }
    if (!replaced) append_line(out, line);
    if (!commit_conf(out)) return 1;

    const std::string web_read = host_path(kWebRead);
    const std::string web_write = host_path(kWebWrite);
    if (file_exists(web_read) && file_exists(web_write)) write_web_file(index == 0 ? web_read : web_write, text);
    return 0;
}

void qelSnmpWebCommunityFilesWrite() {
    const std::string files[2] = {host_path(kWebRead), host_path(kWebWrite)};
    if (!file_exists(files[0]) || !file_exists(files[1])) return;
    std::lock_guard<std::mutex> lock(g_edit_mutex);
    for (int index = 0; index < 2; ++index) {
        char community[128] = {};
        if (community_get_locked(index, community, sizeof community) == 0) write_web_file(files[index], community);
    }
}

int __qelSnmpTrapIpGet(int n, std::uint32_t* out) {
    if (n < 0 || n >= 4 || out == nullptr) return 1;
    std::string text;
    if (!read_conf(text)) return 1;
    int count = 0;
    for (std::string_view piece : conf_pieces(text)) {
        if (piece.substr(0, kTrapKeyword.size()) != kTrapKeyword) continue;
        if (count++ != n) continue;
        std::string line(piece);
        char keyword[33] = {};
        int a = 0, b = 0, c = 0, d = 0;
        if (std::sscanf(line.c_str(), "%32s %3d.%3d.%3d.%3d ", keyword, &a, &b, &c, &d) != 5) return 1;
        *out = (std::uint32_t(a & 0xff) << 24) | (std::uint32_t(b & 0xff) << 16) | (std::uint32_t(c & 0xff) << 8) |
               std::uint32_t(d & 0xff);
        return 0;
    }
    return 1;
}

int __qelSnmpTrapIpSet(int n, std::uint32_t address) {
    if (n < 0 || n >= 4) return 1;
    std::lock_guard<std::mutex> lock(g_edit_mutex);
    std::string text_in;
    if (!read_conf(text_in)) return 1;
    char line[96];
    std::snprintf(line, sizeof line, "%s %u.%u.%u.%u %s\n", "trap2sink", (address >> 24) & 0xffu,
                  (address >> 16) & 0xffu, (address >> 8) & 0xffu, address & 0xffu,
                  qelSnmpReadCommunityDefault().c_str());
    std::string out;
    int count = 0;
    for (std::string_view piece : conf_pieces(text_in)) {
        if (piece.substr(0, kTrapKeyword.size()) == kTrapKeyword && count++ == n) {
            out += line;
        } else {
            out += piece;
        }
    }
    if (count <= n) append_line(out, line);
    return commit_conf(out) ? 0 : 1;
}
