// Placeholders for functions of this subsystem that are not built yet.
#include "onu/core/neighbours.h"

