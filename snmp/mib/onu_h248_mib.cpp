// H.248 signalling of the ONUs' voice gateways over SNMP: h248ParamCfgTable
// (parameters and heartbeat), h248UserTIDTable (a user termination id per
// POTS port), h248RtpTIDCfgTable (the RTP termination ids the ONU last
// accepted, from the voice cache) and h248RtpTIDInfoTable (what the ONU
// reports of them). SETs go through the voice operations, one group of
// columns per operation.
#include <cstring>

#include "snmp/mib/modules.h"
#include "snmp/mib/onu_group_commit.h"
#include "snmp/mib/onu_voice_mib.h"

namespace {

// Accepted values of the two-state enumerated columns here (h248HbMode, h248RtpTIDMode), named
// through their .enums.
const long kBinary[] = {0, 1};
// Accepted values of h248RegMode; the row builder folds any code the ONU reports above 1 into 2.
const long kRegModes[] = {0, 1, 2};

// ---- h248ParamCfgTable ----

const oid h248ParamCfgTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 3, 1};

// The parameters, then the heartbeat: two exchanges of one record.
void read_h248(const OnuRowPos& p, OnuReadingValue& out) {
    // Each output starts at zero. out.num and out.text are filled only once both exchanges
    // succeed, so a failed reading leaves them as they were and out.rc carries the failing code.
    std::uint16_t mg_port = 0, mgc_port = 0, backup_port = 0, cycle = 0;
    std::uint32_t mgc_ip = 0, backup_ip = 0;
    std::uint8_t reg_mode = 0, active = 0, hb_mode = 0, count = 0;
    // One byte longer than ONU_MID_MAX and zero-filled, which leaves room for a terminator after a
    // MID of full length.
    char mid[ONU_MID_MAX + 1] = {};
    out.rc = qelOnuVoipH248ParameterGet(p.slot, p.pon, p.onu, &mg_port, &mgc_ip, &mgc_port, &reg_mode, mid,
                                        &backup_ip, &backup_port, &active);
    if (out.rc != ONU_RSP_OK) return;
    // Reached only when the parameters succeeded, so a parameter failure never asks for the
    // heartbeat.
    out.rc = qelOnuVoipH248HearbeatGet(p.slot, p.pon, p.onu, &hb_mode, &cycle, &count);
    if (out.rc != ONU_RSP_OK) return;
    // Slot order that h248ParamCfgTable_row relies on: 0 MG port, 1 MGC IP, 2 MGC port, 3 backup
    // IP, 4 backup port, 5 active MGC, 6 registration mode, 7 heartbeat mode, 8 cycle, 9 count.
    // The addresses are kept as long and cast back to 32 bits by the row builder.
    out.num = {mg_port, long(mgc_ip), mgc_port, long(backup_ip), backup_port, active, reg_mode,
               hb_mode, cycle, count};
    out.text = mid;
}
const OnuReadingDef kH248 = {.name = "H.248 parameters", .variable = qelOnuVoipH248HearbeatGet_row.variable(), .columns = 1,
                             .read = read_h248};

// Builds the eleven column values in column order. The active MGC reads 0 or 1, with any nonzero
// code giving 1. The registration mode keeps 0 and 1 and turns anything else into 2, e.g. 5 reads
// 2. The MID comes from out.text.
std::vector<MibValue> h248ParamCfgTable_row(const OnuRowPos&, const OnuReadingValue& v) {
    const auto& n = v.num;
    return {mib_int(n[0]),
            mib_ip(std::uint32_t(n[1])),
            mib_int(n[2]),
            mib_ip(std::uint32_t(n[3])),
            mib_int(n[4]),
            mib_int(n[5] != 0 ? 1 : 0),
            mib_int(n[6] <= 1 ? n[6] : 2),
            mib_str(v.text),
            mib_int(n[7] != 0 ? 1 : 0),
            mib_int(n[8]),
            mib_int(n[9])};
}

// Takes the column number (MibColumn::num), not the writable rank, and returns that column's
// numeric value from the row.
long num_of(const MibRowCtx& r, unsigned col) { return r.col(col)->num; }

