// The ONU settings that have a vendor-extension form beside their CTC one:
// each function picks the form once, by the ONU's answer to the extension,
// and maps the value between the form's and the one the front ends type and
// show. Positions are 0-based (slot 0, PON 0-3, ONU 0-63, UNI 0-23); the
// results are OnuResultCodes.
#pragma once

#include <cstdint>
#include <vector>

#include "onu/core/neighbours.h"
#include "onu/vendor/tk.h"
#include "osal/rule.h"

// True when the ONU takes the vendor-extension form of a setting.
bool qelOnuFeatVendor(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);

// ---- a UNI's MAC limit and aging time

// A CTC ONU keeps "no limit" as 65535; the front ends type it as 0.
constexpr std::uint16_t ONU_MAC_NO_LIMIT = 65535;
constexpr std::uint16_t onu_mac_limit_to_ctc(std::uint16_t typed) {
    return typed == 0 ? ONU_MAC_NO_LIMIT : typed;
}
constexpr std::uint16_t onu_mac_limit_from_ctc(std::uint16_t kept) {
    return kept == ONU_MAC_NO_LIMIT ? 0 : kept;
}

// The limit as typed, 0 for none (kUniMacLimitRule); `vendor` says what a vendor-extension ONU
// sends around it (the commands' way by default).
std::uint8_t qelOnuFeatMacLimitSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint16_t limit,
                                   const TkMacLimitSend& vendor = {});
// How a CTC ONU's "no limit" reads: as typed (0), or as kept (65535, what
// the bridge show prints).
enum class OnuNoLimitRead : std::uint8_t { typed, kept };
std::uint8_t qelOnuFeatMacLimitGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint16_t* limit,
                                   OnuNoLimitRead noLimit = OnuNoLimitRead::typed);
// The limit and the aging time together, each form's reads in its order.
std::uint8_t qelOnuFeatBridgeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                 std::uint8_t uni, std::uint16_t* limit, std::uint32_t* seconds,
                                 OnuNoLimitRead noLimit = OnuNoLimitRead::typed);
// Seconds, as qelUniMacAgeCheck takes them.
std::uint8_t qelOnuFeatMacAgeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                 std::uint8_t uni, std::uint32_t seconds);
std::uint8_t qelOnuFeatMacAgeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                 std::uint8_t uni, std::uint32_t* seconds);

// ---- ONU-wide: the CATV output and the isolation of the UNIs

// Loop protection: the vendor form's spanning tree, or the CTC loop
// detection of every UNI (each UNI tried; the last refusal is the result).
std::uint8_t qelOnuFeatLoopGuardSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                    bool on);
std::uint8_t qelOnuFeatCatvSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t on);
// The CATV state (0 off, 1 on); the receive power level code where the form
// reports one (the CTC form).
struct OnuCatvState {
    std::uint8_t state = 0;
    bool leveled = false;
    std::uint8_t level = 0;
};
std::uint8_t qelOnuFeatCatvGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               OnuCatvState* out);
// The isolation byte both forms keep: 0 isolated, 1 not.
std::uint8_t qelOnuFeatIsolateSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t isolation);
std::uint8_t qelOnuFeatIsolateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t* isolation);

// ---- a UNI's learned MAC addresses: the vendor form's table holds six
// bytes each, all learned; the CTC (private OAM) form's entries of
// ONU_MAC_ENTRY_LEN bytes carry the address and a static flag.

struct OnuMacTable {
    bool vendor = false;
    std::uint16_t count = 0;  // at most ONU_MAC_TABLE_MAX
    std::vector<std::uint8_t> entries;
    const std::uint8_t* mac(int i) const;
    bool isStatic(int i) const;
};
std::uint8_t qelOnuFeatMacTableGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, OnuMacTable* out);

// ---- a UNI's rate limit in one direction: the vendor form's egress
// shaping or ingress policing block (the rate as it stands, and the
// scheduling, 0 weighted fair or 1 strict, or the traffic type 1-4); the CTC
// form's downstream or upstream rate limit (on with a committed rate, or off)

enum class OnuRateDir : std::uint8_t { egress, ingress };
struct OnuRateLimit {
    bool on = false;         // the CTC form's limiting; the vendor form's is always on
    std::uint32_t rate = 0;  // kbit/s; 0 when off
    std::uint8_t mode = 0;   // the vendor form's scheduling or traffic type
};
// The rates each form takes (kbit/s): the CTC rate limit's (`ctc egress-policing` /
// `ctc ingress-policing`), the vendor block's (`qos egress-shapping` / `qos ingress-policing`).
inline constexpr SettingRule kOnuCtcRateRule{"ctc policing max-rate", 0, 1000000};
inline constexpr SettingRule kOnuQosRateRule{"qos max-rate", 0, 100000};
// The limit's rate against the rule of the ONU's form; the setter refuses
// what it refuses (ONU_RSP_BAD_VALUE).
RuleResult qelOnuFeatRateCheck(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               const OnuRateLimit& limit);
std::uint8_t qelOnuFeatRateSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t uni, OnuRateDir dir, const OnuRateLimit& limit);
std::uint8_t qelOnuFeatRateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t uni, OnuRateDir dir, OnuRateLimit* out);

// ---- a port's statistics monitoring: a UNI 0-23 or the PON interface
// (ONU_PORT_PON_IF, always the CTC form); state 1 off, 2 on; period in seconds

std::uint8_t qelOnuFeatStatMonitorSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t port, std::uint8_t state, std::uint32_t period);
std::uint8_t qelOnuFeatStatMonitorGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t port, std::uint8_t* state,
                                      std::uint32_t* period);
