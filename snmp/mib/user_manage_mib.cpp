// The local users over SNMP: userManageTable, a front end of the account
// store the command line logs in with. Its five rows are the five user slots
// of sysCfg; a slot in use names an account of the store, which keeps the
// slot across restarts. Accounts the command line made take the free slots
// when the rows are loaded; root and debug, whose access a manager may not
// grant, are never listed. The table changes only accounts of the level it
// makes: the rows of the others read and stay. Passwords live in the store
// only, hashed; the table never answers them.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>

#include "system/account.h"
#include "snmp/agent/scalar.h"
#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"
#include "system/sysinfo.h"

namespace {

const oid userManageTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 7, 1};
const u_char userManageTable_index[] = {ASN_INTEGER};
constexpr long kNewRowIndexMax = 10;
const MibIndexRange userManageTable_new_rows[] = {{1, kNewRowIndexMax}};
// notReady is never written by a manager.
const long kRowStatusValues[] = {RS_NONEXISTENT, RS_ACTIVE, RS_NOTINSERVICE, RS_CREATEANDGO, RS_CREATEANDWAIT,
                                 RS_DESTROY};

constexpr std::size_t kAccountText = CLI_USER_FIELD - 1; // characters of an account's name and password
constexpr unsigned long kNewRowLoginTimeout = 300;
// What a manager holds: the command line's administrator level. Accounts
// made here get the guest level.
constexpr std::uint32_t kManagerAccess = 0x001, kNewAccountAccess = 0x000;
constexpr std::uint8_t kLevelGuest = 1, kLevelAdministrator = 3;

// Column-set flags of the writable columns.
constexpr std::uint32_t kFlagName = 0x1, kFlagPassword = 0x2, kFlagRowStatus = 0x4;

// The row record, also the layout of a shadow record.
struct UserManageRecord {
    std::string userName;
    std::string userPassword;
    unsigned long userPermission = 0;
    unsigned long userAccessDeviceMap = 0;
    unsigned long loginTimeout = 0;
    long userEntryRowStatus = RS_NONEXISTENT;
};

// The last record stored per slot.
std::array<UserManageRecord, SYS_USER_MAX> userManageTestBuf;

// Rows created and not active (notReady, notInService, or only a column
// set) own no slot, so the reload from the slots keeps them from here: each
// until it is made active or destroyed, at most kWaitingRowLife, then it is
// dropped (RFC 2579).
constexpr auto kWaitingRowLife = std::chrono::minutes(5);
struct WaitingRow {
    bool kept = false;
    UserManageRecord rec;
    std::chrono::steady_clock::time_point until;
};
std::array<WaitingRow, kNewRowIndexMax> waitingRows;

// Row data, in the order of the column list.
enum : std::size_t { kName, kPassword, kPermission, kDeviceMap, kLoginTimeout, kRowStatus };

std::vector<MibValue> row_of(const UserManageRecord& r) {
    return {mib_str(r.userName), mib_str(r.userPassword), mib_int(long(r.userPermission), ASN_UNSIGNED),
            mib_int(long(r.userAccessDeviceMap), ASN_UNSIGNED), mib_int(long(r.loginTimeout), ASN_UNSIGNED),
            mib_int(r.userEntryRowStatus)};
}

UserManageRecord record_of(const std::vector<MibValue>& d) {
    UserManageRecord r;
    r.userName = d[kName].str;
    r.userPassword = d[kPassword].str;
    r.userPermission = static_cast<unsigned long>(d[kPermission].num);
    r.userAccessDeviceMap = static_cast<unsigned long>(d[kDeviceMap].num);
    r.loginTimeout = static_cast<unsigned long>(d[kLoginTimeout].num);
    r.userEntryRowStatus = d[kRowStatus].num;
    return r;
}

// Holds the user-table semaphore for its lifetime.
struct UserSlotLock {
    UserSlotLock() { qelSysUserSemTake(); }
    ~UserSlotLock() { qelSysUserSemGive(); }
    UserSlotLock(const UserSlotLock&) = delete;
    UserSlotLock& operator=(const UserSlotLock&) = delete;
};

std::string slot_name(const SysUser& u) { return std::string(u.name, strnlen(u.name, sizeof u.name)); }

