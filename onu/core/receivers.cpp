// The ONU core's receivers in the layers above it.
#include "onu/core/receivers.h"

OnuCoreReceivers onu_core_receivers{};
