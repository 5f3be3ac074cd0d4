// The user accounts: the account file's envelope and forms, the built-in
// accounts from the factory settings, and the account commands' rules.
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "session_fixture.h"

namespace {

// A missing file gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// The deciphered image of the account file.
std::string clear_image(const std::string& path) {
    // Deciphers the whole file in place; old_form passes true to encipher instead.
    std::string data = read_file(path);
    CLI_TEA_Buffer({reinterpret_cast<std::uint8_t*>(data.data()), data.size()}, false);
    return data;
}

// An image of the unit's own form: clear passwords, byte 1 zero.
std::string old_form(std::size_t offset, const std::vector<std::tuple<std::string, std::string, std::uint32_t>>& rows) {
    // The byte at index 0 holds the offset at which records start. Each record is 36 bytes: the
    // name at 0, the password at 16, and the access word big-endian at 32 to 35; for example,
    // 0x102 is stored as 00 00 01 02. 360 bytes hold ten records.
    std::string img(offset + 360, '\0');
    img[0] = static_cast<char>(offset);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& [name, pw, access] = rows[i];
        char* r = img.data() + offset + i * 36;
        std::memcpy(r, name.data(), name.size());
        std::memcpy(r + 16, pw.data(), pw.size());
        r[32] = static_cast<char>(access >> 24);
        r[33] = static_cast<char>(access >> 16);
        r[34] = static_cast<char>(access >> 8);
        r[35] = static_cast<char>(access);
    }
    CLI_TEA_Buffer({reinterpret_cast<std::uint8_t*>(img.data()), img.size()}, true);
    return img;
}

// The access word starts as all ones and is handed back even when validation fails; the function
// returns true only when ValidateUser returns 1.
bool valid(const char* name, const char* pw, std::uint32_t* access = nullptr) {
    std::uint32_t a = 0xFFFFFFFF;
    int ok = CLI_USER_ValidateUser(nullptr, name, pw, &a);
    if (access) *access = a;
    return ok == 1;
}

class AccountTest : public SessionTest {
protected:
    std::string file() { return root_ + "/mnt/account.tdb"; }
};

}  // namespace

TEST(Tea, PublishedVectorAndRoundTrip) {
    const std::uint32_t zero[4] = {0, 0, 0, 0};
    std::uint32_t v[2] = {0, 0};
    // Deciphering with the same key must give back the block that was enciphered.
    CLI_TEA_Encipher(v, zero);
    EXPECT_EQ(v[0], 0x41EA3A0Au);
    EXPECT_EQ(v[1], 0x94BAA940u);
    CLI_TEA_Decipher(v, zero);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0u);
}

TEST(Grant, NeverMoreThanHeld) {
    struct Case {
        std::uint32_t wanted, held;
        bool ok;
    } cases[] = {
        {0x001, 0x001, true},  {0x002, 0x001, false}, {0x101, 0x001, false}, {0x302, 0x202, false},
        {0x202, 0x202, true},  {0x102, 0x102, true},  {0x000, 0x000, true},  {0x00F, 0x00F, true},
    };
    // For example, wanting 0x002 while holding 0x001 is refused, and so is 0x302 against 0x202,
    // while any word against itself passes.
    for (const Case& c : cases) EXPECT_EQ(CLI_USER_MayGrant(c.wanted, c.held), c.ok) << std::hex << c.wanted;
}

// The fresh root has no account file, so only the built-in accounts exist.
TEST_F(AccountTest, BuiltInAccountsWithoutFile) {
    std::uint32_t access = 0;
    EXPECT_TRUE(valid("root", "tusk418", &access));
    EXPECT_EQ(access, 0x102u);
    EXPECT_TRUE(valid("debug", "plank907", &access));
    EXPECT_EQ(access, 0x202u);
    EXPECT_TRUE(valid("admin", "vetch", &access));
    EXPECT_EQ(access, 0x001u);
    EXPECT_TRUE(valid("guest", ""));
    // Case counts; a wrong password still tells the access word.
    EXPECT_FALSE(valid("admin", "Vetch", &access));
    EXPECT_EQ(access, 0x001u);
    EXPECT_FALSE(valid("Admin", "vetch"));
    EXPECT_FALSE(valid("nobody", ""));
    // The clear passwords are not kept in memory.
    for (const UserAccount& a : userBase)
        EXPECT_EQ(memmem(a.password, sizeof a.password, "vetch", 5), nullptr);
}