// The slot level of an account's access word.
std::uint8_t level_of(std::uint32_t access) {
    return (access & CLI_ACCESS_LEVEL_MASK) == 0 ? kLevelGuest : kLevelAdministrator;
}

// Names an account in a slot; no password is kept there.
void slot_bind(SysUser& u, const std::string& name, std::uint32_t access) {
    std::memset(&u, 0, sizeof u);
    std::memcpy(u.name, name.data(), std::min(name.size(), sizeof u.name - 1));
    u.level = level_of(access);
}

// An account above the level made here (admin, an administrator the
// command line made): its row reads, its name, password and status stay.
bool out_of_reach(const std::string& name) {
    std::uint32_t access = 0;
    return CLI_USER_Exists(name, &access) && !CLI_USER_MayGrant(access, kNewAccountAccess);
}

// The slot that names the account, plus one; 0 none.
std::uint32_t slot_of(const std::string& name) {
    for (std::size_t n = 0; n < SYS_USER_MAX; ++n)
        if (sysCfg.users[n].level != 0 && slot_name(sysCfg.users[n]) == name) return std::uint32_t(n + 1);
    return 0;
}

// Brings the slots in line with the store (holding the slot lock): a slot
// whose account went, may no longer be managed here or keeps another slot is
// freed; an account that may be managed and has no slot takes the one it
// keeps when that is free, else the first free one (in the store's order).
// The accounts take the slots they hold, in memory: a load writes no file,
// the next change of the accounts saves them.
void slots_sync() {
    auto manageable = [](std::uint32_t access) { return CLI_USER_MayGrant(access, kManagerAccess); };
    const UserAccounts accounts = CLI_USER_Snapshot();
    auto kept = [&](const std::string& name) -> std::uint32_t {
        for (const UserAccount& a : accounts)
            if (a.name[0] && CLI_USER_NameIs(a, name)) return a.slot <= SYS_USER_MAX ? a.slot : 0;
        return 0;
    };
    for (std::size_t n = 0; n < SYS_USER_MAX; ++n) {
        SysUser& u = sysCfg.users[n];
        std::uint32_t access = 0;
        if (u.level == 0) continue;
        const std::uint32_t slot = kept(slot_name(u));
        if (!CLI_USER_Exists(slot_name(u), &access) || !manageable(access) || (slot != 0 && slot != n + 1))
            u.level = 0;
        else
            u.level = level_of(access);
    }
    for (bool own : {true, false}) {
        for (const UserAccount& a : accounts) {
            const std::string name(a.name, strnlen(a.name, sizeof a.name));
            if (name.empty() || !manageable(a.access) || slot_of(name) != 0) continue;
            const std::uint32_t slot = kept(name);
            if (own) {
                if (slot != 0 && sysCfg.users[slot - 1].level == 0) slot_bind(sysCfg.users[slot - 1], name, a.access);
                continue;
            }
            for (SysUser& u : sysCfg.users) {
                if (u.level != 0) continue;
                slot_bind(u, name, a.access);
                break;
            }
        }
    }
    for (const UserAccount& a : accounts) {
        const std::string name(a.name, strnlen(a.name, sizeof a.name));
        if (!name.empty()) CLI_USER_SlotSet(name, slot_of(name));
    }
}

// A slot in use as a row record; 1 for a free slot or one beyond the five.
int userManageSlotRead(std::size_t n, UserManageRecord& rec) {
    if (n >= SYS_USER_MAX) return 1;
    UserSlotLock lock;
    const SysUser& u = sysCfg.users[n];
    if (u.level == 0) return 1;
    rec = UserManageRecord{};
    rec.userName = slot_name(u);
    rec.userPermission = u.level;
    if (userManageTestBuf[n].userName == rec.userName)
        rec.userAccessDeviceMap = userManageTestBuf[n].userAccessDeviceMap;
    rec.userEntryRowStatus = RS_ACTIVE;
    return 0;
}

