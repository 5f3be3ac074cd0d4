// L2FTP image transfer (frame class 2) between the host and the chip's loader:
// stop-and-wait blocks of 1024 bytes, each acknowledged by the chip, with a
// retransmission timer and error frames that end the transfer.
#pragma once

#include <cstdint>

#include "chip/sc.h"

enum L2ftpOpcode : std::uint16_t {
    L2FTP_OP_REQUEST = 1,
    L2FTP_OP_DATA = 3,
    L2FTP_OP_ACK = 4,
    L2FTP_OP_ERROR = 5,
    L2FTP_OP_ONU_FIRST = 6,
    L2FTP_OP_ONU_LAST = 8,
};

constexpr std::uint32_t L2FTP_BLOCK_SIZE = 1024;
constexpr std::uint32_t L2FTP_HDR_LEN = 14;        // payload bytes before a block's data
constexpr std::uint32_t L2FTP_RETX_SECONDS = 60;
constexpr std::uint32_t L2FTP_RETX_MAX = 5;        // per transfer
constexpr std::uint32_t L2FTP_ERR_RETX_EXHAUSTED = 2;
constexpr std::uint32_t L2FTP_ERR_SEND_FAILED = 3;

// Processes one received class-2 frame in the core thread (which frees it).
void epon_l2ftp_proc(std::uint8_t* frame);
// Assigns the image (not copied: it stays unchanged until the transfer ends)
// to the transfer of a loader's chip record and sends the current block.
void epon_l2ftp_image_ready(L2ftpState* state, const std::uint8_t* image, std::uint32_t length,
                            const void* header);
// Copies the current block to `dest` and returns its length (at most 1024).
std::uint32_t epon_l2ftp_block_read(L2ftpState* state, std::uint8_t* dest);
void epon_l2ftp_block_send(L2ftpState* state);
// The retransmission timer's callback.
void epon_l2ftp_retx_timeout(L2ftpState* state);
// Sends an error frame with `reason` and frees the chip record.
void epon_l2ftp_send_error(L2ftpState* state, std::uint32_t reason);
// Takes the image away from a transfer (the chip's loader-upgrade event): later
// acknowledgements send nothing.
void epon_l2ftp_image_clear(L2ftpState* state);
// Ends the transfer of a loader's chip record whose firmware already says
// hello (its last acknowledgement not yet read): timer stopped, record freed.
void epon_l2ftp_loader_gone(OltRecord* rec);
// Resets a transfer state without owner (a transfer to an ONU).
L2ftpState* epon_l2ftp_onu_init(L2ftpState* state);
