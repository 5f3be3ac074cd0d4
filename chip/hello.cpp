// Chip discovery: the host's periodic hello, the chips' answers, registration
// and loss.
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "chip/drop.h"
#include "chip/event.h"
#include "chip/l2ftp.h"
#include "chip/pkt.h"
#include "chip/receivers.h"
#include "chip/sc.h"
#include "osal/cs_time.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/queue.h"
#include "osal/timer.h"
#include "platform/host/bytes.h"

std::uint32_t hello_evt;

namespace {

constexpr std::uint16_t kHelloFlagListed = 1;

// Registration is signalled to waiters (the start-up's chip wait).
std::mutex g_reg_mu;
std::condition_variable g_reg_cv;

void notify_registration() {
    std::lock_guard lk(g_reg_mu);
    g_reg_cv.notify_all();
}

void raise_link_event(std::uint32_t device, std::uint32_t state) {
    hello_evt = state;
    cs_sdk_event_local_proc(std::uint16_t(device), EVT_SC_LINK, &hello_evt);
}

}  // namespace

// The tick runs in the core thread, like every other change of the chip
// records: the timer only queues a class-6 frame to it.
void cs_hello_tick_now() {
    std::uint8_t* f = epon_frame_alloc(epon_macaddr_all_olt, epon_macaddr_all_olt,
                                       SC_CLASS_HELLO_TICK, 0, 0);
    if (!f) return;
    FrameBlock* blk = frame_block_of(f);
    blk->length = MGMT_HDR_LEN;
    if (cs_queue_put_addr(msgq_frame_rx, blk, 0) != 0) epon_frame_free(f);
}

namespace {
void hello_timer_fn(void*) { cs_hello_tick_now(); }
}  // namespace

void hello_init() {
    if (!cs_circle_timer_add(int(sc_node.hello_interval * 1000), hello_timer_fn, nullptr))
        cs_printf("\r\n Create hello circle timer failed");
}

namespace {

// One hello on every management port listing the registered chips. A tick
// spends one of each chip's budget (and drops a chip that has none left); the
// hello sent at a registration spends nothing.
void send_hellos(bool spend_budget) {
    for (std::uint16_t port = 0; port < SC_MGMT_PORTS; ++port) {
        std::uint8_t* f = epon_frame_alloc(epon_macaddr_all_olt, epon_macaddr_all_olt,
                                           SC_CLASS_HELLO, port, 0);
        if (!f) continue;
        std::uint8_t* p = f + MGMT_HDR_LEN;
        put_be32(p, sc_node.hello_interval * 1000);
        put_be32(p + 4, sc_node.hello_budget);
        std::uint16_t n = 0;
        for (auto& r : sc_node.olt) {
            if (!r.in_use || r.status == OLT_STATUS_LOADER || r.mgmt_port != port) continue;
            if (spend_budget) {
                if (r.hello_budget_left == 0) {
                    std::uint32_t dev = r.device_id;
                    raise_link_event(dev, 0);
                    if (auto f = chip_receivers.cs_ctc_oam_remove_device) f(dev);
                    epon_olt_record_free(&r);
                    continue;
                }
                --r.hello_budget_left;
            }
            put_be32(p + 10 + 6 * n, r.device_id);
            put_be16(p + 14 + 6 * n, r.hello_flags);
            ++n;
        }
        put_be16(p + 8, n);
        if (cs_pkt_ether_send(f, std::uint32_t(MGMT_HDR_LEN + 10 + 6 * n)) != 0)
            epon_frame_free(f);
    }
}

}  // namespace

int epon_tmfunc_hello(void*) {
    cs_log_msg(1, CS_MOD_HELLO, "epon_tmfunc_hello.\n");
    send_hellos(true);
    return 0;
}

void epon_hello_proc(std::uint8_t* frame) {
    if (!sc_node.initialised) return;
    FrameBlock* blk = frame_block_of(frame);
    if (blk->mgmt_port != 0) return chip_drop(ChipDrop::HelloBadPort, blk->mgmt_port);
    ByteReader in({frame, std::min<std::size_t>(blk->length, MGMT_FRAME_MAX)});
    in.skip(MGMT_HDR_LEN);
    const std::uint32_t dev = in.u32();
    const std::uint16_t flags = in.u16();
    std::uint8_t host_mac[6];
    in.bytes(host_mac, 6);
    const std::uint32_t transfer_id = in.u32();
    if (in.underflow) return chip_drop(ChipDrop::HelloShort, blk->length);
    if (std::memcmp(host_mac, sc_node.port_mac[0].data(), 6) != 0)
        return chip_drop(ChipDrop::HelloNotForUs);
    OltRecord* r = epon_olt_record_find_by_device_id(dev);
    // Only the firmware says hello: a loader record still held (its last
    // acknowledgement, or a late request, read after the chip booted) is over,
    // and the chip is new to the host.
    if (r && r->status == OLT_STATUS_LOADER) {
        epon_l2ftp_loader_gone(r);
        r = nullptr;
    }
    if (r) {
        if (!(flags & kHelloFlagListed) && (r->hello_flags & kHelloFlagListed)) {
            // The chip has restarted: drop it; its next hello registers it again.
            raise_link_event(dev, 0);
            if (auto f = chip_receivers.cs_ctc_oam_remove_device) f(dev);
            epon_olt_record_free(r);
            return;
        }
    } else {
        if (flags & kHelloFlagListed) return;
        r = epon_olt_record_alloc();
        if (!r) {
            cs_printf("epon_hello_proc: no more olt record\n");
            return;
        }
        r->device_id = dev;
        r->transfer_id = transfer_id;
        r->status = OLT_STATUS_REGISTERED;
        r->mgmt_port = blk->mgmt_port;
        hello_evt = 1;
        if (auto f = chip_receivers.cs_ctc_oam_add_device) f(dev);
        std::memcpy(r->mac.data(), frame + 6, 6);
        r->hello_budget_left = std::uint16_t(sc_node.hello_budget);
        r->hello_flags = flags;
        raise_link_event(dev, 1);
        notify_registration();
        // The chip learns it is listed from the host's next hello: send it
        // now rather than a period from now.
        send_hellos(false);
        return;
    }
    std::memcpy(r->mac.data(), frame + 6, 6);
    r->hello_flags = flags;
    r->hello_budget_left = std::uint16_t(sc_node.hello_budget);
}

bool cs_chip_wait_registered(std::uint32_t device_id, int timeout_ms, bool (*wake)()) {
    auto registered = [device_id] {
        OltRecord* r = epon_olt_record_find_by_device_id(device_id);
        return r && r->status == OLT_STATUS_REGISTERED;
    };
    std::unique_lock lk(g_reg_mu);
    g_reg_cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return registered() || (wake && wake()); });
    return registered();
}

void cs_chip_wait_wake() { notify_registration(); }
