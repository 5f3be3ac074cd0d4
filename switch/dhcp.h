// DHCP snooping: its settings, the thread that checks and forwards DHCP
// frames with option 82, and the CPU's sends into the switch that the ARP
// thread shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/switchsdk/bcm.h"

constexpr int DHCP_CFG_PORTS = 26;          // switch ports 0-25
constexpr std::uint32_t DHCP_WRITE_DELAY_DEFAULT = 7200;
constexpr std::uint32_t DHCP_DELETE_TIME_DEFAULT = 300;
enum DhcpOption82Policy : std::uint8_t { DHCP_OPT82_DROP = 0, DHCP_OPT82_KEEP = 1, DHCP_OPT82_REPLACE = 2 };

struct DhcpPortCfg {
    std::uint32_t port;
    std::uint8_t trusted;
};

struct DhcpSnoopingCfg {
    std::uint8_t enabled;
    std::uint8_t chaddrCheck;
    std::uint8_t arpDetection;
    std::uint8_t arpReplyFast;
    std::uint8_t option82Enable;
    std::uint8_t option82Policy;
    std::uint8_t remoteIdMode;    // 0 the system's MAC, 1 the ONU's MAC
    std::uint32_t vlan[128];      // VLAN v: bit v % 32 of word v / 32
    std::uint32_t writeDelay;     // seconds
    std::uint32_t deleteTime;     // seconds
    DhcpPortCfg port[DHCP_CFG_PORTS];
};

// The live settings (null before kpx_dhcpsnooping_init) and the lock of the
// setters and of every change of the binding table.
extern DhcpSnoopingCfg* gDhcpCfg;
extern std::mutex qelDhcpSem;

inline bool dhcp_vlan_in_set(const DhcpSnoopingCfg& c, std::uint32_t vid) {
    return vid < 4096 && (c.vlan[vid / 32] >> (vid % 32) & 1u);
}

// Setters: the store under qelDhcpSem; 0 (1 before start-up, and for a
// policy that is not drop, keep or replace).
int kpx_dhcp_chaddr_check_set(std::uint8_t flag);
int kpx_arp_detection_set(std::uint8_t flag);
int kpx_arp_reply_fast_set(std::uint8_t flag);
int kpx_dhcp_option82_admin_set(std::uint8_t flag);
int kpx_dhcp_option82_policy_set(std::uint8_t policy);
int kpx_dhcp_option82_remoteId_mode_set(std::uint8_t mode);
int kpx_dhcp_vlan_add(std::uint16_t vid);
int kpx_dhcp_vlan_del(std::uint16_t vid);
int kpx_dhcp_trust_port_set(std::uint8_t port);
int kpx_dhcp_untrust_port_set(std::uint8_t port);
int kpx_dhcp_delay_set(std::uint32_t seconds);
int kpx_dhcp_entry_del_time_set(std::uint32_t seconds);

// Copies the settings; 1 for a null output or before start-up, else 0.
int kpx_dhcp_configure_get(DhcpSnoopingCfg* out);
// Snooping on (1) or off (0) in the switch and the settings; 0, or 1 when
// the switch refused.
int kpx_dhcpsnooping_set(int on);
// The snooping byte (0 before start-up) and the IGMP mode byte.
void kpx_dhcpsn_igmp_en_get(std::uint8_t* dhcpOn, std::uint8_t* igmpMode);
// Appends the configuration lines (only while snooping is on); 0.
int qelDhcpSnoopingCfgSave(std::FILE* file);

// ---- DHCP frames ----

// A DHCP record of the packet queues, decoded. `len` is the frame's length
// without the 4 bytes the producers count for its FCS.
constexpr int DHCP_MSG_FRAME_MAX = 1550;
constexpr int DHCP_MSG_FCS = 4;
constexpr std::uint32_t DHCP_MSG_UNTAGGED_PON = 4;
struct DhcpMsg {
    std::uint8_t port;          // switch port 9-24
    std::uint8_t pon;           // PON side: PON 0-3, ONU id, LLID, UNI count, ONU MAC
    std::uint8_t onu;
    std::uint8_t llid;
    std::uint8_t uniCount;
    std::uint8_t onuMac[6];
    std::uint8_t dir;           // 1 client to server, 2 server to client
    int len;
    std::uint16_t vid;
    std::uint32_t flags;        // DHCP_MSG_UNTAGGED_PON: tag it first
    std::uint8_t uni;           // option 82's UNI (1-based, 0 none), decided before it is built
    std::uint8_t frame[DHCP_MSG_FRAME_MAX];
};
// The record body as it lies on the queue (without the type word).
bool dhcp_msg_decode(const std::uint8_t* body, int body_len, DhcpMsg& m);

