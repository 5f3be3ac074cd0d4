// The command tree's row language. A mode file (cli/tree/<mode>.inc) writes every node of its
// mode as one block: keyword path, help, access, parameters and handler. At compile time the rows
// of a mode become the engine's constant records (CmdNode, ParamNode, HandlerEntry,
// HandlerParam), and a bad row (a missing parent keyword, two siblings with one keyword, a
// parameter id that is not its position on the path) fails the build.
//
//   constexpr CliParam aclId = cli_param("aclId", 2, DT_UCHAR, "L=1 U=30", "acl id, <1-30>");
//
//   CLI_NODE("acl", "configure olt level acl", CLI_ACC_ADMIN, aclId)
//   CLI_CMD(olt_acl_del, "acl delete", "delete this acl", CLI_ACC_ADMIN, opt(aclId)) {
//       std::uint8_t id = 0;
//       int given = cli_arg<aclId>(level, &id) == 0;
//       qelCliOltAclDel(session, id, given);
//       return 0;
//   }
//
// The path holds the keywords from the mode (parameters are not written in it). A parameter
// belongs to the first node of the path that names it; later rows name it again in need() or
// opt() when their handler fetches it. Siblings are stored in the order of their keywords.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cli/engine/cli_engine.h"
#include "cli/tree/cli_tree.h"
#include "osal/rule.h"

// One parameter node and its information record. `id` is the parameter's position on the full
// keyword path, counting from 1; handlers fetch the parameter by it.
struct CliParam {
    const char* name;
    std::uint32_t id;
    std::uint8_t type;
    std::uint32_t flags;  // PARAM_POSITIONAL, or 0 for a parameter typed by name
    ParamInfo info;
    bool hasInfo;

    // The user types the name before the value (for "Absolute" the name alone).
    constexpr CliParam named() const {
        CliParam p = *this;
        p.flags &= ~PARAM_POSITIONAL;
        return p;
    }
    // Text taken as the value when the parameter is not typed.
    constexpr CliParam by_default(const char* text) const {
        CliParam p = *this;
        p.info.defaultValue = text;
        return p;
    }
    // The help function that replaces the help text.
    constexpr CliParam help_by(ParamHelpHandler fn) const {
        CliParam p = *this;
        p.info.helpHandler = fn;
        return p;
    }
};

// A positional parameter with its information record; constraint and help may be null.
constexpr CliParam cli_param(const char* name, std::uint32_t id, std::uint8_t type,
                             const char* constraint, const char* help,
                             const EnumEntry* values = nullptr) {
    return CliParam{name,
                    id,
                    type,
                    PARAM_POSITIONAL,
                    ParamInfo{help, nullptr, type, constraint, 0, nullptr, nullptr, values, nullptr},
                    true};
}

// A positional parameter that takes the values of a setting's rule: its range as the constraint.
template <const SettingRule& R>
constexpr CliParam cli_param(const char* name, std::uint32_t id, std::uint8_t type, const char* help) {
    CliParam p = cli_param(name, id, type, kRuleRangeText<R>.data(), help);
    p.info.rule = &R;
    return p;
}

// A parameter the handler fetches: required (the engine refuses a line without it) or optional.
struct CliUse {
    const CliParam* param;
    std::uint32_t flags;
};
constexpr CliUse need(const CliParam& p) { return {&p, HPARAM_REQUIRED}; }
constexpr CliUse opt(const CliParam& p) { return {&p, 0}; }

// Node flags a row may carry besides its parameters.
struct CliNodeFlags {
    std::uint32_t bits;
};
inline constexpr CliNodeFlags cli_global{CMD_GLOBAL};
inline constexpr CliNodeFlags cli_transparent{CMD_PATH};

