// Timer service: "Timer Thread" counts the started timers down by the 10 ms
// ticks that passed and runs the expiries with the list mutex released. It
// sleeps until the next timer is due, or until a timer is started or deleted.
#include "osal/timer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/osal.h"
#include "osal/queue.h"

CsTimerService cs_timers{};
// Zero while the service is down: init runs only from zero, exit and count return early, create
// allocates nothing, and every failed init step resets it.
int timer_pool_id = 0;

namespace {

// The timer whose callback the timer thread is running.
thread_local CsTimer* t_firing = nullptr;

// Passes are timed on the monotonic clock, so setting the wall clock neither
// fires every timer at once nor stalls them.
std::uint32_t mono_ticks() {
    auto ns = std::chrono::steady_clock::now().time_since_epoch();
    // Cut to 32 bits, so the tick count wraps; elapsed ticks are only taken as unsigned
    // differences, which survive the wrap: counted_to 0xFFFFFFFE and now 1 give 3.
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(ns).count() / 10);
}

// The tick up to which the running timers have been counted down.
std::uint32_t counted_to = 0;
bool counting = false;

bool running(const CsTimer* t) { return !t->stopped && !t->destroyed; }

// Counts the running timers down by the ticks passed since the last count
// (list mutex held); a timer reaching 0 fires at the next pass.
void count_down_locked() {
    std::uint32_t now = mono_ticks();
    std::uint32_t passed = counting ? now - counted_to : 0;
    counted_to = now;
    counting = true;
    if (passed == 0) return;
    for (CsListNode* n = cs_lst_first(&cs_timers.list); n; n = cs_lst_next(n)) {
        CsTimer* t = reinterpret_cast<CsTimer*>(n);
        // Clamped at 0: remaining 3 with 5 ticks passed gives 0, remaining 7 gives 2.
        if (running(t)) t->remaining = t->remaining < std::int64_t(passed) ? 0 : std::int32_t(t->remaining - passed);
    }
}

// Wakes the timer thread when it sleeps on an empty list. Never destroyed:
// the thread may still wait on them while the process exits.
std::mutex& wake_mx = *new std::mutex;
std::condition_variable& wake_cv = *new std::condition_variable;
// Raised by a start or delete; the thread clears it before each pass, so a start during the pass
// keeps the next wait from blocking.
bool wake_flag = false;
// The thread's stop (cs_timer_exit), under wake_mx.
bool quit_flag = false;
bool thread_alive = false;
std::condition_variable& done_cv = *new std::condition_variable;

void wake_timer_thread() {
    {
        std::lock_guard<std::mutex> g(wake_mx);
        wake_flag = true;
    }
    wake_cv.notify_one();
}

struct TimerLock {
    TimerLock() { cs_mutex_lock(cs_timers.mutex); }
    ~TimerLock() { cs_mutex_unlock(cs_timers.mutex); }
    TimerLock(const TimerLock&) = delete;
    TimerLock& operator=(const TimerLock&) = delete;
};

// The cast holds because node is the first member of CsTimer.
CsTimer* timer_of(CsListNode* n) { return reinterpret_cast<CsTimer*>(n); }

void unlink_timer(CsTimer* t) {
    cs_lst_delete(&cs_timers.list, &t->node);
    t->linked = 0;
}

// The call adapter of callback timers.
void call_adapter(CsTimer* t) {
    CsTimerFn fn;
    void* data;
    {
        TimerLock lock;
        fn = t->fn;
        data = t->data;
    }
    // Read under the mutex, called without it; a delete after the pass let go of the mutex has
    // cleared data, so fn then gets null.
    if (fn) fn(data);
}

// The message post of message timers: the data word is the message.
void message_post(CsTimer* t) {
    void* data;
    std::int32_t q;
    {
        TimerLock lock;
        data = t->data;
        q = t->queue;
    }
    std::int32_t rc;
    // A priority queue gets the data word copied as a pointer-sized message; a kind-0 queue
    // carries it as an address. Wait 0 keeps the timer thread from blocking.
    if (cs_queue_type_get(std::uint32_t(q)) == CS_QUEUE_KIND_PRI) {
        rc = cs_pri_queue_put(std::uint32_t(q), &data, sizeof data, 0,
                              std::int32_t(cs_pri_queue_max_priority(std::uint32_t(q))));
    } else {
        rc = cs_queue_put_addr(std::uint32_t(q), data, 0);
    }
    // A null data word, as a delete leaves, makes cs_queue_put_addr return 1 and is counted too.
    if (rc != 0) ++cs_timers.msg_errors;
}

