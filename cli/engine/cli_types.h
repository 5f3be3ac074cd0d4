// Records of the CLI engine: the command tree, the session environment, the
// parse records, output control and history. Everything a command handler, a
// front end or a tree table needs to name.
#pragma once

#include <cstdint>

#include "system/account.h"

struct SettingRule;

struct CliSession;
struct CliSessionState;
struct CmdLevel;
struct CmdNode;
struct ParamNode;
struct ParamInfo;

// ---------------------------------------------------------------- result codes
enum : int {
    CLI_OK = 0,
    CLI_NO_RESULT = 40960,
    CLI_VALUEMARK_NONE = 41202,
    CLI_HELP_SHOWN = 41203,
    CLI_CTRL_Z = 41206,
    CLI_ENTER = 41207,
    CLI_LINE_DONE = 41208,
    CLI_EXIT_ALL = 41213,
    CLI_EXIT_MODE = 41214,
    CLI_LOGOUT = 41215,

    CLI_ERR_EMPTY = -101,
    CLI_ERR_NOT_FOUND = -102,
    CLI_ERR_ACCESS = -103,
    CLI_ERR_INVALID = -105,
    CLI_ERR_THREAD = -106,
    CLI_ERR_MISSING_ARG = -107,
    CLI_ERR_AMBIG_DATA = -108,
    CLI_ERR_VALUEMARK = -111,
    CLI_ERR_RANGE = -112,
    CLI_ERR_BAD_DIRECTORY = -113,
    CLI_ERR_FILE_NOT_FOUND = -109,
    CLI_ERR_BAD_CHAR = -401,
    CLI_ERR_OVERFLOW = -402,
    CLI_ERR_UNDERFLOW = -403,
    CLI_ERR_TOO_LONG = -404,
    CLI_ERR_NO_MEMORY = -1001,

    CLI_ERR_RECV = -10001,
    CLI_ERR_LOGIN_REFUSED = -10002,
    CLI_ERR_LOGIN_NOLINE = -10003,
    CLI_ERR_IDLE = -10004,
    CLI_ERR_CLOSED = -10005,
    CLI_ERR_INVALID_PARAM = -10007,
    CLI_ERR_INVALID_VALUE = -10008,
    CLI_ERR_NO_NOT_APPLICABLE = -10009,
    CLI_ERR_TOO_MANY = -10010,
    CLI_ERR_EVENT_NOT_FOUND = -10014,
    CLI_ERR_COMMAND_AS_ARG = -10017,
    CLI_ERR_AMBIG_PARAM = -10018,
    CLI_ERR_QUIET_10019 = -10019,  // rows without a text: "Bad command"
    CLI_ERR_MISSING_PARAM = -10020,
    CLI_ERR_MISSING_DATA = -10021,
    CLI_ERR_SILENT = -10024,
    CLI_ERR_BAD_COMMAND = -10025,
    CLI_ERR_INCOMPLETE = -10026,
    CLI_ERR_UNKNOWN_USER = -10027,
    CLI_ERR_AMBIG_COMMAND = -10028,
    CLI_ERR_NO_HELP = -10029,
    CLI_ERR_QUIET_10030 = -10030,
    CLI_ERR_QUIET_10031 = -10031,
    CLI_ERR_CHAINING = -10032,
    CLI_ERR_NEEDS_NO = -10033,
    CLI_ERR_ALIAS_FULL = -10034,
    CLI_ERR_SECRET_MASK = -10035,     // a typed or recalled line gives the mask as a secret
    CLI_ERR_CONTROL_JOINED = -10036,  // a typed line's words ran together at a dropped control byte
};

// ---------------------------------------------------------------- access word
// CLI_ACCESS_LEVEL_MASK and the flag bits are the account store's
// (system/account.h).

