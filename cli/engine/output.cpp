// Terminal output: the accounted writers (cursor bookkeeping, wrapping,
// paging, abort) and the raw writers, and question-and-answer input.
#include <algorithm>
#include <cstring>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "system/syslog.h"

namespace {

constexpr char kPagePrompt[] = "Press any key to continue (Q to quit)";  // sent with its NUL: 38 bytes
// sizeof counts the terminating NUL, so the prompt is sent with it. CLI_EXT_PageWait also blanks
// this many columns when it erases the prompt, which is one more than the visible text.
constexpr int kPagePromptBytes = sizeof kPagePrompt;

// A non-positive length sends nothing and returns 0. A session without a send callback also
// returns 0, so the accounted writers still run their bookkeeping when nothing goes out.
int sendBytes(CliSession* s, const char* bytes, int length) {
    CliSessionState* st = s->state;
    if (length <= 0) return 0;
    return st->send ? st->send(s, bytes, length) : 0;
}

// Sends the spaces in chunks of at most 64 bytes from one fixed buffer. For example, a count of
// 150 goes out as 64, 64 and 22.
void sendSpaces(CliSession* s, int count) {
    static constexpr char kSpaces[] = "                                                                ";
    while (count > 0) {
        int n = count > 64 ? 64 : count;
        sendBytes(s, kSpaces, n);
        count -= n;
    }
}

// After a line feed or a wrap: the hanging indent, unless the page filled.
void hangingIndent(CliSession* s, bool pageFull) {
    // Only the column advances by the indent, so later wrap checks count it. Row and lineCount
    // stay unchanged because the indent does not start a new line.
    CliSessionState* st = s->state;
    if (!(st->helpSwitches & HS_HANGING_INDENTS) || pageFull) return;
    int indent = st->output.indentColumn;
    if (indent > 0) {
        sendSpaces(s, indent);
        st->column = static_cast<std::int16_t>(st->column + indent);
    }
}

// With pageHeight 24, the page counts as full once the 24th line end has been counted. Any later
// line end stays full until lineCount is reset.
bool pageFull(CliSessionState* st) {
    return st->output.lineCount >= st->output.pageHeight;
}

}  // namespace

void CLI_EXT_PageWait(CliSession* session) {
    CliSessionState* st = session->state;
    // Returns without waiting when paging is off or the session has no receive callback.
    if (!(st->flags & SF_PAGING) || !st->recv) return;
    // No paging before login: the key would be taken from the login's input.
    if (!st->userName[0]) {
        st->output.lineCount = 0;
        return;
    }
    sendBytes(session, kPagePrompt, kPagePromptBytes);
    // A line feed read within the same whole second as the prompt is skipped (see the loop below),
    // so it does not count as the continuing key.
    std::int64_t second = Posix_GetSecs();
    // A key's escape sequence is read whole, by the editor's rule, so that
    // none of its bytes is left for the next line.
    CliKeyReader reader{};
    reader.state = ED_NORMAL;
    unsigned char key = 0;
    bool sequence = false;
    for (;;) {
        // Any nonzero result from recv aborts further output and returns at once, leaving the
        // prompt on the screen.
        int rc = st->recv(session, &key);
        if (rc != 0) {
            st->flags |= SF_OUTPUT_ABORTED;
            return;
        }
        // KEY_TAKEN means the byte went into a sequence that is not yet complete. A finished
        // sequence, or one cut short, ends the wait as an ordinary "continue".
        const CliKeyStep step = CLI_EXT_KeyStep(&reader, key);
        if (step == KEY_TAKEN) continue;
        if (step == KEY_SEQUENCE || step == KEY_CUT) {
            sequence = true;
            break;
        }
        // A lone ESC that the reader did not take moves the reader into ED_ESC, so the bytes that
        // follow are gathered as one sequence.
        if (key == 27) {
            reader.state = ED_ESC;
            continue;
        }
        if (key == 0) continue;
        if (key == '\n' && Posix_GetSecs() == second) continue;
        break;
    }
    // Erases the prompt: a carriage return, blanks over its width, then another carriage return.
    sendBytes(session, "\r", 1);
    sendSpaces(session, kPagePromptBytes);
    sendBytes(session, "\r", 1);
    // A sequence, or any key other than q, Q or CR, resets lineCount so a whole page follows. CR
    // leaves lineCount at full, so the very next line end waits again and Enter scrolls one line.
    // Q resets the output and sets the abort flag, so the accounted writers return CLI_ERR_SILENT.
    if (sequence) {
        st->output.lineCount = 0;
    } else if (key == 'q' || key == 'Q') {
        CLI_EXT_OutputReset(session);
        st->output.indentColumn = 0;
        st->flags |= SF_OUTPUT_ABORTED;
    } else if (key != '\r') {
        st->output.lineCount = 0;
    }
}

