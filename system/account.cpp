// User accounts and the account file /mnt/account.tdb.
#include "system/account.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/host/bytes.h"
#include "osal/parse.h"
#include "platform/host/host.h"
#include "system/syslog.h"

// The live account table; a slot whose name starts with a zero byte is free. Changes to it are
// made under gUserLock, which is recursive.
UserAccount userBase[CLI_USER_COUNT];

namespace {

constexpr std::uint32_t kTeaDelta = 0x9E3779B9;
constexpr int kRecordOffset = 8;
// After the header, CLI_USER_COUNT records of 36 bytes each start at byte kRecordOffset: the name
// field, then the password field, then the access word in big-endian order.
constexpr int kRecordSize = 36;
constexpr std::uint8_t kFormHashed = 1;  // byte 1 of the file: salted hashes
// Bytes 2-6 of the file: the accounts' slots, a nibble each, the high one
// first (zero in a file that keeps none; none where the records start
// before byte 7).
constexpr int kSlotOffset = 2;
constexpr int kSlotEnd = kSlotOffset + (CLI_USER_COUNT + 1) / 2;
static_assert(kSlotEnd <= kRecordOffset);
// The password field holds a 4-byte salt, then the PBKDF2-HMAC-SHA256 output (10000 iterations),
// which fills the rest of the field.
constexpr int kSaltSize = 4;
constexpr int kHashSize = CLI_USER_FIELD - kSaltSize;
constexpr int kIterations = 10000;
// Used whenever the factory key is missing or is not exactly 32 hex digits.
constexpr const char* kDefaultKey = "5a3c9e17d2b84f60a1e7c3950b6d28f4";

// A factory value named cli.account.<name>.password replaces the default password when the table
// is reset.
struct BuiltIn {
    const char* name;
    const char* password;  // factory default
    std::uint32_t access;
};
constexpr BuiltIn kBuiltIns[] = {
    {"root", "tusk418", 0x102},
    {"debug", "plank907", 0x202},
    {"admin", "vetch", 0x001},
    {"guest", "", 0x000},
};

std::recursive_mutex gUserLock;

void derive(std::string_view password, const std::uint8_t* salt, std::uint8_t* out) {
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, kSaltSize, kIterations,
                      EVP_sha256(), kHashSize, out);
}

// Derives with the account's stored salt and compares in constant time, so the timing does not
// show where the bytes differ.
bool password_matches(const UserAccount& a, std::string_view password) {
    std::uint8_t hash[kHashSize];
    derive(password, a.password, hash);
    return CRYPTO_memcmp(hash, a.password + kSaltSize, kHashSize) == 0;
}

// Zero-fills first, then copies at most the field's size. A name of exactly that size has no
// terminator, which the strnlen in field_text allows for.
void copy_name(char* field, std::string_view name) {
    std::memset(field, 0, CLI_USER_FIELD);
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), CLI_USER_FIELD));
}

std::string_view field_text(const char* field) {
    return std::string_view(field, strnlen(field, CLI_USER_FIELD));
}

bool name_is(const UserAccount& a, std::string_view name) { return field_text(a.name) == name; }

// Even accounts take the high nibble and odd ones the low: account 3 sits in the low nibble of
// byte kSlotOffset + 1.
int slot_shift(int i) { return i % 2 ? 0 : 4; }
std::uint32_t slot_get(const std::uint8_t* file, int i) {
    return (file[kSlotOffset + i / 2] >> slot_shift(i)) & 0xF;
}
// ORs the nibble in, so the byte must start at zero, as save's fresh image does; only the low 4
// bits of slot are kept.
void slot_put(std::uint8_t* file, int i, std::uint32_t slot) {
    file[kSlotOffset + i / 2] |= static_cast<std::uint8_t>((slot & 0xF) << slot_shift(i));
}

}  // namespace

std::recursive_mutex& CLI_USER_Lock() { return gUserLock; }
bool CLI_USER_NameIs(const UserAccount& a, std::string_view name) { return name_is(a, name); }
void CLI_USER_NameSet(char* field, std::string_view name) { copy_name(field, name); }

// 32 TEA rounds over the two words with the four-word key.
void CLI_TEA_Encipher(std::uint32_t v[2], const std::uint32_t k[4]) {
    std::uint32_t v0 = v[0], v1 = v[1], sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += kTeaDelta;
        v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    }
    v[0] = v0;
    v[1] = v1;
}

void CLI_TEA_Decipher(std::uint32_t v[2], const std::uint32_t k[4]) {
    // Starts from 0xC6EF3720, which is 32 × kTeaDelta modulo 2^32, the sum the encipher loop ends
    // with. The rounds are then undone in reverse order.
    std::uint32_t v0 = v[0], v1 = v[1], sum = 0xC6EF3720;
    for (int i = 0; i < 32; ++i) {
        v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
        v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        sum -= kTeaDelta;
    }
    v[0] = v0;
    v[1] = v1;
}

