// The ONU admission lists over SNMP: the MAC black and white list of each
// PON port (onuAuthBlacklistMacCfgTable, onuAuthWhitelistMacCfgTable), MACs
// applied to the lists of all four PON ports at once (onuAuthMacCfgTable)
// and the LOID list (onuAuthLoidCfgTable). Each table shows a list only while
// the authentication mode uses it; rows are added and removed with
// RowStatus through the admission layer's operations. The tables keep no
// more than their cached rows: a row's index after a load is its rank in the
// list, and a row a SET created keeps its own index until the next load.
#include <string>

#include "onu/core/auth.h"
#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"

namespace {

constexpr std::uint8_t kPonPorts = 4;
constexpr std::size_t kMacLen = 6;
constexpr unsigned kMacCacheTimeout = 3;

// Every value but notReady, which only the agent gives.
const long kRowStatusValues[] = {RS_NONEXISTENT, RS_ACTIVE, RS_NOTINSERVICE, RS_CREATEANDGO, RS_CREATEANDWAIT,
                                 RS_DESTROY};

// Authentication modes as a set of bits.
constexpr unsigned modes(std::initializer_list<std::uint8_t> list) {
    unsigned bits = 0;
    for (std::uint8_t m : list) bits |= 1u << m;
    return bits;
}

// The current mode, when it can be read and is one of `allowed`.
bool mode_in(unsigned allowed, std::uint8_t* out = nullptr) {
    std::uint8_t mode = 0;
    if (qelOltCtcAuthModeGet(0, 0, &mode) != 0 || !(allowed & (1u << mode))) return false;
    if (out) *out = mode;
    return true;
}

MibValue mac_value(const std::uint8_t* mac) {
    return mib_str(std::string_view(reinterpret_cast<const char*>(mac), kMacLen));
}

const std::uint8_t* mac_of(const MibValue* v) {
    return v && v->str.size() == kMacLen ? reinterpret_cast<const std::uint8_t*>(v->str.data()) : nullptr;
}

// ---- RowStatus ----

// What a creating table does for a row: put it into the application, take
// it out; true on success.
struct RowOps {
    bool (*add)(MibRowCtx& row);
    bool (*remove)(MibRowCtx& row);
};

// Applies the requested RowStatus of the row; false when it fails. A row
// this request creates becomes a row only through createAndGo or
// createAndWait (active or notInService would leave a row the lists lack).
bool row_status_commit(MibRowCtx& row, unsigned status_col, const RowOps& ops) {
    MibValue& status = *row.col(status_col);
    const bool created = row.rowreq_flags & MFD_ROW_CREATED;
    long old = RS_NONEXISTENT;
    if (!created && row.undo) old = (*row.undo)[static_cast<std::size_t>(&status - row.data.data())].num;
    const bool waiting = old == RS_NOTINSERVICE || old == RS_NOTREADY;
    switch (status.num) {
    case RS_ACTIVE:
        if (created) return false;
        return !waiting || ops.add(row);
    case RS_NOTINSERVICE:
        if (created) return false;
        if (old == RS_ACTIVE) ops.remove(row);
        return true;
    case RS_CREATEANDGO:
        if (!created || !ops.add(row)) return false;
        status.num = RS_ACTIVE;
        return true;
    case RS_CREATEANDWAIT:
        if (old == RS_ACTIVE || waiting) return false;
        status.num = RS_NOTREADY;
        return true;
    case RS_DESTROY:
        // A row that stays keeps its status.
        if (created || waiting || (old == RS_ACTIVE && ops.remove(row)))
            row.rowreq_flags |= MFD_ROW_DELETED;
        else
            status.num = old;
        return true;
    default:
        return false;
    }
}

// The commit of a creating table whose data columns change nothing but the
// cached row: the RowStatus column decides. A SET on a missing row without
// RowStatus fails and leaves no row.
int list_commit(MibRowCtx& row, unsigned status_col, std::uint32_t status_bit, const RowOps& ops,
                const char* failed) {
    const std::uint32_t flags = row.column_set_flags;
    const bool created = row.rowreq_flags & MFD_ROW_CREATED;
    if ((flags & status_bit) ? !row_status_commit(row, status_col, ops) : created) {
        snmp_log(LOG_ERR, "%s", failed);
        return -1;
    }
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

// ---- black and white lists ----

struct MacList {
    unsigned modes;  // the modes that show and change the list
    AuthList list;
    int (*next)(std::uint8_t, std::uint8_t, std::uint8_t*, std::uint8_t*);
    const char* failed;  // the RowStatus commit's failure text
};

constexpr MacList kBlack{modes({AUTH_MODE_MAC, AUTH_MODE_HYBRID, AUTH_MODE_BLACK}), AuthList::Black,
                         qelOltBlackListDbOnuGetNext,
                         "onuAuthBlacklistMacCfgTable column onuAuthBlacklistMacCfgRowStatus commit failed\n"};
constexpr MacList kWhite{modes({AUTH_MODE_MAC, AUTH_MODE_HYBRID, AUTH_MODE_WHITE}), AuthList::White,
                         qelOltWhiteListDbOnuGetNext,
                         "onuAuthWhitelistMacCfgTable column onuAuthWhitelistMacCfgRowStatus commit failed\n"};

// The MAC a list takes, in the mode that uses the list (inconsistentValue in another).
template <const MacList& L>
int mac_check(MibRowCtx&, const MibValue& v) {
    return mib_rule_answer(qelOltAuthMacCheck(L.list, mac_of(&v)));
}

// Columns of both tables: 2 the MAC, 3 RowStatus.
constexpr unsigned kListMac = 2, kListStatus = 3;
constexpr std::uint32_t kListStatusBit = 0x2;

// Rows PON port by PON port, ranked within each list; the mode is read
// before every probe.
template <const MacList& L>
int mac_list_load(MibTableState& t) {
    bool any = false;
    for (std::uint8_t pon = 0; pon < kPonPorts; ++pon) {
        std::uint8_t pos = 0;
        unsigned long rank = 0;
        std::uint8_t mac[kMacLen];
        while (mode_in(L.modes) && L.next(0, pon, mac, &pos) == 0) {
            ++rank;
            int rc = mib_table_row_add(t, {mib_int(pon + 1), mib_int(long(rank), ASN_UNSIGNED)},
                                       {mac_value(mac), mib_int(RS_ACTIVE)});
            if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
            any = true;
            if (pos == UINT8_MAX) break;
            ++pos;
        }
    }
    return any ? MFD_SUCCESS : MFD_ERROR;
}

// The row's PON port (oltId - 1), when it names one: a wrapped number would
// change another port's list.
bool row_pon(const MibRowCtx& row, std::uint8_t& pon) {
    const long olt_id = row.index_num(0);
    if (olt_id < 1 || olt_id > kPonPorts) return false;
    pon = std::uint8_t(olt_id - 1);
    return true;
}

template <const MacList& L, bool Add>
bool mac_list_apply(MibRowCtx& row) {
    std::uint8_t pon;
    const std::uint8_t* mac = mac_of(row.col(kListMac));
    if (!row_pon(row, pon)) return false;
    return (Add ? qelOltAuthListAdd : qelOltAuthListDelete)(L.list, pon + 1, mac).taken();
}

template <const MacList& L>
int mac_list_commit(MibRowCtx& row) {
    static constexpr RowOps ops{mac_list_apply<L, true>, mac_list_apply<L, false>};
    return list_commit(row, kListStatus, kListStatusBit, ops, L.failed);
}

int zero_row_init(MibRowCtx& row) {
    for (std::size_t i = 0; i < row.data.size(); ++i) {
        const u_char type = row.table->def->columns[i].type;
        row.data[i] = type == ASN_OCTET_STR ? mib_str("") : mib_int(0, type);
    }
    return MFD_SUCCESS;
}

const u_char mac_list_index[] = {ASN_INTEGER, ASN_UNSIGNED};
// A new row's oltId: the PON its entry's rule takes.
const MibIndexRange black_new_rows[] = {{kAuthListPonRule.min, kAuthListPonRule.max}, {1, 256}};
const MibIndexRange white_new_rows[] = {{kAuthListPonRule.min, kAuthListPonRule.max}, {1, 1024}};

const oid onuAuthBlacklistMacCfgTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 6, 6};
const MibColumn onuAuthBlacklistMacCfgTable_columns[] = {
    {.num = kListMac, .name = "onuAuthBlacklistMacAddr", .type = ASN_OCTET_STR, .writable = true,
     .max_size = kMacLen, .rule = &kAuthMacRule, .check_value = mac_check<kBlack>},
    {.num = kListStatus, .name = "onuAuthBlacklistMacCfgRowStatus", .type = ASN_INTEGER, .writable = true,
     .enums = kRowStatusValues},
};
const MibTableDef onuAuthBlacklistMacCfgTable_def = {
    .name = "onuAuthBlacklistMacCfgTable",
    .table_oid = onuAuthBlacklistMacCfgTable_oid,
    .index_types = mac_list_index,
    .columns = onuAuthBlacklistMacCfgTable_columns,
    .cache_timeout = kMacCacheTimeout,
    .restamp = true,
    .creatable = true,
    .index_ranges = black_new_rows,
    .container_load = mac_list_load<kBlack>,
    .rowreq_ctx_init = zero_row_init,
    .commit = mac_list_commit<kBlack>,
};
MibTableState onuAuthBlacklistMacCfgTable_state;

const oid onuAuthWhitelistMacCfgTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 6, 7};
const MibColumn onuAuthWhitelistMacCfgTable_columns[] = {
    {.num = kListMac, .name = "onuAuthWhitelistMacAddr", .type = ASN_OCTET_STR, .writable = true,
     .max_size = kMacLen, .rule = &kAuthMacRule, .check_value = mac_check<kWhite>},
    {.num = kListStatus, .name = "onuAuthWhitelistMacCfgRowStatus", .type = ASN_INTEGER, .writable = true,
     .enums = kRowStatusValues},
};
const MibTableDef onuAuthWhitelistMacCfgTable_def = {
    .name = "onuAuthWhitelistMacCfgTable",
    .table_oid = onuAuthWhitelistMacCfgTable_oid,
    .index_types = mac_list_index,
    .columns = onuAuthWhitelistMacCfgTable_columns,
    .cache_timeout = kMacCacheTimeout,
    .restamp = true,
    .creatable = true,
    .index_ranges = white_new_rows,
    .container_load = mac_list_load<kWhite>,
    .rowreq_ctx_init = zero_row_init,
    .commit = mac_list_commit<kWhite>,
};
MibTableState onuAuthWhitelistMacCfgTable_state;

