// Every bound ONU over SNMP: onuBaseManageTable, one row per ONU id with a
// link record. Identity and state are refreshed at each GET from onuCfg, the
// optics and the vendor-extension revision from readings; the description
// and the ONU operations (reboot, delete, save, free, deregister) are
// written through the ONU operations.
#include <cstring>

#include "config/onu_save.h"
#include "onu/core/admit.h"
#include "onu/core/binding.h"
#include "onu/core/linkup.h"
#include "onu/core/model.h"
#include "onu/core/neighbours.h"
#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "onu/feature/feature.h"
#include "onu/feature/onu_rules.h"
#include "onu/vendor/tk_rows.h"
#include "platform/host/bytes.h"
#include "snmp/agent/scalar.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/onu_tables.h"

namespace {

const oid onuBaseManageTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 1};
const u_char onuBaseManageTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};
const long kTwoValued[] = {1, 2};

constexpr std::size_t kSerialLen = 30;
constexpr std::size_t kLoadedTextLen = 255;
constexpr std::size_t kDescriptionMax = std::size_t(kOnuDescriptionRule.max);
constexpr std::size_t kLinkMapLen = 17;
constexpr long kLlidsAfterLoad = 4;
constexpr long kMgmtTk = 1, kMgmtCtc = 2;
constexpr long kOperationRead = 2, kUpgradeRead = 2, kTrafficRead = 1;
constexpr long kOpReboot = 2, kOpDelete = 3, kOpSave = 4, kOpSaveReboot = 5, kOpFree = 6, kOpDeregister = 7;
constexpr int kSaveMode = 4, kSaveRebootMode = 5;

// onuOnLineStatus from a binding state.
long online_status(std::uint8_t bind) {
    switch (bind) {
    case ONU_BIND_ONLINE: return 3;
    case ONU_BIND_OFFLINE: return 2;
    case ONU_BIND_FREE: return 1;
    default: return 5;
    }
}

// Generic model codes by the port make-up key UNI x 8 + POTS x 2 + CATV.
struct GenericModel {
    unsigned key;
    const char id[5];
};
constexpr GenericModel kGenericModels[] = {
    {8, "GEN1"}, {16, "GEN2"}, {32, "GEN4"}, {33, "GN4C"}, {64, "GEN8"},
};

long device_type(const OnuCfgEntry& e, std::uint8_t pon, std::uint8_t onu) {
    const std::uint32_t model = get_be32(e.modelId);
    if (onu_model_find(model)) return long(model);
    const unsigned key = qelOnuUniNum(0, pon, onu) * 8u + qelOnuPotsNum(0, pon, onu) * 2u +
                         ((e.linkStatus.load() & ONU_LS_CATV) ? 1u : 0u);
    for (const GenericModel& g : kGenericModels)
        if (g.key == key) return long(get_be32(reinterpret_cast<const std::uint8_t*>(g.id)));
    return long(model);
}

template <std::size_t N>
MibValue text_of(const char (&field)[N]) {
    return mib_str(std::string_view(field, strnlen(field, N)));
}

std::string link_id_map(std::uint8_t onu_index) {
    std::string m(kLinkMapLen, '\0');
    m[0] = char(ONU_LINK_MAX);
    for (int n = 1; n <= ONU_LINK_MAX; ++n) {
        m[std::size_t(2 * n - 1)] = char(onu_index);
        m[std::size_t(2 * n)] = char(n);
    }
    return m;
}

// ---- readings ----

// The optical transceiver diagnosis, in column order: receive and transmit
// power, supply voltage, bias current, temperature (raw 16-bit fields).
void read_optics(const OnuRowPos& p, OnuReadingValue& out) {
    std::int16_t temperature = 0;
    std::uint16_t voltage = 0, bias = 0, tx = 0, rx = 0;
    out.rc = qelOnuOpticalParameterGet(p.slot, p.pon, p.onu, &temperature, &voltage, &bias, &tx, &rx);
    if (out.rc != ONU_RSP_OK) return;
    out.num = {rx, tx, voltage, bias, std::uint16_t(temperature)};
}
const OnuReadingDef kOptics = {.name = "optics",
                               .variable = qelOnuOpticalParameterGet_row.variable(),
                               .columns = 5,
                               .read = read_optics};

void read_hw_rev(const OnuRowPos& p, OnuReadingValue& out) {
    char text[8] = {};
    out.rc = qelOnuTkHwRevGet(p.slot, p.pon, p.onu, text);
    if (out.rc == ONU_RSP_OK) out.text.assign(text, strnlen(text, sizeof text));
}
const OnuReadingDef kHwRev = {.name = "hardware revision",
                              .variable = qelOnuTkHwRevGet_row.variable(),
                              .columns = 1,
                              .read = read_hw_rev};

// ---- rows ----

