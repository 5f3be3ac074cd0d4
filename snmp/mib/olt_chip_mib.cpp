// Each PON port's hardware over SNMP: oltChipInfoTable (the OLT chip's
// firmware version from its persistent record), oltDdmInfoTable (the
// port's optical module: measurements and identity) and oltEncryptTable
// (the port's downstream encryption, switched on and off here). The two
// chip-backed tables load at most once a minute.
#include <cmath>
#include <cstring>

#include "chip/olt_ops.h"
#include "olt/olt_apply.h"
#include "olt/olt_db.h"
#include "olt/olt_optics.h"
#include "olt/olt_rules.h"
#include "snmp/mib/modules.h"
#include "snmp/mib/olt_encrypt_data.h"
#include "snmp/agent/table.h"

namespace {

constexpr int kPons = 4;
const u_char kSlotPonIndex[] = {ASN_INTEGER, ASN_INTEGER};

std::vector<MibValue> slot_pon(int pon) { return {mib_int(1), mib_int(pon + 1)}; }

// A row per PON whose fill succeeds; 0 with rows, 5 without, 13 when a row
// could not be allocated.
template <class Fill>
int load_pons(MibTableState& t, Fill fill) {
    bool any = false;
    for (int pon = 0; pon < kPons; ++pon) {
        std::vector<MibValue> data;
        if (!fill(std::uint8_t(pon), data)) continue;
        const int rc = mib_table_row_add(t, slot_pon(pon), std::move(data));
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
        any |= rc == MFD_SUCCESS;
    }
    return any ? MFD_SUCCESS : MFD_ERROR;
}

// ---- oltChipInfoTable ----

const oid oltChipInfoTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 3, 4, 1};
constexpr std::size_t kPersLen = 32, kPersFirmware = 12;

int oltChipInfoTable_container_load(MibTableState& t) {
    return load_pons(t, [](std::uint8_t pon, std::vector<MibValue>& data) {
        std::uint8_t rec[kPersLen] = {};
        if (olt_mgmt_pers_get(olt_pon_device(0, pon), rec) != 0) return false;
        std::uint32_t firmware;
        std::memcpy(&firmware, rec + kPersFirmware, sizeof firmware);
        // Only the firmware version is known; the others are fixed.
        data = {mib_int(1, ASN_UNSIGNED), mib_int(2, ASN_UNSIGNED), mib_int(long(firmware), ASN_UNSIGNED)};
        for (long v = 4; v <= 8; ++v) data.push_back(mib_int(v, ASN_UNSIGNED));
        return true;
    });
}

const MibColumn oltChipInfoTable_columns[] = {
    {.num = 1, .name = "oltChipProCode", .type = ASN_UNSIGNED},
    {.num = 2, .name = "oltChipVer", .type = ASN_UNSIGNED},
    {.num = 3, .name = "oltChipFirmVer", .type = ASN_UNSIGNED},
    {.num = 4, .name = "oltChipBootVer", .type = ASN_UNSIGNED},
    {.num = 5, .name = "oltChipPersVer", .type = ASN_UNSIGNED},
    {.num = 6, .name = "oltChipApp0Ver", .type = ASN_UNSIGNED},
    {.num = 7, .name = "oltChipApp1Ver", .type = ASN_UNSIGNED},
    {.num = 8, .name = "oltChipDiagVer", .type = ASN_UNSIGNED},
};

const MibTableDef oltChipInfoTable_def = {
    .name = "oltChipInfoTable",
    .table_oid = oltChipInfoTable_oid,
    .index_types = kSlotPonIndex,
    .columns = oltChipInfoTable_columns,
    .cache_timeout = 60,
    .read_only = true,
    .container_load = oltChipInfoTable_container_load,
};

MibTableState oltChipInfoTable_state;

// ---- oltDdmInfoTable ----

const oid oltDdmInfoTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 3, 4, 5};

// A measurement in hundredths, truncated toward zero; what is not a number
// or does not fit 32 signed bits reads 2147483647.
long hundredths(float v) {
    const float p = v * 100.0f;
    if (std::isnan(p) || p >= 2147483648.0f || p < -2147483648.0f) return 2147483647;
    return long(std::trunc(p));
}

// A field of the identification record, whole with its NUL.
template <std::size_t N>
MibValue field(const char (&f)[N]) {
    return mib_str(std::string_view(f, N));
}

int oltDdmInfoTable_container_load(MibTableState& t) {
    return load_pons(t, [](std::uint8_t pon, std::vector<MibValue>& data) {
        float temperature = 0, voltage = 0, bias = 0, tx = 0, rx = 0;
        if (qelOltOpticalPowerGet(0, pon, nullptr, &temperature, &voltage, &bias, &tx, &rx) != 0) return false;
        data = {mib_int(hundredths(temperature)), mib_int(hundredths(voltage)), mib_int(hundredths(bias)),
                mib_int(hundredths(tx)), mib_int(hundredths(rx))};
        OltSfpInfo info{};
        if (qelOltSFPInfoGet(0, pon, &info) != 0) return false;
        if (!info.present) {
            data.resize(9, mib_str(""));
        } else {
            data.insert(data.end(), {field(info.vendorName), field(info.partNumber), field(info.revision),
                                     field(info.serialNumber)});
        }
        return true;
    });
}

