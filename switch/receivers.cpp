/*
 * Defines the one SwitchReceivers instance the switch layer calls through.
 */
#include "switch/receivers.h"

SwitchReceivers switch_receivers;
