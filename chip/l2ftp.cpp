// L2FTP: the host's side of the chip loader's image transfer.
#include "chip/l2ftp.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "chip/drop.h"
#include "chip/event.h"
#include "chip/pkt.h"
#include "osal/cs_time.h"
#include "osal/modlog.h"
#include "osal/timer.h"
#include "platform/host/bytes.h"

namespace {

// The core, timer and loader threads all work on a transfer: one of them at
// a time.
std::recursive_mutex g_l2ftp_mutex;
using Guard = std::lock_guard<std::recursive_mutex>;

// Field offsets after the management header: opcode, device (16 bits), a zero word, the 32-bit
// transfer id, then the block number at PART_OFF.
constexpr std::size_t OP_OFF = MGMT_HDR_LEN;
constexpr std::size_t DEV_OFF = MGMT_HDR_LEN + 2;
constexpr std::size_t ZERO_OFF = MGMT_HDR_LEN + 4;
constexpr std::size_t XFER_OFF = MGMT_HDR_LEN + 6;
constexpr std::size_t PART_OFF = MGMT_HDR_LEN + 10;
// An error frame ends after the L2FTP header. Its reason word sits at PART_OFF.
constexpr std::uint32_t ERROR_FRAME_LEN = MGMT_HDR_LEN + L2FTP_HDR_LEN;

// Runs under the transfer mutex, so an expiry cannot interleave with an ack or a resend.
void retx_callback(TimerHolder* holder) {
    Guard g(g_l2ftp_mutex);
    // An expiry whose timer the transfer has already stopped or replaced
    // (an ack crossed it) resends nothing.
    if (holder->timer != cs_timer_current()) return;
    holder->timer = nullptr;  // a one-shot timer is gone once it has fired
    // The timer holder is the transfer state's first member.
    epon_l2ftp_retx_timeout(reinterpret_cast<L2ftpState*>(holder));
}

// Deletes the timer only when one is armed. The holder's timer is null once stopped or fired.
void timer_stop(L2ftpState* st) {
    if (st->timer.timer) epon_timer_del(&st->timer);
}

// A class-2 frame to the owner's chip with the transfer's common fields.
std::uint8_t* frame_new(const OltRecord* owner, std::uint16_t opcode) {
    // The frame's opcode, 16-bit device number, zero word and transfer id are filled here. Callers
    // add the block number or the reason.
    std::uint8_t* f = epon_frame_alloc(owner->mac, owner->mac, SC_CLASS_L2FTP, owner->mgmt_port, 0);
    if (!f) return nullptr;
    put_be16(f + OP_OFF, opcode);
    put_be16(f + DEV_OFF, std::uint16_t(owner->device_id));
    put_be16(f + ZERO_OFF, 0);
    put_be32(f + XFER_OFF, owner->transfer_id);
    return f;
}

// A frame belongs to a transfer only if both the transfer id and the source MAC at bytes 6 to 11
// match.
bool same_transfer(const std::uint8_t* frame, std::uint32_t transfer_id, const MacAddr& mac) {
    return get_be32(frame + XFER_OFF) == transfer_id && std::memcmp(mac.data(), frame + 6, 6) == 0;
}

// Opcode 1: the chip's loader asks for its image.
void on_request(const std::uint8_t* frame, std::uint16_t device, OltRecord* rec) {
    // The loader repeats its request until block 1 reaches it: a request of
    // the transfer under way, or of the one just acknowledged to its end,
    // read after blocks went out, was sent before them and is no new boot.
    // Starting afresh here would wait for a download that never comes.
    const L2ftpDone& done = sc_node.l2ftp_done;
    if (rec && rec->status == OLT_STATUS_LOADER && rec->l2ftp.image &&
        same_transfer(frame, rec->transfer_id, rec->mac)) {
        cs_log_msg(6, CS_MOD_L2FTP, "l2ftp: repeated request during block %d ignored\n",
                   int(rec->l2ftp.block));
        return;
    }
    // l2ftp_done remembers the last transfer acknowledged to its end or ended by the chip booting
    // its firmware, so a late request for it is dropped.
    if (done.valid && done.device_id == device &&
        same_transfer(frame, done.transfer_id, done.mac)) {
        cs_log_msg(6, CS_MOD_L2FTP, "l2ftp: repeated request of the ended transfer ignored\n");
        return;
    }
    // A loader record with an image but another transfer id or MAC means the loader booted again:
    // its timer is stopped, the record freed, and a new one built. A record with no image yet only
    // takes the new MAC.
    if (rec && rec->status == OLT_STATUS_LOADER) {
        if (rec->l2ftp.image) {
            timer_stop(&rec->l2ftp);
            epon_olt_record_free(rec);
        } else {
            if (std::memcmp(rec->mac.data(), frame + 6, 6) != 0) {
                cs_log_msg(6, CS_MOD_L2FTP, "l2ftp: MAC change\n");
                std::memcpy(rec->mac.data(), frame + 6, 6);
            }
            return;
        }
    } else if (rec) {
        // Any other status, such as a registered chip, means the chip is back in its loader, so
        // the old record goes.
        cs_log_msg(6, CS_MOD_L2FTP, "l2ftp: free olt with status %d\n", int(rec->status));
        epon_olt_record_free(rec);
    }
    rec = epon_olt_record_alloc();
    if (!rec) {
        cs_log_msg(6, CS_MOD_L2FTP, "l2ftp: no more olt record\n");
        return;
    }
    std::memcpy(rec->mac.data(), frame + 6, 6);
    rec->device_id = device;
    // Only port 0 is accepted in epon_l2ftp_proc, so the transfer runs there.
    rec->mgmt_port = 0;
    rec->transfer_id = get_be32(frame + XFER_OFF);
    rec->status = OLT_STATUS_LOADER;
    // A new transfer clears the remembered one, so it can no longer suppress this chip's later
    // requests.
    sc_node.l2ftp_done.valid = 0;
    // Fresh state starts at block 1. The owner back-pointer selects the chip path in block_send,
    // retx_timeout and send_error; a null owner is the ONU path.
    rec->l2ftp = L2ftpState{};
    rec->l2ftp.block = 1;
    rec->l2ftp.owner = rec;
    rec->inusing = 0;
    // A link event with value 2 marks a chip in its loader, next to the 1 and 0 raised on
    // registration and loss in hello.cpp.
    hello_evt = 2;
    cs_sdk_event_local_proc(device, EVT_SC_LINK, &hello_evt);
}

// Opcode 4: the chip acknowledges block n.
void on_ack(OltRecord* rec, std::uint16_t n) {
    L2ftpState* st = &rec->l2ftp;
    // An ack for another block resends the current one instead of advancing. For example, if block
    // 5 is expected and ack 4 arrives, block 5 is sent again.
    if (n != st->block) {
        cs_log_msg(6, CS_MOD_L2FTP,
                   "l2ftp: duplicated ack from OLT 0x%x, recv-ack(%d) , expect-ack(%d)\n",
                   unsigned(rec->device_id), int(n), int(st->block));
        epon_l2ftp_block_send(st);
        return;
    }
    timer_stop(st);
    // last_block was set when the final block went out short. Its ack ends the transfer and
    // records it as done, so repeated requests are ignored.
    if (st->last_block) {
        sc_node.l2ftp_done = L2ftpDone{1, rec->device_id, rec->transfer_id, rec->mac};
        epon_olt_record_free(rec);
        return;
    }
    ++st->block;
    epon_l2ftp_block_send(st);
}

}  // namespace