// The parameters (columns 1-5, 7, 8) and the heartbeat (9-11), each checked whole before either
// is sent. The active MGC (column 6) is the ONU's: no operation carries it.
RuleResult h248_parameters(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    // A local copy whose c_str() stays valid for the whole check or set call.
    const std::string mid = r.col(8)->str;
    const long mgc = long(mib_ip_of(*r.col(2))), backup = long(mib_ip_of(*r.col(4)));
    // The arguments follow the parameter getter's order: MG port (1), MGC IP (2), MGC port (3),
    // registration mode (7), MID (8), backup IP (4), backup port (5). The check takes no ONU
    // position.
    if (!apply)
        return qelOnuVoipH248ParameterCheck(num_of(r, 1), mgc, num_of(r, 3), num_of(r, 7), mid.c_str(), backup,
                                            num_of(r, 5));
    // Sends the same seven values to the ONU at p. The heartbeat columns go separately through
    // h248_heartbeat.
    return qelOnuVoipH248ParameterRuleSet(p.slot, p.pon, p.onu, num_of(r, 1), mgc, num_of(r, 3), num_of(r, 7),
                                          mid.c_str(), backup, num_of(r, 5));
}
// Heartbeat mode, cycle and count are columns 9 to 11, which are ranks 7 to 9 in the second group
// below.
RuleResult h248_heartbeat(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    if (!apply) return qelOnuVoipH248HeartbeatCheck(num_of(r, 9), num_of(r, 10), num_of(r, 11));
    return qelOnuVoipH248HeartbeatRuleSet(p.slot, p.pon, p.onu, num_of(r, 9), num_of(r, 10), num_of(r, 11));
}

// The writable columns' ranks: columns 1-5 ranks 0-4, columns 7-11 ranks 5-9.
const OnuCommitGroup h248ParamCfgTable_groups[] = {
    onu_rule_group<h248_parameters>(onu_column_flag(0) | onu_column_flag(1) | onu_column_flag(2) |
                                    onu_column_flag(3) | onu_column_flag(4) | onu_column_flag(5) |
                                    onu_column_flag(6)),
    onu_rule_group<h248_heartbeat>(onu_column_flag(7) | onu_column_flag(8) | onu_column_flag(9)),
};

// Example: a SET carrying only h248MgcIp carries rank 1, part of the parameters group.
// onu_group_commit skips that group's check, fails it without sending anything, logs
// "h248ParamCfgTable column h248MgcIp commit failed" and returns genErr. A SET of columns 9 to 11
// alone checks and applies only the heartbeat.
int h248ParamCfgTable_commit(MibRowCtx& row) { return onu_group_commit(row, h248ParamCfgTable_groups); }

// Ranks count only the writable entries, in this order. Because h248ActiveMgc has none, columns 7
// to 11 take ranks 5 to 9. Adding, removing or reordering a writable entry shifts every later rank
// that the groups name.
const MibColumn h248ParamCfgTable_columns[] = {
    voice_ruled(1, "h248MgPort", kH248PortRule),
    {.num = 2, .name = "h248MgcIp", .type = ASN_IPADDRESS, .writable = true, .rule = &kH248MgcIpRule},
    voice_ruled(3, "h248MgcPort", kH248PortRule),
    {.num = 4, .name = "h248BakMacIp", .type = ASN_IPADDRESS, .writable = true, .rule = &kH248MgcIpRule},
    voice_ruled(5, "h248BakMgcPort", kH248PortRule),
    {.num = 6, .name = "h248ActiveMgc", .type = ASN_INTEGER},
    {.num = 7, .name = "h248RegMode", .type = ASN_INTEGER, .writable = true, .enums = kRegModes,
     .rule = &kH248RegModeRule},
    {.num = 8, .name = "h248MID", .type = ASN_OCTET_STR, .writable = true, .max_size = ONU_MID_MAX,
     .rule = &kH248MidRule, .check_value = voice_text_check},
    {.num = 9, .name = "h248HbMode", .type = ASN_INTEGER, .writable = true, .enums = kBinary,
     .rule = &kH248HbModeRule},
    voice_ruled(10, "h248HbCycle", kH248HbCycleRule),
    voice_ruled(11, "h248HbCount", kH248HbCountRule),
};

// One row per ONU index (kVoiceOnuIndex, no port). It is loaded by reading each ONU through kH248
// and built by h248ParamCfgTable_row, and SETs go to h248ParamCfgTable_commit.
const MibTableDef h248ParamCfgTable_def = {
    .name = "h248ParamCfgTable",
    .table_oid = h248ParamCfgTable_oid,
    .index_types = kVoiceOnuIndex,
    .columns = h248ParamCfgTable_columns,
    .restamp = true,
    .container_load = voice_rows_read<OnuRowPort::none, kH248, h248ParamCfgTable_row>,
    .commit = h248ParamCfgTable_commit,
};

// Table state, paired with the definition in h248ParamCfgTable_module at the end of the file.
MibTableState h248ParamCfgTable_state;

