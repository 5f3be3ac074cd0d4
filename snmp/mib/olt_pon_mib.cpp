// The four PON ports over SNMP: oltBaseManageTable (each port's MAC address,
// state, admin state, LLID counts and its configuration file saved, replayed
// or every file defaulted), oltBridgeConfigTable (the chip device's bridge:
// MAC aging and MAC move, the same in all four rows), onuP2pTable (P2P
// forwarding per PON and as one bit map), onuStatusTable (each PON's ONU ids:
// free, online or bound and offline) and qinqConfigTable (each PON's six
// QinQ rules). Rows are built from the OLT database and the ONU tables only;
// a commit applies its columns in column order and stops at the first that
// fails, columns applied before it staying applied.
#include "config/cfg_script.h"
#include "config/cli_cfg.h"
#include "olt/olt_apply.h"
#include "olt/olt_db.h"
#include "olt/olt_rules.h"
#include "onu/core/tables.h"
#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/olt_pon_data.h"
#include "snmp/mib/onu_tables.h"
#include "snmp/mib/operate.h"
#include "switch/qinq.h"
#include "system/sysinfo.h"

namespace {

constexpr int kPons = OLT_PON_NUM;
const u_char kSlotPonIndex[] = {ASN_INTEGER, ASN_INTEGER};
const long kEnDis[] = {1, 2};

std::vector<MibValue> slot_pon(int pon) { return {mib_int(1), mib_int(pon + 1)}; }

// A row per position whose fill succeeds: 0 with rows, 5 without, 13 when a
// row could not be allocated (the rows so far kept).
template <class Fill>
int load_rows(MibTableState& t, int count, Fill fill) {
    bool any = false;
    for (int i = 0; i < count; ++i) {
        std::vector<MibValue> index, data;
        if (!fill(i, index, data)) continue;
        const int rc = mib_table_row_add(t, std::move(index), std::move(data));
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
        any |= rc == MFD_SUCCESS;
    }
    return any ? MFD_SUCCESS : MFD_ERROR;
}

template <class Fill>
int load_pons(MibTableState& t, Fill fill) {
    return load_rows(t, kPons, [&](int pon, std::vector<MibValue>& index, std::vector<MibValue>& data) {
        index = slot_pon(pon);
        return fill(std::uint8_t(pon), data);
    });
}

// The row's slot and PON, 0-based; false outside slot 1, PON 1-4.
bool row_pon(const MibRowCtx& row, std::uint8_t& pon, std::size_t pon_index = 1) {
    if (row.index_count() <= pon_index) return false;
    const long slot = pon_index ? row.index_num(0) - 1 : 0, p = row.index_num(pon_index) - 1;
    if (slot != 0 || p < 0 || p >= kPons) return false;
    pon = std::uint8_t(p);
    return true;
}

// The changed columns in column order, each by its own commit (a writable
// column without one always fails); the first failure is logged and ends
// the commit.
int commit_in_order(MibRowCtx& row) {
    const MibTableDef& def = *row.table->def;
    const std::uint32_t flags = row.column_set_flags;
    row.column_set_flags = 0;
    std::uint32_t bit = 1;
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const MibColumn& c = def.columns[i];
        if (!c.writable) continue;
        const std::uint32_t mine = bit;
        bit <<= 1;
        if (!(flags & mine)) continue;
        if (!c.commit || c.commit(row, row.data[i]) != 0) {
            snmp_log(LOG_ERR, "%s column %s commit failed\n", def.name, c.name);
            return MFD_ERROR;
        }
        row.column_set_flags |= mine;
    }
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

// ---- oltBaseManageTable ----

const oid oltBaseManageTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 3, 1};
constexpr long kWorkUp = 3, kWorkDown = 2;
constexpr long kMaxLlids = 64, kOperateRead = 4, kBandwidth = 1000000;
constexpr long kOperateDefault = 3, kOperateSave = 4, kOperateRestore = 5;
const long kOperates[] = {2, 3, 4, 5, 6};

