// ONU-wide settings of the online ONUs over SNMP: onuAdvancedConfigTable
// (spanning tree or loop detection, local switching, the CATV output, the
// management address) and onuChipInfoTable (the chip's model and version),
// one row per ONU. A vendor-extension ONU takes its own spanning-tree,
// isolation and GPIO operations, any other ONU the CTC and private ones; the
// kind is asked at every read and commit. What the ONU must be asked for is
// a reading; the rest comes from the configuration cache.
#include <string_view>

#include "onu/core/neighbours.h"
#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "onu/feature/feature.h"
#include "onu/feature/onu_rules.h"
#include "onu/vendor/tk_rows.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/onu_tables.h"

namespace {

const u_char kIndex[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};
const long kTwoValued[] = {1, 2};

constexpr std::string_view kEthType("\x81\x00\x00\x00", 4);  // what onuAddiVlanEthType reads
constexpr long kOn = 1, kOff = 2;
constexpr std::uint32_t kDefaultMask = 0xFFFFFF00;
constexpr std::uint8_t kLoopDetectOff = 1;  // CTC loop detection state

bool online(const OnuRowPos& p) { return onu_bind_state(p.pon, p.onu) == ONU_BIND_ONLINE; }

// ---- readings ----

void read_tk_stp(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint8_t v = 0;
    out.rc = qelOnuTkRstpAdminGet(p.slot, p.pon, p.onu, &v);
    out.num[0] = v;
}
void read_tk_isolate(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint8_t v = 0;
    out.rc = qelOnuTkUniIsolateAdminGet(p.slot, p.pon, p.onu, &v);
    out.num[0] = v;
}
void read_catv(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint8_t admin = 0, level = 0;
    out.rc = qelOnuCatvAdminGet(p.slot, p.pon, p.onu, &admin, &level);
    out.num[0] = admin;
    out.num[1] = level;
}
// The chipset identification: the model in bytes 2-3, the version in 5-7.
void read_chip(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint8_t v[8] = {};
    std::uint32_t len = sizeof v;
    out.rc = qelOnuOamGetSend(p.slot, p.pon, p.onu, 0, CTC_LEAF_CHIPSET_ID, v, &len);
    out.num[0] = long(v[2]) << 8 | v[3];
    out.num[1] = long(v[5]) << 16 | long(v[6]) << 8 | v[7];
}

const OnuReadingDef kTkStp = {.name = "ONU spanning tree",
                              .variable = qelOnuTkRstpAdminGet_row.variable(),
                              .columns = 1,
                              .read = read_tk_stp};
const OnuReadingDef kTkIsolate = {.name = "ONU UNI isolation",
                                  .variable = qelOnuTkUniIsolateAdminGet_row.variable(),
                                  .columns = 1,
                                  .read = read_tk_isolate};
const OnuReadingDef kCatv = {.name = "ONU CATV",
                             .variable = qelOnuCatvAdminGet_row.variable(),
                             .columns = 1,
                             .read = read_catv};
const OnuReadingDef kChip = {.name = "ONU chipset",
                             .variable = CTC_VAR_CHIPSET_ID,
                             .columns = 1,
                             .read = read_chip};

// ---- onuAdvancedConfigTable ----

const oid onuAdvancedConfigTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 2, 2};

std::vector<MibValue> onuAdvancedConfigTable_row(const OnuRowPos&) {
    return {mib_str(kEthType), mib_int(kOff), mib_int(kOff), mib_int(kOff), mib_int(0),
            mib_ip(0),         mib_ip(0),     mib_ip(0),     mib_int(0),    mib_int(0),
            mib_int(0)};
}

int onuAdvancedConfigTable_container_load(MibTableState& t) {
    return onu_rows_load(t, OnuRowNeed::online, OnuRowPort::none, onuAdvancedConfigTable_row);
}

// The CATV receive power class of a level code.
long rf_level(long code) {
    switch (code) {
    case 0: return 0;
    case 1: return 1;
    case 3: return 2;
    case 7: return 3;
    default: return 4;
    }
}

