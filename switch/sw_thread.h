// Threads of the switch layer.
#pragma once

#include <chrono>
#include <pthread.h>

// Starts fn with the round-robin scheduling priority where the system allows
// it (priority 0: the default policy), else with the default policy. The
// handle is stored in `handle` when given. Every thread started here is
// ended by the stop below. 0, or the pthread_create error.
int sw_thread_start(void* (*fn)(void*), int priority, pthread_t* handle = nullptr);

// Whether the start-up starts the threads that read the IGMP and BPDU records
// off the CPU receive queue (tests that take the records themselves turn it
// off before the switch starts).
extern bool sw_rx_readers_start;

// True while the stop runs: a thread's loop returns when it sees it.
bool sw_thread_stopping();
// Sleeps for d, or until a time of the system clock; cut short by the stop.
// False when the stop has begun.
bool sw_thread_sleep(std::chrono::nanoseconds d);
bool sw_thread_sleep_until(std::chrono::system_clock::time_point t);

// The stop in two halves, with the caller's wake-ups of blocking waits
// between them: sw_threads_stop_begin marks the stop and ends the sleeps;
// sw_threads_join waits for every thread started to return, then clears the
// mark. The unit never stops its switch; a process that starts it more than
// once (tests) does.
void sw_threads_stop_begin();
void sw_threads_join();