int oltBaseManageTable_container_load(MibTableState& t) {
    return load_pons(t, [](std::uint8_t pon, std::vector<MibValue>& data) {
        std::uint8_t sys[6], mac[6];
        qelSysMacGet(sys);
        olt_pon_mac(sys, pon, mac);
        data = {
            mib_str(std::string_view(reinterpret_cast<const char*>(mac), sizeof mac)),
            mib_int(qelDeviceStateGet(olt_pon_device(0, pon)) ? kWorkUp : kWorkDown),
            mib_int(qelOltDBAdminGet(0, pon) ? 1 : 2),
            mib_int(kMaxLlids, ASN_UNSIGNED),
            mib_int(qelOltLlidRegNumGet(0, pon), ASN_UNSIGNED),
            mib_int(qelOltLlidOnlineNumGet(0, pon), ASN_UNSIGNED),
            mib_int(1), mib_int(1), mib_int(2), mib_int(2),
            mib_int(kOperateRead), mib_int(2), mib_int(2), mib_int(kBandwidth),
        };
        return true;
    });
}

int oltEnable_commit(MibRowCtx& row, const MibValue& v) {
    std::uint8_t pon;
    if (!row_pon(row, pon)) return 1;
    return qelOltAdminApply(0, pon, v.num == 1 ? 1 : 0) == 0 ? 0 : 1;
}

// Every stored file removed, then a reboot: after the answer has left.
void default_now() { qelCliOltCfgDefault(nullptr, 1, 1); }

int oltOperate_commit(MibRowCtx& row, const MibValue& v) {
    std::uint8_t pon;
    if (!row_pon(row, pon)) return 1;
    switch (v.num) {
    case kOperateDefault: return mib_defaults_later(default_now);
    case kOperateSave: return qelCliOltCfgSave(nullptr, 1, pon + 1);
    case kOperateRestore: return qelCliOltCfgRestore(nullptr, 1, std::uint8_t(pon + 1));
    default: return 1;
    }
}

// Columns 12-19 lie in the served range and name no object: a GET answers
// noSuchInstance, a SET genErr.
const MibColumn oltBaseManageTable_columns[] = {
    {.num = 2, .name = "oltMacAddr", .type = ASN_OCTET_STR, .max_size = 6},
    {.num = 3, .name = "oltWorkState", .type = ASN_INTEGER},
    {.num = 4, .name = "oltEnable", .type = ASN_INTEGER, .writable = true, .enums = kEnDis,
     .rule = &kOltAdminRule, .commit = oltEnable_commit},
    {.num = 5, .name = "maxPermitLLIDNumber", .type = ASN_UNSIGNED, .writable = true, .ranged = true, .min = 0,
     .max = 256},
    {.num = 6, .name = "registeredLLIDNumber", .type = ASN_UNSIGNED},
    {.num = 7, .name = "accessedOnuNumber", .type = ASN_UNSIGNED},
    {.num = 8, .name = "linkIdExhaust", .type = ASN_INTEGER},
    {.num = 9, .name = "onuIdExhaust", .type = ASN_INTEGER},
    {.num = 10, .name = "linkIdOverWrite", .type = ASN_INTEGER, .writable = true, .enums = kEnDis},
    {.num = 11, .name = "onuIdOverWrite", .type = ASN_INTEGER, .writable = true, .enums = kEnDis},
    {.num = 20, .name = "oltOperate", .type = ASN_INTEGER, .writable = true, .enums = kOperates,
     .commit = oltOperate_commit},
    {.num = 21, .name = "oltUpgradeStat", .type = ASN_INTEGER},
    {.num = 22, .name = "onuMgmtDefType", .type = ASN_INTEGER, .writable = true, .enums = kEnDis},
    {.num = 23, .name = "oltPortBandwidth", .type = ASN_INTEGER},
};

