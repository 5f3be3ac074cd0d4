// The chip-event application side: the event handlers that move chip events
// off the channel's core thread onto "ESSMsgQ", and the threads that handle
// them and the service initialisation of new LLIDs (the OAM frames from ONUs
// have their thread in chip/pon_pkt.cpp).
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "chip/event.h"
#include "chip/olt_ops.h"
#include "chip/pon_pkt.h"
#include "chip/rec.h"
#include "chip/receivers.h"
#include "olt/ess_crypto.h"
#include "olt/ess_init.h"
#include "olt/ess_queues.h"
#include "olt/olt_db.h"
#include "olt/receivers.h"
#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/queue.h"

std::uint32_t qel_onu_msg_q = 0xFFFFFFFFu;
std::uint32_t qel_onu_alarm_msg_q = 0xFFFFFFFFu;
std::uint32_t ess_id = 0;

namespace {

constexpr std::uint32_t kThreadStack = 8192;
constexpr std::uint32_t kThreadPriority = 15;
constexpr int kRegFailPrints = 5;  // failed registration puts printed per process
constexpr std::uint16_t kDevices = 8;
constexpr std::size_t kEvtCfgLen = 36;
constexpr std::int32_t kEvtCfgMaskFirst = 1;

// The ONU registration record.
constexpr std::size_t kRegLen = 24, kRegPort = 0, kRegMac = 2, kRegLlid = 8, kRegRtt = 10,
                      kRegFlag = 16;
constexpr std::size_t kOltLinkLen = 4, kPortLinkLen = 8;
constexpr std::uint16_t kPorts = 4, kLlids = 64;  // PON ports of the device, LLIDs of a port

std::uint8_t ess_init_get(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    auto f = olt_receivers.ess_init_get;
    return f ? f(dev, port, llid) : 0;
}
void ess_init_set(std::uint16_t dev, std::uint16_t port, std::uint16_t llid, std::uint8_t state) {
    if (auto f = olt_receivers.ess_init_set) f(dev, port, llid, state);
}

// Failed registration puts printed in this start of the OS layer.
std::atomic<int> g_reg_fail_prints{0};
std::atomic<std::uint32_t> g_reg_fail_start{0};
std::uint8_t essDeviceAdded[kDevices];

// New LLIDs marked for service initialisation wake "ess_llid_init".
// Never destroyed: the thread waits on them until the process ends.
std::mutex& g_init_mu = *new std::mutex;
std::condition_variable& g_init_cv = *new std::condition_variable;
bool g_init_due = false;

void llid_init_wake() {
    {
        std::lock_guard lk(g_init_mu);
        g_init_due = true;
    }
    g_init_cv.notify_one();
}

// The threads' stop: a flag, a message that wakes each queue's thread,
// and the count of threads still running.
std::atomic<bool> g_stop{false};
std::mutex& g_running_mu = *new std::mutex;
std::condition_variable& g_running_cv = *new std::condition_variable;
int g_running = 0;

struct Running {
    Running() {
        std::lock_guard lk(g_running_mu);
        ++g_running;
    }
    ~Running() {
        {
            std::lock_guard lk(g_running_mu);
            --g_running;
        }
        g_running_cv.notify_all();
    }
};

// The next message of a queue, or null once the threads stop; a failing
// queue is retried after a growing pause rather than spun on.
void* next_msg(std::uint32_t queue) {
    CsQueueRetry retry("ess get msg");
    for (;;) {
        void* addr = nullptr;
        const int rc = cs_queue_get_addr(queue, &addr, -1);
        if (g_stop.load()) return nullptr;
        if (rc == 0 && addr) return addr;
        if (rc != 0) retry.failed(rc);
    }
}

// Stops the two threads (each leaves at its next wake; bounded wait);
// cs_ess_init starts them again. A stop hook of the process.
void ess_stop() {
    g_stop.store(true);
    {
        std::lock_guard lk(g_init_mu);
        g_init_due = true;
    }
    g_init_cv.notify_all();
    std::unique_lock lk(g_running_mu);
    if (g_running == 0) return;
    static int wake;
    cs_queue_put_addr(ess_msg_q, &wake, 0);
    g_running_cv.wait_for(lk, std::chrono::seconds(2), [] { return g_running == 0; });
}

void free_msg(void* m) { cs_sys_pool_free(m, "app_ess_thread", __LINE__, 1); }

// A received packet's frame, then its descriptor.
void release_desc(PortPacketDesc* d) {
    if (d->buf[0].release) d->buf[0].release(d->buf[0].data);
    free_msg(d);
}

void enqueue(std::uint16_t kind, std::uint16_t dev, const void* rec, std::size_t len,
             const char* fn, int line, bool limited) {
    auto* m = static_cast<EssQueueMsg*>(
        cs_sys_pool_malloc(CS_MOD_APP, sizeof(EssQueueMsg), fn, line, 1));
    if (!m) {
        cs_log_msg(6, CS_MOD_OAM, "oam_evt_handler host_malloc failed. \n");
        return;
    }
    std::memset(m, 0, sizeof *m);
    m->kind = kind;
    m->device = dev;
    std::memcpy(m->payload, rec, len);
    const int rc = cs_queue_put_addr(ess_msg_q, m, 0);
    cs_log_msg(1, CS_MOD_APP, "put ess_msg_q %s %d\n", fn, line);
    if (rc == 0) return;
    if (std::uint32_t now = cs_osal_start_count(); g_reg_fail_start.exchange(now) != now)
        g_reg_fail_prints = 0;
    if (!limited || g_reg_fail_prints.fetch_add(1) < kRegFailPrints)
        cs_printf("%s cs_queue_put failed %d\n", fn, rc);
    free_msg(m);
}

void on_olt_link(const EssQueueMsg& m) {
    const std::uint16_t dev = m.device;
    if (rec_get32(m.payload, 0) != 1) {
        qelDeviceStateSet(dev, 0);
        return;
    }
    if (dev < kDevices && !essDeviceAdded[dev]) {
        essDeviceAdded[dev] = 1;
        ess_add_device(dev);
        std::uint8_t cfg[kEvtCfgLen] = {};
        olt_evt_cfg_set(dev, kEvtCfgMaskFirst, cfg);
    }
    qelDeviceStateSet(dev, 1);
}

void on_onu_reg(const EssQueueMsg& m) {
    const std::uint8_t dev = std::uint8_t(m.device);
    const std::uint8_t port = std::uint8_t(rec_get16(m.payload, kRegPort));
    const std::uint8_t llid = std::uint8_t(rec_get16(m.payload, kRegLlid));
    if (rec_get32(m.payload, kRegFlag) != 1) {
        ess_crypto_del_onu(dev, port, llid);
        return;
    }
    ess_init_set(dev, port, llid, 1);
    if (auto f = olt_receivers.dist_set) f(dev, port, llid, rec_get16(m.payload, kRegRtt));
    ess_crypto_add_onu(dev, port, llid, m.payload + kRegMac);
    llid_init_wake();
}

int create_queue(std::uint32_t* q, const char* name, std::uint32_t depth, const char* what) {
    if (cs_queue_create(q, name, depth, ESS_QUEUE_ELEM) == 0) return 0;
    cs_printf("\r\n cs_ess_init create %s failed.", what);
    return -1;
}

int create_thread(const char* name, CsThreadEntry entry, const char* what) {
    if (cs_thread_create(&ess_id, name, entry, nullptr, kThreadStack, kThreadPriority) == 0)
        return 0;
    cs_printf("\r\n cs_ess_init create %s failed.", what);
    return -1;
}

}  // namespace