// Handles one DHCP record: tags, checks, learns, rewrites option 82 and
// forwards (or drops) it; a frame from an ONU whose UNI look-up has not
// answered yet is set aside and sent later. Returns 0 forwarded, set aside
// or dropped by rule, 1 when the frame could not be handled.
int qelDhcpPacketHandle(DhcpMsg& m);

// The last steps of a checked frame, as decided when it was taken: option
// 82 (built with m.uni) and the send.
struct DhcpFinish {
    bool checked = false;      // snooping on: the frame went through the checks
    bool opt82 = false;        // option 82 handling on
    std::uint8_t policy = 0;   // for a request that carries one
    bool request = false;
    std::uint8_t type = 0;     // DHCP message type
    bool has82 = false;
    bool uni = false;          // option 82 is built: it names the client's UNI
};
// 0 (a frame dropped on the way is counted).
int dhcp_finish(DhcpMsg& m, const DhcpFinish& f);

// Why a DHCP frame taken in was not forwarded (counted, see dhcpDropCount).
enum class DhcpDrop : std::uint8_t {
    QueueFull,     // 10 records waiting for the DHCP thread (6 for an ONU holding one), or the queue refused it
    BadPort,       // received on a switch port outside 9-24
    Malformed,     // not a DHCP frame the thread can read
    TooLong,       // no room for the tag a frame from the PON side needs
    BadMask,       // the address given has every host bit of its subnet mask set
    NoType,        // no message type option
    Chaddr,        // chaddr check: the source MAC is not the client's
    Untrusted,     // a server reply from an untrusted port
    AckRefused,    // an acknowledgement the binding rules refuse
    Opt82Policy,   // a request with option 82 under policy drop
    Opt82Edit,     // option 82 could not be added, replaced or removed
    AsideFull,     // its ONU's own places and the shared ones to wait for a UNI look-up taken
    SendFailed,    // the switch did not take the send
    ShareExceeded, // its ONU holds its whole share of the DHCP records or the places aside
    Count
};
// Counts the drop and logs its reason with the reason's count, one line a
// second per reason (a line held back is written once the second is over).
void dhcp_drop(DhcpDrop reason);
std::uint64_t dhcpDropCount(DhcpDrop reason);
// Ends the thread that writes the held lines, waits for it and writes what
// it held. The process's end runs it; a drop after it starts a writer again.
void dhcp_drop_stop();
// The thread body of "DhcpThread".
void* qelDhcpThread(void*);

// Options of a BOOTP message of `len` bytes: 0 when option `code` is there
// (its value copied to dst when it fits dst_len), else 1.
int qelDhcpOptionGet(const std::uint8_t* bootp, int len, std::uint8_t code, std::uint8_t* dst, int dst_len);
// The option 82 value for a record (its UNI byte m->uni while the ONU has
// UNIs): 34 bytes into out, 0 for a frame from an uplink port, 1 for a null
// argument.
constexpr int DHCP_OPT82_LEN = 34;
int qelDhcpOption82Build(const DhcpMsg* m, std::uint8_t* out);
// The IPv4 header checksum of the header at ip (its IHL), checksum field
// skipped.
std::uint16_t qelDhcpIpChecksum(const std::uint8_t* ip);

// Option 82 rewrites of the frame in a record: the lengths of IP and UDP and
// the record follow, the UDP checksum becomes 0, the IP checksum is renewed.
// Replace and strip handle every option 82 of the frame: the first replaced
// or removed, the later ones removed; other options keep their order.
// 0 done, 1 no room (frame unchanged), 2 malformed (no magic cookie, an
// option running past the end, no option 82 to replace or strip), 3 no end
// option to insert before (frame unchanged).
enum class Opt82Edit { Insert, Replace, Strip };
int dhcp_option82_rewrite(DhcpMsg& m, Opt82Edit edit, const std::uint8_t* value, int value_len);

// ---- Sending from the CPU ----

// The ports a frame received on `port` may leave by under the work mode.
void qelPortEgressMaskGet(bcm_pbmp_t* set, int port);
// Sends a frame into VLAN vid, limited to the members in `set`; 0 sent or
// nothing to send, 1 on failure.
int qelPacketSend(const std::uint8_t* frame, int len, std::uint16_t vid, bcm_pbmp_t set);

// Start-up, once: settings, table, binding file, the three threads.
int kpx_dhcpsnooping_init();
// Whether the start-up starts the threads (tests that read the packet
// queues themselves turn it off).
extern bool dhcp_threads_start;