const MibTableDef oltBaseManageTable_def = {
    .name = "oltBaseManageTable",
    .table_oid = oltBaseManageTable_oid,
    .index_types = kSlotPonIndex,
    .columns = oltBaseManageTable_columns,
    .cache_timeout = 3,
    .container_load = oltBaseManageTable_container_load,
    .commit = commit_in_order,
};

MibTableState oltBaseManageTable_state;

// ---- oltBridgeConfigTable ----

const oid oltBridgeConfigTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 3, 5};
constexpr long kBridgedVlans = 4094;

int oltBridgeConfigTable_container_load(MibTableState& t) {
    return load_pons(t, [](std::uint8_t pon, std::vector<MibValue>& data) {
        OltBridgeCfg b{};
        if (qelOltDBBridgeGet(0, pon, &b) != 0) return false;
        data = {mib_int(long(b.agingTime)), mib_int(2), mib_int(kBridgedVlans),
                mib_int(b.macMove == 1 ? 1 : 2), mib_int(2), mib_int(2)};
        return true;
    });
}

// The age time as the command sets it: on the chip's bridge and in the database.
int dynMacAgeTime_commit(MibRowCtx& row, const MibValue& v) {
    std::uint8_t pon;
    if (!row_pon(row, pon)) return 1;
    return qelOltMacAgingSet(0, pon, v.num).taken() ? 0 : 1;
}

int macOverWrite_commit(MibRowCtx& row, const MibValue& v) {
    std::uint8_t pon;
    OltBridgeCfg b{};
    if (!row_pon(row, pon) || qelOltDBBridgeGet(0, pon, &b) != 0) return 1;
    b.macMove = v.num == 1 ? 1 : 0;
    return qelOltBridgeApply(0, pon, &b) == 0 ? 0 : 1;
}

const MibColumn oltBridgeConfigTable_columns[] = {
    {.num = 1, .name = "dynMacAgeTime", .type = ASN_INTEGER, .writable = true, .rule = &kOltMacAgingRule,
     .commit = dynMacAgeTime_commit},
    {.num = 2, .name = "downStreamResetAgeTimer", .type = ASN_INTEGER, .writable = true, .enums = kEnDis},
    {.num = 3, .name = "bridgedVlanNumber", .type = ASN_INTEGER},
    {.num = 4, .name = "macOverWrite", .type = ASN_INTEGER, .writable = true, .enums = kEnDis,
     .rule = &kOltMacMoveRule, .commit = macOverWrite_commit},
    {.num = 5, .name = "discardUnknownMac", .type = ASN_INTEGER, .writable = true, .enums = kEnDis},
    {.num = 6, .name = "forwardTagOnSimpleBridge", .type = ASN_INTEGER, .writable = true, .enums = kEnDis},
};

const MibTableDef oltBridgeConfigTable_def = {
    .name = "oltBridgeConfigTable",
    .table_oid = oltBridgeConfigTable_oid,
    .index_types = kSlotPonIndex,
    .columns = oltBridgeConfigTable_columns,
    .cache_timeout = 3,
    .container_load = oltBridgeConfigTable_container_load,
    .commit = commit_in_order,
};

MibTableState oltBridgeConfigTable_state;

// ---- onuP2pTable ----

const oid onuP2pTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 3, 13};
const u_char onuP2pTable_index[] = {ASN_INTEGER};
const long kP2pEnDis[] = {0, 1};

int onuP2pTable_container_load(MibTableState& t) {
    return load_rows(t, kPons, [](int pon, std::vector<MibValue>& index, std::vector<MibValue>& data) {
        index = {mib_int(pon + 1)};
        std::uint8_t own = 0;
        if (qelOltDBP2pAdminGet(0, std::uint8_t(pon), &own) != 0) return false;
        long map = 0;
        for (int i = 0; i < kPons; ++i) {
            std::uint8_t on = 0;
            if (qelOltDBP2pAdminGet(0, std::uint8_t(i), &on) != 0) return false;
            if (on) map |= 1L << i;
        }
        data = {mib_int(own == 1 ? 1 : 0), mib_int(map)};
        return true;
    });
}

