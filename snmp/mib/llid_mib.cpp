// The links of the bound ONUs over SNMP: llidConfigTable (each online link
// with its LLID, ONU id and MAC address; its settings are never applied),
// llidSlaTable (each link's upstream and downstream SLA, two rows per link)
// and slaWeightTable (registered, never filled). A row's link code is
// (ONU id + 1) x 256 + link number + 1.
#include "onu/core/link_cfg.h"
#include "onu/core/state.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/onu_tables.h"

namespace {

constexpr long kDirUp = 1, kDirDown = 2;
constexpr long kSlaDisabled = 2;
// What a disabled SLA leaves the link: the full rate.
constexpr std::uint32_t kFullRate = 1000000, kFullBurst = 512, kLeastCir = 1;
constexpr long kDownMinGuaranteed = 256, kUpBurst = 32;

struct LinkPos {
    std::uint8_t pon, onu, link;
    OnuLinkRecord* rec;
};

long link_code(std::uint8_t onu, std::uint8_t link) { return (onu + 1) * 256L + link + 1; }

// Every link with a record (an online link) of every bound ONU id, PON, ONU
// and link ascending.
template <class F>
void for_each_link(F f) {
    for (std::uint8_t pon = 0; pon < ONU_PON_NUM; ++pon)
        for (std::uint8_t onu = 0; onu < ONU_PER_PON; ++onu) {
            if (onu_bind_state(pon, onu) == ONU_BIND_FREE) continue;
            for (std::uint8_t link = 0; link < ONU_LINK_MAX; ++link) {
                OnuLinkRecord* rec = nullptr;
                if (qelGetLinkCfg(0, pon, onu, link, &rec) != 0 || rec == nullptr) continue;
                f(LinkPos{pon, onu, link, rec});
            }
        }
}

// A row's link from its indexes (slot, PON, link code first): false when
// they name no bound ONU's online link.
bool link_of(const MibRowCtx& row, LinkPos& out) {
    if (row.index_count() < 3) return false;
    const long slot = row.index_num(0) - 1, pon = row.index_num(1) - 1, code = row.index_num(2);
    const long onu = code / 256 - 1, link = code % 256 - 1;
    if (slot != 0 || pon < 0 || pon >= ONU_PON_NUM || onu < 0 || onu >= ONU_PER_PON || link < 0 ||
        link >= ONU_LINK_MAX)
        return false;
    out = {std::uint8_t(pon), std::uint8_t(onu), std::uint8_t(link), nullptr};
    if (onu_bind_state(out.pon, out.onu) == ONU_BIND_FREE) return false;
    return qelGetLinkCfg(0, out.pon, out.onu, out.link, &out.rec) == 0 && out.rec != nullptr;
}

int rows_result(bool any) { return any ? MFD_SUCCESS : MFD_ERROR; }

// ---- llidConfigTable ----

const oid llidConfigTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 3, 12, 1};
const u_char llidConfigTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_UNSIGNED};

int llidConfigTable_container_load(MibTableState& t) {
    bool any = false;
    int rc = MFD_SUCCESS;
    for_each_link([&](const LinkPos& p) {
        if (rc == MFD_RESOURCE_UNAVAILABLE) return;
        const std::uint32_t online = onuCfg[p.pon][p.onu].linkStatus.load() >> ONU_LS_ONLINE_SHIFT;
        rc = mib_table_row_add(
            t, {mib_int(1), mib_int(p.pon + 1), mib_int(link_code(p.onu, p.link), ASN_UNSIGNED)},
            {mib_int(p.rec->llid, ASN_UNSIGNED), mib_int(p.onu + 1, ASN_UNSIGNED),
             mib_str(std::string_view(reinterpret_cast<const char*>(p.rec->mac), sizeof p.rec->mac)),
             mib_int((online >> p.link) & 1 ? 3 : 2), mib_int(0), mib_int(1), mib_int(0),
             mib_int(0, ASN_UNSIGNED), mib_int(2)});
        any |= rc == MFD_SUCCESS;
    });
    return rc == MFD_RESOURCE_UNAVAILABLE ? rc : rows_result(any);
}

// The settings are kept for show only: every SET of them fails here, named
// by its first changed column.
int llidConfigTable_commit(MibRowCtx& row) {
    const MibTableDef& def = *row.table->def;
    unsigned bit = 0;
    for (const MibColumn& c : def.columns) {
        if (!c.writable) continue;
        if (row.column_set_flags & (1u << bit++)) {
            snmp_log(LOG_ERR, "%s column %s commit failed\n", def.name, c.name);
            return MFD_ERROR;
        }
    }
    return MFD_SUCCESS;
}

