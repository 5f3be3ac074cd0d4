// "IgmpThread": IGMP records from the switch and the PON side by the IGMP
// mode, and the frames the system builds itself.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

#include "onu/core/state.h"
#include "osal/ipc.h"
#include "platform/host/bytes.h"
#include "platform/switchsdk/bcm.h"
#include "switch/igmp_cfg.h"
#include "switch/igmp_pkt.h"
#include "switch/igmp_table.h"
#include "switch/iptv.h"
#include "switch/knet.h"
#include "switch/sw_thread.h"
#include "switch/vlan.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

constexpr int kUnit = 0;
constexpr int kHead = 12;           // record bytes before the frame (body offsets)
constexpr int kMsgMax = 1568;       // the largest record the thread takes
// Own frames are 14 bytes Ethernet, 20 IPv4 without options and 8 IGMP; their buffers add 4 bytes
// for the CRC the send allocates.
constexpr int kOwnFrame = 42;
// Send flag that makes qelIgmpSendPacket give an untagged frame an 802.1Q tag with the target
// VLAN.
constexpr std::uint32_t kTagFlag = 4;

enum IgmpType : std::uint8_t {
    kQuery = 0x11,
    kReportV1 = 0x12,
    kReportV2 = 0x16,
    kLeave = 0x17,
    kReportV3 = 0x22,
};

// Per-reason drop counts and last-log times, atomic so igmpDropCount can read them from another
// thread.
std::array<std::atomic<std::uint64_t>, std::size_t(IgmpDrop::Count)> g_drops{};
std::array<std::atomic<std::int64_t>, std::size_t(IgmpDrop::Count)> g_logged{};

constexpr const char* kDropText[] = {"snooping off", "short", "not IGMP", "type", "group", "not a PON port",
                                     "ONU mode", "policy"};

// Counts a dropped record and logs its reason, one line a second per reason.
bool drop(IgmpDrop reason) {
    const std::size_t r = std::size_t(reason);
    g_drops[r]++;
    // The +1000 ms shift lets the first drop of each reason log even right after boot, since
    // g_logged starts at 0; compare_exchange lets only one of racing callers log in a given
    // second.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch()).count() + 1000;
    std::int64_t last = g_logged[r];
    if (now - last >= 1000 && g_logged[r].compare_exchange_strong(last, now))
        qelSyslog(7, "(%s) dropped: %s\r\n", "qelIgmpThread", kDropText[r]);
    return false;
}

bool pon_port(int port) { return port >= 17 && port <= 20; }

bool group_ok(std::uint32_t g) {
    return g >= 0xE0000000u && g <= 0xEFFFFFFFu && (g & 0xFFFFFF00u) != 0xE0000000u;
}

// The ONU's IGMP mode; false when it cannot be read.
bool onu_mode(const IgmpMsg* m, std::uint8_t* mode) {
    const int onu = igmp_msg_onu(m);
    if (onu < 0) return false;
    return qelOnuIgmpModeGet(std::uint8_t(m->device >> 1), std::uint8_t(m->port - 17), std::uint8_t(onu), mode) == 0;
}

// The mode dispatch of one join or leave.
void join_or_leave(const IgmpMsg* m, std::uint32_t g, int type, std::uint8_t onuMode) {
    const std::uint8_t mode = qelIgmpModeGet();
    const bool snoopingOnu = onuMode == 0 || onuMode == 127;
    // CTC mode takes only ONUs in mode 1; the other modes take only ONUs in mode 0 or 127, and
    // every mode but proxy, disable included, is handled as snooping.
    if (mode == IGMP_MODE_CTC) {
        if (onuMode == 1) qelIptvOntCtcEntryMode(g, m, IGMP_KIND_DYNAMIC, type, m->fwdLen);
        else drop(IgmpDrop::OnuMode);
    } else if (!snoopingOnu) {
        drop(IgmpDrop::OnuMode);
    } else if (mode == IGMP_MODE_PROXY) {
        qelOltIgmpProxyMode(g, m, m->vlan, type, IGMP_KIND_DYNAMIC);
    } else {
        qelOltIgmpSnoopingMode(g, m, m->vlan, type, IGMP_KIND_DYNAMIC, m->fwdLen);
    }
}

