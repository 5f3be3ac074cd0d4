/*
 * Runs the management channel: builds and frees management frames, dispatches each received frame
 * by its class, and keeps fixed tables of chip records with their ONU records and of request
 * records. g_info_mutex guards the chip records on the receive path and in their allocation and
 * release, and g_sdk_req_mutex guards the request records. cs_sdk_core_init creates both mutexes
 * and clears sc_node once per OS-layer start, so it must run before the others lock. A frame
 * pointer lies inside a pool FrameBlock, so every free goes through frame_block_of.
 */
#include "chip/sc.h"

#include <cstring>

#include "chip/drop.h"
#include "chip/ess.h"
#include "chip/l2ftp.h"
#include "chip/pkt.h"
#include "chip/port_pkt.h"
#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/timer.h"
#include "platform/host/bytes.h"

const MacAddr cs_macaddr_all_sc{0x01, 0x13, 0x25, 0x00, 0x00, 0x02};
const MacAddr epon_macaddr_all_olt{0x01, 0x13, 0x25, 0x00, 0x00, 0x01};

ScNode sc_node;
// Both ids stay at this value until cs_sdk_core_init creates the mutexes.
std::uint32_t g_info_mutex = CS_OSAL_MAX_MUTEX;
std::uint32_t g_sdk_req_mutex = CS_OSAL_MAX_MUTEX;

namespace {

// A request record of type SC_REQ_TYPE_TIMED is ended by epon_tmfunc_req_record after this many
// seconds.
constexpr std::uint32_t kReqRecordSeconds = 12;
// Compared with cs_osal_start_count so the core is set up at most once per start.
std::uint32_t g_core_init_start = 0;  // the OS layer's start it was set up in

// cs_ess_frame_proc calls this under g_info_mutex; it matches only in-use records.
OltRecord* olt_find_mac(const std::uint8_t* mac) {
    for (auto& r : sc_node.olt)
        if (r.in_use && std::memcmp(r.mac.data(), mac, 6) == 0) return &r;
    return nullptr;
}

bool any_olt_in_use() {
    for (auto& r : sc_node.olt)
        if (r.in_use) return true;
    return false;
}

}  // namespace

CsMutexGuard::CsMutexGuard(std::uint32_t id) : id_(id) { cs_mutex_lock(id_); }
CsMutexGuard::~CsMutexGuard() { cs_mutex_unlock(id_); }

// ---- frames ----

std::uint8_t* epon_frame_alloc(const MacAddr& dst, const MacAddr& dst2, std::uint16_t cls,
                               std::uint16_t mgmt_port, std::uint16_t priority) {
    // The management port must be below SC_MGMT_PORTS and the priority 0 to 2; otherwise it is
    // logged and no frame is made.
    if (mgmt_port >= SC_MGMT_PORTS || priority > 2) {
        cs_log_msg(6, CS_MOD_SC, "invalid mgmt_port %d or priority %d\n", mgmt_port, priority);
        return nullptr;
    }
    auto* blk = static_cast<FrameBlock*>(
        cs_sys_pool_malloc(CS_MOD_SC, FRAME_BLOCK_SIZE, __func__, __LINE__, 1));
    if (!blk) {
        cs_log_msg(0, CS_MOD_PKT, "run out of memory\n");
        return nullptr;
    }
    std::memset(blk, 0, sizeof *blk);
    blk->mgmt_port = mgmt_port;
    blk->priority = priority;
    std::uint8_t* f = blk->frame;
    // Until the core is initialised, the source MAC comes straight from the mport table rather
    // than from sc_node's copy.
    const MacAddr& self = sc_node.initialised ? sc_node.port_mac[mgmt_port] : mport[mgmt_port].mac;
    std::memcpy(f, dst.data(), 6);
    std::memcpy(f + 6, self.data(), 6);
    // The header is the destination, own MAC, two 0xFF bytes, the second destination, own MAC
    // again, then the class big-endian at MGMT_CLASS_OFF.
    f[12] = f[13] = 0xFF;
    std::memcpy(f + 14, dst2.data(), 6);
    std::memcpy(f + 20, self.data(), 6);
    put_be16(f + MGMT_CLASS_OFF, cls);
    return f;
}

