// The UNI ports of the online ONUs over SNMP: onuUniPortTable, one row per
// UNI. The link state is a reading; the other columns are refreshed from what
// the ONU last accepted (the configuration cache) and written through the
// CTC operations, or the vendor-extension ones for a Teknovus ONU where the
// two differ.
#include <cstring>

#include "onu/core/neighbours.h"
#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "onu/feature/feature.h"
#include "onu/feature/uni_rules.h"
#include "snmp/agent/scalar.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/onu_tables.h"

namespace {

const oid onuUniPortTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 3};
const u_char onuUniPortTable_index[] = {ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER};
const long kTwoValued[] = {1, 2};

constexpr std::size_t kDescriptionMax = 63;  // the cache's field holds 64 with its NUL
constexpr long kOn = 1, kOff = 2;
constexpr long kSpeedRead = 3, kDuplexRead = 1, kForwardLoad = 1, kRstpLoad = 1, kTypeLoad = 1;
constexpr long kAgeLoad = 300, kAgeMax = 36000;  // SNMP's subset of the CTC aging time
constexpr std::uint8_t kCtcOn = 2, kCtcOff = 1;  // CTC admin and auto-negotiation states

// The UNI's link state, one exchange per UNI.
void read_link(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint8_t state = 0;
    out.rc = qelOnuUniLinkSateGet(p.slot, p.pon, p.onu, p.port, &state);
    out.num[0] = state;
}
const OnuReadingDef kLink = {.name = "UNI link",
                             .variable = qelOnuUniLinkSateGet_row.variable(),
                             .columns = 1,
                             .read = read_link};

std::vector<MibValue> onuUniPortTable_row(const OnuRowPos& p) {
    char name[16];
    std::snprintf(name, sizeof name, "onu port-%d", p.port + 1);
    return {mib_str(""),     mib_int(kOff),      mib_int(kOff),      mib_int(kSpeedRead),
            mib_int(kDuplexRead), mib_int(kOff), mib_int(0),         mib_int(kAgeLoad),
            mib_int(kForwardLoad), mib_int(kOff), mib_int(kRstpLoad), mib_str(name),
            mib_int(kTypeLoad), mib_int(p.port + 1)};
}

int onuUniPortTable_container_load(MibTableState& t) {
    return onu_rows_load(t, OnuRowNeed::online, OnuRowPort::uni, onuUniPortTable_row);
}

// The MAC limit a UNI shows, 0 for none; a failed read keeps the row's value.
bool mac_limit_read(const OnuRowPos& p, long& out) {
    std::uint16_t limit = 0;
    if (qelOnuFeatMacLimitGet(p.slot, p.pon, p.onu, p.port, &limit) != ONU_RSP_OK) return false;
    out = limit;
    return true;
}

bool age_read(const OnuRowPos& p, long& out) {
    std::uint32_t age = 0;
    if (qelOnuFeatMacAgeGet(p.slot, p.pon, p.onu, p.port, &age) != ONU_RSP_OK) return false;
    out = long(age);
    return true;
}

// A cached two-valued state as the column shows it: 1 when it is `on`.
template <std::uint8_t (*Get)(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t*)>
bool state_read(const OnuRowPos& p, std::uint8_t on, long& out) {
    std::uint8_t st = 0;
    if (Get(p.slot, p.pon, p.onu, p.port, &st) != ONU_RSP_OK) return false;
    out = st == on ? kOn : kOff;
    return true;
}

// The get step: each column refreshed into the row, then answered from it; a
// failed read keeps the row's value.
int onuUniPortTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    const OnuRowPos p = onu_row_pos(row);
    MibValue& v = *row.col(c.num);
    long n = 0;
    bool read = false;
    switch (c.num) {
    case 2: {
        char text[kDescriptionMax + 1] = {};
        if (qelOnuUniInfoGet(p.slot, p.pon, p.onu, p.port, text) == ONU_RSP_OK)
            v = mib_str(std::string_view(text, strnlen(text, sizeof text)));
        break;
    }
    case 3: {
        const OnuReadingValue r = onu_reading(kLink, *row.table, row, 0);
        if ((read = r.rc == ONU_RSP_OK)) n = r.num[0] == 1 ? kOn : kOff;
        break;
    }
    case 4: read = state_read<qelOnuUniAutoNegoGet>(p, kCtcOn, n); break;
    case 5: read = true, n = kSpeedRead; break;
    case 6: read = true, n = kDuplexRead; break;
    case 7: read = state_read<qelOnuUniFlowCtrlGet>(p, 1, n); break;
    case 8: read = mac_limit_read(p, n); break;
    case 9: read = age_read(p, n); break;
    case 11: read = state_read<qelOnuUniAdminGet>(p, kCtcOn, n); break;
    default: break;
    }
    if (read) v = mib_int(n);
    out = v;
    return MFD_SUCCESS;
}

// ---- commit ----

// Column-set flags of the writable columns, in column order.
constexpr std::uint32_t kFlagUserInfo = 0x1, kFlagAutoNego = 0x2, kFlagFlowCtrl = 0x4, kFlagMacLimit = 0x8,
                        kFlagAge = 0x10, kFlagEnable = 0x20;

// A vendor-extension UNI lifts a limit with table size 0 too and takes a
// limit's size twice, the last answer deciding.
constexpr TkMacLimitSend kMibMacLimit = {.clearSize = true, .sizeSends = 2, .modeDecides = false};

