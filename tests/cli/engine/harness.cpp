/*
 * Builds a fixed command tree whose handlers read their parsed parameters and write results either
 * into the session's custom-data bytes or into one shared Record that tests inspect. Terminals are
 * wired to sessions through a static map keyed by session, so the send and receive callbacks can
 * find the owning Terminal object. A Terminal registers itself in the map after session setup and
 * is erased before teardown. EngineTest::SetUp resets the Record, reinitialises the memory manager
 * and OCB, then installs the tree's root node; TearDown removes it.
 */
#include "harness.h"

#include <cstring>
#include <map>

#include "system/sysinfo.h"

namespace fixture {

// The function-local static is one Record shared by every handler and test; EngineTest::SetUp
// replaces it with a fresh Record before each test, so values never carry over between tests.
Record& record() {
    static Record r;
    return r;
}

namespace {

// The session's custom data is used as a plain byte array; handlers below write bytes 1 to 5, and
// later handlers overwrite the bytes that earlier modes set.
std::uint8_t* md(CliSession* s) { return static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(s)); }

// Looks the parameter up by id and converts its text to an unsigned number. A failed lookup
// returns before out is touched. A failed conversion still writes v to out and returns the
// converter's code, so callers must test the result before using the value.
int fetch_number(CmdLevel* level, std::uint32_t id, std::uint32_t* out) {
    ParsedParam* p = nullptr;
    int rc = CLI_DB_RetrieveParam(level, "n", id, &p);
    if (rc) return rc;
    std::uint32_t v = 0;
    rc = CONVERT_StrTo(p->value, &v, DT_UINT);
    *out = v;
    return rc;
}

// Entering OLT mode sets byte 1 to 1 and byte 2 to the low 8 bits of parameter 1.
int h_olt(CliSession* s, CmdLevel* l, void*, int) {
    std::uint32_t v;
    if (int rc = fetch_number(l, 1, &v)) return rc;
    md(s)[1] = 1;
    md(s)[2] = static_cast<std::uint8_t>(v);
    record().calls.push_back("olt");
    return 0;
}
// Stores the low byte of parameter 2 in byte 3, leaving the OLT bytes that were written on the way
// in.
int h_onu(CliSession* s, CmdLevel* l, void*, int) {
    std::uint32_t v;
    if (int rc = fetch_number(l, 2, &v)) return rc;
    md(s)[3] = static_cast<std::uint8_t>(v);
    record().calls.push_back("onu");
    return 0;
}
// Stores the low byte of parameter 3 in byte 4; the link mode uses this same handler.
int h_uni(CliSession* s, CmdLevel* l, void*, int) {
    std::uint32_t v;
    if (int rc = fetch_number(l, 3, &v)) return rc;
    md(s)[4] = static_cast<std::uint8_t>(v);
    record().calls.push_back("uni");
    return 0;
}
// Stores the number big-endian in bytes 4 and 5, dropping its upper 16 bits; for example, 4094
// (0x0FFE) gives byte 4 = 0x0F and byte 5 = 0xFE.
int h_be16(CliSession* s, CmdLevel* l, std::uint32_t id) {
    std::uint32_t v;
    if (int rc = fetch_number(l, id, &v)) return rc;
    md(s)[4] = static_cast<std::uint8_t>(v >> 8);
    md(s)[5] = static_cast<std::uint8_t>(v);
    return 0;
}
int h_acl(CliSession* s, CmdLevel* l, void*, int) {
    std::uint32_t v;
    // The ACL parameter's range text reaches 12000, but this check refuses anything above 11000
    // with CLI_NO_RESULT. If this first lookup fails, h_be16 fetches the value again and returns
    // that failure code itself.
    if (fetch_number(l, 4, &v) == 0 && v > 11000) return CLI_NO_RESULT;
    return h_be16(s, l, 4);
}
int h_vlan(CliSession* s, CmdLevel* l, void*, int) { return h_be16(s, l, 5); }
int h_template(CliSession* s, CmdLevel* l, void*, int) { return h_be16(s, l, 6); }
// Writes only byte 4, the same byte that h_uni and the high half of h_be16 use.
int h_byte4(CliSession* s, CmdLevel* l, std::uint32_t id) {
    std::uint32_t v;
    if (int rc = fetch_number(l, id, &v)) return rc;
    md(s)[4] = static_cast<std::uint8_t>(v);
    return 0;
}
int h_trunk(CliSession* s, CmdLevel* l, void*, int) { return h_byte4(s, l, 7); }
int h_swport(CliSession* s, CmdLevel* l, void*, int) { return h_byte4(s, l, 8); }
// exit leaves one mode (CLI_EXIT_MODE), end leaves every mode (CLI_EXIT_ALL), and fail always
// returns CLI_NO_RESULT.
int h_exit(CliSession*, CmdLevel*, void*, int) { return CLI_EXIT_MODE; }
int h_end(CliSession*, CmdLevel*, void*, int) { return CLI_EXIT_ALL; }
int h_fail(CliSession*, CmdLevel*, void*, int) { return CLI_NO_RESULT; }
// No parameter node declares id 99, so this returns whatever the lookup reports for an absent
// parameter.
int h_not_found(CliSession*, CmdLevel* l, void*, int) {
    ParsedParam* p;
    return CLI_DB_RetrieveParam(l, "missing", 99, &p);
}
int h_print(CliSession* s, CmdLevel* l, void*, int) {
    std::uint32_t n;
    if (int rc = fetch_number(l, 9, &n)) return rc;
    record().lines = 0;
    for (std::uint32_t i = 1; i <= n; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "line %u", i);
        int rc = CLI_EXT_WriteStrLine(s, text);
        if (rc) {
            record().printResult = rc;
            return rc;
        }
        ++record().lines;
    }
    record().printResult = 0;
    return 0;
}
// show-pon is a leaf with no parameter nodes of its own, yet its handler entry lists id 1. The
// value recorded is whatever the lookup finds for id 1 at this level, and a failed lookup is
// returned as the command's result.
int h_show_pon(CliSession*, CmdLevel* l, void*, int) {
    ParsedParam* p;
    int rc = CLI_DB_RetrieveParam(l, "oltID", 1, &p);
    if (rc) return rc;
    record().pon = p->value;
    record().calls.push_back("show-pon");
    return 0;
}
// Unlike h_show_pon, this never fails: it stores the lookup's return code in showFetch and still
// returns 0.
int h_show(CliSession*, CmdLevel* l, void*, int) {
    ParsedParam* p;
    record().showFetch = CLI_DB_RetrieveParam(l, "oltID", 1, &p);
    record().calls.push_back("show");
    return 0;
}
// Gives the parameter's text, or "-" when the lookup fails, so absent optional parameters appear
// as "-" in the Record.
std::string value_of(CmdLevel* l, std::uint32_t id) {
    ParsedParam* p = nullptr;
    return CLI_DB_RetrieveParam(l, "x", id, &p) == 0 ? p->value : "-";
}
// In kSetParams, password and level carry flag 0 and mode carries 1. A line that gives only the
// mode records password "-" and level "-".
int h_set(CliSession*, CmdLevel* l, void*, int) {
    record().password = value_of(l, 10);
    record().level = value_of(l, 11);
    record().mode = value_of(l, 12);
    record().calls.push_back("set");
    return 0;
}
// Joins text and tag with "/"; for example, text given without a tag records "text/-".
int h_description(CliSession*, CmdLevel* l, void*, int) {
    record().description = value_of(l, 13) + "/" + value_of(l, 16);
    record().calls.push_back("description");
    return 0;
}
int h_description_clear(CliSession*, CmdLevel*, void*, int) {
    record().calls.push_back("description clear");
    return 0;
}
// The lookup's return code is ignored. When p stays null, timeout becomes "-" and timeoutFlags
// becomes -1. A second lookup of the same id is kept in timeoutSlot2, so a test can compare
// whether both lookups yield the same slot.
int h_timeout(CliSession*, CmdLevel* l, void*, int) {
    ParsedParam* p = nullptr;
    CLI_DB_RetrieveParam(l, "t", 14, &p);
    record().timeoutSlot = p;
    record().timeout = p ? p->value : "-";
    record().timeoutFlags = p ? static_cast<int>(p->flags) : -1;
    ParsedParam* again = nullptr;
    CLI_DB_RetrieveParam(l, "t", 14, &again);
    record().timeoutSlot2 = again;
    return 0;
}
// Prompts, then reads into a 2-byte buffer. Only a lowercase 'y' as the first byte counts as yes;
// anything else records "ask:no".
int h_ask(CliSession* s, CmdLevel*, void*, int) {
    char answer[2];
    int typed = 0;
    CLI_EXT_WriteStr(s, "Delete it and continue<y/n>?");
    record().answerResult = CLI_EXT_Gets(s, answer, sizeof answer, &typed, 1);
    record().answer = answer;
    record().calls.push_back(answer[0] == 'y' ? "ask:yes" : "ask:no");
    return 0;
}
int h_history(CliSession* s, CmdLevel*, void*, int) { return CLI_HIST_DispHistBuff(s); }
// syntax is 1 only when the -syntax flag was retrieved. The tree command itself carries CMD_PATH,
// so the listing starts from its parent node, meaning the level where tree was typed, rather than
// from the tree node.
int h_tree(CliSession* s, CmdLevel* l, void*, int) {
    ParsedParam* p = nullptr;
    int syntax = CLI_DB_RetrieveParam(l, "-syntax", 30, &p) == 0;
    const CmdNode* node = CLI_DB_GetCommandNode(s);
    if (node->flags & CMD_PATH) node = CLI_DB_GetParentNode(s, node);
    CLI_DB_ShowTree(s, node, 0, 0, syntax);
    return 0;
}
int h_tracert(CliSession*, CmdLevel*, void*, int) {
    record().calls.push_back("tracert");
    return 0;
}
int h_plain(CliSession*, CmdLevel*, void*, int) {
    record().calls.push_back("plain");
    return 0;
}