const MibColumn llidConfigTable_columns[] = {
    {.num = 2, .name = "llidAssigned", .type = ASN_UNSIGNED},
    {.num = 3, .name = "associatedOnuId", .type = ASN_UNSIGNED},
    {.num = 4, .name = "llidMac", .type = ASN_OCTET_STR},
    {.num = 5, .name = "linkOnLineStatus", .type = ASN_INTEGER},
    {.num = 6, .name = "keyChangeTimer", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 0,
     .max = 65535},
    {.num = 7, .name = "llidBridgeType", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 1, .max = 16},
    {.num = 8, .name = "llidMacEntryLimit", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 0,
     .max = 4095},
    {.num = 9, .name = "crossConnectLinkId", .type = ASN_UNSIGNED, .writable = true},
    {.num = 10, .name = "llidOperation", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 2, .max = 6},
};

const MibTableDef llidConfigTable_def = {
    .name = "llidConfigTable",
    .table_oid = llidConfigTable_oid,
    .index_types = llidConfigTable_index,
    .columns = llidConfigTable_columns,
    .restamp = true,
    .container_load = llidConfigTable_container_load,
    .commit = llidConfigTable_commit,
};

MibTableState llidConfigTable_state;

// ---- llidSlaTable ----

const oid llidSlaTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 3, 12, 3, 1};
const u_char llidSlaTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_UNSIGNED, ASN_INTEGER};
const long kTwoValued[] = {1, 2};

enum SlaCol : unsigned { kMinBw = 1, kMaxBw = 2, kDelay = 3, kBurst = 4, kEnable = 5 };
constexpr std::uint32_t sla_flag(SlaCol c) { return 1u << (c - 1); }

int llidSlaTable_container_load(MibTableState& t) {
    bool any = false;
    int rc = MFD_SUCCESS;
    for_each_link([&](const LinkPos& p) {
        if (rc == MFD_RESOURCE_UNAVAILABLE) return;
        const LinkUpSla& up = p.rec->upSla;
        const LinkDnSla& dn = p.rec->dnSla;
        auto index = [&](long dir) {
            return std::vector<MibValue>{mib_int(1), mib_int(p.pon + 1),
                                         mib_int(link_code(p.onu, p.link), ASN_UNSIGNED), mib_int(dir)};
        };
        rc = mib_table_row_add(t, index(kDirUp),
                               {mib_int(long(up.cir)), mib_int(long(up.pir)), mib_int(1), mib_int(kUpBurst),
                                mib_int(1)});
        if (rc != MFD_SUCCESS) return;  // no downstream row without its upstream row
        any = true;
        rc = mib_table_row_add(t, index(kDirDown),
                               {mib_int(kDownMinGuaranteed), mib_int(long(dn.pir)), mib_int(1),
                                mib_int(long(dn.burst)), mib_int(dn.pir != 0 ? 1 : kSlaDisabled)});
    });
    return rc == MFD_RESOURCE_UNAVAILABLE ? rc : rows_result(any);
}

// The direction's SLA the row's columns give its link (the full rate when
// disabled), the link's weight kept: false when there is no such link.
struct RowSla {
    LinkPos pos;
    LinkUpSla up;
    LinkDnSla dn;
};
bool row_sla(MibRowCtx& row, RowSla& s) {
    if (row.index_count() < 4 || !link_of(row, s.pos)) return false;
    LinkPos& p = s.pos;
    const long min_bw = row.col(kMinBw)->num, max_bw = row.col(kMaxBw)->num,
               burst = row.col(kBurst)->num;
    const bool disabled = row.col(kEnable)->num == kSlaDisabled;
    switch (row.index_num(3)) {
    case kDirUp:
        if (qelLinkUpStreamSlaGet(0, p.pon, p.onu, p.link, &s.up, &p.rec) != 0) return false;
        s.up.fir = 0;
        s.up.cir = disabled ? kLeastCir : std::uint32_t(min_bw);
        s.up.pir = disabled ? kFullRate : std::uint32_t(max_bw);
        return true;
    case kDirDown:
        if (qelLinkDnStreamSlaGet(0, p.pon, p.onu, p.link, &s.dn, &p.rec) != 0) return false;
        s.dn.pir = disabled ? kFullRate : std::uint32_t(max_bw);
        s.dn.burst = disabled ? kFullBurst : std::uint32_t(burst);
        return true;
    default:
        return false;
    }
}

