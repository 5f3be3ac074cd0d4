// The configuration script runner, the restores of the stored files built on
// it, and the ONU template defaults set before the switch file is replayed.
#include "config/cfg_script.h"

#include <algorithm>
#include <array>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_secret.h"
#include "cli/engine/cli_session.h"
#include "olt/olt.h"
#include "onu/core/state.h"
#include "onu/core/template.h"
#include "platform/host/host.h"
#include "platform/host/printable.h"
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
enum ReplayReason { kReplayFailed, kReplayTooLong, kReplayControl, kReplayRefused, kReplayReasons };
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

// Room for what a line's action answers: its error text comes first.
constexpr std::size_t kAnswerRoom = 1024;

// One replay: its session, the tree nodes of the commands it takes, what its
// file belongs to, its log counts and result, and the room the session's
// output goes to. A check runs no line: it collects those the replay would
// refuse.
struct Replay {
    CliSession* session = nullptr;
    std::vector<const CmdNode*> taken;
    CfgScriptOwner owner;
    // The modes entered by the number of a PON, an ONU, a link.
    const CmdNode* oltMode = nullptr;
    const CmdNode* onuMode = nullptr;
    const CmdNode* linkMode = nullptr;
    // In a refused block: the mode depth its first line was read at; -1 outside.
    int blockDepth = -1;
    ReplayLog log;
    int result = 0;
    std::array<char, kAnswerRoom + 1> answer{};
    std::vector<std::string>* refused = nullptr;  // set for a check: the lines refused
};

// What follows each line a replay logs: its file's name, when it has one.
std::string fileOf(const Replay& r) { return r.owner.name ? std::string(" (file ") + r.owner.name + ")" : ""; }

// The most of a line's text logged before its file's name, which so stays
// within the log's line.
constexpr std::size_t kShownMax = 150;

// A line as logged: its secrets masked, its controls escaped, its file named.
std::string shown(const Replay& r, const std::string& line) {
    std::string text = printable_text(CLI_SecretMasked(line));
    if (r.owner.name && text.size() > kShownMax) {
        std::size_t cut = kShownMax;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a whole UTF-8 character
        text.resize(cut);
        text += "...";
    }
    return text + fileOf(r);
}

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

// The node a command path names in the tree in use, or none.
const CmdNode* nodeAt(std::string_view path) {
    const CmdNode* node = CLI_DB_GetRootNode();
    for (const CliLineWord& word : CLI_DB_LineWords(path)) {
        const std::string_view w = word.text(path);
        const CmdNode* next = nullptr;
        for (int i = 0; node && i < node->childCount && !next; ++i)
            if (node->children[i].keyword && w == node->children[i].keyword) next = &node->children[i];
        node = next;
    }
    return node;
}

// The words by which an action that takes no setting answers, whatever its
// result: "Invalid VID list parameter.", "Set snmp community failed!". A
// setting that is taken answers nothing or its success.
constexpr std::string_view kErrorWords[] = {
    "error",    "fail",       "bad ",    "invalid",  "not exist",    "illegal",       "out of range",
    "can't",    "can not",    "cannot",  "not support", "not found", "wrong",         "must",
    "not allowed", "refuse",  "too long", "too many", "exceed",      "over the max",  "has been used",
    "in use",   "conflict",   "differ",
};

bool answeredError(const Replay& r) {
    std::string text(r.answer.data());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::any_of(std::begin(kErrorWords), std::end(kErrorWords),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

// What the runner makes of a line.
enum class Verdict {
    kEmpty,    // no words: runs nothing
    kRefused,  // no command of this file
    kFaulty,   // a command of this file with words it does not take
    kTaken,
};

// The mode a line enters when it runs, and the number it enters with (its
// first value when that is a decimal number, else -1).
struct ModeLine {
    const CmdNode* node = nullptr;
    long number = -1;
};

long decimal(std::string_view text) {
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || n > 99999) return -1;
        n = n * 10 + (c - '0');
    }
    return text.empty() ? -1 : n;
}