// The get step: the column asked for refreshed into the row, then answered
// from it; a failed read keeps the row's value.
int onuAdvancedConfigTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    const OnuRowPos p = onu_row_pos(row);
    MibValue& v = *row.col(c.num);
    const bool vendor = c.num >= 2 && c.num <= 4 && qelOnuFeatVendor(p.slot, p.pon, p.onu);
    std::uint8_t st = 0;
    switch (c.num) {
    case 1: v = mib_str(kEthType); break;
    case 2:
        if (vendor) {
            const OnuReadingValue r = onu_reading(kTkStp, *row.table, row, 0);
            if (r.rc == ONU_RSP_OK) v = mib_int(r.num[0] != 0 ? kOn : kOff);
        } else if (qelOnuUniLoopbackGet(p.slot, p.pon, p.onu, 0, &st) == ONU_RSP_OK) {
            v = mib_int(st == kLoopDetectOff ? kOff : kOn);
        }
        break;
    case 3:
        if (vendor) {
            const OnuReadingValue r = onu_reading(kTkIsolate, *row.table, row, 0);
            if (r.rc == ONU_RSP_OK) v = mib_int(r.num[0] != 0 ? kOff : kOn);
        } else if (qelOnuUniIsolateAdminGet(p.slot, p.pon, p.onu, &st) == ONU_RSP_OK) {
            v = mib_int(st != 0 ? kOff : kOn);
        }
        break;
    case 4:
        if (vendor) {
            if (qelOnuTkGpioValueGet(p.slot, p.pon, p.onu, TK_GPIO_CATV, &st) == ONU_RSP_OK) {
                v = mib_int(st == 1 ? kOn : kOff);
                *row.col(5) = mib_int(0);
            }
        } else {
            const OnuReadingValue r = onu_reading(kCatv, *row.table, row, 0);
            if (r.rc == ONU_RSP_OK) {
                v = mib_int(r.num[0] == 1 ? kOn : kOff);
                *row.col(5) = mib_int(rf_level(r.num[1]));
            }
        }
        break;
    case 6: case 7: case 8: case 9: case 10: case 11:
        if (const OnuCfgCache* cache = onuCfg[p.pon][p.onu].cache) {
            const OnuMngAddr& m = cache->mngCfg;
            const long values[] = {long(m.ip), long(m.mask), long(m.gateway), m.cvlan, m.svlan, m.priority};
            const long n = values[c.num - 6];
            v = c.num <= 8 ? mib_ip(std::uint32_t(n)) : mib_int(n);
        }
        break;
    default: break;
    }
    out = v;
    return MFD_SUCCESS;
}

// Column-set flags of the writable columns, in column order (0x1, the
// Ethernet type, is accepted and sends nothing).
constexpr std::uint32_t kFlagRstp = 0x2, kFlagLocalSwitch = 0x4, kFlagCatv = 0x8,
                        kFlagIp = 0x10, kFlagMask = 0x20, kFlagGateway = 0x40,
                        kFlagAddress = 0x3F0;  // the IP address to the priority

bool rstp_apply(const MibRowCtx& row, const OnuRowPos& p) {
    if (!online(p)) return false;
    const long state = row.col(2)->num == kOn ? 2 : 0;
    return qelOnuLoopGuardRuleSet(p.slot, p.pon, p.onu, state).taken();
}

bool local_switch_apply(const MibRowCtx& row, const OnuRowPos& p) {
    if (!online(p)) return false;
    const long isolation = row.col(3)->num == kOn ? 0 : 1;
    return qelOnuIsolateRuleSet(p.slot, p.pon, p.onu, isolation).taken();
}

long catv_state(long v) { return v == kOn ? 1 : 0; }

// An ONU without a CATV output refuses both values.
int catv_check(MibRowCtx& row, const MibValue& v) {
    const OnuRowPos p = onu_row_pos(row);
    return mib_rule_answer(qelOnuCatvCheck(p.slot, p.pon, p.onu, catv_state(v.num)));
}

