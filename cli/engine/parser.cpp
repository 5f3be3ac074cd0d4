// The command-line parser: words, matching against the tree (exact before
// abbreviated, mode commands before global ones, keywords before values, one
// back-tracking step), and the levels' values with their completeness checks.
#include <algorithm>
#include <cstring>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"

namespace {

// An unquoted word equal to this string is not matched. It marks the next command as negated.
constexpr char kNegation[] = "kth";

ParseWork* work_of(CliSession* s) {
    CmdLevel* l = CLI_DB_WorkingLevel(s);
    // Null when the session has no working level.
    return l ? l->parseWork : nullptr;
}

// Strictly shorter prefixes only: "sh" against "show" is true, "show" against "show" is false, so
// exact matches are checked separately. An empty word is a proper prefix of any non-empty name.
bool is_proper_prefix(const char* word, const char* name) {
    if (!name || !word) return false;
    std::size_t lw = std::strlen(word), ln = std::strlen(name);
    return lw < ln && std::strncmp(word, name, lw) == 0;
}

bool equals(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Puts the error column just past the token.
void behind(CliSession* s, const CmdToken& t) { s->state->errorColumn = t.column + t.length; }

// True only when p lies inside the node's own params array, not in a parameter found on an earlier
// level.
bool own_param(const CmdNode* node, const ParamNode* p) {
    return node && p >= node->params && p < node->params + node->paramCount;
}

// The parameter with this id: the node's own first, then those of the
// nodes on the levels before.
const ParamNode* find_param(const CmdNode* node, const CmdLevel* level, std::uint32_t id) {
    if (node)
        for (int i = 0; i < node->paramCount; ++i)
            if (node->params[i].id == id) return &node->params[i];
    for (const CmdLevel* l = level ? level->previous : nullptr; l; l = l->previous)
        if (l->node)
            for (int i = 0; i < l->node->paramCount; ++i)
                if (l->node->params[i].id == id) return &l->node->params[i];
    return nullptr;
}

int check_value(CliSession* s, const ParamNode* p, const char* text, int report) {
    // Returns 0 when the text is valid for the parameter. report is passed on to CONVERT_Validate
    // only when the parameter has conversion info.
    if (p->info) return CONVERT_Validate(s, text, p->info, report);
    return CONVERT_Valid(text, p->type);
}

// Counts the enumeration entries that start with word. For example, "a" against "alpha" and "auto"
// gives 2, which the matcher reports as ambiguous.
int enum_prefix_count(const ParamNode* p, const char* word) {
    if (!p->info || !p->info->enumeration) return 0;
    int n = CONVERT_GetEnumCount(p->info), hits = 0;
    for (int i = 0; i < n; ++i)
        if (std::strncmp(p->info->enumeration[i].name, word, std::strlen(word)) == 0) ++hits;
    return hits;
}

// The entry an Enumerate word selects: exact first, then the single prefix.
const char* selected_enum(const ParamNode* p, const char* word) {
    if (!p->info || !p->info->enumeration) return word;
    int n = CONVERT_GetEnumCount(p->info);
    for (int i = 0; i < n; ++i)
        if (equals(p->info->enumeration[i].name, word)) return p->info->enumeration[i].name;
    const char* hit = CLI_DB_FullEnum(p, word);
    // Falls back to the word itself when no entry matches.
    return hit ? hit : word;
}

bool value_fits(CliSession* s, const ParamNode* p, const char* word, int abbreviate) {
    // A DT_ABSOLUTE parameter never takes a value word. A string parameter takes one only on the
    // abbreviating pass, so on the exact pass it cannot swallow a word that may still match a
    // keyword.
    if (p->type == DT_ABSOLUTE) return false;
    if (p->type == DT_STRING && !abbreviate) return false;
    return check_value(s, p, word, 0) == 0;
}

// Wraps the session, its state and the parse work for one pass. All parse progress lives in pw and
// st, not in the struct.
struct Parser {
    CliSession* s;
    CliSessionState* st;
    ParseWork* pw;

    CmdToken& tok(int i) { return pw->tokens[i]; }
    CmdLevel* current() { return CLI_DB_DeepestLevel(s); }

    // A parameter counts as bound if any token on this line points to it. It also counts if a
    // value stored on a level shallower than modeDepth already holds it.
    bool is_bound(const ParamNode* p) {
        for (int i = 0; i < pw->tokenCount; ++i) {
            const CmdToken& t = pw->tokens[i];
            if ((t.kind == TOK_PARAM_NAME || t.kind == TOK_FLAG || t.kind == TOK_VALUE) && t.object == p)
                return true;
        }
        for (CmdLevel* l = st->levels; l; l = l->next) {
            if (l->depth >= st->modeDepth) break;
            for (int i = 0; i < l->valueCount; ++i)
                if (l->values[i].param == p) return true;
        }
        return false;
    }

    bool globals_offered() const {
        // Global commands are offered until a command has matched, and again after a path command.
        return !(pw->flags & PW_NO_GLOBALS) || (pw->flags & PW_REMATCH_MODE);
    }

    const CmdNode* child_base() const {
        // Sets where the next keyword is searched. After a path command it is the mode node again.
        // After a mode command that closed the line, there is nothing. After any other command, it
        // is that command's children; before any command, the mode node.
        if (pw->flags & PW_REMATCH_MODE) return st->modeNode;
        if (pw->flags & PW_CLOSED) return nullptr;
        return (pw->flags & PW_COMMAND_MATCHED) ? pw->currentNode : st->modeNode;
    }

    bool visible(const CmdNode* c) const { return CLI_ACCESS_Allowed(c->access, s->access); }

    // Returns the first visible child with this exact keyword. globalsOnly limits the search to
    // CMD_GLOBAL children and is used for the root.
    const CmdNode* child_exact(const CmdNode* base, const char* word, bool globalsOnly) {
        if (!base) return nullptr;
        for (int i = 0; i < base->childCount; ++i) {
            const CmdNode* c = &base->children[i];
            if (globalsOnly && !(c->flags & CMD_GLOBAL)) continue;
            if (visible(c) && equals(c->keyword, word)) return c;
        }
        return nullptr;
    }

    // Every matching child is recorded as a possibility. found keeps the last one and is
    // meaningful only when the count is 1.
    int child_abbrev(const CmdNode* base, const char* word, bool globalsOnly, const CmdNode** found) {
        int count = 0;
        if (!base) return 0;
        for (int i = 0; i < base->childCount; ++i) {
            const CmdNode* c = &base->children[i];
            if (globalsOnly && !(c->flags & CMD_GLOBAL)) continue;
            if (visible(c) && is_proper_prefix(word, c->keyword)) {
                ++count;
                *found = c;
                CLI_DB_AddPossibility(s, c->keyword);
            }
        }
        return count;
    }

    // Returns 1 when the word is taken as a command. The second and later commands each get a new
    // level. A handler marked HANDLER_NEGATED requires the negation word before the command,
    // otherwise CLI_ERR_NEEDS_NO.
    int command_word(int i, const CmdNode* node) {
        CmdLevel* level = current();
        if (pw->flags & PW_COMMAND_MATCHED) {
            int rc = CLI_DB_AddLevel(s, 1, &level);
            if (rc) return rc;
        }
        const HandlerEntry* h = node->handlerCount > 0 ? &node->handlers[0] : nullptr;
        if (h && (h->flags & HANDLER_NEGATED) && !(pw->flags & PW_NEGATION)) {
            st->errorColumn = tok(i).column;
            return CLI_ERR_NEEDS_NO;
        }
        tok(i).kind = TOK_COMMAND;
        tok(i).object = node;
        level->node = node;
        level->handler = h;
        if (node->flags & CMD_GLOBAL) level->flags |= LVL_GLOBAL;
        // After a path command, the global scope is inherited from the level before.
        if ((pw->flags & PW_HAS_PATH) && level->previous) level->flags |= level->previous->flags & LVL_GLOBAL;
        if (pw->flags & PW_NEGATION) level->flags |= LVL_NEGATED;
        // Each command starts its own parameter positions and value count.
        pw->paramPos = -1;
        pw->levelValues = 0;
        st->executingNode = node;
        pw->flags |= PW_NO_GLOBALS | PW_COMMAND_MATCHED;
        pw->flags &= ~(PW_FIRST_TO_COME | PW_NEGATION | PW_REMATCH_MODE);
        pw->currentNode = node;
        // A path command reopens the search at the mode node. A mode command other than the
        // current mode closes the line to further keywords.
        if (node->flags & CMD_PATH) pw->flags |= PW_HAS_PATH | PW_REMATCH_MODE;
        else if ((node->flags & CMD_MODE) && node != st->modeNode) pw->flags |= PW_CLOSED;
        return 1;
    }

    // Returns 1 on success or a negative error. A DT_ABSOLUTE parameter is a flag word. A named
    // parameter also consumes the next word as its value, validated with reporting on. A
    // positional one moves paramPos to its handler position.
    int bind(int i, const ParamNode* p, int position) {
        // Fails once levelValues has reached CLI_MAX_VALUES.
        if (pw->levelValues > CLI_MAX_VALUES - 1) {
            behind(s, tok(i));
            return CLI_ERR_TOO_MANY;
        }
        if (p->type == DT_ABSOLUTE) {
            tok(i).kind = TOK_FLAG;
            tok(i).object = p;
        } else if (!(p->flags & PARAM_POSITIONAL)) {
            tok(i).kind = TOK_PARAM_NAME;
            tok(i).object = p;
            if (i + 1 >= pw->tokenCount) {
                // A name at the end of the line is accepted without a value only after a path
                // command.
                if (pw->flags & PW_HAS_PATH) return 1;
                behind(s, tok(i));
                return CLI_ERR_MISSING_DATA;
            }
            CmdToken& v = tok(i + 1);
            int rc = check_value(s, p, v.text, 1);
            if (rc) {
                behind(s, v);
                return rc;
            }
            v.kind = TOK_VALUE;
            v.object = p;
        } else {
            tok(i).kind = TOK_VALUE;
            tok(i).object = p;
            pw->paramPos = position;
        }
        ++pw->levelValues;
        ++pw->lineValues;
        return 1;
    }

    // Makes two passes over the handler's list from paramPos. The first matches the node's own
    // unbound named parameters by name; the second matches positional ones by value. Both stop at
    // the first unbound required positional. Returns 0 for no match, 1 for bound, or a negative
    // error.
    int match_with_handler(int i, const CmdNode* node, CmdLevel* level, int abbreviate) {
        const HandlerEntry* h = level->handler;
        const char* word = tok(i).text;
        int start = pw->paramPos < 0 ? 0 : pw->paramPos;
        int count = 0;
        const ParamNode* found = nullptr;
        for (int k = start; k < static_cast<int>(h->paramCount); ++k) {
            const ParamNode* p = find_param(node, level, h->params[k].id);
            if (!p) continue;
            if (p->flags & PARAM_POSITIONAL) {
                // A value already typed no longer hides the names behind it.
                if (!is_bound(p) && (h->params[k].flags & HPARAM_REQUIRED)) break;
                continue;
            }
            if (!own_param(node, p) || is_bound(p)) continue;
            if (abbreviate ? is_proper_prefix(word, p->name) : equals(p->name, word)) {
                ++count;
                found = p;
                if (abbreviate) CLI_DB_AddPossibility(s, p->name);
            }
        }
        // One name binds. More than one can arise only on the abbreviating pass and is reported as
        // ambiguous.
        if (count == 1) return bind(i, found, -1);
        if (count > 1) {
            behind(s, tok(i));
            return CLI_ERR_AMBIG_PARAM;
        }
        for (int k = start; k < static_cast<int>(h->paramCount); ++k) {
            const ParamNode* p = find_param(node, level, h->params[k].id);
            if (!p || !(p->flags & PARAM_POSITIONAL) || is_bound(p)) continue;
            if (value_fits(s, p, word, abbreviate)) return bind(i, p, k);
            // Even when the word fits no value, an abbreviation that starts two or more
            // enumeration entries is ambiguous.
            if (abbreviate && (p->type == DT_ENUM || p->type == DT_LIST) && enum_prefix_count(p, word) >= 2) {
                behind(s, tok(i));
                return CLI_ERR_AMBIG_PARAM;
            }
            if (h->params[k].flags & HPARAM_REQUIRED) break;
        }
        return 0;
    }

    // Without a handler, the node's own parameters are tried in order with no required stops. The
    // first unbound one that fits takes the word: named by name, positional by value.
    int match_without_handler(int i, const CmdNode* node, int abbreviate) {
        const char* word = tok(i).text;
        for (int k = 0; k < node->paramCount; ++k) {
            const ParamNode* p = &node->params[k];
            if (is_bound(p)) continue;
            bool fits;
            if (p->flags & PARAM_POSITIONAL) fits = value_fits(s, p, word, abbreviate);
            else fits = abbreviate ? is_proper_prefix(word, p->name) : equals(p->name, word);
            if (fits) return bind(i, p, k);
        }
        return 0;
    }

    int match_param(int i, int abbreviate) {
        // Before any command has matched, no word can be a parameter.
        if (!(pw->flags & PW_COMMAND_MATCHED)) return 0;
        pw->cursor = i;
        // pw->cursor tells the matcher which token to take. A session may install its own matcher
        // instead of the unnamed one.
        CliParamMatcher m = st->paramMatcher ? st->paramMatcher : CLI_DB_UnnamedMatcher;
        return m(s, abbreviate);
    }

    // Step 3: a word that could be a keyword or a parameter.
    int weigh(int i, bool& save) {
        // Counts exact child keywords (E), keyword prefixes (P), exact unbound names (N), name
        // prefixes (Nabbr) and fitting positional values (V). It only acts after a command, with
        // no branch saved, on an open line, for a node with both parameters and children.
        save = false;
        const CmdNode* node = pw->currentNode;
        if (!(pw->flags & PW_COMMAND_MATCHED) || (pw->flags & (PW_BRANCH_SAVED | PW_CLOSED)) || !node ||
            node->paramCount == 0 || node->childCount == 0)
            return 0;
        const char* word = tok(i).text;
        int E = 0, P = 0, N = 0, Nabbr = 0, V = 0;
        for (int c = 0; c < node->childCount; ++c) {
            const CmdNode* ch = &node->children[c];
            // Mode children are left out of the count.
            if ((ch->flags & CMD_MODE) || !visible(ch)) continue;
            if (equals(ch->keyword, word)) E = 1;
            else if (is_proper_prefix(word, ch->keyword)) ++P;
        }
        if (E) P = 0;
        CmdLevel* level = current();
        for (int k = 0; k < node->paramCount; ++k) {
            const ParamNode* p = &node->params[k];
            if (is_bound(p)) continue;
            if (!(p->flags & PARAM_POSITIONAL)) {
                if (equals(p->name, word)) ++N;
                else if (is_proper_prefix(word, p->name)) ++Nabbr;
            }
        }
        if (N) Nabbr = 0;
        const HandlerEntry* h = level ? level->handler : nullptr;
        if (h) {
            int start = pw->paramPos < 0 ? 0 : pw->paramPos;
            for (int k = start; k < static_cast<int>(h->paramCount); ++k) {
                const ParamNode* p = find_param(node, level, h->params[k].id);
                if (p && (p->flags & PARAM_POSITIONAL) && !is_bound(p) && value_fits(s, p, word, 1)) ++V;
            }
        } else {
            for (int k = 0; k < node->paramCount; ++k) {
                const ParamNode* p = &node->params[k];
                if ((p->flags & PARAM_POSITIONAL) && !is_bound(p) && value_fits(s, p, word, 1)) ++V;
            }
        }
        // Saves a branch point when a word is both an exact keyword and an exact name or single
        // value, or a single keyword prefix and a single name prefix. The keyword is then tried
        // first, and the parameter reading is kept for the back-tracking step.
        if ((E == 1 && (N == 1 || V == 1)) || (Nabbr == 1 && P == 1)) {
            save = true;
            return 0;
        }
        if (E == 1 || N == 1 || V == 1) return 0;
        int rc = 0;
        // Otherwise the prefixes decide the error. For example, P=2 with Nabbr=1 gives
        // CLI_ERR_AMBIG_DATA; P=2 alone gives CLI_ERR_AMBIG_COMMAND.
        if (Nabbr >= 1 && P >= 1) rc = CLI_ERR_AMBIG_DATA;
        else if (Nabbr >= 2) rc = CLI_ERR_AMBIG_PARAM;
        else if (P >= 2) rc = CLI_ERR_AMBIG_COMMAND;
        if (rc) behind(s, tok(i));
        return rc;
    }

    int try_commands(int i, int abbreviate) {
        const char* word = tok(i).text;
        const CmdNode* base = child_base();
        const CmdNode* root = CLI_DB_GetRootNode();
        bool globals = globals_offered();
        // The exact pass tries the base's children, then the root's global commands.
        if (!abbreviate) {
            if (const CmdNode* c = child_exact(base, word, false)) return command_word(i, c);
            if (globals && base != root)
                if (const CmdNode* c = child_exact(root, word, true)) return command_word(i, c);
            return 0;
        }
        const CmdNode* found = nullptr;
        int count = child_abbrev(base, word, false, &found);
        // For the first command, or the first after a path, root global prefixes are added to a
        // local match. So "sh" matching a local "show" and a global "shutdown" counts 2 and is
        // ambiguous.
        bool first = !(pw->flags & PW_COMMAND_MATCHED) || (pw->flags & PW_REMATCH_MODE);
        if (count >= 1 && first && globals && base != root) {
            const CmdNode* g = nullptr;
            count += child_abbrev(root, word, true, &g);
        }
        // With no local prefix at all, root globals are searched alone.
        if (count == 0 && globals && base != root) count = child_abbrev(root, word, true, &found);
        if (count == 1) return command_word(i, found);
        if (count > 1) {
            behind(s, tok(i));
            return CLI_ERR_AMBIG_COMMAND;
        }
        return 0;
    }

    // Chooses the error for a word nothing took. Before any command it is CLI_ERR_BAD_COMMAND.
    // With a handler of 3 parameters and paramPos 2, no position remains, so it is
    // CLI_ERR_TOO_MANY; with positions left it is CLI_ERR_INVALID_PARAM.
    int fail(int i) {
        const CmdToken& t = tok(i);
        st->executingNode = pw->currentNode;
        behind(s, t);
        if (!(pw->flags & PW_COMMAND_MATCHED)) return CLI_ERR_BAD_COMMAND;
        CmdLevel* level = current();
        if (level && level->handler)
            return pw->paramPos + 1 < static_cast<int>(level->handler->paramCount) ? CLI_ERR_INVALID_PARAM
                                                                                 : CLI_ERR_TOO_MANY;
        int params = pw->currentNode ? pw->currentNode->paramCount : 0;
        return pw->levelValues < params ? CLI_ERR_INVALID_PARAM : CLI_ERR_TOO_MANY;
    }

    // The parse state at the branch point, including the deepest level and its flags, restored
    // when back-tracking.
    struct Snapshot {
        std::int32_t paramPos;
        std::int16_t levelValues, lineValues;
        std::uint32_t flags;
        const CmdNode* currentNode;
        const CmdNode* executing;
        CmdLevel* level;
        std::uint32_t levelFlags;
    };

    // Each untaken word is tried in order: exact keyword, exact parameter, abbreviated keyword,
    // abbreviated parameter. Tokens already given a kind, such as values consumed by bind, are
    // skipped.
    int run() {
        pw->flags |= PW_FIRST_TO_COME;
        pw->currentNode = st->modeNode;
        pw->paramPos = -1;
        Snapshot snap{};
        for (int i = 0; i < pw->tokenCount; ++i) {
            CmdToken& t = tok(i);
            if (t.kind != TOK_NONE) continue;
            pw->cursor = i;
            bool pending = (pw->flags & PW_BRANCH_SAVED) && !(pw->flags & PW_BRANCH_USED);
            // Possibilities are kept while a saved branch may still be tried.
            if (!pending) CLI_DB_ClearPossibilities(s);
            // A quoted negation word is an ordinary word.
            if (!t.quoted && equals(t.text, kNegation)) {
                t.kind = TOK_NEGATION;
                pw->flags |= PW_NEGATION;
                continue;
            }
            bool save = false;
            int rc = weigh(i, save);
            if (rc) return rc;
            if (save) {
                pw->flags |= PW_BRANCH_SAVED;
                pw->branchCursor = i;
                pw->branchNode = pw->currentNode;
                CmdLevel* cur = current();
                snap = Snapshot{pw->paramPos, pw->levelValues, pw->lineValues, pw->flags,
                                pw->currentNode, st->executingNode, cur, cur->flags};
            }
            rc = try_commands(i, 0);
            if (rc == 0) rc = match_param(i, 0);
            if (rc == 0) rc = try_commands(i, 1);
            if (rc == 0) rc = match_param(i, 1);
            if (rc < 0) return rc;
            // Back-tracking happens at most once per line, since PW_BRANCH_USED blocks it
            // afterwards. Levels added since the branch are freed, token kinds from the branch on
            // are cleared, and the state is restored. The branch word is then matched as a
            // parameter only.
            if (rc == 0 && (pw->flags & PW_BRANCH_SAVED) && !(pw->flags & PW_BRANCH_USED)) {
                // Back to the branch point: the word there becomes a parameter.
                while (current() != snap.level) {
                    CmdLevel* last = current();
                    last->previous->next = nullptr;
                    // A level flagged LVL_CONTINUATION keeps its parseWork; only the level itself
                    // is freed.
                    if (!(last->flags & LVL_CONTINUATION)) CLI_FREE(last->parseWork);
                    CLI_FREE(last);
                }
                for (int j = pw->branchCursor; j < pw->tokenCount; ++j) {
                    pw->tokens[j].kind = TOK_NONE;
                    pw->tokens[j].object = nullptr;
                }
                pw->paramPos = snap.paramPos;
                pw->levelValues = snap.levelValues;
                pw->lineValues = snap.lineValues;
                pw->flags = snap.flags | PW_BRANCH_USED;
                pw->currentNode = snap.currentNode;
                st->executingNode = snap.executing;
                snap.level->flags = snap.levelFlags;
                // i becomes the branch word, so after it is matched the loop's ++i resumes at the
                // word that follows.
                i = pw->branchCursor;
                rc = match_param(i, 0);
                if (rc == 0) rc = match_param(i, 1);
                if (rc < 0) return rc;
            }
            if (rc == 0) return fail(i);
        }
        return 0;
    }
};

const CmdToken* command_token_of(const ParseWork* pw, const CmdNode* node) {
    for (int i = 0; i < pw->tokenCount; ++i)
        if (pw->tokens[i].kind == TOK_COMMAND && pw->tokens[i].object == node) return &pw->tokens[i];
    return nullptr;
}

// Completeness of one level: its handler's required parameters are there.
int complete(CliSession* s, CmdLevel* level) {
    ParseWork* pw = level->parseWork;
    const CmdToken* ct = pw ? command_token_of(pw, level->node) : nullptr;
    if ((level->flags & LVL_NEGATED) && level->node && !(level->node->flags & CMD_NEGATABLE)) {
        if (ct) s->state->errorColumn = ct > pw->tokens ? (ct - 1)->column : ct->column;
        return CLI_ERR_NO_NOT_APPLICABLE;
    }
    const HandlerEntry* h = level->handler;
    if (!h) return 0;
    const std::uint32_t global = level->flags & LVL_GLOBAL;
    for (std::uint32_t k = 0; k < h->paramCount; ++k) {
        bool found = false;
        for (CmdLevel* l = level; l && !found; l = l->previous) {
            if ((l->flags & LVL_GLOBAL) != global) continue;
            for (int v = 0; v < l->valueCount; ++v)
                if (l->values[v].param && l->values[v].param->id == h->params[k].id) {
                    l->values[v].flags |= PP_NAMED_BY_HANDLER;
                    found = true;
                    break;
                }
        }
        if (!found && (h->params[k].flags & HPARAM_REQUIRED)) {
            // A missing required parameter puts the error column one past the gap after the
            // command word.
            if (ct) s->state->errorColumn = ct->column + ct->length + 1;
            return CLI_ERR_MISSING_PARAM;
        }
    }
    return 0;
}

bool handler_takes(const HandlerEntry* h, std::uint32_t id) {
    for (std::uint32_t k = 0; h && k < h->paramCount; ++k)
        if (h->params[k].id == id) return true;
    return false;
}

}  // namespace

void CLI_DB_ClearPossibilities(CliSession* session) {
    if (!session || !session->state) return;
    for (auto& p : session->state->possibilities) p = nullptr;
}

// Fills the first empty slot and skips duplicates. When every slot is taken, the word is dropped.
// Only the pointer is stored.
void CLI_DB_AddPossibility(CliSession* session, const char* word) {
    if (!session || !session->state || !word) return;
    for (auto& p : session->state->possibilities) {
        if (!p) {
            p = word;
            return;
        }
        if (std::strcmp(p, word) == 0) return;
    }
}

int CLI_DB_SetCommand(CliSession* session, const char* text, int length) {
    if (!session || !session->state || !session->state->line) return CLI_ERR_MISSING_ARG;
    CliSessionState* st = session->state;
    // A length of 0 or less measures the text. The length is capped at capacity minus one to leave
    // room for the NUL; a capacity of 10 keeps 9 bytes. memmove allows the text to overlap the
    // line.
    int len = length <= 0 ? static_cast<int>(STRLEN(text)) : length;
    int max = st->lineCapacity - 1;
    if (len > max) len = max;
    if (len < 0) len = 0;
    if (text) std::memmove(st->line, text, static_cast<std::size_t>(len));
    st->line[len] = '\0';
    st->lineLength = static_cast<std::int16_t>(len);
    st->controlAt = 0;
    return 0;
}

// Separators are space, CR, LF and NUL. A "#" that begins a word ends the line, while one inside a
// word is kept. A quoted word runs to the matching quote or the line's end and excludes the
// quotes: in set "a b" x, the second word starts at 5, is 3 long and ends at 9.
bool CLI_DB_NextWord(std::string_view line, std::size_t& pos, CliLineWord& word) {
    const auto separates = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\0'; };
    const std::size_t n = line.size();
    bool wordStart = pos == 0;  // where a "#" begins a comment
    for (; pos < n && separates(line[pos]); ++pos) wordStart = true;
    if (pos >= n || (wordStart && line[pos] == '#')) {
        pos = n;
        return false;
    }
    const char c = line[pos];
    if (c == '"' || c == '\'') {
        const std::size_t close = std::min(line.find(c, pos + 1), n);
        word = {pos + 1, close - pos - 1, close < n ? close + 1 : n, true};
    } else {
        std::size_t e = pos;
        while (e < n && !separates(line[e])) ++e;
        word = {pos, e - pos, e, false};
    }
    pos = word.end;
    return true;
}

std::vector<CliLineWord> CLI_DB_LineWords(std::string_view line) {
    std::vector<CliLineWord> out;
    std::size_t pos = 0;
    for (CliLineWord w; CLI_DB_NextWord(line, pos, w);) out.push_back(w);
    return out;
}

// Copies the line into the parse work, capped at CLI_LINE_CAPACITY, and splits it in place, so
// tokens point into the copy. Too many words leave tokenCount 0 and return CLI_ERR_TOO_MANY. No
// words return CLI_ERR_EMPTY.
int CLI_DB_ParseCmdString(CliSession* session) {
    if (!session || !session->state) return CLI_ERR_EMPTY;
    CliSessionState* st = session->state;
    CLI_DB_PrepareLevels(session);
    if (!st->line) return CLI_ERR_EMPTY;
    ParseWork* pw = work_of(session);
    if (!pw) return CLI_ERR_EMPTY;
    int n = st->lineLength;
    if (n > CLI_LINE_CAPACITY) n = CLI_LINE_CAPACITY;
    std::memcpy(pw->line, st->line, static_cast<std::size_t>(n));
    pw->line[n] = '\0';
    char* line = pw->line;
    int words = 0;
    std::size_t pos = 0;
    CliLineWord w;
    while (CLI_DB_NextWord({line, static_cast<std::size_t>(n)}, pos, w)) {
        const int start = static_cast<int>(w.at), len = static_cast<int>(w.length);
        if (words < CLI_MAX_TOKENS) {
            CmdToken& t = pw->tokens[words];
            t.text = line + start;
            t.length = static_cast<std::uint16_t>(len);
            t.column = static_cast<std::int16_t>(start);
            t.quoted = w.quoted;
        } else if (words == CLI_MAX_TOKENS) {
            // Only the first surplus word sets the error column; later ones are just counted.
            st->errorColumn = start + len;  // behind the first word too many
        }
        ++words;
        // A separator, the closing quote or the line's end: the splitter is past it.
        line[start + len] = '\0';
    }
    pw->tokenCount = words < CLI_MAX_TOKENS ? words : CLI_MAX_TOKENS;
    if (words > CLI_MAX_TOKENS) {
        pw->tokenCount = 0;
        return CLI_ERR_TOO_MANY;
    }
    if (words == 0) return CLI_ERR_EMPTY;
    return 0;
}

// The default matcher uses the handler's ordered list when the level has a handler, otherwise the
// node's own parameter order.
int CLI_DB_UnnamedMatcher(CliSession* session, int abbreviate) {
    ParseWork* pw = work_of(session);
    if (!pw) return 0;
    Parser p{session, session->state, pw};
    CmdLevel* level = CLI_DB_DeepestLevel(session);
    const CmdNode* node = pw->currentNode;
    if (!node || !level) return 0;
    if (level->handler) return p.match_with_handler(pw->cursor, node, level, abbreviate);
    return p.match_without_handler(pw->cursor, node, abbreviate);
}

int CLI_DB_Parameterize(CliSession* session) {
    ParseWork* pw = work_of(session);
    if (!pw) return CLI_ERR_EMPTY;
    CliSessionState* st = session->state;
    // Clears any error detail left from an earlier line before matching.
    st->errorDetail[0] = '\0';
    st->errorDetailLength = 0;
    st->flags &= ~SF_ERROR_DETAIL;
    Parser p{session, st, pw};
    return p.run();
}

// Turns the token kinds into each level's value list. Each command word takes the next level,
// adding one if needed, and values are appended to the current level. With check on, each level is
// tested for completeness before moving on, and stray values are rejected at the end. Any error
// resets the levels.
int CLI_DB_BuildParamList(CliSession* session, int check) {
    ParseWork* pw = work_of(session);
    if (!pw) return CLI_ERR_EMPTY;
    CliSessionState* st = session->state;
    CmdLevel* first = CLI_DB_WorkingLevel(session);
    CmdLevel* level = first;
    bool seenCommand = false, pathSeen = false;
    int rc = 0;
    for (int i = 0; i < pw->tokenCount && !rc; ++i) {
        CmdToken& t = pw->tokens[i];
        switch (t.kind) {
        case TOK_NEGATION:
            if (i + 1 >= pw->tokenCount || pw->tokens[i + 1].kind != TOK_COMMAND) {
                // The negation must directly precede a command. A negation at column 0 reports
                // column -1.
                st->errorColumn = t.column > 0 ? t.column : -1;
                rc = CLI_ERR_NO_NOT_APPLICABLE;
            }
            break;
        case TOK_COMMAND: {
            auto* node = static_cast<const CmdNode*>(t.object);
            st->executingNode = node;
            if (seenCommand) {
                // Levels after a path command are not checked.
                if (check && !pathSeen && (rc = complete(session, level))) break;
                if (!level->next) {
                    CmdLevel* added = nullptr;
                    if ((rc = CLI_DB_AddLevel(session, 1, &added))) break;
                }
                level = level->next;
            }
            seenCommand = true;
            level->node = node;
            level->handler = node->handlerCount > 0 ? &node->handlers[0] : nullptr;
            level->valueCount = 0;
            // A reused level keeps only its LVL_CONTINUATION flag.
            level->flags &= LVL_CONTINUATION;
            if (i > 0 && pw->tokens[i - 1].kind == TOK_NEGATION) level->flags |= LVL_NEGATED;
            if (node->flags & CMD_GLOBAL) level->flags |= LVL_GLOBAL;
            // Words after the path command belong to it: they are not run
            // and share its scope, so its handler reaches its own flags.
            if (pathSeen) level->flags |= LVL_NOT_RUN | (level->previous->flags & LVL_GLOBAL);
            if (node->flags & CMD_PATH) pathSeen = true;
            break;
        }
        case TOK_FLAG:
        case TOK_VALUE: {
            if (level->valueCount >= CLI_MAX_VALUES) {
                st->errorColumn = t.column + t.length;
                rc = CLI_ERR_TOO_MANY;
                break;
            }
            auto* p = static_cast<const ParamNode*>(t.object);
            ParsedParam& v = level->values[level->valueCount++];
            // An enumeration value is stored as the full entry it selects, not as the abbreviation
            // typed.
            v.value = p->type == DT_ENUM ? selected_enum(p, t.text) : t.text;
            v.flags = 0;
            v.column = t.column;
            v.param = p;
            break;
        }
        default: break;
        }
    }
    if (!rc && check) {
        if (!pathSeen) rc = complete(session, level);
        if (!rc && !pathSeen) {
            const HandlerEntry* h = level->handler;
            // Every value on any level that was neither named by a handler nor a default must be
            // taken by the deepest level's handler, or it is reported as too many at its own
            // column.
            for (CmdLevel* l = st->levels; l && !rc; l = l->next)
                for (int v = 0; v < l->valueCount; ++v) {
                    const ParsedParam& pp = l->values[v];
                    if (pp.flags & (PP_NAMED_BY_HANDLER | PP_DEFAULT)) continue;
                    if (!pp.param || !handler_takes(h, pp.param->id)) {
                        st->errorColumn = pp.column;
                        rc = CLI_ERR_TOO_MANY;
                        break;
                    }
                }
        }
    }
    // Without checking, every level from the working one is marked not to run.
    if (!rc && !check)
        for (CmdLevel* l = first; l; l = l->next) l->flags |= LVL_NOT_RUN;
    if (rc) CLI_DB_PrepareLevels(session);
    return rc;
}

const char* CLI_DB_LastToken(CliSession* session) {
    ParseWork* pw = work_of(session);
    if (!pw || pw->tokenCount == 0) return nullptr;
    // Also moves the cursor to the last token.
    pw->cursor = pw->tokenCount - 1;
    return pw->tokens[pw->cursor].text;
}

const char* DB_GetTokenStr(CliSession* session) {
    ParseWork* pw = work_of(session);
    if (!pw || pw->cursor < 0 || pw->cursor >= pw->tokenCount) return nullptr;
    return pw->tokens[pw->cursor].text;
}

// Returns the parameter whose name sits at the cursor with no value after it. bind allows this
// only at the end of a line that follows a path command.
const ParamNode* CLI_DB_IncompleteParam(CliSession* session) {
    ParseWork* pw = work_of(session);
    if (!pw || pw->cursor < 0 || pw->cursor >= pw->tokenCount) return nullptr;
    const CmdToken& t = pw->tokens[pw->cursor];
    if (t.kind != TOK_PARAM_NAME) return nullptr;
    if (pw->cursor + 1 < pw->tokenCount && pw->tokens[pw->cursor + 1].kind == TOK_VALUE &&
        pw->tokens[pw->cursor + 1].object == t.object)
        return nullptr;
    return static_cast<const ParamNode*>(t.object);
}

int CLI_DB_GetParamCount(CliSession* session) {
    ParseWork* pw = work_of(session);
    // levelValues counts only the current command's values; it restarts at each command word.
    return pw ? pw->levelValues : 0;
}

const ParamNode* CLI_DB_OrderedParam(CliSession* session, int index) {
    ParseWork* pw = work_of(session);
    CmdLevel* level = CLI_DB_DeepestLevel(session);
    if (!pw || !level || !level->handler) return nullptr;
    // Positions before paramPos are already passed and return null.
    if (index < 0 || index >= static_cast<int>(level->handler->paramCount) || index < pw->paramPos)
        return nullptr;
    return find_param(level->node, level, level->handler->params[index].id);
}

int CLI_DB_IsAssigned(CliSession* session, const ParamNode* param) {
    ParseWork* pw = work_of(session);
    if (!pw || !param) return 0;
    Parser p{session, session->state, pw};
    return p.is_bound(param) ? 1 : 0;
}

int CLI_DB_ParamRequired(CliSession* session, const ParamNode* param) {
    CmdLevel* level = CLI_DB_DeepestLevel(session);
    // With no handler every parameter counts as required; one absent from the handler does not.
    if (!level || !level->handler) return 1;
    for (std::uint32_t k = 0; k < level->handler->paramCount; ++k)
        if (param && level->handler->params[k].id == param->id)
            return (level->handler->params[k].flags & HPARAM_REQUIRED) ? 1 : 0;
    return 0;
}

int CLI_DB_ParamPossible(CliSession* session, const CmdNode* node, const ParamNode* param) {
    CmdLevel* level = CLI_DB_DeepestLevel(session);
    if (!node || !param || !node->handlerCount) return 0;
    const HandlerEntry* h = &node->handlers[0];
    // Scanning starts after the values already bound and stops at the first required position, so
    // a parameter is possible only up to the next required one.
    for (std::uint32_t k = static_cast<std::uint32_t>(CLI_DB_GetParamCount(session)); k < h->paramCount; ++k) {
        if (find_param(node, level, h->params[k].id) == param) return 1;
        if (h->params[k].flags & HPARAM_REQUIRED) break;
    }
    return 0;
}

int CLI_DB_CommandComplete(CliSession* session) {
    CmdLevel* level = CLI_DB_DeepestLevel(session);
    if (!level) return 0;
    // Restores errorColumn so this probe leaves the error marker where it was.
    int saved = session->state->errorColumn;
    int rc = complete(session, level);
    session->state->errorColumn = saved;
    return rc;
}

const char* CLI_DB_FullEnum(const ParamNode* param, const char* text) {
    if (!param || !param->info || !param->info->enumeration || !text) return nullptr;
    int n = CONVERT_GetEnumCount(param->info);
    // Returns the first entry that starts with text. An empty text matches the first entry.
    for (int i = 0; i < n; ++i)
        if (std::strncmp(param->info->enumeration[i].name, text, std::strlen(text)) == 0)
            return param->info->enumeration[i].name;
    return nullptr;
}
