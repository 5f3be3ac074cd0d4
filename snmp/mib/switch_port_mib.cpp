// The uplink switch's ports over SNMP: swPortStatusTable (link and optical
// module of GE 1-4), swPortCfgTable (the settings of ports 1-8) and
// swPortBwTable (their current rates). Port 1-4 is switch port 21-24 (GE
// 1-4), 5-8 switch port 17-20 (the PON side), as the CLI's ge1-ge8.
#include <cmath>
#include <cstring>
#include <string>

#include "platform/switchsdk/bcm.h"
#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"
#include "switch/port.h"
#include "switch/storm.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"
#include "system/board.h"

namespace {

// Every table here except swPortMacAddressTable is indexed by one integer, the table port 1-8.
const u_char port_index[] = {ASN_INTEGER};
// The MIB's enabled and disabled values; on_of turns kOn into 1 and anything else into 0.
constexpr long kOn = 1, kOff = 2;

// Switch ports 21-24 give 1-4 and 17-20 give 5-8; for example, 18 gives 18 - 12 = 6. The mapping
// is meaningful only for 17-24.
long table_port(int port) { return port >= 21 ? port - 20 : port - 12; }

// ---- swPortStatusTable ----

const oid swPortStatusTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 3, 1};
// The value a power reading takes when it is not a number or does not fit in 32 bits.
constexpr long kNotANumber = 2147483647;

// dBm in hundredths, truncated; a power that is no number or beyond 32 bits
// reads 2147483647.
long hundredths(float dbm) {
    // -3.456 dBm gives -345.6, which truncates toward zero to -345.
    double v = std::trunc(double(dbm) * 100);
    // A NaN or infinite product fails isfinite, so it reads kNotANumber, as does a value outside
    // the signed 32-bit range.
    return std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0 ? long(v) : kNotANumber;
}

// A module text field up to its zero byte, padded with zero bytes to size.
MibValue fixed_text(const char* field, std::size_t field_size, std::size_t size) {
    // strnlen stops at field_size, so a field that has no zero byte is taken whole.
    std::string s(field, strnlen(field, field_size));
    // The string is padded or cut to size. For example, "AB" with size 17 gives "AB" followed by
    // 15 zero bytes.
    s.resize(size, '\0');
    return mib_str(s);
}

// An actual speed of 10, 100 or 1000 reads 1, 2 or 3; any other speed, such as 10000 or 0, reads
// 0.
long work_speed(std::uint32_t mbits) { return mbits == 10 ? 1 : mbits == 100 ? 2 : mbits == 1000 ? 3 : 0; }

// Builds one row per GE 1-4 (switch ports 21-24). The optical readings are optional, but the four
// link reads are not.
int swPortStatusTable_container_load(MibTableState& t) {
    bool any = false;
    for (int port = 21; port <= 24; ++port) {
        // The optical module number is 0-3 for switch ports 21-24.
        const auto module = std::uint8_t(port - 21);
        long trs = 0, res = 0;
        SfpRealTimeInfo rt{};
        // When the real-time module info cannot be read, both powers stay 0 rather than
        // kNotANumber.
        if (qelUpLinkSfpRealTimeInfoGet(module, &rt) == 0) {
            trs = hundredths(rt.txPower);
            res = hundredths(rt.rxPower);
        }
        std::uint32_t link = 0, speed = 0, duplex = 0, pause = 0;
        const auto p = std::uint8_t(port);
        // If any of the four link reads fails, the port gets no row, and the loop moves on to the
        // next port.
        if (kpx_port_ctrl_get(p, SW_PORT_LINK, &link) != 0 || kpx_port_ctrl_get(p, SW_PORT_SPEED_ACTUAL, &speed) != 0 ||
            kpx_port_ctrl_get(p, SW_PORT_DUPLEX_ACTUAL, &duplex) != 0 ||
            kpx_port_ctrl_get(p, SW_PORT_PAUSE_ACTUAL, &pause) != 0)
            continue;
        // The same link value fills sfpPlugStauts and swPortLinkState, and swPortProtStatus always
        // reads kOff.
        const long up = link == 1 ? kOn : kOff;
        // Values follow the column order 2-9; the four module text columns are appended below to
        // reach column 13.
        std::vector<MibValue> d = {mib_int(up), mib_int(trs), mib_int(res), mib_int(up), mib_int(kOff),
                                   mib_int(work_speed(speed)), mib_int(duplex == 1 ? kOn : kOff),
                                   mib_int(pause == 1 ? kOn : kOff)};
        SfpBaseInfo info{};
        // The module texts are fixed-width strings of 17, 17, 17 and 16 octets.
        if (qelUpLinkSfpBaseInfoGet(module, &info) == 0) {
            d.push_back(fixed_text(info.serialNumber, sizeof info.serialNumber, 17));
            d.push_back(fixed_text(info.partNumber, sizeof info.partNumber, 17));
            d.push_back(fixed_text(info.vendorName, sizeof info.vendorName, 17));
            d.push_back(fixed_text(info.revision, sizeof info.revision, 16));
        } else {
            // Four empty strings keep the row at twelve values, matching the column list, when the
            // module's base info cannot be read.
            d.insert(d.end(), 4, mib_str(""));
        }
        int rc = mib_table_row_add(t, {mib_int(table_port(port))}, std::move(d));
        // A resource failure ends the whole load at once; any other row failure only loses that
        // port.
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
        any = any || rc == MFD_SUCCESS;
    }
    // The load fails only when no port gave a row.
    return any ? MFD_SUCCESS : MFD_ERROR;
}

