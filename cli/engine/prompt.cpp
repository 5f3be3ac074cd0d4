// Prompts, modes and mode data: which mode a session is in, the six bytes of
// position its mode-entry actions keep, and the prompt built from them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "system/sysinfo.h"

namespace {

// One row per mode, found by its position in kModes: the keyword pointer is matched against a
// node's keyword by address, not by text, and tail is the prompt's closing characters.
struct ModeRow {
    const char* keyword;  // compared by identity
    const char* tail;
};

// Row order must follow the CLI_MODE_ numbers, because mode_of returns the row index as the mode
// and cliEnvPromptUpdate reads the tail by mode. The first row stands for the root and the last
// for CLI_MODE_NONE, and neither is ever matched by keyword. Diagnose ends the prompt with "% "
// and manufacture with "@ ".
constexpr ModeRow kModes[] = {
    {nullptr, "# "},
    {cliKwEnable, "# "},
    {cliKwTerminal, "# "},
    {cliKwDiagnose, "% "},
    {cliKwManufacture, "@ "},
    {cliKwAcl, "# "},
    {cliKwBtv, "# "},
    {cliKwGigabitEthernet, "# "},
    {cliKwPon, "# "},
    {cliKwOlt, "# "},
    {cliKwOnu, "# "},
    {cliKwLink, "# "},
    {cliKwPots, "# "},
    {cliKwUni, "# "},
    {cliKwSwport, "# "},
    {cliKwOnuTemplateUser, "# "},
    {cliKwTrunk, "# "},
    {cliKwVlan, "# "},
    {cliKwMulticastVlan, "# "},
    {nullptr, "# "},
};

// A null node, the root node or a node without a keyword all count as root. Any other keyword is
// searched linearly by address, so a keyword with equal text held at another address gives
// CLI_MODE_NONE.
int mode_of(const CmdNode* node) {
    if (!node || node == CLI_DB_GetRootNode() || !node->keyword) return CLI_MODE_ROOT;
    for (int i = 1; i < CLI_MODE_NONE; ++i)
        if (kModes[i].keyword == node->keyword) return i;
    return CLI_MODE_NONE;
}

// md is the session's mode data. md[1] to md[3] hold single-byte position numbers, and md[4..5]
// are read together as one 16-bit number, high byte first. The text is limited to 63 characters. A
// mode without a case here leaves it empty, and the caller then adds no parenthesized part.
void mode_text(CliSession* session, int mode, const std::uint8_t* md, char* out, int room) {
    char t[64] = "";
    // For example, md[4]=0x0B and md[5]=0xB8 give 3000.
    unsigned be16 = (static_cast<unsigned>(md[4]) << 8) | md[5];
    switch (mode) {
    case CLI_MODE_TERMINAL: std::snprintf(t, sizeof t, "config"); break;
    case CLI_MODE_DIAGNOSE: std::snprintf(t, sizeof t, "diagnose"); break;
    case CLI_MODE_MANUFACTURE: std::snprintf(t, sizeof t, "manufacture"); break;
    case CLI_MODE_ACL: {
        // The parent mode picks the variant: entered straight from the root, the prompt has no
        // "config-" prefix.
        const char* prefix = cliEnvPreMode(session) == CLI_MODE_ROOT ? "" : "config-";
        // The number ranges are: up to 2000 basic, 2001 to 5000 adv, 5001 to 8000 link, and 8001
        // to 10000 user. Above 10000 no text is made. For example, 3000 under a non-root parent
        // gives "config-acl-adv-3000".
        const char* kind = be16 <= 2000 ? "basic" : be16 <= 5000 ? "adv" : be16 <= 8000 ? "link" : "user";
        if (be16 <= 10000) std::snprintf(t, sizeof t, "%sacl-%s-%u", prefix, kind, be16);
        break;
    }
    case CLI_MODE_BTV: std::snprintf(t, sizeof t, "btv"); break;
    // GE takes its second number from md[4], not md[2].
    case CLI_MODE_GE: std::snprintf(t, sizeof t, "config-if-ge-%d/%d", md[1], md[4]); break;
    case CLI_MODE_PON: std::snprintf(t, sizeof t, "config-if-pon-%d/%d", md[1], md[2]); break;
    case CLI_MODE_OLT: std::snprintf(t, sizeof t, "olt-%d", md[2]); break;
    case CLI_MODE_ONU:
        // An ONU entered from OLT mode shows the OLT path. Elsewhere it shows the slot, port and
        // ONU numbers.
        if (cliEnvPreMode(session) == CLI_MODE_OLT) std::snprintf(t, sizeof t, "olt-%d/onu-%d", md[2], md[3]);
        else std::snprintf(t, sizeof t, "config-if-onu-%d/%d:%d", md[1], md[2], md[3]);
        break;
    case CLI_MODE_LINK: std::snprintf(t, sizeof t, "olt-%d/onu-%d/link-%d", md[2], md[3], md[4]); break;
    case CLI_MODE_POTS: std::snprintf(t, sizeof t, "olt-%d/onu-%d/pots-%d", md[2], md[3], md[4]); break;
    case CLI_MODE_UNI: std::snprintf(t, sizeof t, "olt-%d/onu-%d/uni-%d", md[2], md[3], md[4]); break;
    case CLI_MODE_SWPORT: std::snprintf(t, sizeof t, "GE-%d", md[4]); break;
    case CLI_MODE_TEMPLATE: std::snprintf(t, sizeof t, "onu-template-%u", be16); break;
    case CLI_MODE_TRUNK: std::snprintf(t, sizeof t, "trunk-%d", md[4]); break;
    case CLI_MODE_VLAN:
        std::snprintf(t, sizeof t, "%svlan-%u", cliEnvPreMode(session) == CLI_MODE_ROOT ? "" : "config-", be16);
        break;
    case CLI_MODE_MVLAN: std::snprintf(t, sizeof t, "multicast-vlan-%u", be16); break;
    default: break;
    }
    // The result is cut to fit room, and it is always terminated when room is at least 1.
    std::snprintf(out, static_cast<std::size_t>(room), "%s", t);
}

// Appends one character at a time until the prompt holds limit characters, so the buffer needs
// limit+1 bytes. For example, a 62-character hostname takes "(" to reach 63, and then neither the
// mode text nor ")" is added.
void append_cut(char* prompt, const char* text, int limit) {
    std::size_t len = std::strlen(prompt);
    for (; *text && static_cast<int>(len) < limit; ++text) prompt[len++] = *text;
    prompt[len] = '\0';
}

// The prompt goes out in one write, so that a log line copied to the session
// meanwhile lands before or after it, never inside it.
void write_prompt(CliSession* session, const char* prompt, const char* tail) {
    std::string whole = prompt;
    whole += tail;
    CLI_EXT_WriteStr(session, whole.c_str());
}

}  // namespace