// Each changed column in column order; the first failure ends the commit
// (the columns before it stay applied).
int onuUniPortTable_commit(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    const OnuRowPos p = onu_row_pos(row);
    struct Step {
        std::uint32_t flag;
        const char* name;
        std::uint8_t (*apply)(MibRowCtx& row, const OnuRowPos& p);
    };
    static const Step kSteps[] = {
        {kFlagUserInfo, "uniPortUserInfo",
         [](MibRowCtx& r, const OnuRowPos& p) {
             return qelUniInfoSet(p.slot, p.pon, p.onu, p.port, r.col(2)->str);
         }},
        {kFlagAutoNego, "uniPortAutoNego",
         [](MibRowCtx& r, const OnuRowPos& p) {
             return qelUniAutoNegoSet(p.slot, p.pon, p.onu, p.port, r.col(4)->num == kOn ? kCtcOn : kCtcOff);
         }},
        {kFlagFlowCtrl, "uniPortFlowCtrl",
         [](MibRowCtx& r, const OnuRowPos& p) {
             return qelUniFlowCtrlSet(p.slot, p.pon, p.onu, p.port, r.col(7)->num == kOn ? 1 : 0);
         }},
        {kFlagMacLimit, "uniPortMacEntryLimit",
         [](MibRowCtx& r, const OnuRowPos& p) {
             return qelOnuFeatMacLimitSet(p.slot, p.pon, p.onu, p.port, std::uint16_t(r.col(8)->num), kMibMacLimit);
         }},
        {kFlagAge, "uniPortMacAgeTime",
         [](MibRowCtx& r, const OnuRowPos& p) {
             return qelOnuFeatMacAgeSet(p.slot, p.pon, p.onu, p.port, std::uint32_t(r.col(9)->num));
         }},
        {kFlagEnable, "uniPortEnable",
         [](MibRowCtx& r, const OnuRowPos& p) {
             return qelUniAdminSet(p.slot, p.pon, p.onu, p.port, r.col(11)->num == kOn ? kCtcOn : kCtcOff);
         }},
    };
    for (const Step& s : kSteps) {
        if (!(flags & s.flag)) continue;
        if (s.apply(row, p) != ONU_RSP_OK) {
            snmp_log(LOG_ERR, "onuUniPortTable column %s commit failed\n", s.name);
            return SNMP_ERR_GENERR;
        }
    }
    row.rowreq_flags |= MFD_ROW_DIRTY;
    return MFD_SUCCESS;
}

// The description lands in the ONU's saved configuration.
int user_info_check(MibRowCtx&, const MibValue& v) { return mib_rule_answer(qelUniInfoCheck(v.str)); }

// The aging time against the rule of the row's ONU's form (the CTC form's range for the column;
// the vendor form's narrower one here).
int age_check(MibRowCtx& row, const MibValue& v) {
    const OnuRowPos p = onu_row_pos(row);
    if (p.pon >= ONU_PON_NUM || p.onu >= ONU_PER_PON) return MFD_SUCCESS;
    return mib_rule_answer(qelUniMacAgeCheck(p.slot, p.pon, p.onu, v.num));
}

// The speed, duplex and forwarding mode are shown, never applied: the UNI mode's `speed-duplex`
// sets the first two as one setting and nothing sets the third, so SNMP takes none of them.
const MibColumn onuUniPortTable_columns[] = {
    {.num = 2, .name = "uniPortUserInfo", .type = ASN_OCTET_STR, .writable = true, .max_size = kDescriptionMax,
     .rule = &kUniDescriptionRule, .check_value = user_info_check},
    {.num = 3, .name = "uniPortLink", .type = ASN_INTEGER},
    {.num = 4, .name = "uniPortAutoNego", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued,
     .rule = &kUniAutoNegoRule},
    {.num = 5, .name = "uniPortSpeed", .type = ASN_INTEGER},
    {.num = 6, .name = "uniPortDuplex", .type = ASN_INTEGER},
    {.num = 7, .name = "uniPortFlowCtrl", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued,
     .rule = &kUniFlowCtrlRule},
    {.num = 8, .name = "uniPortMacEntryLimit", .type = ASN_INTEGER, .writable = true, .rule = &kUniMacLimitRule},
    {.num = 9, .name = "uniPortMacAgeTime", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 0,
     .max = kAgeMax, .rule = &kUniMacAgingRule, .check_value = age_check},
    {.num = 10, .name = "uniPortFowardMode", .type = ASN_INTEGER},
    {.num = 11, .name = "uniPortEnable", .type = ASN_INTEGER, .writable = true, .enums = kTwoValued,
     .rule = &kUniAdminRule},
    {.num = 12, .name = "uniPortRstpState", .type = ASN_INTEGER},
    {.num = 13, .name = "uniPortName", .type = ASN_OCTET_STR},
    {.num = 14, .name = "uniPortType", .type = ASN_INTEGER},
    {.num = 15, .name = "uniPortIndex", .type = ASN_INTEGER},
};

const MibTableDef onuUniPortTable_def = {
    .name = "onuUniPortTable",
    .table_oid = onuUniPortTable_oid,
    .index_types = onuUniPortTable_index,
    .columns = onuUniPortTable_columns,
    .restamp = true,
    .container_load = onuUniPortTable_container_load,
    .get = onuUniPortTable_get,
    .commit = onuUniPortTable_commit,
};

MibTableState onuUniPortTable_state;

} // namespace

const MibTableModule onuUniPortTable_module{onuUniPortTable_state, onuUniPortTable_def};