// Fetches parameter P of the parsed line and converts it as its information record says (or by
// its type code without one): 0, or the engine's code when it was neither typed nor defaulted,
// or the conversion's when it refuses the text (the parser has checked a typed word with the
// same conversion; out is then left as it was).
template <const CliParam& P, class T>
int cli_arg(CmdLevel* level, T* out) {
    constexpr std::size_t width = P.type == DT_CHAR || P.type == DT_UCHAR        ? 1
                                  : P.type == DT_SHORT || P.type == DT_USHORT    ? 2
                                  : P.type == DT_MACADDR                         ? 6
                                  : P.type == DT_STRING || P.type == DT_ABSOLUTE ? 0
                                                                                 : 4;
    static_assert(width != 0, "fetch text and presence with cli_arg_text");
    static_assert(sizeof(T) == width, "the value's width is not the parameter type's");
    ParsedParam* parsed = nullptr;
    if (int rc = CLI_DB_RetrieveParam(level, P.name, P.id, &parsed)) return rc;
    if (parsed->param && parsed->param->info)
        return CONVERT_StrTypeTo(parsed->value, out, parsed->param->info);
    return CONVERT_StrTo(parsed->value, out, parsed->param ? parsed->param->type : P.type);
}

// Fetches the typed text of parameter P (a "String" or the presence of an "Absolute").
template <const CliParam& P>
int cli_arg_text(CmdLevel* level, const char** out) {
    ParsedParam* parsed = nullptr;
    if (int rc = CLI_DB_RetrieveParam(level, P.name, P.id, &parsed)) return rc;
    *out = parsed->value;
    return 0;
}

// Whether handler fn belongs to the line's last keyword. The executor runs the handler of every
// keyword of a line, so a command whose longer form has a handler of its own (`vlan add <list>`
// and `vlan add <list> tag`) leaves a line of the longer form to that handler.
inline bool cli_line_ends_at(const CmdLevel* deepest, CmdHandler fn) {
    return !deepest || !deepest->handler || deepest->handler->handler == fn;
}

// ---------------------------------------------------------------- rows
constexpr int kCliRowOptions = 16;

struct CliRow {
    std::string_view parent;  // the keywords above this one from the mode, blank-separated
    const char* keyword;      // the node's keyword; null only at the root
    const char* help;
    std::uint32_t access;
    std::uint32_t flags;
    CmdHandler handler;
    const CmdNode* mount;  // a mode built in its own file, placed here whole
    bool mounted;          // (a flag: the compiler cannot compare some addresses with null)
    const CliParam* params[kCliRowOptions];
    int paramCount;
    CliUse uses[kCliRowOptions];
    int useCount;
};

// Reached only when a row is wrong: the build stops at the call, inside the row's check.
inline void cli_row_error(const char*) {}

namespace cli_row_detail {

constexpr void add(CliRow& r, const CliParam& p) {
    if (r.paramCount == kCliRowOptions) cli_row_error("too many parameters in one row");
    r.params[r.paramCount++] = &p;
}
constexpr void add(CliRow& r, CliUse u) {
    if (r.useCount == kCliRowOptions) cli_row_error("too many handler parameters in one row");
    r.uses[r.useCount++] = u;
}
constexpr void add(CliRow& r, CliNodeFlags f) { r.flags |= f.bits; }

constexpr std::string_view last_word(std::string_view path) {
    auto blank = path.rfind(' ');
    return blank == std::string_view::npos ? path : path.substr(blank + 1);
}

constexpr std::string_view parent_path(std::string_view path) {
    auto blank = path.rfind(' ');
    return blank == std::string_view::npos ? std::string_view{} : path.substr(0, blank);
}

// Whether `path` names row r: its parent keywords, a blank, its keyword.
constexpr bool names(const CliRow& r, std::string_view path) {
    std::string_view kw = r.keyword;
    if (r.parent.empty()) return path == kw;
    return path.size() == r.parent.size() + 1 + kw.size() && path.starts_with(r.parent) &&
           path[r.parent.size()] == ' ' && path.ends_with(kw);
}

}  // namespace cli_row_detail

