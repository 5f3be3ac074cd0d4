// The command executor: runs a parsed line's handlers, enters and leaves
// modes, and the error table through which a line's result is reported.
#include <cstring>
#include <mutex>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_secret.h"

// Each entry is {flags, code, text}. CLI_DB_ReportError tests the flags for ERR_REEDIT and
// ERR_NO_DETAIL, and prints "Bad command" for an entry whose text is null. Texts ending in ": " or
// ". " read as a lead-in to st->errorDetail, which is appended when detail is allowed.
const ErrorEntry gErrorTable[] = {
    {0, CLI_ERR_BAD_DIRECTORY, "Invalid directory"},
    {0, CLI_ERR_EVENT_NOT_FOUND, "Event not found"},
    {0, CLI_ERR_NOT_FOUND, "Not found: "},
    {0, CLI_ERR_QUIET_10019, nullptr},
    {0, CLI_ERR_SILENT, nullptr},
    {0, CLI_ERR_ACCESS, "Access denied"},
    {0, CLI_ERR_BAD_COMMAND, "Bad command"},
    {3, CLI_ERR_INVALID_PARAM, "Invalid parameter. "},
    {3, CLI_ERR_INVALID, "Invalid parameter. "},
    {3, CLI_ERR_BAD_CHAR, "Invalid parameter. "},
    {3, CLI_ERR_OVERFLOW, "Invalid parameter. "},
    {3, CLI_ERR_INVALID_VALUE, "Invalid parameter. "},
    {1, CLI_ERR_AMBIG_DATA, "Ambiguous data"},
    {1, CLI_ERR_AMBIG_PARAM, "Ambiguous parameter"},
    {1, CLI_ERR_MISSING_DATA, "Missing parameter data"},
    {0, CLI_ERR_VALUEMARK, "Invalid ValueMark: "},
    {1, CLI_ERR_MISSING_PARAM, "Missing parameter"},
    {0, CLI_ERR_INCOMPLETE, "Incomplete command"},
    {0, CLI_ERR_UNKNOWN_USER, "Unknown user"},
    {0, CLI_ERR_TOO_LONG, "String too long"},
    {0, CLI_ERR_NO_HELP, "No help available"},
    {1, CLI_ERR_RANGE, "Out of range. Valid range is: "},
    {0, CLI_ERR_FILE_NOT_FOUND, "File not found"},
    {1, CLI_ERR_AMBIG_COMMAND, "Ambiguous command"},
    {1, CLI_ERR_NO_NOT_APPLICABLE, "'no' is not applicable"},
    {3, CLI_ERR_TOO_MANY, "Too many parameters"},
    {1, CLI_ERR_COMMAND_AS_ARG, "Command names may not be used as arguments"},
    {1, CLI_ERR_QUIET_10030, nullptr},
    {0, CLI_ERR_QUIET_10031, nullptr},
    {1, CLI_ERR_CHAINING, "Command chaining not allowed"},
    {3, CLI_ERR_NEEDS_NO, "This command uses the \"no\" prefix"},
    {0, CLI_ERR_ALIAS_FULL, "Can not add alias -- table full"},
    {ERR_NO_DETAIL, CLI_ERR_SECRET_MASK, "******** is the mask of a secret: type the command again with the secret"},
    {ERR_NO_DETAIL, CLI_ERR_CONTROL_JOINED, "The line holds a control character: type it again"},
};
// The count comes from the array's size, so an added entry is found by CLI_TASK_EvalError with no
// other change.
const int gErrorTableCount = static_cast<int>(sizeof gErrorTable / sizeof gErrorTable[0]);

namespace {

// A slot binds one handler entry to its own mutex, so that serial commands sharing that handler
// run one at a time. useCount counts the callers either waiting on or running that handler.
struct TaskSlot {
    std::int32_t useCount;
    const HandlerEntry* entry;
    PosixMutex sem;
};
// At most this many distinct serial handlers can be bound at once. A caller that finds no slot
// gets CLI_ERR_MISSING_ARG instead of running.
constexpr int kTaskSlots = 8;
TaskSlot mTaskStack[kTaskSlots];
// Guards the entry and useCount fields of every slot. It stays null until CLI_DB_InitTasks, and
// while null, serial commands are refused.
PosixMutex mTaskMutex = nullptr;

}  // namespace