// ---- onuAuthMacCfgTable: one MAC on the lists of every PON port ----

// Columns: 2 beginMacAddr, 3 endMacAddr (kept in the row only), 4 macAttr
// (4 black list, 5 white list), 5 RowStatus. Rows show the second PON
// port's list of the current mode.
constexpr unsigned kBegin = 2, kEnd = 3, kAttr = 4, kMacStatus = 5;
constexpr std::uint32_t kMacDataBits = 0x7, kMacStatusBit = 0x8;
constexpr std::uint8_t kShownPon = 1;
const long kMacAttrValues[] = {AUTH_MODE_BLACK, AUTH_MODE_WHITE};
constexpr unsigned kMacCfgModes = modes({AUTH_MODE_BLACK, AUTH_MODE_WHITE});

const MacList& list_of(std::uint8_t mode) { return mode == AUTH_MODE_BLACK ? kBlack : kWhite; }

// The current mode's list: the black or the white list mode (inconsistentValue in another).
int mac_cfg_mode(std::uint8_t& mode) {
    return mode_in(kMacCfgModes, &mode) ? MFD_SUCCESS : MFD_NOT_VALID_NOW;
}
// The MAC first, then the mode.
int beginMacAddr_check(MibRowCtx&, const MibValue& v) {
    std::uint8_t mode = 0;
    if (qelOltAuthMacCheck(AuthList::Black, mac_of(&v)).verdict == RuleVerdict::Range) return MFD_NOT_VALID_EVER;
    if (int rc = mac_cfg_mode(mode)) return rc;
    return mib_rule_answer(qelOltAuthMacCheck(list_of(mode).list, mac_of(&v)));
}
// The row's list is the current mode's.
int macAttr_check(MibRowCtx&, const MibValue& v) {
    std::uint8_t mode = 0;
    if (int rc = mac_cfg_mode(mode)) return rc;
    return v.num == mode ? MFD_SUCCESS : MFD_NOT_VALID_NOW;
}