bool catv_apply(const MibRowCtx& row, const OnuRowPos& p) {
    return qelOnuCatvRuleSet(p.slot, p.pon, p.onu, catv_state(row.col(4)->num)).taken();
}

// The address the commit sends: the request's mask and gateway, or the
// defaults (mask 255.255.255.0, gateway .1 of the address); VLANs and
// priority as the row holds them.
OnuMngAddr address_of(const MibRowCtx& row, std::uint32_t flags) {
    const std::uint32_t ip = mib_ip_of(*row.col(6));
    return {ip,
            flags & kFlagMask ? mib_ip_of(*row.col(7)) : kDefaultMask,
            flags & kFlagGateway ? mib_ip_of(*row.col(8)) : (ip & 0xFFFFFF00) | 1,
            std::uint16_t(row.col(9)->num),
            std::uint16_t(row.col(10)->num),
            std::uint8_t(row.col(11)->num)};
}

// The defaults land in the row too.
bool address_apply(MibRowCtx& row, const OnuRowPos& p, std::uint32_t flags) {
    if (!online(p)) return false;
    const OnuMngAddr a = address_of(row, flags);
    *row.col(7) = mib_ip(a.mask);
    *row.col(8) = mib_ip(a.gateway);
    return qelOnuMngAddrRuleSet(p.slot, p.pon, p.onu, a).taken();
}

// The management address goes to the ONU whole, with its IP address: a
// mask, gateway, VLAN or priority set without it is refused
// (inconsistentValue), and the address the commit would send is checked.
int onuAdvancedConfigTable_check_row(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    if (!(flags & kFlagAddress)) return MFD_SUCCESS;
    if (!(flags & kFlagIp)) return MFD_NOT_VALID_NOW;
    return mib_rule_answer(qelOnuMngAddrCheck(address_of(row, flags)));
}

// Each changed column in column order; the first failure ends the commit
// (what was sent before it stays).
int onuAdvancedConfigTable_commit(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    const OnuRowPos p = onu_row_pos(row);
    struct Step {
        std::uint32_t flag;
        const char* name;
        bool (*apply)(MibRowCtx& row, const OnuRowPos& p, std::uint32_t flags);
    };
    static const Step kSteps[] = {
        {kFlagRstp, "onuRstpEnable", [](MibRowCtx& r, const OnuRowPos& p, std::uint32_t) { return rstp_apply(r, p); }},
        {kFlagLocalSwitch, "onuLocalSwitch",
         [](MibRowCtx& r, const OnuRowPos& p, std::uint32_t) { return local_switch_apply(r, p); }},
        {kFlagCatv, "onuCatv", [](MibRowCtx& r, const OnuRowPos& p, std::uint32_t) { return catv_apply(r, p); }},
        {kFlagIp, "onuMgmtIpAddr", address_apply},
    };
    for (const Step& s : kSteps) {
        if (!(flags & s.flag)) continue;
        if (!s.apply(row, p, flags)) {
            snmp_log(LOG_ERR, "onuAdvancedConfigTable column %s commit failed\n", s.name);
            return SNMP_ERR_GENERR;
        }
    }
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

// The Ethernet type sets nothing; the C-VLAN and S-VLAN take 1-4094 of their
// rule's 0-4094.
const MibColumn onuAdvancedConfigTable_columns[] = {
    {.num = 1, .name = "onuAddiVlanEthType", .type = ASN_OCTET_STR, .writable = true, .max_size = 4, .ranged = true,
     .min = 4, .max = 4},
    {.num = 2, .name = "onuRstpEnable", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued,
     .rule = &kOnuRstpRule},
    {.num = 3, .name = "onuLocalSwitch", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued,
     .rule = &kOnuIsolateRule},
    {.num = 4, .name = "onuCatv", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued,
     .rule = &kOnuCatvRule, .check_value = catv_check},
    {.num = 5, .name = "onuCatvRfLevel", .type = ASN_INTEGER},
    {.num = 6, .name = "onuMgmtIpAddr", .type = ASN_IPADDRESS, .writable = true, .rule = &kOnuMngIpRule},
    {.num = 7, .name = "onuMgmtNetmask", .type = ASN_IPADDRESS, .writable = true, .rule = &kOnuMngRouteRule},
    {.num = 8, .name = "onuMgmtGateway", .type = ASN_IPADDRESS, .writable = true, .rule = &kOnuMngRouteRule},
    {.num = 9, .name = "onuMgmtCVlan", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 1, .max = 4094,
     .rule = &kOnuMngVlanRule},
    {.num = 10, .name = "onuMgmtSVlan", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 1,
     .max = 4094, .rule = &kOnuMngVlanRule},
    {.num = 11, .name = "onuMgmtPriority", .type = ASN_INTEGER, .writable = true, .rule = &kOnuMngPriorityRule},
};

const MibTableDef onuAdvancedConfigTable_def = {
    .name = "onuAdvancedConfigTable",
    .table_oid = onuAdvancedConfigTable_oid,
    .index_types = kIndex,
    .columns = onuAdvancedConfigTable_columns,
    .restamp = true,
    .container_load = onuAdvancedConfigTable_container_load,
    .get = onuAdvancedConfigTable_get,
    .check_row = onuAdvancedConfigTable_check_row,
    .commit = onuAdvancedConfigTable_commit,
};

MibTableState onuAdvancedConfigTable_state;

// ---- onuChipInfoTable ----

const oid onuChipInfoTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 2, 1};