// Judges a line by the command the parser makes of it in the session's mode,
// without running it; `vlan` tells whether its first keyword is "vlan",
// `mode` (when given) the mode it enters.
Verdict judge(Replay& r, const std::string& line, bool& vlan, ModeLine* mode = nullptr) {
    CliSession* s = r.session;
    CLI_DB_SetCommand(s, line.c_str(), 0);
    int rc = CLI_DB_ParseCmdString(s);
    if (rc == CLI_ERR_EMPTY) {
        CLI_DB_PrepareLevels(s);
        return Verdict::kEmpty;
    }
    if (!rc) rc = CLI_DB_Parameterize(s);
    // The keywords the parser matched, as far as it came.
    bool taken = false, negated = false, first = true;
    const CmdNode* last = nullptr;
    long number = -1;
    const CmdLevel* work = CLI_DB_WorkingLevel(s);
    const ParseWork* pw = work ? work->parseWork : nullptr;
    for (int i = 0; pw && i < pw->tokenCount; ++i) {
        const CmdToken& t = pw->tokens[i];
        negated = negated || t.kind == TOK_NEGATION;
        if (t.kind == TOK_VALUE && last && number < 0 && t.text) number = decimal({t.text, t.length});
        if (t.kind != TOK_COMMAND) continue;
        const auto* node = static_cast<const CmdNode*>(t.object);
        if (first) vlan = node->keyword && std::strcmp(node->keyword, "vlan") == 0;
        first = false;
        last = node;
        number = -1;
        taken = taken || std::find(r.taken.begin(), r.taken.end(), node) != r.taken.end();
    }
    if (!rc) rc = CLI_DB_BuildParamList(s, 1);
    if (mode && !rc && !negated && last && (last->flags & CMD_MODE) && last != s->state->modeNode)
        *mode = ModeLine{last, number};
    CLI_DB_PrepareLevels(s);
    if (!taken || negated) return Verdict::kRefused;
    return rc ? Verdict::kFaulty : Verdict::kTaken;
}

// Moves the session between modes as the line would, running nothing.
void moveModes(CliSession* s, const std::string& line) {
    CLI_DB_SetCommand(s, line.c_str(), 0);
    int rc = CLI_DB_ParseCmdString(s);
    if (!rc) rc = CLI_DB_Parameterize(s);
    if (!rc) rc = CLI_DB_BuildParamList(s, 1);
    const CmdNode* node = rc ? nullptr : CLI_DB_GetCommandNode(s);
    const CmdLevel* deepest = CLI_DB_DeepestLevel(s);
    if (deepest && (deepest->flags & (LVL_GLOBAL | LVL_NEGATED | LVL_NOT_RUN))) node = nullptr;  // enters nothing
    CliSessionState* st = s->state;
    CmdLevel* added = nullptr;
    if (node && (node->flags & CMD_MODE) && node != st->modeNode && CLI_DB_AddLevel(s, 0, &added) == 0) {
        st->modeNode = node;
        return;
    }
    CLI_DB_PrepareLevels(s);
    if (node && node->keyword && std::strcmp(node->keyword, "exit") == 0) CLI_DB_Exit(s, 0);
}

// Runs a line; true when it ran and its action answered no error. A check
// only follows the line's mode change.
bool runOnce(Replay& r, const std::string& line) {
    if (r.refused) {
        moveModes(r.session, line);
        return true;
    }
    CLI_EXT_OutputReset(r.session);
    return lineRan(runLine(r.session, line)) && !answeredError(r);
}

void refuse(Replay& r, const std::string& line) {
    if (r.refused) r.refused->push_back(line);
    if (r.log.take(kReplayRefused))
        qelSyslog(4, "Restore configuration refused, cmd:%s\r\n", shown(r, line).c_str());
    r.result = 1;
}

void fail(Replay& r, const std::string& line) {
    if (r.log.take(kReplayFailed))
        qelSyslog(4, "Restore configuration failed, cmd:%s\r\n", shown(r, line).c_str());
    r.result = 1;
}

// Whether a mode line enters only what the file belongs to: an "olt", "onu"
// or "link" line the owner's own PON, ONU or link.
bool owned(const Replay& r, const ModeLine& m) {
    if (!m.node) return true;
    if (m.node == r.oltMode) return r.owner.pon > 0 && m.number == r.owner.pon;
    if (m.node == r.onuMode) return r.owner.onu > 0 && m.number == r.owner.onu;
    if (m.node == r.linkMode) return r.owner.link > 0 && m.number == r.owner.link;
    return true;
}

// A line of a refused block (its mode line first): refused, the session
// following its modes without running it, until an "exit" leaves the block.
void refuseInBlock(Replay& r, const std::string& line) {
    CliSessionState* st = r.session->state;
    if (r.blockDepth < 0) r.blockDepth = st->modeDepth;
    if (CLI_DB_LineWords(line).empty()) return;
    refuse(r, line);
    moveModes(r.session, line);
    if (st->modeDepth <= r.blockDepth) r.blockDepth = -1;
}