void epon_frame_free(std::uint8_t* frame) {
    if (frame) cs_sys_pool_free(frame_block_of(frame), __func__, __LINE__, 1);
}

int epon_handle_frame_free(std::uint8_t* packet_data) {
    if (!packet_data) return -1;
    // packet_data points past both headers, as cs_port_packet_receive sets buffer 0, so stepping
    // back gives the frame start.
    epon_frame_free(packet_data - MGMT_HDR_LEN - PORT_PKT_HDR_LEN);
    return 0;
}

void cs_ess_frame_proc(std::uint8_t* frame) {
    FrameBlock* blk = frame_block_of(frame);
    // Capping the length at MGMT_FRAME_MAX means a frame too short to hold the class sets
    // underflow and is dropped below.
    const std::uint32_t len = std::min<std::uint32_t>(blk->length, MGMT_FRAME_MAX);
    ByteReader r({frame, len});
    r.skip(MGMT_CLASS_OFF);
    const std::uint16_t cls = r.u16();
    if (r.underflow) {
        chip_drop(ChipDrop::FrameShort, len);
        epon_frame_free(frame);
        return;
    }
    std::uint16_t device = 0;
    bool known = false;
    {
        CsMutexGuard lk(g_info_mutex);
        // The sender MAC at offset 6 names the chip; an unknown sender keeps device 0.
        if (OltRecord* r = olt_find_mac(frame + 6)) {
            device = std::uint16_t(r->device_id);
            known = true;
        }
        // Once a chip is registered, only it may send messages, transfers and
        // port packets.
        if (!known && any_olt_in_use() &&
            (cls == SC_CLASS_L2FTP || cls == SC_CLASS_ESS || cls == SC_CLASS_PORT_PKT)) {
            chip_drop(ChipDrop::FrameStranger, cls);
            epon_frame_free(frame);
            return;
        }
    }
    switch (cls) {
    case SC_CLASS_HELLO:
        epon_hello_proc(frame);
        break;
    case SC_CLASS_L2FTP:
        epon_l2ftp_proc(frame);
        break;
    case SC_CLASS_ESS:
        if (len > MGMT_HDR_LEN) cs_ess_msg_proc(frame + MGMT_HDR_LEN, len - MGMT_HDR_LEN);
        break;
    case SC_CLASS_PORT_PKT:
        // The packet path frees the frame on each failure or hands it to a callback, so it is not
        // freed here.
        cs_port_packet_receive(device, frame);
        return;  // the packet path owns the frame
    case SC_CLASS_HELLO_TICK:
        epon_tmfunc_hello(nullptr);
        break;
    default:
        chip_drop(ChipDrop::FrameUnknownClass, cls);
        break;
    }
    // Every other class, unknown ones included, has its frame freed here once its handler returns,
    // so handlers must not keep it.
    epon_frame_free(frame);
}

// ---- request records ----

std::uint32_t epon_req_id_alloc() { return sc_node.next_req_id++; }

// Takes the first free slot under the request mutex, returning null when every slot is in use. Ids
// come from next_req_id, which starts at 1 each start. Only timed records get the 12-second timer.
ReqRecord* epon_req_record_alloc(std::uint32_t type, std::uint32_t second,
                                 const ChipRequestCookie& cookie) {
    CsMutexGuard lk(g_sdk_req_mutex);
    for (auto& r : sc_node.req) {
        if (r.in_use) continue;
        r.in_use = 1;
        r.req_id = epon_req_id_alloc();
        r.type = type;
        r.second = second;
        r.cookie = cookie;
        r.waiter = nullptr;
        if (type == SC_REQ_TYPE_TIMED)
            epon_timer_add(&r.timer, epon_tmfunc_req_record, kReqRecordSeconds);
        return &r;
    }
    return nullptr;
}

void epon_tmfunc_req_record(TimerHolder* holder) {
    auto* r = reinterpret_cast<ReqRecord*>(holder);  // the holder is the record's first field
    // An expiring request record with a waiter is reported timed out; the slot is freed in every
    // case.
    if (r->type == ESS_MSG_REQUEST && r->waiter) cs_ess_sdk_req_timeout(r->waiter);
    r->in_use = 0;
}