// The SLA a SET leaves the row must be one the `sla` lines can carry, or
// nothing is applied: wrongValue for a value out of its direction's range,
// inconsistentValue for an order the upstream SLA cannot have.
int llidSlaTable_check_row(MibRowCtx& row) {
    RowSla s{};
    if (!row_sla(row, s)) return MFD_SUCCESS;  // the commit finds no link and fails
    return mib_rule_answer(row.index_num(3) == kDirUp ? qelLinkUpSlaCheck(s.up) : qelLinkDnSlaCheck(s.dn));
}

// Writes the row's SLA to its link.
bool sla_apply(MibRowCtx& row) {
    RowSla s{};
    if (!row_sla(row, s)) return false;
    LinkPos& p = s.pos;
    return row.index_num(3) == kDirUp ? qelLinkUpStreamSlaSet(0, p.pon, p.onu, p.link, &s.up, &p.rec) == 0
                                      : qelLinkDnStreamSlaSet(0, p.pon, p.onu, p.link, &s.dn, &p.rec) == 0;
}

// The SLA is applied once for the row; then each changed column fails when
// the apply did, and delaySensitive always does (after the SLA is written).
int llidSlaTable_commit(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    const std::uint32_t applied = sla_flag(kMinBw) | sla_flag(kMaxBw) | sla_flag(kBurst) | sla_flag(kEnable);
    const bool ok = !(flags & applied) || sla_apply(row);
    for (const MibColumn& c : row.table->def->columns) {
        const SlaCol col = SlaCol(c.num);
        if (!(flags & sla_flag(col)) || (ok && col != kDelay)) continue;
        snmp_log(LOG_ERR, "%s column %s commit failed\n", row.table->def->name, c.name);
        return MFD_ERROR;
    }
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

// minGuaranteedBW is the upstream CIR, maxAllowedBW either direction's PIR
// (the upstream's narrower range and order are checked on the row),
// maxBurstSize the downstream burst, up to 4096 here.
const MibColumn llidSlaTable_columns[] = {
    {.num = kMinBw, .name = "minGuaranteedBW", .type = ASN_INTEGER, .writable = true, .rule = &kLinkUpCirRule},
    {.num = kMaxBw, .name = "maxAllowedBW", .type = ASN_INTEGER, .writable = true, .rule = &kLinkDnPirRule},
    {.num = kDelay, .name = "delaySensitive", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued},
    {.num = kBurst, .name = "maxBurstSize", .type = ASN_INTEGER, .writable = true, .ranged = true,
     .min = kLinkDnBurstRule.min, .max = 4096, .rule = &kLinkDnBurstRule},
    {.num = kEnable, .name = "slaEnable", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued},
};

const MibTableDef llidSlaTable_def = {
    .name = "llidSlaTable",
    .table_oid = llidSlaTable_oid,
    .index_types = llidSlaTable_index,
    .columns = llidSlaTable_columns,
    .cache_timeout = 3,
    .restamp = true,
    .container_load = llidSlaTable_container_load,
    .check_row = llidSlaTable_check_row,
    .commit = llidSlaTable_commit,
};

MibTableState llidSlaTable_state;

// ---- slaWeightTable ----

const oid slaWeightTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 3, 12, 3, 2};
const u_char slaWeightTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_UNSIGNED, ASN_INTEGER};

// Never any row: every SET is noCreation.
int slaWeightTable_container_load(MibTableState&) { return MFD_ERROR; }

const MibColumn slaWeightTable_columns[] = {
    {.num = 1, .name = "dbaTokens", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 0, .max = 255},
    {.num = 2, .name = "schedulerMinTokens", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 0,
     .max = 511},
    {.num = 3, .name = "schedulerMaxTokens", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 0,
     .max = 511},
    {.num = 4, .name = "forceReport", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued},
};

const MibTableDef slaWeightTable_def = {
    .name = "slaWeightTable",
    .table_oid = slaWeightTable_oid,
    .index_types = slaWeightTable_index,
    .columns = slaWeightTable_columns,
    .cache_timeout = 60,
    .container_load = slaWeightTable_container_load,
};

MibTableState slaWeightTable_state;

} // namespace

const MibTableModule llidSlaTable_module{llidSlaTable_state, llidSlaTable_def};
const MibTableModule slaWeightTable_module{slaWeightTable_state, slaWeightTable_def};
const MibTableModule llidConfigTable_module{llidConfigTable_state, llidConfigTable_def};