// Takes the first entry whose code matches and returns its flags. An unknown code returns 0 and
// leaves *text unchanged, so the caller must preset it, as CLI_DB_ReportError does with nullptr.
int CLI_TASK_EvalError(int code, const char** text) {
    for (int i = 0; i < gErrorTableCount; ++i)
        if (gErrorTable[i].code == code) {
            if (text) *text = gErrorTable[i].text;
            return static_cast<int>(gErrorTable[i].flags);
        }
    return 0;
}

// Only slots without a mutex get one created, so a second init keeps the existing mutexes and only
// clears the bindings. The first creation failure returns at once and leaves the later slots
// without a mutex.
int CLI_DB_InitTasks() {
    for (auto& slot : mTaskStack) {
        slot.useCount = 0;
        slot.entry = nullptr;
        if (!slot.sem) {
            int rc = Posix_MutexCreate(&slot.sem);
            if (rc) return rc;
        }
    }
    if (!mTaskMutex) return Posix_MutexCreate(&mTaskMutex);
    return 0;
}

void CLI_DB_FreeTasks() {
    for (auto& slot : mTaskStack)
        if (slot.sem) Posix_MutexRelease(slot.sem);
    if (mTaskMutex) Posix_MutexRelease(mTaskMutex);
}

// Handlers of non-serial commands run directly. A serial handler is bound to a slot and run under
// that slot's mutex. Example: two sessions run the same CMD_SERIAL handler; both bind one slot
// (useCount 2), the second blocks on slot->sem until the first returns, and the last one out frees
// the slot. The third parameter is unused.
int CLI_DB_QueueHandler(CliSession* session, const HandlerEntry* entry, int, int fourth) {
    CliSessionState* st = session->state;
    CmdLevel* deepest = CLI_DB_DeepestLevel(session);
    void* capture = st->output.capture;
    const CmdNode* node = st->executingNode;
    // executingNode is set by process_line before each handler; a null node or one without
    // CMD_SERIAL takes no lock.
    if (!node || !(node->flags & CMD_SERIAL))
        return entry->handler(session, deepest, capture, fourth);
    if (!mTaskMutex) return CLI_ERR_MISSING_ARG;
    Posix_MutexWait(mTaskMutex);
    TaskSlot* slot = nullptr;
    TaskSlot* freeSlot = nullptr;
    // One pass both looks for a slot already bound to this entry and remembers the first free
    // slot. An existing binding wins even when a free slot comes before it, so one handler never
    // holds two slots.
    for (auto& s : mTaskStack) {
        if (s.entry == entry) {
            slot = &s;
            break;
        }
        if (!s.entry && !freeSlot) freeSlot = &s;
    }
    if (!slot && freeSlot) {
        slot = freeSlot;
        slot->entry = entry;
    }
    if (!slot) {
        Posix_MutexRelease(mTaskMutex);
        return CLI_ERR_MISSING_ARG;
    }
    ++slot->useCount;  // counted before the wait so the slot stays bound
    Posix_MutexRelease(mTaskMutex);
    // The wait happens after mTaskMutex is released, so a caller blocked on this handler does not
    // stall the bookkeeping of other handlers.
    Posix_MutexWait(slot->sem);
    int rc = entry->handler(session, deepest, capture, fourth);
    Posix_MutexRelease(slot->sem);
    Posix_MutexWait(mTaskMutex);
    if (--slot->useCount == 0) slot->entry = nullptr;
    Posix_MutexRelease(mTaskMutex);
    return rc;
}

