// Completion of the word under the cursor, the possibilities list, and the
// display of command syntax and of the command tree.
#include <cstdio>
#include <cstring>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"

namespace {

// Yields the parse work of the session's working level, or null when there is no working level;
// every caller below treats null as "no tokens".
ParseWork* work_of(CliSession* s) {
    CmdLevel* l = CLI_DB_WorkingLevel(s);
    return l ? l->parseWork : nullptr;
}

// Any width of zero or less falls back to 80 columns, so the layout arithmetic in
// list_possibilities never divides or wraps against a zero width.
int screen_width(CliSession* s) { return s->state->screenWidth > 0 ? s->state->screenWidth : 80; }

// The token that ends at or holds the position just before the cursor.
const CmdToken* token_at_cursor(CliSession* s) {
    // The search runs from the last token backwards and also accepts a cursor sitting just past a
    // token's end. For "show ip" with the cursor at column 7, "ip" (column 5, length 2) is found
    // before "show".
    ParseWork* pw = work_of(s);
    if (!pw) return nullptr;
    int c = s->state->cursor;
    for (int i = pw->tokenCount - 1; i >= 0; --i) {
        const CmdToken& t = pw->tokens[i];
        if (c >= t.column && c <= t.column + t.length) return &t;
    }
    return nullptr;
}

// Counts only the characters between the token's start and the cursor, so a cursor inside a word
// gives a partial count. A token at column 5 with the cursor at 8 gives 3, and no token gives 0.
int typed_length(CliSession* s) {
    const CmdToken* t = token_at_cursor(s);
    if (!t) return 0;
    return s->state->cursor - t->column;
}

// Inserts what follows the first typed characters of word, plus an optional space. For "interface"
// with 3 typed, "erface " is inserted. The buffer is passed by length and is not terminated, and
// at most 99 bytes go in.
void insert_beyond(CliSession* s, const char* word, int typed, bool space) {
    char buf[100];
    int n = 0;
    for (const char* p = word + typed; *p && n < 99; ++p) buf[n++] = *p;
    if (space && n < 99) buf[n++] = ' ';
    if (n > 0) CLI_EXT_InsertText(s, buf, n);
}

// Inserts the common beginning of the possibilities and lists them.
void list_possibilities(CliSession* s) {
    // The possibilities array is read up to its first null entry; an empty list still ends the
    // line so the redraw that follows starts on a fresh row.
    CliSessionState* st = s->state;
    const char* first = st->possibilities[0];
    if (!first) {
        CLI_EXT_WriteStr(s, "\r\n");
        return;
    }
    // The common prefix starts as the whole first word and shrinks against each entry. For "show"
    // and "shutdown" it ends at 2 ("sh").
    std::size_t common = std::strlen(first);
    for (const char* p : st->possibilities) {
        if (!p) break;
        std::size_t i = 0;
        while (i < common && p[i] == first[i]) ++i;
        common = i;
    }
    int typed = typed_length(s);
    // Text is inserted only when the shared prefix is longer than what is typed. With "s" typed
    // and "sh" common, only "h" goes in, and the copy is clipped to the line buffer.
    if (static_cast<int>(common) > typed) {
        char buf[CLI_LINE_CAPACITY];
        std::size_t n = common - static_cast<std::size_t>(typed);
        if (n >= sizeof buf) n = sizeof buf - 1;
        std::memcpy(buf, first + typed, n);
        CLI_EXT_InsertText(s, buf, static_cast<int>(n));
    }
    CLI_EXT_WriteStr(s, "\r\n");
    // Words are laid out in 20-column cells. A word wraps to a new line only if the line already
    // holds something and the word would pass the width. A line that the padding fills up to the
    // width is ended at once.
    int width = screen_width(s);
    int col = 0;
    for (const char* p : st->possibilities) {
        if (!p) break;
        int len = static_cast<int>(std::strlen(p));
        if (col > 0 && col + len > width) {
            CLI_EXT_WriteStr(s, "\r\n");
            col = 0;
        }
        CLI_EXT_WriteStr(s, p);
        col += len;
        // Next cell boundary: a 7-letter word at column 0 pads to 20, and a word of exactly 20
        // letters pads on to 40.
        int next = (col / 20 + 1) * 20;
        while (col < next) {
            if (col >= width) break;
            CLI_EXT_Write(s, " ", 1);
            ++col;
        }
        if (col >= width) {
            CLI_EXT_WriteStr(s, "\r\n");
            col = 0;
        }
    }
    // The last line is ended only if something was written on it, so no blank line is left before
    // the redraw.
    if (col > 0) CLI_EXT_WriteStr(s, "\r\n");
}

// The three ambiguity codes, which lead to a list of candidates rather than to an error.
bool ambiguous(int rc) {
    return rc == CLI_ERR_AMBIG_COMMAND || rc == CLI_ERR_AMBIG_PARAM || rc == CLI_ERR_AMBIG_DATA;
}

// The cursor is read before the input is redrawn and set back afterwards, so the caret returns to
// the spot where the user was editing.
void show_again(CliSession* s) {
    int cursor = s->state->cursor;
    CLI_DB_ShowInput(s);
    CLI_EXT_SetCursor(s, cursor);
}

}  // namespace

