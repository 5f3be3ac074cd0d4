// The ONUs' voice gateways (IAD) and POTS ports over SNMP: onuIADInfoTable,
// onuIADParamCfgTable, onuIADFaxCfgTable, onuIADOperTable,
// onuIADPOTSStatusTable and onuIADPOTSEnableTable. Rows are read from the
// ONUs at load, side by side (a reading per ONU or POTS port); the POTS
// enable state and the last IAD operation come from the voice cache. SETs go
// through the voice operations, one group of columns per operation.
#include <cstring>

#include "snmp/mib/modules.h"
#include "snmp/mib/onu_group_commit.h"
#include "snmp/mib/onu_voice_mib.h"

namespace {

// Accepted values of onuIADMode, onuIADPppoeMode, onuIADTagMode and onuIADOperStatusSet. The row
// builders fold codes read back into this range.
const long kModes3[] = {0, 1, 2};
const long kBinary[] = {0, 1};
// The SNMP encoding, which pots_admin and onuIADPOTSEnableTable_row translate to and from the
// ONU's 1 and 0.
const long kEnable[] = {1, 2};  // 1 disabled, 2 enabled

// A code folded into 0, 1 and 2 (every other code).
long fold3(long code) { return code <= 1 ? code : 2; }

// ---- onuIADInfoTable ----

const oid onuIADInfoTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 1};

void read_iad_info(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint8_t mac[6] = {}, protocol = 0, users = 0;
    char version[ONU_IAD_TEXT_MAX + 1] = {}, time[ONU_IAD_TEXT_MAX + 1] = {};
    out.rc = qelOnuIadInfoGet(p.slot, p.pon, p.onu, mac, &protocol, version, time, &users);
    // On failure out.num and the texts are left untouched and out.rc carries the code.
    if (out.rc != ONU_RSP_OK) return;
    // Shifts the six MAC bytes in one by one, first byte highest, so the first byte ends in bits
    // 40-47 and the last in bits 0-7. onuIADInfoTable_row takes them back out in the same order.
    for (std::uint8_t b : mac) out.num[0] = out.num[0] << 8 | b;
    out.num[1] = protocol;
    out.num[2] = users;
    out.text = version;
    out.text2 = time;
}
const OnuReadingDef kIadInfo = {.name = "IAD information", .variable = qelOnuIadInfoGet_row.variable(),
                                .columns = 1, .read = read_iad_info};

std::vector<MibValue> onuIADInfoTable_row(const OnuRowPos&, const OnuReadingValue& v) {
    char mac[6];
    // i = 0 shifts by 40 and i = 5 by 0, which undoes the packing in read_iad_info.
    for (int i = 0; i < 6; ++i) mac[i] = char(v.num[0] >> (8 * (5 - i)));
    // The protocol reads 0 only for code 0; any other code reads 1.
    return {mib_str(std::string_view(mac, sizeof mac)), mib_int(v.num[1] == 0 ? 0 : 1), mib_str(v.text),
            mib_str(v.text2), mib_int(v.num[2])};
}

// None of these columns is writable, which matches .read_only in the definition.
const MibColumn onuIADInfoTable_columns[] = {
    {.num = 1, .name = "onuIADMac", .type = ASN_OCTET_STR},
    {.num = 2, .name = "onuIADProtocol", .type = ASN_INTEGER},
    {.num = 3, .name = "onuIADSwVersion", .type = ASN_OCTET_STR},
    {.num = 4, .name = "onuIADSwTime", .type = ASN_OCTET_STR},
    {.num = 5, .name = "onuIADVoipNum", .type = ASN_INTEGER},
};

const MibTableDef onuIADInfoTable_def = {
    .name = "onuIADInfoTable",
    .table_oid = onuIADInfoTable_oid,
    .index_types = kVoiceOnuIndex,
    .columns = onuIADInfoTable_columns,
    .read_only = true,
    .restamp = true,
    .container_load = voice_rows_read<OnuRowPort::none, kIadInfo, onuIADInfoTable_row>,
};

