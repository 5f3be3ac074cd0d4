// Detached threads of the ONU core, at a round-robin real-time priority
// where the system allows it.
#pragma once

// 0 started; else pthread_create's error. Priority 0 asks for nothing.
int onu_thread_start(void* (*entry)(void*), int rr_priority);
