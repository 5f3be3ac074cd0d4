// The management channel's core: the frame format and its classes, frame
// allocation and dispatch, the channel state `sc_node` with its request and
// OLT records, event acknowledgement, the timer operations used by L2FTP and
// the conversion between class-5 frames and packet descriptors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct CsTimer;

// Holds an OS-layer mutex (by id) for a scope.
class CsMutexGuard {
public:
    explicit CsMutexGuard(std::uint32_t id);
    ~CsMutexGuard();
    CsMutexGuard(const CsMutexGuard&) = delete;
    CsMutexGuard& operator=(const CsMutexGuard&) = delete;

private:
    std::uint32_t id_;
};

using MacAddr = std::array<std::uint8_t, 6>;

// Frame layout (big-endian on the wire).
constexpr std::size_t MGMT_FRAME_MAX = 1550;
constexpr std::size_t MGMT_HDR_LEN = 28;       // payload starts here
constexpr std::size_t MGMT_CLASS_OFF = 26;

enum MgmtFrameClass : std::uint16_t {
    SC_CLASS_HELLO = 1,
    SC_CLASS_L2FTP = 2,
    SC_CLASS_ESS = 3,
    SC_CLASS_PORT_PKT = 5,
    SC_CLASS_HELLO_TICK = 6,
};

// ESS message types (payload bytes 0-3).
enum EssMsgType : std::uint32_t {
    ESS_MSG_CONTROL = 1,
    ESS_MSG_REQUEST = 0x04000001,
    ESS_MSG_RESPONSE = 0x04000002,
    ESS_MSG_EVENT = 0x04000003,
    ESS_MSG_EVENT_ACK = 0x04000004,
};

// One pool block holding a frame: the header lies in the 8 bytes before the
// frame's first byte.
struct FrameBlock {
    std::uint32_t length;    // bytes to send, or received
    std::uint16_t mgmt_port;
    std::uint16_t priority;  // 0-2
    std::uint8_t frame[MGMT_FRAME_MAX];
};
static_assert(offsetof(FrameBlock, frame) == 8);
constexpr std::size_t FRAME_BLOCK_SIZE = sizeof(FrameBlock);  // 1558 and padding

inline FrameBlock* frame_block_of(std::uint8_t* frame) {
    return reinterpret_cast<FrameBlock*>(frame - offsetof(FrameBlock, frame));
}

extern const MacAddr cs_macaddr_all_sc;     // 01:13:25:00:00:02, all host controllers
extern const MacAddr epon_macaddr_all_olt;  // 01:13:25:00:00:01, all OLT chips

// Timer holder: the callback and the timer a timer operation fills.
struct TimerHolder {
    void (*callback)(TimerHolder* holder);
    CsTimer* timer;
};

struct OltRecord;

// L2FTP transfer state of a chip record; the transfer itself is the image
// transfer's business.
struct L2ftpState {
    TimerHolder timer;
    std::uint16_t block;
    std::uint32_t retx_count;
    OltRecord* owner;
    const std::uint8_t* image;
    std::uint32_t image_len;
    std::uint8_t last_block;
    std::uint8_t olt_loader_donwload;
    std::uint8_t spare;
};

constexpr std::size_t SC_ONU_RECORDS = 256;
struct OnuRecord {
    std::uint8_t in_use;
    OltRecord* owner;
    std::uint16_t port;
    MacAddr mac;
    std::uint16_t llid;
};

enum OltStatus : std::uint32_t { OLT_STATUS_LOADER = 1, OLT_STATUS_REGISTERED = 2 };

struct OltRecord {
    std::uint8_t in_use;
    std::uint32_t device_id;
    std::uint16_t mgmt_port;
    std::uint32_t transfer_id;
    std::uint32_t status;
    MacAddr mac;
    std::uint8_t evt_seq_on;
    std::uint32_t evt_expected_bit;
    OnuRecord onu[SC_ONU_RECORDS];
    L2ftpState l2ftp;
    std::uint16_t hello_flags;
    std::uint16_t hello_budget_left;
    std::uint8_t inusing;  // channel lock of a DDR test, flash test or download
};

// The cookie a request carries and its record keeps.
struct ChipRequestCookie {
    std::uint32_t counter;
    std::uint32_t waiter_ref;  // on the wire: the index of the request record
};

struct EssWaiter;

struct ReqRecord {
    TimerHolder timer;  // type 119 only
    std::uint8_t in_use;
    std::uint32_t req_id;
    std::uint32_t type;
    std::uint32_t second;
    ChipRequestCookie cookie;
    EssWaiter* waiter;  // the requester's waiter (host side of the cookie)
};

