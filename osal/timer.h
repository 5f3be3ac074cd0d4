// Chip-side software timers: one-shot and circular timers calling a function,
// message timers posting a data word to a queue, all counted down in 10 ms
// ticks by "Timer Thread" and taken from a pool of 128 records.
#pragma once

#include <cstdint>

#include "osal/list.h"

constexpr std::uint32_t CS_TIMER_MAX = 128;

struct CsTimer;
using CsTimerFn = void (*)(void* data);
using CsTimerCallback = void (*)(CsTimer* timer);

struct CsTimer {
    CsListNode node;
    std::uint32_t period;        // ticks, reload of a circular timer
    std::int32_t remaining;      // ticks until expiry
    CsTimerCallback callback;    // call adapter or message post
    void* data;
    CsTimerFn fn;                // user function of a callback timer
    std::uint16_t kind;          // 1 circular, 0 one-shot
    std::int32_t queue;          // message timer's queue, -1 otherwise
    CsTimerFn ex_fn;             // queued-callback timer's function
    std::uint16_t destroyed;
    std::uint16_t stopped;
    std::uint16_t linked;        // in the timer list
};

struct CsTimerService {
    std::uint32_t thread;
    std::uint32_t mutex;         // "timer_thread_mutex"
    std::uint32_t delta;         // ticks the previous pass took
    CsList list;
    CsList spare;                // emptied at every pass
    std::uint32_t msg_errors;
    std::uint32_t expiries;
    std::uint32_t total_delta;
    std::uint32_t peak;
    std::uint32_t longest_cb;    // ticks
    CsTimerFn longest_cb_fn;
    std::uint64_t passes;        // passes made so far
};

extern CsTimerService cs_timers;
extern int timer_pool_id;

int cs_timer_init(void);
// Stops the timer thread (after the callback it runs) so that cs_timer_init
// starts the service afresh; called by cs_osal_core_init.
void cs_timer_exit(void);
CsTimer* cs_timer_add(int ms, CsTimerFn fn, void* data);
CsTimer* cs_circle_timer_add(int ms, CsTimerFn fn, void* data);
CsTimer* cs_msg_circle_timer_add(int queue, int ms, void* data, int unused);
int cs_timer_del(CsTimer* timer);

CsTimer* cs_timer_create(CsTimerCallback callback, int trigger, int ms);
int cs_start_timer(CsTimer* timer);
int add_timer_to_list(CsTimer* timer);
int cs_destroy_timer(CsTimer* timer);
void cs_timer_task_entry(void* arg);
int cs_timer_process(void);

int cs_stop_timer(CsTimer* timer);
int cs_restart_timer(CsTimer* timer);
int cs_timer_stop(CsTimer* timer);
int cs_timer_start(CsTimer* timer);
int cs_timer_restart(CsTimer* timer);
int cs_timer_count(void);
// The timer whose callback runs on the calling thread, or null: lets a
// callback tell its own expiry from one its owner has already replaced.
CsTimer* cs_timer_current(void);
CsTimer* cs_msg_timer_add(int queue, int ms, void* data);
CsTimer* cs_timer_create_ex(int queue, int trigger, int ms, void* data, CsTimerFn fn);
int cs_timer_ex_callback(CsTimer* timer);
void cs_timer_show(void);

// Message of a queued-callback timer on a kind-0 queue: the type word holds
// the kind 0, the body the record's address.
struct CsTimerExMsg {
    long kind;
    CsTimer* timer;
};