const MibColumn oltDdmInfoTable_columns[] = {
    {.num = 1, .name = "oltDdmInfoTemperature", .type = ASN_INTEGER},
    {.num = 2, .name = "oltDdmInfoVoltage", .type = ASN_INTEGER},
    {.num = 3, .name = "oltDdmInfoTxBias", .type = ASN_INTEGER},
    {.num = 4, .name = "oltDdmInfoTxPower", .type = ASN_INTEGER},
    {.num = 5, .name = "oltDdmInfoRxPower", .type = ASN_INTEGER},
    {.num = 6, .name = "oltDdmInfoVendor", .type = ASN_OCTET_STR},
    {.num = 7, .name = "oltDdmInfoProductName", .type = ASN_OCTET_STR},
    {.num = 8, .name = "oltDdmInfoVersion", .type = ASN_OCTET_STR},
    {.num = 9, .name = "oltDdmInfoSn", .type = ASN_OCTET_STR},
};

const MibTableDef oltDdmInfoTable_def = {
    .name = "oltDdmInfoTable",
    .table_oid = oltDdmInfoTable_oid,
    .index_types = kSlotPonIndex,
    .columns = oltDdmInfoTable_columns,
    .cache_timeout = 60,
    .read_only = true,
    .container_load = oltDdmInfoTable_container_load,
};

MibTableState oltDdmInfoTable_state;

// ---- oltEncryptTable ----

const oid oltEncryptTable_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 3, 4, 6};
constexpr unsigned kEncryptData = 1, kEncryptLoaded = 2;

int oltEncryptTable_container_load(MibTableState& t) {
    return load_pons(t, [](std::uint8_t pon, std::vector<MibValue>& data) {
        OltEncryptSetting s;
        if (qelOltEncryptGet(0, pon, &s.mode, &s.period) != 0) return false;
        if (s.mode != 0) s.mode = 1;
        const std::string v = olt_encrypt_data_encode(s);
        data = {mib_str(v), mib_str(v)};
        return true;
    });
}

// The written octets over the loaded value: a short value takes the rest
// from what the row loaded, never from an earlier SET. A value that asks for
// neither off nor on with a period of the rule is wrongValue.
int oltEncryptData_check(MibRowCtx& row, const MibValue& v) {
    const auto s = olt_encrypt_data_decode(v.str, row.col(kEncryptLoaded)->str);
    return s ? mib_rule_answer(qelOltEncryptCheck(s->mode, long(s->period))) : MFD_NOT_VALID_EVER;
}

int oltEncryptData_commit(MibRowCtx& row, const MibValue& v) {
    const long slot = row.index_num(0) - 1, pon = row.index_num(1) - 1;
    if (slot != 0 || pon < 0 || pon >= kPons) return 1;
    const auto s = olt_encrypt_data_decode(v.str, row.col(kEncryptLoaded)->str);
    if (!s) return 1;
    return qelOltEncryptRuleSet(0, std::uint8_t(pon), s->mode, s->period).taken() ? 0 : 1;
}

static_assert(kOltEncryptDataRule.max == OLT_ENCRYPT_DATA_MAX);
const MibColumn oltEncryptTable_columns[] = {
    {.num = kEncryptData, .name = "oltEncryptData", .type = ASN_OCTET_STR, .writable = true,
     .max_size = OLT_ENCRYPT_DATA_MAX, .rule = &kOltEncryptDataRule, .check_value = oltEncryptData_check,
     .commit = oltEncryptData_commit},
    // Not served: the value as loaded, for the commit of a short value.
    {.num = kEncryptLoaded, .name = "oltEncryptLoaded", .type = ASN_OCTET_STR},
};

const MibTableDef oltEncryptTable_def = {
    .name = "oltEncryptTable",
    .table_oid = oltEncryptTable_oid,
    .index_types = kSlotPonIndex,
    .columns = oltEncryptTable_columns,
    .last_served = kEncryptData,
    .cache_timeout = 1,
    .container_load = oltEncryptTable_container_load,
};

MibTableState oltEncryptTable_state;

} // namespace

const MibTableModule oltChipInfoTable_module{oltChipInfoTable_state, oltChipInfoTable_def};
const MibTableModule oltDdmInfoTable_module{oltDdmInfoTable_state, oltDdmInfoTable_def};
const MibTableModule oltEncryptTable_module{oltEncryptTable_state, oltEncryptTable_def};