int onuAuthMacCfgTable_container_load(MibTableState& t) {
    std::uint8_t pos = 0, mode = 0;
    std::uint8_t mac[kMacLen];
    bool any = false;
    while (mode_in(kMacCfgModes, &mode) && list_of(mode).next(0, kShownPon, mac, &pos) == 0) {
        int rc = mib_table_row_add(t, {mib_int(pos, ASN_UNSIGNED)},
                                   {mac_value(mac), mib_str(""), mib_int(mode), mib_int(RS_ACTIVE)});
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
        any = true;
        if (pos == UINT8_MAX) break;
        ++pos;
    }
    return any ? MFD_SUCCESS : MFD_ERROR;
}

// The MAC added to (removed from) the lists of PON ports 1-4 in turn; the
// first refusal ends it, and the ports before it keep the change.
template <bool Add>
bool mac_cfg_apply(MibRowCtx& row) {
    std::uint8_t mode = 0;
    const std::uint8_t* mac = mac_of(row.col(kBegin));
    if (!mode_in(kMacCfgModes, &mode) || row.col(kAttr)->num != mode) return false;
    const MacList& l = list_of(mode);
    for (long pon = kAuthListPonRule.min; pon <= kAuthListPonRule.max; ++pon)
        if (!(Add ? qelOltAuthListAdd : qelOltAuthListDelete)(l.list, pon, mac).taken()) return false;
    return true;
}

