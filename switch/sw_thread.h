// Threads of the switch layer.
#pragma once

#include <pthread.h>

// Starts fn with the round-robin scheduling priority where the system allows
// it, else with the default policy. Detached unless `joinable` is given (the
// handle is stored there). 0, or the pthread_create error.
int sw_thread_start(void* (*fn)(void*), int priority, pthread_t* joinable);