// ---- h248UserTIDTable ----

const oid h248UserTIDTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 3, 2};

void read_user_tid(const OnuRowPos& p, OnuReadingValue& out) {
    char tid[ONU_TID_MAX + 1] = {};
    // out.text is set whatever out.rc says; the zeroed buffer gives an empty text if the getter
    // wrote nothing.
    out.rc = qelOnuVoipPotsH248UserTidGet(p.slot, p.pon, p.onu, p.port, tid);
    out.text = tid;
}
const OnuReadingDef kUserTid = {.name = "H.248 user TID", .variable = qelOnuVoipPotsH248UserTidGet_row.variable(), .columns = 1,
                                .read = read_user_tid};

std::vector<MibValue> h248UserTIDTable_row(const OnuRowPos& p, const OnuReadingValue& v) {
    // Port positions count from 0 and the index column from 1, so port 0 reads as onuVoipPortId 1.
    return {mib_int(p.port + 1), mib_str(v.text)};
}

// Only the TID comes from the row; the POTS port comes from the row position p.
RuleResult user_tid(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    const std::string tid = r.col(2)->str;
    if (!apply) return qelOnuVoipPotsH248UserTidCheck(tid.c_str());
    return qelOnuVoipPotsH248UserTidRuleSet(p.slot, p.pon, p.onu, p.port, tid.c_str());
}

// Rank 0 is h248UserTIDName, because the index column is not writable. Any SET of that column
// therefore carries the whole group.
const OnuCommitGroup h248UserTIDTable_groups[] = {onu_rule_group<user_tid>(onu_column_flag(0))};

int h248UserTIDTable_commit(MibRowCtx& row) { return onu_group_commit(row, h248UserTIDTable_groups); }

// onuVoipPortId is an index column and not writable, so it has no rank.
const MibColumn h248UserTIDTable_columns[] = {
    {.num = 1, .name = "onuVoipPortId", .type = ASN_INTEGER, .index = 3},
    {.num = 2, .name = "h248UserTIDName", .type = ASN_OCTET_STR, .writable = true, .max_size = ONU_TID_MAX,
     .rule = &kPotsH248TidRule, .check_value = voice_text_check},
};

// Indexed per POTS port (kVoicePotsIndex, OnuRowPort::pots): one reading and one row for each port
// position.
const MibTableDef h248UserTIDTable_def = {
    .name = "h248UserTIDTable",
    .table_oid = h248UserTIDTable_oid,
    .index_types = kVoicePotsIndex,
    .columns = h248UserTIDTable_columns,
    .restamp = true,
    .container_load = voice_rows_read<OnuRowPort::pots, kUserTid, h248UserTIDTable_row>,
    .commit = h248UserTIDTable_commit,
};

MibTableState h248UserTIDTable_state;

// ---- h248RtpTIDCfgTable ----

const oid h248RtpTIDCfgTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 3, 3};

// From the voice cache: no exchange. The first number reads as the signed
// 32 bits it is.
std::vector<MibValue> h248RtpTIDCfgTable_row(const OnuRowPos& p) {
    // Reads the voice cache rather than the ONU. A failed read returns no values at all.
    std::uint8_t count = 0, mode = 0, digit_len = 0;
    char prefix[ONU_RTP_PREFIX_MAX + 1] = {};
    std::uint32_t begin = 0;
    if (qelOnuVoipH248RtpTipGet(p.slot, p.pon, p.onu, &count, prefix, &begin, &mode, &digit_len) != ONU_RSP_OK)
        return {};
    // The prefix is bounded by strnlen at ONU_RTP_PREFIX_MAX. The start number is reinterpreted as
    // int32, e.g. 0x80000000 reads -2147483648 while values up to 0x7FFFFFFF read unchanged.
    return {mib_int(count), mib_str(std::string_view(prefix, strnlen(prefix, ONU_RTP_PREFIX_MAX))),
            mib_int(static_cast<std::int32_t>(begin)), mib_int(mode), mib_int(digit_len)};
}

// The first number travels as the 32 bits of its signed reading: SNMP takes its lower half.
RuleResult rtp_tid(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    const std::string prefix = r.col(2)->str;
    // Count, prefix, start, mode and digit length are passed in column order, 1 to 5, to both the
    // check and the setter.
    if (!apply) return qelOnuVoipH248RtpTidCheck(num_of(r, 1), prefix.c_str(), num_of(r, 3), num_of(r, 4), num_of(r, 5));
    return qelOnuVoipH248RtpTidRuleSet(p.slot, p.pon, p.onu, num_of(r, 1), prefix.c_str(), num_of(r, 3), num_of(r, 4),
                                       num_of(r, 5));
}

