// The configuration script runner, the restores of the stored files built on
// it, and the ONU template defaults set before the switch file is replayed.
#include "cli/switch/cfg_script.h"

#include <algorithm>
#include <array>
#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_secret.h"
#include "cli/engine/cli_session.h"
#include "cli/olt/onu_template.h"
#include "olt/olt.h"
#include "onu/core/state.h"
#include "platform/host/host.h"
#include "switch/vlan.h"
#include "system/syslog.h"

namespace {

constexpr int kTries = 3;
// Room of the line built from an older management VLAN line.
constexpr std::size_t kBuiltLineMax = 63;
// What an older address line on the default network gets as out-band address.
constexpr char kOldOutbandLine[] = "system ipconfig outband 192.168.2.100 255.255.255.0";

// A stored file's lines are whatever its sender wrote: of the lines a replay
// refuses or fails, the first few of each reason are logged, the others
// counted into one closing line, so one file cannot flush the log.
constexpr int kLoggedPerReason = 10;
enum ReplayReason { kReplayFailed, kReplayTooLong, kReplayControl, kReplayReasons };
struct ReplayLog {
    std::array<int, kReplayReasons> seen{};
    // Counts one line; true when it may be logged.
    bool take(ReplayReason r) { return ++seen[r] <= kLoggedPerReason; }
    int unlogged() const {
        int n = 0;
        for (int k : seen) n += std::max(0, k - kLoggedPerReason);
        return n;
    }
};

bool lineRan(int rc) { return rc == 0 || rc == CLI_ERR_EMPTY; }  // a line of no words runs nothing

int runLine(CliSession* s, const std::string& line) { return CLI_DB_ExecuteCommand(s, line.c_str()); }

// Reads one line with its end; false at the end of the file. A line longer
// than a script line may be is read to its end and marked, never split.
bool readLine(std::FILE* f, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    bool any = false;
    for (int c; (c = getc_unlocked(f)) != EOF;) {
        any = true;
        if (line.size() <= static_cast<std::size_t>(CFG_SCRIPT_LINE_MAX))
            line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    tooLong = line.size() > static_cast<std::size_t>(CFG_SCRIPT_LINE_MAX);
    return any;
}

bool hasControl(std::string_view line) {
    for (char c : line) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// The older form "system ipconfig" address mask gateway: the out-band
// default first when the address is on 192.168.1.0, then the in-band
// address and the gateway; each runs once.
void replayOldIpconfig(CliSession* s, std::string_view args) {
    std::vector<std::string> w = words(args);
    if (w.size() != 3) return;
    in_addr address{}, mask{};
    if (inet_pton(AF_INET, w[0].c_str(), &address) == 1 && inet_pton(AF_INET, w[1].c_str(), &mask) == 1 &&
        ntohl(address.s_addr & mask.s_addr) == 0xC0A80100u)
        runLine(s, kOldOutbandLine);
    runLine(s, "system ipconfig inband " + w[0] + " " + w[1]);
    runLine(s, "system ipconfig gateway " + w[2]);
}

// One line of a script, its end removed; sets `result` to 1 when it fails.
void replayLine(CliSession* s, std::string& line, int& result, ReplayLog& log) {
    std::string_view v = line;
    if (v.starts_with("system user")) return;  // accounts live in the account file
    if (v.starts_with("ctc igmp vlan-list")) line.replace(13, 5, " add ");
    v = line;
    if (v.starts_with("system mgmt-vlan")) {
        std::string built = "system ipconfig " + line.substr(7);
        if (built.size() > kBuiltLineMax) built.resize(kBuiltLineMax);
        std::printf("%s\r\n", built.c_str());
        std::fflush(stdout);
        runLine(s, built);
        return;
    }
    if (v.starts_with("system ipconfig")) {
        char c = v.size() > 16 ? v[16] : '\0';
        if (c != 'i' && c != 'o' && c != 'g' && c != 'm') {
            replayOldIpconfig(s, v.substr(std::min<std::size_t>(16, v.size())));
            return;
        }
    }
    if (v.starts_with("system onu-template-config-user") && v.size() > 33 && v[33] == ' ') {
        // The older one-line form: a one-digit template and one command.
        runLine(s, line.substr(0, 33));
        runLine(s, line.substr(33));
        runLine(s, "exit");
        return;
    }
    if (v.starts_with("alarm onuDyingGaspTrap disable")) return;
    if (v.starts_with("vlan") && (v.size() == 4 || v[4] == ' ')) {
        std::uint8_t mode = 1;
        if (kpx_8021Q_vlan_get(&mode) == 0 && mode == 0) kpx_8021Q_vlan_set(1);
    }
    for (int i = 0; i < kTries; ++i)
        if (lineRan(runLine(s, line))) return;
    if (log.take(kReplayFailed))
        qelSyslog(4, "Restore configuration failed, cmd:%s\r\n", CLI_SecretMasked(line).c_str());
    result = 1;
}

// Replays a stored file: the runner's result, or -1 when it cannot be opened.
int replayFile(const char* unitPath) {
    std::FILE* f = std::fopen(host_path(unitPath).c_str(), "r");
    if (!f) return -1;
    int rc = qelCfgScriptRun(f);
    std::fclose(f);
    return rc;
}

}  // namespace

int qelCfgScriptRun(std::FILE* file) {
    if (!file) return 1;
    CliSession* s = nullptr;
    if (CLI_TELNETD_SessionCreate(nullptr, nullptr, nullptr, DB_ExecuteWrite, CLI_SESSION_SCRIPT, "Script", &s) != 0 ||
        !s) {
        qelSyslog(2, " Prepare script environment failed!\r\n");
        return 1;
    }
    CLI_UTIL_SetAccessLevel(s, 15);
    int result = 0;
    std::string line;
    bool tooLong = false;
    ReplayLog log;
    for (int number = 1; readLine(file, line, tooLong); ++number) {
        if (tooLong) {
            if (log.take(kReplayTooLong))
                qelSyslog(4, "Restore configuration refused, line %d is longer than %d characters\r\n", number,
                          CFG_SCRIPT_LINE_MAX);
            result = 1;
            continue;
        }
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (hasControl(line)) {
            if (log.take(kReplayControl))
                qelSyslog(4, "Restore configuration refused, line %d holds a control character\r\n", number);
            result = 1;
            continue;
        }
        replayLine(s, line, result, log);
    }
    if (int n = log.unlogged())
        qelSyslog(4, "Restore configuration: %d more lines failed or were refused\r\n", n);
    CLI_TASK_Cleanup(s);
    return result;
}

int qelSwitchRestore() {
    qelonuTempCfgInit();
    int rc = replayFile(CFG_SW_FILE);
    if (rc < 0) return 1;
    if (rc == 1) qelSyslog(5, "(%s) Restore system configurations failed...", "qelSwitchRestore");
    return 0;
}

int qelOltAuthRestore() {
    int rc = replayFile(CFG_AUTH_FILE);
    if (rc < 0) return 1;
    if (rc == 1) qelSyslog(5, "(%s) Restore OLT-Auth configurations failed...", "qelOltAuthRestore");
    return 0;
}

int qelCliOltCfgRestore(CliSession* session, std::uint8_t slot, std::uint8_t pon) {
    static constexpr char kFn[] = "qelCliOltCfgRestore";
    if (slot != 1 || pon < 1 || pon > 4) {
        if (session)
            CLI_EXT_WriteStrLine(session, "Error: Bad parameters.");
        else
            qelSyslog(7, "(%s) Bad parameters.\n", kFn);
        return 1;
    }
    char text[96];
    if (qelSlotStateGet(0) != 1) {
        std::snprintf(text, sizeof text, "Error: slot %d is not exist. \r\n", 1);
        if (session)
            CLI_EXT_WriteStrLine(session, text);
        else
            qelSyslog(7, "(%s) %s", kFn, text);
        return 1;
    }
    char path[64];
    std::snprintf(path, sizeof path, CFG_OLT_FILE, 1, pon);
    int rc = replayFile(path);
    if (rc < 0) {
        std::snprintf(text, sizeof text, "Slot %d olt %d configuration file doesn't exist!\r\n", 1, pon);
        if (session) CLI_EXT_WriteStrLine(session, text);
        return 0;
    }
    std::snprintf(text, sizeof text, "Restore slot %d olt %d configurations %s!\r\n", 1, pon,
                  rc == 0 ? "successfully" : "failed");
    if (session)
        CLI_EXT_WriteStrLine(session, text);
    else if (rc)
        qelSyslog(7, "(%s) %s", kFn, text);
    return 0;
}

int qelCliLinkCfgRestore(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link) {
    auto less = [](std::uint8_t n) { return static_cast<std::uint8_t>(n - 1); };
    if (qelOnuLinkStateGet(less(slot), less(pon), less(onu), less(link)) != 1) return 1;
    char path[64];
    std::snprintf(path, sizeof path, CFG_LINK_FILE, slot, pon, onu, link);
    int rc = replayFile(path);
    if (rc < 0) return 1;
    if (rc == 1) qelSyslog(5, "link(%d-%d-%d-%d) restore cfg error.", slot, pon, onu, link);
    return 0;
}

void qelonuTempCfgInit() {
    onuTempCfg.fill(OnuTemplate{});
    OnuTemplate& sys = onuTempCfg[0];
    sys.capacitySet = 1;
    sys.portNum = ONU_TEMPLATE_UNI_COUNT;
    sys.catvNum = 1;
    sys.potsNum = 2;
    std::strcpy(sys.templateName, "default");
    std::uint32_t flags = 0;
    flags = ONU_TPL_CATV.set(flags, 1);
    flags = ONU_TPL_IGMP_MODE.set(flags, 127);
    flags = ONU_TPL_FEC.set(flags, 3);
    flags = ONU_TPL_RSTP.set(flags, 2);
    flags = ONU_TPL_BITS_14_15.set(flags, 1);
    sys.onuFlags = flags;  // fast leave, protection and both POTS off
    std::uint32_t port = 0;
    port = UNI_TPL_ADMIN.set(port, 2);
    port = UNI_TPL_AUTONEG.set(port, 2);
    port = UNI_TPL_LOOP_DETECT.set(port, 2);
    port = UNI_TPL_LOOP_ALARM.set(port, 2);
    port = UNI_TPL_STATISTICS.set(port, 1);  // flow control and the limits off
    for (OnuTemplateUni& uni : sys.uni) {
        uni.portFlags = static_cast<std::uint16_t>(port);
        uni.vlan[0] = 1;
        uni.vlan[1] = TPL_VLAN_TRANSPARENT;
        uni.igmpMaxGroup = 0;
        uni.tagHandleMode = 1;
        uni.macAgingTime = 300;
    }
    sys.slaUpFir = 0;
    sys.slaUpCir = 1;
    sys.slaUpPir = 1000000;
    sys.slaUpWeight = 1;
    sys.slaDnPir = 1000000;
    sys.slaDnBurst = 512;
    sys.slaDnWeight = 1;
    for (int id = 1; id < ONU_TEMPLATE_COUNT; ++id) onuTempSettingsCopy(onuTempCfg[id], sys);
}
