// Detached threads of the ONU core.
#include "onu/core/thread.h"

#include <pthread.h>

// Tries a detached SCHED_RR thread with explicit scheduling first. If that pthread_create fails,
// or the priority is 0 or less, it creates a detached thread with default scheduling. The result
// is that of the last pthread_create.
int onu_thread_start(void* (*entry)(void*), int rr_priority) {
    pthread_t t;
    pthread_attr_t attr;
    int rc = -1;
    if (rr_priority > 0) {
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attr, SCHED_RR);
        sched_param sp{};
        sp.sched_priority = rr_priority;
        pthread_attr_setschedparam(&attr, &sp);
        rc = pthread_create(&t, &attr, entry, nullptr);
        pthread_attr_destroy(&attr);
        if (rc == 0) return 0;
    }
    // Without the right to a real-time priority, at the default one.
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    rc = pthread_create(&t, &attr, entry, nullptr);
    pthread_attr_destroy(&attr);
    return rc;
}