MibTableState onuIADInfoTable_state;

// ---- onuIADParamCfgTable ----

const oid onuIADParamCfgTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 2};

// The four reads of the global voice parameters, in order, the first failure
// ending them. The password is never read back.
void read_voice_params(const OnuRowPos& p, OnuReadingValue& out) {
    // The four reads run in order (mode, static IP, PPPoE, voice tag), and the first failure
    // returns with its code. out.num and out.text are filled only once all four succeed.
    std::uint8_t mode = 0;
    out.rc = qelOnuVoipModeGet(p.slot, p.pon, p.onu, &mode);
    if (out.rc != ONU_RSP_OK) return;
    std::uint32_t ip = 0, mask = 0, gw = 0;
    out.rc = qelOnuVoipStaticIpGet(p.slot, p.pon, p.onu, &ip, &mask, &gw);
    if (out.rc != ONU_RSP_OK) return;
    std::uint8_t ppp = 0;
    char user[ONU_PPPOE_TEXT_MAX + 1] = {}, password[ONU_PPPOE_TEXT_MAX + 1] = {};
    out.rc = qelOnuVoipPppoeGet(p.slot, p.pon, p.onu, &ppp, user, password);
    // Cleared right after the PPPoE call and before its result is tested, so the buffer is zeroed
    // on the failure path too. It is never copied into out.
    std::memset(password, 0, sizeof password);
    if (out.rc != ONU_RSP_OK) return;
    std::uint8_t tag = 0, priority = 0;
    std::uint16_t cvlan = 0, svlan = 0;
    out.rc = qelOnuVoiceTagGet(p.slot, p.pon, p.onu, &tag, &cvlan, &svlan, &priority);
    if (out.rc != ONU_RSP_OK) return;
    // Slot order for the row builder: 0 mode, 1 IP, 2 mask, 3 gateway, 4 PPPoE mode, 5 tag mode, 6
    // C-VLAN, 7 S-VLAN, 8 priority.
    out.num = {mode, long(ip), long(mask), long(gw), ppp, tag, cvlan, svlan, priority};
    out.text = user;
}
const OnuReadingDef kVoiceParams = {.name = "voice parameters", .variable = qelOnuVoiceTagGet_row.variable(),
                                    .columns = 1, .read = read_voice_params};

// The three modes pass through fold3, e.g. a mode code of 7 reads 2. The password column (7) is
// always stored as an empty text.
std::vector<MibValue> onuIADParamCfgTable_row(const OnuRowPos&, const OnuReadingValue& v) {
    const auto& n = v.num;
    return {mib_int(fold3(n[0])), mib_ip(std::uint32_t(n[1])), mib_ip(std::uint32_t(n[2])),
            mib_ip(std::uint32_t(n[3])), mib_int(fold3(n[4])), mib_str(v.text), mib_str(""),
            mib_int(fold3(n[5])), mib_int(n[6]), mib_int(n[7]), mib_int(n[8])};
}

// Column number of onuIADPppoePw, compared with MibColumn::num.
constexpr unsigned kPppoePasswordCol = 7;

// The PPPoE password is never shown: it reads as an empty text.
int onuIADParamCfgTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    // A SET stores the new password in the row for pppoe() to send. This hook keeps that stored
    // value from being read back, while every other column returns what the row holds.
    out = c.num == kPppoePasswordCol ? mib_str("") : *row.col(c.num);
    return MFD_SUCCESS;
}

long num_of(const MibRowCtx& row, unsigned col) { return row.col(col)->num; }