// A negative length means the text runs to its NUL. A NUL inside the given length also stops
// output. When the session is reading with echo off, nothing is written and 0 is returned.
int CLI_EXT_Write(CliSession* session, const char* text, int length) {
    if (!session || !session->state) return CLI_ERR_MISSING_ARG;
    CliSessionState* st = session->state;
    if (st->flags & SF_OUTPUT_ABORTED) return CLI_ERR_SILENT;
    if (!text) return CLI_ERR_MISSING_ARG;
    if (length == 0) return 0;
    if ((st->flags & SF_READING) && !(st->flags & SF_ECHO)) return 0;
    // With hanging indents on, a cursor left of the indent column is first padded out to it.
    if ((st->helpSwitches & HS_HANGING_INDENTS) && st->column < st->output.indentColumn) {
        int n = st->output.indentColumn - st->column;
        sendSpaces(session, n);
        st->column = static_cast<std::int16_t>(st->output.indentColumn);
    }
    const char* piece = text;
    bool escape = false;
    // Works on local copies of the position. sync() writes them back to the 16-bit fields and must
    // run before any call that reads them, and before each return.
    int column = st->column, row = st->row, cursor = st->cursor;
    // Sends the bytes pending since the last flush, so text goes out in runs rather than byte by
    // byte.
    auto flush = [&](const char* upto) {
        sendBytes(session, piece, static_cast<int>(upto - piece));
        piece = upto;
    };
    auto sync = [&] {
        st->column = static_cast<std::int16_t>(column);
        st->row = static_cast<std::int16_t>(row);
        st->cursor = static_cast<std::int16_t>(cursor);
    };
    int i = 0;
    for (; (length < 0 || i < length) && text[i] != '\0'; ++i) {
        // Checked on every byte because the CLI_EXT_PageWait call inside this loop can set the
        // abort flag.
        if (st->flags & SF_OUTPUT_ABORTED) {
            sync();
            return CLI_ERR_SILENT;
        }
        char c = text[i];
        // cursor counts every byte, including control and escape bytes. column counts only
        // printable ones.
        ++cursor;
        bool lineEnded = false;
        if (c == '\r') {
            column = 0;
        } else if (c == '\033') {
            // escape stays set for the rest of this call. Later printable bytes then stop
            // advancing the column; only CR and LF still move it.
            escape = true;
        } else if (c == '\n') {
            ++row;
            ++st->output.lineCount;
            flush(text + i + 1);
            st->column = static_cast<std::int16_t>(column);
            hangingIndent(session, pageFull(st));
            column = st->column;
            lineEnded = true;
        } else if (!escape) {
            ++column;
        }
        // Wraps when the column reaches pageWidth. With width 80, the 80th printable byte flushes
        // and starts a new line. A CR LF is sent only with SF_HARD_WRAP. A pageWidth of 0 turns
        // wrapping off.
        if (c != '\n' && column == st->output.pageWidth && st->output.pageWidth > 0) {
            flush(text + i + 1);
            if (st->flags & SF_HARD_WRAP) sendBytes(session, "\r\n", 2);
            ++row;
            ++st->output.lineCount;
            column = 0;
            st->column = 0;
            hangingIndent(session, pageFull(st));
            column = st->column;
            lineEnded = true;
        }
        // The state is synced before waiting because the wait can reset it. Column and row are
        // reloaded afterwards; the local cursor is kept.
        if (lineEnded && pageFull(st)) {
            flush(text + i + 1);
            sync();
            CLI_EXT_PageWait(session);
            column = st->column;
            row = st->row;
        }
    }
    // Sends whatever follows the last line end, up to where the loop stopped.
    flush(text + i);
    sync();
    return 0;
}