TEST_F(AccountTest, BuiltInPasswordsComeFromFactorySettings) {
    // SetUp loaded the accounts before this file existed, so they are loaded again below.
    factory("cli.account.admin.password = s3cret\ncli.account.guest.password = visitor\n");
    CLI_USER_load();
    EXPECT_FALSE(valid("admin", "vetch"));
    EXPECT_TRUE(valid("admin", "s3cret"));
    EXPECT_TRUE(valid("guest", "visitor"));
    EXPECT_TRUE(valid("root", "tusk418"));
}

TEST_F(AccountTest, SaveWritesNewFormThatLoadsAgain) {
    // Saving checks the file's size, its 0600 mode, a first byte of 8, a second byte of 1, no
    // clear text, and root's record at byte 8 ending in 0x02.
    CLI_USER_SetPassword(*CLI_USER_Find("admin"), "changed1");
    CLI_USER_save();
    struct stat st{};
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, CLI_ACCOUNT_FILE_SIZE);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string img = clear_image(file());
    EXPECT_EQ(img[0], 8);
    EXPECT_EQ(img[1], 1);  // salted hashes
    EXPECT_EQ(img.find("changed1"), std::string::npos);
    EXPECT_EQ(img.find("tusk418"), std::string::npos);
    EXPECT_EQ(img.substr(8, 4), "root");
    EXPECT_EQ(static_cast<unsigned char>(img[8 + 35]), 0x02);
    // A restart reads the same accounts back.
    std::memset(userBase, 0, sizeof userBase);
    CLI_USER_load();
    EXPECT_TRUE(valid("admin", "changed1"));
    EXPECT_FALSE(valid("admin", "vetch"));
    EXPECT_TRUE(valid("root", "tusk418"));
}

// The accounts' slots ride in the header's spare bytes: the records and the
// size stay; a file that keeps none, or whose records start at byte 0, gives
// every account none.
TEST_F(AccountTest, SlotsAreKeptInTheHeader) {
    // before is read after Put and the slot edits but before the save, so comparing it afterwards
    // shows that the save changed only the first 8 bytes.
    ASSERT_EQ(CLI_USER_Put("", "ops", nullptr, 0x001, 4), CLI_USER_OK);
    CLI_USER_Find("admin")->slot = 1;
    CLI_USER_Find("guest")->slot = 2;
    const std::string before = clear_image(file()).substr(8);
    CLI_USER_save();
    std::string img = clear_image(file());
    ASSERT_EQ(img.size(), 368u);
    EXPECT_EQ(img.substr(0, 8), std::string("\x08\x01\x00\x12\x40\x00\x00\x00", 8));
    EXPECT_EQ(img.substr(8), before);  // the records as they were
    std::memset(userBase, 0, sizeof userBase);
    CLI_USER_load();
    const std::pair<const char*, std::uint32_t> slots[] = {{"root", 0}, {"admin", 1}, {"guest", 2}, {"ops", 4}};
    for (auto [name, slot] : slots) EXPECT_EQ(CLI_USER_Find(name)->slot, slot) << name;

    // Records from byte 0: the first one (empty) holds bytes 2-6.
    for (std::size_t offset : {8, 0}) {
        const std::string first = offset ? std::string("admin") : std::string("\0\0\x13\x45", 4);
        write_file(file(), old_form(offset, {{first, "a", 1}, {"ops", "o", 1}}));
        CLI_USER_load();
        ASSERT_TRUE(valid("ops", "o")) << offset;
        EXPECT_EQ(CLI_USER_Find("ops")->slot, 0u) << offset;
        if (offset) {
            EXPECT_EQ(CLI_USER_Find("admin")->slot, 0u);
        }
    }
}

