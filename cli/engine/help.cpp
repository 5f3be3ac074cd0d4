// Help: what may come next at the cursor, laid out as a label column and a
// help text, followed by the prompt and the line being edited.
#include <cstdio>
#include <cstring>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"

namespace {

// Printed above and below each block heading.
constexpr char kRule[] = "--------------------------------------------------";

void block(CliSession* s, const char* title) {
    CLI_EXT_WriteStr(s, "\r\n");
    CLI_EXT_WriteStrLine(s, kRule);
    CLI_EXT_WriteStrLine(s, title);
    CLI_EXT_WriteStrLine(s, kRule);
}

// Resetting indentColumn keeps one entry's hanging indent from carrying into the next.
void end_entry(CliSession* s) {
    s->state->output.indentColumn = 0;
    CLI_EXT_WriteStr(s, "\r\n");
}

// A child qualifies when its CMD_GLOBAL bit matches the global argument, the session's access
// allows it, and its keyword starts with the filter. Example: filter "sh" accepts "show". A null
// filter accepts all, while a child with no keyword fails any filter.
bool takes(CliSession* s, const CmdNode* c, const char* filter, int global) {
    if (((c->flags & CMD_GLOBAL) ? 1 : 0) != global) return false;
    if (!CLI_ACCESS_Allowed(c->access, s->access)) return false;
    return !filter || (c->keyword && std::strncmp(c->keyword, filter, std::strlen(filter)) == 0);
}

// Checked before a heading is printed, so a heading never stands over an empty list. A null node
// yields false.
bool any_taken(CliSession* s, const CmdNode* node, const char* filter, int global) {
    for (int i = 0; node && i < node->childCount; ++i)
        if (takes(s, &node->children[i], filter, global)) return true;
    return false;
}

}  // namespace

// The defaults are a 20-column label filled with spaces, one-space prefix, " - " before the help
// text, and double quotes.
void CLI_HELP_InitVars(CliSession* session) {
    CliHelpVars& v = session->state->helpVars;
    v.width = 20;
    v.leader = ' ';
    v.title = nullptr;
    v.labelPrefix = " ";
    v.nodeDelimiter = " ";
    v.delimiter = " - ";
    v.quote = "\"";
    v.unquote = "\"";
}

// With a marker, the label is wrapped by marker[0] and marker[1] and padded to the width, with
// counted starting at 1 for the prefix. A label longer than the room is cut to fit and loses the
// closing marker and padding. Without a marker, a label equal to the current token is shown as
// "<label>", cut to 19 characters by the 20-byte snprintf limit.
int CLI_HELP_PrintLabel(CliSession* session, const CmdNode*, const char* label, const char* marker) {
    CliSessionState* st = session->state;
    const CliHelpVars& v = st->helpVars;
    const char fill = static_cast<char>(v.leader & 0xFF);
    CLI_EXT_WriteStr(session, v.labelPrefix);
    int counted = 1;
    const char* text = label ? label : "";
    if (marker && marker[0]) {
        CLI_EXT_Write(session, marker, 1);
        ++counted;
        int len = static_cast<int>(std::strlen(text));
        int room = v.width - counted;
        if (len <= room) {
            CLI_EXT_WriteStr(session, text);
            counted += len;
            if (marker[1]) CLI_EXT_Write(session, marker + 1, 1);
            for (; counted < v.width; ++counted) CLI_EXT_Write(session, &fill, 1);
        } else {
            CLI_EXT_Write(session, text, room);
        }
    } else {
        char shown[24];
        const char* token = DB_GetTokenStr(session);
        if (token && std::strcmp(token, text) == 0) {
            std::snprintf(shown, 20, "<%s>", text);
            text = shown;
        }
        CLI_EXT_PrintString(session, text, v.width, fill);
    }
    CLI_EXT_WriteStr(session, v.delimiter);
    // Under HS_HANGING_INDENTS the indent is the column just after the delimiter, so wrapped help
    // text lines up under its first line.
    if (st->helpSwitches & HS_HANGING_INDENTS) st->output.indentColumn = st->column;
    return st->output.indentColumn;
}