int CLI_EXT_WriteStr(CliSession* session, const char* text) {
    // A null text returns 0 here, while CLI_EXT_Write returns CLI_ERR_MISSING_ARG for it.
    if (!text) return 0;
    return CLI_EXT_Write(session, text, -1);
}

int CLI_EXT_WriteStrLine(CliSession* session, const char* text) {
    // The line end is written only when the text was written without error, so aborted output gets
    // no CR LF.
    int rc = CLI_EXT_WriteStr(session, text);
    if (rc) return rc;
    return CLI_EXT_Write(session, "\r\n", -1);
}

// A width of 0 writes the whole text. Longer text is cut to the width. Shorter text is padded one
// fill byte at a time: "ab" at width 5 with '.' gives "ab...".
void CLI_EXT_PrintString(CliSession* session, const char* text, int width, char fill) {
    if (width == 0) {
        CLI_EXT_WriteStr(session, text);
        return;
    }
    int len = static_cast<int>(STRLEN(text));
    if (len >= width) {
        CLI_EXT_Write(session, text, width);
        return;
    }
    if (len > 0) CLI_EXT_Write(session, text, len);
    for (int i = len; i < width; ++i) CLI_EXT_Write(session, &fill, 1);
}

// The raw writer does no column bookkeeping, wrapping, paging or abort check, and returns the send
// callback's own result.
int CLI_EXT_Put(CliSession* session, const char* bytes, int length) {
    if (!bytes) return CLI_ERR_MISSING_ARG;
    if (!session || !session->state || !session->state->send) return CLI_ERR_MISSING_ARG;
    return session->state->send(session, bytes, length);
}

int CLI_EXT_PutStr(CliSession* session, const char* text) {
    if (!text) return CLI_ERR_MISSING_ARG;
    return CLI_EXT_Put(session, text, static_cast<int>(std::strlen(text)));
}

int CLI_EXT_PutStrLine(CliSession* session, const char* text) {
    if (!text) return CLI_ERR_MISSING_ARG;
    int rc = CLI_EXT_PutStr(session, text);
    if (rc) return rc;
    return CLI_EXT_Put(session, "\r\n", 2);
}

void CLI_EXT_OutputReset(CliSession* session) {
    if (!session || !session->state) return;
    CliSessionState* st = session->state;
    CliOutputControl& oc = st->output;
    // Keeps only bit 0 of bufferSupplied. Page size returns to the screen size, and the capture
    // buffer is zeroed and emptied.
    oc.bufferSupplied &= 1;
    oc.pageHeight = st->screenHeight;
    oc.pageWidth = st->screenWidth;
    oc.capturePos = 0;
    oc.captureLength = 0;
    oc.lineCount = 0;
    if (oc.capture && oc.captureCapacity > 0) std::memset(oc.capture, 0, static_cast<std::size_t>(oc.captureCapacity));
}

void CLI_EXT_FreeOutput(CliSession* session) {
    if (!session || !session->state) return;
    CliOutputControl& oc = session->state->output;
    // Frees the capture buffer only when bit 0 of bufferSupplied is clear. The pointer is cleared
    // in either case, so a second call frees nothing.
    if (!(oc.bufferSupplied & 1) && oc.capture) CLI_FREE(oc.capture);
    oc.capture = nullptr;
}

