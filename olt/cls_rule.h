// Classifier rules as text: a matching string and an action string, parsed
// into the service layer's rule record and printed back from it. Every
// writer of a classifier rule (the OLT and link ACLs, packet filters, QinQ,
// the switch's VLAN translation) builds its rule here.
#pragma once

#include <string>

#include "olt/ess_cls.h"

// Clears the rule, every selector and action unset, VLAN 1; returns 1.
int qelInitEssClsT(EssClsRule* rule);

// Parse the text (split in place at " ,;=") into the initialised rule; 0
// when the whole text was accepted, 1 otherwise. A refusal's one error line
// goes to *refusal when given. A refused rule is left partly filled for the
// caller to discard. Reentrant.
int qelMatchStrParse(char* text, EssClsRule* rule, std::string* refusal = nullptr);
int qelActStrParse(char* text, EssClsRule* rule, std::string* refusal = nullptr);

// The room the printers need: the quoted string appended to the text already
// in the buffer, which holds at least this many bytes.
constexpr int ACL_STR_BUF = 256;
// Append the rule's matching or action string, in double quotes, each item
// followed by one blank; what they print parses back to the same rule.
void qelAclMatchStrPrint(const EssClsRule* rule, char* buf);
void qelAclActStrPrint(const EssClsRule* rule, char* buf);