// Data columns change the row only, and only a row that is active or
// notReady; with RowStatus in the request, its outcome alone decides.
int onuAuthMacCfgTable_commit(MibRowCtx& row) {
    static constexpr RowOps ops{mac_cfg_apply<true>, mac_cfg_apply<false>};
    const std::uint32_t flags = row.column_set_flags;
    if (flags & kMacStatusBit) {
        if (!row_status_commit(row, kMacStatus, ops)) {
            snmp_log(LOG_ERR, "onuAuthMacCfgTable column onuAuthMacRowStatus commit failed\n");
            return SNMP_ERR_GENERR;
        }
    } else if (flags & kMacDataBits) {
        const long status = row.col(kMacStatus)->num;
        if ((row.rowreq_flags & MFD_ROW_CREATED) || (status != RS_ACTIVE && status != RS_NOTREADY)) return -1;
    }
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

const oid onuAuthMacCfgTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 6, 3};
const u_char onuAuthMacCfgTable_index[] = {ASN_UNSIGNED};
const MibColumn onuAuthMacCfgTable_columns[] = {
    {.num = kBegin, .name = "beginMacAddr", .type = ASN_OCTET_STR, .writable = true, .max_size = kMacLen,
     .rule = &kAuthMacRule, .check_value = beginMacAddr_check},
    {.num = kEnd, .name = "endMacAddr", .type = ASN_OCTET_STR, .writable = true, .max_size = kMacLen,
     .ranged = true, .min = kMacLen, .max = kMacLen},
    {.num = kAttr, .name = "macAttr", .type = ASN_INTEGER, .writable = true, .enums = kMacAttrValues,
     .rule = &kAuthMacListRule, .check_value = macAttr_check},
    {.num = kMacStatus, .name = "onuAuthMacRowStatus", .type = ASN_INTEGER, .writable = true,
     .enums = kRowStatusValues},
};
const MibTableDef onuAuthMacCfgTable_def = {
    .name = "onuAuthMacCfgTable",
    .table_oid = onuAuthMacCfgTable_oid,
    .index_types = onuAuthMacCfgTable_index,
    .columns = onuAuthMacCfgTable_columns,
    .cache_timeout = kMacCacheTimeout,
    .restamp = true,
    .creatable = true,
    .container_load = onuAuthMacCfgTable_container_load,
    .rowreq_ctx_init = zero_row_init,
    .commit = onuAuthMacCfgTable_commit,
};
MibTableState onuAuthMacCfgTable_state;

// ---- onuAuthLoidCfgTable ----

// Columns: 2 the LOID, 3 its password, 4 RowStatus. Indexes rank the
// entries over the LOID tables of PON ports 1-4.
constexpr unsigned kLoid = 2, kPassword = 3, kLoidStatus = 4;
constexpr std::uint32_t kLoidStatusBit = 0x4;
constexpr unsigned kLoidModes = modes({AUTH_MODE_LOID, AUTH_MODE_HYBRID});

int onuAuthLoidCfgTable_container_load(MibTableState& t) {
    unsigned long rank = 0;
    for (std::uint8_t pon = 0; pon < kPonPorts; ++pon) {
        std::uint8_t pos = 0;
        char loid[LOID_LEN + 1], password[LOID_PWD_LEN + 1];
        while (mode_in(kLoidModes) && qelOltAuthLoidDbOnuGetNext(0, pon, loid, password, &pos) == 0) {
            ++rank;
            loid[LOID_LEN] = password[LOID_PWD_LEN] = '\0';
            int rc = mib_table_row_add(t, {mib_int(long(rank), ASN_UNSIGNED)},
                                       {mib_str(loid), mib_str(password), mib_int(RS_ACTIVE)});
            if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
            if (pos == UINT8_MAX) break;
            ++pos;
        }
    }
    return rank ? MFD_SUCCESS : MFD_ERROR;
}

