// The conventions every OLT and ONU command action follows.
#include "cli/olt/common.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/engine/cli_engine.h"
#include "onu/core/oam_record.h"

namespace {
constexpr int kMsgSize = 256;
constexpr int kTableWidth = 77;
}  // namespace

CliPos qelCliPosGet(CliSession* session) {
    const auto* md = static_cast<const std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session));
    if (!md) return {};
    return {md[1], md[2], md[3], md[4]};
}

bool qelCliPonPosValid(int slot, int pon) { return slot == 1 && pon >= 1 && pon <= 4; }

int qelCliOnuRspPrint(CliSession* session, int rc) {
    const char* text = rc >= 0 && rc < 10 ? ONU_RSP_STRING[rc] : nullptr;
    CLI_EXT_WriteStrLine(session, text ? text : "");
    return rc == ONU_RSP_OK ? 0 : CLI_ERR_SILENT;
}

int qelCliMsgPrint(CliSession* session, const char* format, ...) {
    char msg[kMsgSize];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    return CLI_EXT_WriteStrLine(session, msg);
}

bool qelCliConfirm(CliSession* session, const char* question) {
    CLI_EXT_WriteStr(session, question);
    char answer[2] = {};
    int typed = 0;
    CLI_EXT_Gets(session, answer, sizeof answer, &typed, 1);
    return std::strcmp(answer, "y") == 0;
}

int qelCliOnuIdText(CliSession* session, const char* text, bool all, std::uint8_t* onu) {
    if (!text) text = "";
    if (all && std::strcmp(text, "all") == 0) {
        *onu = 0;
        return 0;
    }
    const std::size_t len = std::strlen(text);
    const auto low = static_cast<std::uint8_t>(std::strtol(text, nullptr, 10));
    const bool ok = low >= 1 && low <= 64 && ((low <= 9 && len == 1) || (low >= 10 && len <= 2));
    if (!ok) {
        qelCliMsgPrint(session, "Input bad value: %s", text);
        return 1;
    }
    *onu = low;
    return 0;
}

int qelCliPonText(const char* text) {
    return text ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
}

void qelCliTableRule(CliSession* session, const char* text) {
    CLI_EXT_PrintString(session, text ? text : "", kTableWidth, '-');
    CLI_EXT_WriteStrLine(session, "");
}