const MibColumn swPortStatusTable_columns[] = {
    {.num = 2, .name = "sfpPlugStauts", .type = ASN_INTEGER},
    {.num = 3, .name = "trsPower", .type = ASN_INTEGER},
    {.num = 4, .name = "resPower", .type = ASN_INTEGER},
    {.num = 5, .name = "swPortLinkState", .type = ASN_INTEGER},
    {.num = 6, .name = "swPortProtStatus", .type = ASN_INTEGER},
    {.num = 7, .name = "swPortWorkSpd", .type = ASN_INTEGER},
    {.num = 8, .name = "swPortWorkDup", .type = ASN_INTEGER},
    {.num = 9, .name = "swPortWorkFlowCtr", .type = ASN_INTEGER},
    {.num = 10, .name = "swSfpInfoSn", .type = ASN_OCTET_STR},
    {.num = 11, .name = "swSfpInfoPn", .type = ASN_OCTET_STR},
    {.num = 12, .name = "swSfpInfoVen", .type = ASN_OCTET_STR},
    {.num = 13, .name = "swSfpInfoVer", .type = ASN_OCTET_STR},
};

const MibTableDef swPortStatusTable_def = {
    .name = "swPortStatusTable",
    .table_oid = swPortStatusTable_oid,
    .index_types = port_index,
    .columns = swPortStatusTable_columns,
    .cache_timeout = 3,
    .read_only = true,
    .container_load = swPortStatusTable_container_load,
};

MibTableState swPortStatusTable_state;

// ---- swPortCfgTable ----

const oid swPortCfgTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 3, 2};
// Enumerations for two-valued settings (1 or 2) and for trigger-only columns that accept just 1.
const long kOneTwo[] = {1, 2};
const long kOnlyOne[] = {1};
// The kinds also index rate and storm_on below, which have four slots; slot 0 is never filled.
enum StormKind : int { STORM_BCAST = 1, STORM_MCAST = 2, STORM_DLF = 3 };