// With all=0 one mode is left. With all set the loop runs down to depth 0, for example 3, 2, 1, 0,
// and rebuilds the levels at each step. At depth 0 nothing is popped, but the prompt is still
// rebuilt.
int CLI_DB_Exit(CliSession* session, int all) {
    CliSessionState* st = session->state;
    do {
        if (st->modeDepth > 0) --st->modeDepth;
        CLI_DB_PrepareLevels(session);
    } while (all && st->modeDepth > 0);
    st->modeNode = CLI_DB_GetCommandNode(session);
    // Dropping SF_CALLER_PROMPT and setting SF_REBUILD_PROMPT makes CLI_UTIL_UpdatePrompt derive
    // the prompt from the new mode node.
    st->flags &= ~SF_CALLER_PROMPT;
    st->flags |= SF_REBUILD_PROMPT;
    CLI_UTIL_UpdatePrompt(session);
    return 0;
}

int CLI_DB_ExecuteCommand(CliSession* session, const char* text) {
    CLI_DB_SetCommand(session, text, 0);
    return CLI_DB_Process_CLI(session);
}

namespace {

// The line is added to history before any check, so failing lines are also kept, masked. Each
// stage runs only if the earlier ones returned 0. Handlers run only after the whole line has
// parsed and its parameter list is built.
int process_line(CliSession* session) {
    CliSessionState* st = session->state;
    CLI_HIST_AddHistLine(session);
    // A typed line runs as it was typed: not with words that ran together
    // where the editor dropped a control byte, and, typed or recalled, not
    // with the mask history and the shows give for a secret. Stored files
    // replay as they were written.
    int rc = CLI_EXT_ControlJoin(st) >= 0 ? CLI_ERR_CONTROL_JOINED : CLI_HIST_ExecHistory(session);
    if (!rc && st->sessionType != CLI_SESSION_SCRIPT &&
        CLI_SecretMaskGiven({st->line, static_cast<std::size_t>(st->lineLength)}))
        rc = CLI_ERR_SECRET_MASK;
    if (rc == CLI_ERR_CONTROL_JOINED || rc == CLI_ERR_SECRET_MASK) st->errorColumn = -1;  // no word to point at
    if (!rc) rc = CLI_DB_ParseCmdString(session);
    if (!rc) rc = CLI_DB_Parameterize(session);
    if (!rc) rc = CLI_DB_BuildParamList(session, 1);
    if (rc) {
        CLI_DB_PrepareLevels(session);  // a failed line leaves no levels behind
        return rc;
    }
    // The levels are walked from the working level onward, skipping levels marked LVL_NOT_RUN and
    // those without a node or handler. CMD_PATH nodes never become executingNode, so the serial
    // check uses the last non-path node. The first nonzero handler result stops the walk.
    for (CmdLevel* l = CLI_DB_WorkingLevel(session); l; l = l->next) {
        if ((l->flags & LVL_NOT_RUN) || !l->node || !l->handler) continue;
        if (!(l->node->flags & CMD_PATH)) st->executingNode = l->node;
        CLI_EXT_OutputReset(session);
        rc = CLI_DB_QueueHandler(session, l->handler, 0, 0);
        if (rc) break;
    }
    // CLI_EXIT_ALL and CLI_EXIT_MODE come back from handlers as requests; they leave the modes and
    // are then reported as success.
    if (rc == CLI_EXIT_ALL) {
        CLI_DB_Exit(session, 1);
        return 0;
    }
    if (rc == CLI_EXIT_MODE) {
        CLI_DB_Exit(session, 0);
        return 0;
    }
    if (rc) return rc;
    CmdLevel* deepest = CLI_DB_DeepestLevel(session);
    const CmdNode* node = CLI_DB_GetCommandNode(session);
    // A new mode is entered only for a CMD_MODE node other than the current mode, whose deepest
    // level is not global, negated or not-run, and only while SF_ENTER_MODES is set.
    if (node && (node->flags & CMD_MODE) && node != st->modeNode && deepest &&
        !(deepest->flags & (LVL_GLOBAL | LVL_NEGATED | LVL_NOT_RUN)) && (st->flags & SF_ENTER_MODES)) {
        CmdLevel* added = nullptr;
        rc = CLI_DB_AddLevel(session, 0, &added);
        if (rc) return rc;
        st->modeNode = node;
        st->flags |= SF_REBUILD_PROMPT;
    }
    return 0;
}

}  // namespace

