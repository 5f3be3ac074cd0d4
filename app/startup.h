// The system's start-up sequence, entered once from the switch SDK's process
// entry on the main thread; it returns only when the process is to end.
#pragma once

void diag_shell(void);