// Allocates the session's mode data zero-filled, so the mode and all position bytes start at 0.
// cliEnvCustomDestruct frees it.
int cliEnvCustomConstruct(CliSession*, void** place) {
    if (!place) return CLI_ERR_RECV;
    *place = std::calloc(1, CLI_MODEDATA_SIZE);
    return *place ? 0 : CLI_ERR_RECV;
}

void cliEnvCustomDestruct(void* data) { std::free(data); }

// Derives the mode from the session's current mode node each time it is called; nothing is cached.
int cliEnvCurMode(CliSession* session) {
    if (!session || !session->state) return CLI_MODE_NONE;
    return mode_of(session->state->modeNode);
}

// The mode of the current node's parent. A parent that comes back null counts as root through
// mode_of.
int cliEnvPreMode(CliSession* session) {
    if (!session || !session->state) return CLI_MODE_NONE;
    return mode_of(CLI_DB_GetParentNode(session, session->state->modeNode));
}

// Records the current mode in md[0], then writes the mode text and the tail. The tail is written
// with a fixed limit of 8 bytes, so the caller's buffer needs at least 8. A session without mode
// data leaves both outputs untouched.
void cliEnvPromptUpdate(CliSession* session, char* modeTextOut, int room, char* tail) {
    if (!session || !modeTextOut || !tail || room <= 0) return;
    auto* md = static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session));
    if (!md) return;
    int mode = cliEnvCurMode(session);
    md[0] = static_cast<std::uint8_t>(mode);
    mode_text(session, mode, md, modeTextOut, room);
    // A mode outside 0..CLI_MODE_NONE reads the CLI_MODE_NONE row instead of going past the table.
    std::snprintf(tail, 8, "%s", kModes[mode < 0 || mode > CLI_MODE_NONE ? CLI_MODE_NONE : mode].tail);
}

