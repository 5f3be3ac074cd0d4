// Threads of the switch layer.
#pragma once

#include <pthread.h>

// Starts fn with the round-robin scheduling priority where the system allows
// it, else with the default policy. Detached unless `joinable` is given (the
// handle is stored there). 0, or the pthread_create error.
int sw_thread_start(void* (*fn)(void*), int priority, pthread_t* joinable);

// Whether the start-up starts the threads that read the IGMP and BPDU records
// off the CPU receive queue (tests that take the records themselves turn it
// off before the switch starts).
extern bool sw_rx_readers_start;
