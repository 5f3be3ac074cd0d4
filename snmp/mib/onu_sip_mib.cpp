// SIP signalling of the ONUs' voice gateways over SNMP: sipParamCfgTable
// (the gateway's port and registration interval, five servers, the
// heartbeat), sipUserCfgTable (an account per POTS port) and
// sipDigitMapTable (no digit map reaches an ONU: read-only rows of the bound
// ONUs). SETs go through the voice settings' entry setters, one group of
// columns per setting, each group checked whole before any is sent.
#include <cstring>

#include "snmp/mib/modules.h"
#include "snmp/mib/onu_group_commit.h"
#include "snmp/mib/onu_voice_mib.h"

namespace {

// The two values sipHbSwitch accepts; the row also folds any nonzero switch read from the ONU to
// 1.
const long kBinary[] = {0, 1};

// A writable address column, each one checked by kSipServerIpRule; sipActiveProxySvr is the one
// address column built without it, as it is read-only.
constexpr MibColumn ip_column(unsigned num, const char* name) {
    return {.num = num, .name = name, .type = ASN_IPADDRESS, .writable = true, .rule = &kSipServerIpRule};
}

// ---- sipParamCfgTable ----

const oid sipParamCfgTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 4, 1};

// The values in column order (the active proxy at column 6), from the
// parameters, then the heartbeat: two exchanges of one record.
void read_sip(const OnuRowPos& p, OnuReadingValue& out) {
    std::uint16_t mg_port = 0, proxy_port = 0, reg_port = 0, out_port = 0, bproxy_port = 0, breg_port = 0;
    std::uint32_t proxy = 0, reg = 0, outbound = 0, interval = 0, bproxy = 0, breg = 0, active = 0;
    // The parameter call hands its values back in its own order, the registrar before the backup
    // proxy; the list at the end puts them back in column order.
    out.rc = qelOnuVoipSipParameterGet(p.slot, p.pon, p.onu, &mg_port, &proxy, &proxy_port, &reg, &reg_port,
                                       &outbound, &out_port, &interval, &bproxy, &bproxy_port, &breg,
                                       &breg_port, &active);
    // On a failure out.rc carries the code and out.num is left as it was, so the heartbeat is not
    // asked.
    if (out.rc != ONU_RSP_OK) return;
    std::uint8_t on_off = 0;
    std::uint16_t cycle = 0, count = 0;
    // The second exchange; out.num is filled only when both succeed.
    out.rc = qelOnuVoipSipHeartbeatGet(p.slot, p.pon, p.onu, &on_off, &cycle, &count);
    if (out.rc != ONU_RSP_OK) return;
    // Sixteen values, index i being column i + 1: 0 is the gateway port, 5 the active proxy, 12
    // the interval, and 13 to 15 the heartbeat switch, cycle and count.
    out.num = {mg_port,    long(proxy), proxy_port, long(bproxy),   bproxy_port,     long(active),
               long(reg),  reg_port,    long(breg), breg_port,      long(outbound),  out_port,
               long(interval), on_off,  cycle,      count};
}
// One reading per ONU covers the whole row; it is named with the heartbeat call's variable, though
// read_sip makes both exchanges.
const OnuReadingDef kSip = {.name = "SIP parameters", .variable = qelOnuVoipSipHeartbeatGet_row.variable(), .columns = 1,
                            .read = read_sip};

// Zero-based: indices 1, 3, 5, 6, 8 and 10 are columns 2, 4, 6, 7, 9 and 11, the server addresses
// and the active proxy.
constexpr bool is_ip_column(std::size_t i) { return i == 1 || i == 3 || i == 5 || i == 6 || i == 8 || i == 10; }
// Columns 13 (sipRegInterval) and 14 (sipHbSwitch), counted from zero.
constexpr std::size_t kIntervalAt = 12, kSwitchAt = 13;

