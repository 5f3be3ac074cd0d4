// The line editor: keys become edits of the session's line buffer, and the
// terminal follows through cursor-motion escape sequences.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "system/syslog.h"

namespace {

// Any byte other than space, tab, CR, LF or NUL counts as part of a word, punctuation included, so
// every word motion and word deletion stops only at whitespace.
bool is_word(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0'; }

// A width that was never set (zero or negative) falls back to 80 columns, which also keeps the
// division and modulo in position from dividing by zero.
int screen_width(const CliSessionState* st) { return st->screenWidth > 0 ? st->screenWidth : 80; }

// Maps a line index to a screen cell, with the prompt taking the first cells; rows count from the
// prompt's row. With promptLength 10, width 80 and index 75, the offset 85 gives row 1, column 5.
void position(const CliSessionState* st, int index, int* col, int* row) {
    int w = screen_width(st);
    int c = st->promptLength + index;
    *row = c / w;
    *col = c % w;
}

// Limits an index to 0..lineLength; lineLength itself is allowed so the cursor can sit just after
// the last character.
int clamp_index(const CliSessionState* st, int index) {
    if (index < 0) return 0;
    if (index > st->lineLength) return st->lineLength;
    return index;
}

// Moves the terminal cursor (when echoing) and sets the cursor index.
void move_to(CliSession* s, int index) {
    CLI_EXT_SetCursor(s, index);
    // Set here as well because CLI_EXT_SetCursor returns without touching the index when echo is
    // off.
    s->state->cursor = static_cast<std::int16_t>(clamp_index(s->state, index));
}

void clear_line(CliSessionState* st) {
    st->lineLength = 0;
    st->cursor = 0;
    st->controlAt = 0;
    // The whole buffer is zeroed, not just the used part, so the text stays NUL-terminated however
    // later edits leave it; controlAt 0 means no join point is recorded.
    if (st->line && st->lineCapacity > 0) std::memset(st->line, 0, static_cast<std::size_t>(st->lineCapacity));
}

// Drops the last character and assumes the cursor is at the end of a non-empty line, which
// backspace checks first. controlAt holds a join index plus one, so it is pulled back to at most
// lineLength+1, the new end.
void remove_last(CliSessionState* st) {
    --st->lineLength;
    st->line[st->lineLength] = '\0';
    st->cursor = st->lineLength;
    if (st->controlAt > st->lineLength + 1) st->controlAt = static_cast<std::int16_t>(st->lineLength + 1);
}

// A control byte typed with text before the cursor: the words either side
// of it run together in the line.
void control_dropped(CliSessionState* st) {
    // Stores the join as cursor+1, so 0 can mean none, only when text precedes the cursor, and
    // keeps the earliest one: with controlAt 6, cursor 2 makes it 3, while cursor 7 leaves it at
    // 6.
    if (st->cursor > 0 && (st->controlAt == 0 || st->cursor + 1 < st->controlAt))
        st->controlAt = static_cast<std::int16_t>(st->cursor + 1);
}

// Sends a BEL byte straight to the terminal when completion or help reports a failure.
void bell(CliSession* s) { CLI_EXT_Put(s, "\a", 1); }

void word_back(CliSession* s) {
    CliSessionState* st = s->state;
    const char* l = st->line;
    int p = st->cursor;
    // With the cursor at 0 or 1, the start of the line is the only word start behind it.
    if (p < 2) {
        move_to(s, 0);
        return;
    }
    while (p > 0 && is_word(l[p - 1])) --p;
    while (p > 0 && !is_word(l[p - 1])) --p;
    while (p > 0 && is_word(l[p - 1])) --p;
    // The three scans skip the rest of the current word, the gap before it and then the previous
    // word. In "ab cd" with the cursor at 4 (on 'd'), p goes 4→3, then to 2, then to 0, so the
    // cursor lands at the start of "ab" rather than of "cd".
    move_to(s, p);
}

void delete_word_forward(CliSession* s) {
    CliSessionState* st = s->state;
    int e = st->cursor;
    // Does nothing at the line end or when the cursor is on whitespace; otherwise the scan finds
    // the end of the current word.
    if (e >= st->lineLength || !is_word(st->line[e])) return;
    while (e < st->lineLength && is_word(st->line[e])) ++e;
    // Deletes from the cursor to the end of the word and leaves the whitespace that follows it.
    CLI_EXT_DeleteText(s, st->cursor, e - st->cursor);
}

void delete_word_back(CliSession* s) {
    CliSessionState* st = s->state;
    if (st->cursor <= 0) return;
    // The scan starts one byte before the cursor, so that byte is deleted even when it is
    // whitespace, and then the word ending there goes with it. In "ab cd", cursor 5 deletes "cd"
    // and cursor 3 deletes "ab ".
    int start = st->cursor - 1;
    while (start > 0 && is_word(st->line[start - 1])) --start;
    CLI_EXT_DeleteText(s, start, st->cursor - start);
}

void backspace(CliSession* s) {
    CliSessionState* st = s->state;
    if (st->cursor <= 0) return;
    bool atEnd = st->cursor == st->lineLength;
    // Without echo there is nothing on screen to erase, so at the end of the line only the buffer
    // shrinks.
    if (!(st->flags & SF_ECHO) && atEnd) {
        remove_last(st);
    } else if (st->sessionType == CLI_SESSION_TELNET && atEnd && st->column > 0) {
        // A telnet session at the end of the line, with a column to back over, erases the last
        // cell with backspace, space, backspace and keeps the column count in step instead of
        // sending cursor-motion sequences.
        --st->column;
        CLI_EXT_PutStr(s, "\b \b");
        remove_last(st);
    } else {
        // In any other case the cursor steps left and the character now under it is deleted, which
        // shifts the tail and redraws it.
        move_to(s, st->cursor - 1);
        CLI_EXT_DeleteChar(s);
    }
}

void transpose(CliSession* s) {
    CliSessionState* st = s->state;
    int c = st->cursor;
    // There must be a character on each side of the cursor, so nothing happens at the start or at
    // the end of the line.
    if (c <= 0 || c >= st->lineLength) return;
    char t = st->line[c - 1];
    st->line[c - 1] = st->line[c];
    st->line[c] = t;
    // Rewrites the two swapped cells starting one before the cursor; Redraw returns the cursor to
    // that start, so with cursor 3 cells 2 and 3 are redrawn and the cursor ends at 2.
    CLI_EXT_Redraw(s, -1, 2);
}

// Scans the text before the cursor for an open quote. A quote of the other kind inside an open one
// is ordinary text, so in say "it's the double quote is still open.
bool quote_open(const CliSessionState* st) {
    char q = 0;
    for (int i = 0; i < st->cursor; ++i) {
        char c = st->line[i];
        if (!q && (c == '"' || c == '\'')) q = c;
        else if (q && c == q) q = 0;
    }
    return q != 0;
}

// The escape sequences that name an editing key: the byte after ESC, the
// parameter bytes and the final byte, and the key each stands for.
struct EscKey {
    // '[' or 'O', the same intro byte that CLI_EXT_KeyStep records.
    char intro;
    // The parameter bytes between the intro and the final byte; most entries have none.
    std::string_view params;
    char final;
    // The code handed to ordinary_key, which reuses the codes of control keys with the same
    // effect.
    unsigned char key;
};

// A lookup must match all three parts. ESC [ A and ESC O A both give 16, which ordinary_key
// handles as a history step back, and ESC [ 3 ~ gives 4, the delete-at-cursor key.
constexpr EscKey kEscKeys[] = {
    // the arrows: up, down, right, left (also in the terminal's application mode)
    {'[', "", 'A', 16}, {'[', "", 'B', 14}, {'[', "", 'C', 6}, {'[', "", 'D', 2},
    {'O', "", 'A', 16}, {'O', "", 'B', 14}, {'O', "", 'C', 6}, {'O', "", 'D', 2},
    // Home, End and Delete
    {'[', "", 'H', 1}, {'[', "1", '~', 1}, {'[', "7", '~', 1}, {'O', "", 'H', 1},
    {'[', "", 'F', 5}, {'[', "4", '~', 5}, {'[', "8", '~', 5}, {'O', "", 'F', 5},
    {'[', "3", '~', 4},
};

// The key a complete sequence names; an unknown one is dropped.
int sequence_key(CliSessionState* st, unsigned char final) {
    const CliKeyReader& r = st->editorKeys;
    // The parameter bytes are not NUL-terminated, so the view is bounded by paramLength and "1"
    // and "11" compare as different.
    const std::string_view params(r.params, static_cast<std::size_t>(r.paramLength));
    for (const EscKey& e : kEscKeys)
        if (e.intro == r.intro && e.final == static_cast<char>(final) && e.params == params)
            return e.key;
    // An unknown sequence is discarded the same way as an unhandled control byte, so it can record
    // a join point at the cursor.
    control_dropped(st);
    return -1;
}

// Reads one byte in an escape state. Gives the key to handle, or -1 when the
// byte went into the sequence. A byte no sequence holds ends it and is
// handled as itself.
int escape_key(CliSessionState* st, unsigned char k) {
    switch (CLI_EXT_KeyStep(&st->editorKeys, k)) {
    // The reader was in none of the escape states, so the byte is handled as an ordinary key.
    case KEY_BYTE: return k;
    case KEY_TAKEN: return -1;
    case KEY_SEQUENCE: return sequence_key(st, k);
    // The parameter buffer filled up: the sequence is abandoned, and the byte that filled it was
    // already stored.
    case KEY_CUT: control_dropped(st); return -1;
    // A byte outside 0x20–0x7e cut the sequence short. The partial sequence counts as a dropped
    // control, and the byte itself, a CR for example, is still handled.
    case KEY_ENDED: control_dropped(st); return k;
    case KEY_AFTER_ESC:
        // A letter after a lone ESC is folded to lower case by adding 32 to A–Z and mapped to a
        // code above 127 that ordinary_key sends to the word commands; ESC b and ESC B both give
        // 226, which is word_back.
        switch ((k >= 'A' && k <= 'Z') ? k + 32 : k) {
        case 'b': return 226;
        case 'c': return 227;
        case 'd': return 228;
        case 'f': return 230;
        case 'l': return 236;
        // Any other byte after ESC drops the ESC and is handled as itself, so ESC x inserts x.
        default: control_dropped(st); return k;
        }
    }
    return k;
}

// One key in the normal state; 0 or a line result.
int ordinary_key(CliSession* s, unsigned char k, int mode) {
    CliSessionState* st = s->state;
    // In mode 1 the history, completion, help and prompt-reprint keys are active. In mode 0 they
    // do nothing, except '?', which is inserted as text.
    switch (k) {
    case 1: CLI_EXT_LineStart(s); return 0;
    case 2: CLI_EXT_MoveCursor(s, -1); return 0;
    case 3:
        // The line is abandoned: a newline, an emptied buffer and, in mode 1, a fresh prompt. The
        // return of 0 keeps the read going.
        CLI_EXT_Write(s, "\r\n", 2);
        clear_line(st);
        if (mode == 1) CLI_TASK_PrintPrompt(s);
        return 0;
    case 4: CLI_EXT_DeleteChar(s); return 0;
    case 5: CLI_EXT_LineEnd(s); return 0;
    case 6: CLI_EXT_MoveCursor(s, 1); return 0;
    case 8:
    case 127:  // DEL: what most terminals send for the Backspace key
        backspace(s);
        return 0;
    case 9:
    case 32:
        // Tab and space go to CLI_DB_ExpandToken with the key itself, only in mode 1; a nonzero
        // result rings the bell.
        if (mode == 1 && CLI_DB_ExpandToken(s, 1, k) != 0) bell(s);
        return 0;
    // Deletes from the cursor to the end of the line.
    case 11: CLI_EXT_DeleteText(s, st->cursor, st->lineLength - st->cursor); return 0;
    case 12:
        CLI_CMD_Clear(s);
        {
            // The index is saved before the input is reprinted so the cursor can be put back at
            // the same place in the line.
            int cursor = st->cursor;
            CLI_DB_ShowInput(s);
            move_to(s, cursor);
        }
        return 0;
    // Ends the read with CLI_ENTER and leaves the buffer intact for the caller.
    case 13: CLI_EXT_Write(s, "\r\n", 2); return CLI_ENTER;
    case 14:
        // Key 14, which the down-arrow sequences also produce, steps history forward; key 16 (up
        // arrow) steps it back.
        if (mode == 1) CLI_HIST_Scroll(s, 1);
        return 0;
    case 16:
        if (mode == 1) CLI_HIST_Scroll(s, -1);
        return 0;
    case 20: transpose(s); return 0;
    // Deletes from the start of the line up to the cursor.
    case 21: CLI_EXT_DeleteText(s, 0, st->cursor); return 0;
    case 23: delete_word_back(s); return 0;
    case 26:
        // Returns CLI_CTRL_Z after two newlines and leaves the line buffer as it is.
        CLI_EXT_Write(s, "\r\n\r\n", 4);
        return CLI_CTRL_Z;
    // Starts the escape reader; the following bytes go through escape_key until the sequence
    // resolves.
    case 27: st->editorKeys.state = ED_ESC; return 0;
    case '?':
        // Inside an open quote, or in mode 0, '?' is plain text. Otherwise it asks for help on the
        // line so far and returns CLI_HELP_SHOWN even when the lookup fails and rings the bell.
        if (mode == 0 || quote_open(st)) {
            CLI_EXT_InsertText(s, "?", 1);
            return 0;
        }
        if (CLI_HELP_RetrieveHelp(s, nullptr, 1) != 0) bell(s);
        return CLI_HELP_SHOWN;
    // Codes 226 and above come only from escape_key's ESC-letter mapping.
    case 226: word_back(s); return 0;
    case 227: CLI_EXT_WordChangeCase(s, 1); return 0;
    case 228: delete_word_forward(s); return 0;
    case 230: CLI_EXT_WordNext(s); return 0;
    case 236: CLI_EXT_WordChangeCase(s, 0); return 0;
    default:
        // Any byte of 32 or more not matched above, 128–255 included, is inserted. Any other
        // control byte is dropped and may record a join point.
        if (k >= 32) {
            char c = static_cast<char>(k);
            CLI_EXT_InsertText(s, &c, 1);
        } else {
            control_dropped(st);
        }
        return 0;
    }
}

}  // namespace

CliKeyStep CLI_EXT_KeyStep(CliKeyReader* r, unsigned char k) {
    const std::int32_t state = r->state;
    // The state goes back to normal first, so every return that sets no new state ends the
    // sequence.
    r->state = ED_NORMAL;
    if (state == ED_ESC) {
        // Only '[' or 'O' opens a multi-byte sequence; any other byte after ESC is reported with
        // the reader already back to normal.
        if (k != '[' && k != 'O') return KEY_AFTER_ESC;
        r->state = k == '[' ? ED_CSI : ED_SS3;
        r->intro = static_cast<char>(k);
        r->paramLength = 0;
        return KEY_TAKEN;
    }
    // Not inside a sequence, so the byte is ordinary.
    if (state != ED_CSI && state != ED_CSI_PARAMS && state != ED_SS3) return KEY_BYTE;
    // A control byte or a byte above 0x7e cannot belong to a sequence and ends it.
    if (k < 0x20 || k > 0x7e) return KEY_ENDED;
    // After ESC O any printable byte is final. After ESC [, bytes 0x40–0x7e are final and
    // 0x20–0x3f are parameters.
    if (state == ED_SS3 || k >= 0x40) return KEY_SEQUENCE;
    r->params[r->paramLength++] = static_cast<char>(k);
    // Parameters stop once ESC, the intro and the parameters reach CLI_ESC_SEQ_MAX; the byte that
    // reached the limit stays stored, but the reader returns to normal.
    if (2 + r->paramLength >= CLI_ESC_SEQ_MAX) return KEY_CUT;
    r->state = ED_CSI_PARAMS;
    return KEY_TAKEN;
}

void CLI_EXT_CommandLineInit(CliSession* session) {
    CliSessionState* st = session->state;
    // SF_KEEP_LINE keeps the buffer for a single read: the flag is cleared and the line is left as
    // it is.
    if (st->flags & SF_KEEP_LINE) {
        st->flags &= ~SF_KEEP_LINE;
        return;
    }
    clear_line(st);
}

void CLI_EXT_LocalEcho(CliSession* session, int on) {
    if (on) session->state->flags |= SF_ECHO;
    else session->state->flags &= ~SF_ECHO;
}

int CLI_EXT_ParseInput(CliSession* session, const unsigned char* keys, int count, int mode) {
    CliSessionState* st = session->state;
    for (int i = 0; i < count; ++i) {
        // While the escape reader is active, each byte goes through escape_key, which turns it
        // into a key, absorbs it, or passes it through.
        const int k = st->editorKeys.state == ED_NORMAL ? keys[i] : escape_key(st, keys[i]);
        if (k < 0) continue;  // taken into an escape sequence
        int rc = ordinary_key(session, static_cast<unsigned char>(k), mode);
        // The first nonzero result stops parsing, and any bytes after it in keys are not handled.
        if (rc) return rc;
    }
    return 0;
}

int CLI_EXT_ReadCmd(CliSession* session, int mode) {
    CliSessionState* st = session->state;
    CLI_EXT_CommandLineInit(session);
    if (!st->recv) {
        // No input at all (a script session): the question is skipped and
        // its answer is empty.
        clear_line(st);
        qelSyslog(5, "CLI session %s: input skipped, no input", st->sessionName);
        return CLI_ENTER;
    }
    CLI_EXT_OutputReset(session);
    // SF_READING marks the session as waiting for input for the whole loop and is cleared on every
    // way out.
    st->flags |= SF_READING;
    // A session that still has no user name 30 seconds after login counts as an expired login.
    auto loginExpired = [&] {
        return st->userName[0] == '\0' && Posix_GetSecs() - session->loginSec >= 30;
    };
    int rc = 0;
    for (;;) {
        // SF_KILL ends the read with 0 and leaves the line as it stands.
        if (st->flags & SF_KILL) {
            rc = 0;
            break;
        }
        unsigned char key = 0;
        // recv supplies one byte per call; any nonzero result ends the read and is returned.
        rc = st->recv(session, &key);
        if (rc) {
            if (rc == CLI_ERR_RECV) {
                // A failed receive never hands on what was typed: the line is
                // dropped and the session ends.
                clear_line(st);
                st->flags |= SF_KILL;
            }
            break;
        }
        // Checked after each byte, so an expired login stops the read even while keys keep
        // arriving.
        if (loginExpired()) {
            rc = CLI_ERR_LOGIN_NOLINE;
            break;
        }
        rc = CLI_EXT_ParseInput(session, &key, 1, mode);
        if (rc) break;
    }
    // Checked again after the loop, so a read that ended with Enter or a receive error still
    // reports the expired login.
    if (loginExpired()) rc = CLI_ERR_LOGIN_NOLINE;
    st->flags &= ~SF_READING;
    return rc;
}

void CLI_EXT_InsertText(CliSession* session, const char* text, int count) {
    CliSessionState* st = session->state;
    // There must be room for the text plus the NUL: with capacity 256 and 250 bytes used, up to 5
    // fit, and a 6-byte insert is refused whole without notice.
    if (!text || count <= 0 || st->lineLength + count >= st->lineCapacity) return;
    int cur = st->cursor, len = st->lineLength;
    // A join point after the cursor shifts right with the inserted text; one at or before the
    // cursor stays put.
    if (cur + 1 < st->controlAt) st->controlAt = static_cast<std::int16_t>(st->controlAt + count);
    // Appending at the end only writes the new bytes, and the terminal cursor advances with them,
    // so the index is set to the end without any motion sequence.
    if (cur >= len) {
        std::memcpy(st->line + len, text, static_cast<std::size_t>(count));
        st->line[len + count] = '\0';
        st->lineLength = static_cast<std::int16_t>(len + count);
        CLI_EXT_Write(session, st->line + len, count);
        st->cursor = st->lineLength;
        return;
    }
    // Mid-line, the tail moves right by count together with its NUL, then everything from the
    // insert point to the end is written out.
    std::memmove(st->line + cur + count, st->line + cur, static_cast<std::size_t>(len - cur + 1));
    std::memcpy(st->line + cur, text, static_cast<std::size_t>(count));
    st->lineLength = static_cast<std::int16_t>(len + count);
    CLI_EXT_Write(session, st->line + cur, len + count - cur);
    // Writing the tail leaves the terminal cursor at the line end. With echo, the index is set
    // there first so move_to works out the motion back from the right place.
    if (st->flags & SF_ECHO) st->cursor = st->lineLength;
    move_to(session, cur + count);
}

// Deletes the character under the cursor; at the line end nothing happens.
void CLI_EXT_DeleteChar(CliSession* session) {
    CliSessionState* st = session->state;
    if (st->cursor < st->lineLength) CLI_EXT_DeleteText(session, st->cursor, 1);
}

void CLI_EXT_DeleteText(CliSession* session, int position, int count) {
    CliSessionState* st = session->state;
    // Starts out of range and counts of zero or less are ignored. A count running past the end is
    // trimmed, so deleting 10 at position 3 of an 8-byte line removes 5.
    if (count <= 0 || position < 0 || position >= st->lineLength) return;
    int old = st->lineLength;
    if (position + count > old) count = old - position;
    // A dropped control byte's place moves with the text deleted before it;
    // with no text left before it, nothing ran together.
    if (position + 1 < st->controlAt) {
        // joined is the join index, which lies after position here. Outside the span it moves left
        // by count; inside it, it moves to position. With join 6, deleting 2 at 1 gives 4, and
        // deleting 3 at 4 gives 4. With join 2, deleting 3 at 0 leaves 0, which clears it.
        const int joined = st->controlAt - 1;
        const int left = joined - position > count ? joined - count : position;
        st->controlAt = static_cast<std::int16_t>(left > 0 ? left + 1 : 0);
    }
    std::memmove(st->line + position, st->line + position + count,
                 static_cast<std::size_t>(old - position - count));
    // The vacated tail is filled with spaces so the write below blanks the old characters on
    // screen.
    std::memset(st->line + old - count, ' ', static_cast<std::size_t>(count));
    move_to(session, position);
    // Writes from position to the old end: the shifted text followed by count spaces over the
    // leftover cells.
    CLI_EXT_Write(session, st->line + position, old - position);
    if (st->flags & SF_ECHO) st->cursor = static_cast<std::int16_t>(old);
    move_to(session, position);
    // The buffer is cut only after the redraw; the spaces past the new NUL stay in the buffer.
    st->line[old - count] = '\0';
    st->lineLength = static_cast<std::int16_t>(old - count);
    st->cursor = static_cast<std::int16_t>(position);
}

int CLI_EXT_GetPriorChar(CliSession* session) {
    CliSessionState* st = session->state;
    // Gives the byte before the cursor as 0–255, or 0 when the line is empty or the cursor is at
    // its start.
    if (st->lineLength == 0 || st->cursor <= 0) return 0;
    return static_cast<unsigned char>(st->line[st->cursor - 1]);
}

void CLI_EXT_SetCursor(CliSession* session, int index) {
    CliSessionState* st = session->state;
    // Without echo nothing is drawn and the index is left alone; move_to sets it instead.
    if (!(st->flags & SF_ECHO)) return;
    int oc, orow, nc, nrow;
    // The starting cell comes from the stored cursor, so it must match where the terminal cursor
    // really is; callers that write text set it to the end of what they wrote first.
    position(st, st->cursor, &oc, &orow);
    int target = clamp_index(st, index);
    st->cursor = static_cast<std::int16_t>(target);
    position(st, target, &nc, &nrow);
    st->column = static_cast<std::int16_t>(nc);
    st->row = static_cast<std::int16_t>(nrow);
    char seq[16];
    // Moves are relative: columns with ESC[nD or ESC[nC, rows with ESC[nA or ESC[nB. With prompt 2
    // at width 80, going from index 76 to 78 moves from cell 78 to cell 80, row 0 to row 1, so
    // ESC[78D and ESC[1B are sent.
    int dx = nc - oc, dy = nrow - orow;
    if (dx < 0) {
        std::snprintf(seq, sizeof seq, "\033[%dD", -dx);
        CLI_EXT_PutStr(session, seq);
    } else if (dx > 0) {
        std::snprintf(seq, sizeof seq, "\033[%dC", dx);
        CLI_EXT_PutStr(session, seq);
    }
    if (dy < 0) {
        std::snprintf(seq, sizeof seq, "\033[%dA", -dy);
        CLI_EXT_PutStr(session, seq);
    } else if (dy > 0) {
        std::snprintf(seq, sizeof seq, "\033[%dB", dy);
        CLI_EXT_PutStr(session, seq);
    }
}

void CLI_EXT_MoveCursor(CliSession* session, int delta) {
    // The target is clamped inside SetCursor, so at either end of the line the cursor stays put.
    // Without echo the index does not move either, unlike with move_to.
    if (delta == 0 || !(session->state->flags & SF_ECHO)) return;
    CLI_EXT_SetCursor(session, session->state->cursor + delta);
}

void CLI_EXT_LineStart(CliSession* session) { CLI_EXT_SetCursor(session, 0); }
void CLI_EXT_LineEnd(CliSession* session) { CLI_EXT_SetCursor(session, session->state->lineLength); }

void CLI_EXT_EraseLine(CliSession* session) {
    CliSessionState* st = session->state;
    int len = st->lineLength;
    // The line is overwritten with spaces and written from index 0 to blank it on screen, then the
    // cursor returns to 0 and the buffer is emptied.
    std::memset(st->line, ' ', static_cast<std::size_t>(len));
    move_to(session, 0);
    CLI_EXT_Write(session, st->line, len);
    if (st->flags & SF_ECHO) st->cursor = static_cast<std::int16_t>(len);
    move_to(session, 0);
    clear_line(st);
}

void CLI_EXT_WordNext(CliSession* session) {
    CliSessionState* st = session->state;
    int p = st->cursor;
    while (p < st->lineLength && is_word(st->line[p])) ++p;
    // When the current word runs to the end of the line, the cursor stays where it was.
    if (p >= st->lineLength) return;
    while (p < st->lineLength && !is_word(st->line[p])) ++p;
    // The cursor lands on the first byte of the next word; with only whitespace left, it ends at
    // the line end.
    move_to(session, p);
}

void CLI_EXT_WordChangeCase(CliSession* session, int upper) {
    CliSessionState* st = session->state;
    int p = st->cursor;
    // Acts only when the cursor is on a word byte. From there to the end of the word, only ASCII
    // letters change.
    if (p >= st->lineLength || !is_word(st->line[p])) return;
    int e = p;
    for (; e < st->lineLength && is_word(st->line[e]); ++e) {
        char& c = st->line[e];
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    // Redraws the changed bytes from the cursor and returns the cursor to the start of the word
    // instead of moving past it.
    CLI_EXT_Redraw(session, 0, e - p);
}

int CLI_EXT_ControlJoin(const CliSessionState* st) {
    // Gives the join index, or -1 when none is recorded or the join is at the start or end of the
    // line: controlAt 4 on a 10-byte line gives 3.
    const int at = st->controlAt - 1;
    return at > 0 && at < st->lineLength ? at : -1;
}

void CLI_EXT_Redraw(CliSession* session, int delta, int count) {
    CliSessionState* st = session->state;
    if (count < 0) return;
    // Rewrites count bytes starting delta places from the cursor, then leaves the cursor at that
    // start.
    int target = clamp_index(st, st->cursor + delta);
    move_to(session, target);
    CLI_EXT_Write(session, st->line + target, count);
    if (st->flags & SF_ECHO) st->cursor = static_cast<std::int16_t>(target + count);
    move_to(session, target);
}