// Script sessions run the line inside CliPoolReserveUse, which lets pool allocations draw on the
// reserve kept back from other sessions. The output-aborted and error-detail flags are cleared
// after every line, whatever its result.
int CLI_DB_Process_CLI(CliSession* session) {
    if (!session || !session->state) return CLI_ERR_MISSING_ARG;
    CliSessionState* st = session->state;
    int rc;
    if (st->sessionType == CLI_SESSION_SCRIPT) {
        CliPoolReserveUse use;
        rc = process_line(session);
    } else {
        rc = process_line(session);
    }
    st->flags &= ~(SF_OUTPUT_ABORTED | SF_ERROR_DETAIL);
    CLI_UTIL_UpdatePrompt(session);
    return rc;
}

// The caret sits at prompt length plus error column, with a negative sum clamped to 0. Resetting
// errorColumn to -1 makes the caret print at most once per error.
void CLI_DB_ErrorLine(CliSession* session) {
    CliSessionState* st = session->state;
    if (st->errorColumn == -1) return;
    int width = st->promptLength + st->errorColumn;
    CLI_EXT_PrintString(session, "", width > 0 ? width : 0, ' ');
    CLI_EXT_WriteStr(session, "^\r\n");
    st->errorColumn = -1;
}

void CLI_DB_ShowInput(CliSession* session) {
    CLI_TASK_PrintPrompt(session);
    CliSessionState* st = session->state;
    CLI_EXT_Write(session, st->line, st->lineLength);
}

// The text is appended to the capture buffer, with length -1 meaning strlen. Text beyond the
// remaining room is dropped without error. Example: capacity 100, pos 95, len 10 gives 5 bytes
// copied. Both capturePos and captureLength advance. A missing capture buffer also returns 0.
int DB_ExecuteWrite(CliSession* session, const char* text, int length) {
    if (!session || !session->state) return CLI_ERR_MISSING_ARG;
    CliOutputControl& oc = session->state->output;
    if (!text || !oc.capture) return 0;
    int len = length == -1 ? static_cast<int>(std::strlen(text)) : length;
    int room = oc.captureCapacity - oc.capturePos;
    if (len > room) len = room;
    if (len <= 0) return 0;
    std::memcpy(oc.capture + oc.capturePos, text, static_cast<std::size_t>(len));
    oc.capturePos += len;
    oc.captureLength += len;
    return 0;
}

// Produces one of two layouts. For ERR_REEDIT errors in an SF_REEDIT session, it prints the
// message, reprints the line with the cursor at the error column, sets SF_KEEP_LINE and returns 1.
// Otherwise it prints a caret line and the message and returns 0. errorDetail is appended only
// when it is non-empty and the entry lacks ERR_NO_DETAIL.
int CLI_DB_ReportError(CliSession* session, int code) {
    CliSessionState* st = session->state;
    const char* text = nullptr;
    int flags = CLI_TASK_EvalError(code, &text);
    const char* message = text ? text : "Bad command";
    bool detail = !(flags & ERR_NO_DETAIL) && st->errorDetail[0];
    if ((flags & ERR_REEDIT) && (st->flags & SF_REEDIT)) {
        CLI_EXT_WriteStr(session, "\r\n");
        CLI_EXT_WriteStr(session, "Error: ");
        CLI_EXT_WriteStr(session, message);
        if (detail) CLI_EXT_WriteStr(session, st->errorDetail);
        CLI_EXT_WriteStr(session, "\r\n");
        CLI_EXT_WriteStr(session, "\r\n");
        int column = st->errorColumn;
        CLI_DB_ShowInput(session);
        CLI_EXT_SetCursor(session, column);
        st->errorColumn = -1;
        st->flags |= SF_KEEP_LINE;
        return 1;
    }
    CLI_DB_ErrorLine(session);
    CLI_EXT_WriteStr(session, "Error: ");
    CLI_EXT_WriteStr(session, message);
    if (detail) CLI_EXT_WriteStr(session, st->errorDetail);
    CLI_EXT_WriteStr(session, "\r\n");
    return 0;
}