void epon_l2ftp_proc(std::uint8_t* frame) {
    if (!frame || !sc_node.initialised) return;
    FrameBlock* blk = frame_block_of(frame);
    // Only frames from management port 0 are handled; all others are counted as drops.
    if (blk->mgmt_port != 0) return chip_drop(ChipDrop::L2ftpBadPort, blk->mgmt_port);
    // The reader is limited to the received length, capped at MGMT_FRAME_MAX, so short frames set
    // underflow instead of reading past the end.
    ByteReader in({frame, std::min<std::size_t>(blk->length, MGMT_FRAME_MAX)});
    in.skip(OP_OFF);
    const std::uint16_t opcode = in.u16();
    const std::uint16_t device = in.u16();
    // Skips 6 bytes so that an ack's block number is the next field read.
    in.skip(PART_OFF - ZERO_OFF);  // the zero word and the transfer id
    if (in.underflow) return chip_drop(ChipDrop::L2ftpShort, blk->length);
    // The lock is taken only after parsing, and is held for the whole handling of the opcode.
    Guard g(g_l2ftp_mutex);
    switch (opcode) {
    case L2FTP_OP_REQUEST:
    case L2FTP_OP_ACK:
    case L2FTP_OP_ERROR: {
        OltRecord* rec = epon_olt_record_find_by_device_id(device);
        // Only a request may create a record. Acks and errors for an unknown device are dropped.
        if (!rec && opcode != L2FTP_OP_REQUEST)
            return chip_drop(ChipDrop::L2ftpNoOltRecord, opcode);
        if (opcode == L2FTP_OP_REQUEST) {
            on_request(frame, device, rec);
        } else if (opcode == L2FTP_OP_ACK) {
            const std::uint16_t part = in.u16();
            if (in.underflow) return chip_drop(ChipDrop::L2ftpShort, blk->length);
            on_ack(rec, part);
        } else {
            // An error from the chip ends the transfer: the timer is stopped and the record freed.
            timer_stop(&rec->l2ftp);
            epon_olt_record_free(rec);
        }
        return;
    }
    case 6:
    case 7:
    case 8:
        // Opcodes 6 to 8 are always dropped. The ONU record lookup only decides which drop counter
        // is used.
        if (!epon_onu_record_find_by_device_id(frame + 20))
            return chip_drop(ChipDrop::L2ftpNoOnuRecord, opcode);
        return chip_drop(ChipDrop::L2ftpUnexpected, opcode);
    default:
        return chip_drop(ChipDrop::L2ftpUnexpected, opcode);
    }
}