std::vector<MibValue> onuChipInfoTable_row(const OnuRowPos&) { return std::vector<MibValue>(9, mib_int(0)); }

int onuChipInfoTable_container_load(MibTableState& t) {
    return onu_rows_load(t, OnuRowNeed::online, OnuRowPort::none, onuChipInfoTable_row);
}

// The chip's model is read from the ONU, and its version with it; every
// other column answers the row.
int onuChipInfoTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    if (c.num == 3) {
        const OnuReadingValue r = onu_reading(kChip, *row.table, row, 0);
        if (r.rc == ONU_RSP_OK) {
            *row.col(3) = mib_int(r.num[0]);
            *row.col(4) = mib_int(r.num[1]);
        }
    }
    out = *row.col(c.num);
    return MFD_SUCCESS;
}

const MibColumn onuChipInfoTable_columns[] = {
    {.num = 1, .name = "onuChipProCode", .type = ASN_INTEGER}, {.num = 2, .name = "onuChipProVer", .type = ASN_INTEGER},
    {.num = 3, .name = "onuChipId", .type = ASN_INTEGER},      {.num = 4, .name = "onuChipVer", .type = ASN_INTEGER},
    {.num = 5, .name = "onuBootVer", .type = ASN_INTEGER},     {.num = 6, .name = "onuPersVer", .type = ASN_INTEGER},
    {.num = 7, .name = "onuChipApp0Ver", .type = ASN_INTEGER}, {.num = 8, .name = "onuChipApp1Ver", .type = ASN_INTEGER},
    {.num = 9, .name = "onuChipDiagVer", .type = ASN_INTEGER},
};

const MibTableDef onuChipInfoTable_def = {
    .name = "onuChipInfoTable",
    .table_oid = onuChipInfoTable_oid,
    .index_types = kIndex,
    .columns = onuChipInfoTable_columns,
    .read_only = true,
    .restamp = true,
    .container_load = onuChipInfoTable_container_load,
    .get = onuChipInfoTable_get,
};

MibTableState onuChipInfoTable_state;

} // namespace

const MibTableModule onuAdvancedConfigTable_module{onuAdvancedConfigTable_state, onuAdvancedConfigTable_def};
const MibTableModule onuChipInfoTable_module{onuChipInfoTable_state, onuChipInfoTable_def};