CsTimer* add_started(CsTimerCallback cb, int ms, void* data, CsTimerFn fn, std::uint16_t kind,
                     std::int32_t queue) {
    // Fields are filled before the start links the record, so the thread never sees a half-set
    // timer; a create refusal gives null.
    CsTimer* t = cs_timer_create(cb, 0, ms);
    if (!t) return nullptr;
    t->data = data;
    t->fn = fn;
    t->kind = kind;
    t->queue = queue;
    cs_start_timer(t);
    return t;
}

}  // namespace

int cs_timer_init(void) {
    if (timer_pool_id != 0) return 0;  // already running
    cs_timers = CsTimerService{};
    cs_lst_init(&cs_timers.list, nullptr);
    cs_lst_init(&cs_timers.spare, nullptr);
    if (cs_mempool_create(&timer_pool_id, "Timer-pool", sizeof(CsTimer), int(CS_TIMER_MAX)) != 0) {
        timer_pool_id = 0;
        return -1;
    }
    if (cs_mutex_init(&cs_timers.mutex, "timer_thread_mutex", 0) != 0) {
        // Each failure undoes the earlier steps and leaves the pool id 0, so a later init tries
        // again.
        cs_mempool_destroy(unsigned(timer_pool_id));
        timer_pool_id = 0;
        return -1;
    }
    {
        // Raised before the thread exists, so an exit right after init still waits for the
        // thread's own clear.
        std::lock_guard<std::mutex> g(wake_mx);
        quit_flag = false;
        thread_alive = true;
    }
    if (cs_thread_create(&cs_timers.thread, "Timer Thread", cs_timer_task_entry, nullptr, 8192, 5) !=
        0) {
        {
            std::lock_guard<std::mutex> g(wake_mx);
            thread_alive = false;
        }
        cs_mutex_destroy(cs_timers.mutex);
        cs_mempool_destroy(unsigned(timer_pool_id));
        timer_pool_id = 0;
        return -1;
    }
    return 0;
}

void cs_timer_exit(void) {
    if (timer_pool_id == 0) return;
    std::unique_lock<std::mutex> lk(wake_mx);
    // The thread reads quit_flag only at the top of its loop, so a pass already running finishes
    // first.
    quit_flag = true;
    wake_cv.notify_all();
    // A callback that runs on is waited for a bounded time.
    done_cv.wait_for(lk, std::chrono::seconds(2), [] { return !thread_alive; });
    timer_pool_id = 0;
}

void cs_timer_task_entry(void*) {
    pthread_setname_np(pthread_self(), "cs_timer_task");
    for (;;) {
        {
            std::lock_guard<std::mutex> g(wake_mx);
            if (quit_flag) {
                thread_alive = false;
                done_cv.notify_all();
                return;
            }
            wake_flag = false;
        }
        cs_timer_process();
        // The next due timer, in ticks from the count; none: -1.
        std::int64_t next = -1;
        std::uint32_t from;
        {
            TimerLock lock;
            from = counted_to;
            for (CsListNode* n = cs_lst_first(&cs_timers.list); n; n = cs_lst_next(n)) {
                const CsTimer* t = timer_of(n);
                // A destroyed record makes next 0, so the wait ends by the next tick boundary and
                // that pass frees it; timers that are only stopped are ignored.
                if (t->destroyed) next = 0;  // its record goes back at the next pass
                else if (!t->stopped && (next < 0 || t->remaining < next)) next = t->remaining;
            }
        }
        std::unique_lock<std::mutex> lk(wake_mx);
        if (next < 0) {  // nothing to count down: sleep until a timer is started
            wake_cv.wait(lk, [] { return wake_flag || quit_flag; });
            continue;
        }
        // At least one tick after the count, at the tick's boundary.
        std::uint32_t ticks_left = std::uint32_t(std::max<std::int64_t>(next, 1)) - (mono_ticks() - from);
        // More ticks passed than were due wraps to a negative int32, and the loop passes again at
        // once.
        if (std::int32_t(ticks_left) <= 0) continue;
        auto now = std::chrono::steady_clock::now();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        // The millisecond remainder is taken off so the wake lands on a tick boundary: 3 ticks
        // read at 1027 ms wait 23 ms, to tick 105.
        auto due = now + std::chrono::milliseconds(10 * std::int64_t(ticks_left) - ms % 10);
        wake_cv.wait_until(lk, due, [] { return wake_flag || quit_flag; });
    }
}

