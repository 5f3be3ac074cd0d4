// The classifier rule strings on the command line: the parsers that print
// their refusal on the session, and the help of the two string parameters.
#pragma once

#include "olt/cls_rule.h"

struct CliSession;

// qelMatchStrParse and qelActStrParse of olt/cls_rule.h; with a session a
// refusal prints its error line on it, without one it is silent.
int qelMatchStrParse(CliSession* session, char* text, EssClsRule* rule);
int qelActStrParse(CliSession* session, char* text, EssClsRule* rule);

// The help of the matching-string and action-string parameters; the result
// of the last output call.
int match_str_help_handler(CliSession* session);
int action_str_help_handler(CliSession* session);
