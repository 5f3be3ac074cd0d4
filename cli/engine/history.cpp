// Command history: a ring of the session's last 30 lines, recall, listing
// and the "!" references.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_secret.h"
#include "cli/engine/cli_rtl.h"

namespace {

// Slot i holds CLI_LINE_CAPACITY bytes starting at i * CLI_LINE_CAPACITY.
char* slot_text(CliHistory& h, int slot) { return h.ring + slot * CLI_LINE_CAPACITY; }

// The kept line with running number n, or none.
const char* kept(CliHistory& h, int n) {
    // Running numbers start at 1. Until the ring fills, line n is in slot n-1; after that the
    // count runs back from newest. Example: capacity 30, total 45, newest 14 keeps 16..45; n=40
    // maps to slot 9 and n=16 to slot -15+30=15.
    int oldest = h.total - h.capacity + 1;
    if (oldest < 1) oldest = 1;
    if (n < oldest || n > h.total || n < 1) return nullptr;
    int slot;
    if (h.total < h.capacity) {
        slot = n - 1;
    } else {
        slot = h.newest - (h.total - n);
        if (slot < 0) slot += h.capacity;
    }
    return slot_text(h, slot);
}

}  // namespace

// The ring is zero-filled from the pool; -503 means that allocation failed.
int CLI_HIST_InitHistInfo(CliSession* session) {
    if (!session || !session->state) return CLI_ERR_MISSING_ARG;
    CliHistory& h = session->state->history;
    h.capacity = CLI_HISTORY_CAPACITY;
    h.scrollPos = 0;
    h.total = 0;
    h.newest = 0;
    h.ring = static_cast<char*>(CLI_CALLOC(CLI_HISTORY_CAPACITY, CLI_LINE_CAPACITY));
    return h.ring ? 0 : -503;
}

// A line that carries a secret is kept masked: the listing and a recall
// never give the secret back. A line whose words ran together where a
// control byte was dropped keeps only its first word.
void CLI_HIST_AddHistLine(CliSession* session) {
    CliSessionState* st = session->state;
    CliHistory& h = st->history;
    // Lines starting with '!' are not stored. CLI_HIST_ExecHistory adds the line they resolve to
    // instead.
    if (!h.ring || st->lineLength <= 0 || !st->line || st->line[0] == '!') return;
    if (h.total > 0) h.newest = (h.newest + 1) % h.capacity;
    char* slot = slot_text(h, h.newest);
    const std::string_view typed(st->line, static_cast<std::size_t>(st->lineLength));
    const int joined = CLI_EXT_ControlJoin(st);
    const std::string line = joined > 0 ? CLI_SecretMaskedAfterFirstWord(typed, static_cast<std::size_t>(joined))
                                        : CLI_SecretMasked(typed);
    const std::size_t len = std::min(line.size(), static_cast<std::size_t>(CLI_LINE_CAPACITY - 1));
    std::memcpy(slot, line.data(), len);
    slot[len] = '\0';
    // After the increment, scrollPos equals total+1, the position of the line being edited.
    // Example: after the third line, scrollPos is 4.
    h.scrollPos = h.total + 2;
    ++h.total;
}

// Leaving the edit position saves the half-typed line in h.saved, and returning to total+1 brings
// it back. A move outside 1..total+1 or past the oldest kept line keeps the current position.
void CLI_HIST_Scroll(CliSession* session, int direction) {
    CliSessionState* st = session->state;
    CliHistory& h = st->history;
    if (!h.ring) return;
    CLI_EXT_OutputReset(session);
    if (h.total < h.scrollPos) {
        int len = st->lineLength < CLI_LINE_CAPACITY - 1 ? st->lineLength : CLI_LINE_CAPACITY - 1;
        std::memcpy(h.saved, st->line, static_cast<std::size_t>(len));
        h.saved[len] = '\0';
    }
    int pos = h.scrollPos + direction;
    if (pos < 1 || pos > h.total + 1 || pos < h.total - h.capacity + 1) pos = h.scrollPos;
    else h.scrollPos = pos;
    const char* text = pos == h.total + 1 ? h.saved : kept(h, pos);
    if (!text) return;  // nothing recalled yet: the line stays
    char copy[CLI_LINE_CAPACITY];
    std::snprintf(copy, sizeof copy, "%s", text ? text : "");
    CLI_EXT_EraseLine(session);
    CLI_DB_SetCommand(session, copy, 0);
    st->cursor = 0;
    CLI_EXT_Write(session, st->line, st->lineLength);
    st->cursor = st->lineLength;
    CLI_EXT_EnablePrint(session, 1);
}

// The first write error stops the listing with CLI_ERR_SILENT, which has no text to report.
int CLI_HIST_DispHistBuff(CliSession* session) {
    if (!session || !session->state) return CLI_ERR_MISSING_ARG;
    CliHistory& h = session->state->history;
    if (h.total == 0) return 0;
    int first = h.total >= h.capacity ? h.total - h.capacity + 1 : 1;
    for (int n = first; n <= h.total; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%4d ", n);
        if (CLI_EXT_WriteStr(session, number) || CLI_EXT_WriteStr(session, kept(h, n)) ||
            CLI_EXT_WriteStr(session, "\r\n"))
            return CLI_ERR_SILENT;
    }
    return 0;
}

// "!!" recalls the last line, "!n" recalls line n, and "!text" recalls the newest line starting
// with text. The resolved line is echoed after the prompt and stored again. Since stored lines are
// masked, a recalled secret reaches process_line as its mask and is refused there.
int CLI_HIST_ExecHistory(CliSession* session) {
    CliSessionState* st = session->state;
    CliHistory& h = st->history;
    if (!st->line || st->line[0] != '!') return 0;
    const char* found = nullptr;
    const char* rest = st->line + 1;
    std::int32_t number = 0;
    if (std::strcmp(rest, "!") == 0) {
        found = kept(h, h.total);
    } else if (CONVERT_StrTo(rest, &number, DT_INT) == 0) {
        found = kept(h, number);
    } else {
        int oldest = h.total - h.capacity + 1;
        if (oldest < 1) oldest = 1;
        for (int n = h.total; n >= oldest && !found; --n) {
            const char* line = kept(h, n);
            if (line && std::strncmp(line, rest, std::strlen(rest)) == 0) found = line;
        }
    }
    if (!found) return CLI_ERR_EVENT_NOT_FOUND;
    char copy[CLI_LINE_CAPACITY];
    std::snprintf(copy, sizeof copy, "%s", found);
    CLI_DB_SetCommand(session, copy, 0);
    CLI_TASK_PrintPrompt(session);
    CLI_EXT_WriteStr(session, st->line);
    CLI_EXT_WriteStr(session, "\r\n");
    CLI_HIST_AddHistLine(session);
    return 0;
}