// The hostname is fetched into a 65-byte buffer and then cut to room. The function returns 0
// whatever happens.
int CLI_TASK_Gethostname(char* out, int room) {
    if (!out || room <= 0) return 0;
    char name[65] = "";
    qelSysHostnameGet(name, sizeof name);
    std::snprintf(out, static_cast<std::size_t>(room), "%s", name);
    return 0;
}

// A null tail becomes empty. The length is taken from the raw prompt, not from the prompt with its
// marks expanded.
void CLI_UTIL_SetPromptTail(CliSession* session, const char* tail) {
    CliSessionState* st = session->state;
    std::snprintf(st->promptTail, sizeof st->promptTail, "%s", tail ? tail : "");
    st->promptLength = static_cast<std::int16_t>(std::strlen(st->prompt) + std::strlen(st->promptTail));
}

// Does nothing unless a rebuild was requested. With SF_CALLER_PROMPT set, the prompt text is kept
// as it is, but the mark state and length are still refreshed and the request is cleared.
// Otherwise the prompt becomes "hostname(mode text)", cut to 63 characters, with the mode's tail.
void CLI_UTIL_UpdatePrompt(CliSession* session) {
    if (!session || !session->state) return;
    CliSessionState* st = session->state;
    if (!(st->flags & SF_REBUILD_PROMPT)) return;
    if (!(st->flags & SF_CALLER_PROMPT)) {
        char prompt[CLI_PROMPT_SIZE + 1] = "";
        CLI_TASK_Gethostname(prompt, CLI_PROMPT_SIZE);
        char text[CLI_PROMPT_SIZE] = "";
        char tail[8] = "# ";
        cliEnvPromptUpdate(session, text, sizeof text, tail);
        // Empty mode text, as at the root, leaves the hostname alone.
        if (text[0]) {
            append_cut(prompt, "(", 63);
            append_cut(prompt, text, 63);
            append_cut(prompt, ")", 63);
        }
        std::snprintf(st->prompt, sizeof st->prompt, "%s", prompt);
        std::snprintf(st->promptTail, sizeof st->promptTail, "%s", tail);
    }
    // Refreshes the mark flag and the prompt length without writing anything.
    CLI_UTIL_MarkPrompt(session, 0);
    st->flags &= ~SF_REBUILD_PROMPT;
}

// Replaces each "$%name#$" mark, where the name is at most 64 characters, with the object-database
// value of that name. It returns CLI_NO_RESULT for null text, CLI_ERR_MISSING_ARG for no output,
// CLI_VALUEMARK_NONE when there is no complete mark, the read error if a read fails, and 0
// otherwise. The output keeps at most room-1 characters.
int CLI_ReplaceMarkData(CliSession* session, const char* text, char* out, int room) {
    if (!text) return CLI_NO_RESULT;
    if (!out || room <= 0) return CLI_ERR_MISSING_ARG;
    // Look for one complete mark first: without one, out stays untouched.
    bool any = false;
    // Each "$%" is paired with the next "#$" after it. The first pair whose name fits in 64
    // characters ends the scan.
    for (const char* p = std::strstr(text, "$%"); p && !any; p = std::strstr(p + 1, "$%")) {
        const char* end = std::strstr(p + 2, "#$");
        if (end && end - (p + 2) <= 64) any = true;
    }
    if (!any) return CLI_VALUEMARK_NONE;
    int used = 0;
    auto put = [&](char c) {
        if (used < room - 1) out[used++] = c;
    };
    for (const char* p = text; *p;) {
        // A "$%" with no close within 64 characters is copied as plain text.
        const char* end = (p[0] == '$' && p[1] == '%') ? std::strstr(p + 2, "#$") : nullptr;
        if (end && end - (p + 2) <= 64) {
            char name[65];
            std::size_t n = static_cast<std::size_t>(end - (p + 2));
            std::memcpy(name, p + 2, n);
            name[n] = '\0';
            char value[256] = "";
            int length = 0;
            int rc = CLI_ODB_ReadValueFromODB(session, name, nullptr, value, &length);
            // On a read failure the output holds the text copied so far, terminated, and the error
            // is returned.
            if (rc) {
                out[used] = '\0';
                return rc;
            }
            for (int i = 0; i < length; ++i) put(value[i]);
            p = end + 2;
            continue;
        }
        put(*p++);
    }
    out[used] = '\0';
    return 0;
}

