// The command tree and its handler bindings.
#pragma once

#include "cli/engine/cli_types.h"

// Root of the static command tree.
extern const CmdNode mRootCmdNode;