std::vector<MibValue> sipParamCfgTable_row(const OnuRowPos&, const OnuReadingValue& v) {
    std::vector<MibValue> row;
    for (std::size_t i = 0; i < 16; ++i) {
        const long n = v.num[i];
        // Addresses go out as IpAddress from the low 32 bits, the interval is narrowed to a signed
        // 32-bit integer, and the switch is folded to 0 or 1, so a read of 2 answers 1.
        if (is_ip_column(i)) row.push_back(mib_ip(std::uint32_t(n)));
        else if (i == kIntervalAt) row.push_back(mib_int(static_cast<std::int32_t>(n)));
        else if (i == kSwitchAt) row.push_back(mib_int(n != 0 ? 1 : 0));
        else row.push_back(mib_int(n));
    }
    return row;
}

// Reads the number held in column col of the row being committed; the pointer is dereferenced
// unchecked, so the column must be present.
long num_of(const MibRowCtx& r, unsigned col) { return r.col(col)->num; }

// A group of one selector: its 32-bit value (an address, or the interval) and its port.
template <unsigned ValueCol, unsigned PortCol, std::uint8_t Selector>
RuleResult sip_parameter(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    // The value column is an address for every selector but ONU_SIP_GENERAL, whose value column 13
    // is the integer interval; either way it reaches the call as a long.
    const MibValue& v = *r.col(ValueCol);
    const long value = v.type == ASN_IPADDRESS ? long(mib_ip_of(v)) : v.num;
    // The check pass (apply false) only validates the pair, and the apply pass sends it to the
    // ONU, so a SET can be refused before anything changes.
    if (!apply) return qelOnuVoipSipParameterCheck(Selector, value, num_of(r, PortCol));
    return qelOnuVoipSipParameterRuleSet(p.slot, p.pon, p.onu, Selector, value, num_of(r, PortCol));
}
RuleResult sip_heartbeat(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    // Switch, cycle and count (columns 14 to 16) always travel together, checked and then sent in
    // one call.
    if (!apply) return qelOnuVoipSipHeartbeatCheck(num_of(r, 14), num_of(r, 15), num_of(r, 16));
    return qelOnuVoipSipHeartbeatRuleSet(p.slot, p.pon, p.onu, num_of(r, 14), num_of(r, 15), num_of(r, 16));
}

// In this order, each record carrying the groups accepted before it, every group checked whole
// before any is sent. The writable columns' flags: column 1-5 ranks 0-4, columns 7-16 ranks 5-14.
const OnuCommitGroup sipParamCfgTable_groups[] = {
    onu_rule_group<sip_parameter<13, 1, ONU_SIP_GENERAL>>(onu_column_flag(0) | onu_column_flag(11)),
    onu_rule_group<sip_parameter<2, 3, ONU_SIP_PROXY>>(onu_column_flag(1) | onu_column_flag(2)),
    onu_rule_group<sip_parameter<4, 5, ONU_SIP_BACKUP_PROXY>>(onu_column_flag(3) | onu_column_flag(4)),
    onu_rule_group<sip_parameter<7, 8, ONU_SIP_REGISTRAR>>(onu_column_flag(5) | onu_column_flag(6)),
    onu_rule_group<sip_parameter<9, 10, ONU_SIP_BACKUP_REGISTRAR>>(onu_column_flag(7) | onu_column_flag(8)),
    onu_rule_group<sip_parameter<11, 12, ONU_SIP_OUTBOUND>>(onu_column_flag(9) | onu_column_flag(10)),
    onu_rule_group<sip_heartbeat>(onu_column_flag(12) | onu_column_flag(13) | onu_column_flag(14)),
};

// Hands the row to onu_group_commit with the groups above, which it runs in their listed order.
int sipParamCfgTable_commit(MibRowCtx& row) { return onu_group_commit(row, sipParamCfgTable_groups); }