// Builds one row per switch port 17-24. A port whose settings cannot all be read, or whose speed
// or frame type has no MIB value, gets no row.
int swPortCfgTable_container_load(MibTableState& t) {
    bool any = false;
    for (int port = 17; port <= 24; ++port) {
        const auto p = std::uint8_t(port);
        std::uint32_t copper = 0, autoneg = 0, speed = 0, flow = 0, enable = 0, learn = 0, egress = 0, ingress = 0,
                      frame = 0, duplex = 0;
        std::uint8_t pri = 0;
        std::uint16_t pvid = 0;
        std::uint32_t rate[4] = {}, storm_on[4] = {};
        if (kpx_ge_medium_copper_get(port, &copper) != 0 || kpx_port_ctrl_get(p, SW_PORT_AUTONEG, &autoneg) != 0 ||
            kpx_port_ctrl_get(p, SW_PORT_SPEED_ACTUAL, &speed) != 0)
            continue;
        // A speed of 10000 reads 4, which is outside the writable kSpeeds; any speed with no
        // mapping gives 0 and skips the port below.
        const long spd = speed == 10 ? 1 : speed == 100 ? 2 : speed == 1000 ? 3 : speed == 10000 ? 4 : 0;
        if (spd == 0 || kpx_port_ctrl_get(p, SW_PORT_FLOWCTRL, &flow) != 0 ||
            kpx_port_ctrl_get(p, SW_PORT_ENABLE, &enable) != 0 || kpx_port_ctrl_get(p, SW_PORT_LEARNING, &learn) != 0 ||
            kpx_port_ctrl_get(p, SW_PORT_EGRESS_RATE, &egress) != 0 ||
            kpx_port_ctrl_get(p, SW_PORT_INGRESS_RATE, &ingress) != 0 || kpx_port_admit_frame_get(p, &frame) != 0 ||
            kpx_port_ctrl_get(p, SW_PORT_DUPLEX_ACTUAL, &duplex) != 0 || kpx_port_untagged_pri_get(p, &pri) != 0 ||
            kpx_port_untagged_pvid_get(p, &pvid) != 0)
            continue;
        bool storm_ok = true;
        // The && stops at the first failed kind, so later kinds are not read once one fails.
        for (int k : {STORM_BCAST, STORM_MCAST, STORM_DLF})
            storm_ok = storm_ok && kpx_storm_control_get(port, k, &rate[k], &storm_on[k]) == 0;
        // A stored frame type above 2 would index past kFrameType, so such a port is skipped.
        if (!storm_ok || frame > 2) continue;
        // Maps the stored frame type 0, 1, 2 to the MIB's 2, 1, 3.
        constexpr long kFrameType[] = {2, 1, 3};   // all, tagged only, untagged only
        auto on_off = [](std::uint32_t v) { return mib_int(v == 1 ? kOn : kOff); };
        // For storm enables any nonzero value is on, while on_off counts only 1 as on.
        auto storm = [](std::uint32_t v) { return mib_int(v == 0 ? kOff : kOn); };
        // 22 values in column order 3-24. Columns 6, 10, 12, 14 and 15 hold 0, and swPortCfgSpd
        // reads the actual speed through spd.
        std::vector<MibValue> d = {
            mib_int(copper == 1 ? 1 : 2), mib_int(spd), mib_int(duplex == 0 ? 2 : 1), mib_int(0), on_off(flow),
            mib_int(pri), mib_int(pvid), mib_int(0), on_off(enable), mib_int(0), mib_int(kFrameType[frame]),
            mib_int(0), mib_int(0), storm(storm_on[STORM_BCAST]), storm(storm_on[STORM_MCAST]),
            storm(storm_on[STORM_DLF]), mib_int(long(rate[STORM_BCAST])), on_off(learn), mib_int(long(ingress)),
            mib_int(long(egress)), mib_int(long(rate[STORM_MCAST])), mib_int(long(rate[STORM_DLF])),
        };
        int rc = mib_table_row_add(t, {mib_int(table_port(port))}, std::move(d));
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
        any = any || rc == MFD_SUCCESS;
    }
    return any ? MFD_SUCCESS : MFD_ERROR;
}

// Columns that hold no setting read 0, also right after a SET.
int swPortCfgTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    // These columns are triggers or are never applied, so a read always gives 0, even after a SET
    // has stored a value in the row.
    switch (c.num) {
    case 6: case 10: case 12: case 14: case 15:
        out = mib_int(0);
        break;
    default:
        // Every other column reads the row's stored value, which after a commit is the value just
        // written.
        out = *row.col(c.num);
        break;
    }
    return MFD_SUCCESS;
}

// The table index, 1-8, is passed to the rules as the GE number.
int ge_of(const MibRowCtx& row) { return int(row.index_num(0)); }
long on_of(const MibValue& v) { return v.num == kOn ? 1 : 0; }

