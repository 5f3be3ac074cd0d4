// Shared inside the agent core: the configuration file check and the
// hand-over of notifications to the agent loop.
#pragma once

#include <string>

#include "snmp/agent/agent.h"

// The default file's text.
std::string qelSnmpDefaultConfText();

// Called by the agent loop (main thread) to send the notifications queued by
// other threads; the descriptor becomes readable when there are some.
int snmp_trap_queue_fd();
void snmp_trap_queue_dispatch();
// The loop on the calling thread starts or stops dispatching the queue.
void snmp_trap_queue_attach(bool on);
