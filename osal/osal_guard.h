// Helpers shared inside the OS layer: a scoped table guard and the
// diagnostic print.
#pragma once

#include <pthread.h>

#include "osal/cs_time.h"
#include "osal/osal.h"

class OsalGuard {
public:
    explicit OsalGuard(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~OsalGuard() { pthread_mutex_unlock(&m_); }
    OsalGuard(const OsalGuard&) = delete;
    OsalGuard& operator=(const OsalGuard&) = delete;
private:
    pthread_mutex_t& m_;
};

// Prints a diagnostic text while osal_debug is set.
inline void osal_debug_print(const char* text) {
    if (osal_debug.load(std::memory_order_relaxed)) cs_printf("%s", text);
}
