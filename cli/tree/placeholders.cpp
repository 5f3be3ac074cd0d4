// Placeholder for the real command tree: a root without commands.
#include "cli/tree/cli_tree.h"

const CmdNode mRootCmdNode{nullptr, nullptr, nullptr, 0, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr};