// When the prompt has marks and all of them expand, sets SF_VALUEMARK_PROMPT, takes the length
// from the expanded text and, if print is set, writes that text. In every other case it clears the
// flag and takes the length from the raw prompt.
void CLI_UTIL_MarkPrompt(CliSession* session, int print) {
    CliSessionState* st = session->state;
    char text[CLI_PROMPT_SIZE + 1];
    if (CLI_ReplaceMarkData(session, st->prompt, text, CLI_PROMPT_SIZE) == 0) {
        st->flags |= SF_VALUEMARK_PROMPT;
        st->promptLength = static_cast<std::int16_t>(std::strlen(text) + std::strlen(st->promptTail));
        if (print) write_prompt(session, text, st->promptTail);
    } else {
        st->flags &= ~SF_VALUEMARK_PROMPT;
        st->promptLength = static_cast<std::int16_t>(std::strlen(st->prompt) + std::strlen(st->promptTail));
    }
}

// With marks present, the values are read again on every print. If expansion now fails, the flag
// is cleared and the raw prompt is printed instead.
void CLI_TASK_PrintPrompt(CliSession* session) {
    CliSessionState* st = session->state;
    bool printed = false;
    if (st->flags & SF_VALUEMARK_PROMPT) {
        CLI_UTIL_MarkPrompt(session, 1);
        printed = st->flags & SF_VALUEMARK_PROMPT;
    }
    if (!printed) write_prompt(session, st->prompt, st->promptTail);
    st->cursor = 0;
}

// The order matters. The forced rebuild builds the hostname prompt, SetPromptTail then replaces
// the mode's tail with "# ", and the mark check sets the length. The rebuild flag is set again
// with the session defaults, so the next update rebuilds the prompt.
int CLI_UTIL_Init(CliSession* session) {
    CliSessionState* st = session->state;
    st->flags |= SF_REBUILD_PROMPT;
    CLI_UTIL_UpdatePrompt(session);
    CLI_UTIL_SetPromptTail(session, "# ");
    CLI_UTIL_MarkPrompt(session, 0);
    CLI_HELP_InitVars(session);
    st->flags |= SF_REBUILD_PROMPT | SF_ECHO | SF_ENTER_MODES | SF_REEDIT | SF_PAGING | SF_UNNAMED_ORDER;
    st->helpSwitches |= HS_SHOW_EXECUTABLE | HS_HANGING_INDENTS | HS_FIXED_LABEL;
    return 0;
}

// Levels 0 to 255 replace only the bits under CLI_ACCESS_LEVEL_MASK and leave the other access
// bits alone. It returns the level, or CLI_ERR_RANGE without changing anything.
int CLI_UTIL_SetAccessLevel(CliSession* session, int level) {
    if (level < 0 || level >= 256) return CLI_ERR_RANGE;
    session->access = (session->access & ~CLI_ACCESS_LEVEL_MASK) | static_cast<std::uint32_t>(level);
    return level;
}

// Parses "1/p", or "1/p:n" when kind is 2. "/" and ":" may stand in for each other, and strtok_r
// skips empty fields, so "1//3" reads as "1/3". The first number must be 1, p must be 1 to 4, and
// n must be 1 to 64. It returns 0 on success and 1 on any failure, including a token left over.
// Parsing writes NULs into text, and out may be partly filled when parsing fails. For example,
// "1/3:17" gives {1,3,17}.
int str2IfNum(char* text, std::uint8_t* out, int kind) {
    if (!text || !out) return 1;
    char* save = nullptr;
    auto number = [&](char* from, long lo, long hi, std::uint8_t* dst) {
        char* tok = STRTOK_REENTRANT(from, "/:", &save);
        if (!tok || !*tok) return false;
        for (const char* p = tok; *p; ++p)
            if (!ISDIGIT(*p)) return false;
        // More than nine digits is rejected before strtol, which keeps the value within long.
        if (std::strlen(tok) > 9) return false;
        long v = std::strtol(tok, nullptr, 10);
        if (v < lo || v > hi) return false;
        *dst = static_cast<std::uint8_t>(v);
        return true;
    };
    if (!number(text, 1, 1, &out[0])) return 1;
    if (kind == 2) {
        if (!number(nullptr, 1, 4, &out[1]) || !number(nullptr, 1, 64, &out[2])) return 1;
    } else if (!number(nullptr, 1, 4, &out[1])) {
        return 1;
    }
    if (STRTOK_REENTRANT(nullptr, "/:", &save)) return 1;
    return 0;
}