// The GE port settings through their rules: the check step asks the check, the commit the entry
// setter (see osal/rule.h).
template <int Attr>
int attr_check(MibRowCtx& row, const MibValue& v) {
    // Rate attributes pass the number through, and on/off attributes become 1 or 0; for example,
    // swPortEnable 2 becomes 0.
    const long value = Attr == SW_PORT_EGRESS_RATE || Attr == SW_PORT_INGRESS_RATE ? v.num : on_of(v);
    return mib_rule_answer(qelSwPortAttrCheck(ge_of(row), Attr, value));
}
template <int Attr>
int attr_commit(MibRowCtx& row, const MibValue& v) {
    const long value = Attr == SW_PORT_EGRESS_RATE || Attr == SW_PORT_INGRESS_RATE ? v.num : on_of(v);
    return mib_rule_answer(qelSwPortAttrSet(ge_of(row), Attr, value));
}
int swPortDftPri_check(MibRowCtx& row, const MibValue& v) { return mib_rule_answer(qelSwPortPriCheck(ge_of(row), v.num)); }
int swPortDftPri_commit(MibRowCtx& row, const MibValue& v) { return mib_rule_answer(qelSwPortPriSet(ge_of(row), v.num)); }
int swPortDftVid_check(MibRowCtx& row, const MibValue& v) { return mib_rule_answer(qelSwPortPvidCheck(ge_of(row), v.num)); }
int swPortDftVid_commit(MibRowCtx& row, const MibValue& v) { return mib_rule_answer(qelSwPortPvidSet(ge_of(row), v.num)); }
// Returns 0 so the commit counts the column as done, although nothing is applied.
int applied_nowhere(MibRowCtx&, const MibValue&) { return 0; }
// 1, 2, 3 a fixed 10, 100 or 1000 Mbit/s, 5 auto-negotiation: the rule's 0-3 (10 Gbit/s is shown
// only). swPortRstAuto's 1 is auto-negotiation too.
const long kSpeeds[] = {1, 2, 3, 5};
// Maps 1, 2, 3 to the rule's 0, 1, 2, and 5 to kSwPortSpeedAuto; for example, 3 (1000 Mbit/s)
// gives 2.
long speed_of(const MibValue& v) { return v.num == 5 ? kSwPortSpeedAuto : v.num - 1; }
int swPortCfgSpd_check(MibRowCtx& row, const MibValue& v) {
    return mib_rule_answer(qelSwPortSpeedCheck(ge_of(row), speed_of(v)));
}
int swPortCfgSpd_commit(MibRowCtx& row, const MibValue& v) {
    return mib_rule_answer(qelSwPortSpeedSet(ge_of(row), speed_of(v)));
}
// Any accepted value (kOnlyOne allows just 1) asks for auto-negotiation.
int swPortRstAuto_check(MibRowCtx& row, const MibValue&) {
    return mib_rule_answer(qelSwPortSpeedCheck(ge_of(row), kSwPortSpeedAuto));
}
int swPortRstAuto_commit(MibRowCtx& row, const MibValue&) {
    return mib_rule_answer(qelSwPortSpeedSet(ge_of(row), kSwPortSpeedAuto));
}
// 1 full, 2 half.
long duplex_of(const MibValue& v) { return v.num == 1 ? 1 : 0; }
// There is no check_value, because the duplex check needs the speed and runs in
// swPortCfgTable_check_row.
int swPortCfgDup_commit(MibRowCtx& row, const MibValue& v) {
    return mib_rule_answer(qelSwPortDuplexSet(ge_of(row), duplex_of(v)));
}
// 1 tagged only, 2 all, 3 untagged only; the rule's 0 all, 1 tagged, 2 untagged.
const long kFrameTypes[] = {1, 2, 3};
// Maps 1 to 1 and 3 to 2; 2 and any other value give 0 (all frames).
long admit_of(const MibValue& v) { return v.num == 1 ? 1 : v.num == 3 ? 2 : 0; }
int swPortPermitFrameType_check(MibRowCtx& row, const MibValue& v) {
    return mib_rule_answer(qelSwPortAdmitCheck(ge_of(row), admit_of(v)));
}
int swPortPermitFrameType_commit(MibRowCtx& row, const MibValue& v) {
    return mib_rule_answer(qelSwPortAdmitSet(ge_of(row), admit_of(v)));
}
// Storm columns have no check_value, so only the column's rule and enums or range vet the value
// before this setter runs.
template <int Kind>
int storm_admin_commit(MibRowCtx& row, const MibValue& v) {
    return mib_rule_answer(qelSwStormAdminSet(ge_of(row), Kind, on_of(v)));
}
template <int Kind>
int storm_rate_commit(MibRowCtx& row, const MibValue& v) {
    return mib_rule_answer(qelSwStormRateSet(ge_of(row), Kind, v.num));
}

