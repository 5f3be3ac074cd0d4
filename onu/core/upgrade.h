// ONU software download: an image fetched by TFTP, sent to one ONU, the
// ONUs of a PON or of the OLT over the CTC software download (extended
// opcode 6) or the Teknovus file transfer, activated, and committed once the
// CTC ONUs restarted with it.
#pragma once

#include <cstddef>
#include <cstdint>

// What a download request record's branch holds; the block number goes in
// its leaf.
enum OnuDownloadStep : std::uint8_t {
    ONU_DL_TRANSFER = 1,  // write request (leaf 0) and data blocks
    ONU_DL_END = 2,
    ONU_DL_ACTIVATE = 3,
    ONU_DL_COMMIT = 4,
};

constexpr std::uint8_t ONU_UPDATE_ALL = 255;                // every slot, PON or ONU
constexpr std::uint32_t ONU_UPDATE_ANY_MODEL = 0xFFFFFFFF;  // a filter's first entry: no filter
constexpr int ONU_UPDATE_MODELS = 3;                        // entries of a model filter
constexpr std::size_t ONU_UPDATE_BUF = 1500;                // the request buffer of a run
constexpr std::uint16_t ONU_UPDATE_BLOCK = 1400;            // image bytes per block
// The largest image: CTC block numbers are 16 bits, from 1, and the last
// block is a short one.
constexpr std::uint32_t ONU_IMAGE_MAX = 65534u * ONU_UPDATE_BLOCK + ONU_UPDATE_BLOCK - 1;
// The smallest image: one 64-byte image header, the header the unit's own
// images start with; a shorter file holds no image and is never sent.
constexpr std::uint32_t ONU_IMAGE_MIN = 64;
constexpr const char* ONU_IMAGE_PATH = "/var/tmp/onuImage";

// CTC software download frames: the fields behind the 22-byte head.
constexpr std::size_t SWDL_OFF_TYPE = 22;  // data type: the OnuDownloadStep
constexpr std::size_t SWDL_OFF_LENGTH = 23;
constexpr std::size_t SWDL_OFF_TID = 25;  // transaction id: the LLID
constexpr std::size_t SWDL_OFF_OPCODE = 27;
constexpr std::size_t SWDL_OFF_BODY = 29;
constexpr std::size_t SWDL_OFF_DATA = 31;  // a data block's image bytes
enum CtcSwdlOpcode : std::uint16_t {
    SWDL_WRITE_REQ = 2,
    SWDL_DATA = 3,
    SWDL_ACK = 4,
    SWDL_ERROR = 5,
    SWDL_END_REQ = 6,
    SWDL_END_RSP = 7,
    SWDL_ACTIVATE_REQ = 8,
    SWDL_ACTIVATE_RSP = 9,
    SWDL_COMMIT_REQ = 10,
    SWDL_COMMIT_RSP = 11,
};
constexpr std::uint16_t SWDL_DATA_HEAD = 9;  // a data block's length field less its data

// Teknovus file transfer frames: the opcode in byte 21, then the fields.
enum TkFileOpcode : std::uint8_t { TK_FILE_WRITE = 0x0A, TK_FILE_DATA = 0x0B, TK_FILE_ACK = 0x0C };
constexpr std::size_t TK_FILE_OFF_BLOCK = 22;  // block number; in an ONU's ack the next one
constexpr std::size_t TK_FILE_OFF_LENGTH = 24;
constexpr std::size_t TK_FILE_OFF_CODE = 25;  // of an acknowledgement
constexpr std::size_t TK_FILE_OFF_DATA = 26;
constexpr std::uint16_t TK_FILE_DATA_LEN = 1426;  // every data block's frame

// Upgrades the ONUs selected by (slot, PON, ONU id), each 0-based or
// ONU_UPDATE_ALL, with the image `file` of the TFTP `server`. `models`
// (ONU_UPDATE_MODELS entries, or null) limits the modes of several ONUs to
// those model ids. Progress goes to the console. 3 the run completed (also
// with no ONU selected), 2 bad arguments, 5 the image could not be fetched
// or a step failed for a single ONU, 8 another run is going on.
std::uint8_t qelOnuUpdate(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, const char* server,
                          const std::uint32_t* models, const char* file);

// Prints the progress of one ONU's transfer over the text printed last,
// whose width it keeps in *width.
void qelOnuUpdateProgress(std::uint32_t sent, std::uint32_t size, std::uint8_t* width);

// The requests of the CTC download, each to the ONU's LLID from the run's
// buffer: 3 answered, 8 a busy answer, 6 no answer, 5 not sent, or the
// record's refusal (0 none free, 2 bad argument, 8 a request outstanding).
std::uint8_t qelOnuSendUpdateRequest(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint16_t llid, std::uint8_t* buf, const char* file);
// Sends the data block the caller wrote into `buf`.
std::uint8_t qelOnuUpdateTransferContext(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint16_t llid, std::uint8_t* buf, std::uint16_t block,
                                         std::uint16_t len);
std::uint8_t qelOnuUpdateEndRequest(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                    std::uint16_t llid, std::uint8_t* buf, std::uint32_t size);
std::uint8_t qelOnuUpdateActivateRequest(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint16_t llid, std::uint8_t* buf);
std::uint8_t qelOnuUpdateCommitRequest(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint16_t llid, std::uint8_t* buf);

// The Teknovus transfer's requests: 3 acknowledged, 5 refused or not sent,
// 6 no answer, or the record's refusal.
std::uint8_t qelOnuTkSendUpdateRequest(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint16_t llid, std::uint8_t* buf);
std::uint8_t qelOnuTkUpdateTransferContext(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                           std::uint16_t llid, std::uint8_t* buf,
                                           std::uint16_t block, std::uint16_t len);
std::uint8_t qelOnuTkUpdateActivateRequest(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                           std::uint16_t llid, std::uint8_t* buf);
// Aborts the ONU's transfer with an error acknowledgement; no answer is
// awaited. 3 sent, 5 not.
std::uint8_t qelOnuTkUpdateErrorRsp(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                    std::uint16_t llid, std::uint8_t* buf);

// The driver's waits between attempts and phases; tests pass their own.
using OnuUpdateSleepFn = void (*)(unsigned seconds);
void qelOnuUpdateSleepHookSet(OnuUpdateSleepFn fn);
