// The account commands' dialogues: listing, adding, deleting and changing
// users from a session.
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/engine/cli_session.h"
#include "system/account.h"

namespace {

void line(CliSession* s, const char* text) { CLI_EXT_WriteStrLine(s, text); }

// Reads one new password without echo; empty when nothing was typed.
int read_password(CliSession* s, const char* prompt, char* out) {
    CLI_EXT_WriteStr(s, prompt);
    int typed = 0;
    int rc = CLI_EXT_Gets(s, out, CLI_USER_FIELD, &typed, 0);
    CLI_EXT_WriteStr(s, "\r\n");
    return rc;
}

// A new password read by the dialogue; wiped when it goes.
struct NewPassword {
    char text[CLI_USER_FIELD] = {};
    ~NewPassword() { OPENSSL_cleanse(text, sizeof text); }
};

// The password dialogue: two entries that must agree and may not be empty.
// It runs without the account lock (the user may take their time). Returns
// true with the password in `out`.
bool password_dialogue(CliSession* s, NewPassword& out) {
    NewPassword second;
    read_password(s, "Enter new password (length:1-15):", out.text);
    read_password(s, "Confirm new password (length:1-15):", second.text);
    if (std::strcmp(out.text, second.text) != 0) {
        line(s, "Passwords did not match!");
        return false;
    }
    return qelCliRuleSay(s, CLI_USER_PasswordCheck(out.text));
}

bool holds(CliSession* s, std::uint32_t required) { return CLI_ACCESS_Allowed(required, s->access) != 0; }

}  // namespace

void CLI_USER_ShowUsers(CliSession* s) {
    // The rows are copied under the account lock and printed after it: a
    // session paused at its pager holds up no login.
    std::vector<std::pair<std::string, std::string>> rows;
    {
        std::lock_guard<std::recursive_mutex> lock(CLI_USER_Lock());
        for (const UserAccount& a : userBase) {
            if (!a.name[0] || !holds(s, a.access)) continue;
            char access[64] = {};
            CONVERT_AccessToStr(a.access, access, &mAccessInfo);
            rows.emplace_back(std::string(a.name, strnlen(a.name, CLI_USER_FIELD)), access);
        }
    }
    CLI_EXT_PrintString(s, "User", 20, ' ');
    CLI_EXT_WriteStrLine(s, "Access");
    CLI_EXT_PrintString(s, "", 77, '-');
    CLI_EXT_WriteStr(s, "\r\n");
    for (const auto& [name, access] : rows) {
        CLI_EXT_PrintString(s, name.c_str(), 20, ' ');
        if (CLI_EXT_WriteStrLine(s, access.c_str()) == CLI_ERR_SILENT) break;
    }
}

namespace {

// The checks of adding a user, under the account lock: 0 when it may go on,
// -1 when refused with result 0, else the command's result (its message
// written).
int add_user_check(CliSession* s, const std::string& n, const char* text, std::uint32_t& access) {
    if (!qelCliRuleSay(s, CLI_USER_NameCheck(n))) return CLI_NO_RESULT;
    if (CLI_USER_Find(n.c_str())) {
        line(s, ("User: " + n + " already exists.").c_str());
        return CLI_NO_RESULT;
    }
    if (CONVERT_StrTypeTo(text, &access, &mAccessInfo) != 0) {
        line(s, (std::string("Error: Access level ") + text + " is not valid.").c_str());
        return CLI_NO_RESULT;
    }
    if (!CLI_USER_MayGrant(access, s->access)) {
        line(s, "You don't have permission to add user with higher access!");
        return -1;
    }
    for (const UserAccount& a : userBase)
        if (!a.name[0]) return 0;
    line(s, "User database is full");
    return CLI_NO_RESULT;
}

}  // namespace