// Declares a writable integer column; the extra arguments add its enums or range, rule, checker
// and setter.
#define CFG(n, text, ...) {.num = n, .name = text, .type = ASN_INTEGER, .writable = true, __VA_ARGS__}
// Limits a column's values to lo through hi.
#define RANGE(lo, hi) .ranged = true, .min = lo, .max = hi
// The column order fixes both a value's position in row.data (through cfg_pos) and its set-flag
// bit (through cfg_bit).
const MibColumn swPortCfgTable_columns[] = {
    // The medium has no command and no saved line: read only (a SET answers notWritable).
    {.num = 3, .name = "sfpModeCfg", .type = ASN_INTEGER},
    CFG(4, "swPortCfgSpd", .enums = kSpeeds, .rule = &kSwPortSpeedRule, .check_value = swPortCfgSpd_check,
        .commit = swPortCfgSpd_commit),
    // Checked with the speed the SET leaves the port (swPortCfgTable_check_row).
    CFG(5, "swPortCfgDup", .enums = kOneTwo, .rule = &kSwPortDuplexRule, .commit = swPortCfgDup_commit),
    CFG(6, "swPortRstAuto", .enums = kOnlyOne, .rule = &kSwPortAutoNegoRule, .check_value = swPortRstAuto_check,
        .commit = swPortRstAuto_commit),
    CFG(7, "swPortFlowCtl", .enums = kOneTwo, .rule = &kSwPortFlowCtrlRule, .check_value = attr_check<SW_PORT_FLOWCTRL>,
        .commit = attr_commit<SW_PORT_FLOWCTRL>),
    CFG(8, "swPortDftPri", .rule = &kSwPortPriRule, .check_value = swPortDftPri_check, .commit = swPortDftPri_commit),
    CFG(9, "swPortDftVid", .rule = &kSwPortPvidRule, .check_value = swPortDftVid_check, .commit = swPortDftVid_commit),
    CFG(10, "swPortForceLinkDown", .enums = kOnlyOne, .commit = applied_nowhere),
    CFG(11, "swPortEnable", .enums = kOneTwo, .rule = &kSwPortAdminRule, .check_value = attr_check<SW_PORT_ENABLE>,
        .commit = attr_commit<SW_PORT_ENABLE>),
    CFG(12, "swPortIngressFilter", .enums = kOneTwo, .commit = applied_nowhere),
    CFG(13, "swPortPermitFrameType", .enums = kFrameTypes, .rule = &kSwPortAdmitRule,
        .check_value = swPortPermitFrameType_check, .commit = swPortPermitFrameType_commit),
    CFG(14, "swPortNestVlanEnable", .enums = kOneTwo, .commit = applied_nowhere),
    CFG(15, "swPortProtVlan", .enums = kOneTwo, .commit = applied_nowhere),
    CFG(16, "swPortBroadCastRateCtl", .enums = kOneTwo, .rule = &kSwStormAdminRule,
        .commit = storm_admin_commit<STORM_BCAST>),
    CFG(17, "swPortMultiCastRateCtl", .enums = kOneTwo, .rule = &kSwStormAdminRule,
        .commit = storm_admin_commit<STORM_MCAST>),
    CFG(18, "swPortUnkUcCastRateCtl", .enums = kOneTwo, .rule = &kSwStormAdminRule,
        .commit = storm_admin_commit<STORM_DLF>),
    // The rates a subset of the rule's: the MIB's range.
    CFG(19, "swPortBroadCastRate", RANGE(0, 1000000), .rule = &kSwStormRateRule, .commit = storm_rate_commit<STORM_BCAST>),
    CFG(20, "swPortLearning", .enums = kOneTwo, .rule = &kSwPortLearningRule, .check_value = attr_check<SW_PORT_LEARNING>,
        .commit = attr_commit<SW_PORT_LEARNING>),
    CFG(21, "swPortIngressRate", .rule = &kSwPortIngressRateRule, .check_value = attr_check<SW_PORT_INGRESS_RATE>,
        .commit = attr_commit<SW_PORT_INGRESS_RATE>),
    CFG(22, "swPortEgressRate", .rule = &kSwPortEgressRateRule, .check_value = attr_check<SW_PORT_EGRESS_RATE>,
        .commit = attr_commit<SW_PORT_EGRESS_RATE>),
    CFG(23, "swPortMultiCastRate", RANGE(0, 1000000), .rule = &kSwStormRateRule, .commit = storm_rate_commit<STORM_MCAST>),
    CFG(24, "swPortUnkUcCastRate", RANGE(0, 1000000), .rule = &kSwStormRateRule, .commit = storm_rate_commit<STORM_DLF>),
};
#undef CFG
#undef RANGE