void CLI_USER_Key(std::uint32_t key[4]) {
    // Anything other than exactly 32 hex digits falls back to kDefaultKey. Each group of 8 digits
    // becomes one word, and the first group becomes key[0].
    std::string hex = host_factory_get(FACTORY_CLI_ACCOUNT_KEY, kDefaultKey);
    if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        hex = kDefaultKey;
    for (int i = 0; i < 4; ++i) key[i] = static_cast<std::uint32_t>(std::stoul(hex.substr(i * 8, 8), nullptr, 16));
}

void CLI_TEA_Buffer(std::span<std::uint8_t> bytes, bool encipher) {
    std::uint32_t key[4];
    CLI_USER_Key(key);
    // Each whole 8-byte block is read as two big-endian words. A tail shorter than 8 bytes is left
    // unchanged, which is why load wants a size divisible by 8.
    for (std::size_t off = 0; off + 8 <= bytes.size(); off += 8) {
        std::uint32_t v[2] = {get_be32(&bytes[off]), get_be32(&bytes[off + 4])};
        if (encipher)
            CLI_TEA_Encipher(v, key);
        else
            CLI_TEA_Decipher(v, key);
        put_be32(&bytes[off], v[0]);
        put_be32(&bytes[off + 4], v[1]);
    }
}

void CLI_USER_SetPassword(UserAccount& a, std::string_view password) {
    // The first kSaltSize bytes of the field become the salt, and derive writes the hash into the
    // rest.
    if (RAND_bytes(a.password, kSaltSize) != 1) {
        // No randomness: a fixed salt still keeps the password out of the file.
        std::memcpy(a.password, a.name, kSaltSize);
    }
    derive(password, a.password, a.password + kSaltSize);
}

bool CLI_USER_MayGrant(std::uint32_t wanted, std::uint32_t held) {
    // The level bits of wanted may not exceed those held, compared as numbers. Every other bit in
    // wanted must also be held.
    if ((wanted & CLI_ACCESS_LEVEL_MASK) > (held & CLI_ACCESS_LEVEL_MASK)) return false;
    return (wanted & ~CLI_ACCESS_LEVEL_MASK & ~held) == 0;
}

void CLI_USER_Info_defalut(UserAccount* table) {
    // Zeroes the whole table, then fills the first entries with the built-ins in order, with slot
    // 0. Each factory password copy is wiped after hashing.
    std::memset(table, 0, sizeof(UserAccount) * CLI_USER_COUNT);
    int i = 0;
    for (const BuiltIn& b : kBuiltIns) {
        UserAccount& a = table[i++];
        copy_name(a.name, b.name);
        a.access = b.access;
        std::string key = std::string("cli.account.") + b.name + ".password";
        std::string pw = host_factory_get(key, b.password);
        CLI_USER_SetPassword(a, pw);
        OPENSSL_cleanse(pw.data(), pw.size());
    }
}

void CLI_USER_load() {
    UserAccount table[CLI_USER_COUNT];
    std::string data;
    // The file must exist, hold 8 to 376 bytes and be a whole number of 8-byte blocks before it is
    // deciphered.
    bool valid = host_read_file(host_path(CLI_ACCOUNT_FILE), data) && data.size() <= 376 &&
                 data.size() % 8 == 0 && data.size() >= 8;
    if (valid) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(data.data());
        CLI_TEA_Buffer({bytes, data.size()}, false);
        std::size_t offset = bytes[0];
        std::uint8_t form = bytes[1];
        // Byte 0 gives where the records start: with 8, as save writes it, the size must be 8 +
        // CLI_USER_COUNT × 36. Byte 1 must be 0 (clear passwords) or kFormHashed.
        valid = data.size() == offset + CLI_USER_COUNT * kRecordSize && (form == 0 || form == kFormHashed);
        if (valid) {
            std::memset(table, 0, sizeof table);
            for (int i = 0; i < CLI_USER_COUNT; ++i) {
                const std::uint8_t* r = bytes + offset + i * kRecordSize;
                UserAccount& a = table[i];
                std::memcpy(a.name, r, CLI_USER_FIELD);
                a.access = get_be32(r + 2 * CLI_USER_FIELD);
                // Slots are read only for used records, and only when the records begin after the
                // slot bytes.
                if (a.name[0] && offset >= kSlotEnd) a.slot = slot_get(bytes, i);
                if (form == kFormHashed) {
                    std::memcpy(a.password, r + CLI_USER_FIELD, CLI_USER_FIELD);
                } else if (a.name[0]) {
                    // An old file keeps clear passwords: hashed now, rewritten
                    // in the new form at the next save.
                    std::string clear(reinterpret_cast<const char*>(r + CLI_USER_FIELD),
                                      strnlen(reinterpret_cast<const char*>(r + CLI_USER_FIELD), CLI_USER_FIELD));
                    CLI_USER_SetPassword(a, clear);
                    OPENSSL_cleanse(clear.data(), clear.size());
                }
            }
        }
        // The deciphered bytes, hashes included, are wiped whether they were valid or not.
        OPENSSL_cleanse(data.data(), data.size());
    }
    // A missing or malformed file gives the built-in defaults in memory only; nothing is written
    // until a save.
    if (!valid) CLI_USER_Info_defalut(table);
    // The table is built in a local copy and swapped in under the lock in one step.
    std::lock_guard<std::recursive_mutex> lock(gUserLock);
    std::memcpy(userBase, table, sizeof table);
}