void epon_l2ftp_loader_gone(OltRecord* rec) {
    if (!rec) return;
    Guard g(g_l2ftp_mutex);
    cs_log_msg(6, CS_MOD_L2FTP, "l2ftp: olt 0x%x runs its firmware, transfer ended\n",
               unsigned(rec->device_id));
    // Only a transfer that had an image is remembered as done, so its late request is not taken as
    // a new boot.
    if (rec->l2ftp.image)
        sc_node.l2ftp_done = L2ftpDone{1, rec->device_id, rec->transfer_id, rec->mac};
    timer_stop(&rec->l2ftp);
    epon_olt_record_free(rec);
}

// Resets the state for a new ONU image. retx_count, owner and the timer are left untouched.
L2ftpState* epon_l2ftp_onu_init(L2ftpState* st) {
    if (!st) return st;
    st->block = 1;
    st->image = nullptr;
    st->image_len = 0;
    st->last_block = 0;
    st->spare = 0;
    return st;
}

void epon_l2ftp_image_ready(L2ftpState* st, const std::uint8_t* image, std::uint32_t length,
                            const void*) {
    if (!st) return;
    Guard g(g_l2ftp_mutex);
    // ONU path: a second image is refused while one is held. Otherwise the retransmission timer is
    // armed and the image stored, without sending anything.
    if (!st->owner) {
        if (st->image) {
            cs_log_msg(6, CS_MOD_L2FTP, "onu update still in progress\n");
            return;
        }
        epon_l2ftp_onu_init(st);
        timer_stop(st);
        epon_timer_add(&st->timer, retx_callback, L2FTP_RETX_SECONDS);
        st->image = image;
        st->image_len = length;
        return;
    }
    // Chip path: the image is attached and the current block, block 1 after a request, goes out at
    // once.
    st->image = image;
    st->image_len = length;
    epon_l2ftp_block_send(st);
}

// Clearing the image makes block_send and block_read do nothing. The timer is not stopped here.
void epon_l2ftp_image_clear(L2ftpState* st) {
    if (!st) return;
    Guard g(g_l2ftp_mutex);
    st->image = nullptr;
    st->last_block = 0;
}