int onuP2pEnDis_commit(MibRowCtx& row, const MibValue& v) {
    std::uint8_t pon;
    if (!row_pon(row, pon, 0)) return 1;
    return qelOltP2pAdminApply(0, pon, v.num == 1 ? 1 : 0) == 0 ? 0 : 1;
}

// Through PON 1's row only: bit i enables (1) or disables (0) PON i + 1, in
// PON order, stopping at the first PON that fails.
int onuP2pPonEnDis_commit(MibRowCtx& row, const MibValue& v) {
    if (row.index_count() == 0 || row.index_num(0) != 1) return 1;
    for (int i = 0; i < kPons; ++i)
        if (qelOltP2pAdminApply(0, std::uint8_t(i), (v.num >> i) & 1) != 0) return 1;
    return 0;
}

const MibColumn onuP2pTable_columns[] = {
    {.num = 1, .name = "onuP2pEnDis", .type = ASN_INTEGER, .writable = true, .enums = kP2pEnDis,
     .rule = &kOltP2pRule, .commit = onuP2pEnDis_commit},
    {.num = 2, .name = "onuP2pPonEnDis", .type = ASN_INTEGER, .writable = true, .rule = &kOltP2pPonsRule,
     .commit = onuP2pPonEnDis_commit},
};

const MibTableDef onuP2pTable_def = {
    .name = "onuP2pTable",
    .table_oid = onuP2pTable_oid,
    .index_types = onuP2pTable_index,
    .columns = onuP2pTable_columns,
    .cache_timeout = 3,
    .container_load = onuP2pTable_container_load,
    .commit = commit_in_order,
};

MibTableState onuP2pTable_state;

// ---- onuStatusTable ----

const oid onuStatusTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 3, 14};
constexpr char kOnuFree = 0, kOnuOnline = 1, kOnuOffline = 2;

int onuStatusTable_container_load(MibTableState& t) {
    return load_pons(t, [](std::uint8_t pon, std::vector<MibValue>& data) {
        std::string map(ONU_PER_PON, kOnuFree);
        for (std::uint8_t onu = 0; onu < ONU_PER_PON; ++onu) {
            if (onu_bind_state(pon, onu) == ONU_BIND_FREE) continue;
            const std::uint32_t online = onuCfg[pon][onu].linkStatus.load() >> ONU_LS_ONLINE_SHIFT;
            map[onu] = online ? kOnuOnline : kOnuOffline;
        }
        data = {mib_str(map)};
        return true;
    });
}

const MibColumn onuStatusTable_columns[] = {
    {.num = 1, .name = "onuStatusBmp", .type = ASN_OCTET_STR, .max_size = ONU_PER_PON},
};

const MibTableDef onuStatusTable_def = {
    .name = "onuStatusTable",
    .table_oid = onuStatusTable_oid,
    .index_types = kSlotPonIndex,
    .columns = onuStatusTable_columns,
    .cache_timeout = 1,
    .read_only = true,
    .container_load = onuStatusTable_container_load,
};

MibTableState onuStatusTable_state;

// ---- qinqConfigTable ----

const oid qinqConfigTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 3, 15};
const u_char qinqConfigTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};
constexpr unsigned kQinqData = 2, kQinqLoaded = 3;