// Writes a row into the store and its slot: a new account into a free slot
// (`create`), else the slot's account changed (the password only when
// `password` is set). 0, or the SNMP error that refuses it.
int userManageSlotStore(std::size_t n, MibRowCtx& row, bool create, bool password) {
    if (n >= SYS_USER_MAX) return SNMP_ERR_RESOURCEUNAVAILABLE;
    UserManageRecord rec = record_of(row.data);
    UserSlotLock lock;
    SysUser& u = sysCfg.users[n];
    if (create != (u.level == 0)) return SNMP_ERR_INCONSISTENTVALUE;
    const std::string old = create ? std::string() : slot_name(u);
    if (!create && out_of_reach(old) && (password || rec.userName != old)) return SNMP_ERR_INCONSISTENTVALUE;
    // A new account needs a name and a password.
    if (create && (rec.userName.empty() || rec.userPassword.empty())) return SNMP_ERR_INCONSISTENTVALUE;
    switch (CLI_USER_Put(old, rec.userName, password || create ? &rec.userPassword : nullptr,
                         kNewAccountAccess, std::uint32_t(n + 1))) {
    case CLI_USER_OK:
        break;
    case CLI_USER_ERR_FULL:
        return SNMP_ERR_RESOURCEUNAVAILABLE;
    default:
        return SNMP_ERR_INCONSISTENTVALUE;
    }
    std::uint32_t access = kNewAccountAccess;
    CLI_USER_Exists(rec.userName, &access);
    slot_bind(u, rec.userName, access);
    rec.userPassword.clear();
    rec.userPermission = u.level;
    rec.loginTimeout = 0;
    row.data[kPassword] = mib_str("");
    row.data[kPermission] = mib_int(long(rec.userPermission), ASN_UNSIGNED);
    row.data[kLoginTimeout] = mib_int(0, ASN_UNSIGNED);
    userManageTestBuf[n] = rec;
    return 0;
}

// Whether the slot names an account out of reach.
bool slot_out_of_reach(std::size_t n) {
    if (n >= SYS_USER_MAX) return false;
    UserSlotLock lock;
    return sysCfg.users[n].level != 0 && out_of_reach(slot_name(sysCfg.users[n]));
}

// Removes the slot's account and frees the slot.
void userManageSlotRelease(std::size_t n) {
    if (n >= SYS_USER_MAX) return;
    UserSlotLock lock;
    SysUser& u = sysCfg.users[n];
    if (u.level != 0) CLI_USER_Remove(slot_name(u));
    u.level = 0;
    userManageTestBuf[n] = UserManageRecord{};
}

// What a commit may change, kept to put it back.
struct UserTableState {
    std::array<SysUser, SYS_USER_MAX> slots;
    std::array<UserManageRecord, SYS_USER_MAX> shadows;
    std::array<WaitingRow, kNewRowIndexMax> waiting;
    UserAccounts accounts;
};

UserTableState state_now() {
    UserTableState s;
    {
        UserSlotLock lock;
        std::copy(std::begin(sysCfg.users), std::end(sysCfg.users), s.slots.begin());
    }
    s.shadows = userManageTestBuf;
    s.waiting = waitingRows;
    s.accounts = CLI_USER_Snapshot();
    return s;
}

bool same(const SysUser& a, const SysUser& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const UserManageRecord& a, const UserManageRecord& b) {
    return a.userName == b.userName && a.userAccessDeviceMap == b.userAccessDeviceMap &&
           a.userEntryRowStatus == b.userEntryRowStatus;
}
bool same(const WaitingRow& a, const WaitingRow& b) {
    return a.kept == b.kept && a.until == b.until && same(a.rec, b.rec);
}

// Puts back what changed from `before` to `after` and was not changed since.
void state_restore(const UserTableState& before, const UserTableState& after) {
    {
        UserSlotLock lock;
        for (std::size_t n = 0; n < SYS_USER_MAX; ++n)
            if (same(sysCfg.users[n], after.slots[n])) sysCfg.users[n] = before.slots[n];
    }
    for (std::size_t n = 0; n < SYS_USER_MAX; ++n)
        if (same(userManageTestBuf[n], after.shadows[n])) userManageTestBuf[n] = before.shadows[n];
    for (std::size_t n = 0; n < waitingRows.size(); ++n)
        if (same(waitingRows[n], after.waiting[n])) waitingRows[n] = before.waiting[n];
    CLI_USER_Restore(before.accounts, after.accounts);
}

int userManageTable_init_data(MibTableState&) {
    userManageTestBuf = {};
    waitingRows = {};
    return 0;
}

int userManageTable_rowreq_ctx_init(MibRowCtx& row) {
    UserManageRecord r;
    r.loginTimeout = kNewRowLoginTimeout;
    row.data = row_of(r);
    return 0;
}