int cs_timer_process(void) {
    std::uint32_t start = mono_ticks();
    cs_mutex_lock(cs_timers.mutex);
    cs_lst_init(&cs_timers.spare, nullptr);
    count_down_locked();
    CsListNode* next = nullptr;
    // next is saved before the mutex is let go for a callback; other threads only mark linked
    // records destroyed and never unlink or free them, so the saved node stays listed.
    for (CsListNode* n = cs_lst_first(&cs_timers.list); n; n = next) {
        next = cs_lst_next(n);
        CsTimer* t = timer_of(n);
        if (t->stopped) continue;
        if (t->destroyed) {
            unlink_timer(t);
            cs_mem_free_imp(t, "cs_timer_process", __LINE__);
            continue;
        }
        if (t->remaining > 0) continue;

        CsTimerCallback cb = t->callback;
        CsTimerFn user_fn = t->fn;
        // Let go so call_adapter and message_post can take the mutex, as can a callback that
        // starts or stops timers.
        cs_mutex_unlock(cs_timers.mutex);
        std::uint32_t cb_start = mono_ticks();
        t_firing = t;
        if (cb) cb(t);
        t_firing = nullptr;
        std::uint32_t took = mono_ticks() - cb_start;
        cs_mutex_lock(cs_timers.mutex);

        if (t->kind == 1) {
            // Reloaded after the callback but counted from this pass's tick, so the callback's run
            // time comes off the next period.
            t->remaining = std::int32_t(t->period);
        } else {
            // A one-shot is freed after its expiry, even when deleted during its callback.
            unlink_timer(t);
            cs_mem_free_imp(t, "cs_timer_process", __LINE__);
        }
        if (took > cs_timers.longest_cb) {
            cs_timers.longest_cb = took;
            cs_timers.longest_cb_fn = user_fn;
        }
        ++cs_timers.expiries;
    }
    ++cs_timers.passes;
    cs_mutex_unlock(cs_timers.mutex);
    // Ticks of the whole pass, callbacks included.
    cs_timers.delta = mono_ticks() - start;
    cs_timers.total_delta += cs_timers.delta;
    return 0;
}

CsTimer* cs_timer_create(CsTimerCallback callback, int trigger, int ms) {
    // trigger is only checked, never stored; the record comes back unlinked and expires only after
    // cs_start_timer.
    if (!callback || trigger < 0 || ms <= 0 || timer_pool_id == 0) return nullptr;
    void* p = cs_mem_malloc_imp(unsigned(timer_pool_id), "cs_timer_create", __LINE__);
    if (!p) return nullptr;
    auto* t = static_cast<CsTimer*>(p);
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    t->period = cs_milli_to_ticks(std::uint32_t(ms));
    t->remaining = std::int32_t(t->period);
    t->callback = callback;
    t->queue = -1;
    return t;
}

// Called with the list mutex held. Inserts before the first timer with more ticks left, so a new 5
// into 3, 5, 9 lands between 5 and 9; later reloads are not re-sorted.
int add_timer_to_list(CsTimer* timer) {
    CsListNode* before = nullptr;
    for (CsListNode* n = cs_lst_first(&cs_timers.list); n; n = cs_lst_next(n)) {
        if (timer_of(n)->remaining > timer->remaining) {
            before = n;
            break;
        }
    }
    if (before)
        cs_lst_insert(&cs_timers.list, cs_lst_prev(before), &timer->node);
    else
        cs_lst_add(&cs_timers.list, &timer->node);
    timer->linked = 1;
    return 0;
}

int cs_start_timer(CsTimer* timer) {
    if (!timer) return -1;
    {
        TimerLock lock;
        // Counting down first moves counted_to to now, so ticks passed before this start are
        // charged only to the timers already running.
        count_down_locked();
        timer->destroyed = 0;
        timer->stopped = 0;
        // A linked record, even stopped or marked destroyed, is reloaded to its full period in
        // place; clearing destroyed revives one not yet freed.
        if (timer->linked)
            timer->remaining = std::int32_t(timer->period);
        else
            add_timer_to_list(timer);
    }
    wake_timer_thread();
    return 0;
}

int cs_destroy_timer(CsTimer* timer) {
    if (!timer) return 0;
    bool linked;
    {
        TimerLock lock;
        linked = timer->linked;
        // A linked record is only marked, so the thread's saved list node stays valid; its next
        // pass frees it.
        if (linked) {
            timer->destroyed = 1;
            timer->data = nullptr;
        }
    }
    if (linked) {  // the next pass returns the record
        wake_timer_thread();
        return 0;
    }
    cs_mem_free_imp(timer, "cs_destroy_timer", __LINE__);
    return 0;
}

CsTimer* cs_timer_add(int ms, CsTimerFn fn, void* data) {
    if (!fn) return nullptr;
    return add_started(call_adapter, ms, data, fn, 0, -1);
}