// The four groups, each checked whole before any is sent.
RuleResult ip_mode(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    if (!apply) return qelOnuVoipModeCheck(num_of(r, 1));
    return qelOnuVoipModeRuleSet(p.slot, p.pon, p.onu, num_of(r, 1));
}
RuleResult static_ip(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    const long ip = long(mib_ip_of(*r.col(2))), mask = long(mib_ip_of(*r.col(3))), gw = long(mib_ip_of(*r.col(4)));
    if (!apply) return qelOnuVoipStaticIpCheck(ip, mask, gw);
    return qelOnuVoipStaticIpRuleSet(p.slot, p.pon, p.onu, ip, mask, gw);
}
RuleResult pppoe(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    // The password sent is the one the SET carried in column 7, not anything read from the ONU.
    const std::string user = r.col(6)->str, password = r.col(7)->str;
    if (!apply) return qelOnuVoipPppoeCheck(num_of(r, 5), user.c_str(), password.c_str());
    return qelOnuVoipPppoeRuleSet(p.slot, p.pon, p.onu, num_of(r, 5), user.c_str(), password.c_str());
}
RuleResult voice_tag(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    // Tag mode, C-VLAN, S-VLAN and priority are columns 8 to 11.
    if (!apply) return qelOnuVoiceTagCheck(num_of(r, 8), num_of(r, 9), num_of(r, 10), num_of(r, 11));
    return qelOnuVoiceTagRuleSet(p.slot, p.pon, p.onu, num_of(r, 8), num_of(r, 9), num_of(r, 10), num_of(r, 11));
}

// All eleven columns are writable, so each rank is its column number minus 1. Example: a SET of
// onuIADIpAddr alone carries the static-IP group in part and fails with genErr. A SET of
// onuIADMode plus all three PPPoE columns checks both groups first, then applies the mode and then
// PPPoE; if PPPoE fails, the mode already applied stays on the ONU.
const OnuCommitGroup onuIADParamCfgTable_groups[] = {
    onu_rule_group<ip_mode>(onu_column_flag(0)),
    onu_rule_group<static_ip>(onu_column_flag(1) | onu_column_flag(2) | onu_column_flag(3)),
    onu_rule_group<pppoe>(onu_column_flag(4) | onu_column_flag(5) | onu_column_flag(6)),
    onu_rule_group<voice_tag>(onu_column_flag(7) | onu_column_flag(8) | onu_column_flag(9) | onu_column_flag(10)),
};

int onuIADParamCfgTable_commit(MibRowCtx& row) { return onu_group_commit(row, onuIADParamCfgTable_groups); }

// The IP address, netmask and gateway columns all share kVoiceStaticIpRule.
constexpr MibColumn address_column(unsigned num, const char* name) {
    return {.num = num, .name = name, .type = ASN_IPADDRESS, .writable = true, .rule = &kVoiceStaticIpRule};
}
// The user name and password share one size limit and one rule.
constexpr MibColumn pppoe_text_column(unsigned num, const char* name) {
    return {.num = num, .name = name, .type = ASN_OCTET_STR, .writable = true, .max_size = ONU_PPPOE_TEXT_MAX,
            .rule = &kVoicePppoeTextRule, .check_value = voice_text_check};
}

const MibColumn onuIADParamCfgTable_columns[] = {
    {.num = 1, .name = "onuIADMode", .type = ASN_INTEGER, .writable = true, .enums = kModes3,
     .rule = &kVoiceIpModeRule},
    address_column(2, "onuIADIpAddr"),
    address_column(3, "onuIADNetMask"),
    address_column(4, "onuIADDefaultGw"),
    {.num = 5, .name = "onuIADPppoeMode", .type = ASN_INTEGER, .writable = true, .enums = kModes3,
     .rule = &kVoicePppoeModeRule},
    pppoe_text_column(6, "onuIADPppoeUsrnm"),
    pppoe_text_column(7, "onuIADPppoePw"),
    {.num = 8, .name = "onuIADTagMode", .type = ASN_INTEGER, .writable = true, .enums = kModes3,
     .rule = &kVoiceTagModeRule},
    voice_ruled(9, "onuIADVoiceCVlan", kVoiceVlanRule),
    voice_ruled(10, "onuIADVoiceSVlan", kVoiceVlanRule),
    voice_ruled(11, "onuIADVoicePriority", kVoicePriorityRule),
};

