// Queue weights per port or LLID, port ingress and egress rates, and an
// LLID's service level. Rates are (timer, delta) pairs on the chip; bursts
// are stored halved.
#include <array>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "olt/ess_check.h"
#include "olt/ess_cls.h"
#include "olt/ess_qos.h"
#include "osal/modlog.h"

namespace {

constexpr std::uint16_t kPortNum = 8;
// Limits enforced by check_rate. A burst of 32767, stored halved, becomes 16383 in a 16-bit field.
constexpr std::uint32_t kRateMax = 999999, kBurstMax = 32767;

// Records and their fields.
constexpr std::size_t kPortSchedLen = 32, kPortWeights = 8, kEgressOn = 2, kEgressTimer = 16,
                      kEgressBurst = 18, kEgressDelta = 20;
// Masks handed to the port sched set call, one with the weight write and one with the egress rate
// write.
constexpr std::int32_t kPortSchedMaskWeights = 0x20, kPortSchedMaskEgress = 0x44;
// Offsets in the 656-byte ONU sched record: the downstream weight at 2, the timer (16 bits) at 4,
// the burst (16 bits) at 6, the delta (32 bits) at 8, a 16-bit word at 14, and eight queue codes
// at 28-35.
constexpr std::size_t kOnuSchedLen = 656, kOnuByte0 = 0, kDnWeight = 2, kDnTimer = 4,
                      kDnBurst = 6, kDnDelta = 8, kOnuWord14 = 14, kQueueCodes = 28;
// A set queue-code bit means the queue has no weight; sched_get reports 0 for it.
constexpr std::uint8_t kNoWeight = 0x80;
// The sched cfg holds the weight of code c at byte 4 + c, so codes 0-15 fill bytes 4-19 of its 20
// bytes.
constexpr std::size_t kSchedCfgLen = 20, kCodeWeights = 4;
constexpr std::size_t kTeRateLen = 168, kTeCfgLen = 40;
constexpr std::int32_t kTeRateMaskIngress = 0x01;
// Upstream SLA record: FIR at 0, CIR at 4, PIR at 8, and the 16-bit weight at 12.
constexpr std::size_t kUpSlaLen = 16;

// The weight of each code: 16 x (code + 1), 255 for code 15.
constexpr std::uint8_t code_weight(int code) { return code == 15 ? 255 : std::uint8_t(16 * (code + 1)); }

// Rate 0 gives timer 0 and delta 0, which read_back turns back into 0. Any other rate gets both
// values from ess_te_calc_parameter.
void encode(std::uint32_t rate, std::uint16_t& timer, std::uint32_t& delta) {
    timer = 0;
    delta = 0;
    if (rate) ess_te_calc_parameter(rate, &delta, &timer);
}

// The rate a (timer, delta) pair stands for, by the TE configuration's byte 0.
std::uint32_t read_back(std::uint8_t formula, std::uint16_t timer, std::uint32_t delta) {
    // Timer 0 means no rate and also avoids a division by zero.
    if (timer == 0) return 0;
    // Example with timer 100 and delta 5000: formula 1 gives 500, and formula 0 gives 5000 x (250
    // / 100) = 5000 x 2 = 10000. With formula 0, any timer above 250 yields 0.
    return formula ? delta * 10 / timer : delta * (250u / timer);
}

// Both loggers return rc unchanged so callers can return their result directly.
int log_port(int rc, const char* fn, const char* what, std::uint16_t dev, std::uint16_t port) {
    cs_log_msg(6, CS_MOD_ESS, "%s(): %s failed,  dev:%d port:%d ret:%d\n", fn, what, dev, port, rc);
    return rc;
}
int log_llid(int rc, const char* fn, const char* what, std::uint16_t dev, std::uint16_t port,
             std::uint16_t llid) {
    cs_log_msg(6, CS_MOD_ESS, "%s(): %s failed,  dev:%d port:%d llid:%d ret:%d\n", fn, what, dev,
               port, llid, rc);
    return rc;
}

// Same rule as in the QoS modes: port 0-7, a checked LLID, and uplink ports forced to
// ESS_LLID_ALL.
int check_port_llid(const char* fn, std::uint16_t port, std::uint16_t& llid) {
    if (port >= kPortNum) return ess_bad_range(fn, "port", port, 0, kPortNum - 1);
    if (!ess_llid_ok(llid)) return ess_bad_llid(fn, "llid", llid);
    if (port >= ESS_PON_PORT_NUM) llid = ESS_LLID_ALL;
    return 0;
}

// The port is checked first, then the rate, then the burst; rate and burst errors go to cs_printf
// rather than the module log.
int check_rate(const char* fn, std::uint16_t port, std::uint32_t rate, std::uint32_t burst) {
    if (port >= kPortNum) return ess_bad_range(fn, "port", port, 0, kPortNum - 1);
    if (rate > kRateMax) {
        cs_printf("%s()  check rate failed, rate = %d, valid range(%d - %d)\n", fn, int(rate), 0,
                  int(kRateMax));
        return ESS_BAD_ARG;
    }
    if (burst > kBurstMax) {
        cs_printf("%s()  check burst failed, burst = %d, valid range(%d - %d)\n", fn, int(burst), 0,
                  int(kBurstMax));
        return ESS_BAD_ARG;
    }
    return 0;
}

// Byte 0 of the TE configuration selects read_back's formula; fail names the request in the log.
int te_formula(const char* fn, const char* fail, std::uint16_t dev, std::uint16_t port,
               std::uint8_t* formula) {
    std::array<std::uint8_t, kTeCfgLen> te{};
    if (int rc = olt_te_cfg_get(dev, te.data())) return log_port(rc, fn, fail, dev, port);
    *formula = te[0];
    return 0;
}

// Reads a rate back from a record with its timer, burst and delta fields.
int rate_get(const char* fn, std::uint16_t dev, std::uint16_t port, const std::uint8_t* rec,
             std::size_t timer, std::size_t burst, std::size_t delta, const char* te_fail,
             std::uint32_t* rate, std::uint32_t* out_burst) {
    // The formula is fetched on every read. The burst is doubled back, so an odd burst loses 1: a
    // set of 1001 stores 500 and reads back 1000.
    std::uint8_t formula = 0;
    if (int rc = te_formula(fn, te_fail, dev, port, &formula)) return rc;
    *rate = read_back(formula, rec_get16(rec, timer), rec_get32(rec, delta));
    *out_burst = std::uint32_t(rec_get16(rec, burst)) * 2;
    return 0;
}

}  // namespace

