// The CLI engine: tree access, typed values, session environments, the parser
// and executor, prompts and modes, output, the line editor, completion, help
// and history. Front ends (telnet, console, script runner) build on these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/engine/cli_types.h"

// ---------------------------------------------------------------- tree and access
int CLI_ACCESS_Allowed(std::uint32_t required, std::uint32_t held);
const CmdNode* CLI_DB_GetRootNode();
// The tree the engine works on: the system's mRootCmdNode unless replaced
// (tests put a small tree of their own here; none restores the system's).
void CLI_DB_SetRootNode(const CmdNode* root);
const CmdNode* CLI_DB_GetCommandNode(CliSession* session);
const CmdNode* CLI_DB_GetParentNode(CliSession* session, const CmdNode* node);
const HandlerEntry* CLI_DB_CurrentHandler(CliSession* session);
int CLI_DB_ParamAccess(CliSession* session, const ParamNode* param);
int CLI_DB_IsNoCommand(const CmdLevel* level);
const char* CONVERT_GetDTName(int code);
const char* CONVERT_GetDTProtoType(int code);
int CLI_DB_RetrieveParam(CmdLevel* level, const char* name, std::uint32_t id, ParsedParam** out);

// ---------------------------------------------------------------- typed values
extern const ParamInfo mAccessInfo;
int CONVERT_Core(const char* text, void* out, int type, int store);
int CONVERT_StrTo(const char* text, void* out, int type);
int CONVERT_Valid(const char* text, int type);
int CONVERT_StrTypeTo(const char* text, void* out, const ParamInfo* info);
int CONVERT_Validate(CliSession* session, const char* text, const ParamInfo* info, int report);
int CONVERT_ToStr(const void* value, char* buffer, int type);
int CONVERT_EnumStr(const ParamInfo* info, char* out, int room, const char* separator);
int CONVERT_ListToStr(std::uint32_t bits, char* out, const ParamInfo* info);
// The whole text of an enumeration's names, and of a list's names for the bits.
std::string CONVERT_EnumText(const ParamInfo* info, const char* separator);
std::string CONVERT_ListText(std::uint32_t bits, const ParamInfo* info);
int CONVERT_AccessToStr(std::uint32_t word, char* out, const ParamInfo* info);
int CONVERT_GetEnumCount(const ParamInfo* info);
int VALID_GetStringType(const char* constraint);
int VALID_Length(const char* text, const char* constraint);
int VALID_String(const char* text, const char* constraint);
const ParamInfo* CONVERT_TypeToInfo(int type);
int CLI_CONVERT_Suffix(const ParamInfo* info, const char* key, int* position, int* length);
void CLI_DB_AppendErrorText(CliSession* session, const char* text, int length);

// ---------------------------------------------------------------- environment
using CliCustomConstruct = int (*)(CliSession* session, void** place);
using CliCustomDestruct = void (*)(void* data);
int ENVIRONMENT_Construct(int socket, CliSession** out);
void ENVIRONMENT_SetUpCustomVectors(CliCustomConstruct construct, CliCustomDestruct destruct);
int ENVIRONMENT_Destruct(CliSession** holder);
void* ENVIRONMENT_GetPointerToCustomData(CliSession* session);
void ENVIRONMENT_SetPostInvalid(CliSession* session);
int CLI_DB_EnvironmentCreate(CliSession** out, TelnetChannel* channel);
int CLI_DB_EnvironmentReset(CliSession* session);
int CLI_DB_EnvironmentDestroy(CliSession* session);
int CLI_DB_AddLevel(CliSession* session, int continuation, CmdLevel** out);
void CLI_DB_PrepareLevels(CliSession* session);
// The first level of the line being worked on (depth equal to the mode depth).
CmdLevel* CLI_DB_WorkingLevel(CliSession* session);
CmdLevel* CLI_DB_DeepestLevel(CliSession* session);

