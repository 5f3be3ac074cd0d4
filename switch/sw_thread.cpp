#include "switch/sw_thread.h"

#include <sched.h>

namespace {

int start(void* (*fn)(void*), const sched_param* sp, pthread_t* joinable) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
    if (sp) {
        pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attr, SCHED_RR);
        pthread_attr_setschedparam(&attr, sp);
    }
    pthread_t t;
    int rc = pthread_create(&t, &attr, fn, nullptr);
    pthread_attr_destroy(&attr);
    if (rc == 0 && joinable) *joinable = t;
    return rc;
}

}  // namespace

bool sw_rx_readers_start = true;

int sw_thread_start(void* (*fn)(void*), int priority, pthread_t* joinable) {
    sched_param sp{};
    sp.sched_priority = priority;
    if (start(fn, &sp, joinable) == 0) return 0;
    return start(fn, nullptr, joinable);
}
