// The classifier rule strings on the command line: the parsers' session
// forms and the help of the two string parameters.
#include "cli/olt/cls_rule.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "cli/engine/cli_engine.h"

namespace {
// The parse's verdict; a refusal's line on the session.
int refused(CliSession* session, int rc, const std::string& line) {
    // A zero result prints nothing. A refusal prints only when a session was given, and then
    // prints whatever text the three-argument parser left in `line`.
    if (rc != 0 && session) CLI_EXT_WriteStrLine(session, line.c_str());
    return rc;
}
}  // namespace

// With no session the parser gets no text buffer, so `line` stays empty and refused() writes
// nothing. The parser's result passes through unchanged either way.
int qelMatchStrParse(CliSession* session, char* text, EssClsRule* rule) {
    std::string line;
    return refused(session, qelMatchStrParse(text, rule, session ? &line : nullptr), line);
}

// Same shape as the match-string wrapper above: the session decides whether the parser fills
// `line` and whether a refusal is printed.
int qelActStrParse(CliSession* session, char* text, EssClsRule* rule) {
    std::string line;
    return refused(session, qelActStrParse(text, rule, session ? &line : nullptr), line);
}

namespace {
// A help entry: its first line, then lines indented under its text.
int help_lines(CliSession* session, const char* first,
               std::initializer_list<std::pair<int, const char*>> rest) {
    // The first entry goes out as given, with no line end. Each following entry starts with its
    // own "\r\n", so the block ends without a line break.
    int rc = CLI_EXT_WriteStr(session, first);
    for (const auto& [indent, text] : rest) {
        char line[128];
        // %*s with an empty string writes `indent` blanks. 29 lands under "use" after the
        // 29-column prefix " <matching string>" plus 9 blanks plus "- ". 31 sits two columns
        // deeper for the rate continuation. snprintf cuts any line past 127 characters.
        std::snprintf(line, sizeof line, "\r\n%*s%s", indent, "", text);
        rc = CLI_EXT_WriteStr(session, line);
    }
    return rc;
}
}  // namespace

int match_str_help_handler(CliSession* session) {
    // This is output text only: nothing here checks the strings it describes.
    return help_lines(
        session,
        " <matching string>         - use one or more keywords and double quotes to form",
        {{29, "the string. eg. \"proto=12 dst-port=34\","},
         {29, "\"src-ip=192.168.1.1-192.168.1.255\"."},
         {29, "support below keywords and values, all values in"},
         {29, "decimal format."},
         {29, "[dst-mac] <xx:xx:xx:xx:xx:xx>."},
         {29, "[src-mac] <xx:xx:xx:xx:xx:xx>."},
         {29, "[tag-num] <0 | 1 | 2 | more>."},
         {29, "[top-vid] <vid | vidL-vidH>, vid:1~4094."},
         {29, "[inner-vid] <vid | vidL-vidH>, vid:1~4094."},
         {29, "[top-8021p] <8021p | 8021pL-8021pH>, 8021p:0~7."},
         {29, "[inner-8021p] <8021p | 8021pL-8021pH>, 8021p:0~7."},
         {29, "[eth-type] <0~65535>."},
         {29, "[dscp] <0~63>."},
         {29, "[proto] <0~65535>."},
         {29, "[dst-ip] <x.x.x.x | x.x.x.x-x.x.x.x>."},
         {29, "[src-ip] <x.x.x.x | x.x.x.x-x.x.x.x>."},
         {29, "[dst-port] <0~65535>."},
         {29, "[src-port] <0~65535>."}});
}

int action_str_help_handler(CliSession* session) {
    // The same indent of 29 fits this prefix too: " <action string>" (16 columns) plus 11 blanks
    // plus "- " also spans 29 columns.
    return help_lines(
        session,
        " <action string>           - use one or more keywords and double quotes to form",
        {{29, "the string. eg. \"8021p=7 dscp=63\"."},
         {29, "support below keywords and values:"},
         {29, "[cos] <0~7>."},
         {29, "[8021p] <0~7>."},
         {29, "[dscp] <0~63>."},
         {29, "[fwd] deny."},
         {29, "[rate] cir <cir> cbs <cbs> pir <pir> pbs <pbs>,"},
         {31, "cir, pir: <0~1000000>Kpbs. cbs, pbs: <0~4095>KB"},
         {29, "[top-vlan] pop."},
         {29, "[top-vlan] push vid <1~4094>."},
         {29, "[top-vlan] swap vid <1~4094>."},
         {29, "[inner-vlan] pop."},
         {29, "[inner-vlan] push vid <1~4094>."},
         {29, "[inner-vlan] swap vid <1~4094>."}});
}
