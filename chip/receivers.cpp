/*
 * The one set of receivers; as a global every field starts null.
 */
#include "chip/receivers.h"

ChipReceivers chip_receivers;