// The only table in this file with a cache_timeout. Its .get hook hides the password.
const MibTableDef onuIADParamCfgTable_def = {
    .name = "onuIADParamCfgTable",
    .table_oid = onuIADParamCfgTable_oid,
    .index_types = kVoiceOnuIndex,
    .columns = onuIADParamCfgTable_columns,
    .cache_timeout = 60,
    .restamp = true,
    .container_load = voice_rows_read<OnuRowPort::none, kVoiceParams, onuIADParamCfgTable_row>,
    .get = onuIADParamCfgTable_get,
    .commit = onuIADParamCfgTable_commit,
};

MibTableState onuIADParamCfgTable_state;

// ---- onuIADFaxCfgTable ----

const oid onuIADFaxCfgTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 5};

void read_fax(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint8_t t38 = 0, control = 0;
    out.rc = qelOnuFaxModemModeGet(p.slot, p.pon, p.onu, &t38, &control);
    // Both values are stored whatever out.rc returns; the locals start at 0.
    out.num[0] = t38;
    out.num[1] = control;
}
const OnuReadingDef kFax = {.name = "fax and modem", .variable = qelOnuFaxModemModeGet_row.variable(), .columns = 1,
                            .read = read_fax};

std::vector<MibValue> onuIADFaxCfgTable_row(const OnuRowPos&, const OnuReadingValue& v) {
    // Only code 1 reads as 1; any other code, including a zero left by a failed read, reads 0.
    return {mib_int(v.num[0] == 1 ? 1 : 0), mib_int(v.num[1] == 1 ? 1 : 0)};
}

// Columns 1 and 2, in that order, go to both the check and the setter.
RuleResult fax_modem(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    if (!apply) return qelOnuFaxModemCheck(num_of(r, 1), num_of(r, 2));
    return qelOnuFaxModemRuleSet(p.slot, p.pon, p.onu, num_of(r, 1), num_of(r, 2));
}

// Both fax columns form one group, so a SET of only one of them fails with genErr.
const OnuCommitGroup onuIADFaxCfgTable_groups[] = {
    onu_rule_group<fax_modem>(onu_column_flag(0) | onu_column_flag(1)),
};

int onuIADFaxCfgTable_commit(MibRowCtx& row) { return onu_group_commit(row, onuIADFaxCfgTable_groups); }

const MibColumn onuIADFaxCfgTable_columns[] = {
    {.num = 1, .name = "onuIADVoiceFaxMode", .type = ASN_INTEGER, .writable = true, .enums = kBinary,
     .rule = &kVoiceFaxModeRule},
    {.num = 2, .name = "onuIADVoiceFaxControl", .type = ASN_INTEGER, .writable = true, .enums = kBinary,
     .rule = &kVoiceFaxControlRule},
};

const MibTableDef onuIADFaxCfgTable_def = {
    .name = "onuIADFaxCfgTable",
    .table_oid = onuIADFaxCfgTable_oid,
    .index_types = kVoiceOnuIndex,
    .columns = onuIADFaxCfgTable_columns,
    .restamp = true,
    .container_load = voice_rows_read<OnuRowPort::none, kFax, onuIADFaxCfgTable_row>,
    .commit = onuIADFaxCfgTable_commit,
};

MibTableState onuIADFaxCfgTable_state;

// ---- onuIADOperTable ----

const oid onuIADOperTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 6};

void read_iad_status(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint8_t status = 0;
    out.rc = qelOnuVoipIadOpGet(p.slot, p.pon, p.onu, &status);
    out.num[0] = status;
}
const OnuReadingDef kIadStatus = {.name = "IAD status", .variable = qelOnuVoipIadOpGet_row.variable(), .columns = 1,
                                  .read = read_iad_status};

// A status code above this reads 0 in onuIADOperTable_row.
constexpr long kIadStatusMax = 4;