TEST_F(AccountTest, OldFormFileLogsInAndIsConvertedAtNextSave) {
    // Old-form files load without being rewritten: byte 1 stays 0 until CLI_USER_save writes 368
    // bytes with byte 1 set to 1.
    write_file(file(), old_form(8, {{"root", "oldroot", 0x102}, {"op", "p4ss", 0x001}}));
    CLI_USER_load();
    EXPECT_TRUE(valid("op", "p4ss"));
    EXPECT_TRUE(valid("root", "oldroot"));
    // A valid file replaces every account: no built-in remains.
    EXPECT_FALSE(valid("admin", "vetch"));
    EXPECT_EQ(clear_image(file())[1], 0);
    CLI_USER_save();
    std::string img = clear_image(file());
    EXPECT_EQ(img.size(), 368u);
    EXPECT_EQ(img[1], 1);
    EXPECT_EQ(img.find("p4ss"), std::string::npos);
    CLI_USER_load();
    EXPECT_TRUE(valid("op", "p4ss"));
}

// Sizes 360 (offset 0) and 376 (offset 16) are accepted, while 364 bytes, and 376 bytes with
// offset 8, are refused. Each refusal leaves the built-in accounts in place.
TEST_F(AccountTest, LoaderChecksSizeAndOffset) {
    struct Case {
        std::string image;
        bool accepted;
    } cases[] = {
        {old_form(0, {{"", "", 0}, {"x", "y", 1}}), true},          // 360 bytes, offset 0
        {old_form(16, {{"x", "y", 1}}), true},                      // 376 bytes, offset 16
        {old_form(8, {{"x", "y", 1}}).substr(0, 364), false},       // not a multiple of 8
        {old_form(8, {{"x", "y", 1}}) + std::string(8, '\0'), false},  // too long
    };
    // A 368-byte file whose first byte is not 8.
    std::string wrong = old_form(8, {{"x", "y", 1}});
    // The image is deciphered, byte 0 is changed, and it is enciphered again, so only the header
    // differs from a valid file.
    CLI_TEA_Buffer({reinterpret_cast<std::uint8_t*>(wrong.data()), wrong.size()}, false);
    wrong[0] = 7;
    CLI_TEA_Buffer({reinterpret_cast<std::uint8_t*>(wrong.data()), wrong.size()}, true);
    for (const Case& c : cases) {
        write_file(file(), c.image);
        CLI_USER_load();
        EXPECT_EQ(valid("x", "y"), c.accepted) << c.image.size();
        EXPECT_EQ(valid("admin", "vetch"), !c.accepted);
    }
    write_file(file(), wrong);
    CLI_USER_load();
    EXPECT_FALSE(valid("x", "y"));
    EXPECT_TRUE(valid("admin", "vetch"));
}

TEST_F(AccountTest, FileUnderAnotherKeyLeavesDefaults) {
    write_file(file(), old_form(8, {{"x", "y", 1}}));
    // The factory settings name a different key, so the file no longer reads and the built-ins
    // stay.
    factory("cli.account.key = 00112233445566778899aabbccddeeff\n");
    CLI_USER_load();
    EXPECT_FALSE(valid("x", "y"));
    EXPECT_TRUE(valid("admin", "vetch"));
}

// ---------------------------------------------------------------- commands

namespace {

struct UserCase {
    const char* user;
    std::uint32_t access;
};

class UserCommandTest : public SessionTest {
protected:
    // The Line is created after the base SetUp, so the accounts are already loaded.
    void SetUp() override {
        SessionTest::SetUp();
        line = std::make_unique<Line>(CLI_SESSION_TELNET);
    }
    // Sets the session's user and access word directly, without a login.
    void as(const char* name, std::uint32_t access) {
        std::strcpy(line->s->state->userName, name);
        line->s->access = access;
    }
    std::unique_ptr<Line> line;
};

}  // namespace

TEST_F(UserCommandTest, AddUserReadsPasswordWithoutEchoAndSaves) {
    as("admin", 0x001);
    // Both password entries are queued before the call; AddUser's two prompts consume them, and
    // the output must not echo them.
    line->type("n3wpass\rn3wpass\r");
    EXPECT_EQ(CLI_USER_AddUser(line->s, "oper", "1"), 0);
    std::string out = line->take();
    EXPECT_NE(out.find("Enter new password (length:1-15):"), std::string::npos);
    EXPECT_NE(out.find("Confirm new password (length:1-15):"), std::string::npos);
    EXPECT_EQ(out.find("n3wpass"), std::string::npos) << out;
    EXPECT_TRUE(valid("oper", "n3wpass"));
    CLI_USER_load();
    EXPECT_TRUE(valid("oper", "n3wpass"));

    // A name that already exists, or an unknown access text, fails with CLI_NO_RESULT.
    EXPECT_EQ(CLI_USER_AddUser(line->s, "oper", "1"), CLI_NO_RESULT);
    EXPECT_NE(line->take().find("User: oper already exists."), std::string::npos);
    EXPECT_EQ(CLI_USER_AddUser(line->s, "x2", "bogus"), CLI_NO_RESULT);
    EXPECT_NE(line->take().find("Error: Access level bogus is not valid."), std::string::npos);
}

