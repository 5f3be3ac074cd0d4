// The requests of the ONU software download and the processing of the
// ONUs' answers: the CTC download (extended opcode 6) and the Teknovus file
// transfer (opcodes 0x0A to 0x0C).
#include <cstring>

#include "chip/olt_ops.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/oam_record.h"
#include "onu/core/upgrade.h"
#include "osal/cs_time.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

namespace {

// The write request's fixed length field and the bytes that follow the
// file name: its end, the mode, the mode's end and two padding bytes.
constexpr std::uint16_t kWriteLength = 22;
constexpr char kMode[] = "Octet";
// With the five-letter mode and its end counted by sizeof, this is 1 + 6 + 2 = 9, so a write
// request for a 7-byte name is 29 + 7 + 9 = 45 bytes long.
constexpr std::size_t kWriteTail = 1 + sizeof kMode + 2;

// A request without a file name or image data.
struct CtcMessage {
    // Only the name passed on to the record, used in its log output.
    const char* name;
    OnuDownloadStep step;
    std::uint16_t length;  // the length field
    CtcSwdlOpcode opcode;
    std::uint16_t frame_len;
};
// frame_len counts through the last body byte: 29 plus the 4-byte image size for the end request,
// 29 plus the one flag byte for activate and commit.
constexpr CtcMessage kEnd{"qelOnuUpdateEndRequest", ONU_DL_END, 11, SWDL_END_REQ, 33};
constexpr CtcMessage kActivate{"qelOnuUpdateActivateRequest", ONU_DL_ACTIVATE, 11,
                               SWDL_ACTIVATE_REQ, 30};
constexpr CtcMessage kCommit{"qelOnuUpdateCommitRequest", ONU_DL_COMMIT, 8, SWDL_COMMIT_REQ, 30};

constexpr std::uint16_t kTkWriteLen = 23;
// Ends with the code byte at offset 25, so the acknowledgement carries no data.
constexpr std::uint16_t kTkAckLen = 26;
constexpr std::uint8_t kTkCodeError = 1;

// One download request: a record keyed on (step, leaf), the frame sent, the
// answer awaited. The answered state, or why there is none.
std::uint8_t request(const char* name, OamOuiType oui, std::uint8_t step, std::uint16_t leaf,
                     std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint16_t llid,
                     const std::uint8_t* frame, std::uint16_t len) {
    // The step goes in as the branch and the block number as the leaf, the same pair download_key
    // builds from an answer, so only an answer of the same step and block completes this call.
    const OnuOamOp op{name, OAM_OP_SWDL, oui, step, leaf, 0, false};
    OnuOamCall call(op, slot, pon, onu);
    call.target(llid);
    const std::uint8_t rc = call.run(frame, len);
    // A send failure is reported as ONU_RSP_ERROR (5), as the header's "not sent" promises.
    if (rc == ONU_RSP_SEND_ERROR) return ONU_RSP_ERROR;
    // On success the caller gets the state the response handlers below stored: OK or BUSY for CTC,
    // OK or ERROR for Teknovus. A time-out or the record's refusal passes through unchanged.
    return rc == ONU_RSP_OK ? call.state() : rc;
}

// Writes only bytes 22 to 28, all big-endian past the type byte; bytes below 22 and the body are
// left as the buffer holds them, so a body may be written before or after.
void put_ctc_head(std::uint8_t* buf, std::uint8_t step, std::uint16_t length, std::uint16_t llid,
                  std::uint16_t opcode) {
    buf[SWDL_OFF_TYPE] = step;
    put_be16(buf + SWDL_OFF_LENGTH, length);
    put_be16(buf + SWDL_OFF_TID, llid);
    put_be16(buf + SWDL_OFF_OPCODE, opcode);
}

// Serves the bodiless or fixed-body requests, all with leaf 0; the caller writes the body first,
// as the end request does with the size.
std::uint8_t ctc_message(const CtcMessage& m, std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                         std::uint16_t llid, std::uint8_t* buf) {
    put_ctc_head(buf, m.step, m.length, llid, m.opcode);
    return request(m.name, OAM_OUI_CTC, m.step, 0, slot, pon, onu, llid, buf, m.frame_len);
}

// The Teknovus acknowledgement the OLT sends: block 0, a zero byte, the code.
void put_tk_ack(std::uint8_t* buf, std::uint8_t code) {
    buf[OAM_OFF_OPCODE] = TK_FILE_ACK;
    put_be16(buf + TK_FILE_OFF_BLOCK, 0);
    buf[TK_FILE_OFF_LENGTH] = 0;
    buf[TK_FILE_OFF_CODE] = code;
}

// The branch and leaf match a CTC answer's type byte and block number, or leaf 0 for the other
// answers.
OamRecordKey download_key(OamOuiType oui, std::uint8_t branch, std::uint16_t leaf) {
    OamRecordKey k;
    k.opcode = OAM_OP_SWDL;
    std::memcpy(k.oui, OAM_OUI_BYTES[oui], 3);
    k.branch = branch;
    k.leaf = leaf;
    return k;
}

}  // namespace