// Session set-up shared by every kind of session: environment, reset, prompt,
// the init callback and the state's fields; the session is not listed.
// A front end then reads lines with CLI_EXT_ReadCmd, runs them with
// CLI_DB_Process_CLI, reports results with CLI_DB_ReportError and ends the
// session with CLI_DB_SessionTeardown. A script session (no receive
// callback, DB_ExecuteWrite as send) runs lines with CLI_DB_ExecuteCommand
// and may use the pool's reserve.
struct CliSessionSetup {
    TelnetChannel* channel;
    CliInitFn init;
    CliRecvFn recv;
    CliSendFn send;
    std::int32_t type;
    const char* name;
    std::int32_t idleTimeout;
};
int CLI_DB_SessionSetup(const CliSessionSetup& setup, CliSession** out);
// Tears a session down under the session lock.
int CLI_DB_SessionTeardown(CliSession* session);
// The lock that session teardown takes; threads that write into sessions they
// do not own (log copies, broadcasts) hold it while they do.
void CLI_SESSION_Lock();
void CLI_SESSION_Unlock();
// Sets the pool's reserve to what one script session needs.
void CLI_DB_PoolReserveInit();

// ---------------------------------------------------------------- parser
// A word of a command line: its text is the `length` characters from `at`,
// without its quotes; its written form runs from start() to `end`, behind
// the closing quote of a quoted word.
struct CliLineWord {
    std::size_t at = 0;
    std::size_t length = 0;
    std::size_t end = 0;
    bool quoted = false;
    std::size_t start() const { return quoted ? at - 1 : at; }
    std::string_view text(std::string_view line) const { return line.substr(at, length); }
    std::string_view written(std::string_view line) const {
        return line.substr(start(), end - start());
    }
};
// The one splitter of command lines, for every reader (parser, help,
// completion, the mask check, the replay): the word from `pos` on, which it
// moves behind the word; false when the line holds no more words. Space, CR,
// LF and NUL separate words, tab does not. A word beginning with a double or
// single quote runs to the same quote or the line's end; the character
// behind a closing quote begins the next word. A "#" at the line's start or
// behind a separator begins a comment, which runs to the line's end; in a
// word it is an ordinary character.
bool CLI_DB_NextWord(std::string_view line, std::size_t& pos, CliLineWord& word);
std::vector<CliLineWord> CLI_DB_LineWords(std::string_view line);
int CLI_DB_SetCommand(CliSession* session, const char* text, int length);
int CLI_DB_ParseCmdString(CliSession* session);
int CLI_DB_Parameterize(CliSession* session);
int CLI_DB_BuildParamList(CliSession* session, int check);
int CLI_DB_UnnamedMatcher(CliSession* session, int abbreviate);
const char* CLI_DB_LastToken(CliSession* session);
const char* DB_GetTokenStr(CliSession* session);
const ParamNode* CLI_DB_IncompleteParam(CliSession* session);
int CLI_DB_GetParamCount(CliSession* session);
const ParamNode* CLI_DB_OrderedParam(CliSession* session, int index);
int CLI_DB_IsAssigned(CliSession* session, const ParamNode* param);
int CLI_DB_ParamRequired(CliSession* session, const ParamNode* param);
int CLI_DB_ParamPossible(CliSession* session, const CmdNode* node, const ParamNode* param);
int CLI_DB_CommandComplete(CliSession* session);
const char* CLI_DB_FullEnum(const ParamNode* param, const char* text);
void CLI_DB_AddPossibility(CliSession* session, const char* word);
void CLI_DB_ClearPossibilities(CliSession* session);

// ---------------------------------------------------------------- executor
struct ErrorEntry {
    std::uint32_t flags;
    std::int32_t code;
    const char* text;
};
constexpr std::uint32_t ERR_REEDIT = 0x1;
constexpr std::uint32_t ERR_NO_DETAIL = 0x2;
extern const ErrorEntry gErrorTable[];
extern const int gErrorTableCount;
int CLI_TASK_EvalError(int code, const char** text);
int CLI_DB_ExecuteCommand(CliSession* session, const char* text);
int CLI_DB_Process_CLI(CliSession* session);
int CLI_DB_QueueHandler(CliSession* session, const HandlerEntry* entry, int ignored, int fourth);
int CLI_DB_Exit(CliSession* session, int all);
int CLI_DB_InitTasks();
void CLI_DB_FreeTasks();
void CLI_DB_ErrorLine(CliSession* session);
void CLI_DB_ShowInput(CliSession* session);
int DB_ExecuteWrite(CliSession* session, const char* text, int length);
// The session loop's error report for a line's result (caret or re-edit form);
// returns 1 when the line was given back for editing.
int CLI_DB_ReportError(CliSession* session, int code);