// A line built in place of an older form: judged like any line and run once
// when taken; logged when it runs nothing. True when it ran.
bool runBuilt(Replay& r, const std::string& line) {
    bool vlan = false;
    switch (judge(r, line, vlan)) {
    case Verdict::kEmpty: return true;
    case Verdict::kRefused: refuse(r, line); return false;
    case Verdict::kFaulty: fail(r, line); return false;
    case Verdict::kTaken: break;
    }
    if (runOnce(r, line)) return true;
    fail(r, line);
    return false;
}

bool isAddress(std::string_view word) {
    in_addr a{};
    return inet_pton(AF_INET, std::string(word).c_str(), &a) == 1;
}

// The older form "system ipconfig" address mask gateway: the out-band
// default first when the address is on 192.168.1.0, then the in-band
// address and the gateway; each runs once.
void replayOldIpconfig(Replay& r, const std::string& address, const std::string& mask, const std::string& gateway) {
    in_addr a{}, m{};
    if (inet_pton(AF_INET, address.c_str(), &a) == 1 && inet_pton(AF_INET, mask.c_str(), &m) == 1 &&
        ntohl(a.s_addr & m.s_addr) == 0xC0A80100u)
        runBuilt(r, kOldOutbandLine);
    runBuilt(r, "system ipconfig inband " + address + " " + mask);
    runBuilt(r, "system ipconfig gateway " + gateway);
}

// Replays an older line form, told by its words whatever its blanks; false
// for a line of none. The parts of the line it runs are cut at a word's
// written form (a quoted word with its quotes).
bool replayOlderForm(Replay& r, const std::string& line) {
    const std::vector<CliLineWord> words = CLI_DB_LineWords(line);
    std::vector<std::string_view> w;
    for (const CliLineWord& word : words) w.push_back(word.text(line));
    if (w.size() < 3 || w[0] != "system") return false;
    if (w[1] == "mgmt-vlan") {
        std::string built = "system ipconfig " + line.substr(words[1].start());
        if (built.size() > kBuiltLineMax) built.resize(kBuiltLineMax);
        if (!r.refused) {
            std::printf("%s\r\n", printable_text(built).c_str());
            std::fflush(stdout);
        }
        runBuilt(r, built);
        return true;
    }
    if (w[1] == "ipconfig" && w.size() == 5 && isAddress(w[2]) && isAddress(w[3]) &&
        isAddress(w[4])) {
        replayOldIpconfig(r, std::string(w[2]), std::string(w[3]), std::string(w[4]));
        return true;
    }
    if (w[1] == cliKwOnuTemplateUser && w.size() > 3 && decimal(w[2]) >= 0) {
        // The one-line form: the template's number and one of its commands.
        // The command, read alone, must hold the words it holds in the line:
        // a "#" right behind the number's closing quote would begin a comment.
        const std::size_t end = words[2].end;
        const std::string command = line.substr(end);
        if (CLI_DB_LineWords(command).size() != words.size() - 3) {
            fail(r, line);
            return true;
        }
        if (runBuilt(r, line.substr(0, end))) {
            runBuilt(r, command);
            runBuilt(r, "exit");
        }
        return true;
    }
    return false;
}

// One line of a script, its end removed.
void replayLine(Replay& r, std::string& line) {
    if (r.blockDepth >= 0) {
        refuseInBlock(r, line);
        return;
    }
    std::string_view v = line;
    if (v.starts_with("system user")) return;  // accounts live in the account file
    if (v.starts_with("ctc igmp vlan-list")) line.replace(13, 5, " add ");
    if (replayOlderForm(r, line)) return;
    v = line;
    if (v.starts_with("alarm onuDyingGaspTrap disable")) return;
    bool vlan = false;
    ModeLine mode;
    switch (judge(r, line, vlan, &mode)) {
    case Verdict::kEmpty: return;
    case Verdict::kFaulty: fail(r, line); return;
    case Verdict::kRefused:
        if (mode.node)
            refuseInBlock(r, line);
        else
            refuse(r, line);
        return;
    case Verdict::kTaken:
        if (!owned(r, mode)) {
            refuseInBlock(r, line);
            return;
        }
        break;
    }
    if (vlan && !r.refused) {
        std::uint8_t mode = 1;
        if (kpx_8021Q_vlan_get(&mode) == 0 && mode == 0) kpx_8021Q_vlan_set(1);
    }
    for (int i = 0; i < kTries; ++i)
        if (runOnce(r, line)) return;
    fail(r, line);
}