// The _locked variants expect the caller to hold g_sdk_req_mutex; freeing only clears in_use.
void epon_req_record_free_locked(ReqRecord* rec) {
    if (rec) rec->in_use = 0;
}

void epon_req_record_free(ReqRecord* rec) {
    CsMutexGuard lk(g_sdk_req_mutex);
    epon_req_record_free_locked(rec);
}

ReqRecord* epon_req_record_find_locked(std::uint32_t req_id) {
    for (auto& r : sc_node.req)
        if (r.in_use && r.req_id == req_id) return &r;
    return nullptr;
}

ReqRecord* epon_req_record_find(std::uint32_t req_id) {
    CsMutexGuard lk(g_sdk_req_mutex);
    return epon_req_record_find_locked(req_id);
}

// ---- OLT and ONU records ----

OltRecord* epon_olt_record_alloc() {
    // Takes the first free chip slot, zeroes the whole record, ONU table included, and marks it in
    // use.
    CsMutexGuard lk(g_info_mutex);
    for (auto& r : sc_node.olt) {
        if (r.in_use) continue;
        std::memset(&r, 0, sizeof r);
        r.in_use = 1;
        return &r;
    }
    return nullptr;
}

void epon_olt_record_free(OltRecord* rec) {
    if (!rec) return;
    CsMutexGuard lk(g_info_mutex);
    rec->in_use = 0;
    // Stops the record's L2FTP timer if one is running and frees every ONU record of the chip.
    if (rec->l2ftp.timer.timer) epon_timer_del(&rec->l2ftp.timer);
    for (auto& o : rec->onu) o.in_use = 0;
}

OltRecord* epon_olt_record_find_by_device_id(std::uint32_t device_id) {
    for (auto& r : sc_node.olt)
        if (r.in_use && r.device_id == device_id) return &r;
    return nullptr;
}

OltRecord* epon_olt_record_find_by_macaddr(const std::uint8_t* mac) {
    return mac ? olt_find_mac(mac) : nullptr;
}

// Resets the chip's remaining hello budget to the configured one; an unknown device is ignored.
void sc_hello_restart(std::uint32_t device_id) {
    if (OltRecord* r = epon_olt_record_find_by_device_id(device_id))
        r->hello_budget_left = std::uint16_t(sc_node.hello_budget);
}

// Matches by MAC across the ONU tables of every in-use chip record.
OnuRecord* epon_onu_record_find_by_device_id(const std::uint8_t* mac) {
    if (!mac) return nullptr;
    for (auto& r : sc_node.olt) {
        if (!r.in_use) continue;
        for (auto& o : r.onu)
            if (o.in_use && std::memcmp(o.mac.data(), mac, 6) == 0) return &o;
    }
    return nullptr;
}

// Takes the chip's first free ONU slot, resets it and sets its owner; null when the table is full.
OnuRecord* epon_olt_onu_record_alloc(OltRecord* olt) {
    if (!olt) return nullptr;
    for (auto& o : olt->onu) {
        if (o.in_use) continue;
        o = OnuRecord{};
        o.in_use = 1;
        o.owner = olt;
        return &o;
    }
    return nullptr;
}

void epon_onu_record_clear(OnuRecord* onu) {
    if (onu) *onu = OnuRecord{};
}

OnuRecord* epon_onu_record_find_by_llid(std::uint32_t device_id, std::uint16_t port,
                                        std::uint16_t llid) {
    OltRecord* r = epon_olt_record_find_by_device_id(device_id);
    if (!r) return nullptr;
    for (auto& o : r->onu)
        if (o.in_use && o.port == port && o.llid == llid) return &o;
    return nullptr;
}

// ---- event acknowledgement ----