int userManageTable_container_load(MibTableState& t) {
    {
        UserSlotLock lock;
        slots_sync();
    }
    bool any = false;
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t n = 0; n < waitingRows.size(); ++n) {
        UserManageRecord rec;
        WaitingRow& w = waitingRows[n];
        if (userManageSlotRead(n, rec) == 0) {
            w.kept = false;  // the slot was taken meanwhile
        } else if (w.kept && now < w.until) {
            rec = w.rec;
        } else {
            w.kept = false;
            continue;
        }
        any = true;
        int rc = mib_table_row_add(t, {mib_int(long(n) + 1)}, row_of(rec));
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
    }
    return any ? MFD_SUCCESS : MFD_ERROR;
}

// After a committed request: a row that is not active is kept (its time runs
// from its creation), an active or destroyed one forgotten.
void waiting_row_note(const MibRowCtx& row, std::size_t n, bool created) {
    if (n >= waitingRows.size()) return;
    WaitingRow& w = waitingRows[n];
    const long status = row.data[kRowStatus].num;
    if ((row.rowreq_flags & MFD_ROW_DELETED) || status == RS_ACTIVE) {
        w.kept = false;
        return;
    }
    if (created || !w.kept) w.until = std::chrono::steady_clock::now() + kWaitingRowLife;
    w.kept = true;
    w.rec = record_of(row.data);
}

// Passwords are never read back.
int userManageTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    out = c.num == 3 ? mib_str("") : *row.col(c.num);
    return MFD_SUCCESS;
}

// Whether the row names a stored account.
bool stored_row(const MibRowCtx& row) {
    return !(row.rowreq_flags & MFD_ROW_CREATED) && row.data[kRowStatus].num == RS_ACTIVE;
}

// Names and passwords by the accounts' rules; a built-in account and one out
// of reach keep their names, and one out of reach its password.
int userName_check(MibRowCtx& row, const MibValue& v) {
    if (int rc = mib_rule_answer(CLI_USER_NameCheck(v.str))) return rc;
    const std::string& name = row.data[kName].str;
    if (stored_row(row) && v.str != name && (CLI_USER_BuiltIn(name) || out_of_reach(name))) return MFD_NOT_VALID_NOW;
    return MFD_SUCCESS;
}
// A password here is one word as well (no blank or double quote).
int userPassword_check(MibRowCtx& row, const MibValue& v) {
    if (int rc = mib_rule_answer(CLI_USER_PasswordCheck(v.str))) return rc;
    if (mib_cfg_text_check(v) || v.str.find(' ') != std::string::npos) return MFD_NOT_VALID_EVER;
    if (stored_row(row) && out_of_reach(row.data[kName].str)) return MFD_NOT_VALID_NOW;
    return MFD_SUCCESS;
}

// A row status a row cannot take now (inconsistentValue, RFC 2579): create
// an existing row, or make a missing one active or not in service. A stored
// account is not taken out of service (no account is kept disabled). Row 1
// holds the operator's account and an account out of reach stays: neither
// is destroyed.
int row_status_check(MibRowCtx& row, const MibValue& v) {
    const bool is_new = row.rowreq_flags & MFD_ROW_CREATED;
    if (!is_new && (v.num == RS_CREATEANDGO || v.num == RS_CREATEANDWAIT)) return MFD_NOT_VALID_NOW;
    if (is_new && (v.num == RS_ACTIVE || v.num == RS_NOTINSERVICE)) return MFD_NOT_VALID_NOW;
    if (!stored_row(row)) return MFD_SUCCESS;
    if (v.num == RS_NOTINSERVICE) return MFD_NOT_VALID_NOW;
    if (v.num == RS_DESTROY && (row.index_num(0) == 1 || out_of_reach(row.data[kName].str)))
        return MFD_NOT_VALID_NOW;
    return MFD_SUCCESS;
}

