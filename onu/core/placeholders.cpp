// Placeholders for functions of this subsystem that are not built yet.
#include "onu/core/ctc_oam.h"

// Placeholder for the real one; it does nothing.
int cs_ctc_oam_add_device(std::uint32_t) { return 0; }
// Placeholder for the real one; it does nothing.
int cs_ctc_oam_remove_device(std::uint32_t) { return -1; }
