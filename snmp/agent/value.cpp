// Values of the MIB modules (see value.h).
#include "snmp/agent/value.h"

#include "platform/host/bytes.h"

#include <cstring>

// Reads str's bytes back as sub-identifiers, dropping any trailing partial one. memcpy avoids
// alignment assumptions about the string's buffer, and the copy is skipped when there are none.
std::vector<oid> MibValue::oids() const {
    std::vector<oid> out(oid_count());
    if (!out.empty()) std::memcpy(out.data(), str.data(), out.size() * sizeof(oid));
    return out;
}

MibValue mib_int(long v, u_char type) {
    MibValue m;
    m.type = type;
    m.num = v;
    return m;
}

MibValue mib_str(std::string_view v, u_char type) {
    MibValue m;
    m.type = type;
    m.str.assign(v);
    return m;
}

MibValue mib_oid(std::span<const oid> v) {
    MibValue m;
    m.type = ASN_OBJECT_ID;
    m.str.assign(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(oid));
    return m;
}

MibValue mib_counter64(std::uint32_t high, std::uint32_t low) {
    MibValue m;
    m.type = ASN_COUNTER64;
    m.high = high;
    // The low word lives in num; mib_value_answer masks it back to 32 bits.
    m.num = static_cast<long>(low);
    return m;
}

MibValue mib_ip(std::uint32_t host_order) {
    std::uint8_t b[4];
    // For example, 0x0A000001 is stored as the bytes 0A 00 00 01.
    put_be32(b, host_order);
    return mib_str(std::string_view(reinterpret_cast<const char*>(b), sizeof b), ASN_IPADDRESS);
}

std::uint32_t mib_ip_of(const MibValue& v) {
    // A value of any other size reads as 0, the same as 0.0.0.0.
    if (v.str.size() != 4) return 0;
    return get_be32(reinterpret_cast<const std::uint8_t*>(v.str.data()));
}

// Reads the binding as the given type, not as vb->type. A null value pointer leaves the defaults:
// an empty str or num 0.
MibValue mib_value_of(u_char type, const netsnmp_variable_list* vb) {
    MibValue v;
    v.type = type;
    switch (type) {
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
        if (vb->val.string) v.str.assign(reinterpret_cast<const char*>(vb->val.string), vb->val_len);
        break;
    case ASN_OBJECT_ID:
        // The length is rounded down to whole sub-identifiers. For example, val_len 20 with 8-byte
        // oids keeps 16 bytes, or two sub-identifiers.
        if (vb->val.objid) v.str.assign(reinterpret_cast<const char*>(vb->val.objid), vb->val_len / sizeof(oid) * sizeof(oid));
        break;
    case ASN_COUNTER64:
        if (vb->val.counter64) {
            v.high = static_cast<std::uint32_t>(vb->val.counter64->high);
            v.num = static_cast<long>(vb->val.counter64->low);
        }
        break;
    default:
        // INTEGER, Counter32, Gauge32 and TimeTicks all arrive through the integer pointer.
        if (vb->val.integer) v.num = *vb->val.integer;
        break;
    }
    return v;
}

int mib_value_answer(netsnmp_variable_list* vb, const MibValue& v) { return mib_value_answer(vb, v, v.type); }

int mib_value_answer(netsnmp_variable_list* vb, const MibValue& v, u_char type) {
    // Only ASN_INTEGER sends num as a signed long. The other numeric types go out masked to 32
    // bits, so num -1 as Gauge32 answers 4294967295.
    switch (type) {
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
        return snmp_set_var_typed_value(vb, type, v.str.data(), v.str.size());
    case ASN_OBJECT_ID:
        return snmp_set_var_typed_value(vb, type, v.str.data(), v.oid_count() * sizeof(oid));
    case ASN_COUNTER64: {
        counter64 c{};
        c.high = v.high;
        c.low = static_cast<u_long>(v.num) & 0xffffffffUL;
        return snmp_set_var_typed_value(vb, type, &c, sizeof c);
    }
    case ASN_INTEGER: {
        long n = v.num;
        return snmp_set_var_typed_value(vb, type, &n, sizeof n);
    }
    default: {
        u_long n = static_cast<u_long>(v.num) & 0xffffffffUL;
        return snmp_set_var_typed_value(vb, type, &n, sizeof n);
    }
    }
}

bool mib_rule_takes(const SettingRule& rule, u_char type, const MibValue& v) {
    switch (type) {
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
        return rule.takes(static_cast<long>(v.str.size()));
    case ASN_OBJECT_ID:
        return rule.takes(static_cast<long>(v.oid_count()));
    case ASN_IPADDRESS:
        // An IpAddress must be four bytes; its rule then sees the host-order number, first octet
        // high.
        return v.str.size() == 4 && rule.takes(static_cast<long>(mib_ip_of(v)));
    default:
        return rule.takes(v.num);
    }
}

int mib_rule_error(u_char type) {
    // IpAddress is absent here, so a refused address answers wrongValue, not wrongLength.
    return type == ASN_OCTET_STR || type == ASN_OPAQUE || type == ASN_OBJECT_ID ? SNMP_ERR_WRONGLENGTH
                                                                               : SNMP_ERR_WRONGVALUE;
}

int mib_rule_answer(const RuleResult& r) {
    switch (r.verdict) {
    case RuleVerdict::Taken: return SNMP_ERR_NOERROR;
    case RuleVerdict::Range: return SNMP_ERR_WRONGVALUE;
    case RuleVerdict::State: return SNMP_ERR_INCONSISTENTVALUE;
    case RuleVerdict::Failed: break;
    }
    // Failed, and any verdict not listed above, answer commitFailed.
    return SNMP_ERR_COMMITFAILED;
}
