// Debug command actions.
#pragma once

struct CliSession;

// "debug bcm-shell": on the console, hands the terminal to the switch SDK
// shell and ends the console session; any other session is refused.
void qelDebugBCMShell(CliSession* session);