// A parse error returns before anything is shown. The parameterize result is ignored, so
// candidates already collected during it are still listed. New candidates are added only when the
// line holds exactly one token.
int CLI_DB_Possibilities(CliSession* session) {
    CLI_EXT_OutputReset(session);
    int rc = CLI_DB_ParseCmdString(session);
    if (rc) return rc;
    CLI_DB_Parameterize(session);
    ParseWork* pw = work_of(session);
    CliSessionState* st = session->state;
    if (pw && pw->tokenCount == 1) {
        const CmdToken& t = pw->tokens[0];
        const CmdNode* mode = st->modeNode;
        // The command the single token already resolved to is left out of the mode's candidates.
        const CmdNode* matched = t.kind == TOK_COMMAND ? static_cast<const CmdNode*>(t.object) : nullptr;
        for (int i = 0; mode && i < mode->childCount; ++i) {
            const CmdNode* c = &mode->children[i];
            // strncmp over the typed length makes this a prefix match: "sh" offers both "show" and
            // "shutdown".
            if ((c->flags & CMD_GLOBAL) || c == matched || !c->keyword) continue;
            if (!CLI_ACCESS_Allowed(c->access, session->access)) continue;
            if (std::strncmp(c->keyword, t.text, t.length) == 0) CLI_DB_AddPossibility(session, c->keyword);
        }
        // A command the session may not run is never offered (as the parser
        // and help do).
        const CmdNode* root = CLI_DB_GetRootNode();
        // Global commands hang off the root and are offered in every mode under the same access
        // and prefix tests.
        for (int i = 0; i < root->childCount; ++i) {
            const CmdNode* c = &root->children[i];
            if ((c->flags & CMD_GLOBAL) && CLI_ACCESS_Allowed(c->access, session->access) &&
                std::strncmp(c->keyword, t.text, t.length) == 0)
                CLI_DB_AddPossibility(session, c->keyword);
        }
    }
    list_possibilities(session);
    return 0;
}

