// The notification senders of ONU management, set by the SNMP agent.
#include "onu/core/notify.h"

OnuTrapReceivers onu_trap_receivers;