TEST_F(UserCommandTest, PasswordEntriesMustAgreeAndNotBeEmpty) {
    as("debug", 0x202);
    line->type("aaa\rbbb\r");
    // A mismatch or empty entries still return 0 and keep the old password.
    EXPECT_EQ(CLI_USER_ChangePassword(line->s, nullptr), 0);
    EXPECT_NE(line->take().find("Passwords did not match!"), std::string::npos);
    EXPECT_TRUE(valid("debug", "plank907"));
    line->type("\r\r");
    EXPECT_EQ(CLI_USER_ChangePassword(line->s, nullptr), 0);
    EXPECT_NE(line->take().find("length must be 1-15"), std::string::npos);
    EXPECT_TRUE(valid("debug", "plank907"));
    line->type("fresh1\rfresh1\r");
    EXPECT_EQ(CLI_USER_ChangePassword(line->s, nullptr), 0);
    EXPECT_TRUE(valid("debug", "fresh1"));
    // The table is saved in every case.
    EXPECT_TRUE(std::filesystem::exists(root_ + "/mnt/account.tdb"));
}

TEST_F(UserCommandTest, GrantingNeverExceedsTheGranter) {
    as("admin", 0x001);
    const char* refusedAdd = "You don't have permission to add user with higher access!";
    // Each refused grant returns 0, prints the refusal, and adds no account.
    for (const char* access : {"2", "1|op_manufacture", "op_diagnose|0"}) {
        EXPECT_EQ(CLI_USER_AddUser(line->s, "u1", access), 0);
        EXPECT_NE(line->take().find(refusedAdd), std::string::npos) << access;
        EXPECT_EQ(CLI_USER_Find("u1"), nullptr);
    }
    // "debug" shares op_diagnose with 0x302 but holds no op_manufacture.
    as("debug", 0x202);
    EXPECT_EQ(CLI_USER_AddUser(line->s, "u2", "2|op_manufacture|op_diagnose"), 0);
    EXPECT_NE(line->take().find(refusedAdd), std::string::npos);
    EXPECT_EQ(CLI_USER_ChangeAccess(line->s, "debug", "2|op_manufacture|op_diagnose"), 0);
    EXPECT_NE(line->take().find("You don't have permission to change higher access!"), std::string::npos);
    EXPECT_EQ(CLI_USER_Find("debug")->access, 0x202u);

    as("admin", 0x001);
    EXPECT_EQ(CLI_USER_ChangeAccess(line->s, "guest", "1"), 0);
    EXPECT_EQ(CLI_USER_Find("guest")->access, 0x001u);
    EXPECT_EQ(CLI_USER_ChangeAccess(line->s, "debug", "1"), 0);
    EXPECT_NE(line->take().find("You don't have permission to change access of this user!"), std::string::npos);
    EXPECT_EQ(CLI_USER_ChangeAccess(line->s, "root", "1"), 0);
    EXPECT_NE(line->take().find("Can not change access of this user!"), std::string::npos);
    EXPECT_EQ(CLI_USER_ChangeAccess(line->s, "nobody", "1"), CLI_ERR_UNKNOWN_USER);
}