// A node's own help handler replaces the whole entry. Otherwise the label comes first, then the
// help text, or the command itself when the node has no help text.
void CLI_HELP_NodeHandler(CliSession* session, const CmdNode* node) {
    if (node->helpHandler) {
        node->helpHandler(session, node, 0);
        return;
    }
    CLI_HELP_PrintLabel(session, node, node->keyword, nullptr);
    if (node->help) CLI_EXT_WriteStr(session, node->help);
    else CLI_DB_ShowCommand(session, node);
}

// Stops as soon as output is aborted. The leading blank line is written only when nothing has been
// shown yet. Returns 1 if any child was listed.
int CLI_HELP_ListCommands(CliSession* session, const CmdNode* node, const char* filter, int global, int shown) {
    int any = 0;
    for (int i = 0; node && i < node->childCount; ++i) {
        if (session->state->flags & SF_OUTPUT_ABORTED) break;
        const CmdNode* c = &node->children[i];
        if (!takes(session, c, filter, global)) continue;
        if (!shown && !any) CLI_EXT_WriteStr(session, "\r\n");
        CLI_HELP_NodeHandler(session, c);
        end_entry(session);
        any = 1;
    }
    return any;
}

// Returns 0 and prints nothing for a parameter the session may not use. The label is the
// parameter's name, or its type prototype if unnamed. Unnamed or positional parameters are wrapped
// in "<>".
int CLI_HELP_ParamHelp(CliSession* session, const CmdNode* node, const ParamNode* param, int shown) {
    if (!CLI_DB_ParamAccess(session, param)) return 0;
    if (!shown) CLI_EXT_WriteStr(session, "\r\n");
    const char* label = (param->name && param->name[0]) ? param->name : CONVERT_GetDTProtoType(param->type);
    bool marked = !(param->name && param->name[0]) || (param->flags & PARAM_POSITIONAL);
    const char* marker = marked ? "<>" : nullptr;
    const ParamInfo* info = param->info;
    if (info && info->helpHandler) {
        info->helpHandler(session, node, param, marker);
        return 1;
    }
    CLI_HELP_PrintLabel(session, node, label, marker);
    if (!info) {
        CLI_EXT_WriteStr(session, CONVERT_GetDTName(param->type));
    } else if (info->help) {
        CLI_EXT_WriteStr(session, info->help);
    } else {
        CLI_EXT_WriteStr(session, "<");
        CLI_DB_PrintType(session, param);
        CLI_EXT_WriteStr(session, ">");
    }
    return 1;
}