// A column's bit in the set flags: its rank among the writable columns.
std::uint32_t cfg_bit(unsigned num) {
    // Column 3 is not writable, so column 4 gets bit 1, column 5 bit 2 and column 6 bit 4.
    std::uint32_t bit = 1;
    for (const MibColumn& c : swPortCfgTable_columns) {
        if (c.num == num) return bit;
        if (c.writable) bit <<= 1;
    }
    // A number not in the list gives 0, which matches no flag.
    return 0;
}
// This assumes the columns run contiguously from 3 to 24; for example, column 5 is at position 2.
std::size_t cfg_pos(unsigned num) { return num - swPortCfgTable_columns[0].num; }

// The duplex goes with the speed the SET leaves the port: its own, or one set with it.
int swPortCfgTable_check_row(MibRowCtx& row) {
    const std::uint32_t flags = row.column_set_flags;
    // Only a SET that changes the duplex needs this check.
    if (!(flags & cfg_bit(5))) return MFD_SUCCESS;
    const int ge = ge_of(row);
    // The port's current speed is used, or auto when the GE number has no switch port.
    long speed = qelSwPortOfGe(ge) ? qelSwPortSpeedOf(ge) : kSwPortSpeedAuto;
    if (flags & cfg_bit(4)) speed = speed_of(row.data[cfg_pos(4)]);
    // Because this comes after the speed, swPortRstAuto wins when both are in the same SET.
    if (flags & cfg_bit(6)) speed = kSwPortSpeedAuto;
    // For example, speed 2 (100 Mbit/s) with duplex 2 in one SET checks (ge, 0, 1).
    return mib_rule_answer(qelSwPortDuplexCheck(ge, duplex_of(row.data[cfg_pos(5)]), speed));
}

// The changed columns in column order; the first that fails ends the SET,
// those applied before it stay applied.
int swPortCfgTable_commit(MibRowCtx& row) {
    std::uint32_t flags = row.column_set_flags;
    // The flags are rebuilt to hold only the columns actually applied, so a failure leaves exactly
    // those.
    row.column_set_flags = 0;
    for (std::size_t i = 0; i < std::size(swPortCfgTable_columns); ++i) {
        const MibColumn& c = swPortCfgTable_columns[i];
        // Non-writable columns get bit 0, so the test below always skips them.
        const std::uint32_t bit = c.writable ? cfg_bit(c.num) : 0;
        if (!(flags & bit)) continue;
        // Each handled bit is cleared, so any bits left after the loop name columns that matched
        // no writable entry.
        flags &= ~bit;
        if (c.commit(row, row.data[i]) != 0) {
            snmp_log(LOG_ERR, "swPortCfgTable column %s commit failed\n", c.name);
            // column_set_flags now holds only the columns applied before this one.
            return MFD_ERROR;
        }
        row.column_set_flags |= bit;
    }
    // This is reached only when every changed column applied, even if unknown bits remain.
    row.rowreq_flags |= MFD_ROW_DIRTY;
    if (flags) {
        snmp_log(LOG_ERR, "unhandled columns (0x%x) in commit\n", flags);
        return MFD_ERROR;
    }
    return MFD_SUCCESS;
}

const MibTableDef swPortCfgTable_def = {
    .name = "swPortCfgTable",
    .table_oid = swPortCfgTable_oid,
    .index_types = port_index,
    .columns = swPortCfgTable_columns,
    .cache_timeout = 3,
    .container_load = swPortCfgTable_container_load,
    .get = swPortCfgTable_get,
    .check_row = swPortCfgTable_check_row,
    .commit = swPortCfgTable_commit,
};

MibTableState swPortCfgTable_state;

// ---- swPortBwTable ----

const oid swPortBwTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 3, 6};

// Always eight rows: a rate that cannot be read is 0.
int swPortBwTable_container_load(MibTableState& t) {
    // Always writes eight rows: the rate read's result is not checked, so a port whose rates
    // cannot be read reports the zeros set here.
    for (int port = 17; port <= 24; ++port) {
        std::uint64_t rx_pkts = 0, tx_pkts = 0, rx_bits = 0, tx_bits = 0;
        kpx_port_rate_get(std::uint8_t(port), &rx_pkts, &tx_pkts, &rx_bits, &tx_bits);
        // Only the low 32 bits of the bit rates are reported; for example, 5,000,000,000 reads
        // 705,032,704.
        int rc = mib_table_row_add(t, {mib_int(table_port(port))},
                                   {mib_int(long(rx_bits & 0xFFFFFFFFu), ASN_COUNTER),
                                    mib_int(long(tx_bits & 0xFFFFFFFFu), ASN_COUNTER)});
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
    }
    // Row failures other than a resource shortage do not end the load.
    return MFD_SUCCESS;
}