// A row whose keyword is the last word of its path (a literal, so it ends the path's text).
template <class... Opts>
constexpr CliRow cli_row(const char* path, const char* help, std::uint32_t access,
                         std::uint32_t flags, CmdHandler handler, const Opts&... opts) {
    CliRow r{};
    std::string_view full = path;
    r.parent = cli_row_detail::parent_path(full);
    r.keyword = path + (full.size() - cli_row_detail::last_word(full).size());
    r.help = help;
    r.access = access;
    r.flags = flags;
    r.handler = handler;
    (cli_row_detail::add(r, opts), ...);
    return r;
}

// The top row of a mode: the mode node with its keyword (compared by identity by the engine), or
// the root without one.
template <class... Opts>
constexpr CliRow cli_top_row(const char* keyword, const char* help, std::uint32_t access,
                             std::uint32_t flags, CmdHandler handler, const Opts&... opts) {
    CliRow r = cli_row("", help, access, flags, handler, opts...);
    r.keyword = keyword;
    return r;
}

constexpr CliRow cli_mount_row(const char* parent, const CmdNode& node) {
    CliRow r{};
    r.parent = parent;
    r.keyword = node.keyword;
    r.mount = &node;
    r.mounted = true;
    return r;
}

// ---------------------------------------------------------------- building
// Where every row's records go: computed once per mode, checked as it goes.
template <std::size_t N>
struct CliLayout {
    int parent[N]{};
    int order[N]{};  // breadth-first position -> row; siblings stay adjacent and in row order
    int pos[N]{};    // row -> breadth-first position
    int firstChild[N]{};
    int childCount[N]{};
    int nextId[N]{};  // the id the first parameter of a child takes
    const CliParam* own[N * 2 * kCliRowOptions]{};
    int ownFirst[N]{};
    int ownCount[N]{};
    int paramTotal = 0;
    int useFirst[N]{};
    int useTotal = 0;
    int handler[N]{};  // index into the handler entries, or -1
    int handlerTotal = 0;
};

// Whether a node on the path from `row` up to the mode's top owns parameter p.
template <std::size_t N>
constexpr bool cli_on_path(const CliLayout<N>& l, int row, const CliParam* p) {
    for (int r = row; r >= 0; r = l.parent[r])
        for (int k = 0; k < l.ownCount[r]; ++k)
            if (l.own[l.ownFirst[r] + k] == p) return true;
    return false;
}

