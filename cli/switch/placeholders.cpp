// Placeholders for the system command actions until they land; each is
// replaced by the real one.
#include "cli/switch/cli_sys.h"

// Placeholder: no sessions exist yet, so there is no prompt to rebuild.
void updateAllSessionPrompt() {}