// ---------------------------------------------------------------- completion and display
int CLI_DB_ExpandToken(CliSession* session, int insert, int key);
int CLI_DB_Possibilities(CliSession* session);
void CLI_DB_ShowCommand(CliSession* session, const CmdNode* node);
void CLI_DB_PrintParam(CliSession* session, const ParamNode* param, int optional);
void CLI_DB_PrintType(CliSession* session, const ParamNode* param);
int CLI_DB_ShowTree(CliSession* session, const CmdNode* node, int depth, std::uint32_t branches,
                    int syntax);

// ---------------------------------------------------------------- prompt and modes
// Mode keywords: the tree's mode nodes carry these very text objects, which
// the mode table compares by identity.
inline constexpr char cliKwEnable[] = "enable";
inline constexpr char cliKwTerminal[] = "terminal";
inline constexpr char cliKwDiagnose[] = "diagnose";
inline constexpr char cliKwManufacture[] = "manufacture";
inline constexpr char cliKwAcl[] = "acl";
inline constexpr char cliKwBtv[] = "btv";
inline constexpr char cliKwGigabitEthernet[] = "gigabit-ethernet";
inline constexpr char cliKwPon[] = "pon";
inline constexpr char cliKwOlt[] = "olt";
inline constexpr char cliKwOnu[] = "onu";
inline constexpr char cliKwLink[] = "link";
inline constexpr char cliKwPots[] = "pots";
inline constexpr char cliKwUni[] = "uni";
inline constexpr char cliKwSwport[] = "swport";
inline constexpr char cliKwOnuTemplateUser[] = "onu-template-config-user";
inline constexpr char cliKwTrunk[] = "trunk";
inline constexpr char cliKwVlan[] = "vlan";
inline constexpr char cliKwMulticastVlan[] = "multicast-vlan";

enum : int {
    CLI_MODE_ROOT = 0,
    CLI_MODE_ENABLE = 1,
    CLI_MODE_TERMINAL = 2,
    CLI_MODE_DIAGNOSE = 3,
    CLI_MODE_MANUFACTURE = 4,
    CLI_MODE_ACL = 5,
    CLI_MODE_BTV = 6,
    CLI_MODE_GE = 7,
    CLI_MODE_PON = 8,
    CLI_MODE_OLT = 9,
    CLI_MODE_ONU = 10,
    CLI_MODE_LINK = 11,
    CLI_MODE_POTS = 12,
    CLI_MODE_UNI = 13,
    CLI_MODE_SWPORT = 14,
    CLI_MODE_TEMPLATE = 15,
    CLI_MODE_TRUNK = 16,
    CLI_MODE_VLAN = 17,
    CLI_MODE_MVLAN = 18,
    CLI_MODE_NONE = 19,
};

int cliEnvCustomConstruct(CliSession* session, void** place);
void cliEnvCustomDestruct(void* data);
int cliEnvCurMode(CliSession* session);
int cliEnvPreMode(CliSession* session);
void cliEnvPromptUpdate(CliSession* session, char* modeText, int room, char* tail);
int CLI_TASK_Gethostname(char* out, int room);
void CLI_UTIL_UpdatePrompt(CliSession* session);
void CLI_UTIL_SetPromptTail(CliSession* session, const char* tail);
void CLI_UTIL_MarkPrompt(CliSession* session, int print);
int CLI_ReplaceMarkData(CliSession* session, const char* text, char* out, int room);
void CLI_TASK_PrintPrompt(CliSession* session);
int CLI_UTIL_Init(CliSession* session);
int CLI_UTIL_SetAccessLevel(CliSession* session, int level);
int str2IfNum(char* text, std::uint8_t* out, int kind);

