// The local users over SNMP: userManageTable on the five user slots of
// sysCfg. Beside the slots the table keeps one shadow record per slot; a slot
// may be freed through the table only while its shadow record is active, and
// created only while it is not.
#include <array>
#include <chrono>
#include <cstring>
#include <string>

#include "cli/engine/cli_api.h"
#include "platform/host/host.h"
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

constexpr std::size_t kSlotText = sizeof(SysUser::name) - 1; // characters of a slot's name and password
constexpr std::uint8_t kLevelUser = 2;
constexpr unsigned long kNewRowLoginTimeout = 300;

// Column-set flags of the writable columns.
constexpr std::uint32_t kFlagName = 0x1, kFlagPassword = 0x2, kFlagDeviceMap = 0x4, kFlagRowStatus = 0x8;

// The row record, also the layout of a shadow record.
struct UserManageRecord {
    std::string userName;
    std::string userPassword;
    unsigned long userPermission = 0;
    unsigned long userAccessDeviceMap = 0;
    unsigned long loginTimeout = 0;
    long userEntryRowStatus = RS_NONEXISTENT;
};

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

// The placeholder user of shadow record 0 and of createAndGo: the factory
// administrator of user slot 0, with permission 1.
UserManageRecord placeholder_user() {
    UserManageRecord r;
    r.userName = host_factory_get(FACTORY_ADMIN_USER, "admin").substr(0, kSlotText);
    r.userPassword = host_factory_get(FACTORY_ADMIN_PASSWORD, "vetch").substr(0, kSlotText);
    r.userPermission = 1;
    r.userEntryRowStatus = RS_ACTIVE;
    return r;
}

bool shadow_active(std::size_t n) { return userManageTestBuf[n].userEntryRowStatus == RS_ACTIVE; }

// Holds the user-table semaphore for its lifetime.
struct UserSlotLock {
    UserSlotLock() { qelSysUserSemTake(); }
    ~UserSlotLock() { qelSysUserSemGive(); }
    UserSlotLock(const UserSlotLock&) = delete;
    UserSlotLock& operator=(const UserSlotLock&) = delete;
};

// A slot in use as a row record; 1 for a free slot or one beyond the five.
int userManageSlotRead(std::size_t n, UserManageRecord& rec) {
    if (n >= SYS_USER_MAX) return 1;
    UserSlotLock lock;
    const SysUser& u = sysCfg.users[n];
    if (u.level == 0) return 1;
    rec = UserManageRecord{};
    rec.userName.assign(u.name, strnlen(u.name, sizeof u.name));
    rec.userPassword.assign(u.password, strnlen(u.password, sizeof u.password));
    rec.userPermission = u.level;
    rec.userEntryRowStatus = RS_ACTIVE;
    return 0;
}