void report_or_leave(const IgmpMsg* m, std::uint32_t g, int type) {
    if (!group_ok(g)) return void(drop(IgmpDrop::BadGroup));
    if (!pon_port(m->port)) return void(drop(IgmpDrop::NotPon));
    std::uint8_t onuMode = 0;
    if (!onu_mode(m, &onuMode)) return void(drop(IgmpDrop::OnuMode));
    join_or_leave(m, g, type, onuMode);
}

// IGMPv3 group records, read no further than the IGMP message.
void report_v3(const IgmpMsg* m) {
    if (!pon_port(m->port)) return void(drop(IgmpDrop::NotPon));
    std::uint8_t onuMode = 0;
    if (!onu_mode(m, &onuMode)) return void(drop(IgmpDrop::OnuMode));
    ByteReader r({m->frame + m->igmp, std::size_t(m->igmpLen)});
    // Skips the type, reserved byte, checksum and second reserved field to reach the record count.
    r.skip(6);
    int records = r.u16();
    for (int i = 0; i < records; ++i) {
        const std::uint8_t kind = r.u8();
        const std::uint8_t aux = r.u8();
        const std::uint16_t sources = r.u16();
        const std::uint32_t g = r.u32();
        if (r.underflow) return void(drop(IgmpDrop::Short));
        // Sources are 4-byte addresses and the aux length counts 4-byte words: 2 sources and aux 1
        // skip 12 bytes. A truncated report stops, but records already handled keep their effect.
        r.skip(4 * (std::size_t(sources) + aux));
        if (r.underflow) return void(drop(IgmpDrop::Short));
        // A bad group skips only its own record, where v1/v2 messages with a bad group are dropped
        // whole.
        if (!group_ok(g)) continue;
        int type = 0;
        // Types 1, 3 and 5 join when they list sources and leave when the list is empty; types 2,
        // 4 and 6 join only with an empty list; any other record is ignored.
        if (kind == 1 || kind == 3 || kind == 5) type = sources ? IGMP_JOIN : IGMP_LEAVE;
        else if ((kind == 2 || kind == 4 || kind == 6) && sources == 0) type = IGMP_JOIN;
        if (type) join_or_leave(m, g, type, onuMode);
    }
}

void query(const IgmpMsg* m, std::uint32_t g) {
    const std::uint8_t mode = qelIgmpModeGet();
    // Proxy and CTC answer queries from the table instead of passing them on, and only through the
    // asking port.
    if (mode == IGMP_MODE_PROXY || mode == IGMP_MODE_CTC) {
        const std::uint32_t back = 1u << m->port;
        if (g == 0 || g == IGMP_ALL_HOSTS) {
            // The static thread-local buffer keeps IGMP_GROUP_MAX records off the stack; n is
            // clamped in case copyIgmpEntry reports more than fit.
            static thread_local std::array<IgmpEntryRec, IGMP_GROUP_MAX> recs;
            int n = 0;
            copyIgmpEntry(recs.data(), int(recs.size()), &n, 2, m->vlan);
            for (int i = 0; i < std::min<int>(n, int(recs.size())); ++i)
                qelIgmpSendReport(recs[std::size_t(i)].group, recs[std::size_t(i)].vlan, back, nullptr);
        } else {
            std::lock_guard lock(qelIgmpMutex);
            std::uint16_t vlan = 0;
            if (qelIgmpProxyEntryExist(g, &vlan)) qelIgmpSendReport(g, vlan, back, nullptr);
        }
    } else {
        // Snooping forwards the query tagged to every SDK port that is not a router port of its
        // VLAN.
        const std::uint32_t routers = igmpRouterPortsGet(m->vlan);
        qelIgmpSendPacket(m->frame, m->fwdLen, m->vlan, IGMP_SDK_PORT_MASK & ~routers, kTagFlag, nullptr);
    }
    // A general query whose IGMP part is at least 9 bytes is also flooded to every SDK port except
    // the one it came from, without the tag flag.
    if (m->igmpLen >= 9 && g == 0)
        qelIgmpSendPacket(m->frame, m->fwdLen, m->vlan, IGMP_SDK_PORT_MASK & ~(1u << m->port), 0, nullptr);
}