void CLI_EXT_EnablePrint(CliSession* session, int on) {
    if (!session || !session->state) return;
    CliSessionState* st = session->state;
    // Turning printing on also resets lineCount, so a full page follows before the next wait.
    if (on) {
        st->flags &= ~SF_OUTPUT_ABORTED;
        st->output.lineCount = 0;
    } else {
        st->flags |= SF_OUTPUT_ABORTED;
    }
}

// Window sizes beyond what the screen fields hold are taken as the largest.
constexpr int kScreenMax = 32767;

void CLI_EXT_SetWidth(CliSession* session, int columns) {
    if (!session || !session->state) return;
    // Only large values are clamped, for example 40000 becomes 32767. Screen and page width are
    // set together.
    columns = std::min(columns, kScreenMax);
    session->state->screenWidth = static_cast<std::int16_t>(columns);
    session->state->output.pageWidth = static_cast<std::int16_t>(columns);
}

void CLI_EXT_SetHeight(CliSession* session, int lines) {
    if (!session || !session->state) return;
    lines = std::min(lines, kScreenMax);
    session->state->screenHeight = static_cast<std::int16_t>(lines);
    session->state->output.pageHeight = static_cast<std::int16_t>(lines);
}

void CLI_EXT_GetScreenCoord(CliSession* session, int* column, int* row) {
    if (!session || !session->state) return;
    // Either out-pointer may be null and is then skipped.
    if (column) *column = session->state->column;
    if (row) *row = session->state->row;
}

// Temporarily installs answer as the session's line buffer, so CLI_EXT_ReadCmd reads the answer
// into it. Afterwards the line buffer, capacity, echo and keep flag are restored. The session's
// own line is left empty: length, cursor and controlAt are zeroed.
int CLI_EXT_Gets(CliSession* session, char* answer, int size, int* typed, int echo) {
    if (!session || !session->state || !answer || size <= 0) return CLI_ERR_MISSING_ARG;
    CliSessionState* st = session->state;
    if (!st->recv) {
        // A session without input (a script) answers at once, as "not y".
        answer[0] = '\0';
        if (typed) *typed = 0;
        // Logged at priority 5 with the session's name.
        qelSyslog(5, "CLI session %s: question skipped, no input", st->sessionName);
        return CLI_ENTER;
    }
    char* savedLine = st->line;
    int savedCapacity = st->lineCapacity;
    bool echoWasOn = st->flags & SF_ECHO;
    bool keep = st->flags & SF_KEEP_LINE;
    st->line = answer;
    st->lineCapacity = size;
    // SF_KEEP_LINE is cleared for this read only and restored after it.
    st->flags &= ~SF_KEEP_LINE;
    CLI_EXT_LocalEcho(session, echo);
    int rc = CLI_EXT_ReadCmd(session, 0);
    if (typed) *typed = st->lineLength;
    st->line = savedLine;
    st->lineCapacity = savedCapacity;
    st->lineLength = 0;
    st->cursor = 0;
    st->controlAt = 0;
    if (keep) st->flags |= SF_KEEP_LINE;
    CLI_EXT_LocalEcho(session, echoWasOn ? 1 : 0);
    return rc;
}

int CLI_CMD_Clear(CliSession* session) {
    // Goes through the accounted writer: the four bytes add 4 to cursor, but the ESC stops them
    // from moving the column.
    CLI_EXT_WriteStr(session, "\033[2J");
    return 0;
}

bool qelCliConfirm(CliSession* session, const char* question) {
    CLI_EXT_WriteStr(session, question);
    // The two-byte answer holds at most one character and its NUL. Only a lone lowercase "y"
    // confirms. A session without input answers empty, which is false.
    char answer[2] = {};
    int typed = 0;
    CLI_EXT_Gets(session, answer, sizeof answer, &typed, 1);
    return std::strcmp(answer, "y") == 0;
}