// ---------------------------------------------------------------- data types
enum : std::uint8_t {
    DT_MACRO = 0,
    DT_STRING = 1,
    DT_IPADDR = 2,
    DT_INT = 3,
    DT_CHAR = 4,
    DT_SHORT = 5,
    DT_LONG = 6,
    DT_UINT = 7,
    DT_UCHAR = 8,
    DT_USHORT = 9,
    DT_ULONG = 10,
    DT_VOID = 11,
    DT_INVALID = 12,
    DT_MACADDR = 13,
    DT_ENUM = 14,
    DT_LIST = 15,
    DT_ABSOLUTE = 16,
    DT_NULL = 17,
    DT_ACCESS = 18,
};

// ---------------------------------------------------------------- tree records
using CmdHandler = int (*)(CliSession* session, CmdLevel* level, void* capture, int reserved);
using CmdHelpHandler = int (*)(CliSession* session, const CmdNode* node, int reserved);
using ParamHelpHandler = void (*)(CliSession* session, const CmdNode* node, const ParamNode* param,
                                  const char* marker);
using ParamValidator = int (*)(CliSession* session, const char* text, const ParamInfo* info,
                               int report);

// Command node flags.
constexpr std::uint32_t CMD_NEGATABLE = 0x1;
constexpr std::uint32_t CMD_MODE = 0x2;
constexpr std::uint32_t CMD_GLOBAL = 0x4;
constexpr std::uint32_t CMD_PATH = 0x8;
constexpr std::uint32_t CMD_SERIAL = 0x40;

// Parameter node flags.
constexpr std::uint32_t PARAM_POSITIONAL = 0x2;
// Handler parameter flags.
constexpr std::uint32_t HPARAM_REQUIRED = 0x1;
// Handler entry flags.
constexpr std::uint32_t HANDLER_NEGATED = 0x1;

struct EnumEntry {
    const char* name;
    std::uint32_t value;
};

struct ParamInfo {
    const char* help;
    ParamHelpHandler helpHandler;
    std::uint8_t type;
    const char* constraint;
    std::uint32_t access;
    const char* defaultValue;
    ParamValidator validate;
    const EnumEntry* enumeration;
    const SettingRule* rule = nullptr;  // the setting's rule the value is checked by
};

struct ParamNode {
    const char* name;
    std::uint8_t type;
    std::uint32_t id;
    std::uint32_t flags;
    const ParamInfo* info;
};

struct HandlerParam {
    std::uint32_t id;
    std::uint32_t flags;
};

struct HandlerEntry {
    std::uint32_t flags;
    CmdHandler handler;
    std::uint32_t paramCount;
    const HandlerParam* params;
};

struct CmdNode {
    const char* keyword;
    const char* help;
    CmdHelpHandler helpHandler;
    std::uint32_t flags;
    const char* modeText;
    std::uint32_t access;
    std::int16_t childCount;
    const CmdNode* children;
    std::int16_t paramCount;
    const ParamNode* params;
    std::int16_t handlerCount;
    const HandlerEntry* handlers;
};

// ---------------------------------------------------------------- parse records
constexpr int CLI_MAX_VALUES = 16;
constexpr int CLI_MAX_TOKENS = 32;
constexpr int CLI_LINE_CAPACITY = 256;
constexpr int CLI_MAX_POSSIBILITIES = 20;

// ParsedParam flags.
constexpr std::uint32_t PP_NAMED_BY_HANDLER = 0x8;
constexpr std::uint32_t PP_DEFAULT = 0x10;

struct ParsedParam {
    const char* value;
    std::uint32_t flags;
    std::int32_t column;
    const ParamNode* param;
};

// Token kinds.
enum : std::int32_t {
    TOK_NONE = 0,
    TOK_NEGATION = 1,
    TOK_COMMAND = 2,
    TOK_PARAM_NAME = 3,
    TOK_FLAG = 4,
    TOK_VALUE = 5,
};

struct CmdToken {
    char* text;
    std::uint16_t length;
    std::int16_t column;
    const void* object;
    std::int32_t kind;
    std::int32_t quoted;
};