// When the character before the cursor is neither absent nor a space, a word is being typed, so
// its possible completions are listed instead. Otherwise the line is parsed to decide what may
// come next.
int CLI_HELP_RetrieveHelp(CliSession* session, const CmdNode*, int) {
    CliSessionState* st = session->state;
    int prior = CLI_EXT_GetPriorChar(session);
    if (prior != 0 && prior != ' ') {
        CLI_DB_Possibilities(session);
        CLI_EXT_EnablePrint(session, 1);
        CLI_DB_ShowInput(session);
        return 0;
    }
    CLI_EXT_OutputReset(session);
    const char* filter = nullptr;
    const ParamNode* incomplete = nullptr;
    int rc = CLI_DB_ParseCmdString(session);
    // An empty line is not an error here. It skips parameters and lists the local and global
    // commands.
    bool empty = rc == CLI_ERR_EMPTY;
    if (rc && !empty) return rc;
    if (!empty) {
        rc = CLI_DB_Parameterize(session);
        // These results mean nothing valid can follow, so they return with no caret. Ambiguous
        // input narrows the lists to the last token. Missing data limits help to the parameter
        // still lacking its value.
        switch (rc) {
        case CLI_ERR_NEEDS_NO:
        case CLI_ERR_INCOMPLETE:
        case CLI_ERR_BAD_COMMAND:
        case CLI_ERR_TOO_MANY:
        case CLI_ERR_NO_NOT_APPLICABLE:
        case CLI_ERR_INVALID_PARAM:
        case CLI_ERR_BAD_CHAR:
        case CLI_ERR_RANGE:
            st->errorColumn = -1;
            return rc;
        case CLI_ERR_AMBIG_COMMAND:
        case CLI_ERR_AMBIG_DATA: filter = CLI_DB_LastToken(session); break;
        case CLI_ERR_MISSING_DATA:
            filter = CLI_DB_LastToken(session);
            incomplete = CLI_DB_IncompleteParam(session);
            break;
        default: break;
        }
        st->errorColumn = -1;
        if (CLI_DB_BuildParamList(session, 0)) {
            st->errorColumn = -1;
            return CLI_ERR_NO_HELP;
        }
    }
    const CmdNode* node = CLI_DB_GetCommandNode(session);
    if (!node) return CLI_ERR_NO_HELP;
    int shown = 0;
    if (incomplete) {
        shown = CLI_HELP_ParamHelp(session, node, incomplete, shown);
        if (shown) end_entry(session);
    } else {
        bool requiredShown = false;
        if (!empty) {
            const HandlerEntry* h = CLI_DB_CurrentHandler(session);
            // Parameters that already have a value are skipped. Once a required one has been
            // shown, the local command list is suppressed further down.
            auto one = [&](const ParamNode* p) {
                if (!p || CLI_DB_IsAssigned(session, p)) return;
                if (CLI_HELP_ParamHelp(session, node, p, shown)) {
                    shown = 1;
                    end_entry(session);
                    if (CLI_DB_ParamRequired(session, p)) requiredShown = true;
                }
            };
            // Parameters follow the current handler's order when there is one, otherwise the
            // node's declaration order.
            if (h) {
                for (std::uint32_t k = 0; k < h->paramCount; ++k) one(CLI_DB_OrderedParam(session, static_cast<int>(k)));
            } else {
                for (int i = 0; i < node->paramCount; ++i) one(&node->params[i]);
            }
        }
        // The subcommands of a mode node that has handlers are listed only for an empty line.
        bool modeEntry = (node->flags & CMD_MODE) && node->handlerCount > 0;
        if (!requiredShown && (!modeEntry || empty) && any_taken(session, node, filter, 0)) {
            if (!shown) block(session, "  Local Configuration Command");
            CLI_HELP_ListCommands(session, node, filter, 0, 1);
            shown = 1;
        }
        // The <cr> entry appears once CLI_DB_CommandComplete returns 0 for a node that has
        // handlers.
        if (!empty && node->handlerCount > 0 && CLI_DB_CommandComplete(session) == 0) {
            if (!shown) CLI_EXT_WriteStr(session, "\r\n");
            CLI_EXT_WriteStrLine(session, " <cr>                 - Please press ENTER to execute command");
            shown = 1;
        }
        const CmdNode* root = CLI_DB_GetRootNode();
        // Global commands are listed for an empty line, or at the root when a filter matched
        // nothing else.
        if (empty || (node == root && filter && !shown)) {
            if (any_taken(session, root, filter, 1)) {
                block(session, "  Global Command");
                CLI_HELP_ListCommands(session, root, filter, 1, 1);
                shown = 1;
            }
        }
    }
    st->output.indentColumn = 0;
    // If nothing was shown, the result is CLI_ERR_NO_HELP. Otherwise the cursor is saved first,
    // the prompt and line are reprinted, and the cursor goes back to where it was.
    if (!shown) return CLI_ERR_NO_HELP;
    CLI_EXT_EnablePrint(session, 1);
    int cursor = st->cursor;
    CLI_DB_ShowInput(session);
    CLI_EXT_SetCursor(session, cursor);
    return 0;
}
