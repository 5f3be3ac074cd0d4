// The user accounts and their file: the table the CLI sessions log in
// with and the SNMP user table edits.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "osal/rule.h"

struct CliSession;

// The access word: the level in the low byte, flag bits above it.
constexpr std::uint32_t CLI_ACCESS_LEVEL_MASK = 0xFF;
constexpr std::uint32_t op_manufacture = 0x100;
constexpr std::uint32_t op_diagnose = 0x200;

constexpr int CLI_USER_COUNT = 10;
constexpr int CLI_USER_FIELD = 16;
constexpr int CLI_ACCOUNT_FILE_SIZE = 368;
constexpr const char* CLI_ACCOUNT_FILE = "/mnt/account.tdb";

// One account. The password field holds a 4-byte salt and the first 12 bytes
// of PBKDF2-HMAC-SHA256 of the password; the clear password is never kept.
// The slot is the user slot of sysCfg that names the account, plus one (0:
// none), kept in the file's header so the SNMP user table's row stays.
struct UserAccount {
    char name[CLI_USER_FIELD];
    std::uint8_t password[CLI_USER_FIELD];
    std::uint32_t access;
    std::uint32_t slot;
};
extern UserAccount userBase[CLI_USER_COUNT];

// Factory settings of the accounts: the built-in passwords and the file key.
constexpr const char* FACTORY_CLI_ACCOUNT_KEY = "cli.account.key";

void CLI_USER_Info_defalut(UserAccount* table);
void CLI_USER_load();
void CLI_USER_save();
UserAccount* CLI_USER_Find(const char* name);
int CLI_USER_ValidateUser(CliSession* session, const char* name, const char* password,
                          std::uint32_t* access);

// The accounts' rules: a name's and a password's length. A name is one word the switch file's
// account lines carry (no control character, blank or double quote); a password has no control
// character. The command dialogues and the SNMP user table ask these checks; CLI_USER_Put
// refuses what they refuse.
inline constexpr SettingRule kUserNameRule{"system user add", 1, CLI_USER_FIELD - 1};
inline constexpr SettingRule kUserPasswordRule{"system user passwd", 1, CLI_USER_FIELD - 1};
RuleResult CLI_USER_NameCheck(std::string_view name);
RuleResult CLI_USER_PasswordCheck(std::string_view password);

// Whether `held` may grant `wanted`: level not above its own, no flag bit it
// lacks.
bool CLI_USER_MayGrant(std::uint32_t wanted, std::uint32_t held);

// The accounts as the SNMP user table changes them: no session, no dialogue.
// Results of the operations below.
constexpr int CLI_USER_OK = 0, CLI_USER_ERR_NOT_FOUND = 1, CLI_USER_ERR_NAME_TAKEN = 2, CLI_USER_ERR_FULL = 3,
              CLI_USER_ERR_BUILT_IN = 4;
using UserAccounts = std::array<UserAccount, CLI_USER_COUNT>;
UserAccounts CLI_USER_Snapshot();
// Puts the entries that a change turned from `before` into `after` back as
// they were in `before` (entries changed since by others stay), then saves.
void CLI_USER_Restore(const UserAccounts& before, const UserAccounts& after);
// Creates the account `name` (`oldName` empty) or changes the account
// `oldName`: its name, and its password when one is given. A new account
// takes `access` and `slot`. Saves the accounts.
int CLI_USER_Put(std::string_view oldName, std::string_view name, const std::string* password,
                 std::uint32_t access, std::uint32_t slot = 0);
// Sets the slot of the account `name` in memory (the next save keeps it).
void CLI_USER_SlotSet(std::string_view name, std::uint32_t slot);
// Removes an account (not root or debug) and saves.
int CLI_USER_Remove(std::string_view name);
// Whether the account exists; its access word.
bool CLI_USER_Exists(std::string_view name, std::uint32_t* access);
// Whether the name is one of the built-in accounts'.
bool CLI_USER_BuiltIn(std::string_view name);

// The account file's envelope: TEA over big-endian 8-byte blocks.
void CLI_TEA_Encipher(std::uint32_t v[2], const std::uint32_t key[4]);
void CLI_TEA_Decipher(std::uint32_t v[2], const std::uint32_t key[4]);
// Enciphers/deciphers a buffer in place (its length a multiple of 8).
void CLI_TEA_Buffer(std::span<std::uint8_t> bytes, bool encipher);
// The key of the account file, from the factory settings.
void CLI_USER_Key(std::uint32_t key[4]);
// Fills a password field for a clear password with a fresh salt.
void CLI_USER_SetPassword(UserAccount& account, std::string_view password);

// The lock of the table (recursive), and the name field's reading and
// writing (at most CLI_USER_FIELD bytes, not NUL-terminated when full).
std::recursive_mutex& CLI_USER_Lock();
bool CLI_USER_NameIs(const UserAccount& account, std::string_view name);
void CLI_USER_NameSet(char* field, std::string_view name);

// Creates the semaphore that guards the user slots of sysCfg; 0, or -1
// after logging when it cannot be created.
int qelSysUserSemInit();
// Take and give that semaphore around every write of a user slot.
void qelSysUserSemTake();
void qelSysUserSemGive();
