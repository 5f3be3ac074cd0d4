// ONU mode: its entry and the actions on one ONU as a whole (management
// address, description, SNMP agent, LLID count, reset, deregistration,
// traffic, upgrade, defaults, counters, save).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "config/onu_save.h"
#include "onu/core/admit.h"
#include "onu/core/linkup.h"
#include "onu/core/llid.h"
#include "onu/core/model_names.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/core/upgrade.h"
#include "onu/ctc/ctc.h"
#include "onu/feature/feature.h"
#include "onu/feature/onu_rules.h"
#include "onu/vendor/tk.h"
#include "osal/parse.h"

namespace {

// The ONU of the session's mode, 0-based; false when the position is not one.
bool onu_pos(CliSession* session, std::uint8_t* pon, std::uint8_t* onu) {
    // qelCliModeOnu decides whether the mode is at an ONU. On false *pon and *onu are left as they
    // were, which is why the macro zeroes them first.
    CliOnuAt at{};
    if (!qelCliModeOnu(session, &at)) return false;
    *pon = at.pon;
    *onu = at.onu;
    return true;
}

// A failed operation's line; nothing on success. 0 or CLI_ERR_SILENT.
int fail_line(CliSession* session, int rc) {
    // ONU_RSP_OK prints nothing; any other code goes to qelCliOnuRspPrint, whose result becomes
    // the action's result.
    if (rc == ONU_RSP_OK) return 0;
    return qelCliOnuRspPrint(session, rc);
}

// Declares pon and onu in the caller's scope and returns from the caller with the bad-value reply
// when the session is not at an ONU. It can therefore appear only once in a function, and only in
// one that returns int.
#define ONU_POS_OR_BAD_VALUE(session, pon, onu) \
    std::uint8_t pon = 0, onu = 0;              \
    if (!onu_pos(session, &pon, &onu)) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE)

}  // namespace

// Has two forms, chosen by the mode byte md[0]. From OLT mode the text is a bare ONU number on the
// PON already stored in md[2]. From any other mode it is an interface text that str2IfNum splits
// into the three position bytes.
int qel_cli_enter_onu(CliSession* session, const char* text) {
    auto* md = static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session));
    if (!md) return CLI_ERR_SILENT;
    // No text leaves the stored position as it is.
    if (!text) return 0;
    if (md[0] == CLI_MODE_OLT) {
        const long n = std::strtol(text, nullptr, 10);
        // Only slot 1, PON 1-4 and ONU 1-64 pass, and the ONU must be online; a text that is not a
        // number parses as 0 and fails. At PON 3 with text "12", the state of PON index 2, ONU
        // index 11 is checked and 12 is stored.
        if (md[1] != 1 || md[2] < 1 || md[2] > 4 || n < 1 || n > 64 ||
            !qelOnuStateGet(0, std::uint8_t(md[2] - 1), std::uint8_t(n - 1))) {
            CLI_EXT_WriteStrLine(session, "Current ONU is not online...");
            return CLI_ERR_SILENT;
        }
        md[3] = std::uint8_t(n);
        return 0;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s", text);
    std::uint8_t pos[3] = {};
    // The text is copied into a 32-byte buffer for parsing. A text of 32 or more characters would
    // be cut, so its length is checked first and treated as an error.
    if (std::strlen(text) >= sizeof buf || str2IfNum(buf, pos, 2) != 0) {
        CLI_EXT_WriteStrLine(session, " %Enter onu interface number error.");
        return CLI_ERR_SILENT;
    }
    // Unlike the OLT-mode form, the parsed numbers are stored with no range or online check.
    md[1] = pos[0];
    md[2] = pos[1];
    md[3] = pos[2];
    return 0;
}

int qelCliOnuManageSet(CliSession* session, std::uint32_t ip, std::uint32_t mask,
                       std::uint32_t gateway, int cvlan, int svlan, int priority, int given) {
    ONU_POS_OR_BAD_VALUE(session, pon, onu);
    // Bit 0 of given says whether a priority was typed; without it the priority is 5.
    if (!(given & 1)) priority = 5;
    const OnuMngAddr addr{ip, mask, gateway, std::uint16_t(cvlan), std::uint16_t(svlan), std::uint8_t(priority)};
    return qelCliOnuRuleSay(session, qelOnuMngAddrRuleSet(0, pon, onu, addr));
}

int qelCliOnuManageDel(CliSession* session) {
    ONU_POS_OR_BAD_VALUE(session, pon, onu);
    // Deletion sends zero for every address field through qelOnuMngIpSet rather than the rule call
    // used by set.
    return qelCliOnuRspPrint(session, qelOnuMngIpSet(0, pon, onu, 0, 0, 0, 0, 0, 0));
}