// With insert set, completion goes inline; otherwise the full word is printed on its own line. At
// the line's start or after a space there is no word to complete: a space key is typed through and
// CLI_NO_RESULT is returned.
int CLI_DB_ExpandToken(CliSession* session, int insert, int key) {
    CLI_EXT_OutputReset(session);
    if (insert) {
        int prior = CLI_EXT_GetPriorChar(session);
        if (prior == 0 || prior == ' ') {
            if (key == ' ') CLI_EXT_InsertText(session, " ", 1);
            return CLI_NO_RESULT;
        }
    }
    int rc = CLI_DB_ParseCmdString(session);
    if (rc) return rc;
    rc = CLI_DB_Parameterize(session);
    // An ambiguous word lists its candidates, redraws the line and passes the ambiguity code up.
    if (ambiguous(rc)) {
        list_possibilities(session);
        show_again(session);
        return rc;
    }
    // The full word depends on the token kind: a command's keyword, a parameter or flag name, or
    // for enum and list values the choice CLI_DB_FullEnum finds for the typed text.
    const CmdToken* t = token_at_cursor(session);
    const char* full = nullptr;
    if (t) {
        if (t->kind == TOK_COMMAND) {
            full = static_cast<const CmdNode*>(t->object)->keyword;
        } else if (t->kind == TOK_PARAM_NAME || t->kind == TOK_FLAG) {
            full = static_cast<const ParamNode*>(t->object)->name;
        } else if (t->kind == TOK_VALUE) {
            auto* p = static_cast<const ParamNode*>(t->object);
            if (p->type == DT_ENUM || p->type == DT_LIST) full = CLI_DB_FullEnum(p, t->text);
        }
    }
    if (full) {
        if (insert) {
            // Only the untyped rest is added, plus a space: "int" of "interface" becomes
            // "interface ".
            insert_beyond(session, full, typed_length(session), true);
        } else {
            CLI_EXT_WriteStr(session, "\r\n");
            CLI_EXT_WriteStr(session, full);
            CLI_EXT_WriteStr(session, "\r\n");
            show_again(session);
        }
        return 0;
    }
    // An error with no completion: with nothing before the cursor the argument is reported
    // missing.
    if (rc) {
        if (CLI_EXT_GetPriorChar(session) == 0) return CLI_ERR_MISSING_ARG;
        // A space behind a word that fits nothing is typed: the words stay
        // apart, and Enter reports the word.
        if (insert && key == ' ') {
            CLI_EXT_InsertText(session, " ", 1);
            return 0;
        }
        // Other words that fit nothing show whatever possibilities were collected, and printing is
        // enabled before the line is redrawn.
        list_possibilities(session);
        CLI_EXT_EnablePrint(session, 1);
        show_again(session);
        return 0;
    }
    // A complete, error-free word in insert mode gets a space whatever key was pressed.
    if (insert) {
        CLI_EXT_InsertText(session, " ", 1);
        return 0;
    }
    CLI_EXT_WriteStr(session, "\r\n");
    show_again(session);
    return 0;
}

// Enum choices are joined by " | ". For lists, the all-ones mask makes CONVERT_ListText print
// every single-bit entry.
void CLI_DB_PrintType(CliSession* session, const ParamNode* param) {
    const ParamInfo* info = param->info;
    // Every choice is listed, however many there are.
    if (param->type == DT_ENUM && info) {
        CLI_EXT_WriteStr(session, CONVERT_EnumText(info, " | ").c_str());
        return;
    }
    if (param->type == DT_LIST && info) {
        CLI_EXT_WriteStr(session, CONVERT_ListText(0xFFFFFFFFu, info).c_str());
        return;
    }
    char buf[128] = "";
    if (param->type == DT_INT) {
        char lo[40] = "", hi[40] = "";
        const ParamInfo* d = CONVERT_TypeToInfo(DT_INT);
        // The lambda skips the two-character key and copies up to 39 characters, stopping at a
        // space or the end of the text.
        auto get = [](const char* c, const char* key, char* out) {
            const char* p = c ? std::strstr(c, key) : nullptr;
            if (!p) return false;
            p += 2;
            int n = 0;
            while (p[n] && p[n] != ' ' && n < 39) ++n;
            std::memcpy(out, p, static_cast<std::size_t>(n));
            out[n] = '\0';
            return true;
        };
        const char* c = info ? info->constraint : nullptr;
        // Each bound falls back to the DT_INT defaults on its own: constraint "L=5" prints "5 -
        // 2147483647", and "L=1 U=10" prints "1 - 10".
        if (!get(c, "L=", lo)) get(d->constraint, "L=", lo);
        if (!get(c, "U=", hi)) get(d->constraint, "U=", hi);
        std::snprintf(buf, sizeof buf, "%s - %s", lo, hi);
    } else {
        const char* name = CONVERT_GetDTName(param->type);
        std::snprintf(buf, sizeof buf, "%s", name ? name : "");
    }
    CLI_EXT_WriteStr(session, buf);
}