constexpr ParamInfo kPon{"PON port number", nullptr, DT_UCHAR, "L=1 U=4", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kOnuId{"ONU number", nullptr, DT_UCHAR, "L=1 U=64", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kUniId{"UNI number", nullptr, DT_UCHAR, "L=1 U=24", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kAclId{"ACL id", nullptr, DT_USHORT, "L=1 U=12000", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kVlanId{"VLAN id", nullptr, DT_USHORT, "L=1 U=4094", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kTplId{"template id", nullptr, DT_USHORT, "L=1 U=256", 0, nullptr, nullptr, nullptr};
// kSmall is shared by the trunk, switch-port and description-tag parameters.
constexpr ParamInfo kSmall{nullptr, nullptr, DT_UCHAR, "L=1 U=8", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kCount{"Number of lines", nullptr, DT_INT, "L=0 U=1000", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kPassword{"Password text", nullptr, DT_STRING, "T=AL N=15", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kLevel{nullptr, nullptr, DT_UCHAR, "L=1 U=4", 0, nullptr, nullptr, nullptr};
// The enum lists disable (value 0) last, so entry order does not follow the values; kMode points
// at this table through its last field.
constexpr EnumEntry kModes[] = {{"enable", 1}, {"enable-all", 2}, {"disable", 0}};
constexpr ParamInfo kMode{"Mode", nullptr, DT_ENUM, "N=3 D=| ", 0, nullptr, nullptr, kModes};
constexpr ParamInfo kText{"Description text", nullptr, DT_STRING, "T=AL N=24", 0, nullptr, nullptr, nullptr};
constexpr ParamInfo kTimeout{"Minutes", nullptr, DT_INT, "L=0 U=60", 0, "8", nullptr, nullptr};
constexpr ParamInfo kIp{"Address", nullptr, DT_IPADDR, nullptr, 0, nullptr, nullptr, nullptr};

// Each list names the parameter ids a handler receives. kShowPon holds the same single entry as
// kOne1.
constexpr HandlerParam kOne1[] = {{1, 1}};
constexpr HandlerParam kOne2[] = {{2, 1}};
constexpr HandlerParam kOne3[] = {{3, 1}};
constexpr HandlerParam kOne4[] = {{4, 1}};
constexpr HandlerParam kOne5[] = {{5, 1}};
constexpr HandlerParam kOne6[] = {{6, 1}};
constexpr HandlerParam kOne7[] = {{7, 1}};
constexpr HandlerParam kOne8[] = {{8, 1}};
constexpr HandlerParam kOne9[] = {{9, 1}};
// Password and level carry 0 while mode carries 1, matching which of the three h_set may find
// absent.
constexpr HandlerParam kSetParams[] = {{10, 0}, {11, 0}, {12, 1}};
constexpr HandlerParam kDescriptionParams[] = {{13, 0}, {16, 0}};
constexpr HandlerParam kOpt14[] = {{14, 0}};
constexpr HandlerParam kOne15[] = {{15, 1}};
constexpr HandlerParam kOpt30[] = {{30, 0}};
constexpr HandlerParam kShowPon[] = {{1, 1}};

// The parameter count is taken from the array's size, so adding an entry to a list such as
// kSetParams updates its handler without further edits. HANDLER0 declares zero parameters and a
// null list.
#define HANDLER(name, fn, params) constexpr HandlerEntry name[] = {{0, fn, sizeof(params) / sizeof(HandlerParam), params}}
#define HANDLER0(name, fn) constexpr HandlerEntry name[] = {{0, fn, 0, nullptr}}

HANDLER(kHOlt, h_olt, kOne1);
HANDLER(kHOnu, h_onu, kOne2);
HANDLER(kHUni, h_uni, kOne3);
HANDLER(kHAcl, h_acl, kOne4);
HANDLER(kHVlan, h_vlan, kOne5);
HANDLER(kHTemplate, h_template, kOne6);
HANDLER(kHTrunk, h_trunk, kOne7);
HANDLER(kHSwport, h_swport, kOne8);
HANDLER(kHPrint, h_print, kOne9);
HANDLER(kHSet, h_set, kSetParams);
HANDLER(kHDescription, h_description, kDescriptionParams);
HANDLER(kHTimeout, h_timeout, kOpt14);
HANDLER(kHTracert, h_tracert, kOne15);
HANDLER(kHTree, h_tree, kOpt30);
HANDLER(kHShowPon, h_show_pon, kShowPon);
HANDLER0(kHExit, h_exit);
HANDLER0(kHEnd, h_end);
HANDLER0(kHFail, h_fail);
HANDLER0(kHNotFound, h_not_found);
HANDLER0(kHShow, h_show);
HANDLER0(kHHistory, h_history);
HANDLER0(kHClear, h_description_clear);
HANDLER0(kHAsk, h_ask);
HANDLER0(kHPlain, h_plain);

// The id in each node ties it to the HandlerParam lists and to the fetch calls in the handlers;
// for example, aclID is id 4, found in kOne4 and fetched by h_acl. Changing an id means changing
// all three places.
constexpr ParamNode kPOlt[] = {{"oltID", DT_UCHAR, 1, PARAM_POSITIONAL, &kPon}};
constexpr ParamNode kPOnu[] = {{"onuID", DT_UCHAR, 2, PARAM_POSITIONAL, &kOnuId}};
// kPUni is used by both the UNI and the link modes, so both feed h_uni.
constexpr ParamNode kPUni[] = {{"uniID", DT_UCHAR, 3, PARAM_POSITIONAL, &kUniId}};
constexpr ParamNode kPAcl[] = {{"aclID", DT_USHORT, 4, PARAM_POSITIONAL, &kAclId}};
constexpr ParamNode kPVlan[] = {{"vlanID", DT_USHORT, 5, PARAM_POSITIONAL, &kVlanId}};
constexpr ParamNode kPTpl[] = {{"templateID", DT_USHORT, 6, PARAM_POSITIONAL, &kTplId}};
constexpr ParamNode kPTrunk[] = {{"trunkID", DT_UCHAR, 7, PARAM_POSITIONAL, &kSmall}};
constexpr ParamNode kPSwport[] = {{"portID", DT_UCHAR, 8, PARAM_POSITIONAL, &kSmall}};
constexpr ParamNode kPPrint[] = {{"count", DT_INT, 9, PARAM_POSITIONAL, &kCount}};
constexpr ParamNode kPSet[] = {{"password", DT_STRING, 10, 0, &kPassword},
                               {"level", DT_UCHAR, 11, 0, &kLevel},
                               {"mode", DT_ENUM, 12, PARAM_POSITIONAL, &kMode}};
constexpr ParamNode kPDescription[] = {{"text", DT_STRING, 13, PARAM_POSITIONAL, &kText},
                                       {"tag", DT_UCHAR, 16, PARAM_POSITIONAL, &kSmall}};
constexpr ParamNode kPTimeout[] = {{"minutes", DT_INT, 14, PARAM_POSITIONAL, &kTimeout}};
constexpr ParamNode kPTracert[] = {{"ip", DT_IPADDR, 15, PARAM_POSITIONAL, &kIp}};
// The -syntax flag has no ParamInfo and no flags; h_tree only tests whether it can be retrieved.
constexpr ParamNode kPTree[] = {{"-syntax", DT_ABSOLUTE, 30, 0, nullptr}};

// LEAF has no children and no parameters. NODE derives its child and parameter counts from the
// arrays' sizes, cast to int16. PNODE has parameters but no children. All three give one handler
// entry.
#define LEAF(kw, help, handlers) {kw, help, nullptr, 0, nullptr, 0, 0, nullptr, 0, nullptr, 1, handlers}
#define NODE(kw, help, flags, access, kids, params, handlers)                                                    \
    {kw, help, nullptr, flags, nullptr, access, static_cast<std::int16_t>(sizeof(kids) / sizeof(CmdNode)), kids, \
     static_cast<std::int16_t>(sizeof(params) / sizeof(ParamNode)), params, 1, handlers}
#define PNODE(kw, help, flags, access, params, handlers) \
    {kw, help, nullptr, flags, nullptr, access, 0, nullptr, static_cast<std::int16_t>(sizeof(params) / sizeof(ParamNode)), params, 1, handlers}

// Shared as the child list of the ACL, VLAN, link, switch-port and trunk modes.
constexpr CmdNode kExitEnd[] = {LEAF("exit", "Exit the current mode", kHExit), LEAF("end", "Back to the root", kHEnd)};
// UNI mode alone adds ask beside exit and end.
constexpr CmdNode kUniKids[] = {LEAF("exit", "Exit the current mode", kHExit), LEAF("end", "Back to the root", kHEnd),
                                LEAF("ask", "Ask a question", kHAsk)};
// Both uni and link enter through kPUni and h_uni, so either one writes byte 4.
constexpr CmdNode kOnuKids[] = {
    NODE(cliKwUni, "Enter UNI mode", CMD_MODE, 0, kUniKids, kPUni, kHUni),
    NODE(cliKwLink, "Enter link mode", CMD_MODE, 0, kExitEnd, kPUni, kHUni),
    LEAF("exit", "Exit the current mode", kHExit),
    LEAF("end", "Back to the root", kHEnd),
    LEAF("show-pon", "Show the PON of this mode", kHShowPon),
};
// The secret entry is spelled out in full rather than through LEAF so that it can carry the access
// word 0x102, which LEAF would leave at 0.
constexpr CmdNode kOltKids[] = {
    NODE(cliKwOnu, "Enter ONU mode", CMD_MODE, 0, kOnuKids, kPOnu, kHOnu),
    LEAF("exit", "Exit the current mode", kHExit),
    LEAF("show-pon", "Show the PON of this mode", kHShowPon),
    {"secret", "Manufacturing only", nullptr, 0, nullptr, 0x102, 0, nullptr, 0, nullptr, 1, kHPlain},
    NODE(cliKwAcl, "Enter ACL mode", CMD_MODE, 0, kExitEnd, kPAcl, kHAcl),
    NODE(cliKwVlan, "Enter VLAN mode", CMD_MODE, 0, kExitEnd, kPVlan, kHVlan),
};
constexpr CmdNode kTemplateKids[] = {LEAF("exit", "Exit the current mode", kHExit)};
// The system node below has no handler and no parameters; its only child enters template mode
// through h_template.
constexpr CmdNode kSystemKids[] = {
    NODE(cliKwOnuTemplateUser, "Enter template mode", CMD_MODE, 0, kTemplateKids, kPTpl, kHTemplate),
};
constexpr CmdNode kDescriptionKids[] = {LEAF("clear", "Clear the description", kHClear)};

// Entry positions matter, because kRootFinal copies these nodes by index.
constexpr CmdNode kRootKids[] = {
    NODE(cliKwAcl, "Enter ACL mode", CMD_MODE, 0, kExitEnd, kPAcl, kHAcl),
    NODE("description", "Set the description", 0, 0, kDescriptionKids, kPDescription, kHDescription),
    NODE(cliKwOlt, "Enter OLT mode", CMD_MODE, 0, kOltKids, kPOlt, kHOlt),
    PNODE("print", "Print lines", 0, 0, kPPrint, kHPrint),
    PNODE("set", "Set things", 0, 0, kPSet, kHSet),
    LEAF("swmode", "Switch mode", kHPlain),
    NODE(cliKwSwport, "Enter switch port mode", CMD_MODE, 0, kExitEnd, kPSwport, kHSwport),
    {"system", "System settings", nullptr, 0, nullptr, 0, 1, kSystemKids, 0, nullptr, 0, nullptr},
    PNODE("timeout", "Idle time-out", 0, 0, kPTimeout, kHTimeout),
    NODE(cliKwTrunk, "Enter trunk mode", CMD_MODE, 0, kExitEnd, kPTrunk, kHTrunk),
    NODE(cliKwVlan, "Enter VLAN mode", CMD_MODE, 0, kExitEnd, kPVlan, kHVlan),
    LEAF("fail", "A command that fails", kHFail),
    LEAF("notfound", "A command that fetches nothing", kHNotFound),
    {"manufacture-only", "Needs op_manufacture", nullptr, 0, nullptr, 0x102, 0, nullptr, 0, nullptr, 1, kHPlain},
    LEAF("ask", "Ask a question", kHAsk),
    LEAF("longhelp", "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ-wrapped text", kHPlain),
    LEAF("show", "Show things", kHShow),
    LEAF("history", "Show command history", kHHistory),
    PNODE("tracert", "Trace a route", 0, 0, kPTracert, kHTracert),
    PNODE("tree", "Show the command tree", CMD_GLOBAL | CMD_PATH, 0, kPTree, kHTree),
};

// The globals carry their flag; LEAF and PNODE give 0, so patch by copy.
constexpr CmdNode with_flags(CmdNode n, std::uint32_t flags) {
    n.flags = flags;
    return n;
}

// Indexes 16, 17 and 18 are show, history and tracert, which gain CMD_GLOBAL here; tree (19)
// already carries CMD_GLOBAL | CMD_PATH and is copied unchanged. Inserting a root node before
// index 16 would shift which commands become global.
constexpr CmdNode kRootFinal[] = {
    kRootKids[0],  kRootKids[1],  kRootKids[2],  kRootKids[3],  kRootKids[4],
    kRootKids[5],  kRootKids[6],  kRootKids[7],  kRootKids[8],  kRootKids[9],
    kRootKids[10], kRootKids[11], kRootKids[12], kRootKids[13], kRootKids[14], kRootKids[15],
    with_flags(kRootKids[16], CMD_GLOBAL), with_flags(kRootKids[17], CMD_GLOBAL),
    with_flags(kRootKids[18], CMD_GLOBAL), kRootKids[19],
};

// The root has no keyword, help, parameters or handlers; its child count comes from kRootFinal's
// size.
constexpr CmdNode kRoot{nullptr, nullptr, nullptr, 0, nullptr, 0,
                        static_cast<std::int16_t>(sizeof(kRootFinal) / sizeof(CmdNode)), kRootFinal, 0, nullptr, 0, nullptr};

}  // namespace

// Returns the address of a constexpr table with static storage, so the pointer stays valid for the
// whole run.
const CmdNode* root() { return &kRoot; }

}  // namespace fixture

namespace {

// Maps each live session to its Terminal. Entries are added by the Terminal constructor and erased
// by its destructor.
std::map<CliSession*, Terminal*>& terminals() {
    static std::map<CliSession*, Terminal*> m;
    return m;
}

// Output for a session that is not in the map is dropped, and every send reports success.
int send_fn(CliSession* s, const char* bytes, int length) {
    auto it = terminals().find(s);
    if (it != terminals().end()) it->second->out.append(bytes, static_cast<std::size_t>(length));
    return 0;
}

// Hands out one queued byte per call. Once the queue is empty, it returns recvError, or
// CLI_ERR_CLOSED when recvError is 0.
int recv_fn(CliSession* s, unsigned char* key) {
    Terminal* t = terminals()[s];
    if (t->input.empty()) return t->recvError ? t->recvError : CLI_ERR_CLOSED;
    *key = t->input.front();
    t->input.pop_front();
    return 0;
}

}  // namespace

// Script sessions send through DB_ExecuteWrite, so their output never reaches out. With withInput
// false, the session has no receive callback. The map entry is added only after setup, so output
// written during setup is not captured. The user name and access word are set directly, without a
// login.
Terminal::Terminal(int type, bool withInput) {
    CliSessionSetup setup{};
    setup.recv = withInput ? recv_fn : nullptr;
    setup.send = type == CLI_SESSION_SCRIPT ? DB_ExecuteWrite : send_fn;
    setup.type = type;
    setup.name = type == CLI_SESSION_SCRIPT ? "Script" : "telnet";
    setup.idleTimeout = 600;
    int rc = CLI_DB_SessionSetup(setup, &s);
    EXPECT_EQ(rc, 0);
    // A failed setup leaves s null, and the Terminal then stays unregistered.
    if (!s) return;
    terminals()[s] = this;
    std::strcpy(s->state->userName, "tester");
    s->access = 15;
}

// Unregisters first, so anything written during teardown is discarded.
Terminal::~Terminal() {
    if (!s) return;
    terminals().erase(s);
    CLI_DB_SessionTeardown(s);
}

// Passes the bytes straight to the editor, bypassing the receive queue.
int Terminal::keys(const std::string& k, int mode) {
    return CLI_EXT_ParseInput(s, reinterpret_cast<const unsigned char*>(k.data()), static_cast<int>(k.size()), mode);
}

// Every code is returned to the caller, but only codes outside the listed set are reported to the
// session; for example, CLI_NO_RESULT from fail produces a report, while CLI_ERR_EMPTY does not.
int Terminal::run(const std::string& text) {
    CLI_DB_SetCommand(s, text.c_str(), static_cast<int>(text.size()));
    int rc = CLI_DB_Process_CLI(s);
    if (rc != 0 && rc != CLI_ENTER && rc != CLI_LINE_DONE && rc != CLI_ERR_SILENT && rc != CLI_ERR_EMPTY &&
        rc != CLI_LOGOUT)
        CLI_DB_ReportError(s, rc);
    return rc;
}

// The Record is reset before anything runs. If OCB_Init fails, ASSERT_EQ ends SetUp before the
// root node is installed.
void EngineTest::SetUp() {
    fixture::record() = fixture::Record{};
    qelSysHostnameSet("epon", 4);
    MemMgr_Shutdown();
    ASSERT_EQ(OCB_Init(nullptr), 0);
    CLI_DB_SetRootNode(fixture::root());
}

// Clears the root, so later tests do not see this tree.
void EngineTest::TearDown() { CLI_DB_SetRootNode(nullptr); }