int qelCliOnuInfoSet(CliSession* session, const char* text) {
    ONU_POS_OR_BAD_VALUE(session, pon, onu);
    return qelCliOnuRuleSay(session, qelOnuDescriptionRuleSet(0, pon, onu, text));
}

int qelCliOnuSnmpParameterSet(CliSession* session, int version, std::uint32_t trapHost,
                              int trapPort, int snmpPort, const char* readCommunity,
                              const char* writeCommunity) {
    ONU_POS_OR_BAD_VALUE(session, pon, onu);
    return qelCliOnuRuleSay(session, qelOnuSnmpRuleSet(0, pon, onu, version, trapHost, trapPort, snmpPort,
                                                       readCommunity, writeCommunity));
}

int qelCliOnuMultiLLidSet(CliSession* session, int count) {
    ONU_POS_OR_BAD_VALUE(session, pon, onu);
    return qelCliOnuRuleSay(session, qelOnuMultiLlidRuleSet(0, pon, onu, count));
}

int qelCliOnuReboot(CliSession* session) {
    ONU_POS_OR_BAD_VALUE(session, pon, onu);
    // An offline ONU is refused before anything is sent, and a nonzero send result is reported as
    // a send error. "Please wait" means only that the request went out.
    if (!qelOnuStateGet(0, pon, onu)) return qelCliOnuRspPrint(session, ONU_RSP_OFFLINE);
    if (qelOnuReboot(0, pon, onu) != 0) return qelCliOnuRspPrint(session, ONU_RSP_SEND_ERROR);
    CLI_EXT_WriteStrLine(session, "Please wait...");
    return 0;
}

int qelCliOnuDeregister(CliSession* session) {
    ONU_POS_OR_BAD_VALUE(session, pon, onu);
    return fail_line(session, qelOnuDeregister(0, pon, onu));
}

namespace {

// Works through the ONU's LLID: LLID_NONE, or an LLID the driver does not see online, both report
// offline. dev and port split the 0-based PON by four, so PON index 5 gives dev 1, port 1.
int traffic(CliSession* session, bool on) {
    ONU_POS_OR_BAD_VALUE(session, pon, onu);
    const std::uint16_t llid = qelGetLlidByOnuId(0, pon, onu);
    const std::uint16_t dev = pon / 4, port = pon % 4;
    if (llid == LLID_NONE || !epon_drv_llid_online(dev, port, llid))
        return fail_line(session, ONU_RSP_OFFLINE);
    const int rc = on ? epon_drv_llid_traffic_enable(dev, port, llid)
                      : epon_drv_llid_traffic_disable(dev, port, llid);
    // Any nonzero driver code collapses into ONU_RSP_ERROR.
    return fail_line(session, rc == 0 ? ONU_RSP_OK : ONU_RSP_ERROR);
}

}  // namespace

int qelCliOnuDisactive(CliSession* session) { return traffic(session, false); }
int qelCliOnuActive(CliSession* session) { return traffic(session, true); }

int qelCliOnuOneUpdate(CliSession* session, const char* server, const char* file) {
    // Null or empty texts are refused before the position is looked at.
    if (!server || !*server || !file || !*file) {
        CLI_EXT_WriteStrLine(session, "Input bad value, err...");
        return CLI_ERR_SILENT;
    }
    std::uint8_t pon = 0, onu = 0;
    if (!onu_pos(session, &pon, &onu) || !qelOnuStateGet(0, pon, onu)) {
        CLI_EXT_WriteStrLine(session, "Current ONU is not exist, err...");
        return CLI_ERR_SILENT;
    }
    // Passes null where the by-model upgrade passes its filter.
    if (qelOnuUpdate(0, pon, onu, server, nullptr, file) == ONU_RSP_OK) {
        CLI_EXT_WriteStrLine(session, "update ONU OK!");
        return 0;
    }
    CLI_EXT_WriteStrLine(session, "update ONU err...");
    return CLI_ERR_SILENT;
}

