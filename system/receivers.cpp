/*
 * Defines the single receivers record; as a global it starts with every receiver null.
 */
#include "system/receivers.h"

SystemReceivers system_receivers;