void CLI_USER_save() {
    // The image starts zeroed, which slot_put needs, and always takes the hashed form with records
    // at byte 8.
    std::string image(CLI_ACCOUNT_FILE_SIZE, '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(image.data());
    bytes[0] = kRecordOffset;
    bytes[1] = kFormHashed;
    {
        std::lock_guard<std::recursive_mutex> lock(gUserLock);
        for (int i = 0; i < CLI_USER_COUNT; ++i) {
            std::uint8_t* r = bytes + kRecordOffset + i * kRecordSize;
            std::memcpy(r, userBase[i].name, CLI_USER_FIELD);
            std::memcpy(r + CLI_USER_FIELD, userBase[i].password, CLI_USER_FIELD);
            put_be32(r + 2 * CLI_USER_FIELD, userBase[i].access);
            if (userBase[i].name[0]) slot_put(bytes, i, userBase[i].slot);
        }
    }
    // Enciphering and writing happen after the lock is released, from the bytes copied under it.
    CLI_TEA_Buffer({bytes, image.size()}, true);
    host_write_file_atomic(host_path(CLI_ACCOUNT_FILE), image, 0600);
}

// Takes no lock itself; CLI_USER_ValidateUser calls it with gUserLock held. A null or empty name,
// or one longer than the field, gives nullptr.
UserAccount* CLI_USER_Find(const char* name) {
    if (!name) return nullptr;
    std::string_view n(name);
    if (n.empty() || n.size() > CLI_USER_FIELD) return nullptr;
    for (UserAccount& a : userBase)
        if (a.name[0] && name_is(a, n)) return &a;
    return nullptr;
}

int CLI_USER_ValidateUser(CliSession*, const char* name, const char* password, std::uint32_t* access) {
    std::lock_guard<std::recursive_mutex> lock(gUserLock);
    UserAccount* a = CLI_USER_Find(name);
    std::string_view pw = password ? password : "";
    if (!a) {
        // The same work for an unknown name as for a wrong password.
        UserAccount dummy{};
        password_matches(dummy, pw);
        return 0;
    }
    // The access word is written for any known name before the password is checked, so callers
    // must go by the return value.
    if (access) *access = a->access;
    return password_matches(*a, pw) ? 1 : 0;
}

// A copy taken under the lock, for CLI_USER_Restore to compare against later.
UserAccounts CLI_USER_Snapshot() {
    UserAccounts copy;
    std::lock_guard<std::recursive_mutex> lock(gUserLock);
    std::memcpy(copy.data(), userBase, sizeof userBase);
    return copy;
}

// Reverts each entry that differs between before and after, but only where the live entry still
// equals after. An entry changed again since then is left alone.
void CLI_USER_Restore(const UserAccounts& before, const UserAccounts& after) {
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(gUserLock);
        for (int i = 0; i < CLI_USER_COUNT; ++i) {
            const auto n = static_cast<std::size_t>(i);
            if (std::memcmp(&before[n], &after[n], sizeof(UserAccount)) == 0) continue;
            if (std::memcmp(&userBase[i], &after[n], sizeof(UserAccount)) != 0) continue;
            userBase[i] = before[n];
            changed = true;
        }
    }
    // A refused request that changed nothing writes nothing: the file's
    // synced write holds up its caller (the agent's only thread).
    if (changed) CLI_USER_save();
}

RuleResult CLI_USER_NameCheck(std::string_view name) {
    // The length must pass kUserNameRule, then the text must pass qelCfgTextValid and hold no
    // space.
    if (!kUserNameRule.takes(long(name.size())))
        return rule_range("User name length must be 1-15!");
    if (!qelCfgTextValid(name) || name.find(' ') != std::string_view::npos)
        return rule_range("Error: Bad user name.");
    return kRuleTaken;
}