// A LOID goes into the first PON port's table that takes it; a row without
// a LOID adds none (it would admit every ONU that offers none).
bool loid_add(MibRowCtx& row) {
    return qelOltAuthLoidAdd(row.col(kLoid)->str.c_str(), row.col(kPassword)->str.c_str()).taken();
}

// Removed from the table that holds it, whichever PON port's.
bool loid_remove(MibRowCtx& row) {
    const std::string& loid = row.col(kLoid)->str;
    const std::string& password = row.col(kPassword)->str;
    if (!mode_in(kLoidModes)) return false;
    for (std::uint8_t pon = 0; pon < kPonPorts; ++pon)
        if (qelOltCtcAuthLoidOnuDelete(0, pon, loid.c_str(), password.c_str()) == 0) return true;
    return false;
}

int onuAuthLoidCfgTable_commit(MibRowCtx& row) {
    static constexpr RowOps ops{loid_add, loid_remove};
    return list_commit(row, kLoidStatus, kLoidStatusBit, ops,
                       "onuAuthLoidCfgTable column onuAuthLoidCfgRowStatus commit failed\n");
}

// The password is a secret: read back empty.
int onuAuthLoidCfgTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    out = c.num == kPassword ? mib_str("") : *row.col(c.num);
    return MFD_SUCCESS;
}

// auth.cfg keeps LOIDs and passwords as bare words; a mode using the LOID table
// (inconsistentValue in another).
template <const SettingRule& R>
int loid_text_check(MibRowCtx&, const MibValue& v) {
    if (int rc = mib_rule_answer(qelOltAuthLoidTextCheck(R, v.str))) return rc;
    return mode_in(kLoidModes) ? MFD_SUCCESS : MFD_NOT_VALID_NOW;
}

const oid onuAuthLoidCfgTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 6, 8};
const u_char onuAuthLoidCfgTable_index[] = {ASN_UNSIGNED};
const MibIndexRange loid_new_rows[] = {{1, 512}};
const MibColumn onuAuthLoidCfgTable_columns[] = {
    {.num = kLoid, .name = "onuAuthLoidStrings", .type = ASN_OCTET_STR, .writable = true, .max_size = LOID_LEN,
     .rule = &kAuthLoidRule, .check_value = loid_text_check<kAuthLoidRule>},
    {.num = kPassword, .name = "onuAuthPasswordStrings", .type = ASN_OCTET_STR, .writable = true,
     .max_size = LOID_PWD_LEN, .rule = &kAuthLoidPasswordRule, .check_value = loid_text_check<kAuthLoidPasswordRule>},
    {.num = kLoidStatus, .name = "onuAuthLoidCfgRowStatus", .type = ASN_INTEGER, .writable = true,
     .enums = kRowStatusValues},
};
const MibTableDef onuAuthLoidCfgTable_def = {
    .name = "onuAuthLoidCfgTable",
    .table_oid = onuAuthLoidCfgTable_oid,
    .index_types = onuAuthLoidCfgTable_index,
    .columns = onuAuthLoidCfgTable_columns,
    .cache_timeout = kMacCacheTimeout,
    .restamp = true,
    .creatable = true,
    .index_ranges = loid_new_rows,
    .container_load = onuAuthLoidCfgTable_container_load,
    .rowreq_ctx_init = zero_row_init,
    .get = onuAuthLoidCfgTable_get,
    .commit = onuAuthLoidCfgTable_commit,
};
MibTableState onuAuthLoidCfgTable_state;

} // namespace

const MibTableModule onuAuthMacCfgTable_module{onuAuthMacCfgTable_state, onuAuthMacCfgTable_def};
const MibTableModule onuAuthBlacklistMacCfgTable_module{
    onuAuthBlacklistMacCfgTable_state, onuAuthBlacklistMacCfgTable_def};
const MibTableModule onuAuthWhitelistMacCfgTable_module{
    onuAuthWhitelistMacCfgTable_state, onuAuthWhitelistMacCfgTable_def};
const MibTableModule onuAuthLoidCfgTable_module{onuAuthLoidCfgTable_state, onuAuthLoidCfgTable_def};
