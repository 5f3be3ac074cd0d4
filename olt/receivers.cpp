/*
 * Defines the one receiver table; as a global it starts with every pointer null, so each step is
 * dropped until an owner sets it.
 */
#include "olt/receivers.h"

OltReceivers olt_receivers;