RuleResult CLI_USER_PasswordCheck(std::string_view password) {
    if (!kUserPasswordRule.takes(long(password.size())))
        return rule_range("Password length must be 1-15!");
    // Any byte below space, or 127, is refused.
    for (unsigned char c : password)
        if (c < ' ' || c == 127) return rule_range("Error: Bad password.");
    return kRuleTaken;
}

bool CLI_USER_BuiltIn(std::string_view name) {
    for (const BuiltIn& b : kBuiltIns)
        if (name == b.name) return true;
    return false;
}

bool CLI_USER_Exists(std::string_view name, std::uint32_t* access) {
    // A name as long as the whole field is refused here, unlike in CLI_USER_Find.
    if (name.empty() || name.size() >= CLI_USER_FIELD) return false;
    std::lock_guard<std::recursive_mutex> lock(gUserLock);
    for (const UserAccount& a : userBase) {
        if (!a.name[0] || !name_is(a, name)) continue;
        if (access) *access = a.access;
        return true;
    }
    return false;
}

namespace {

// Same rule as CLI_USER_Exists; its callers in this file hold gUserLock.
UserAccount* find(std::string_view name) {
    if (name.empty() || name.size() >= CLI_USER_FIELD) return nullptr;
    for (UserAccount& a : userBase)
        if (a.name[0] && name_is(a, name)) return &a;
    return nullptr;
}

}  // namespace

// An empty oldName adds an account in the first free slot with the given access and slot.
// Otherwise the named account is renamed or given a new password, and it keeps its access and
// slot. A null password keeps the stored one. A failed name or password check also returns
// CLI_USER_ERR_NOT_FOUND.
int CLI_USER_Put(std::string_view oldName, std::string_view name, const std::string* password,
                 std::uint32_t access, std::uint32_t slot) {
    if (!CLI_USER_NameCheck(name).taken() ||
        (password && !CLI_USER_PasswordCheck(*password).taken()))
        return CLI_USER_ERR_NOT_FOUND;
    {
        std::lock_guard<std::recursive_mutex> lock(gUserLock);
        UserAccount* a = nullptr;
        if (!oldName.empty()) {
            a = find(oldName);
            if (!a) return CLI_USER_ERR_NOT_FOUND;
        }
        UserAccount* other = find(name);
        // The new name may belong only to the account being changed.
        if (other && other != a) return CLI_USER_ERR_NAME_TAKEN;
        // Built-ins keep their names, but a new password for one is still accepted.
        if (a && name != oldName && CLI_USER_BuiltIn(oldName)) return CLI_USER_ERR_BUILT_IN;
        if (!a) {
            for (UserAccount& free : userBase) {
                if (free.name[0]) continue;
                a = &free;
                std::memset(a, 0, sizeof *a);
                a->access = access;
                a->slot = slot;
                break;
            }
            if (!a) return CLI_USER_ERR_FULL;
        }
        copy_name(a->name, name);
        if (password) CLI_USER_SetPassword(*a, *password);
    }
    // Saved after the lock is released.
    CLI_USER_save();
    return CLI_USER_OK;
}

// Changes memory only; the slot reaches the file at the next save.
void CLI_USER_SlotSet(std::string_view name, std::uint32_t slot) {
    std::lock_guard<std::recursive_mutex> lock(gUserLock);
    if (UserAccount* a = find(name)) a->slot = slot;
}

int CLI_USER_Remove(std::string_view name) {
    {
        std::lock_guard<std::recursive_mutex> lock(gUserLock);
        UserAccount* a = find(name);
        if (!a) return CLI_USER_ERR_NOT_FOUND;
        // Only root and debug are refused; the other built-in names can be removed.
        if (name == "root" || name == "debug") return CLI_USER_ERR_BUILT_IN;
        std::memset(a, 0, sizeof *a);
    }
    CLI_USER_save();
    return CLI_USER_OK;
}

namespace {
sem_t gUserSem;
}

int qelSysUserSemInit() {
    // A process-private semaphore with count 1, used as a lock; it must be made before any take or
    // give.
    if (sem_init(&gUserSem, 0, 1) != 0) {
        qelSyslog(2, "(%s) create sysUser sem error...\r\n", __func__);
        return -1;
    }
    return 0;
}

void qelSysUserSemTake() {
    // Waits again when a signal interrupts the wait. Any other failure returns without the
    // semaphore.
    while (sem_wait(&gUserSem) != 0 && errno == EINTR) {
    }
}

void qelSysUserSemGive() { sem_post(&gUserSem); }