TEST_F(UserCommandTest, DeleteAndListFollowRights) {
    as("admin", 0x001);
    CLI_USER_ShowUsers(line->s);
    std::string list = line->take();
    // Names are padded to 20 columns: "admin" plus 15 spaces comes before its access word.
    EXPECT_EQ(list.rfind("User                Access\r\n" + std::string(77, '-') + "\r\n", 0), 0u) << list;
    EXPECT_NE(list.find("admin               1\r\n"), std::string::npos);
    EXPECT_NE(list.find("guest               0\r\n"), std::string::npos);
    EXPECT_EQ(list.find("root"), std::string::npos);

    EXPECT_EQ(CLI_USER_DeleteUser(line->s, "debug"), 0);
    EXPECT_NE(line->take().find("Can not delete this user!"), std::string::npos);
    // The keys are queued before the user switch, so the AddUser call as root reads them.
    line->type("pw\rpw\r");
    as("root", 0x102);
    CLI_USER_AddUser(line->s, "boss", "2");
    as("admin", 0x001);
    EXPECT_EQ(CLI_USER_DeleteUser(line->s, "boss"), 0);
    EXPECT_NE(line->take().find("You don't have permission to delete this user!"), std::string::npos);
    EXPECT_EQ(CLI_USER_DeleteUser(line->s, "guest"), 0);
    EXPECT_EQ(CLI_USER_Find("guest"), nullptr);
    // Deleting a user that no longer exists returns CLI_ERR_UNKNOWN_USER.
    EXPECT_EQ(CLI_USER_DeleteUser(line->s, "guest"), CLI_ERR_UNKNOWN_USER);

    as("root", 0x102);
    CLI_USER_ShowUsers(line->s);
    EXPECT_NE(line->take().find("root                op_manufacture|2\r\n"), std::string::npos);
    EXPECT_EQ(CLI_USER_ChangePassword(line->s, "root"), 0);
    EXPECT_NE(line->take().find("Can not change password of this user!"), std::string::npos);
}

TEST_F(UserCommandTest, DatabaseFull) {
    as("root", 0x102);
    // Six additions on top of the built-in accounts fill the table, so the next add is refused.
    for (int i = 0; i < 6; ++i) {
        line->type("pw\rpw\r");
        const std::string name = "u" + std::to_string(i);
        EXPECT_EQ(CLI_USER_AddUser(line->s, name.c_str(), "1"), 0);
    }
    EXPECT_EQ(CLI_USER_AddUser(line->s, "eleventh", "1"), CLI_NO_RESULT);
    EXPECT_NE(line->take().find("User database is full"), std::string::npos);
}

TEST_F(UserCommandTest, MismatchedEntriesAddNoAccount) {
    as("admin", 0x001);
    line->type("first1\rother2\r");
    EXPECT_EQ(CLI_USER_AddUser(line->s, "oper", "1"), 0);
    EXPECT_NE(line->take().find("Passwords did not match!"), std::string::npos);
    EXPECT_EQ(CLI_USER_Find("oper"), nullptr);
    // Two empty entries are refused as well, and still no account appears.
    line->type("\r\r");
    EXPECT_EQ(CLI_USER_AddUser(line->s, "oper", "1"), 0);
    EXPECT_EQ(CLI_USER_Find("oper"), nullptr);
}

// While one user types a new password, logins and other account commands go on.
TEST_F(UserCommandTest, DialogueHoldsNoAccountLock) {
    as("admin", 0x001);
    // The lambda captures nothing, so that it can convert to the plain receive function pointer;
    // these statics carry its state instead.
    static std::vector<bool> loginsDuring;
    static std::string keys;
    loginsDuring.clear();
    keys = "fresh1\rfresh1\r";
    auto recv = [](CliSession*, unsigned char* key) -> int {
        auto done = std::make_shared<std::promise<bool>>();
        std::future<bool> other = done->get_future();
        // The promise is shared and the thread detached, so a login that ends after the wait has
        // timed out can still set its value.
        std::thread([done] { done->set_value(valid("root", "tusk418")); }).detach();
        // A login the dialogue holds up never ends: the bound only keeps a
        // failure from hanging, and is wide for a loaded machine (a password
        // check under the sanitizers).
        const bool ended = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        loginsDuring.push_back(ended && other.get());
        // Returning CLI_ERR_CLOSED ends the dialogue when a login hung or the keys ran out.
        if (!ended || keys.empty()) return CLI_ERR_CLOSED;
        *key = static_cast<unsigned char>(keys.front());
        keys.erase(0, 1);
        return 0;
    };
    line->s->state->recv = recv;
    EXPECT_EQ(CLI_USER_ChangePassword(line->s, nullptr), 0);
    EXPECT_TRUE(valid("admin", "fresh1"));
    // Confirms that the receive callback ran at least once, so the loop below checked real logins.
    ASSERT_FALSE(loginsDuring.empty());
    for (bool ok : loginsDuring) EXPECT_TRUE(ok);
}
