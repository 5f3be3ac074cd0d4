/*
 * Turns class-5 frames from the chip into packet descriptors and offers each one to the registered
 * receive callbacks in list order until one takes it, and builds class-5 frames from descriptors
 * for sending. A received descriptor's buffer 0 points into the frame itself, with
 * epon_handle_frame_release as its release, so the callback that takes a packet owns both the
 * descriptor and the frame. The callback list is emptied when the OS layer has started afresh. The
 * test handlers print a packet, release its buffers and free its descriptor, so they take every
 * packet they see.
 */
#include "chip/port_pkt.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "chip/drop.h"
#include "osal/cs_time.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "platform/host/bytes.h"

RxCallbackList olt_sc_rx_callback_header;

RxCallbackList& olt_sc_rx_callbacks() {
    static std::atomic<std::uint32_t> start{0};
    // exchange stores the current start count and returns the one seen last; they differ only on
    // the first use after a new start, and then the list head is cleared without touching the old
    // nodes.
    if (std::uint32_t now = cs_osal_start_count(); start.exchange(now) != now) olt_sc_rx_callback_header = {};
    return olt_sc_rx_callback_header;
}

namespace {

// cs_internal_pkt_build refuses a frame whose management header, port header and payload together
// reach this many bytes.
constexpr std::uint32_t kMaxPacketFrame = 1519;  // a built frame must stay below it

// Takes the packet: prints the header fields and every buffer's bytes, 16 per line with a gap
// after 8, then releases each buffer once and frees the descriptor.
void dump_packet(const char* name, int line, PortPacketDesc* d) {
    cs_printf("\r\n type=%d, port=%d , llid=%d, length=%d, cos=%d, buf_num=%d \r\n", d->pkt_type,
              d->port, d->llid, d->length, d->cos, d->buf_num);
    for (std::uint32_t b = 0; b < d->buf_num && b < PORT_PKT_MAX_BUFS; ++b) {
        for (std::uint32_t i = 0; i < d->buf[b].len; ++i) {
            if (i % 16 == 0)
                cs_printf("\r\n");
            else if (i % 8 == 0)
                cs_printf("  ");
            cs_printf("%02x ", d->buf[b].data[i]);
        }
    }
    for (std::uint32_t b = 0; b < d->buf_num && b < PORT_PKT_MAX_BUFS; ++b) {
        if (d->buf[b].release) {
            d->buf[b].release(d->buf[b].data);
            d->buf[b].release = nullptr;
        }
    }
    cs_log_msg(0, CS_MOD_PKT, "\r\n in %s %d  \r\n", name, line);
    cs_sys_pool_free(d, name, line, 1);
}

}  // namespace

void epon_handle_frame_release(void* data) {
    epon_handle_frame_free(static_cast<std::uint8_t*>(data));
}

int cs_port_packet_receive(std::uint16_t device_id, std::uint8_t* frame) {
    if (!frame) return -1;
    const std::uint32_t received = frame_block_of(frame)->length;
    // A frame too short for both headers is dropped and freed here, so the nine-byte header read
    // below is always present.
    if (received < MGMT_HDR_LEN + PORT_PKT_HDR_LEN) {
        chip_drop(ChipDrop::PortPktShort, received);
        epon_frame_free(frame);
        return -1;
    }
    auto* d = static_cast<PortPacketDesc*>(
        cs_sys_pool_malloc(CS_MOD_APP, sizeof(PortPacketDesc), __func__, __LINE__, 1));
    if (!d) {
        epon_frame_free(frame);
        return -1;
    }
    std::memset(d, 0, sizeof *d);
    const std::uint8_t* p = frame + MGMT_HDR_LEN;
    // For example, a header length of 1500 with only 40 bytes after the headers gives a packet
    // length of 40.
    const std::uint32_t room = received - MGMT_HDR_LEN - PORT_PKT_HDR_LEN;
    ByteReader in({p, PORT_PKT_HDR_LEN});
    // Byte 0 is the mode byte when sending; it is not read on receive.
    in.skip(1);
    d->pkt_type = in.u8();
    d->port = in.u16();
    d->llid = in.u16();
    // The packet is no longer than what arrived.
    d->length = std::uint16_t(std::min<std::uint32_t>(in.u16(), room));
    d->cos = in.u8();
    d->buf_num = 1;
    // The release steps back over both headers from data to free the whole frame, so data must
    // stay at this offset.
    d->buf[0] = {frame + MGMT_HDR_LEN + PORT_PKT_HDR_LEN, d->length, 0, epon_handle_frame_release,
                 0};
    // Each callback is passed 0, not its node's cookie; only a return of 1 ends the walk.
    for (RxCallbackNode* n = olt_sc_rx_callbacks().first; n; n = n->next)
        if (n->callback && n->callback(device_id, d, 0) == 1) return 0;
    // No callback took the packet, so it is counted, and the descriptor and frame are freed here.
    chip_drop(ChipDrop::PortPktUnclaimed, d->port);
    cs_sys_pool_free(d, __func__, __LINE__, 1);
    epon_frame_free(frame);
    return -1;
}