template <std::size_t N>
constexpr CliLayout<N> cli_layout(const std::array<CliRow, N>& rows) {
    using namespace cli_row_detail;
    CliLayout<N> l{};
    l.parent[0] = -1;
    for (std::size_t i = 1; i < N; ++i) {
        int p = rows[i].parent.empty() ? 0 : -1;
        for (std::size_t j = 1; j < i && p < 0; ++j)
            if (names(rows[j], rows[i].parent)) p = static_cast<int>(j);
        if (p < 0) cli_row_error("the row's parent keywords have no row before it");
        if (rows[p].mounted) cli_row_error("a mounted mode takes no rows below it");
        l.parent[i] = p;
    }
    // Parameters: a row owns those not named by a node above it; ids follow the path.
    for (std::size_t i = 0; i < N; ++i) {
        int p = l.parent[i];
        l.ownFirst[i] = l.paramTotal;
        auto take = [&](const CliParam* param) {
            if (p >= 0 && cli_on_path(l, p, param)) return;
            for (int k = 0; k < l.ownCount[i]; ++k)
                if (l.own[l.ownFirst[i] + k] == param) return;
            l.own[l.paramTotal++] = param;
            ++l.ownCount[i];
        };
        for (int k = 0; k < rows[i].paramCount; ++k) take(rows[i].params[k]);
        for (int k = 0; k < rows[i].useCount; ++k) take(rows[i].uses[k].param);
        int base = p >= 0              ? l.nextId[p]
                   : l.ownCount[i] > 0 ? static_cast<int>(l.own[l.ownFirst[i]]->id)
                                       : 1;
        for (int k = 0; k < l.ownCount[i]; ++k)
            if (l.own[l.ownFirst[i] + k]->id != static_cast<std::uint32_t>(base + k))
                cli_row_error("a parameter id is not its position on the keyword path");
        l.nextId[i] = base + l.ownCount[i];
        if (rows[i].mounted && (rows[i].paramCount || rows[i].useCount))
            cli_row_error("a mounted mode brings its own parameters");
    }
    // Breadth first: the top row, then every row's children together, sorted by keyword (a
    // mode's rows may come from several files).
    int k = 0;
    l.order[k++] = 0;
    for (int at = 0; at < k; ++at) {
        int r = l.order[at];
        l.firstChild[r] = k;
        for (std::size_t c = 1; c < N; ++c)
            if (l.parent[c] == r) {
                std::string_view kw = rows[c].keyword;
                int s = k;
                for (; s > l.firstChild[r] && kw < std::string_view(rows[l.order[s - 1]].keyword);
                     --s)
                    l.order[s] = l.order[s - 1];
                if (s > l.firstChild[r] && kw == std::string_view(rows[l.order[s - 1]].keyword))
                    cli_row_error("two siblings share a keyword");
                l.order[s] = static_cast<int>(c);
                ++k;
            }
        l.childCount[r] = k - l.firstChild[r];
    }
    for (std::size_t i = 0; i < N; ++i) l.pos[l.order[i]] = static_cast<int>(i);
    for (std::size_t i = 0; i < N; ++i) {
        l.useFirst[i] = l.useTotal;
        l.useTotal += rows[i].useCount;
        l.handler[i] = rows[i].handler ? l.handlerTotal++ : -1;
        if (!rows[i].handler && rows[i].useCount)
            cli_row_error("handler parameters without a handler");
    }
    return l;
}

// The records of one mode, built from its rows. nodes[0] is the mode node (or the root); the rest
// follow breadth first, so every node's children are adjacent.
template <const auto& Rows>
struct CliModeTree {
    static constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(Rows)>>;
    static constexpr CliLayout<N> L = cli_layout(Rows);

    static constexpr auto params = [] {
        std::array<ParamNode, static_cast<std::size_t>(L.paramTotal)> out{};
        for (int i = 0; i < L.paramTotal; ++i) {
            const CliParam* p = L.own[i];
            out[i] = ParamNode{p->name, p->type, p->id, p->flags, p->hasInfo ? &p->info : nullptr};
        }
        return out;
    }();

    static constexpr auto uses = [] {
        std::array<HandlerParam, static_cast<std::size_t>(L.useTotal)> out{};
        for (std::size_t i = 0; i < N; ++i)
            for (int k = 0; k < Rows[i].useCount; ++k)
                out[L.useFirst[i] + k] =
                    HandlerParam{Rows[i].uses[k].param->id, Rows[i].uses[k].flags};
        return out;
    }();

    static constexpr auto handlers = [] {
        std::array<HandlerEntry, static_cast<std::size_t>(L.handlerTotal)> out{};
        for (std::size_t i = 0; i < N; ++i)
            if (L.handler[i] >= 0) {
                auto count = static_cast<std::uint32_t>(Rows[i].useCount);
                out[L.handler[i]] = HandlerEntry{0, Rows[i].handler, count,
                                                 count ? uses.data() + L.useFirst[i] : nullptr};
            }
        return out;
    }();

    static const std::array<CmdNode, N> nodes;
};

template <const auto& Rows>
constexpr std::array<CmdNode, CliModeTree<Rows>::N> CliModeTree<Rows>::nodes = [] {
    std::array<CmdNode, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const CliRow& r = Rows[i];
        CmdNode& n = out[L.pos[i]];
        if (r.mounted) {
            n = *r.mount;
            continue;
        }
        n.keyword = r.keyword;
        n.help = r.help;
        n.flags = r.flags;
        n.access = r.access;
        n.childCount = static_cast<std::int16_t>(L.childCount[i]);
        n.children = L.childCount[i] ? nodes.data() + L.firstChild[i] : nullptr;
        n.paramCount = static_cast<std::int16_t>(L.ownCount[i]);
        n.params = L.ownCount[i] ? params.data() + L.ownFirst[i] : nullptr;
        n.handlerCount = L.handler[i] >= 0 ? 1 : 0;
        n.handlers = L.handler[i] >= 0 ? handlers.data() + L.handler[i] : nullptr;
    }
    return out;
}();

