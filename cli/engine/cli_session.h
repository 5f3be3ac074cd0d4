// CLI sessions: user accounts, the session table and channels, the session
// loop with its login, the telnet server, the console and the built-ins.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/engine/cli_types.h"
#include "system/account.h"

// ---------------------------------------------------------------- accounts
// The account store is system/account.h; these are the session's dialogues.
// The exec time-out in seconds, overriding the configured minutes (tests).
constexpr const char* FACTORY_CLI_EXEC_TIMEOUT = "cli.exec_timeout_seconds";
// The wait before a refused login is answered, in milliseconds (default 2000).
constexpr const char* FACTORY_CLI_LOGIN_REFUSAL_DELAY = "cli.login_refusal_delay_ms";
void CLI_USER_ShowUsers(CliSession* session);
int CLI_USER_AddUser(CliSession* session, const char* name, const char* access);
int CLI_USER_DeleteUser(CliSession* session, const char* name);
int CLI_USER_ChangeAccess(CliSession* session, const char* name, const char* access);
int CLI_USER_ChangePassword(CliSession* session, const char* name);

// ---------------------------------------------------------------- session table
constexpr int CLI_SESSION_SLOTS = 6;
constexpr std::uint32_t CHANNEL_OPENING = 0;
constexpr std::uint32_t CHANNEL_ACTIVE = 3;
constexpr std::uint32_t CHANNEL_CLOSED = 5;

extern TelnetChannel gTelnetObject[CLI_SESSION_SLOTS];
extern TelnetChannel mConsoleSession;
extern std::atomic<int> gMainLoop;

// The session table: allocated by the telnet listener (or a test).
int CLI_TELNETD_TableInit();
int CLI_TELNETD_SessionCreate(TelnetChannel* channel, CliInitFn init, CliRecvFn recv, CliSendFn send,
                              int type, const char* name, CliSession** out);
int CLI_TELNETD_CreateSession(TelnetChannel* channel, CliInitFn init, CliRecvFn recv, CliSendFn send,
                              int type, const char* name);
int CLI_TELNETD_SessionDestroy(CliSession* session);
int CLI_TASK_Cleanup(CliSession* session);
void CLI_TELNETD_AddSession(CliSession* session);
void CLI_TELNETD_DelSession(CliSession* session);
// A thread that uses another thread's session holds CLI_SESSION_Lock() while
// it does: the session is not destroyed under it.
CliSession* CLI_TELNETD_GetSession(int index);
TelnetChannel* CLI_TELNETD_GetChannelTable();
TelnetChannel* CLI_TELNETD_NewChannel(int socket);
void CLI_TELNETD_Kill();
int CLI_TELNETD_Broadcast(CliSession* sender, const char* text);
// The exec time-out in seconds as the sessions use it.
int cliExecTimeout();

// ---------------------------------------------------------------- session loop
int CLI_TASK_Readline(CliSession* session);
int CLI_UTIL_SecuredAccess(CliSession* session, char* user, char* password);
int CLI_TASK_LineEval(CliSession* session);

// ---------------------------------------------------------------- telnet
enum : std::uint8_t {
    TELNET_SE = 240, TELNET_NOP = 241, TELNET_GA = 249, TELNET_SB = 250,
    TELNET_WILL = 251, TELNET_WONT = 252, TELNET_DO = 253, TELNET_DONT = 254, TELNET_IAC = 255,
};
enum : std::uint8_t { TOPT_INVALID = 0, TOPT_NO = 1, TOPT_WANTNO = 2, TOPT_WANTYES = 3, TOPT_YES = 4 };
enum : std::uint8_t { TQ_EMPTY = 1, TQ_OPPOSITE = 2 };

void* CLI_TELNETD(void*);
void* CLI_TELNET_StartSession(void* channel);
int CLI_TELNET_Init(CliSession* session);
int CLI_TELNET_Recv(CliSession* session, unsigned char* key);
int CLI_TELNET_Send(CliSession* session, const char* bytes, int length);
int CLI_TELNET_Handshake(CliSession* session, int option, int command);
int CLI_TELNET_Process(CliSession* session, std::uint8_t byte);
int CLI_TELNET_StateChange(CliSession* session, int option, int command);
TelnetOption* CLI_TELNET_AddOption(CliSession* session, int option, int want);
TelnetOption* CLI_TELNET_FindOption(CliSession* session, int option);

// ---------------------------------------------------------------- console
int cli_start();
void* TELNETD_ConsoleSession(void*);
int qel_console_cli();
int CLI_CONSOLE_RawMode(CliSession* session);
int CLI_CONSOLE_Recv(CliSession* session, unsigned char* key);
int CLI_CONSOLE_Send(CliSession* session, const char* bytes, int length);
int qel_debug_shell();
// Maps a console key (after a 224 prefix when `prefixed`) to the key delivered.
unsigned char CLI_CONSOLE_MapKey(unsigned char byte, bool prefixed);

// ---------------------------------------------------------------- built-ins
int CLI_CMD_Who(CliSession* session);
// Runs a program (argument vector, no shell) and copies its output to the
// session; CLI_NO_RESULT when it cannot be started.
int cli_system(CliSession* session, const std::vector<std::string>& argv);
// Formats the time since `since` as "%02d:%02d:%02d".
void CLI_CMD_Elapsed(std::int64_t seconds, char* out, int room);