int qinqConfigTable_container_load(MibTableState& t) {
    return load_rows(t, kPons * OLT_QINQ_RULES,
                     [](int i, std::vector<MibValue>& index, std::vector<MibValue>& data) {
                         const int pon = i / OLT_QINQ_RULES, rule = i % OLT_QINQ_RULES;
                         index = {mib_int(1), mib_int(pon + 1), mib_int(rule + 1)};
                         const OltQinqRule& q = oltCfg[0].pon[pon].qinq[rule];
                         const auto v = olt_qinq_data_encode(
                             q.outerVlan, std::string_view(q.param1, sizeof q.param1),
                             std::string_view(q.param2, sizeof q.param2));
                         if (!v) return false;
                         data = {mib_str(*v), mib_str(*v)};
                         return true;
                     });
}

// What the value asks for, checked as the commands check it: a value that
// asks for nothing, or an S-VLAN or C-VLAN outside its rule, is wrongValue;
// an added S-VLAN the PON holds already, no room for it, or a removed one
// the PON does not hold, inconsistentValue.
int qinqConfigData_check(MibRowCtx& row, const MibValue& v) {
    std::uint8_t pon;
    if (!row_pon(row, pon)) return MFD_NOT_VALID_EVER;
    const auto op = olt_qinq_data_decode(v.str, row.col(kQinqLoaded)->str);
    if (!op) return MFD_NOT_VALID_EVER;
    if (op->kind == OltQinqOp::remove) return mib_rule_answer(qelOltQinQDisableCheck(1, pon + 1, op->svlan));
    return mib_rule_answer(qelOltQinQEnableCheck(1, pon + 1, op->svlan, op->cvlan.c_str(), op->ports.c_str()));
}

// The written octets over the loaded value: a short value takes the rest
// from what the row loaded, never from an earlier SET. A rule added lands in
// the PON's first free rule, whatever the row.
int qinqConfigData_commit(MibRowCtx& row, const MibValue& v) {
    std::uint8_t pon;
    if (!row_pon(row, pon) || row.index_count() < 3) return 1;
    const long rule = row.index_num(2) - 1;
    if (rule < 0 || rule >= OLT_QINQ_RULES) return 1;
    const auto op = olt_qinq_data_decode(v.str, row.col(kQinqLoaded)->str);
    if (!op) return 1;
    if (op->kind == OltQinqOp::remove) return qelSnmpOltQinQDisable(0, pon, op->svlan) == 0 ? 0 : 1;
    return qelSnmpOltQinQEnable(0, pon, int(rule), op->svlan, op->cvlan.c_str(), op->ports.c_str()) == 0 ? 0
                                                                                                        : 1;
}

static_assert(kOltQinqDataRule.max == OLT_QINQ_DATA_MAX);
const MibColumn qinqConfigTable_columns[] = {
    {.num = kQinqData, .name = "qinqConfigData", .type = ASN_OCTET_STR, .writable = true,
     .max_size = OLT_QINQ_DATA_MAX, .rule = &kOltQinqDataRule, .check_value = qinqConfigData_check,
     .commit = qinqConfigData_commit},
    // Not served: the value as loaded, for the commit of a short value.
    {.num = kQinqLoaded, .name = "qinqConfigLoaded", .type = ASN_OCTET_STR},
};

const MibTableDef qinqConfigTable_def = {
    .name = "qinqConfigTable",
    .table_oid = qinqConfigTable_oid,
    .index_types = qinqConfigTable_index,
    .columns = qinqConfigTable_columns,
    .last_served = kQinqData,
    .cache_timeout = 60,
    .container_load = qinqConfigTable_container_load,
    .commit = commit_in_order,
};

MibTableState qinqConfigTable_state;

} // namespace

const MibTableModule oltBaseManageTable_module{oltBaseManageTable_state, oltBaseManageTable_def};
const MibTableModule oltBridgeConfigTable_module{oltBridgeConfigTable_state, oltBridgeConfigTable_def};
const MibTableModule onuP2pTable_module{onuP2pTable_state, onuP2pTable_def};
const MibTableModule onuStatusTable_module{onuStatusTable_state, onuStatusTable_def};
const MibTableModule qinqConfigTable_module{qinqConfigTable_state, qinqConfigTable_def};