// Rows are gathered by the counter: a mode file is a namespace whose CLI_MODE_BEGIN declares the
// template CliRowAt, every block specialises it at its own counter value, and CLI_MODE_END takes
// the values between the two.
template <template <int> class At, int First, int... I>
constexpr auto cli_gather(std::integer_sequence<int, I...>) {
    return std::array<CliRow, sizeof...(I)>{At<First + I>::row...};
}

#define CLI_ROW_AT_(counter, ...)                  \
    template <>                                    \
    struct CliRowAt<counter> {                     \
        static constexpr CliRow row = __VA_ARGS__; \
    };
#define CLI_HANDLER_SIGNATURE_(fn)                                                 \
    int fn([[maybe_unused]] CliSession* session, [[maybe_unused]] CmdLevel* level, \
           [[maybe_unused]] void* capture, [[maybe_unused]] int reserved)

// Opens a mode's rows; its first row is CLI_ROOT or CLI_MODE_ENTRY.
#define CLI_MODE_BEGIN()   \
    template <int Counter> \
    struct CliRowAt;       \
    inline constexpr int kCliFirstRow = __COUNTER__ + 1;
// Closes a mode's rows: kCliMode is the built mode node (or root), ready to be mounted.
#define CLI_MODE_END()                                                   \
    inline constexpr auto kCliRows = cli_gather<CliRowAt, kCliFirstRow>( \
        std::make_integer_sequence<int, __COUNTER__ - kCliFirstRow>{});  \
    inline constexpr const CmdNode& kCliMode = CliModeTree<kCliRows>::nodes[0];

// The root node: no keyword, no handler.
#define CLI_ROOT() CLI_ROW_AT_(__COUNTER__, cli_top_row(nullptr, nullptr, CLI_ACC_ALL, 0, nullptr))
// The mode node: keyword constant, help, access, parameters; the handler's body follows.
#define CLI_MODE_ENTRY(fn, keyword, help, access, ...)                                       \
    CLI_HANDLER_SIGNATURE_(fn);                                                              \
    CLI_ROW_AT_(__COUNTER__,                                                                 \
                cli_top_row(keyword, help, access, CMD_MODE, fn __VA_OPT__(, ) __VA_ARGS__)) \
    CLI_HANDLER_SIGNATURE_(fn)
// A keyword without a handler: a step on the way to deeper keywords.
#define CLI_NODE(path, help, access, ...) \
    CLI_ROW_AT_(__COUNTER__, cli_row(path, help, access, 0, nullptr __VA_OPT__(, ) __VA_ARGS__))
// A command: handler, keyword path, help, access, then its parameters and flags; the handler's
// body follows.
#define CLI_CMD(fn, path, help, access, ...)                                                \
    CLI_HANDLER_SIGNATURE_(fn);                                                             \
    CLI_ROW_AT_(__COUNTER__, cli_row(path, help, access, 0, fn __VA_OPT__(, ) __VA_ARGS__)) \
    CLI_HANDLER_SIGNATURE_(fn)
// A command whose handler is written elsewhere.
#define CLI_CMD_USING(fn, path, help, access, ...) \
    CLI_ROW_AT_(__COUNTER__, cli_row(path, help, access, 0, fn __VA_OPT__(, ) __VA_ARGS__))
// A mode built in its own file, placed below the keywords `parent` ("" at the mode's top).
#define CLI_MOUNT(parent, node) CLI_ROW_AT_(__COUNTER__, cli_mount_row(parent, node))