constexpr std::size_t SC_REQ_RECORDS = 512;
constexpr std::size_t SC_OLT_RECORDS = 1;
constexpr std::size_t SC_MGMT_PORTS = 1;
constexpr std::uint32_t SC_REQ_TYPE_TIMED = 119;

// The last image transfer a chip acknowledged to its end.
struct L2ftpDone {
    std::uint8_t valid;
    std::uint32_t device_id;
    std::uint32_t transfer_id;
    MacAddr mac;
};

struct ScNode {
    std::uint8_t initialised;
    MacAddr port_mac[SC_MGMT_PORTS];
    std::uint32_t next_req_id;
    ReqRecord req[SC_REQ_RECORDS];
    std::uint8_t requests_ended;  // cs_ess_sdk_requests_end: no request waits (g_sdk_req_mutex)
    OltRecord olt[SC_OLT_RECORDS];
    std::uint32_t hello_interval;  // seconds
    std::uint32_t hello_budget;
    L2ftpDone l2ftp_done;  // g_l2ftp_mutex
};
extern ScNode sc_node;
extern std::uint32_t g_info_mutex;     // "sc_info_mutex": taking of OLT records
extern std::uint32_t g_sdk_req_mutex;  // "sc_sdk_mutex": request records

// Frames.
std::uint8_t* epon_frame_alloc(const MacAddr& dst, const MacAddr& dst2, std::uint16_t cls,
                               std::uint16_t mgmt_port, std::uint16_t priority);
void epon_frame_free(std::uint8_t* frame);
int epon_handle_frame_free(std::uint8_t* packet_data);
// The frame handler of the transport: dispatch by class, in the core thread.
void cs_ess_frame_proc(std::uint8_t* frame);

// Request records (g_sdk_req_mutex is taken inside unless the name says so).
std::uint32_t epon_req_id_alloc();
ReqRecord* epon_req_record_alloc(std::uint32_t type, std::uint32_t second,
                                 const ChipRequestCookie& cookie);
void epon_tmfunc_req_record(TimerHolder* holder);
void epon_req_record_free(ReqRecord* rec);
void epon_req_record_free_locked(ReqRecord* rec);
ReqRecord* epon_req_record_find(std::uint32_t req_id);
ReqRecord* epon_req_record_find_locked(std::uint32_t req_id);

// OLT and ONU records.
OltRecord* epon_olt_record_alloc();
void epon_olt_record_free(OltRecord* rec);
OltRecord* epon_olt_record_find_by_device_id(std::uint32_t device_id);
OltRecord* epon_olt_record_find_by_macaddr(const std::uint8_t* mac);
void sc_hello_restart(std::uint32_t device_id);
OnuRecord* epon_onu_record_find_by_device_id(const std::uint8_t* mac);
OnuRecord* epon_olt_onu_record_alloc(OltRecord* olt);
void epon_onu_record_clear(OnuRecord* onu);
OnuRecord* epon_onu_record_find_by_llid(std::uint32_t device_id, std::uint16_t port,
                                        std::uint16_t llid);

// Event acknowledgement: 0 when no chip record has the device id, else 1.
int epon_olt_seq_num_check(std::uint32_t device_id, std::uint32_t event_bit);

// Channel core.
void cs_sdk_core_init(std::uint32_t hello_interval, std::uint32_t hello_budget);
void cs_mgmt_para_set(std::uint32_t interval, std::uint32_t budget);
void cs_mgmt_para_get(std::uint16_t* interval, std::uint16_t* budget);

// Timer operations.
int epon_timer_add(TimerHolder* holder, void (*callback)(TimerHolder*), std::uint32_t seconds);
void host_timer_callback(void* holder);
int epon_timer_del(TimerHolder* holder);
int epon_timer_start(TimerHolder* holder, void (*callback)(TimerHolder*), std::uint32_t seconds);

// Hello (discovery).
void hello_init();
int epon_tmfunc_hello(void* ignored);
void epon_hello_proc(std::uint8_t* frame);
// Has the core thread run a hello tick now, ahead of the timer.
void cs_hello_tick_now();
// Blocks until the chip `device_id` is registered by hello or `timeout_ms`
// has passed; true when registered. With `wake`, the wait also ends early
// (false) once `wake()` holds; it is checked again at every chip link event.
bool cs_chip_wait_registered(std::uint32_t device_id, int timeout_ms, bool (*wake)() = nullptr);
// Has the chip waits check their conditions again (a chip link event).
void cs_chip_wait_wake();