// Copies text into a slot field, cut to what the field holds, and clears the
// rest of it.
template <std::size_t N>
void slot_text_set(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Keeps the row in the shadow record and writes its name and password into
// the slot as a user of level 2; 1 for a slot beyond the five.
int userManageSlotStore(std::size_t n, const UserManageRecord& rec) {
    if (n >= SYS_USER_MAX) return 1;
    userManageTestBuf[n] = rec;
    UserSlotLock lock;
    SysUser& u = sysCfg.users[n];
    slot_text_set(u.name, rec.userName);
    slot_text_set(u.password, rec.userPassword);
    u.level = kLevelUser;
    return 0;
}

// Frees a slot whose shadow record is active; 1 otherwise.
int userManageSlotRelease(std::size_t n) {
    if (n >= SYS_USER_MAX || !shadow_active(n)) return 1;
    userManageTestBuf[n].userEntryRowStatus = RS_DESTROY;
    UserSlotLock lock;
    sysCfg.users[n].level = 0;
    return 0;
}

int userManageTable_init_data(MibTableState&) {
    userManageTestBuf = {};
    waitingRows = {};
    userManageTestBuf[0] = placeholder_user();
    return 0;
}

int userManageTable_rowreq_ctx_init(MibRowCtx& row) {
    UserManageRecord r;
    r.loginTimeout = kNewRowLoginTimeout;
    row.data = row_of(r);
    return 0;
}

int userManageTable_container_load(MibTableState& t) {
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

// Names and passwords land in the switch file as "system user add" lines.
int user_text_check(MibRowCtx&, const MibValue& v) { return mib_cfg_text_check(v); }

// A row status a row cannot take now: create an existing row, or make a
// missing one active or not in service (inconsistentValue, RFC 2579).
int row_status_check(MibRowCtx& row, const MibValue& v) {
    const bool is_new = row.rowreq_flags & MFD_ROW_CREATED;
    if (!is_new && (v.num == RS_CREATEANDGO || v.num == RS_CREATEANDWAIT)) return MFD_NOT_VALID_NOW;
    if (is_new && (v.num == RS_ACTIVE || v.num == RS_NOTINSERVICE)) return MFD_NOT_VALID_NOW;
    return MFD_SUCCESS;
}

// The requested row status applied at commit; false when it is refused
// (`inconsistent` tells a row not ready to be made active).
bool row_status_commit(MibRowCtx& row, std::size_t slot, bool& inconsistent) {
    const bool is_new = row.rowreq_flags & MFD_ROW_CREATED;
    const long before = row.undo ? (*row.undo)[kRowStatus].num : RS_NONEXISTENT;
    const bool waiting = before == RS_NOTINSERVICE || before == RS_NOTREADY;
    switch (row.data[kRowStatus].num) {
    case RS_ACTIVE:
        if (is_new) return false;
        // A user needs a name.
        if (waiting && row.data[kName].str.empty()) {
            inconsistent = true;
            return false;
        }
        return !waiting || userManageSlotStore(slot, record_of(row.data)) == 0;
    case RS_NOTINSERVICE:
        if (is_new) return false;
        if (before == RS_ACTIVE) userManageSlotRelease(slot);
        return true;
    case RS_CREATEANDGO:
        if (!is_new || slot >= SYS_USER_MAX || shadow_active(slot)) return false;
        userManageTestBuf[slot] = placeholder_user();
        row.data = row_of(userManageTestBuf[slot]);
        return true;
    case RS_CREATEANDWAIT:
        if (!is_new) return false;
        row.data[kRowStatus].num = RS_NOTREADY;
        return true;
    case RS_DESTROY:
        // A row that stays keeps the status it had.
        if (is_new || waiting || (before == RS_ACTIVE && userManageSlotRelease(slot) == 0))
            row.rowreq_flags |= MFD_ROW_DELETED;
        else
            row.data[kRowStatus].num = before;
        return true;
    default:
        return false;
    }
}

int userManageTable_commit(MibRowCtx& row) {
    std::uint32_t flags = row.column_set_flags;
    row.column_set_flags = 0;
    const std::size_t slot = static_cast<std::size_t>(row.index[0].num - 1);
    const bool created = row.rowreq_flags & MFD_ROW_CREATED;
    bool failed = false, inconsistent = false;
    if (row.data[kRowStatus].num == RS_ACTIVE && (flags & (kFlagName | kFlagPassword | kFlagDeviceMap)))
        failed = userManageSlotStore(slot, record_of(row.data)) != 0;
    for (auto [bit, name] : {std::pair{kFlagName, "userName"}, std::pair{kFlagPassword, "userPassword"},
                             std::pair{kFlagDeviceMap, "userAccessDeviceMap"}}) {
        if (!(flags & bit)) continue;
        if (failed)
            snmp_log(LOG_ERR, "userManageTable column %s commit failed\n", name);
        else
            row.column_set_flags |= bit;
    }
    if (flags & kFlagRowStatus) {
        if (row_status_commit(row, slot, inconsistent)) {
            row.column_set_flags |= kFlagRowStatus;
            row.rowreq_flags |= MFD_ROW_DIRTY;
        } else {
            snmp_log(LOG_ERR, "userManageTable column userEntryRowStatus commit failed\n");
            failed = true;
        }
    } else if (!failed) {
        row.rowreq_flags |= MFD_ROW_DIRTY;
    }
    flags &= ~(kFlagName | kFlagPassword | kFlagDeviceMap | kFlagRowStatus);
    if (flags) {
        snmp_log(LOG_ERR, "unhandled columns (0x%x) in commit\n", flags);
        return MFD_ERROR;
    }
    if (inconsistent) return SNMP_ERR_INCONSISTENTVALUE;
    if (failed) return -1;
    waiting_row_note(row, slot, created);
    return MFD_SUCCESS;
}

const MibColumn userManageTable_columns[] = {
    {.num = 2, .name = "userName", .type = ASN_OCTET_STR, .writable = true, .max_size = kSlotText,
     .check_value = user_text_check},
    {.num = 3, .name = "userPassword", .type = ASN_OCTET_STR, .writable = true, .max_size = kSlotText,
     .check_value = user_text_check},
    {.num = 4, .name = "userPermission", .type = ASN_UNSIGNED},
    {.num = 5, .name = "userAccessDeviceMap", .type = ASN_UNSIGNED, .writable = true},
    {.num = 6, .name = "loginTimeout", .type = ASN_UNSIGNED},
    {.num = 7, .name = "userEntryRowStatus", .type = ASN_INTEGER, .writable = true, .enums = kRowStatusValues,
     .check_value = row_status_check},
};

const MibTableDef userManageTable_def = {
    .name = "userManageTable",
    .table_oid = userManageTable_oid,
    .index_types = userManageTable_index,
    .columns = userManageTable_columns,
    .min_col = 2,
    .max_col = 7,
    .cache_timeout = 3,
    .write_steps = true,
    .read_only = false,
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

void init_userManageTable() { mib_table_init(userManageTable_state, userManageTable_def); }
void shutdown_userManageTable() { mib_table_shutdown(userManageTable_state); }
