// Placeholders for the CLI engine's front-end parts until they land; each is
// replaced by the real one.
#include "cli/engine/cli_api.h"
#include "cli/engine/cli_engine.h"

// Placeholder: no session is logged in yet, so the text reaches nobody.
int cli_broadcast(CliSession*, const char*) { return 0; }

// Placeholder: the user slots have no other user yet, so there is nothing to
// guard.
int qelSysUserSemInit() { return 0; }

// Placeholder: the accounts are not built yet, nothing to load.
void CLI_USER_load() {}
