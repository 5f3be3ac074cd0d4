// The PON ports' checks and the entry setters both front ends call.
#include "olt/olt_rules.h"

#include "olt/olt_apply.h"
#include "olt/olt_db.h"

namespace {
constexpr char kFailed[] = "failed";
}  // namespace

// Mode 0 is accepted whatever the period. Mode 1 needs a period of 774-786426 ms. Any other mode
// is a range error.
RuleResult qelOltEncryptCheck(long mode, long period) {
    if (mode == 0) return kRuleTaken;
    if (mode != 1) return rule_range("Bad value");
    return kOltEncryptIntervalRule.check(period, "Bad interval value");
}

RuleResult qelOltEncryptRuleSet(std::uint8_t slot, std::uint8_t pon, long mode,
                                std::uint32_t period) {
    if (RuleResult r = qelOltEncryptCheck(mode, period); !r.taken()) return r;
    // The check runs first, so a refused value never reaches the setter. Any nonzero result from
    // the setter becomes the generic "failed".
    if (qelOltEncryptSet(slot, pon, std::uint8_t(mode), period) != 0) return rule_failed(kFailed);
    return kRuleTaken;
}

RuleResult qelOltMacAgingSet(std::uint8_t slot, std::uint8_t pon, long seconds) {
    if (RuleResult r = kOltMacAgingRule.check(seconds, "Bad value"); !r.taken()) return r;
    // The current bridge settings are read first so that only agingTime changes; macMove and
    // macLearning are written back as they were.
    OltBridgeCfg cfg{};
    if (qelOltDBBridgeGet(slot, pon, &cfg) != 0) return rule_failed(kFailed);
    cfg.agingTime = std::uint32_t(seconds);
    return qelOltBridgeApply(slot, pon, &cfg) == 0 ? kRuleTaken : rule_failed(kFailed);
}