std::uint8_t qelOnuSendUpdateRequest(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint16_t llid, std::uint8_t* buf, const char* file) {
    const std::size_t name_len = file ? std::strlen(file) : 0;
    // The whole frame, 29 + name + 9 bytes, must fit the 1500-byte run buffer, so names up to 1462
    // bytes are accepted; a null name or buffer gives ONU_RSP_BAD_VALUE.
    if (!buf || !file || SWDL_OFF_BODY + name_len + kWriteTail > ONU_UPDATE_BUF)
        return ONU_RSP_BAD_VALUE;
    put_ctc_head(buf, ONU_DL_TRANSFER, kWriteLength, llid, SWDL_WRITE_REQ);
    std::uint8_t* p = buf + SWDL_OFF_BODY;
    std::memcpy(p, file, name_len);
    p += name_len;
    *p++ = 0;
    std::memcpy(p, kMode, sizeof kMode);  // with its end
    p += sizeof kMode;
    *p++ = 0;
    *p++ = 0;
    // Leaf 0: the ONU's acknowledgement of block 0 answers the write request, as an ack of block N
    // answers data block N.
    return request("qelOnuSendUpdateRequest", OAM_OUI_CTC, ONU_DL_TRANSFER, 0, slot, pon, onu, llid,
                   buf, std::uint16_t(p - buf));
}

std::uint8_t qelOnuUpdateTransferContext(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint16_t llid, std::uint8_t* buf, std::uint16_t block,
                                         std::uint16_t len) {
    // The caller has written the head and data; only the length is checked against the buffer.
    if (!buf || len > ONU_UPDATE_BUF) return ONU_RSP_BAD_VALUE;
    return request("qelOnuUpdateTransferContext", OAM_OUI_CTC, ONU_DL_TRANSFER, block, slot, pon,
                   onu, llid, buf, len);
}

std::uint8_t qelOnuUpdateEndRequest(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                    std::uint16_t llid, std::uint8_t* buf, std::uint32_t size) {
    if (!buf) return ONU_RSP_BAD_VALUE;
    // The total image size, big-endian in the 4 body bytes, which kEnd's frame_len of 33 covers.
    put_be32(buf + SWDL_OFF_BODY, size);
    return ctc_message(kEnd, slot, pon, onu, llid, buf);
}

std::uint8_t qelOnuUpdateActivateRequest(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint16_t llid, std::uint8_t* buf) {
    if (!buf) return ONU_RSP_BAD_VALUE;
    buf[SWDL_OFF_BODY] = 0;  // flag
    return ctc_message(kActivate, slot, pon, onu, llid, buf);
}

std::uint8_t qelOnuUpdateCommitRequest(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint16_t llid, std::uint8_t* buf) {
    if (!buf) return ONU_RSP_BAD_VALUE;
    buf[SWDL_OFF_BODY] = 0;  // flag
    return ctc_message(kCommit, slot, pon, onu, llid, buf);
}

std::uint8_t qelOnuTkSendUpdateRequest(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint16_t llid, std::uint8_t* buf) {
    if (!buf) return ONU_RSP_BAD_VALUE;
    buf[OAM_OFF_OPCODE] = TK_FILE_WRITE;
    buf[CTC_OAM_HEAD_LEN] = 1;
    // All Teknovus requests use branch 0, so the write request and the activation share key (0, 0)
    // and an ack with next block 0 or 1 completes whichever is outstanding.
    return request("qelOnuTkSendUpdateRequest", OAM_OUI_TK, 0, 0, slot, pon, onu, llid, buf,
                   kTkWriteLen);
}

std::uint8_t qelOnuTkUpdateTransferContext(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                           std::uint16_t llid, std::uint8_t* buf,
                                           std::uint16_t block, std::uint16_t len) {
    if (!buf || len > ONU_UPDATE_BUF) return ONU_RSP_BAD_VALUE;
    // The ONU acknowledges block N with N + 1, which the Teknovus handler maps back to leaf N.
    return request("qelOnuTkUpdateTransferContext", OAM_OUI_TK, 0, block, slot, pon, onu, llid, buf,
                   len);
}

