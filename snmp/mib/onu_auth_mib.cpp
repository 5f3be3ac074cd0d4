// ONU authentication over SNMP: the onuAuth group (the authentication mode)
// and nonAuthOnuListTable, the ONUs refused by authentication.
#include <vector>

#include "onu/core/auth.h"
#include "snmp/agent/scalar.h"
#include "snmp/agent/table.h"
#include "snmp/mib/modules.h"

namespace {

// ---- onuAuth ----

const oid onuAuth_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 6};

// authMethod and nonAuthOper: kept for managers that write them; no effect.
int no_effect(const MibValue&) { return 0; }

int authMethodV2_get(MibValue& v) {
    std::uint8_t mode = 0;
    if (qelOltCtcAuthModeGet(0, 0, &mode) != 0) return SNMP_ERR_GENERR;
    v = mib_int(mode);
    return 0;
}

// The mode's rule; manual mode is set from the command line only (wrongValue here).
int authMethodV2_check(const MibValue& v) {
    return v.num == AUTH_MODE_MANUAL ? SNMP_ERR_WRONGVALUE : mib_rule_answer(qelOltAuthModeCheck(v.num));
}

const MibScalar onuAuth_objects[] = {
    {.sub = 1, .name = "authMethod", .type = ASN_INTEGER, .get = mib_fixed<0>, .set = no_effect},
    {.sub = 2, .name = "nonAuthOper", .type = ASN_INTEGER, .get = mib_fixed<0>, .set = no_effect},
    // Changing the mode drops every PON port: it runs once the request's other bindings are applied.
    {.sub = 5, .name = "authMethodV2", .type = ASN_INTEGER, .rule = &kAuthModeRule, .get = authMethodV2_get,
     .check = authMethodV2_check, .set = mib_rule_set<qelOltAuthModeSet>, .operation = true},
};

// ---- nonAuthOnuListTable ----

const oid nonAuthOnuListTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 1, 6, 4};
const u_char nonAuthOnuListTable_index[] = {ASN_INTEGER, ASN_UNSIGNED};
constexpr unsigned kPonPorts = 4;  // per chip device

const MibColumn nonAuthOnuListTable_columns[] = {
    {.num = 2, .name = "nonAuthOnuMac", .type = ASN_OCTET_STR},
    {.num = 3, .name = "nonAuthOnuTries", .type = ASN_UNSIGNED},
};

// One snapshot of the refused list; each entry ranked within its PON port.
int nonAuthOnuListTable_container_load(MibTableState& t) {
    std::vector<OnuAuthFailEntry> list(AUTH_FAIL_LIST_MAX);
    std::uint16_t count = 0;
    if (qelOnuAuthFailListGet(list.data(), &count) != 0) return MFD_SUCCESS;
    unsigned rank[2 * kPonPorts] = {};
    for (std::uint16_t i = 0; i < count; ++i) {
        const OnuAuthFailEntry& e = list[i];
        const unsigned pon = (e.device % 2) * kPonPorts + e.port % kPonPorts;
        ++rank[pon];
        const std::string mac(reinterpret_cast<const char*>(e.mac), sizeof e.mac);
        int rc = mib_table_row_add(t, {mib_int(long(pon) + 1), mib_int(long(rank[pon]), ASN_UNSIGNED)},
                                   {mib_str(mac), mib_int(e.tries, ASN_UNSIGNED)});
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
    }
    return MFD_SUCCESS;
}

const MibTableDef nonAuthOnuListTable_def = {
    .name = "nonAuthOnuListTable",
    .table_oid = nonAuthOnuListTable_oid,
    .index_types = nonAuthOnuListTable_index,
    .columns = nonAuthOnuListTable_columns,
    .cache_timeout = 3,
    .read_only = true,
    .restamp = true,
    .container_load = nonAuthOnuListTable_container_load,
};

MibTableState nonAuthOnuListTable_state;

} // namespace

const MibScalarGroup onuAuth_module{"onuAuth", onuAuth_oid, onuAuth_objects};

const MibTableModule nonAuthOnuListTable_module{nonAuthOnuListTable_state, nonAuthOnuListTable_def};