// The VLAN of a join or leave: a program's, a match group's, the frame's
// under policy pass; false under policy discard.
bool choose_vlan(std::uint32_t g, std::uint16_t vlan, std::uint16_t* out) {
    std::lock_guard lock(qelIgmpMutex);
    // Programs are searched before match groups, so a group in both takes the program's multicast
    // VLAN; both ranges are inclusive.
    for (const IptvProgram* p = gIptvProgramList; p; p = p->next)
        if (p->first <= g && g <= p->last) return *out = p->mvlan, true;
    for (const IptvMatchGroup* mg = gIptvMatchGroupList; mg; mg = mg->next)
        if (mg->first <= g && g <= mg->last) return *out = mg->vlan, true;
    if (swCfg.igmp.policy != 0) return drop(IgmpDrop::Policy);
    *out = vlan;
    return true;
}

void own_frame(std::uint8_t* f, std::uint8_t type, std::uint32_t dst, std::uint8_t maxRsp, std::uint32_t group,
               std::uint32_t src) {
    std::memset(f, 0, kOwnFrame + 4);
    igmp_group_mac(dst, f);
    qelSysMacGet(f + 6);
    put_be16(f + 12, 0x0800);
    f[14] = 0x45;
    put_be16(f + 16, 28);
    put_be16(f + 18, 1);
    f[22] = 1;
    f[23] = 2;
    put_be32(f + 26, src);
    put_be32(f + 30, dst);
    f[34] = type;
    f[35] = maxRsp;
    put_be32(f + 38, group);
    // Checksums come last, once every other field is written: the IP header over its 20 bytes,
    // then the 8-byte IGMP message.
    put_be16(f + 24, igmpChecksum(f + 14, 20));
    put_be16(f + 36, igmpChecksum(f + 34, 8));
}

}  // namespace

std::uint64_t igmpDropCount(IgmpDrop reason) { return g_drops[std::size_t(reason)]; }

int igmp_msg_onu(const IgmpMsg* m) {
    const std::uint16_t dev = m->device & 0xFF, pon = (m->port - 17) & 3;
    if (!pon_port(m->port) || qelGetLlidIndex(dev, pon, m->llid) == 255) return -1;
    const std::uint8_t onu = qelGetOnuIdByLlid(dev, pon, m->llid);
    return onu == 255 ? -1 : onu;
}