// Column 6 shows the server in use and is read-only; the proxy and outbound ports take
// kSipNeededPortRule, while the backup and registrar ports take kSipServerPortRule.
const MibColumn sipParamCfgTable_columns[] = {
    voice_ruled(1, "sipMgPort", kSipMgPortRule),
    ip_column(2, "sipProxySvrIp"),
    voice_ruled(3, "sipProxySvrPort", kSipNeededPortRule),
    ip_column(4, "sipBakProxySvrIp"),
    voice_ruled(5, "sipBakProxySvrPort", kSipServerPortRule),
    {.num = 6, .name = "sipActiveProxySvr", .type = ASN_IPADDRESS},
    ip_column(7, "sipRegSvrIp"),
    voice_ruled(8, "sipRegSvrPort", kSipServerPortRule),
    ip_column(9, "sipBakRegSvrIp"),
    voice_ruled(10, "sipBakRegSvrPort", kSipServerPortRule),
    ip_column(11, "sipOutBoundSvrIp"),
    voice_ruled(12, "sipOutBoundSvrPort", kSipNeededPortRule),
    {.num = 13, .name = "sipRegInterval", .type = ASN_INTEGER, .writable = true, .ranged = true, .min = 1,
     .max = kVoiceInt32Max, .rule = &kSipRegIntervalRule},
    {.num = 14, .name = "sipHbSwitch", .type = ASN_INTEGER, .writable = true, .enums = kBinary,
     .rule = &kSipHbSwitchRule},
    voice_ruled(15, "sipHbCycle", kSipHbCycleRule),
    voice_ruled(16, "sipHbCount", kSipHbCountRule),
};

// Rows come from one kSip reading per ONU, with no port in the index.
const MibTableDef sipParamCfgTable_def = {
    .name = "sipParamCfgTable",
    .table_oid = sipParamCfgTable_oid,
    .index_types = kVoiceOnuIndex,
    .columns = sipParamCfgTable_columns,
    .restamp = true,
    .container_load = voice_rows_read<OnuRowPort::none, kSip, sipParamCfgTable_row>,
    .commit = sipParamCfgTable_commit,
};

// The agent-side state of the table, paired with its definition at the end of the file.
MibTableState sipParamCfgTable_state;

// ---- sipUserCfgTable ----

const oid sipUserCfgTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 4, 2};

// The account and user name; the password is never kept.
void read_sip_user(const OnuRowPos& p, OnuReadingValue& out) {
    // Each buffer has one byte beyond its maximum for the terminator and starts zeroed, so a field
    // the call leaves untouched reads as empty text.
    char account[ONU_SIP_ACCOUNT_MAX + 1] = {}, user[ONU_SIP_USER_MAX + 1] = {},
         password[ONU_SIP_ACCOUNT_MAX + 1] = {};
    out.rc = qelOnuVoipPotsSipUserConfigGet(p.slot, p.pon, p.onu, p.port, account, user, password);
    // Wiped as soon as the call returns, so no copy of the password leaves this function.
    std::memset(password, 0, sizeof password);
    out.text = account;
    out.text2 = user;
}
// One reading per POTS port, with the account in text and the user name in text2.
const OnuReadingDef kSipUser = {.name = "SIP user", .variable = qelOnuVoipPotsSipUserConfigGet_row.variable(), .columns = 1,
                                .read = read_sip_user};

std::vector<MibValue> sipUserCfgTable_row(const OnuRowPos&, const OnuReadingValue& v) {
    // The password column is loaded empty, as the reading does not carry it.
    return {mib_str(v.text), mib_str(v.text2), mib_str("")};
}

constexpr unsigned kPasswordCol = 3;

// The password is never shown: it reads as an empty text.
int sipUserCfgTable_get(MibRowCtx& row, const MibColumn& c, MibValue& out) {
    // Column 3 answers empty text even when the row holds a password that a SET put there; the
    // other columns answer from the row.
    out = c.num == kPasswordCol ? mib_str("") : *row.col(c.num);
    return MFD_SUCCESS;
}