void ess_onu_reg_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) {
        cs_log_msg(6, CS_MOD_APP, "\r\n oam_evt_handler recv msg NULL.");
        return;
    }
    enqueue(ESS_MSG_KIND_ONU_REG, dev, rec, kRegLen, "ess_onu_reg_evt_handler", __LINE__, true);
}

void ess_olt_reg_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) {
        cs_printf("\r\n oam_evt_handler recv msg NULL.");
        return;
    }
    enqueue(ESS_MSG_KIND_OLT_LINK, dev, rec, kOltLinkLen, "ess_olt_reg_evt_handler", __LINE__,
            false);
}

void ess_port_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) {
        cs_printf("\r\n oam_evt_handler recv msg NULL.");
        return;
    }
    enqueue(ESS_MSG_KIND_PORT_LINK, dev, rec, kPortLinkLen, "ess_port_evt_handler", __LINE__,
            false);
}

void app_ess_thread(void*) {
    pthread_setname_np(pthread_self(), "app_ess_thread");
    Running running;
    for (;;) {
        void* addr = next_msg(ess_msg_q);
        if (!addr) return;
        auto* m = static_cast<EssQueueMsg*>(addr);
        cs_log_msg(1, CS_MOD_APP, "app_ess_thread recv message %d\n", m->kind);
        switch (m->kind) {
        case ESS_MSG_KIND_OLT_LINK:
            on_olt_link(*m);
            break;
        case ESS_MSG_KIND_ONU_REG:
            on_onu_reg(*m);
            break;
        case ESS_MSG_KIND_CHIP_FRAME: {
            auto* d = static_cast<PortPacketDesc*>(addr);
            ess_process_host_msg(d);
            release_desc(d);
            continue;
        }
        case ESS_MSG_KIND_CRYPTO_TIMER:
            ess_crypto_timer_polling();
            continue;  // the timer puts the same block every second
        default:
            break;
        }
        free_msg(m);
    }
}