// A named DT_ABSOLUTE parameter prints as its bare name. Other named parameters show their type in
// angles, so an optional int "vlan" with L=1 U=4094 prints "[vlan <1 - 4094>] ".
void CLI_DB_PrintParam(CliSession* session, const ParamNode* param, int optional) {
    if (optional) CLI_EXT_WriteStr(session, "[");
    bool named = !(param->flags & PARAM_POSITIONAL);
    if (named) {
        CLI_EXT_WriteStr(session, param->name);
        if (param->type == DT_ABSOLUTE) {
            if (optional) CLI_EXT_WriteStr(session, "]");
            CLI_EXT_WriteStr(session, " ");
            return;
        }
        CLI_EXT_WriteStr(session, " ");
    }
    if (param->type != DT_ABSOLUTE) {
        CLI_EXT_WriteStr(session, "<");
        // A positional parameter shows its own name, except for enums and lists, whose choices say
        // more.
        if (!named && param->type != DT_ENUM && param->type != DT_LIST) CLI_EXT_WriteStr(session, param->name);
        else CLI_DB_PrintType(session, param);
        CLI_EXT_WriteStr(session, ">");
    }
    if (optional) CLI_EXT_WriteStr(session, "]");
    CLI_EXT_WriteStr(session, " ");
}

// A node without handlers prints just its keyword, with no trailing space. Otherwise only the
// first handler's parameters are shown, and indentColumn is set to the current column for the call
// and restored afterwards.
void CLI_DB_ShowCommand(CliSession* session, const CmdNode* node) {
    if (!node) return;
    if (!node->handlerCount) {
        CLI_EXT_WriteStr(session, node->keyword);
        return;
    }
    CLI_EXT_WriteStr(session, node->keyword);
    CLI_EXT_WriteStr(session, " ");
    CliOutputControl& oc = session->state->output;
    int savedIndent = oc.indentColumn;
    oc.indentColumn = session->state->column;
    const HandlerEntry* h = &node->handlers[0];
    // Two passes: named parameters first, positional ones second, each pass in handler order.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t k = 0; k < h->paramCount; ++k) {
            const ParamNode* p = nullptr;
            // Handler parameters are found among the node's by id. An id with no match is skipped,
            // and a parameter lacking HPARAM_REQUIRED is printed as optional.
            for (int i = 0; i < node->paramCount; ++i)
                if (node->params[i].id == h->params[k].id) p = &node->params[i];
            if (!p) continue;
            bool positional = p->flags & PARAM_POSITIONAL;
            if (positional != (pass == 1)) continue;
            CLI_DB_PrintParam(session, p, !(h->params[k].flags & HPARAM_REQUIRED));
        }
    }
    oc.indentColumn = savedIndent;
}

// A node the session may not see hides its whole subtree and still returns 0. A node without a
// keyword, such as the root, prints nothing but still walks its children.
int CLI_DB_ShowTree(CliSession* session, const CmdNode* node, int depth, std::uint32_t branches, int syntax) {
    if (!node || !CLI_ACCESS_Allowed(node->access, session->access)) return 0;
    if (node->keyword) {
        // Bit level-1 of branches is set while an ancestor at that level still has siblings below,
        // and it draws "|   ". Depth 2 with branches 1 prints "|   |-- name".
        for (int level = 1; level < depth; ++level)
            CLI_EXT_WriteStr(session, (branches & (1u << (level - 1))) ? "|   " : "    ");
        if (depth >= 1) CLI_EXT_WriteStr(session, "|-- ");
        int rc;
        if (syntax) {
            CliOutputControl& oc = session->state->output;
            int saved = oc.indentColumn;
            CLI_DB_ShowCommand(session, node);
            oc.indentColumn = saved;
            rc = CLI_EXT_WriteStr(session, "\r\n");
        } else {
            rc = CLI_EXT_WriteStrLine(session, node->keyword);
        }
        // A failing write stops the whole walk, and its code is passed up through every level.
        if (rc) return rc;
    }
    for (int i = 0; i < node->childCount; ++i) {
        // Every child except the last sets bit depth, so its descendants keep drawing the vertical
        // line.
        std::uint32_t b = (i + 1 < node->childCount) ? (branches | (1u << depth)) : branches;
        int rc = CLI_DB_ShowTree(session, &node->children[i], depth + 1, b, syntax);
        if (rc) return rc;
    }
    return 0;
}