// Replays a stored file: the runner's result, or -1 when it cannot be opened.
int replayFile(const char* unitPath, const CfgScriptCommands& commands, CfgScriptOwner owner = {}) {
    std::FILE* f = std::fopen(host_path(unitPath).c_str(), "r");
    if (!f) return -1;
    owner.name = unitPath;
    int rc = qelCfgScriptRun(f, commands, owner);
    std::fclose(f);
    return rc;
}

// Reads a script through a replay: every line judged, the taken ones run (or,
// for a check, followed through the modes).
int replayScript(std::FILE* file, const CfgScriptCommands& commands, const CfgScriptOwner& owner,
                 std::vector<std::string>* refused) {
    if (!file) return 1;
    Replay r;
    r.owner = owner;
    r.refused = refused;
    if (CLI_TELNETD_SessionCreate(nullptr, nullptr, nullptr, DB_ExecuteWrite, CLI_SESSION_SCRIPT, "Script",
                                  &r.session) != 0 ||
        !r.session) {
        qelSyslog(2, " Prepare script environment failed!\r\n");
        bool tooLong = false;
        for (std::string line; refused && readLine(file, line, tooLong);) refused->push_back(line);
        return 1;
    }
    CLI_UTIL_SetAccessLevel(r.session, 15);
    // The session's output goes to the replay's room, where each line's
    // answer is read.
    CliOutputControl& out = r.session->state->output;
    out.capture = r.answer.data();
    out.captureCapacity = static_cast<std::int32_t>(kAnswerRoom);
    out.bufferSupplied |= 1;
    for (const char* path : commands.paths)
        if (const CmdNode* node = nodeAt(path)) r.taken.push_back(node);
    r.oltMode = nodeAt("olt");
    r.onuMode = nodeAt("olt onu");
    r.linkMode = nodeAt("olt onu link");
    std::string line;
    bool tooLong = false;
    for (int number = 1; readLine(file, line, tooLong); ++number) {
        if (tooLong) {
            if (r.log.take(kReplayTooLong))
                qelSyslog(4, "Restore configuration refused, line %d is longer than %d characters%s\r\n", number,
                          CFG_SCRIPT_LINE_MAX, fileOf(r).c_str());
            if (refused) refused->push_back(line);
            r.result = 1;
            continue;
        }
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (hasControl(line)) {
            if (r.log.take(kReplayControl))
                qelSyslog(4, "Restore configuration refused, line %d holds a control character%s\r\n", number,
                          fileOf(r).c_str());
            if (refused) refused->push_back(line);
            r.result = 1;
            continue;
        }
        replayLine(r, line);
    }
    if (int n = r.log.unlogged())
        qelSyslog(4, "Restore configuration: %d more lines failed or were refused%s\r\n", n, fileOf(r).c_str());
    CLI_TASK_Cleanup(r.session);
    return r.result;
}

}  // namespace

int qelCfgScriptRun(std::FILE* file, const CfgScriptCommands& commands, const CfgScriptOwner& owner) {
    return replayScript(file, commands, owner, nullptr);
}

std::vector<std::string> qelCfgScriptCheck(std::string_view text, const CfgScriptCommands& commands,
                                           const CfgScriptOwner& owner) {
    std::vector<std::string> refused;
    std::string copy(text);
    std::FILE* f = copy.empty() ? nullptr : fmemopen(copy.data(), copy.size(), "r");
    if (f) {
        replayScript(f, commands, owner, &refused);
        std::fclose(f);
    }
    return refused;
}

int qelSwitchRestore() {
    qelonuTempCfgInit();
    int rc = replayFile(CFG_SW_FILE, kCfgSwitchCommands);
    if (rc < 0) return 1;
    if (rc == 1) qelSyslog(5, "(%s) Restore system configurations failed...", "qelSwitchRestore");
    return 0;
}

int qelOltAuthRestore() {
    int rc = replayFile(CFG_AUTH_FILE, kCfgAuthCommands);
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
    int rc = replayFile(path, kCfgOltCommands, {.pon = pon});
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
    int rc = replayFile(path, kCfgLinkCommands, {.pon = pon, .onu = onu, .link = link});
    if (rc < 0) return 1;
    if (rc == 1) qelSyslog(5, "link(%d-%d-%d-%d) restore cfg error.", slot, pon, onu, link);
    return 0;
}