std::vector<MibValue> onuBaseManageTable_row(const OnuRowPos& p) {
    const OnuCfgEntry& e = onuCfg[p.pon][p.onu];
    const OnuCfgCache* c = e.cache;
    const OnuLinkRecord* first = e.firstLink;
    return {
        mib_int(device_type(e, p.pon, p.onu)),
        mib_str(std::string(kSerialLen, '\0')),
        mib_str(std::string(kLoadedTextLen, '\0')),
        text_of(e.hwVer),
        text_of(e.swVer),
        mib_str(first ? std::string_view(reinterpret_cast<const char*>(first->mac), 6) : std::string_view{}),
        mib_int(kLlidsAfterLoad),
        mib_int(0),
        mib_int(online_status(onu_bind_state(p.pon, p.onu))),
        mib_int(0),
        mib_int(0),
        mib_int(0),
        mib_int(0),
        mib_int(0),
        mib_str(std::string(kLinkMapLen, '\0')),
        mib_int(kMgmtCtc),
        mib_int(0), mib_int(0), mib_int(0), mib_int(0), mib_int(0),
        mib_int(0),
        mib_int(c ? long(c->onuType) + 1 : 1),
        c ? text_of(c->loid) : mib_str(""),
        mib_str(""),  // the LOID password is never kept nor shown
    };
}

int onuBaseManageTable_container_load(MibTableState& t) {
    return onu_rows_load(t, OnuRowNeed::linked, OnuRowPort::none, onuBaseManageTable_row);
}

// The get step: each column refreshed into the row from the ONU's state or a
// reading, then answered from the row. An ONU busy with a firmware download
// answers nothing (noSuchInstance).
int onuBaseManageTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    const OnuRowPos p = onu_row_pos(row);
    if (!qelOnuOpStateGet(p.slot, p.pon, p.onu)) return MFD_SKIP;
    const OnuCfgEntry& e = onuCfg[p.pon][p.onu];
    MibValue& v = *row.col(c.num);
    switch (c.num) {
    case 3: v = mib_str(std::string("unknown").append(kSerialLen - 7, '\0')); break;
    case 4: {
        char text[kDescriptionMax + 1] = {};
        if (qelOnuInfoGet(p.slot, p.pon, p.onu, text) == ONU_RSP_OK) v = text_of(text);
        break;
    }
    case 5:
        if (qelOnuFeatVendor(p.slot, p.pon, p.onu) && qelOnuGetFwByCTC(p.slot, p.pon, p.onu) != 0) {
            OnuReadingValue r = onu_reading(kHwRev, *row.table, row, 0);
            if (r.rc == ONU_RSP_OK) v = mib_str(r.text);
        }
        break;
    case 10:
        v = mib_int(e.llidNum);
        *row.col(9) = v;
        break;
    case 11: v = mib_int(online_status(onu_bind_state(p.pon, p.onu))); break;
    case 12: v = mib_int(kTrafficRead); break;
    case 13:
        if (const OnuLinkRecord* first = e.firstLink)
            v = mib_int(qelLlidDistGet(std::uint16_t(p.slot * 2 + p.pon / 4), p.pon & 3, first->llid));
        break;
    case 14: v = mib_int(qelOnuUniNum(p.slot, p.pon, p.onu)); break;
    case 32: v = mib_int(kOperationRead); break;
    case 33: v = mib_int(kUpgradeRead); break;
    case 34: v = mib_str(link_id_map(std::uint8_t(row.index_num(2)))); break;
    case 35:
        if (qelOnuFeatVendor(p.slot, p.pon, p.onu)) v = mib_int(kMgmtTk);
        break;
    case 36: case 37: case 38: case 39: case 40: {
        const unsigned slot = c.num - 36;
        const OnuReadingValue r = onu_reading(kOptics, *row.table, row, slot);
        v = mib_int(r.rc == ONU_RSP_OK ? r.num[slot] : 0);
        break;
    }
    case 41: v = mib_int(long(get_be32(e.vendorId))); break;
    default: break;
    }
    out = v;
    return MFD_SUCCESS;
}

// ---- commit ----

bool onu_online(const OnuRowPos& p) {
    return onu_bind_state(p.pon, p.onu) == ONU_BIND_ONLINE || qelOnuStateGet(p.slot, p.pon, p.onu);
}

// 0 done, 1 refused or failed.
int commitOnuOperation(const OnuRowPos& p, long op) {
    switch (op) {
    case kOpReboot: return qelOnuReboot(p.slot, p.pon, p.onu) == 0 ? 0 : 1;
    case kOpDelete:
        qelOnuConfigDel(p.slot, p.pon, p.onu);
        return qelOnuReboot(p.slot, p.pon, p.onu) == 0 ? 0 : 1;
    case kOpSave: return qelOnuConfigSave(p.slot + 1, p.pon + 1, p.onu + 1, kSaveMode) == 0 ? 0 : 1;
    case kOpSaveReboot:
        if (qelOnuConfigSave(p.slot + 1, p.pon + 1, p.onu + 1, kSaveRebootMode) != 0) return 1;
        return qelOnuReboot(p.slot, p.pon, p.onu) == 0 ? 0 : 1;
    case kOpFree:
        // The records carry the LLIDs of an online ONU.
        if (onu_online(p)) return 1;
        return qelOnuBindingFree(p.slot, p.pon, p.onu) == 0 ? 0 : 1;
    case kOpDeregister: return qelOnuDeregister(p.slot, p.pon, p.onu) == ONU_RSP_OK ? 0 : 1;
    default: return 1;
    }
}