// The last operation the ONU accepted (re-register and "none" read 0); an
// ONU without a voice cache has no row.
std::vector<MibValue> onuIADOperTable_row(const OnuRowPos& p, const OnuReadingValue& v) {
    // The operation comes from the voice cache and the status from the ONU reading. A failed cache
    // read returns no values at all.
    std::uint8_t op = 0;
    if (qelOnuVoipIadOpCacheGet(p.slot, p.pon, p.onu, &op) != ONU_RSP_OK) return {};
    // Operation codes other than 1 and 2 read 0, e.g. 3 reads 0; a status of 7 also reads 0.
    return {mib_int(op == 1 || op == 2 ? op : 0), mib_int(v.num[0] <= kIadStatusMax ? v.num[0] : 0)};
}

// Every SET sends the operation, the same one again too.
const OnuCommitGroup onuIADOperTable_groups[] = {
    {onu_column_flag(0),
     [](MibRowCtx& r, const OnuRowPos& p) {
         // This group has no check, so onu_group_commit's first pass skips it and the value goes
         // straight to the ONU.
         const long v = r.col(1)->num;
         // Values other than 1 or 2 are sent as 0. The setter's result is compared with
         // ONU_RSP_OK.
         return qelOnuVoipIadOpSet(p.slot, p.pon, p.onu, std::uint8_t(v == 1 || v == 2 ? v : 0));
     }},
};

int onuIADOperTable_commit(MibRowCtx& row) { return onu_group_commit(row, onuIADOperTable_groups); }

// onuIADOperStatusSet has .enums but no .rule; onuIADOperStatus is read-only and has no rank.
const MibColumn onuIADOperTable_columns[] = {
    {.num = 1, .name = "onuIADOperStatusSet", .type = ASN_INTEGER, .writable = true, .enums = kModes3},
    {.num = 2, .name = "onuIADOperStatus", .type = ASN_INTEGER},
};

const MibTableDef onuIADOperTable_def = {
    .name = "onuIADOperTable",
    .table_oid = onuIADOperTable_oid,
    .index_types = kVoiceOnuIndex,
    .columns = onuIADOperTable_columns,
    .restamp = true,
    .container_load = voice_rows_read<OnuRowPort::none, kIadStatus, onuIADOperTable_row>,
    .commit = onuIADOperTable_commit,
};

MibTableState onuIADOperTable_state;

// ---- onuIADPOTSStatusTable ----

const oid onuIADPOTSStatusTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 7};

// Each port's record starts cleared: a value outside its range reads 0.
void read_pots_state(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint8_t state = 0, service = 0, codec = 0;
    // The three values are stored whatever out.rc returns.
    out.rc = qelOnuPotsState(p.slot, p.pon, p.onu, p.port, &state, &service, &codec);
    out.num[0] = state;
    out.num[1] = service;
    out.num[2] = codec;
}
const OnuReadingDef kPotsState = {.name = "POTS status", .variable = qelOnuPotsState_row.variable(), .columns = 1,
                                  .read = read_pots_state};

// Upper bounds of the status, service state and codec codes; e.g. a codec code of 6 reads 0.
constexpr long kPotsStateMax = 10, kServiceMax = 3, kCodecMax = 5;

std::vector<MibValue> onuIADPOTSStatusTable_row(const OnuRowPos&, const OnuReadingValue& v) {
    // Any value above its maximum reads 0.
    auto in = [](long n, long max) { return mib_int(n <= max ? n : 0); };
    return {in(v.num[0], kPotsStateMax), in(v.num[1], kServiceMax), in(v.num[2], kCodecMax)};
}

const MibColumn onuIADPOTSStatusTable_columns[] = {
    {.num = 1, .name = "onuIADPotsStatus", .type = ASN_INTEGER},
    {.num = 2, .name = "onuIADPotsServiceState", .type = ASN_INTEGER},
    {.num = 3, .name = "onuIADPotsCodeMode", .type = ASN_INTEGER},
};