// The requested row status applied at commit: 0, or the SNMP error that
// refuses it.
int row_status_commit(MibRowCtx& row, std::size_t slot) {
    const bool is_new = row.rowreq_flags & MFD_ROW_CREATED;
    const long before = row.undo ? (*row.undo)[kRowStatus].num : RS_NONEXISTENT;
    const bool waiting = before == RS_NOTINSERVICE || before == RS_NOTREADY;
    switch (row.data[kRowStatus].num) {
    case RS_ACTIVE:
        if (is_new) return SNMP_ERR_INCONSISTENTVALUE;
        return waiting ? userManageSlotStore(slot, row, true, true) : 0;
    case RS_NOTINSERVICE:
        return is_new || before == RS_ACTIVE ? SNMP_ERR_INCONSISTENTVALUE : 0;
    case RS_CREATEANDGO:
        if (!is_new) return SNMP_ERR_INCONSISTENTVALUE;
        if (int rc = userManageSlotStore(slot, row, true, true)) return rc;
        row.data[kRowStatus].num = RS_ACTIVE;
        return 0;
    case RS_CREATEANDWAIT:
        if (!is_new) return SNMP_ERR_INCONSISTENTVALUE;
        row.data[kRowStatus].num = RS_NOTREADY;
        return 0;
    case RS_DESTROY:
        if (before == RS_ACTIVE && slot_out_of_reach(slot)) return SNMP_ERR_INCONSISTENTVALUE;
        if (before == RS_ACTIVE) userManageSlotRelease(slot);
        row.rowreq_flags |= MFD_ROW_DELETED;
        return 0;
    default:
        return SNMP_ERR_INCONSISTENTVALUE;
    }
}

int userManageTable_commit(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    row.column_set_flags = 0;
    const std::size_t slot = static_cast<std::size_t>(row.index_num(0) - 1);
    const bool created = row.rowreq_flags & MFD_ROW_CREATED;
    const UserTableState before = state_now();
    int rc = 0;
    const char* failed = nullptr;
    if (flags & kFlagRowStatus) {
        rc = row_status_commit(row, slot);
        if (rc) failed = "userEntryRowStatus";
    }
    // Columns of a row that was and stays active change its account.
    const bool stored = row.undo && (*row.undo)[kRowStatus].num == RS_ACTIVE;
    if (!rc && stored && row.data[kRowStatus].num == RS_ACTIVE && !(row.rowreq_flags & MFD_ROW_DELETED) &&
        (flags & (kFlagName | kFlagPassword))) {
        rc = userManageSlotStore(slot, row, false, flags & kFlagPassword);
        if (rc) failed = (flags & kFlagName) ? "userName" : "userPassword";
    }
    if (rc) {
        snmp_log(LOG_ERR, "userManageTable column %s commit failed\n", failed);
        state_restore(before, state_now());
        return rc;
    }
    row.column_set_flags = flags;
    row.rowreq_flags |= MFD_ROW_DIRTY;
    waiting_row_note(row, slot, created);
    mib_commit_undo_add([before, after = state_now()] { state_restore(before, after); });
    return MFD_SUCCESS;
}

const MibColumn userManageTable_columns[] = {
    {.num = 2, .name = "userName", .type = ASN_OCTET_STR, .writable = true, .max_size = kAccountText,
     .rule = &kUserNameRule, .check_value = userName_check},
    {.num = 3, .name = "userPassword", .type = ASN_OCTET_STR, .writable = true, .max_size = kAccountText,
     .rule = &kUserPasswordRule, .check_value = userPassword_check},
    {.num = 4, .name = "userPermission", .type = ASN_UNSIGNED},
    // Kept by no account and lost at a restart: read only.
    {.num = 5, .name = "userAccessDeviceMap", .type = ASN_UNSIGNED},
    {.num = 6, .name = "loginTimeout", .type = ASN_UNSIGNED},
    {.num = 7, .name = "userEntryRowStatus", .type = ASN_INTEGER, .writable = true, .enums = kRowStatusValues,
     .check_value = row_status_check},
};

const MibTableDef userManageTable_def = {
    .name = "userManageTable",
    .table_oid = userManageTable_oid,
    .index_types = userManageTable_index,
    .columns = userManageTable_columns,
    .cache_timeout = 3,
    .creatable = true,
    .index_ranges = userManageTable_new_rows,
    .container_load = userManageTable_container_load,
    .init_data = userManageTable_init_data,
    .rowreq_ctx_init = userManageTable_rowreq_ctx_init,
    .get = userManageTable_get,
    .commit = userManageTable_commit,
};

MibTableState userManageTable_state;

} // namespace

const MibTableModule userManageTable_module{userManageTable_state, userManageTable_def};
