// Placeholder for the real MIB module registration: no module yet.
#include "snmp/mib/modules.h"

extern "C" void init_mib_modules(void) {}