CsTimer* cs_circle_timer_add(int ms, CsTimerFn fn, void* data) {
    if (!fn) return nullptr;
    return add_started(call_adapter, ms, data, fn, 1, -1);
}

CsTimer* cs_msg_circle_timer_add(int queue, int ms, void* data, int) {
    return add_started(message_post, ms, data, nullptr, 1, queue);
}

CsTimer* cs_msg_timer_add(int queue, int ms, void* data) {
    return add_started(message_post, ms, data, nullptr, 0, queue);
}

int cs_timer_del(CsTimer* timer) {
    if (!timer) return -1;
    return cs_destroy_timer(timer);
}

int cs_stop_timer(CsTimer* timer) {
    if (!timer) return 0;
    TimerLock lock;
    // It stays linked with its ticks frozen, as count-downs skip it; a start reloads the full
    // period.
    timer->stopped = 1;
    return 0;
}

int cs_restart_timer(CsTimer* timer) {
    if (timer) cs_start_timer(timer);
    return 0;
}

int cs_timer_stop(CsTimer* timer) { return timer ? cs_stop_timer(timer) : -1; }
int cs_timer_start(CsTimer* timer) { return timer ? cs_start_timer(timer) : -1; }
int cs_timer_restart(CsTimer* timer) { return timer ? cs_restart_timer(timer) : -1; }

// Set only around a callback in cs_timer_process, so a thread outside one gets null.
CsTimer* cs_timer_current(void) { return t_firing; }

int cs_timer_count(void) {
    if (timer_pool_id == 0) return 0;
    TimerLock lock;
    return int(cs_lst_count(&cs_timers.list));
}

CsTimer* cs_timer_create_ex(int queue, int trigger, int ms, void* data, CsTimerFn fn) {
    CsTimer* t = cs_timer_create(
        [](CsTimer* timer) { cs_timer_ex_callback(timer); }, trigger, ms);
    if (!t) return nullptr;
    t->kind = 0;
    t->queue = queue;
    t->data = data;
    t->ex_fn = fn;
    return t;
}

int cs_timer_ex_callback(CsTimer* timer) {
    if (!timer) return -1;
    CsTimerExMsg msg{0, timer};
    // The type word is 0 and the body, sizeof msg.timer bytes, holds the record's address.
    if (cs_queue_put(std::uint32_t(timer->queue), &msg, sizeof msg.timer, 0) != 0) {
        // When the put fails the function runs here on the caller's thread with the timer's data,
        // and the record goes to cs_destroy_timer.
        if (timer->ex_fn) timer->ex_fn(timer->data);
        cs_destroy_timer(timer);
        ++cs_timers.msg_errors;
    }
    return 0;
}

void cs_timer_show(void) {
    static constexpr char eq72[] =
        "========================================================================";
    static constexpr char dash72[] =
        "------------------------------------------------------------------------";
    cs_printf("\r\n%s", eq72);
    cs_printf("\r\n%-10s   %-8s %-8s %-8s %-9s %-11s %-8s", "Timer-ID", "Remain", "Triggle",
              "O-Remain", "O-Triggle", "Circle-Type", "Msg-Type");
    cs_printf("\r\n%s", dash72);
    {
        TimerLock lock;
        for (CsListNode* n = cs_lst_first(&cs_timers.list); n; n = cs_lst_next(n)) {
            CsTimer* t = timer_of(n);
            cs_printf("\r\n0x%08lx   %-8d %-8d %-8d %-9d %-11s %-8s",
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(t)),
                      int(t->remaining), 0, int(t->period), 0, t->kind == 1 ? "circle" : "once",
                      t->queue == -1 ? "No" : "Yes");
        }
    }
    cs_printf("\r\n%s", eq72);
    // Called after the listing's lock is released, since cs_timer_count takes the same mutex.
    cs_printf("\r\n Total Timer : %d", cs_timer_count());
    cs_printf("\r\n Total Delta : %d Ticks", int(cs_timers.total_delta));
    cs_printf("\r\n Timer Peek  : %d Timers", int(cs_timers.peak));
    cs_printf("\r\n Total Timeout Timer: %d Timers", int(cs_timers.expiries));
    cs_printf("\r\n Current delta  : %d Ticks", int(cs_timers.delta));
    cs_printf("\r\n Callback Info      : %d ticks  cb=0x%08lx", int(cs_timers.longest_cb),
              static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(cs_timers.longest_cb_fn)));
    cs_printf("\r\n Msg Timer Error    : %d", int(cs_timers.msg_errors));
    cs_printf("\r\n");
}