// All five writable columns form one group, so a SET must carry every one of them. A SET of fewer
// fails with genErr, logs each carried column and sends nothing.
const OnuCommitGroup h248RtpTIDCfgTable_groups[] = {
    onu_rule_group<rtp_tid>(onu_column_flag(0) | onu_column_flag(1) | onu_column_flag(2) | onu_column_flag(3) |
                            onu_column_flag(4)),
};

int h248RtpTIDCfgTable_commit(MibRowCtx& row) { return onu_group_commit(row, h248RtpTIDCfgTable_groups); }

// Every column is writable, so each rank is its column number minus 1.
const MibColumn h248RtpTIDCfgTable_columns[] = {
    voice_ruled(1, "h248RtpTIDNum", kRtpCountRule),
    {.num = 2, .name = "h248RtpTIDPrefix", .type = ASN_OCTET_STR, .writable = true,
     .max_size = ONU_RTP_PREFIX_MAX, .rule = &kRtpPrefixRule, .check_value = voice_text_check},
    {.num = 3, .name = "h248RtpTIDDigitBegin", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 0,
     .max = kVoiceInt32Max, .rule = &kRtpBeginRule},
    {.num = 4, .name = "h248RtpTIDMode", .type = ASN_INTEGER, .writable = true, .enums = kBinary,
     .rule = &kRtpModeRule},
    voice_ruled(5, "h248RtpTIDDigitLen", kRtpLengthRule),
};

// voice_rows_cached passes only the row position to the builder; no OnuReadingDef and no ONU
// exchange are involved.
const MibTableDef h248RtpTIDCfgTable_def = {
    .name = "h248RtpTIDCfgTable",
    .table_oid = h248RtpTIDCfgTable_oid,
    .index_types = kVoiceOnuIndex,
    .columns = h248RtpTIDCfgTable_columns,
    .restamp = true,
    .container_load = voice_rows_cached<OnuRowPort::none, h248RtpTIDCfgTable_row>,
    .commit = h248RtpTIDCfgTable_commit,
};

MibTableState h248RtpTIDCfgTable_state;

// ---- h248RtpTIDInfoTable ----

const oid h248RtpTIDInfoTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 3, 4};

void read_rtp_info(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint8_t count = 0;
    char name[ONU_RTP_NAME_MAX + 1] = {};
    // out.num[0] and out.text are set whatever out.rc returns; both start at zero or empty.
    out.rc = qelOnuVoipH248RtpTipInfoGet(p.slot, p.pon, p.onu, &count, name);
    out.num[0] = count;
    out.text = name;
}
const OnuReadingDef kRtpInfo = {.name = "RTP TID information", .variable = qelOnuVoipH248RtpTipInfoGet_row.variable(),
                                .columns = 1, .read = read_rtp_info};

std::vector<MibValue> h248RtpTIDInfoTable_row(const OnuRowPos&, const OnuReadingValue& v) {
    return {mib_int(v.num[0]), mib_str(v.text)};
}

// Neither column is writable, so this table has no ranks and no groups.
const MibColumn h248RtpTIDInfoTable_columns[] = {
    {.num = 1, .name = "h248RtpTIDCount", .type = ASN_INTEGER},
    {.num = 2, .name = "h248FstRtpTIDName", .type = ASN_OCTET_STR},
};

// Read-only, with no commit hook.
const MibTableDef h248RtpTIDInfoTable_def = {
    .name = "h248RtpTIDInfoTable",
    .table_oid = h248RtpTIDInfoTable_oid,
    .index_types = kVoiceOnuIndex,
    .columns = h248RtpTIDInfoTable_columns,
    .read_only = true,
    .restamp = true,
    .container_load = voice_rows_read<OnuRowPort::none, kRtpInfo, h248RtpTIDInfoTable_row>,
};

MibTableState h248RtpTIDInfoTable_state;

} // namespace

// Only these four module objects sit outside the anonymous namespace; each pairs a table's state
// with its definition.
const MibTableModule h248ParamCfgTable_module{h248ParamCfgTable_state, h248ParamCfgTable_def};
const MibTableModule h248UserTIDTable_module{h248UserTIDTable_state, h248UserTIDTable_def};
const MibTableModule h248RtpTIDCfgTable_module{h248RtpTIDCfgTable_state, h248RtpTIDCfgTable_def};
const MibTableModule h248RtpTIDInfoTable_module{h248RtpTIDInfoTable_state, h248RtpTIDInfoTable_def};