// Ones'-complement sum of big-endian 16-bit words, an odd last byte padded with 0 and carries
// folded back: a sum of 0x1FFFE folds to 0xFFFF, whose complement is 0.
std::uint16_t igmpChecksum(const std::uint8_t* data, int len) {
    std::uint32_t sum = 0;
    for (int i = 0; i + 1 < len; i += 2) sum += get_be16(data + i);
    if (len & 1) sum += std::uint32_t(data[len - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

bool igmp_msg_read(const SwitchRxMsg* rec, int size, IgmpMsg* msg) {
    if (!rec || size < kHead || size > kMsgMax) return false;
    const std::uint8_t* b = rec->body;
    *msg = IgmpMsg{};
    msg->port = b[0];
    msg->llid = get_be16(b + 4);
    msg->device = get_be16(b + 6);
    msg->msgVlan = get_be16(b + 8) & 0x0FFF;
    msg->frame = b + kHead;
    // The frame length is the least of the bytes after the header, the length the record states
    // and SWITCH_RX_FRAME_MAX: an 80-byte record stating 100 gives 68.
    msg->len = std::min<int>(size - kHead, std::min<int>(get_be16(b + 2), SWITCH_RX_FRAME_MAX));
    return true;
}

bool igmp_msg_parse(IgmpMsg* m) {
    const std::uint8_t* f = m->frame;
    if (m->len < 14) return drop(IgmpDrop::Short);
    const bool tagged = get_be16(f + 12) == 0x8100;
    // PON-port frames take their VLAN from their own tag, else the port's untagged PVID, else 1;
    // other ports use the VLAN from the record header.
    if (pon_port(m->port)) {
        if (tagged && m->len >= 16) m->vlan = get_be16(f + 14) & 0x0FFF;
        else if (kpx_port_untagged_pvid_get(m->port, &m->vlan) != 0) m->vlan = 1;
    } else {
        m->vlan = m->msgVlan;
    }
    m->ip = 0;
    // The IPv4 header is looked for after 0, 1 or 2 VLAN tags by the ether type just before each
    // offset; the first match whose 20 bytes fit wins.
    for (int at : {14, 18, 22}) {
        if (at + 20 > m->len) break;
        if (get_be16(f + at - 2) == 0x0800) {
            m->ip = at;
            break;
        }
    }
    if (!m->ip || (f[m->ip] >> 4) != 4 || f[m->ip + 9] != 2) return drop(IgmpDrop::NotIgmp);
    const int ihl = (f[m->ip] & 0x0F) * 4;
    const int total = get_be16(f + m->ip + 2);
    // The IP total length must cover the header plus 8 IGMP bytes and fit in the frame; fwdLen
    // then leaves out Ethernet padding. IP at 18, 24-byte header, total 32: IGMP at 42, 8 bytes,
    // fwdLen 50.
    if (ihl < 20 || total < ihl + 8 || m->ip + total > m->len) return drop(IgmpDrop::Short);
    m->igmp = m->ip + ihl;
    m->igmpLen = total - ihl;
    m->fwdLen = m->ip + total;
    return true;
}

void qelIgmpMsgHandle(const SwitchRxMsg* rec, int size) {
    IgmpMsg m;
    if (!igmp_msg_read(rec, size, &m)) return void(drop(IgmpDrop::Short));
    if (!swCfg.igmp.enable) return void(drop(IgmpDrop::Disabled));
    if (!igmp_msg_parse(&m)) return;
    const std::uint8_t* f = m.frame;
    if (igmp_debug) {
        ++bcm_igmp_stat;
        const std::uint8_t* ip = f + m.ip + 16;
        std::printf("[IGMP] dstmac:%02x:%02x:%02x:%02x:%02x:%02x  ip:%d.%d.%d.%d  vlan:%-5d   recv:%d\r\n", f[0],
                    f[1], f[2], f[3], f[4], f[5], ip[0], ip[1], ip[2], ip[3], m.vlan, int(bcm_igmp_stat));
    }
    // Bytes 4–7 of the IGMP message, present since parsing required 8: the group of v1/v2 messages
    // and queries, while v3 reports read their own records.
    const std::uint32_t g = get_be32(f + m.igmp + 4);
    switch (f[m.igmp]) {
    case kQuery:
        return query(&m, g);
    case kReportV1:
    case kReportV2:
        return report_or_leave(&m, g, IGMP_JOIN);
    case kLeave:
        return report_or_leave(&m, g, IGMP_LEAVE);
    case kReportV3:
        return report_v3(&m);
    default:
        drop(IgmpDrop::BadType);
    }
}

void* qelIgmpThread(void*) {
    prctl(PR_SET_NAME, "IgmpThread");
    for (;;) {
        SwitchRxMsg rec{};
        int len = 0;
        // Blocks for the next record; on a queue error it waits 100 ms and retries, and leaves the
        // loop once sw_thread_sleep returns false.
        if (qelQueueGet(qelSwitchRxQueueG, SW_RX_IGMP, &rec, sizeof rec.body, &len, -1) != 0) {
            if (!sw_thread_sleep(std::chrono::milliseconds(100))) return nullptr;
            continue;
        }
        qelIgmpMsgHandle(&rec, len);
    }
    return nullptr;
}

int qelIgmpSendPacket(const std::uint8_t* frame, int length, std::uint16_t vlan, std::uint32_t portMask,
                      std::uint32_t flags, std::uint32_t* sent) {
    if (!frame || length <= 0) {
        qelSyslog(2, "(%s) Bad parameters ... \r\n", "qelIgmpSendPacket");
        return 1;
    }
    if (portMask == 0) return 0;
    bcm_pbmp_t members, untagged;
    if (int rc = bcm_vlan_port_get(kUnit, vlan, &members, &untagged)) {
        // A VLAN the switch does not know fails silently; other lookup errors are logged.
        if (rc != SOC_E_NOT_FOUND)
            qelSyslog(2, "(%s) send packet failed ... bcm_vlan_port_get ret: %d\r\n", "qelIgmpSendPacket", rc);
        return 1;
    }
    // Only VLAN members in the mask, taken from the bitmap's first word, are sent to; the untagged
    // set is narrowed to them.
    std::uint32_t ports = BCM_PBMP_WORD_GET(members, 0) & portMask;
    std::uint32_t utag = BCM_PBMP_WORD_GET(untagged, 0) & ports;
    // sent collects ports that already got an untagged copy, so a group sent in several VLANs
    // reaches each untagged port once: ports 0b110, untagged 0b100 and *sent 0b100 leave only
    // 0b010.
    if (sent) {
        const std::uint32_t done = utag & *sent;
        ports &= ~done;
        utag &= ~done;
    }
    if (!ports) return 0;
    bcm_pkt_t* pkt = nullptr;
    if (int rc = bcm_pkt_alloc(kUnit, length + 4, BCM_TX_CRC_ALLOC, &pkt); rc != 0 || !pkt) {
        qelSyslog(2, "(%s) allocate packet failed ... bcm_pkt_alloc ret: %d\r\n", "qelIgmpSendPacket", rc);
        return 1;
    }
    pkt->flags = 0x230;
    std::uint8_t* d = pkt->pkt_data[0].data;
    std::memset(d, 0, std::size_t(length) + 4);
    std::memcpy(d, frame, std::size_t(length));
    // A frame already tagged gets the target VLAN written into its tag (priority bits 0) and flags
    // are ignored; an untagged one takes flags, and the tag flag builds the tag in _vtag.
    if (length >= 16 && get_be16(d + 12) == 0x8100) {
        put_be16(d + 14, vlan & 0x0FFF);
    } else {
        pkt->flags |= flags;
        if (flags & kTagFlag) {
            put_be16(pkt->_vtag, 0x8100);
            put_be16(pkt->_vtag + 2, vlan & 0x0FFF);
        }
    }
    BCM_PKT_TX_LEN_SET(pkt, length + 4);
    pkt->tx_pbmp = bcm_pbmp(ports);
    pkt->tx_upbmp = bcm_pbmp(utag);
    const int rc = qel_bcm_tx_ex(kUnit, pkt, nullptr, "qelIgmpSendPacket", 1233);
    bcm_pkt_free(kUnit, pkt);
    if (rc != 0) {
        qelSyslog(2, "(%s) send packet failed ... bcm_tx ret: %d\r\n", "qelIgmpSendPacket", rc);
        return 1;
    }
    // Marked only after a successful send, so a failed copy is not skipped on the next call.
    if (sent) *sent |= utag;
    return 0;
}

void qelIgmpSendReport(std::uint32_t group, std::uint16_t vlan, std::uint32_t portMask, std::uint32_t* sent) {
    std::uint8_t f[kOwnFrame + 4];
    // Reports and leaves go to the group address itself, from the configured source address.
    own_frame(f, kReportV2, group, 100, group, swCfg.igmp.querySrcIp);
    qelIgmpSendPacket(f, kOwnFrame, vlan, portMask, kTagFlag, sent);
}

void qelIgmpSendLeave(std::uint32_t group, std::uint16_t vlan, std::uint32_t portMask, std::uint32_t* sent) {
    std::uint8_t f[kOwnFrame + 4];
    own_frame(f, kLeave, group, 100, group, swCfg.igmp.querySrcIp);
    qelIgmpSendPacket(f, kOwnFrame, vlan, portMask, kTagFlag, sent);
}

int qelIgmpSendQuery(std::uint32_t group, std::uint16_t vlan, std::uint32_t portMask, std::uint32_t* sent) {
    std::uint8_t f[kOwnFrame + 4];
    {
        std::lock_guard lock(qelIgmpMutex);
        const IgmpCfg& c = swCfg.igmp;
        // The general query carries group 0 and the max response in tenths of a second (10 s gives
        // 100); a specific query converts milliseconds (800 gives 8).
        if (group == IGMP_ALL_HOSTS) {
            own_frame(f, kQuery, group, std::uint8_t(c.queryMaxRsp * 10), 0, c.querySrcIp);
        } else {
            own_frame(f, kQuery, group, std::uint8_t(c.spQueryResponse / 100), group, c.querySrcIp);
            IgmpGroupEntry* e = igmp_entry_find(group, vlan);
            if (!e) return 1;
            const std::uint32_t gmi = igmp_gmi_ms();
            // Each queried member port that is not a router port gets age gmi − wait, 0 when wait
            // reaches gmi; defaults give wait = 1000·2 + 800 = 2800 ms. Bit b of mask is port
            // IGMP_PORT_FIRST + b.
            const std::uint32_t wait = c.spQueryInterval * c.spQueryCount + c.spQueryResponse;
            const std::uint16_t mask = std::uint16_t(portMask >> IGMP_PORT_FIRST & 0xFF);
            for (int b = 0; b < IGMP_PORTS; ++b) {
                const std::uint16_t bit = std::uint16_t(1u << b);
                if ((mask & bit) && (e->members & bit) && !(e->routers & bit))
                    e->age[b] = gmi > wait ? gmi - wait : 0;
            }
        }
    }
    // Sent after the lock is released; the frame was built under it from one consistent set of
    // values.
    return qelIgmpSendPacket(f, kOwnFrame, vlan, portMask, kTagFlag, sent);
}

int qelOltIgmpSnoopingMode(std::uint32_t group, const IgmpMsg* msg, std::uint16_t vlan, int type, int kind,
                           int length) {
    if (!msg) return 1;
    std::uint16_t v = 0;
    if (!choose_vlan(group, vlan, &v)) return 0;
    return qelOltIgmpSnoopingAction(group, msg, v, type, kind, length);
}

int qelOltIgmpProxyMode(std::uint32_t group, const IgmpMsg* msg, std::uint16_t vlan, int type, int kind) {
    if (!msg) return 1;
    std::uint16_t v = 0;
    if (!choose_vlan(group, vlan, &v)) return 0;
    return qelOltIgmpProxyAction(group, msg, v, type, kind);
}

int qelOltIgmpSnoopingAction(std::uint32_t group, const IgmpMsg* msg, std::uint16_t vlan, int type, int kind,
                             int length) {
    if (!msg) return 1;
    // A join the table refused goes no further: its stream would have no
    // entry to switch it.
    if (type == IGMP_JOIN && igmpEntryAdd(group, vlan, msg->port, kind) == IGMP_ADD_FAIL) return 0;
    std::uint32_t routers = 0;
    // After the table update the message itself goes tagged to the VLAN's router ports.
    qelIgmpRouterGet(vlan, &routers);
    qelIgmpSendPacket(msg->frame, length, vlan, routers, kTagFlag, nullptr);
    if (type == IGMP_LEAVE) {
        // Fast leave removes the port at once; otherwise the entry is left to age, under the lock.
        if (qelIgmpSnoopingFastLeaveGet()) {
            igmpEntryDel(group, vlan, msg->port);
        } else {
            std::lock_guard lock(qelIgmpMutex);
            igmpEntryLeaveAge(group, vlan, 1u << msg->port);
        }
    }
    return 0;
}

int qelOltIgmpProxyAction(std::uint32_t group, const IgmpMsg* msg, std::uint16_t vlan, int type, int kind) {
    if (!msg) return 1;
    if (type == IGMP_JOIN) {
        std::lock_guard lock(qelIgmpMutex);
        // Read before the add under the same lock, so only a group's first join is reported to the
        // router ports, robustness times; later joins stay local.
        const bool first = !qelIgmpProxyEntryExist(group, nullptr);
        if (igmpEntryAdd(group, vlan, msg->port, kind) == IGMP_ADD_FAIL) return 0;   // not reported up
        if (first) {
            const std::uint32_t routers = igmpRouterPortsGet(vlan);
            for (int i = 0; i < qelIgmpRobustnessGet(); ++i) qelIgmpSendReport(group, vlan, routers, nullptr);
        }
    } else if (type == IGMP_LEAVE) {
        if (qelIgmpSnoopingFastLeaveGet()) {
            igmpEntryDel(group, vlan, msg->port);
        } else {
            // Without fast leave the port gets spQueryCount group-specific queries, each of which
            // shortens the port's age in qelIgmpSendQuery.
            for (int i = 0; i < swCfg.igmp.spQueryCount; ++i) qelIgmpSendQuery(group, vlan, 1u << msg->port, nullptr);
        }
    }
    return 0;
}