// ---------------------------------------------------------------- output
int CLI_EXT_Write(CliSession* session, const char* text, int length);
int CLI_EXT_WriteStr(CliSession* session, const char* text);
int CLI_EXT_WriteStrLine(CliSession* session, const char* text);
void CLI_EXT_PrintString(CliSession* session, const char* text, int width, char fill);
int CLI_EXT_Put(CliSession* session, const char* bytes, int length);
int CLI_EXT_PutStr(CliSession* session, const char* text);
int CLI_EXT_PutStrLine(CliSession* session, const char* text);
int CLI_EXT_Gets(CliSession* session, char* answer, int size, int* typed, int echo);
// Writes the question without a line end and reads the reply: true only for
// exactly "y" (a session without input answers no).
bool qelCliConfirm(CliSession* session, const char* question);
void CLI_EXT_OutputReset(CliSession* session);
void CLI_EXT_FreeOutput(CliSession* session);
void CLI_EXT_EnablePrint(CliSession* session, int on);
void CLI_EXT_SetWidth(CliSession* session, int columns);
void CLI_EXT_SetHeight(CliSession* session, int lines);
void CLI_EXT_GetScreenCoord(CliSession* session, int* column, int* row);
void CLI_EXT_PageWait(CliSession* session);
// Clears the screen (ESC "[2J").
int CLI_CMD_Clear(CliSession* session);

// ---------------------------------------------------------------- line editor
// One key byte through a key reader (the editor's and the pager's rule). A
// key byte ESC opens a sequence (the caller sets ED_ESC); "[" then parameter
// and intermediate bytes (0x20-0x3F) up to a final byte (0x40-0x7E), or "O"
// and one byte, complete it, in at most CLI_ESC_SEQ_MAX bytes. A byte
// outside 0x20-0x7E ends a sequence unfinished and is a key of its own.
enum CliKeyStep {
    KEY_BYTE,       // a key of its own, outside any sequence
    KEY_AFTER_ESC,  // a key of its own behind a lone ESC: it opened no sequence
    KEY_TAKEN,      // taken into the sequence being read
    KEY_SEQUENCE,   // the final byte: the reader holds the sequence's intro and parameters
    KEY_CUT,        // the sequence reached its longest with no final byte: it ends here
    KEY_ENDED,      // ended the sequence unfinished; a key of its own
};
CliKeyStep CLI_EXT_KeyStep(CliKeyReader* reader, unsigned char byte);
int CLI_EXT_ReadCmd(CliSession* session, int mode);
int CLI_EXT_ParseInput(CliSession* session, const unsigned char* keys, int count, int mode);
void CLI_EXT_CommandLineInit(CliSession* session);
void CLI_EXT_LocalEcho(CliSession* session, int on);
void CLI_EXT_InsertText(CliSession* session, const char* text, int count);
void CLI_EXT_DeleteChar(CliSession* session);
void CLI_EXT_DeleteText(CliSession* session, int position, int count);
int CLI_EXT_GetPriorChar(CliSession* session);
void CLI_EXT_SetCursor(CliSession* session, int index);
void CLI_EXT_MoveCursor(CliSession* session, int delta);
void CLI_EXT_LineStart(CliSession* session);
void CLI_EXT_LineEnd(CliSession* session);
void CLI_EXT_EraseLine(CliSession* session);
void CLI_EXT_WordNext(CliSession* session);
void CLI_EXT_WordChangeCase(CliSession* session, int upper);
void CLI_EXT_Redraw(CliSession* session, int delta, int count);
// Where the typed line's words ran together: the place of the first control
// byte the editor dropped with text either side of it; -1 none.
int CLI_EXT_ControlJoin(const CliSessionState* state);

// ---------------------------------------------------------------- help
int CLI_HELP_RetrieveHelp(CliSession* session, const CmdNode* node, int flag);
int CLI_HELP_PrintLabel(CliSession* session, const CmdNode* node, const char* label,
                        const char* marker);
void CLI_HELP_NodeHandler(CliSession* session, const CmdNode* node);
int CLI_HELP_ListCommands(CliSession* session, const CmdNode* node, const char* filter, int global,
                          int shown);
int CLI_HELP_ParamHelp(CliSession* session, const CmdNode* node, const ParamNode* param, int shown);
void CLI_HELP_InitVars(CliSession* session);

// ---------------------------------------------------------------- history
int CLI_HIST_InitHistInfo(CliSession* session);
void CLI_HIST_AddHistLine(CliSession* session);
void CLI_HIST_Scroll(CliSession* session, int direction);
int CLI_HIST_DispHistBuff(CliSession* session);
int CLI_HIST_ExecHistory(CliSession* session);

// ---------------------------------------------------------------- accounts
// Loads the user accounts (start-up).
void CLI_USER_load();
