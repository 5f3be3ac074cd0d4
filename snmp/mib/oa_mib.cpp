// Optical-amplifier objects: placeholders with no application value behind
// them, each a group of one read-only object. The vendor OID answers the
// branch itself; the others answer noSuchInstance. They lie outside the
// default configuration's view.
#include <string_view>

#include "snmp/agent/scalar.h"
#include "snmp/mib/modules.h"

namespace {

const oid oa_oid[] = {1, 3, 6, 1, 4, 1, 17409, 1, 11};

int oaVendorOID_get(MibValue& v) {
    v = mib_oid(oa_oid);
    return 0;
}

const MibScalar oa_objects[] = {
    {.sub = 1, .name = "oaVendorOID", .type = ASN_OBJECT_ID, .get = oaVendorOID_get},
    {.sub = 2, .name = "oaOutputOpticalPower"},
    {.sub = 3, .name = "oaInputOpticalPower"},
    {.sub = 5, .name = "oaNumberDCPowerSupply"},
    {.sub = 6, .name = "oaDCPowerSupplyMode"},
    {.sub = 8, .name = "oaPumpNumber"},
    {.sub = 10, .name = "oaOutputPowerSetValueMax"},
    {.sub = 11, .name = "oaOutputPowerSetValueMin"},
    {.sub = 12, .name = "oaFansState"},
    {.sub = 14, .name = "oaInputOpticalPower2"},
    {.sub = 15, .name = "oaOpticalOutputNum"},
    {.sub = 16, .name = "oaABControl"},
    {.sub = 17, .name = "oaDSControl"},
    {.sub = 18, .name = "oaABState"},
};

void oa_init(std::string_view name) {
    for (const MibScalar& o : oa_objects)
        if (name == o.name) mib_scalar_group_init({o.name, oa_oid, std::span(&o, 1)});
}

} // namespace

void init_oaVendorOID() { oa_init("oaVendorOID"); }
void init_oaOutputOpticalPower() { oa_init("oaOutputOpticalPower"); }
void init_oaInputOpticalPower() { oa_init("oaInputOpticalPower"); }
void init_oaNumberDCPowerSupply() { oa_init("oaNumberDCPowerSupply"); }
void init_oaDCPowerSupplyMode() { oa_init("oaDCPowerSupplyMode"); }
void init_oaPumpNumber() { oa_init("oaPumpNumber"); }
void init_oaOutputPowerSetValueMax() { oa_init("oaOutputPowerSetValueMax"); }
void init_oaOutputPowerSetValueMin() { oa_init("oaOutputPowerSetValueMin"); }
void init_oaFansState() { oa_init("oaFansState"); }
void init_oaInputOpticalPower2() { oa_init("oaInputOpticalPower2"); }
void init_oaOpticalOutputNum() { oa_init("oaOpticalOutputNum"); }
void init_oaABControl() { oa_init("oaABControl"); }
void init_oaDSControl() { oa_init("oaDSControl"); }
void init_oaABState() { oa_init("oaABState"); }
// These two register nothing.
void init_oaOutputPowerSet() {}
void init_oaFansControl() {}
