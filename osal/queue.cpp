#include "osal/queue.h"

OsalQueueSlot osal_queue_table[CS_OSAL_MAX_QUEUE];
