// Configuration scripts: the stored configuration files are CLI command text,
// one command per line ended by CR LF, replayed in a hidden session at
// start-up, at ONU link-up and on request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CliSession;

// The stored files.
inline constexpr char CFG_SW_FILE[] = "/mnt/sw.cfg";
inline constexpr char CFG_AUTH_FILE[] = "/mnt/auth.cfg";
inline constexpr char CFG_OLT_FILE[] = "/mnt/olt-%d-%d.cfg";            // slot, PON (1-based)
inline constexpr char CFG_LINK_FILE[] = "/mnt/link-%d-%d-%d-%d.cfg";    // slot, PON, ONU, link (1-based)

// What a configuration writer writes: the stored file. (The running shows
// take the writers' text in memory.)
enum CfgSaveTarget : int { CFG_SAVE_STORED = 1 };

// The longest line a script may hold, its CR LF included.
constexpr int CFG_SCRIPT_LINE_MAX = 255;

// The commands a file's replay takes: keyword paths from the root through the
// mode lines the file opens ("swport pvid"). A path takes its command and the
// longer forms of it typed on one line ("rstp port" takes "rstp port ge1
// edgecfg edge"); the commands are told by the parsed line, whatever blanks
// or abbreviations it is written with.
struct CfgScriptCommands {
    std::span<const char* const> paths;
};
// Each stored file's: the commands its writer writes.
extern const CfgScriptCommands kCfgSwitchCommands;
extern const CfgScriptCommands kCfgAuthCommands;
extern const CfgScriptCommands kCfgOltCommands;
extern const CfgScriptCommands kCfgLinkCommands;

// What a stored file belongs to: the PON, ONU and link (1-based) its lines
// may enter, 0 for none, and its name, which follows each line its replay
// logs. A line entering another PON, ONU or link ("olt 3" in olt-1-1.cfg,
// any "olt" line in sw.cfg) is refused with everything up to its "exit".
struct CfgScriptOwner {
    const char* name = nullptr;
    int pon = 0;
    int onu = 0;
    int link = 0;
};

// Replays an open script line by line in a session of its own (access level
// 15, output kept in the session). A line whose command is not one of
// `commands` is refused and logged; so is a mode line of none of the owner's
// PON, ONU and link, with the lines up to its "exit"; a line that fails (its
// command's error result, or an action that answers with an error text) is
// tried three times, then logged. Returns 0 when every line ran; 1 when a
// line failed or was refused, when the session could not be created, or
// without a file.
int qelCfgScriptRun(std::FILE* file, const CfgScriptCommands& commands, const CfgScriptOwner& owner = {});
// Judges a script's lines as its replay would, running none: mode lines and
// exits move between the modes as they would. The lines the replay would
// refuse (all of them without a session), logged as the replay would log
// them; a command of the file with words it does not take is logged as
// failed, not listed.
std::vector<std::string> qelCfgScriptCheck(std::string_view text, const CfgScriptCommands& commands,
                                           const CfgScriptOwner& owner = {});

// Resets the ONU templates, then replays /mnt/sw.cfg. 0 when replayed (failed
// lines are logged), 1 when the file does not exist.
int qelSwitchRestore();
// Replays /mnt/auth.cfg: 0 when replayed, 1 when it does not exist.
int qelOltAuthRestore();
// Replays the file of slot 1 and a PON (1-4), reporting to the session or,
// without one, to the log. 0 when replayed or missing; 1 for bad arguments or
// a slot that is not present.
int qelCliOltCfgRestore(CliSession* session, std::uint8_t slot, std::uint8_t pon);
// Replays a link's file (all 1-based): 0 when replayed; 1 when the link is not
// up or the file does not exist.
int qelCliLinkCfgRestore(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t link);
