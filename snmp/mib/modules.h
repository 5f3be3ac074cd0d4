// The MIB modules of the agent.
#pragma once

// Registers every MIB module with the agent library (called once by the
// agent at start-up); C linkage as the library declares it.
extern "C" void init_mib_modules(void);