const MibTableDef onuIADPOTSStatusTable_def = {
    .name = "onuIADPOTSStatusTable",
    .table_oid = onuIADPOTSStatusTable_oid,
    .index_types = kVoicePotsIndex,
    .columns = onuIADPOTSStatusTable_columns,
    .read_only = true,
    .restamp = true,
    .container_load = voice_rows_read<OnuRowPort::pots, kPotsState, onuIADPOTSStatusTable_row>,
};

MibTableState onuIADPOTSStatusTable_state;

// ---- onuIADPOTSEnableTable ----

const oid onuIADPOTSEnableTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 8};

// Values in the SNMP encoding; the ONU's own encoding is 1 for enabled and 0 otherwise.
constexpr long kPotsOn = 2, kPotsOff = 1;

// From the voice cache: no exchange.
std::vector<MibValue> onuIADPOTSEnableTable_row(const OnuRowPos& p) {
    std::uint8_t admin = 0;
    // Reads the voice cache; a failed read returns no values at all.
    if (qelOnuVoipPotsAdminGet(p.slot, p.pon, p.onu, p.port, &admin) != ONU_RSP_OK) return {};
    // The ONU's 1 reads as 2 (enabled); any other value, e.g. 0, reads as 1 (disabled).
    return {mib_int(p.port + 1), mib_int(admin == 1 ? kPotsOn : kPotsOff)};
}

// The state's encoding: 2 enabled (1), 1 disabled (0).
RuleResult pots_admin(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    // Any value other than 2 is sent as 0, so 1 becomes 0.
    const long admin = num_of(r, 2) == kPotsOn ? 1 : 0;
    if (!apply) return qelOnuVoipPotsAdminCheck(admin);
    return qelOnuVoipPotsAdminRuleSet(p.slot, p.pon, p.onu, p.port, admin);
}

// Rank 0 is onuIADPotsEnable, because potsId is the index column and not writable.
const OnuCommitGroup onuIADPOTSEnableTable_groups[] = {onu_rule_group<pots_admin>(onu_column_flag(0))};

int onuIADPOTSEnableTable_commit(MibRowCtx& row) {
    return onu_group_commit(row, onuIADPOTSEnableTable_groups);
}

const MibColumn onuIADPOTSEnableTable_columns[] = {
    {.num = 1, .name = "potsId", .type = ASN_INTEGER, .index = 3},
    {.num = 2, .name = "onuIADPotsEnable", .type = ASN_INTEGER, .writable = true, .enums = kEnable,
     .rule = &kPotsAdminRule},
};

// One row per POTS port, built from the voice cache alone.
const MibTableDef onuIADPOTSEnableTable_def = {
    .name = "onuIADPOTSEnableTable",
    .table_oid = onuIADPOTSEnableTable_oid,
    .index_types = kVoicePotsIndex,
    .columns = onuIADPOTSEnableTable_columns,
    .restamp = true,
    .container_load = voice_rows_cached<OnuRowPort::pots, onuIADPOTSEnableTable_row>,
    .commit = onuIADPOTSEnableTable_commit,
};

MibTableState onuIADPOTSEnableTable_state;

} // namespace

// Each module pairs a table's state with its definition; these six are the only names this file
// exports.
const MibTableModule onuIADInfoTable_module{onuIADInfoTable_state, onuIADInfoTable_def};
const MibTableModule onuIADParamCfgTable_module{onuIADParamCfgTable_state, onuIADParamCfgTable_def};
const MibTableModule onuIADFaxCfgTable_module{onuIADFaxCfgTable_state, onuIADFaxCfgTable_def};
const MibTableModule onuIADOperTable_module{onuIADOperTable_state, onuIADOperTable_def};
const MibTableModule onuIADPOTSStatusTable_module{onuIADPOTSStatusTable_state, onuIADPOTSStatusTable_def};
const MibTableModule onuIADPOTSEnableTable_module{onuIADPOTSEnableTable_state, onuIADPOTSEnableTable_def};