const MibColumn swPortBwTable_columns[] = {
    {.num = 2, .name = "swPortInRate", .type = ASN_COUNTER},
    {.num = 3, .name = "swPortOutRate", .type = ASN_COUNTER},
};

const MibTableDef swPortBwTable_def = {
    .name = "swPortBwTable",
    .table_oid = swPortBwTable_oid,
    .index_types = port_index,
    .columns = swPortBwTable_columns,
    .cache_timeout = 1,
    .read_only = true,
    .container_load = swPortBwTable_container_load,
};

MibTableState swPortBwTable_state;

// ---- swPortMacAddressTable ----

const oid swPortMacAddressTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 2, 3, 4};
// The MAC address, six sub-identifiers without a length, then the VLAN.
const u_char mac_vlan_index[] = {ASN_PRIV_IMPLIED_OCTET_STR, ASN_INTEGER};
// The MAC index always takes six sub-identifiers, and the VLAN is a plain integer.
const std::size_t mac_vlan_fixed_len[] = {6, 0};
constexpr long kMacStatic = 1, kMacDiscard = 2, kMacLearned = 3;

// One row per unicast entry on the uplink or PON side (switch ports 17-24).
int mac_entry_row(int, bcm_l2_addr_t* e, void* table) {
    // Multicast entries and entries on ports outside 17-24 are passed over; every entry returns 0.
    if ((e->flags & BCM_L2_MCAST) || e->port < 17 || e->port > 24) return 0;
    // Static takes precedence over discard, so an entry flagged as both reads kMacStatic.
    const long type = (e->flags & BCM_L2_STATIC) ? kMacStatic : (e->flags & BCM_L2_DISCARD_DST) ? kMacDiscard
                                                                                               : kMacLearned;
    // The six raw MAC bytes form the octet-string index.
    std::string mac(reinterpret_cast<const char*>(e->mac), 6);
    // Rows hold the type, the table port 1-8 as an unsigned, and a row status of 1; the result of
    // adding the row is not checked.
    mib_table_row_add(*static_cast<MibTableState*>(table), {mib_str(mac), mib_int(e->vid)},
                      {mib_int(type), mib_int(table_port(e->port), ASN_UNSIGNED), mib_int(1)});
    return 0;
}

// A walk that fails loads nothing and counts as not loaded, so the next
// request tries again.
int swPortMacAddressTable_container_load(MibTableState& t) {
    // A failed walk returns -1 rather than MFD_ERROR.
    return bcm_l2_traverse(0, mac_entry_row, &t) == 0 ? MFD_SUCCESS : -1;
}

const MibColumn swPortMacAddressTable_columns[] = {
    {.num = 3, .name = "swPortMacAddrType", .type = ASN_INTEGER},
    {.num = 4, .name = "swMacAddrPortId", .type = ASN_UNSIGNED},
    {.num = 5, .name = "swPortMacAddrRowStatus", .type = ASN_INTEGER},
};

const MibTableDef swPortMacAddressTable_def = {
    .name = "swPortMacAddressTable",
    .table_oid = swPortMacAddressTable_oid,
    .index_types = mac_vlan_index,
    .columns = swPortMacAddressTable_columns,
    .cache_timeout = 60,
    .read_only = true,
    .index_fixed_len = mac_vlan_fixed_len,
    .container_load = swPortMacAddressTable_container_load,
};

MibTableState swPortMacAddressTable_state;

} // namespace

// Each module pairs a table's state with its definition; the four are registered under these
// names.
const MibTableModule swPortMacAddressTable_module{swPortMacAddressTable_state, swPortMacAddressTable_def};
const MibTableModule swPortStatusTable_module{swPortStatusTable_state, swPortStatusTable_def};
const MibTableModule swPortCfgTable_module{swPortCfgTable_state, swPortCfgTable_def};
const MibTableModule swPortBwTable_module{swPortBwTable_state, swPortBwTable_def};