std::uint32_t epon_l2ftp_block_read(L2ftpState* st, std::uint8_t* dest) {
    if (!st || !st->image || !dest || st->block == 0) return 0;
    // Blocks are 1-based, and the offset is computed in 64 bits. For example, with image_len 2.5
    // blocks, block 3 returns half a block and block 4 returns 0.
    const std::uint64_t from = std::uint64_t(st->block - 1) * L2FTP_BLOCK_SIZE;
    if (from >= st->image_len) return 0;
    std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(st->image_len - from, L2FTP_BLOCK_SIZE));
    std::memcpy(dest, st->image + from, n);
    return n;
}

void epon_l2ftp_block_send(L2ftpState* st) {
    if (!st) return;
    Guard g(g_l2ftp_mutex);
    if (!st->image || !st->owner) return;
    std::uint8_t* f = frame_new(st->owner, L2FTP_OP_DATA);
    if (!f) {
        cs_log_msg(6, CS_MOD_L2FTP, "out of memory");
        return;
    }
    const std::uint32_t n = epon_l2ftp_block_read(st, f + MGMT_HDR_LEN + L2FTP_HDR_LEN);
    // Any short read marks the end. For an image of exactly 2 blocks, block 3 reads 0 bytes and
    // goes out as an empty last block.
    if (n < L2FTP_BLOCK_SIZE) st->last_block = 1;
    put_be16(f + PART_OFF, st->block);
    put_be16(f + PART_OFF + 2, std::uint16_t(n));
    const std::int32_t rc = cs_pkt_ether_send(f, MGMT_HDR_LEN + L2FTP_HDR_LEN + n);
    // A send that does not return 0 leaves the frame with this code, which frees it.
    if (rc != 0) epon_frame_free(f);
    timer_stop(st);
    // The timer is re-armed after every send, even a failed one, so a lost block is resent.
    epon_timer_add(&st->timer, retx_callback, L2FTP_RETX_SECONDS);
    // A negative send result ends the transfer. send_error frees the owner's record.
    if (rc < 0) epon_l2ftp_send_error(st, L2FTP_ERR_SEND_FAILED);
}

void epon_l2ftp_retx_timeout(L2ftpState* st) {
    if (!st) return;
    Guard g(g_l2ftp_mutex);
    if (!st->owner) {
        // An ONU state only counts expiries and sends nothing.
        ++st->retx_count;
        return;
    }
    // A timer that fired while its transfer ended has nothing left to do.
    if (!st->owner->in_use || st->owner->status != OLT_STATUS_LOADER) return;
    // retx_count is cleared in this file only by the fresh state built for a new request. The
    // limit therefore counts every resend across the whole transfer.
    if (st->retx_count >= L2FTP_RETX_MAX) {
        epon_l2ftp_send_error(st, L2FTP_ERR_RETX_EXHAUSTED);
        return;
    }
    ++st->retx_count;
    epon_l2ftp_block_send(st);
    cs_printf("retx data(%d)!\n", int(st->block));
}

void epon_l2ftp_send_error(L2ftpState* st, std::uint32_t reason) {
    if (!st) return;
    Guard g(g_l2ftp_mutex);
    // For an ONU state, an error only resets it for the next image.
    if (!st->owner) {
        epon_l2ftp_onu_init(st);
        return;
    }
    cs_log_msg(6, CS_MOD_L2FTP, "epon_l2ftp_send_error: reason %d\n", int(reason));
    OltRecord* owner = st->owner;
    if (std::uint8_t* f = frame_new(owner, L2FTP_OP_ERROR)) {
        // The reason goes in the block-number position, and the frame is sent at ERROR_FRAME_LEN.
        // It is freed here only if the send fails.
        put_be32(f + PART_OFF, reason);
        if (cs_pkt_ether_send(f, ERROR_FRAME_LEN) != 0) epon_frame_free(f);
    }
    // The record is freed whether or not the error frame could be built or sent.
    epon_olt_record_free(owner);
}
