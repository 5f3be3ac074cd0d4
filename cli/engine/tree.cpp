// Access to the command tree and to the parsed parameter values.
#include <atomic>
#include <cstring>

#include "cli/engine/cli_engine.h"
#include "cli/tree/cli_tree.h"

namespace {

// Gives the session's command tree, the handlers and parameters of its parsed levels, and readable
// names for parameter data-type codes. The root is held in an atomic pointer; when it has not been
// set, or has been set to null, readers get mRootCmdNode. Node and handler lookups walk the
// session's level chain from its deepest level back through previous. A parameter value is looked
// up first among the values already parsed, then among the defaults of the level nodes. A default
// that is used is appended to its level's values, so a later lookup finds it in the first pass.
struct DataTypeEntry {
    int code;
    const char* name;
    const char* prototype;
};

constexpr DataTypeEntry kDataTypes[] = {
    {0, "Macro", nullptr},          {1, "String", nullptr},
    {2, "IP Address", "A.B.C.D"},   {3, "Integer", nullptr},
    {4, "Char", nullptr},           {5, "Short", nullptr},
    {6, "Long", nullptr},           {7, "Unsigned Integer", nullptr},
    {8, "Unsigned Char", nullptr},  {9, "Unsigned Short", nullptr},
    {10, "Unsigned Long", nullptr}, {11, "Void", nullptr},
    {12, "Invalid", nullptr},       {13, "MAC Address", "aa:bb:cc:dd:ee:ff"},
    {14, "Enumerate", nullptr},     {15, "List Elements", nullptr},
    {16, "Absolute", nullptr},      {17, "Null", nullptr},
    {18, "Access", nullptr},        {-1, nullptr, nullptr},
};

// The closing {-1, nullptr, nullptr} row is skipped because its name is null, so code -1 and any
// unlisted code give null.
const DataTypeEntry* find_type(int code) {
    for (const auto& e : kDataTypes)
        if (e.name && e.code == code) return &e;
    return nullptr;
}

std::atomic<const CmdNode*> gRoot{nullptr};

}  // namespace

// The level bits of held must reach those of required, or the answer is 0 whatever the flags. With
// enough level, a requirement with no flag bits passes, and otherwise one flag bit shared with
// held is enough.
int CLI_ACCESS_Allowed(std::uint32_t required, std::uint32_t held) {
    if ((held & CLI_ACCESS_LEVEL_MASK) < (required & CLI_ACCESS_LEVEL_MASK)) return 0;
    std::uint32_t flags = required & ~CLI_ACCESS_LEVEL_MASK;
    if (!flags) return 1;
    return (flags & held) ? 1 : 0;
}

const CmdNode* CLI_DB_GetRootNode() {
    const CmdNode* r = gRoot.load();
    return r ? r : &mRootCmdNode;
}

void CLI_DB_SetRootNode(const CmdNode* root) { gRoot.store(root); }

// Walks back from the deepest level to the nearest level that has a node, and falls back to the
// root when none has one.
const CmdNode* CLI_DB_GetCommandNode(CliSession* session) {
    CmdLevel* deepest = CLI_DB_DeepestLevel(session);
    for (CmdLevel* l = deepest; l; l = l->previous)
        if (l->node) return l->node;
    return CLI_DB_GetRootNode();
}

// Finds the level whose next level holds node and returns that level's node, or the root when that
// level has none. The root is also returned when node is not in the chain or there is no session.
const CmdNode* CLI_DB_GetParentNode(CliSession* session, const CmdNode* node) {
    if (session && session->state)
        for (CmdLevel* l = session->state->levels; l && l->next; l = l->next)
            if (l->next->node == node) return l->node ? l->node : CLI_DB_GetRootNode();
    return CLI_DB_GetRootNode();
}

const HandlerEntry* CLI_DB_CurrentHandler(CliSession* session) {
    CmdLevel* deepest = CLI_DB_DeepestLevel(session);
    return deepest ? deepest->handler : nullptr;
}

// A parameter without info has no access requirement; a null session is checked as holding access
// 0.
int CLI_DB_ParamAccess(CliSession* session, const ParamNode* param) {
    if (!param) return 0;
    if (!param->info) return 1;
    return CLI_ACCESS_Allowed(param->info->access, session ? session->access : 0);
}

int CLI_DB_IsNoCommand(const CmdLevel* level) { return level ? (level->flags & LVL_NEGATED) : 0; }

const char* CONVERT_GetDTName(int code) {
    const DataTypeEntry* e = find_type(code);
    return e ? e->name : nullptr;
}

// Code 2 gives "A.B.C.D" and code 3 has no prototype, so it gives "Integer".
const char* CONVERT_GetDTProtoType(int code) {
    const DataTypeEntry* e = find_type(code);
    if (!e) return nullptr;
    return e->prototype ? e->prototype : e->name;
}

int CLI_DB_RetrieveParam(CmdLevel* level, const char*, std::uint32_t id, ParsedParam** out) {
    if (!out) return CLI_ERR_NOT_FOUND;
    *out = nullptr;
    if (!level) return CLI_ERR_NOT_FOUND;
    const std::uint32_t global = level->flags & LVL_GLOBAL;
    for (CmdLevel* l = level; l; l = l->previous) {
        // Only levels with the same global flag as the starting level are searched, in both
        // passes.
        if ((l->flags & LVL_GLOBAL) != global) continue;
        for (int i = 0; i < l->valueCount; ++i) {
            const ParamNode* p = l->values[i].param;
            // A value whose param is null matches only id 0.
            if ((p ? p->id : 0) == id) {
                *out = &l->values[i];
                return 0;
            }
        }
    }
    for (CmdLevel* l = level; l; l = l->previous) {
        if ((l->flags & LVL_GLOBAL) != global || !l->node) continue;
        for (int i = 0; i < l->node->paramCount; ++i) {
            const ParamNode* p = &l->node->params[i];
            if (p->id != id) continue;
            // No default, or an empty one, means not found, and the second pass stops at the first
            // node whose parameter has that id.
            if (!p->info || !p->info->defaultValue || !*p->info->defaultValue) return CLI_ERR_NOT_FOUND;
            // A level with no room left reports not found even when a default exists.
            if (l->valueCount >= CLI_MAX_VALUES) return CLI_ERR_NOT_FOUND;
            ParsedParam& slot = l->values[l->valueCount++];
            slot.value = p->info->defaultValue;
            slot.param = p;
            slot.flags = PP_DEFAULT;
            slot.column = -1;
            *out = &slot;
            return 0;
        }
    }
    return CLI_ERR_NOT_FOUND;
}