// ParseWork flags.
constexpr std::uint32_t PW_COMMAND_MATCHED = 0x2;
constexpr std::uint32_t PW_NO_GLOBALS = 0x4;
constexpr std::uint32_t PW_FIRST_TO_COME = 0x8;
constexpr std::uint32_t PW_BRANCH_SAVED = 0x10;
constexpr std::uint32_t PW_REMATCH_MODE = 0x20;
constexpr std::uint32_t PW_HAS_PATH = 0x40;
constexpr std::uint32_t PW_BRANCH_USED = 0x80;
constexpr std::uint32_t PW_NEGATION = 0x100;
constexpr std::uint32_t PW_CLOSED = 0x1000;  // a foreign mode node closed the line for command words

struct ParseWork {
    std::int32_t cursor;
    std::int32_t tokenCount;
    std::uint32_t flags;
    std::int32_t branchCursor;
    std::int32_t paramPos;
    std::int16_t levelValues;
    std::int16_t lineValues;
    CmdLevel* level;
    const CmdNode* currentNode;
    const CmdNode* branchNode;
    CmdToken tokens[CLI_MAX_TOKENS];
    char line[CLI_LINE_CAPACITY + 1];
};

// CmdLevel flags.
constexpr std::uint32_t LVL_NEGATED = 0x1;
constexpr std::uint32_t LVL_GLOBAL = 0x4;
constexpr std::uint32_t LVL_NOT_RUN = 0x10;
constexpr std::uint32_t LVL_CONTINUATION = 0x20;

struct CmdLevel {
    CmdLevel* previous;
    CmdLevel* next;
    const HandlerEntry* handler;
    const CmdNode* node;
    std::int32_t depth;
    std::uint32_t flags;
    std::int32_t valueCount;
    ParsedParam values[CLI_MAX_VALUES];
    ParseWork* parseWork;
};

// ---------------------------------------------------------------- session records
using CliSendFn = int (*)(CliSession* session, const char* bytes, int length);
using CliRecvFn = int (*)(CliSession* session, unsigned char* key);
using CliInitFn = int (*)(CliSession* session);
using CliParamMatcher = int (*)(CliSession* session, int abbreviate);

// Session state flags.
constexpr std::uint32_t SF_REBUILD_PROMPT = 0x1;
constexpr std::uint32_t SF_ECHO = 0x2;
constexpr std::uint32_t SF_ENTER_MODES = 0x4;
constexpr std::uint32_t SF_OUTPUT_ABORTED = 0x80;
constexpr std::uint32_t SF_REEDIT = 0x200;
constexpr std::uint32_t SF_HARD_WRAP = 0x400;
constexpr std::uint32_t SF_CALLER_PROMPT = 0x1000;
constexpr std::uint32_t SF_READING = 0x2000;
constexpr std::uint32_t SF_KILL = 0x8000;
constexpr std::uint32_t SF_PAGING = 0x10000;
constexpr std::uint32_t SF_KEEP_LINE = 0x400000;
constexpr std::uint32_t SF_VALUEMARK_PROMPT = 0x2000000;
constexpr std::uint32_t SF_UNNAMED_ORDER = 0x8000000;
constexpr std::uint32_t SF_IDLE_WARNED = 0x20000000;
constexpr std::uint32_t SF_ERROR_DETAIL = 0x40000000;

// Help switches (second flags word).
constexpr std::uint32_t HS_SHOW_EXECUTABLE = 0x8;
constexpr std::uint32_t HS_HANGING_INDENTS = 0x8000;
constexpr std::uint32_t HS_FIXED_LABEL = 0x10000;

// Session types.
enum : std::int32_t { CLI_SESSION_TELNET = 1, CLI_SESSION_CONSOLE = 2, CLI_SESSION_SCRIPT = 4 };

struct CliHelpVars {
    std::int32_t width;
    std::uint32_t leader;
    const char* title;
    const char* labelPrefix;
    const char* nodeDelimiter;
    const char* delimiter;
    const char* quote;
    const char* unquote;
};

constexpr int CLI_HISTORY_CAPACITY = 30;

struct CliHistory {
    std::int32_t newest;
    std::int32_t capacity;
    std::int32_t scrollPos;
    std::int32_t total;
    char saved[CLI_LINE_CAPACITY];
    char* ring;
};