// Returns 3 with no in-use chip record and -1 when too long or unallocated; in those cases no
// buffer is released. The length is stored before the size check, so a caller also sees it on -1.
// On success every buffer is copied in order and then released.
int cs_internal_pkt_build(std::uint16_t device_id, PortPacketDesc* d, std::uint8_t** frame_out,
                          std::uint32_t* len_out) {
    if (!d || !frame_out || !len_out) return -1;
    *len_out = 0;
    std::uint32_t sum = 0;
    std::uint32_t bufs = std::min<std::uint32_t>(d->buf_num, PORT_PKT_MAX_BUFS);
    for (std::uint32_t b = 0; b < bufs; ++b) sum += d->buf[b].len;
    OltRecord* r = epon_olt_record_find_by_device_id(device_id);
    if (!r || !r->in_use) return 3;
    std::uint32_t len = sum + MGMT_HDR_LEN + PORT_PKT_HDR_LEN;
    *len_out = len;
    if (len >= kMaxPacketFrame) return -1;
    std::uint8_t* f = epon_frame_alloc(r->mac, r->mac, SC_CLASS_PORT_PKT, r->mgmt_port, 0);
    if (!f) return -1;
    std::uint8_t* p = f + MGMT_HDR_LEN;
    p[0] = d->flag;
    p[1] = d->pkt_type;
    put_be16(p + 2, d->port);
    put_be16(p + 4, d->llid);
    // The payload length fits in 16 bits because the total was checked against 1519 above.
    put_be16(p + 6, std::uint16_t(sum));
    p[8] = d->cos;
    std::uint8_t* at = p + PORT_PKT_HDR_LEN;
    for (std::uint32_t b = 0; b < bufs; ++b) {
        if (d->buf[b].len) std::memcpy(at, d->buf[b].data, d->buf[b].len);
        at += d->buf[b].len;
        if (d->buf[b].release) {
            d->buf[b].release(d->buf[b].data);
            d->buf[b].release = nullptr;
        }
    }
    *frame_out = f;
    return 0;
}

// The device is not used; a node matches only when both callback and precedence match.
int cs_pkt_reg_node_find(std::uint16_t, std::int8_t precedence, PortPktRxCallback callback,
                         RxCallbackNode** node_out) {
    for (RxCallbackNode* n = olt_sc_rx_callbacks().first; n; n = n->next) {
        if (n->callback == callback && n->precedence == precedence) {
            if (node_out) *node_out = n;
            return 0;
        }
    }
    return -1;
}

int cs_pkt_rx_reg_dump() {
    for (RxCallbackNode* n = olt_sc_rx_callbacks().first; n; n = n->next)
        std::printf("\r\n reg node precedence %d, cookie=%d \r\n", n->precedence, int(n->cookie));
    return 0;
}

int cs_app_handler_packet_test1(std::uint16_t, PortPacketDesc* d, std::uint32_t) {
    dump_packet("cs_app_handler_packet_test1", __LINE__, d);
    return 1;
}
int cs_app_handler_packet_test2(std::uint16_t, PortPacketDesc* d, std::uint32_t) {
    dump_packet("cs_app_handler_packet_test2", __LINE__, d);
    return 1;
}
int cs_app_handler_packet_test3(std::uint16_t, PortPacketDesc* d, std::uint32_t) {
    dump_packet("cs_app_handler_packet_test3", __LINE__, d);
    return 1;
}
