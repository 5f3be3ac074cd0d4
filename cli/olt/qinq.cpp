// QinQ in the OLT mode: enable (with the replace question), disable and the
// show.
#include <cstdio>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "olt/olt_db.h"
#include "switch/qinq.h"

// The first attempt never replaces an existing rule. An exists result asks the user, and on yes
// the command retries with replacement allowed, while on no it returns silently. A refused result
// prints the reason the callee wrote into refusal, and success prints nothing.
void qelCliOltQinQEnable(CliSession* session, int svlan, const char* cvlan, const char* uplink) {
    const CliPos pos = qelCliPosGet(session);
    std::string refusal;
    QinqEnable rc = qelOltQinQEnable(pos.slot, pos.pon, svlan, cvlan, uplink, false, &refusal);
    if (rc == QinqEnable::exists) {
        CLI_EXT_WriteStrLine(session, "Current qinq vid was exist.");
        if (!qelCliConfirm(session, "Delete it and continue<y/n>?")) return;
        rc = qelOltQinQEnable(pos.slot, pos.pon, svlan, cvlan, uplink, true, &refusal);
    }
    if (rc == QinqEnable::refused) CLI_EXT_WriteStrLine(session, refusal.c_str());
    if (rc == QinqEnable::failed) CLI_EXT_WriteStrLine(session, "Enable QinQ fail.");
}

void qelCliOltQinQDisable(CliSession* session, int svlan) {
    const CliPos pos = qelCliPosGet(session);
    // The check runs before anything is removed; when it is not taken, its text serves as a format
    // string that receives svlan.
    if (RuleResult r = qelOltQinQDisableCheck(pos.slot, pos.pon, svlan); !r.taken()) {
        qelCliPrintLine(session, r.text, svlan);  // a multicast VLAN's text names it
        return;
    }
    if (qelOltQinQDisable(pos.slot, pos.pon, svlan) != 0) CLI_EXT_WriteStrLine(session, "Disable qinq err...");
}

void qelCliOltQinQShow(CliSession* session, int slot, int pon) {
    CLI_EXT_WriteStrLine(session, "=================== QinQ =================== ");
    // A PON of 0 lists every PON of the slot, and the loop ends at the first position that is not
    // valid.
    const int first = pon ? pon : 1, last = pon ? pon : OLT_PON_NUM;
    for (int p = first; p <= last && qelCliPonPosValid(slot, p); ++p)
        for (const OltQinqRule& q : oltCfg[slot - 1].pon[p - 1].qinq) {
            // Rules with an outer VLAN of 0 are empty and are skipped.
            if (!q.outerVlan) continue;
            char line[192];  // the longest texts whole
            std::snprintf(line, sizeof line, " slot-%d olt-%d : s-vlan %d, c-vlan :%s, uplink port : %s",
                          slot, p, q.outerVlan, q.param1, q.param2);
            // A silent write ends the show at once, without its closing blank line.
            if (CLI_EXT_WriteStrLine(session, line) == CLI_ERR_SILENT) return;
        }
    CLI_EXT_WriteStrLine(session, "");
}