RuleResult sip_user(MibRowCtx& r, const OnuRowPos& p, bool apply) {
    // All three texts are taken from the row, whichever of them the SET carried, and are checked
    // or sent together.
    const std::string account = r.col(1)->str, user = r.col(2)->str, password = r.col(3)->str;
    if (!apply) return qelOnuVoipPotsSipUserCheck(account.c_str(), user.c_str(), password.c_str());
    return qelOnuVoipPotsSipUserRuleSet(p.slot, p.pon, p.onu, p.port, account.c_str(), user.c_str(),
                                        password.c_str());
}

// One group over flags 0 to 2, which are columns 1 to 3, so the account, user name and password
// are checked and sent as one.
const OnuCommitGroup sipUserCfgTable_groups[] = {
    onu_rule_group<sip_user>(onu_column_flag(0) | onu_column_flag(1) | onu_column_flag(2)),
};

int sipUserCfgTable_commit(MibRowCtx& row) { return onu_group_commit(row, sipUserCfgTable_groups); }

// The password shares the account's length limit and rule.
const MibColumn sipUserCfgTable_columns[] = {
    {.num = 1, .name = "sipUserAccount", .type = ASN_OCTET_STR, .writable = true,
     .max_size = ONU_SIP_ACCOUNT_MAX, .rule = &kPotsSipAccountRule, .check_value = voice_text_check},
    {.num = 2, .name = "sipUserName", .type = ASN_OCTET_STR, .writable = true, .max_size = ONU_SIP_USER_MAX,
     .rule = &kPotsSipUserRule, .check_value = voice_text_check},
    {.num = 3, .name = "sipUserPasswd", .type = ASN_OCTET_STR, .writable = true,
     .max_size = ONU_SIP_ACCOUNT_MAX, .rule = &kPotsSipAccountRule, .check_value = voice_text_check},
};

// Keyed by the POTS index, giving one row per POTS port of each ONU whose reading succeeds.
const MibTableDef sipUserCfgTable_def = {
    .name = "sipUserCfgTable",
    .table_oid = sipUserCfgTable_oid,
    .index_types = kVoicePotsIndex,
    .columns = sipUserCfgTable_columns,
    .restamp = true,
    .container_load = voice_rows_read<OnuRowPort::pots, kSipUser, sipUserCfgTable_row>,
    .get = sipUserCfgTable_get,
    .commit = sipUserCfgTable_commit,
};

MibTableState sipUserCfgTable_state;

// ---- sipDigitMapTable ----

const oid sipDigitMapTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 4, 11, 4, 3};

// The most octets sipDigitMap may hold.
constexpr std::size_t kDigitMapMax = 255;

// Every row reads a length of 0 and an empty map.
std::vector<MibValue> sipDigitMapTable_row(const OnuRowPos&) { return {mib_int(0), mib_str("")}; }

const MibColumn sipDigitMapTable_columns[] = {
    {.num = 1, .name = "sipDigitMapLen", .type = ASN_INTEGER},
    {.num = 2, .name = "sipDigitMap", .type = ASN_OCTET_STR, .max_size = kDigitMapMax},
};

// Rows are built without asking the ONU, one per ONU.
const MibTableDef sipDigitMapTable_def = {
    .name = "sipDigitMapTable",
    .table_oid = sipDigitMapTable_oid,
    .index_types = kVoiceOnuIndex,
    .columns = sipDigitMapTable_columns,
    .read_only = true,
    .restamp = true,
    .container_load = voice_rows_cached<OnuRowPort::none, sipDigitMapTable_row>,
};

MibTableState sipDigitMapTable_state;

} // namespace

// The three tables are exported as modules, each pairing its state with its definition.
const MibTableModule sipParamCfgTable_module{sipParamCfgTable_state, sipParamCfgTable_def};
const MibTableModule sipUserCfgTable_module{sipUserCfgTable_state, sipUserCfgTable_def};
const MibTableModule sipDigitMapTable_module{sipDigitMapTable_state, sipDigitMapTable_def};