// The device is unused. Code weights run 16, 32, ... 240, then 255 for code 15. A weight goes to
// the nearest code, with ties to the lower one: 40 lies between 32 and 48, is 8 from each, and
// gives code 1. A weight of 250 gives code 15.
std::uint8_t ess_qos_weight_ratio_get(std::uint16_t, std::uint8_t weight) {
    if (weight <= code_weight(0)) return 0;
    for (int code = 1; code < 16; ++code) {
        const int hi = code_weight(code), lo = code_weight(code - 1);
        if (weight == hi) return std::uint8_t(code);
        if (weight < hi) return std::uint8_t(weight - lo <= hi - weight ? code - 1 : code);
    }
    return 15;
}

int ess_port_sched_set(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                       const std::uint8_t* weights) {
    static constexpr char fn[] = "ess_port_sched_set";
    if (!weights) return ess_assert_fail(fn, __LINE__);
    if (int rc = check_port_llid(fn, port, llid)) return rc;
    // Copying stops at the first zero weight, and later entries stay 0 in the zeroed record. For
    // example, {5, 3, 0, 7, ...} writes only 5 and 3.
    if (llid == ESS_LLID_ALL) {
        std::array<std::uint8_t, kPortSchedLen> rec{};
        for (int i = 0; i < 8 && weights[i] != 0; ++i) rec[kPortWeights + i] = weights[i];
        if (int rc = olt_sched_port_cfg_set(dev, port, kPortSchedMaskWeights, rec.data()))
            return log_port(rc, fn, "Set port sched cfg", dev, port);
        return 0;
    }
    // At LLID level, the ONU record is read, changed and written back whole.
    std::array<std::uint8_t, kOnuSchedLen> rec{};
    if (int rc = olt_sched_onu_cfg_get(dev, port, llid, rec.data()))
        return log_llid(rc, fn, "Get onu sched cfg", dev, port, llid);
    // Every LLID-level write clears byte 0 and sets word 14 to 1.
    rec[kOnuByte0] = 0;
    rec_put16(rec.data(), kOnuWord14, 1);
    for (int i = 0; i < 8; ++i) {
        // A zero weight sets the no-weight bit and keeps the old code bits. Any other weight
        // replaces the whole byte with its code, which clears the bit.
        std::uint8_t& code = rec[kQueueCodes + i];
        code = weights[i] == 0 ? std::uint8_t(code | kNoWeight)
                               : ess_qos_weight_ratio_get(dev, weights[i]);
    }
    if (int rc = olt_sched_onu_cfg_set(dev, port, llid, rec.data()))
        return log_llid(rc, fn, "Set onu sched cfg", dev, port, llid);
    return 0;
}