int CLI_USER_AddUser(CliSession* s, const char* name, const char* accessText) {
    std::string n = name ? name : "";
    const char* text = accessText ? accessText : "10";
    std::uint32_t access = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(CLI_USER_Lock());
        int rc = add_user_check(s, n, text, access);
        if (rc) return rc < 0 ? 0 : rc;
    }
    // Both entries are read before the accounts are touched: a mismatch adds
    // no account, not one with an empty password.
    NewPassword password;
    bool ok = password_dialogue(s, password);
    std::lock_guard<std::recursive_mutex> lock(CLI_USER_Lock());
    if (ok) {
        // The table may have changed while the user typed.
        int rc = add_user_check(s, n, text, access);
        if (rc) return rc < 0 ? 0 : rc;
        for (UserAccount& a : userBase) {
            if (a.name[0]) continue;
            CLI_USER_NameSet(a.name, n);
            a.access = access;
            CLI_USER_SetPassword(a, password.text);
            break;
        }
    }
    CLI_USER_save();
    return 0;
}

int CLI_USER_DeleteUser(CliSession* s, const char* name) {
    std::lock_guard<std::recursive_mutex> lock(CLI_USER_Lock());
    UserAccount* a = CLI_USER_Find(name);
    if (!a) return CLI_ERR_UNKNOWN_USER;
    if (CLI_USER_NameIs(*a, "root") || CLI_USER_NameIs(*a, "debug")) {
        line(s, "Can not delete this user!");
        return 0;
    }
    if (!holds(s, a->access)) {
        line(s, "You don't have permission to delete this user!");
        return 0;
    }
    std::memset(a, 0, sizeof *a);
    CLI_USER_save();
    return 0;
}

int CLI_USER_ChangeAccess(CliSession* s, const char* name, const char* accessText) {
    std::lock_guard<std::recursive_mutex> lock(CLI_USER_Lock());
    UserAccount* a = CLI_USER_Find(name);
    if (!a) return CLI_ERR_UNKNOWN_USER;
    if (CLI_USER_NameIs(*a, "root")) {
        line(s, "Can not change access of this user!");
        return 0;
    }
    std::uint32_t access = 0;
    int rc = CONVERT_StrTypeTo(accessText ? accessText : "", &access, &mAccessInfo);
    if (rc) return rc;
    if (!CLI_USER_MayGrant(access, s->access)) {
        line(s, "You don't have permission to change higher access!");
        return 0;
    }
    if (!holds(s, a->access)) {
        line(s, "You don't have permission to change access of this user!");
        return 0;
    }
    a->access = access;
    CLI_USER_save();
    return 0;
}

namespace {

// The checks of changing a password, under the account lock: the account,
// or none with `rc` the command's result.
UserAccount* password_check(CliSession* s, const char* name, int& rc) {
    rc = 0;
    UserAccount* a = CLI_USER_Find(name);
    if (!a) {
        rc = CLI_ERR_UNKNOWN_USER;
        return nullptr;
    }
    if (CLI_USER_NameIs(*a, "root")) {
        line(s, "Can not change password of this user!");
        return nullptr;
    }
    if (!holds(s, a->access)) {
        line(s, "You don't have permission to change password of this user!");
        return nullptr;
    }
    return a;
}

}  // namespace

int CLI_USER_ChangePassword(CliSession* s, const char* name) {
    char own[CLI_NAME_SIZE + 1] = {};
    if (!name) {
        std::memcpy(own, s->state->userName, CLI_NAME_SIZE);
        name = own;
    }
    int rc = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(CLI_USER_Lock());
        if (!password_check(s, name, rc)) return rc;
    }
    NewPassword password;
    bool ok = password_dialogue(s, password);
    std::lock_guard<std::recursive_mutex> lock(CLI_USER_Lock());
    if (ok) {
        // The account may have gone while the user typed.
        UserAccount* a = password_check(s, name, rc);
        if (!a) return rc;
        CLI_USER_SetPassword(*a, password.text);
    }
    CLI_USER_save();
    return 0;
}

