// Placeholders for the switch layer until it lands; each is replaced by the
// real one.
#include "switch/igmp_cfg.h"
#include "switch/init_steps.h"

// Placeholder: IGMP is disabled.
std::uint8_t qelIgmpModeGet() { return 3; }

// Placeholders: start-up steps of features not built yet print nothing.
int kpx_igmpsnooping_init() { return 0; }