int ess_port_sched_get(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                       std::uint8_t* weights) {
    static constexpr char fn[] = "ess_port_sched_get";
    if (!weights) return ess_assert_fail(fn, __LINE__);
    if (int rc = check_port_llid(fn, port, llid)) return rc;
    if (llid == ESS_LLID_ALL) {
        std::array<std::uint8_t, kPortSchedLen> rec{};
        if (int rc = olt_sched_port_cfg_get(dev, port, rec.data()))
            return log_port(rc, fn, "Get port sched cfg", dev, port);
        for (int i = 0; i < 8; ++i) weights[i] = rec[kPortWeights + i];
        return 0;
    }
    std::array<std::uint8_t, kOnuSchedLen> rec{};
    if (int rc = olt_sched_onu_cfg_get(dev, port, llid, rec.data()))
        return log_llid(rc, fn, "Get onu sched cfg", dev, port, llid);
    // Codes are turned back into weights through the chip's sched cfg. The result is the chip's
    // weight for the code, not the value given to the set; for example, 40 stored as code 1 reads
    // back as cfg byte 5.
    std::array<std::uint8_t, kSchedCfgLen> cfg{};
    if (int rc = olt_sched_cfg_get(dev, cfg.data())) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): Get sched cfg failed,  dev:%d ret:%d\n", fn, dev, rc);
        return rc;
    }
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t code = rec[kQueueCodes + i];
        weights[i] = code & kNoWeight ? 0 : cfg[kCodeWeights + (code & 0x0F)];
    }
    return 0;
}

int ess_port_rate_ingress_set(std::uint16_t dev, std::uint16_t port, std::uint32_t rate,
                              std::uint32_t burst) {
    static constexpr char fn[] = "ess_port_rate_ingress_set";
    if (int rc = check_rate(fn, port, rate, burst)) return rc;
    std::uint16_t timer = 0;
    std::uint32_t delta = 0;
    encode(rate, timer, delta);
    std::array<std::uint8_t, kTeRateLen> rec{};
    // TE rate record layout: timer at 0, halved burst at 2, and delta at 4, with the rest of the
    // record zeroed.
    rec_put16(rec.data(), 0, timer);
    rec_put16(rec.data(), 2, std::uint16_t(burst / 2));
    rec_put32(rec.data(), 4, delta);
    if (int rc = olt_te_port_rate_set(dev, port, kTeRateMaskIngress, rec.data())) {
        cs_log_msg(6, CS_MOD_ESS,
                   "%s(): Set te port rate failed,  dev:%d port:%d ret:%d delta:%d timer:%d\n", fn,
                   dev, port, rc, int(delta), timer);
        return rc;
    }
    return 0;
}

