// The ONU templates' lines in the switch file: the user templates' blocks
// and the system template's section.
#pragma once

#include <cstdio>

#include "onu/core/template.h"

// The blocks of every existing user template, for the switch file; 1 when
// the file is null, else 0.
int qelOnuTempSave(std::FILE* file);
// The lines of one UNI's settings that differ from the defaults, each the
// prefix ("config uni N " or "system onu-template-config-system uni ") and
// the command, ended by CR LF, in the template block's order; `tk` adds the
// bridge and QoS lines, which have no system form.
void qelOnuTempUniSave(std::FILE* file, const char* prefix, const OnuTemplateUni& item, bool tk);
// The switch file's section of the system template: its settings that differ
// from the defaults as "system onu-template-config-system ..." lines.
void qelOnuSysTempSave(std::FILE* file);