struct CliOutputControl {
    std::uint32_t bufferSupplied;
    std::int32_t indentColumn;
    std::int32_t pageHeight;
    std::int32_t pageWidth;
    std::int32_t captureCapacity;
    std::int32_t capturePos;
    std::int32_t captureLength;
    std::int32_t lineCount;
    char* capture;
};

// One negotiated telnet option (RFC 1143 states).
struct TelnetOption {
    std::uint8_t option;
    std::int8_t want;
    std::uint8_t count;
    std::uint8_t state;
    std::uint8_t queue;
};
constexpr int CLI_TELNET_OPTIONS = 32;

struct TelnetReceive {
    std::uint8_t parserState;
    std::uint8_t sbOption;
    std::int32_t sbLength;
    std::uint8_t sbBuffer[40];
    bool outputHeld;  // TCP_CORK set: the session's answer is being written
};

// The key reader of the line editor and the pager: the escape state it is
// in between bytes, and the most bytes an escape sequence holds (ESC, "[",
// the parameter bytes and the final byte).
constexpr std::int32_t ED_NORMAL = 1;
constexpr std::int32_t ED_ESC = 2;         // after ESC
constexpr std::int32_t ED_CSI = 3;         // after ESC "["
constexpr std::int32_t ED_SS3 = 4;         // after ESC "O"
constexpr std::int32_t ED_CSI_PARAMS = 5;  // ESC "[" and parameter bytes
constexpr int CLI_ESC_SEQ_MAX = 16;

struct CliKeyReader {
    std::int32_t state;  // ED_NORMAL ... ED_CSI_PARAMS
    char intro;          // "[" or "O": the sequence being read
    // The parameter and intermediate bytes of the sequence being read.
    char params[CLI_ESC_SEQ_MAX - 2];
    std::int8_t paramLength;
};

constexpr int CLI_PROMPT_SIZE = 64;
constexpr int CLI_NAME_SIZE = 16;
constexpr int CLI_DETAIL_SIZE = 64;

// The record that ties a session to its connection.
struct TelnetChannel {
    std::int32_t socket;
    std::int32_t inUse;
    std::uint32_t state;  // 0 opening, 3 active, 5 closed
    std::int32_t slot;
    CliSession* session;
};

struct CliSessionState {
    std::uint32_t flags;
    std::uint32_t helpSwitches;
    CliHelpVars helpVars;
    std::int32_t modeDepth;
    const CmdNode* modeNode;
    const CmdNode* executingNode;
    CmdLevel* levels;
    TelnetChannel* channel;
    std::int32_t lastInputTime;
    char userName[CLI_NAME_SIZE + 1];
    char prompt[CLI_PROMPT_SIZE + 1];
    char promptTail[8];
    std::int16_t promptLength;
    CliHistory history;
    std::int16_t lineLength;
    std::int16_t cursor;
    // 1 + where the first control byte the editor dropped fell between
    // typed text (its words ran together there); 0 none.
    std::int16_t controlAt;
    std::int16_t column;
    std::int16_t row;
    std::int32_t lineCapacity;
    char* line;
    std::int32_t errorDetailLength;
    char errorDetail[CLI_DETAIL_SIZE + 1];
    const char* possibilities[CLI_MAX_POSSIBILITIES];
    TelnetOption telnetOptions[CLI_TELNET_OPTIONS];
    std::int32_t sessionType;
    std::int32_t idleTimeout;
    CliSendFn send;
    CliRecvFn recv;
    TelnetReceive telnet;
    char sessionName[CLI_NAME_SIZE + 1];
    std::int16_t screenWidth;
    std::int16_t screenHeight;
    std::int32_t errorColumn;
    CliOutputControl output;
    CliKeyReader editorKeys;  // the editor's state between keys
    CliParamMatcher paramMatcher;
};

struct ListNode;
struct CliCache;


struct CliSession {
    ListNode* objectList;
    CliCache* objectCache;
    std::uint32_t access;
    std::int32_t socket;
    std::uint32_t clientAddr;
    std::int32_t postValid;
    void* customData;
    CliSessionState* state;
    std::int64_t loginSec;
    std::int64_t loginUsec;
};

// ModeData: six bytes of mode position per session.
constexpr int CLI_MODEDATA_SIZE = 6;