int ess_port_rate_egress_set(std::uint16_t dev, std::uint16_t port, std::uint32_t rate,
                             std::uint32_t burst) {
    static constexpr char fn[] = "ess_port_rate_egress_set";
    if (int rc = check_rate(fn, port, rate, burst)) return rc;
    std::uint16_t timer = 0;
    std::uint32_t delta = 0;
    encode(rate, timer, delta);
    std::array<std::uint8_t, kPortSchedLen> rec{};
    // The enable byte is set even for rate 0, which writes timer 0 and delta 0.
    rec[kEgressOn] = 1;
    rec_put16(rec.data(), kEgressTimer, timer);
    rec_put16(rec.data(), kEgressBurst, std::uint16_t(burst / 2));
    rec_put32(rec.data(), kEgressDelta, delta);
    if (int rc = olt_sched_port_cfg_set(dev, port, kPortSchedMaskEgress, rec.data())) {
        cs_log_msg(6, CS_MOD_ESS,
                   "%s(): Set port sched cfg failed,  dev:%d port:%d ret:%d delta:%d timer:%d\n",
                   fn, dev, port, rc, int(delta), timer);
        return rc;
    }
    return 0;
}

int ess_port_rate_ingress_get(std::uint16_t dev, std::uint16_t port, std::uint32_t* rate,
                              std::uint32_t* burst) {
    static constexpr char fn[] = "ess_port_rate_ingress_get";
    if (!rate || !burst) return ess_assert_fail(fn, __LINE__);
    if (port >= kPortNum) return ess_bad_range(fn, "port", port, 0, kPortNum - 1);
    std::array<std::uint8_t, kTeRateLen> rec{};
    if (int rc = olt_te_port_rate_get(dev, port, rec.data()))
        return log_port(rc, fn, "Get port te rate", dev, port);
    // These offsets match those written by ess_port_rate_ingress_set.
    return rate_get(fn, dev, port, rec.data(), 0, 2, 4, "Get port te cfg", rate, burst);
}

int ess_port_rate_egress_get(std::uint16_t dev, std::uint16_t port, std::uint32_t* rate,
                             std::uint32_t* burst) {
    static constexpr char fn[] = "ess_port_rate_egress_get";
    if (!rate || !burst) return ess_assert_fail(fn, __LINE__);
    if (port >= kPortNum) return ess_bad_range(fn, "port", port, 0, kPortNum - 1);
    std::array<std::uint8_t, kPortSchedLen> rec{};
    if (int rc = olt_sched_port_cfg_get(dev, port, rec.data()))
        return log_port(rc, fn, "Get port sched cfg", dev, port);
    // The burst is read back from the egress offsets and doubled, as for ingress.
    return rate_get(fn, dev, port, rec.data(), kEgressTimer, kEgressBurst, kEgressDelta,
                    "Get te cfg", rate, burst);
}