// Builds the rules of every LLID marked 1, in port and LLID order, then
// sleeps until the next registration marks one.
void ess_llid_init_thread(void*) {
    pthread_setname_np(pthread_self(), "ess_llid_init");
    constexpr std::uint16_t dev = 0;
    Running running;
    for (;;) {
        {
            std::unique_lock lk(g_init_mu);
            g_init_cv.wait(lk, [] { return g_init_due; });
            g_init_due = false;
        }
        if (g_stop.load()) return;
        for (std::uint16_t port = 0; port < kPorts; ++port)
            for (std::uint16_t llid = 0; llid < kLlids; ++llid)
                if (ess_init_get(dev, port, llid) == 1) {
                    ess_llid_init(dev, port, llid);
                    ess_init_set(dev, port, llid, 2);
                }
    }
}

int cs_ess_init() {
    g_stop.store(false);
    {
        std::lock_guard lk(g_init_mu);
        g_init_due = false;
    }
    std::memset(essDeviceAdded, 0, sizeof essDeviceAdded);  // a new start knows no device
    cs_queue_stop_hook_add(ess_stop);
    if (create_queue(&qel_onu_msg_q, "OnuStateFoundMsgQ", ESS_QUEUE_DEPTH, "OnuStateFoundMsgQ") ||
        oam_handle_start() ||
        create_queue(&qel_onu_alarm_msg_q, "OnuAlarmMsgQ", ESS_QUEUE_DEPTH, "OnuAlarmMsgQ") ||
        create_thread("EssLlidInit", ess_llid_init_thread, "ess_llid_init") ||
        create_queue(&ess_msg_q, "ESSMsgQ", ESS_QUEUE_DEPTH, "ESSMsgQ") ||
        create_thread("ESS_APP", app_ess_thread, "ess_app"))
        return -1;
    chip_receivers.ess_olt_reg_evt_handler = ess_olt_reg_evt_handler;
    chip_receivers.ess_port_evt_handler = ess_port_evt_handler;
    chip_receivers.ess_onu_reg_evt_handler = ess_onu_reg_evt_handler;
    oam_ess_init();
    ess_vlan_init();
    ess_qos_init();
    ess_crypto_init();
    return 0;
}

void ess_dhcp_igmp_change() {
    if (qelSlotStateGet(0) == 0) return;
    constexpr std::uint16_t dev = 0;
    ess_port_rate_init(dev);
    for (std::uint16_t port = 0; port < kPorts; ++port) {
        const std::uint16_t n = ess_max_llid_num_get(dev, port);
        for (std::uint16_t llid = 0; llid < kLlids; ++llid)
            if (ess_init_get(dev, port, llid) != 0) ess_llid_up_cls_init(dev, port, llid, n);
    }
}