// Column-set flags of the writable columns.
constexpr std::uint32_t kFlagUserInfo = 0x1, kFlagTraffic = 0x2, kFlagOperation = 0x4;

int commit_failed(const char* column) {
    snmp_log(LOG_ERR, "onuBaseManageTable column %s commit failed\n", column);
    return SNMP_ERR_GENERR;
}

// Description, then the traffic switch (never applied: it fails the request
// before the operation), then the operation.
int onuBaseManageTable_commit(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    const OnuRowPos p = onu_row_pos(row);
    if (flags & kFlagUserInfo) {
        const std::string text = row.col(4)->str;
        if (!qelOnuDescriptionRuleSet(p.slot, p.pon, p.onu, text.c_str()).taken())
            return commit_failed("onuUserInfo");
    }
    if (flags & kFlagTraffic) return commit_failed("onuUserTrafficEnable");
    if ((flags & kFlagOperation) && commitOnuOperation(p, row.col(32)->num) != 0)
        return commit_failed("onuOperation");
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

// The description lands in the ONU's saved configuration: the text its line carries, a NUL
// included nowhere.
int user_info_check(MibRowCtx&, const MibValue& v) {
    if (v.str.find('\0') != std::string::npos) return MFD_NOT_VALID_EVER;
    return mib_rule_answer(qelOnuDescriptionCheck(v.str.c_str()));
}

const MibColumn onuBaseManageTable_columns[] = {
    {.num = 2, .name = "onuDeviceType", .type = ASN_INTEGER},
    {.num = 3, .name = "onuFactorySerial", .type = ASN_OCTET_STR},
    {.num = 4, .name = "onuUserInfo", .type = ASN_OCTET_STR, .writable = true, .max_size = kDescriptionMax,
     .rule = &kOnuDescriptionRule, .check_value = user_info_check},
    {.num = 5, .name = "onuHwRev", .type = ASN_OCTET_STR},
    {.num = 6, .name = "onuFwRev", .type = ASN_OCTET_STR},
    {.num = 7, .name = "onuBaseMac", .type = ASN_OCTET_STR},
    {.num = 9, .name = "maxAllowedLLIDs", .type = ASN_INTEGER},
    {.num = 10, .name = "registeredLLIDNum", .type = ASN_INTEGER},
    {.num = 11, .name = "onuOnLineStatus", .type = ASN_INTEGER},
    {.num = 12, .name = "onuUserTrafficEnable", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued},
    {.num = 13, .name = "onuRangeValue", .type = ASN_INTEGER},
    {.num = 14, .name = "supportUniPorts", .type = ASN_INTEGER},
    {.num = 32, .name = "onuOperation", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = kOpReboot,
     .max = kOpDeregister},
    {.num = 33, .name = "onuUpgradeStat", .type = ASN_INTEGER},
    {.num = 34, .name = "onuLinkIdMap", .type = ASN_OCTET_STR},
    {.num = 35, .name = "onuMgmtType", .type = ASN_INTEGER},
    {.num = 36, .name = "onuLaserRxPower", .type = ASN_INTEGER},
    {.num = 37, .name = "onuLaserTxPower", .type = ASN_INTEGER},
    {.num = 38, .name = "onuLaserVoltage", .type = ASN_INTEGER},
    {.num = 39, .name = "onuLaserBias", .type = ASN_INTEGER},
    {.num = 40, .name = "onuLaserTemperature", .type = ASN_INTEGER},
    {.num = 41, .name = "onuVenderId", .type = ASN_INTEGER},
    {.num = 42, .name = "onuCtcDeviceType", .type = ASN_INTEGER},
    {.num = 43, .name = "onuLoid", .type = ASN_OCTET_STR},
    {.num = 44, .name = "onuPasswd", .type = ASN_OCTET_STR},
};

const MibTableDef onuBaseManageTable_def = {
    .name = "onuBaseManageTable",
    .table_oid = onuBaseManageTable_oid,
    .index_types = onuBaseManageTable_index,
    .columns = onuBaseManageTable_columns,
    .restamp = true,
    .container_load = onuBaseManageTable_container_load,
    .get = onuBaseManageTable_get,
    .commit = onuBaseManageTable_commit,
};

MibTableState onuBaseManageTable_state;

} // namespace

const MibTableModule onuBaseManageTable_module{onuBaseManageTable_state, onuBaseManageTable_def};
