// The help of the ONU type parameter; the model names themselves are in
// onu/core/model_names.h.
#pragma once

#include "onu/core/model_names.h"

struct CliSession;

// The help text of the ONU type parameter: the supported names, three to a
// line.
void onu_type_help_handler(CliSession* session);