int epon_olt_seq_num_check(std::uint32_t device_id, std::uint32_t event_bit) {
    // Returns 0 only when the device has no record; otherwise 1, even when no acknowledgement
    // frame could be made.
    OltRecord* r = epon_olt_record_find_by_device_id(device_id);
    if (!r) return 0;
    // A new event toggles the expected bit; a repeated one leaves it. For example, expected 0 and
    // event bit 0 makes expected 1.
    if (event_bit == r->evt_expected_bit) r->evt_expected_bit = 1 - r->evt_expected_bit;
    std::uint8_t* f = epon_frame_alloc(r->mac, r->mac, SC_CLASS_ESS, r->mgmt_port, 0);
    if (!f) return 1;
    // With the bit just toggled to 1, the ack is 0, the bit accepted; a repeat of bit 0 gets ack 0
    // again. With no bit or sequencing off, the ack is 0xFFFFFFFF.
    std::uint32_t ack = (event_bit != 0xFFFFFFFFu && r->evt_seq_on) ? 1 - r->evt_expected_bit
                                                                    : 0xFFFFFFFFu;
    put_be32(f + MGMT_HDR_LEN, ESS_MSG_EVENT_ACK);
    put_be32(f + MGMT_HDR_LEN + 4, ack);
    // On a failed send the frame is freed here; on success it is handed to the send path.
    if (cs_pkt_ether_send(f, MGMT_HDR_LEN + 8) != 0) epon_frame_free(f);
    return 1;
}

// ---- channel core ----

void cs_sdk_core_init(std::uint32_t hello_interval, std::uint32_t hello_budget) {
    // A second call in the same OS-layer start returns at once.
    if (g_core_init_start == cs_osal_start_count()) return;
    g_core_init_start = cs_osal_start_count();
    if (cs_mutex_init(&g_info_mutex, "sc_info_mutex", 0) != 0) {
        cs_printf("\r\n Create g_info_mutex failed");
        return;
    }
    if (cs_mutex_init(&g_sdk_req_mutex, "sc_sdk_mutex", 0) != 0) {
        cs_printf("\r\n Create g_sdk_req_mutex failed");
        return;
    }
    // sc_node is cleared only after both mutexes exist; initialised is set last, which switches
    // epon_frame_alloc to sc_node's port MACs.
    std::memset(&sc_node, 0, sizeof sc_node);
    for (std::size_t i = 0; i < SC_MGMT_PORTS; ++i) sc_node.port_mac[i] = mport[i].mac;
    sc_node.next_req_id = 1;
    sc_node.hello_interval = hello_interval;
    sc_node.hello_budget = hello_budget;
    hello_init();
    sc_node.initialised = 1;
}

void cs_mgmt_para_set(std::uint32_t interval, std::uint32_t budget) {
    // Both values are cut to 16 bits; for example, an interval of 70000 is stored as 4464.
    sc_node.hello_interval = std::uint16_t(interval);
    sc_node.hello_budget = std::uint16_t(budget);
}

void cs_mgmt_para_get(std::uint16_t* interval, std::uint16_t* budget) {
    if (interval) *interval = std::uint16_t(sc_node.hello_interval);
    if (budget) *budget = std::uint16_t(sc_node.hello_budget);
}

// ---- timer operations ----

int epon_timer_add(TimerHolder* holder, void (*callback)(TimerHolder*), std::uint32_t seconds) {
    if (!holder) return -1;
    holder->callback = callback;
    // Seconds are cut to 16 bits before conversion, so 12 gives 12000 ms; the holder is passed as
    // data so host_timer_callback gets it back.
    holder->timer = cs_timer_add(int(std::uint16_t(seconds)) * 1000, host_timer_callback, holder);
    return holder->timer ? 0 : -1;
}

// The holder's handle is the owner's: its callback clears it under the lock
// that guards the holder, once it knows the expiry is still the current one.
void host_timer_callback(void* data) {
    auto* holder = static_cast<TimerHolder*>(data);
    if (!holder) return;  // deleted while it was firing
    if (holder->callback) holder->callback(holder);
}

int epon_timer_del(TimerHolder* holder) {
    if (!holder || !holder->timer) return -1;
    // The handle is cleared, so a second delete of the same holder returns -1.
    int rc = cs_timer_del(holder->timer);
    holder->timer = nullptr;
    return rc;
}

int epon_timer_start(TimerHolder* holder, void (*callback)(TimerHolder*), std::uint32_t seconds) {
    return epon_timer_add(holder, callback, seconds);
}