int ess_llid_sla_set(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                     const EssLlidSlaCfg* cfg) {
    static constexpr char fn[] = "ess_llid_sla_set";
    if (!cfg) return ess_assert_fail(fn, __LINE__);
    // Only PON ports 0-3 have a service level.
    if (port >= ESS_PON_PORT_NUM) return ess_bad_range(fn, "port", port, 0, 3);
    if (!ess_llid_ok(llid)) return ess_bad_llid(fn, "llid", llid);
    if (cfg->up_fir > 960000) return ess_bad_range(fn, "cfg->up_fir", cfg->up_fir, 0, 960000);
    if (cfg->up_cir > 960000) return ess_bad_range(fn, "cfg->up_cir", cfg->up_cir, 0, 960000);
    if (cfg->up_pir < 512 || cfg->up_pir > 1000000)
        return ess_bad_range(fn, "cfg->up_pir", cfg->up_pir, 512, 1000000);
    if (cfg->dn_pir > 1000000) return ess_bad_range(fn, "cfg->dn_pir", cfg->dn_pir, 0, 1000000);
    if (cfg->dn_pbs > 1000000) return ess_bad_range(fn, "cfg->dn_pbs", cfg->dn_pbs, 0, 1000000);
    if (cfg->up_weight < 1 || cfg->up_weight > 16)
        return ess_bad_range(fn, "cfg->up_weight", cfg->up_weight, 1, 16);
    if (cfg->dn_weight < 1 || cfg->dn_weight > 16)
        return ess_bad_range(fn, "cfg->dn_weight", cfg->dn_weight, 1, 16);
    // ESS_LLID_ALL passes ess_llid_ok, so it is rejected here, after all the range checks.
    if (llid == ESS_LLID_ALL) return ESS_BAD_ARG;
    std::array<std::uint8_t, kUpSlaLen> up{};
    rec_put32(up.data(), 0, cfg->up_fir);
    rec_put32(up.data(), 4, cfg->up_cir);
    rec_put32(up.data(), 8, cfg->up_pir);
    rec_put16(up.data(), 12, cfg->up_weight);
    // The upstream record is written first; if the ONU sched read or write below fails, this
    // upstream change stays.
    if (int rc = olt_dba_upstream_sla_cfg_set(dev, port, llid, up.data()))
        return log_llid(rc, fn, "Set upstream sla cfg", dev, port, llid);
    std::array<std::uint8_t, kOnuSchedLen> rec{};
    if (int rc = olt_sched_onu_cfg_get(dev, port, llid, rec.data()))
        return log_llid(rc, fn, "Get onu sched cfg", dev, port, llid);
    std::uint16_t timer = 0;
    std::uint32_t delta = 0;
    // The downstream PIR is encoded like the port rates and the PBS is halved.
    encode(cfg->dn_pir, timer, delta);
    rec_put16(rec.data(), kDnTimer, timer);
    rec_put32(rec.data(), kDnDelta, delta);
    rec_put16(rec.data(), kDnBurst, std::uint16_t(cfg->dn_pbs / 2));
    // The weight is stored as 0-15; for example, dn_weight 16 is stored as 15, and the get adds 1
    // back.
    rec[kDnWeight] = std::uint8_t(cfg->dn_weight - 1);
    if (int rc = olt_sched_onu_cfg_set(dev, port, llid, rec.data()))
        return log_llid(rc, fn, "Set onu sched cfg", dev, port, llid);
    return 0;
}

int ess_llid_sla_get(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                     EssLlidSlaCfg* out) {
    static constexpr char fn[] = "ess_llid_sla_get";
    if (!out) return ess_assert_fail(fn, __LINE__);
    if (port >= ESS_PON_PORT_NUM) return ess_bad_range(fn, "port", port, 0, 3);
    if (!ess_llid_ok(llid)) return ess_bad_llid(fn, "llid", llid);
    if (llid == ESS_LLID_ALL) return ESS_BAD_ARG;
    std::array<std::uint8_t, kUpSlaLen> up{};
    if (int rc = olt_dba_upstream_sla_cfg_get(dev, port, llid, up.data()))
        return log_llid(rc, fn, "Get upstream sla cfg", dev, port, llid);
    std::array<std::uint8_t, kOnuSchedLen> rec{};
    if (int rc = olt_sched_onu_cfg_get(dev, port, llid, rec.data()))
        return log_llid(rc, fn, "Get onu sched cfg", dev, port, llid);
    // *out is written only after all three chip reads succeed.
    std::uint8_t formula = 0;
    if (int rc = te_formula(fn, "Get port te cfg", dev, port, &formula)) return rc;
    out->up_fir = rec_get32(up.data(), 0);
    out->up_cir = rec_get32(up.data(), 4);
    out->up_pir = rec_get32(up.data(), 8);
    out->up_weight = rec_get16(up.data(), 12);
    // The downstream rate is decoded with the same formula as the port rates, and the burst is
    // doubled back.
    out->dn_pir = read_back(formula, rec_get16(rec.data(), kDnTimer), rec_get32(rec.data(), kDnDelta));
    out->dn_pbs = std::uint32_t(rec_get16(rec.data(), kDnBurst)) * 2;
    out->dn_weight = std::uint16_t(rec[kDnWeight] + 1);
    return 0;
}