// The stored configuration is deleted first. For an ONU that qelOnuFeatVendor accepts, its NVS is
// then cleared and the code waits one second before the reboot. If clearing fails, the ONU is not
// rebooted.
int qelCliOnuDefault(CliSession* session) {
    ONU_POS_OR_BAD_VALUE(session, pon, onu);
    if (!qelOnuStateGet(0, pon, onu)) return fail_line(session, ONU_RSP_OFFLINE);
    qelOnuConfigDel(0, pon, onu);
    if (qelOnuFeatVendor(0, pon, onu)) {
        const std::uint8_t rc = qelOnuTkClearNvs(0, pon, onu);
        if (rc != ONU_RSP_OK) return fail_line(session, rc);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return fail_line(session, qelOnuReboot(0, pon, onu) == 0 ? ONU_RSP_OK : ONU_RSP_ERROR);
}

int qelCliOnuStatClear(CliSession* session) {
    ONU_POS_OR_BAD_VALUE(session, pon, onu);
    return fail_line(session, qelOnuTkAllStatClear(0, pon, onu));
}

int qelCliOnuConfigSave(CliSession* session) {
    // Unlike the other ONU actions, this takes the session position 1-based and unchecked, and
    // passes 1 as the last argument.
    const CliPos p = qelCliPosGet(session);
    if (qelOnuConfigSave(p.slot, p.pon, p.onu, 1) == 0) {
        CLI_EXT_WriteStrLine(session, "OK!");
        return 0;
    }
    CLI_EXT_WriteStrLine(session, "Fail...");
    return CLI_ERR_SILENT;
}

// ---------------------------------------------------------------- upgrade by model
int qelCliOnuUpdate(CliSession* session, const char* server, const char* file, const char* type) {
    if (!server || !*server || !file || !*file || !type || !*type) {
        CLI_EXT_WriteStrLine(session, "Input bad value, err...");
        return CLI_ERR_SILENT;
    }
    std::uint32_t filter[ONU_UPDATE_MODELS] = {};
    // qelOnuUpdateTypeFind fills the filter words; a return of 0 means the type matched nothing.
    if (qelOnuUpdateTypeFind(type, filter) == 0) {
        CLI_EXT_WriteStrLine(session, "no support this type devices, error...");
        return CLI_ERR_SILENT;
    }
    // Targets every slot, PON and ONU through ONU_UPDATE_ALL, limited by the filter.
    if (qelOnuUpdate(ONU_UPDATE_ALL, ONU_UPDATE_ALL, ONU_UPDATE_ALL, server, filter, file) !=
        ONU_RSP_OK) {
        CLI_EXT_WriteStrLine(session, "Error...");
        return CLI_ERR_SILENT;
    }
    return 0;
}

// ---------------------------------------------------------------- illegal ONUs
namespace {

// Resets or deregisters refused ONUs of the session's PON: "all", or one by
// its code "0xSPII" (slot, PON, entry + 1).
int illegal_act(CliSession* session, const char* text, bool reset) {
    const CliPos p = qelCliPosGet(session);
    if (!qelCliPonPosValid(p.slot, p.pon)) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
    const std::uint16_t dev = std::uint16_t((p.pon - 1) / 4), port = std::uint16_t((p.pon - 1) % 4);
    // act picks reboot or deregistration by reset, applied to the entry's LLID on the computed
    // chip device and port.
    auto act = [&](const IllegalOnuEntry& e) {
        if (reset) qelOnuRebootByDevice(dev, port, e.llid);
        else qelOnuDeregisterByDevice(dev, port, e.llid);
    };
    // A null text becomes empty, which then fails the 0x check.
    if (!text) text = "";
    // "all" walks the whole table of the session's PON and acts only on used entries; it returns 0
    // even when none is used.
    if (std::strcmp(text, "all") == 0) {
        for (const IllegalOnuEntry& e : illegalOnuCfg[p.pon - 1])
            if (e.used) act(e);
        return 0;
    }
    if (std::strncmp(text, "0x", 2) != 0) {
        CLI_EXT_WriteStrLine(session, "Parameter should be hex format! must begin with '0x'");
        return CLI_ERR_SILENT;
    }
    // The text must be exactly "0x" plus four characters; the message counts only the four.
    if (std::strlen(text) != 6) {
        CLI_EXT_WriteStrLine(session, "Parameter length should be 4");
        return CLI_ERR_SILENT;
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(text + 2, &end, 16);
    // The code is stored one above the entry, so the value minus one is split into slot (top four
    // bits), PON (next four) and entry (low byte). At slot 1, PON 2, "0x1206" gives 0x1205: slot
    // 1, PON 2, entry 5.
    const auto code = std::uint16_t(v - 1);
    const unsigned index = code & 0xFF;
    // end must reach the terminator, so any non-hex character fails. Slot and PON must match the
    // session, and the entry must be in range and in use.
    if (end && *end == '\0' && (code >> 12) == p.slot && ((code >> 8) & 0xF) == p.pon &&
        index < ONU_PER_PON && illegalOnuCfg[p.pon - 1][index].used) {
        act(illegalOnuCfg[p.pon - 1][index]);
        return 0;
    }
    // Every failed match ends here, with the given text echoed after the message.
    char line[96];
    std::snprintf(line, sizeof line, " LLID isn't exist.%s", text);
    CLI_EXT_WriteStrLine(session, line);
    return CLI_ERR_SILENT;
}

}  // namespace

int qelCliResetIllLegalOnu(CliSession* session, const char* text) {
    return illegal_act(session, text, true);
}

int qelCliDeregisterIllLegalOnu(CliSession* session, const char* text) {
    return illegal_act(session, text, false);
}
