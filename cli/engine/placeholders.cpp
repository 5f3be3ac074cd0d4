// Placeholder for the user accounts until they land: nothing to load.
#include "cli/engine/cli_engine.h"

void CLI_USER_load() {}