std::uint8_t qelOnuTkUpdateActivateRequest(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                           std::uint16_t llid, std::uint8_t* buf) {
    if (!buf) return ONU_RSP_BAD_VALUE;
    // The activation is the OLT's acknowledgement with code 0; it still waits for an answer on key
    // (0, 0).
    put_tk_ack(buf, 0);
    return request("qelOnuTkUpdateActivateRequest", OAM_OUI_TK, 0, 0, slot, pon, onu, llid, buf,
                   kTkAckLen);
}

std::uint8_t qelOnuTkUpdateErrorRsp(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                    std::uint16_t llid, std::uint8_t* buf) {
    if (!buf) return ONU_RSP_BAD_VALUE;
    put_tk_ack(buf, kTkCodeError);
    // Sent straight to the chip without a record, so no answer is awaited and no record is held.
    // Device and port come from slot and PON: slot 1, PON 6 gives device 3, port 2.
    const std::int32_t rc =
        olt_app_oam_send(std::uint16_t(slot * 2 + pon / 4), pon & 3, llid, buf, kTkAckLen);
    if (rc == 0) return ONU_RSP_OK;
    qelSyslog(7, "onu(%d-%d-%d) (%s) Send oam error-%d...", slot + 1, pon + 1, onu + 1,
              "qelOnuTkUpdateErrorRsp", int(rc));
    return ONU_RSP_ERROR;
}

void cs_ctc_oam_proc_upgrade_rsp(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                                 std::uint8_t* frame, std::uint32_t len) {
    // Type, length, transaction id and opcode, then a byte or a block number.
    if (len < SWDL_OFF_BODY - CTC_OAM_HEAD_LEN) return oam_rx_drop(OamDrop::Truncated, port, llid);
    const std::uint16_t opcode = get_be16(frame + SWDL_OFF_OPCODE);
    // The bytes after the opcode; len counts from CTC_OAM_HEAD_LEN, not from the frame start.
    const std::uint32_t body = len - (SWDL_OFF_BODY - CTC_OAM_HEAD_LEN);
    std::uint16_t leaf = 0;
    std::uint8_t state = ONU_RSP_OK;
    switch (opcode) {
    case SWDL_ACK:
        if (body < 2) return oam_rx_drop(OamDrop::Truncated, port, llid);
        // An acknowledgement's block number chooses the data block (or, at 0, the write request)
        // it answers.
        leaf = get_be16(frame + SWDL_OFF_BODY);
        break;
    case SWDL_END_RSP:
    case SWDL_ACTIVATE_RSP:
    case SWDL_COMMIT_RSP:
        if (body < 1) return oam_rx_drop(OamDrop::Truncated, port, llid);
        // A non-zero result makes the waiting request return BUSY (8) rather than OK.
        state = frame[SWDL_OFF_BODY] == 0 ? ONU_RSP_OK : ONU_RSP_BUSY;
        break;
    case SWDL_ERROR: return;  // the request runs into its time-out
    default: cs_printf("epon_ctc_oam_proc_upgrade_rsp recv unknown msg %d\n", opcode); return;
    }
    const OamRecordKey key = download_key(OAM_OUI_CTC, frame[SWDL_OFF_TYPE], leaf);
    // A non-zero return means no outstanding request had this key, such as a late answer after a
    // time-out.
    if (qelOnuOamRecardComplete(std::uint8_t(device), std::uint8_t(port), llid, key,
                                OamAnswer{state, {}, 0}) != 0)
        oam_rx_drop(OamDrop::Unmatched, port, llid);
}

void cs_tk_oam_proc_upgrade_rsp(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                                std::uint8_t* frame, std::uint32_t len) {
    if (len < TK_FILE_OFF_CODE + 1 - CTC_OAM_HEAD_LEN)
        return oam_rx_drop(OamDrop::Truncated, port, llid);
    const std::uint16_t next = get_be16(frame + TK_FILE_OFF_BLOCK);
    const std::uint8_t state = frame[TK_FILE_OFF_CODE] == 0 ? ONU_RSP_OK : ONU_RSP_ERROR;
    // The ack holds the next block wanted: next 5 completes block 4, and next 0 maps to leaf 0
    // instead of wrapping to 65535.
    const OamRecordKey key = download_key(OAM_OUI_TK, 0, next ? std::uint16_t(next - 1) : 0);
    if (qelOnuOamRecardComplete(std::uint8_t(device), std::uint8_t(port), llid, key,
                                OamAnswer{state, {}, 0}) != 0)
        oam_rx_drop(OamDrop::Unmatched, port, llid);
}
