// The simulated switch unit 0: the tables every SDK call sets and reads back,
// and one forwarding function that switches each frame by them.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <sys/prctl.h>
#include <time.h>

#include "platform/host/bytes.h"
#include "platform/host/crc32.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Port bitmaps are uint32 masks with bit p for port p. kAllPorts sets one bit for each modelled
// port, and port 0 is the CPU.
constexpr int kPorts = SOC_SIM_PORTS;
constexpr std::uint32_t kAllPorts = (1u << kPorts) - 1;
constexpr int kCpu = 0;
constexpr int kChipPort = 1;
// Caps the L2 table. At this size learning adds no new keys and bcm_l2_addr_add reports
// SOC_E_FULL, while existing keys can still be refreshed.
constexpr std::size_t kL2Max = 16384;
// Frames leave padded to 60 bytes, and counters add 4 more for the FCS, which is not stored.
constexpr std::size_t kMinFrame = 60;
// Limit of each receive queue and of the cable queue; a frame arriving at a full queue is dropped.
constexpr std::size_t kRxQueueMax = 1024;
constexpr std::uint8_t kBcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kAllRouters[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x02};

// Seconds of the monotonic clock as a double, the base of model time.
double mono() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The VLAN ID sits above the 48-bit MAC, so one MAC in two VLANs has two keys. VLAN 10 with
// 00:11:22:33:44:55 gives 0x000A001122334455. The L2 and multicast maps share this key.
std::uint64_t mac_key(const std::uint8_t* mac, bcm_vlan_t vid) {
    std::uint64_t k = vid;
    for (int i = 0; i < 6; ++i) k = k << 8 | mac[i];
    return k;
}

// Tokens refilled at `rate` per model second up to `burst`; rate 0 never limits.
struct Bucket {
    double tokens = 0, last = -1;
    // A fresh bucket (last < 0) starts full. Burst is raised to the cost so that one item can
    // always pass once enough tokens return. With rate 10, burst 2 and cost 1, two takes at time 0
    // pass and the third fails; a take at time 0.1 passes again because 0.1 s refills one token.
    bool take(double now, double rate, double burst, double cost) {
        if (rate <= 0) return true;
        if (burst < cost) burst = cost;
        if (last < 0) { tokens = burst; last = now; }
        tokens = std::min(burst, tokens + (now - last) * rate);
        last = now;
        if (tokens < cost) return false;
        tokens -= cost;
        return true;
    }
};

// A port's rate limit in kbit/s with its burst in kbit; 0 is no limit.
struct Shaper {
    std::uint32_t kbps = 0, burst = 0;
    Bucket bucket;
    bool pass(double now, std::size_t wire_len) {
        // Bits on the wire include the 4 FCS bytes, and the burst is at least 1 kbit. At 1000
        // kbit/s with burst 0, a 60-byte frame costs 512 bits. The first one passes from a full
        // 1000-bit bucket, and the next at the same instant fails with 488 bits left.
        return !kbps || bucket.take(now, kbps * 1000.0, std::max(burst, 1u) * 1000.0, double(wire_len + 4) * 8);
    }
};
enum : int { kIngress = 0, kEgress = 1 };

// Per-port state that the SDK calls set and the forwarding function reads. INIT rebuilds all of it
// except link and link_reported.
struct Port {
    // link is the cable state the harness sets, and link_reported is what the link scan thread
    // last announced; a difference between them is a pending change.
    bool enable = true, link = false, link_reported = false;
    int speed = 1000, duplex = BCM_PORT_DUPLEX_FULL, autoneg = 1;
    bcm_port_abil_t advert = 0x7F;
    int pause_tx = 0, pause_rx = 0, jam = 0;
    std::uint32_t learn = BCM_PORT_LEARN_ARL | BCM_PORT_LEARN_FWD;
    int frame_max = 1518;
    std::array<Shaper, 2> shaper;   // ingress, egress
    std::uint32_t egress = kAllPorts;
    int discard = BCM_PORT_DISCARD_NONE;
    bcm_vlan_t pvid = 1;
    int prio = 0;
    std::uint32_t vlan_member = 0;
    std::uint16_t tpid = 0x8100;
    std::array<bcm_phy_config_t, 3> medium{};
    int stp = BCM_STG_STP_FORWARD;
    // A kind is enforced only when its flags hold bit 4 >> k: 4 for broadcast, 2 for multicast, 1
    // for unknown unicast. Its bucket then allows storm_pps frames per second, with storm_pps as
    // the burst.
    std::array<int, 3> storm_pps{}, storm_flags{};   // by kind: bcast, mcast, dlf
    std::array<Bucket, 3> storm_bucket;
    bool mirror_in = false, mirror_out = false;
    std::array<std::uint64_t, snmpValCount> ctr{};
    std::uint64_t cpu_dropped = 0;                    // its frames the CPU path's rates dropped
    std::array<std::uint64_t, 4> shown{};             // counts at the last report
    // Model time of the last counter report. It is negative until the first report, which
    // therefore shows a rate of 0.
    double shown_at = -1;
    // Values written through the external PHY control, keyed by register number; only the dump
    // reads them.
    std::map<std::uint8_t, std::uint16_t> phy_regs;
};

// pbmp is the membership and ubmp the members that send untagged. A VLAN that does not exist
// switches nothing.
struct Vlan {
    bool exists = false;
    std::uint32_t pbmp = 0, ubmp = 0;
    bcm_vlan_mcast_flood_t flood = BCM_VLAN_MCAST_FLOOD_UNKNOWN;
};

// hit is the model time of the last learn or add. Dynamic entries older than the age timer vanish
// the next time they are looked up.
struct L2Entry {
    bcm_l2_addr_t a;
    double hit;
};

struct McEntry {
    std::uint8_t mac[6];
    bcm_vlan_t vid;
    // index is the l2mc index taken from mc_next. It is reported through fill_mc, and as the port
    // of multicast entries during an L2 traverse.
    std::uint32_t pbmp, ubmp, index;
};

struct Qual {
    bcm_field_qualify_t q;
    std::uint64_t data, mask;          // values up to 48 bits, MACs as numbers
};
struct FieldEntry {
    bcm_field_entry_t id;
    bcm_field_group_t group;
    int prio = 0;
    bool installed = false;
    std::vector<Qual> quals;
    std::vector<std::array<std::uint32_t, 3>> actions;   // action, param0, param1
    // 0 means no policer, since policer IDs start at 1.
    bcm_policer_t policer = 0;
};
struct FieldGroup {
    bcm_field_group_t id;
    bcm_field_qset_t qset;
    int pri;
};
struct Policer {
    bcm_policer_config_t cfg;
    Bucket bucket;
};

struct Trunk {
    bool created = false;
    bcm_trunk_add_info_t info{};
};

struct RxCallback {
    std::string name;
    bcm_rx_cb_f cb;
    std::uint8_t pri;
    void* cookie;
    std::uint32_t flags;
};

struct Filter {
    bcm_knet_filter_t f;
};

// One frame leaving: a port, the kernel side, or user space.
struct Out {
    enum Kind { PORT, KERNEL, USER } kind;
    int port;
    Bytes data;
    // Filled only for USER packets; it is the receive callbacks' view of the packet.
    bcm_pkt_t meta{};
};

// Every SDK call and the forwarding function hold lock for their whole run, so each frame sees one
// consistent set of tables.
struct Model {
    std::mutex lock;
    // Outside the SDK's reach: survives INIT.
    bool attached = true;
    int init_count = 0;
    // calls counts each entered call by function name, and fails holds at most one pending
    // injected error per name.
    std::map<std::string, std::uint64_t> calls;
    struct Fail { int code, countdown; };
    std::map<std::string, Fail> fails;
    bool frozen = false;
    // While frozen, model time is the frozen instant; otherwise it is the monotonic clock plus
    // offset. Aging and every rate bucket run on it.
    double frozen_at = 0, offset = 0;
    // An rx_override_pps of 0 or more replaces the receive rate set by bcm_rx_start, and -1 uses
    // that rate.
    int rx_override_pps = -1, rx_override_burst = 0;
    // patch[p] is the port cabled to p, or -1, and soc_sim_patch keeps the relation symmetric.
    // reflect[p] feeds frames leaving p back into p.
    std::array<int, kPorts> patch;
    std::array<bool, kPorts> reflect{};
    std::vector<std::string> shell;
    bool led_proc = true;
    // Raw 32-bit registers by offset; registers never written read as 0.
    std::map<std::uint32_t, std::uint32_t> regs;

    // The SDK's state: INIT resets it.
    std::array<Port, kPorts> port;
    std::array<Vlan, 4096> vlan;
    std::map<std::uint64_t, L2Entry> l2;
    // Age in seconds; the value 1 << 30 stands for aging turned off.
    int age = 300;
    std::array<bcm_l2_cache_addr_t, BCM_L2_CACHE_SIZE> cache{};
    std::array<bool, BCM_L2_CACHE_SIZE> cache_used{};
    std::map<std::uint64_t, McEntry> mc;
    // Next l2mc index. Like the other next_ counters, only power on resets it, so IDs keep growing
    // across INIT.
    std::uint32_t mc_next = 1;
    bool igmp_snooping = false;
    std::array<int, bcmSwitch__Count> control{};
    bool field_init = false;
    std::vector<FieldGroup> groups;
    std::vector<FieldEntry> entries;
    int next_group = 1, next_entry = 1, next_policer = 1;
    std::map<bcm_policer_t, Policer> policers;
    int cosq = 8;
    // A mirror_dest of -1 means no destination. Mirroring also needs a nonzero mode and the port's
    // mirror flag.
    int mirror_mode = 0, mirror_dest = -1;
    std::array<Trunk, 32> trunk;
    bool linkscan = false;
    // Link scan runs only while linkscan is set and linkscan_us is positive.
    int linkscan_us = 0;
    std::vector<bcm_linkscan_handler_t> link_handlers;
    bool rx_running = false;
    bcm_rx_cfg_t rx_cfg{};
    std::vector<RxCallback> rx_cbs;
    // rx_bucket limits all CPU queues together in packets per second, while each cos_bucket limits
    // its own queue.
    Bucket rx_bucket;
    std::array<int, BCM_RX_COS> cos_pps{}, cos_burst{};   // per CPU queue; 0 no limit
    std::array<Bucket, BCM_RX_COS> cos_bucket;
    std::vector<bcm_knet_netif_t> netifs;
    std::vector<Filter> filters;
    int next_netif = 1, next_filter = 1;

    // -1 marks an unpatched port, because 0 would be a cable to the CPU port.
    Model() { patch.fill(-1); }

    double now() const { return frozen ? frozen_at : mono() + offset; }
};

// Never destroyed: the model's threads use it until the process ends.
Model& M() {
    static Model& m = *new Model;
    return m;
}

// Loaded atomically in deliver so frames can leave without the model lock. The harness sets the
// sinks and power on clears them.
std::atomic<soc_sim_port_sink_t> g_port_sink{nullptr};
std::atomic<soc_sim_kernel_sink_t> g_kernel_sink{nullptr};

bool unit_ok(int unit) { return unit >= 0 && unit < SOC_MAX_NUM_DEVICES; }
bool port_ok(int port) { return port >= 0 && port < kPorts; }
bool vid_ok(int vid) { return vid >= 1 && vid <= 4095; }

// Counts the call and hands back an injected fault, under the model's lock.
int enter(Model& m, const char* name) {
    // The call is counted before the check, so a failed call still counts. With nth 3, the first
    // two calls bring the countdown to 2 and 1. The third reaches 0, returns the code and removes
    // the fault, and the fourth succeeds.
    ++m.calls[name];
    auto it = m.fails.find(name);
    if (it != m.fails.end() && --it->second.countdown <= 0) {
        int code = it->second.code;
        m.fails.erase(it);
        return code;
    }
    return SOC_E_NONE;
}

// Declares m and lk in the caller. The lock comes first, then the unit check, then the fault
// check, so calls with a bad unit are not counted. __func__ names the public call, and lk is a
// unique_lock so callers can release it before calling out.
#define SDK_ENTER(unit)                                   \
    Model& m = M();                                       \
    std::unique_lock lk(m.lock);                          \
    if (!unit_ok(unit)) return SOC_E_UNIT;                \
    if (int rv_ = enter(m, __func__)) return rv_

#define SDK_PORT(port) \
    if (!port_ok(port)) return SOC_E_PORT

#define SDK_NONNULL(...) \
    if (!all_set(__VA_ARGS__)) return SOC_E_PARAM

// True only when every pointer given is non-null.
template <class... P>
bool all_set(P*... p) { return ((p != nullptr) && ...); }

// Rebuilds the SDK's tables as INIT leaves them. Links carry over so plugged ports stay up, and
// link scan comes back on at 250 ms. The l2mc, group, entry, policer, netif and filter counters,
// rx_cfg and the harness fields are left alone.
void reset_sdk_state(Model& m) {
    for (auto& p : m.port) {
        bool link = p.link, reported = p.link_reported;
        p = Port{};
        p.link = link;
        p.link_reported = reported;
    }
    for (auto& v : m.vlan) v = Vlan{};
    // After a reset only VLAN 1 exists, with every port an untagged member.
    m.vlan[1].exists = true;
    m.vlan[1].pbmp = m.vlan[1].ubmp = kAllPorts;
    m.l2.clear();
    m.age = 300;
    m.cache_used.fill(false);
    m.mc.clear();
    m.igmp_snooping = false;
    m.control.fill(0);
    m.field_init = false;
    m.groups.clear();
    m.entries.clear();
    m.policers.clear();
    m.cosq = 8;
    m.mirror_mode = 0;
    m.mirror_dest = -1;
    for (auto& t : m.trunk) t = Trunk{};
    m.link_handlers.clear();
    m.linkscan = true;
    m.linkscan_us = 250000;
    m.rx_running = false;
    m.rx_cbs.clear();
    m.cos_pps.fill(0);
    m.cos_burst.fill(0);
    m.cos_bucket.fill(Bucket{});
    m.netifs.clear();
    m.filters.clear();
}

// ---- Threads: link scan, receive, cables ----

// Each thread waits on a condition of its own, so that a frame for one wakes
// no other.
struct Worker {
    // mu guards every field here, and the model lock is never taken while mu is held.
    std::mutex mu;
    std::condition_variable rx_cv, cable_cv, link_cv;
    std::condition_variable idle_cv;   // busy fell: the reset's drain looks again
    std::array<std::deque<Out>, BCM_RX_COS> rx;   // packets for the receive callbacks, by CPU queue
    std::deque<std::pair<int, Bytes>> cable;   // frames entering a port through a cable
    bool link_change = false;
    bool started = false;
    int busy = 0;   // threads handling what they took, outside the lock
};
Worker& W() {
    static Worker& w = *new Worker;
    return w;
}

void linkscan_loop();
void rx_loop();
void cable_loop();

// Marks the end of one piece of a worker's work taken under w.mu.
struct WorkDone {
    Worker& w;
    // Runs when the loop iteration ends, including through continue, so busy always falls and the
    // power-on drain gets its wake.
    ~WorkDone() {
        {
            std::lock_guard g(w.mu);
            --w.busy;
        }
        w.idle_cv.notify_all();
    }
};

// Idempotent: the three threads start once per process, are detached and run forever.
void start_workers() {
    Worker& w = W();
    std::lock_guard g(w.mu);
    if (w.started) return;
    w.started = true;
    std::thread(linkscan_loop).detach();
    std::thread(rx_loop).detach();
    std::thread(cable_loop).detach();
}

void wake_linkscan() {
    Worker& w = W();
    {
        std::lock_guard g(w.mu);
        // The flag makes a wake that comes before the thread waits still count, and several wakes
        // merge into one scan.
        w.link_change = true;
    }
    w.link_cv.notify_one();
}

// ---- Frame parsing ----

struct Frame {
    const std::uint8_t* d;
    std::size_t len;
    bool tagged = false;
    std::uint16_t tci = 0;
    bcm_vlan_t inner = 0;
    std::size_t l2end = 12;     // where the ether type sits
    std::uint16_t etype = 0;
    bool ipv4 = false;
    std::uint8_t tos = 0, proto = 0;
    std::uint32_t sip = 0, dip = 0;
    int sport = -1, dport = -1;
    int igmp_type = -1;
};

// Takes the port's TPID or 0x8100 as the outer tag, and a following 0x8100 as the inner tag, of
// which only the VID is kept. With a 0x9100 port TPID and a frame tagged 0x9100 then 0x8100,
// tagged is set, inner holds the inner VID and the ether type is read at byte 20. IPv4 needs
// version 4 and a header length of at least 20 bytes.
Frame parse(const std::uint8_t* d, std::size_t len, std::uint16_t tpid) {
    Frame f{d, len};
    std::size_t off = 12;
    if (len >= 18 && (get_be16(d + 12) == tpid || get_be16(d + 12) == 0x8100)) {
        f.tagged = true;
        f.tci = get_be16(d + 14);
        off = 16;
        if (len >= 22 && get_be16(d + 16) == 0x8100) {
            f.inner = get_be16(d + 18) & 0x0FFF;
            off = 20;
        }
    }
    f.l2end = off;
    if (len < off + 2) return f;
    f.etype = get_be16(d + off);
    std::size_t ip = off + 2;
    if (f.etype != 0x0800 || len < ip + 20 || (d[ip] >> 4) != 4) return f;
    std::size_t ihl = std::size_t(d[ip] & 0x0F) * 4;
    if (ihl < 20 || len < ip + ihl) return f;
    f.ipv4 = true;
    f.tos = d[ip + 1];
    f.proto = d[ip + 9];
    f.sip = get_be32(d + ip + 12);
    f.dip = get_be32(d + ip + 16);
    // L4 ports and the IGMP type are read only from the first fragment, where the fragment offset
    // is 0.
    bool first_fragment = (get_be16(d + ip + 6) & 0x1FFF) == 0;
    std::size_t l4 = ip + ihl;
    if (first_fragment && (f.proto == 6 || f.proto == 17) && len >= l4 + 4) {
        f.sport = get_be16(d + l4);
        f.dport = get_be16(d + l4 + 2);
    }
    if (first_fragment && f.proto == 2 && len > l4) f.igmp_type = d[l4];
    return f;
}

bool is_mcast(const std::uint8_t* mac) { return mac[0] & 1; }
bool is_bcast(const std::uint8_t* mac) { return std::memcmp(mac, kBcast, 6) == 0; }
// The MAC as a 48-bit number with the first byte most significant; field qualifiers store MACs
// this way.
std::uint64_t mac_num(const std::uint8_t* mac) {
    std::uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v = v << 8 | mac[i];
    return v;
}

// ---- The forwarding function ----

struct Ingress {
    int src;                 // receive port (0 for frames from the CPU)
    bool from_cpu;
    bcm_vlan_t cpu_vid = 0;  // VLAN of an untagged frame from the CPU
};

// Members beyond num_ports and invalid port numbers are ignored.
std::uint32_t trunk_members(const Model& m, int t) {
    std::uint32_t bits = 0;
    const auto& info = m.trunk[t].info;
    for (int i = 0; i < info.num_ports && i < BCM_TRUNK_MAX_PORTCNT; ++i)
        if (port_ok(info.tp[i])) bits |= 1u << info.tp[i];
    return bits;
}

// Returns the first created trunk that lists the port; bcm_trunk_set keeps a port in at most one
// trunk.
int trunk_of(const Model& m, int port) {
    for (int t = 0; t < int(m.trunk.size()); ++t)
        if (m.trunk[t].created && (trunk_members(m, t) >> port & 1)) return t;
    return -1;
}

// The member of trunk t that carries this frame, by the trunk's criterion.
int trunk_pick(const Model& m, int t, const Frame& f) {
    // Hashes the chosen fields with CRC-32, folds the high half into the low half and takes the
    // result modulo the member count, so one flow always leaves by the same member. A non-IP frame
    // under an IP criterion has psc moved down by three to a MAC criterion, and an empty key falls
    // back to the source MAC. An empty trunk gives -1.
    const auto& info = m.trunk[t].info;
    if (info.num_ports <= 0) return -1;
    std::uint8_t key[12];
    std::size_t n = 0;
    auto add = [&](const std::uint8_t* p, std::size_t k) { std::memcpy(key + n, p, k); n += k; };
    std::uint8_t sip[4], dip[4];
    put_be32(sip, f.sip);
    put_be32(dip, f.dip);
    int psc = info.psc;
    if (!f.ipv4 && psc >= BCM_TRUNK_PSC_SRCIP) psc -= 3;   // IP criteria fall back to the MACs
    if (psc == BCM_TRUNK_PSC_SRCMAC || psc == BCM_TRUNK_PSC_SRCDSTMAC) add(f.d + 6, 6);
    if (psc == BCM_TRUNK_PSC_DSTMAC || psc == BCM_TRUNK_PSC_SRCDSTMAC) add(f.d, 6);
    if (psc == BCM_TRUNK_PSC_SRCIP || psc == BCM_TRUNK_PSC_SRCDSTIP) add(sip, 4);
    if (psc == BCM_TRUNK_PSC_DSTIP || psc == BCM_TRUNK_PSC_SRCDSTIP) add(dip, 4);
    if (n == 0) add(f.d + 6, 6);
    std::uint32_t h = crc32_update(0xFFFFFFFFu, key, n);
    int k = int((h ^ (h >> 16)) % std::uint32_t(info.num_ports));
    return info.tp[k];
}

// Matches an entry's qualifiers against a frame from port src.
bool field_match(const FieldEntry& e, const Frame& f, int src, bcm_vlan_t vid) {
    for (const auto& q : e.quals) {
        std::uint64_t v;
        switch (q.q) {
        case bcmFieldQualifyInPorts:
            // InPorts looks only at the receive port's bit. It fails when that bit is in the mask
            // but absent from the data.
            if ((q.mask >> src & 1) && !(q.data >> src & 1)) return false;
            continue;
        case bcmFieldQualifySrcMac: v = mac_num(f.d + 6); break;
        case bcmFieldQualifyDstMac: v = mac_num(f.d); break;
        case bcmFieldQualifyOuterVlanId: v = vid; break;
        case bcmFieldQualifyEtherType: v = f.etype; break;
        case bcmFieldQualifySrcIp: if (!f.ipv4) return false; v = f.sip; break;
        case bcmFieldQualifyDstIp: if (!f.ipv4) return false; v = f.dip; break;
        case bcmFieldQualifyIpProtocol: if (!f.ipv4) return false; v = f.proto; break;
        case bcmFieldQualifyDSCP: if (!f.ipv4) return false; v = f.tos >> 2; break;
        case bcmFieldQualifyTos: if (!f.ipv4) return false; v = f.tos; break;
        case bcmFieldQualifyL4SrcPort: if (f.sport < 0) return false; v = std::uint64_t(f.sport); break;
        case bcmFieldQualifyL4DstPort: if (f.dport < 0) return false; v = std::uint64_t(f.dport); break;
        // Qualifiers this switch does not know never match.
        default: return false;
        }
        if ((v & q.mask) != (q.data & q.mask)) return false;
    }
    // An entry with no qualifiers matches every frame.
    return true;
}

struct Verdict {
    bool drop = false, copy_cpu = false;
    int prio = -1, cpu_cos = -1;
};

// Per group the first match (entry priority, then creation order) acts.
Verdict field_eval(Model& m, const Frame& f, int src, bcm_vlan_t vid, double now) {
    // Groups run in list order, which bcm_field_group_create keeps sorted by group priority.
    // Within a group only installed entries compete; the highest entry priority wins and a tie
    // keeps the earlier entry. Effects add up across groups: any drop or copy sticks, while a
    // later group's priority or CPU queue replaces an earlier one.
    Verdict v;
    for (const auto& g : m.groups) {
        const FieldEntry* best = nullptr;
        for (const auto& e : m.entries) {
            if (e.group != g.id || !e.installed) continue;
            // Once a winner exists, entries of lower or equal priority are skipped without a match
            // test.
            if (best && e.prio <= best->prio) continue;
            if (field_match(e, f, src, vid)) best = &e;
        }
        if (!best) continue;
        for (const auto& a : best->actions) {
            switch (a[0]) {
            case bcmFieldActionDrop: v.drop = true; break;
            case bcmFieldActionCopyToCpu: v.copy_cpu = true; break;
            case bcmFieldActionPrioPktNew: v.prio = int(a[1] & 7); break;
            // The queue is param0 modulo the number of CPU queues; bcm_field_action_add already
            // rejects values outside that range.
            case bcmFieldActionCosQCpuNew: v.cpu_cos = int(a[1] % BCM_RX_COS); break;
            // Copies only while the attached policer has committed tokens, counted in bits at
            // ckbits_sec * 1000 per second. With no policer, or a destroyed one, green stays true
            // and every match is copied.
            case bcmFieldActionGpCopyToCpu: {
                auto it = m.policers.find(best->policer);
                bool green = true;
                if (it != m.policers.end())
                    green = it->second.bucket.take(now, it->second.cfg.ckbits_sec * 1000.0,
                                                   it->second.cfg.ckbits_burst * 1000.0, double(f.len + 4) * 8);
                if (green) v.copy_cpu = true;
                break;
            }
            default: break;
            }
        }
    }
    return v;
}

// Length includes the FCS. A 60-byte frame counts 64 and lands in the 64-octet bin, and 1514 bytes
// counts 1518, the largest size that is not oversize.
void count_rx(Port& p, const std::uint8_t* mac, std::size_t wire_len) {
    auto& c = p.ctr;
    std::uint64_t len = wire_len + 4;
    c[snmpIfInOctets] += len;
    c[snmpEtherStatsOctets] += len;
    c[snmpEtherStatsPkts] += 1;
    c[snmpEtherStatsRXNoErrors] += 1;
    if (is_bcast(mac)) { c[snmpIfInNUcastPkts]++; c[snmpEtherStatsBroadcastPkts]++; c[snmpIfInBroadcastPkts]++; }
    else if (is_mcast(mac)) { c[snmpIfInNUcastPkts]++; c[snmpEtherStatsMulticastPkts]++; c[snmpIfInMulticastPkts]++; }
    else c[snmpIfInUcastPkts]++;
    int bucket = len <= 64 ? snmpEtherStatsPkts64Octets : len <= 127 ? snmpEtherStatsPkts65to127Octets
               : len <= 255 ? snmpEtherStatsPkts128to255Octets : len <= 511 ? snmpEtherStatsPkts256to511Octets
               : len <= 1023 ? snmpEtherStatsPkts512to1023Octets : len <= 1518 ? snmpEtherStatsPkts1024to1518Octets
               : snmpEtherStatsOversizePkts;
    c[bucket]++;
}

// The transmit side of the same counts, without size bins.
void count_tx(Port& p, const std::uint8_t* mac, std::size_t wire_len) {
    auto& c = p.ctr;
    c[snmpIfOutOctets] += wire_len + 4;
    c[snmpEtherStatsTXNoErrors] += 1;
    if (is_bcast(mac)) { c[snmpIfOutNUcastPkts]++; c[snmpIfOutBroadcastPkts]++; }
    else if (is_mcast(mac)) { c[snmpIfOutNUcastPkts]++; c[snmpIfOutMulticastPkts]++; }
    else c[snmpIfOutUcastPkts]++;
}

// The frame as it leaves: tagged with tci, or untagged; at least 60 bytes.
Bytes egress_bytes(const Frame& f, bool tag, std::uint16_t tpid, std::uint16_t tci) {
    // Rebuilds the 12 address bytes, then the optional new tag, then everything after the old
    // outer tag, so an inner tag stays in place. An untagged 42-byte frame leaving tagged becomes
    // 46 bytes and is padded to 60; a tagged 64-byte frame leaving untagged becomes 60 bytes.
    Bytes out;
    out.reserve(f.len + 4);
    out.insert(out.end(), f.d, f.d + 12);
    if (tag) {
        std::uint8_t t[4];
        put_be16(t, tpid);
        put_be16(t + 2, tci);
        out.insert(out.end(), t, t + 4);
    }
    std::size_t body = f.tagged ? 16 : 12;
    if (f.len > body) out.insert(out.end(), f.d + body, f.d + f.len);
    if (out.size() < kMinFrame) out.resize(kMinFrame, 0);
    return out;
}

// Emits a frame on a port: counts, egress rate, egress mirror.
void emit_port(Model& m, std::vector<Out>& outs, int port, Bytes data, double now) {
    Port& p = m.port[port];
    // A frame over the egress rate counts as an output discard, and is neither counted as sent nor
    // mirrored.
    if (!p.shaper[kEgress].pass(now, data.size())) {
        p.ctr[snmpIfOutDiscards]++;
        return;
    }
    count_tx(p, data.data(), data.size());
    // The mirror copy is queued first, and it skips the destination port's own shaper and
    // counters.
    if (p.mirror_out && m.mirror_mode && m.mirror_dest >= 0 && m.mirror_dest != port)
        outs.push_back({Out::PORT, m.mirror_dest, data, {}});
    outs.push_back({Out::PORT, port, std::move(data), {}});
}

// Hands a frame to the CPU: the kernel filters decide between the kernel
// side and the receive callbacks.
void to_cpu(Model& m, std::vector<Out>& outs, const Frame& f, int src, bcm_vlan_t vid, int prio, int cos) {
    // The CPU port's octets count every frame offered, including those the receive rates later
    // drop.
    Port& cpu = m.port[kCpu];
    cpu.ctr[snmpIfOutOctets] += f.len + 4;
    // The TCI holds the priority, the incoming tag's CFI bit when there was a tag, and the VID:
    // priority 5 on VLAN 100 gives 0xA064.
    std::uint16_t tci = std::uint16_t((prio & 7) << 13 | (f.tagged ? (f.tci & 0x1000) : 0) | vid);
    Bytes tagged = egress_bytes(f, true, 0x8100, tci);
    std::vector<const Filter*> order;
    for (const auto& fl : m.filters) order.push_back(&fl);
    // Lower priority values are tried first, and the stable sort keeps creation order among
    // equals. The first filter whose masked raw bytes all match wins.
    std::stable_sort(order.begin(), order.end(),
                     [](const Filter* a, const Filter* b) { return a->f.priority < b->f.priority; });
    const Filter* hit = nullptr;
    for (const Filter* fl : order) {
        bool match = true;
        // Offsets count into the frame with its 0x8100 tag, and a filter longer than the frame
        // fails.
        for (int i = 0; i < fl->f.raw_size && match; ++i)
            match = std::size_t(i) < tagged.size() &&
                    (tagged[i] & fl->f.m_raw_mask[i]) == (fl->f.m_raw_data[i] & fl->f.m_raw_mask[i]);
        if (match) { hit = fl; break; }
    }
    // A frame goes to user space when no filter matches, or when the matching filter sends or
    // mirrors it to the receive API. It goes to the kernel only for a netif filter while some
    // netif exists, so one frame can take both paths.
    bool user = !hit || hit->f.dest_type == BCM_KNET_DEST_T_BCM_RX_API ||
                hit->f.mirror_type == BCM_KNET_DEST_T_BCM_RX_API;
    bool kernel = hit && hit->f.dest_type == BCM_KNET_DEST_T_NETIF && !m.netifs.empty();
    if (kernel) {
        Out o{Out::KERNEL, kCpu, {}, {}};
        if (hit->f.flags & BCM_KNET_FILTER_F_STRIP_TAG) o.data = egress_bytes(f, false, 0, 0);
        else o.data = tagged;
        outs.push_back(std::move(o));
    }
    // While receive is stopped, callbacks get nothing and no discard is counted.
    if (!user || !m.rx_running) return;
    // The packet's CPU queue first, then the rate of all queues together.
    const double now = m.now();
    int pps = m.rx_override_pps >= 0 ? m.rx_override_pps : m.rx_cfg.global_pps;
    int burst = m.rx_override_pps >= 0 ? m.rx_override_burst : m.rx_cfg.max_burst;
    // The queue's bucket is charged before the global one, so a packet refused by the global rate
    // still spends its queue's token. A refused packet counts as a CPU discard and against its
    // source port.
    if (!m.cos_bucket[cos].take(now, m.cos_pps[cos], std::max(m.cos_burst[cos], 1), 1) ||
        !m.rx_bucket.take(now, pps, std::max(burst, 1), 1)) {
        cpu.ctr[snmpIfOutDiscards]++;
        m.port[src].cpu_dropped++;
        return;
    }
    Out o{Out::USER, kCpu, std::move(tagged), {}};
    // The FCS covers the tagged bytes and is appended lowest byte first.
    std::uint32_t fcs = ~crc32_update(0xFFFFFFFFu, o.data.data(), o.data.size());
    for (int i = 0; i < 4; ++i) o.data.push_back(std::uint8_t(fcs >> (8 * i)));
    bcm_pkt_t& k = o.meta;
    k.unit = 0;
    // Both lengths include the appended FCS.
    k.pkt_len = k.tot_len = int(o.data.size());
    k.src_port = src;
    k.rx_port = src;
    k.src_trunk = -1;
    // A frame from a trunk member carries the trunk bit in rx_port and the trunk in src_trunk; the
    // CPU port is never treated as a trunk member.
    int t = src == kCpu ? -1 : trunk_of(m, src);
    if (t >= 0) {
        k.rx_port = src | int(BCM_RX_TRUNK_PORT_BIT);
        k.src_trunk = t;
        k.flags |= BCM_PKT_F_TRUNK;
    }
    k.rx_untagged = !f.tagged;
    k.vlan = vid;
    k.inner_vlan = f.inner;
    k.cos = std::uint8_t(cos);
    k.prio_int = std::uint8_t(prio & 7);
    // The tag the callbacks see uses 0x8100, whatever the port's TPID.
    put_be16(k._vtag, 0x8100);
    put_be16(k._vtag + 2, tci);
    outs.push_back(std::move(o));
}

// Switches one frame that entered port src (or came from the CPU) and
// collects what leaves. Runs under the model's lock.
void forward(Model& m, const Ingress& in, const std::uint8_t* d, std::size_t len, std::vector<Out>& outs) {
    // Steps run in order: ingress checks, VLAN, learning, traps and rules, destination lookup,
    // pruning of destinations, then mirror, ports and CPU. Anything shorter than two MACs and an
    // ether type is ignored without being counted.
    if (len < 14) return;
    int src = in.src;
    Port& P = m.port[src];
    double now = m.now();
    Frame f = parse(d, len, P.tpid);
    // A VID of 0, untagged or priority-tagged, becomes the receive port's PVID below. The priority
    // comes from the tag, or else from the port default.
    bcm_vlan_t vid = f.tagged ? bcm_vlan_t(f.tci & 0x0FFF) : 0;
    int prio = f.tagged ? f.tci >> 13 : P.prio;
    if (in.from_cpu) {
        // An untagged CPU frame uses the VID from the bcm_tx tag, or else the CPU port's PVID.
        if (!f.tagged) vid = in.cpu_vid ? in.cpu_vid : P.pvid;
    } else {
        if (!P.link || !P.enable) return;
        // Counted as received before the discard checks, so dropped frames still count.
        count_rx(P, d, len);
        auto drop = [&] { P.ctr[snmpIfInDiscards]++; P.ctr[snmpEtherStatsDropEvents]++; };
        if (P.discard == BCM_PORT_DISCARD_ALL || (P.discard == BCM_PORT_DISCARD_UNTAG && !f.tagged) ||
            (P.discard == BCM_PORT_DISCARD_TAG && f.tagged))
            return drop();
        // frame_max includes the FCS, and a tag adds 4. With 1518, an untagged 1514-byte frame
        // passes and a 1515-byte one is dropped, while a tagged frame may be 1518 bytes.
        if (len + 4 > std::size_t(P.frame_max) + (f.tagged ? 4 : 0)) return drop();
        if (!P.shaper[kIngress].pass(now, len)) return drop();
        if (P.stp == BCM_STG_STP_DISABLE) return drop();
    }
    if (vid == 0) vid = P.pvid;
    const Vlan& V = m.vlan[vid];
    // Ingress filtering applies only when the port's vlan_member has the ingress bit; without it
    // any existing VLAN is accepted.
    bool vlan_ok = V.exists && (!(P.vlan_member & BCM_PORT_VLAN_MEMBER_INGRESS) || (V.pbmp >> src & 1));
    // CPU frames behave as if their port forwards.
    int stp = in.from_cpu ? BCM_STG_STP_FORWARD : P.stp;
    const std::uint8_t* da = d;
    const std::uint8_t* sa = d + 6;

    // Learning.
    if (!in.from_cpu && vlan_ok && stp >= BCM_STG_STP_LEARN && (P.learn & BCM_PORT_LEARN_ARL) && !is_mcast(sa)) {
        // Learning never overwrites a static entry. An existing dynamic entry moves to the new
        // port and refreshes its time, and new keys are added only while the table is below
        // kL2Max.
        std::uint64_t key = mac_key(sa, vid);
        auto it = m.l2.find(key);
        if (it != m.l2.end() && (it->second.a.flags & BCM_L2_STATIC)) {
        } else if (it != m.l2.end() || m.l2.size() < kL2Max) {
            L2Entry& e = m.l2[key];
            // Reinitialising drops the earlier flags, so the trunk flag is recomputed for the
            // current port.
            bcm_l2_addr_t_init(&e.a, sa, vid);
            e.a.port = src;
            int t = trunk_of(m, src);
            if (t >= 0) { e.a.tgid = t; e.a.flags |= BCM_L2_TRUNK_MEMBER; }
            e.hit = now;
        }
    }

    // What goes to the CPU and what stops switching.
    bool copy_cpu = false, no_switch = !vlan_ok, bpdu = false;
    int cpu_cos = 0;   // the CPU queue: 0 unless the cache entry or a rule names one
    if (!in.from_cpu) {
        // Rules, cache entries and protocol traps apply only to frames from ports.
        Verdict fv = field_eval(m, f, src, vid, now);
        if (fv.drop) no_switch = true;
        if (fv.copy_cpu) copy_cpu = true;
        if (fv.prio >= 0) prio = fv.prio;
        // Only the first used cache entry acts that matches the destination MAC, plus the VLAN and
        // the source port where their masks are nonzero.
        for (int i = 0; i < BCM_L2_CACHE_SIZE; ++i) {
            if (!m.cache_used[i]) continue;
            const auto& c = m.cache[i];
            bool match = true;
            for (int k = 0; k < 6 && match; ++k) match = (da[k] & c.mac_mask[k]) == (c.mac[k] & c.mac_mask[k]);
            if (match && c.vlan_mask) match = (vid & c.vlan_mask) == (c.vlan & c.vlan_mask);
            if (match && c.src_port_mask) match = (src & c.src_port_mask) == (c.src_port & c.src_port_mask);
            if (!match) continue;
            if (c.flags & BCM_L2_CACHE_CPU) copy_cpu = true;
            if (c.flags & BCM_L2_CACHE_BPDU) { no_switch = true; bpdu = true; }
            if (c.flags & BCM_L2_CACHE_DISCARD) no_switch = true;
            if (c.flags & BCM_L2_CACHE_SETPRI) {
                prio = c.prio & 7;
                // With SETPRI and CPU together, the new priority also picks the CPU queue; a field
                // CPU queue action overrides it.
                if (c.flags & BCM_L2_CACHE_CPU) cpu_cos = prio;
            }
            break;
        }
        if (fv.cpu_cos >= 0) cpu_cos = fv.cpu_cos;
        // UDP with port 67 or 68 on either side falls under the DHCP controls.
        if (f.ipv4 && f.proto == 17 && (f.sport == 67 || f.sport == 68 || f.dport == 67 || f.dport == 68)) {
            if (m.control[bcmSwitchDhcpPktToCpu]) copy_cpu = true;
            if (m.control[bcmSwitchDhcpPktDrop]) no_switch = true;
        }
        if (f.igmp_type >= 0 && m.igmp_snooping) {
            copy_cpu = true;
            // These are the types the code treats as reports. Only they can be dropped, while
            // every IGMP frame is trapped while snooping is on.
            bool report = f.igmp_type == 0x12 || f.igmp_type == 0x16 || f.igmp_type == 0x17 || f.igmp_type == 0x22;
            if (report && m.control[bcmSwitchIgmpReportLeaveDrop]) no_switch = true;
        }
        if (f.ipv4 && (f.dip & 0xFFFFFF00u) == 0xE0000000u) {
            if (m.control[bcmSwitchV4ResvdMcPktToCpu]) copy_cpu = true;
            if (m.control[bcmSwitchV4ResvdMcPktDrop]) no_switch = true;
        }
        // A port that does not forward switches nothing and traps only BPDUs.
        if (stp < BCM_STG_STP_FORWARD) {
            no_switch = true;
            copy_cpu = copy_cpu && bpdu;
        }
    }

    std::uint32_t dests = 0;
    int kind = -1;    // storm-control kind: 0 broadcast, 1 multicast, 2 DLF
    if (!no_switch) {
        static constexpr std::uint8_t kReserved[5] = {0x01, 0x80, 0xC2, 0x00, 0x00};
        // Destinations 01:80:C2:00:00:00 through 01:80:C2:00:00:0F are never flooded; only a
        // multicast entry for one of them sends it anywhere.
        bool reserved = std::memcmp(da, kReserved, 5) == 0 && (da[5] & 0xF0) == 0;
        auto mc = m.mc.find(mac_key(da, vid));
        if (reserved) {
            if (mc != m.mc.end()) dests = mc->second.pbmp;
        } else if (is_bcast(da)) {
            dests = V.pbmp;
            kind = 0;
        } else if (is_mcast(da)) {
            kind = 1;
            // A known group uses its ports. Otherwise every flood mode except NONE floods the
            // VLAN.
            if (mc != m.mc.end()) dests = mc->second.pbmp;
            else if (V.flood != BCM_VLAN_MCAST_FLOOD_NONE) dests = V.pbmp;
        } else {
            auto it = m.l2.find(mac_key(da, vid));
            // Aging happens here, lazily. A dynamic entry older than age seconds is removed, and
            // the frame floods as an unknown destination.
            if (it != m.l2.end() && !(it->second.a.flags & BCM_L2_STATIC) && now - it->second.hit > m.age) {
                m.l2.erase(it);
                it = m.l2.end();
            }
            if (it == m.l2.end()) {
                dests = V.pbmp;
                kind = 2;
            } else if (!(it->second.a.flags & BCM_L2_DISCARD_DST)) {
                const auto& a = it->second.a;
                if ((a.flags & BCM_L2_TRUNK_MEMBER) && a.tgid >= 0 && a.tgid < int(m.trunk.size()) &&
                    m.trunk[a.tgid].created) {
                    // Takes all members for now; the trunk loop below keeps only one.
                    dests = trunk_members(m, a.tgid);
                } else if (port_ok(a.port)) {
                    dests = 1u << a.port;
                }
            }
        }
        // Storm control applies to port frames whose kind is enforced. The bucket's rate and burst
        // are both storm_pps, so with 100 a burst of 100 frames passes and then 100 per second. A
        // refused frame is dropped on every port.
        if (kind >= 0 && !in.from_cpu && (P.storm_flags[kind] & (4 >> kind)) &&
            !P.storm_bucket[kind].take(now, P.storm_pps[kind], P.storm_pps[kind], 1)) {
            dests = 0;
            P.ctr[snmpEtherStatsDropEvents]++;
        }
        // Destinations are cut to VLAN members and the port's egress mask, minus the source and
        // its trunk, and minus ports that are down, disabled or not forwarding. The CPU bit
        // survives this pruning.
        dests &= V.pbmp;
        if (!in.from_cpu) dests &= P.egress;
        dests &= ~(1u << src);
        int src_trunk = in.from_cpu ? -1 : trunk_of(m, src);
        if (src_trunk >= 0) dests &= ~trunk_members(m, src_trunk);
        for (int p = 1; p < kPorts; ++p) {
            const Port& q = m.port[p];
            if ((dests >> p & 1) && (!q.link || !q.enable || q.stp != BCM_STG_STP_FORWARD)) dests &= ~(1u << p);
        }
        // One member of each trunk carries the frame, among those able to.
        for (int t = 0; t < int(m.trunk.size()); ++t) {
            if (!m.trunk[t].created) continue;
            std::uint32_t mem = trunk_members(m, t);
            if (!(dests & mem)) continue;
            int pick = trunk_pick(m, t, f);
            // Keeps the hashed member if it is still a destination, or else the lowest eligible
            // member, since x & (~x + 1) keeps x's lowest set bit. With members 5 and 6 eligible
            // and pick 7, port 5 is kept.
            std::uint32_t keep = pick >= 0 && (dests >> pick & 1) ? 1u << pick : dests & mem & (~(dests & mem) + 1);
            dests = (dests & ~mem) | keep;
        }
        // A CPU bit in the destinations, from VLAN membership or an entry on port 0, becomes a CPU
        // copy for port frames; CPU frames never go back to the CPU.
        if (dests & 1u) {
            copy_cpu = !in.from_cpu;
            dests &= ~1u;
        }
    }

    // The ingress mirror sends the frame as received, even when no_switch stops switching.
    if (!in.from_cpu && P.mirror_in && m.mirror_mode && m.mirror_dest >= 0 && m.mirror_dest != src)
        outs.push_back({Out::PORT, m.mirror_dest, Bytes(d, d + len), {}});
    for (int p = 1; p < kPorts; ++p) {
        if (!(dests >> p & 1)) continue;
        // Tagged unless the port is an untagged member. The outgoing tag uses that port's TPID and
        // drops the CFI bit.
        bool tag = !(V.ubmp >> p & 1);
        std::uint16_t tci = std::uint16_t((prio & 7) << 13 | vid);
        emit_port(m, outs, p, egress_bytes(f, tag, m.port[p].tpid, tci), now);
    }
    // cpu_cos selects the queue; it is 0 unless a step above set it.
    if (copy_cpu) to_cpu(m, outs, f, src, vid, prio, cpu_cos);
}

// Sends what forward() collected, outside the model's lock.
void deliver(std::vector<Out>& outs) {
    // Runs without the model lock, so sinks, worker threads and callbacks may call back into the
    // SDK.
    Model& m = M();
    for (auto& o : outs) {
        if (o.kind == Out::PORT) {
            int cable = -1;
            bool back = false;
            {
                std::lock_guard g(m.lock);
                // Cable state is read under the lock; the sink and the queues are then served
                // without it.
                cable = m.patch[o.port];
                back = m.reflect[o.port];
            }
            if (auto sink = g_port_sink.load()) sink(o.port, o.data.data(), o.data.size());
            Worker& w = W();
            // A patched peer gets the frame as ingress on its own port, and a reflected port gets
            // it on itself. The cable thread does this later, so a loop of cables does not recurse
            // here. A full queue drops both copies.
            if (cable >= 0 || back) {
                std::lock_guard g(w.mu);
                if (w.cable.size() < kRxQueueMax) {
                    if (cable >= 0) w.cable.emplace_back(cable, o.data);
                    if (back) w.cable.emplace_back(o.port, o.data);
                }
                w.cable_cv.notify_one();
            }
        } else if (o.kind == Out::KERNEL) {
            if (auto sink = g_kernel_sink.load()) sink(o.data.data(), o.data.size());
        } else {
            // Starts the threads on first use, so a packet is never queued without a consumer.
            start_workers();
            Worker& w = W();
            std::lock_guard g(w.mu);
            // Queued by the packet's CPU queue; a full queue drops it silently.
            auto& q = w.rx[o.meta.cos % BCM_RX_COS];
            if (q.size() >= kRxQueueMax) continue;
            q.push_back(std::move(o));
            w.rx_cv.notify_one();
        }
    }
}

void linkscan_loop() {
    prctl(PR_SET_NAME, "bcmLINK.0");
    Model& m = M();
    Worker& w = W();
    for (;;) {
        {
            std::unique_lock g(w.mu);
            // The flag is cleared at once, so a wake during a scan causes another scan.
            w.link_cv.wait(g, [&] { return w.link_change; });
            w.link_change = false;
            ++w.busy;
        }
        WorkDone done{w};
        struct Change { int port; bcm_port_info_t info; };
        std::vector<Change> changes;
        std::vector<bcm_linkscan_handler_t> handlers;
        {
            std::lock_guard g(m.lock);
            // With link scan off nothing is reported and link_reported stays behind, so the
            // changes surface at the first wake after scanning is turned back on.
            if (!m.linkscan || m.linkscan_us <= 0) continue;
            for (int p = 0; p < kPorts; ++p) {
                Port& q = m.port[p];
                if (q.link == q.link_reported) continue;
                q.link_reported = q.link;
                if (!q.link) {
                    // A port going down loses its dynamic L2 entries; static entries stay.
                    for (auto it = m.l2.begin(); it != m.l2.end();)
                        it = it->second.a.port == p && !(it->second.a.flags & BCM_L2_STATIC) ? m.l2.erase(it) : ++it;
                }
                changes.push_back({p, {q.link ? 1 : 0, q.speed, q.duplex, q.enable ? 1 : 0, q.autoneg}});
            }
            // Handlers are copied and called outside the model lock with unit 0, so a handler may
            // call SDK functions, including its own unregistration.
            handlers = m.link_handlers;
        }
        for (auto& c : changes)
            for (auto h : handlers) h(0, c.port, &c.info);
    }
}

void rx_loop() {
    prctl(PR_SET_NAME, "bcmRX");
    Model& m = M();
    Worker& w = W();
    for (;;) {
        Out o;
        {
            std::unique_lock g(w.mu);
            // The highest CPU queue with packets is served first.
            auto top = [&]() -> std::deque<Out>* {
                for (int c = BCM_RX_COS - 1; c >= 0; --c)
                    if (!w.rx[c].empty()) return &w.rx[c];
                return nullptr;
            };
            // The wait tests the queues themselves, so no notify is lost.
            w.rx_cv.wait(g, [&] { return top() != nullptr; });
            std::deque<Out>& q = *top();
            o = std::move(q.front());
            q.pop_front();
            ++w.busy;
        }
        WorkDone done{w};
        std::vector<RxCallback> cbs;
        {
            std::lock_guard g(m.lock);
            // A packet taken after bcm_rx_stop is dropped here.
            if (!m.rx_running) continue;
            cbs = m.rx_cbs;
        }
        bcm_pkt_t pkt = o.meta;
        pkt._pkt_data = {o.data.data(), int(o.data.size())};
        pkt.pkt_data = &pkt._pkt_data;
        pkt.blk_count = 1;
        // Callbacks run in list order, highest priority first. Each gets its own copy of the
        // packet header sharing the same data bytes, and the first to return BCM_RX_HANDLED or
        // more ends the walk.
        for (const auto& cb : cbs) {
            bcm_pkt_t copy = pkt;
            copy.pkt_data = &copy._pkt_data;
            if (cb.cb(0, &copy, cb.cookie) >= BCM_RX_HANDLED) break;
        }
    }
}

void cable_loop() {
    prctl(PR_SET_NAME, "bcmCABLE");
    Worker& w = W();
    for (;;) {
        std::pair<int, Bytes> f;
        {
            std::unique_lock g(w.mu);
            w.cable_cv.wait(g, [&] { return !w.cable.empty(); });
            f = std::move(w.cable.front());
            w.cable.pop_front();
            ++w.busy;
        }
        WorkDone done{w};
        // The frame enters the model as if received on that port, and whatever it produces goes
        // back out through deliver.
        soc_sim_ingress(f.first, f.second.data(), f.second.size());
    }
}

std::string mac_text(const std::uint8_t* mac) {
    char b[18];
    std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return b;
}

FieldEntry* find_entry(Model& m, bcm_field_entry_t id) {
    for (auto& e : m.entries)
        if (e.id == id) return &e;
    return nullptr;
}

McEntry* find_mc(Model& m, const std::uint8_t* mac, bcm_vlan_t vid) {
    auto it = m.mc.find(mac_key(mac, vid));
    return it == m.mc.end() ? nullptr : &it->second;
}

void fill_mc(const McEntry& e, bcm_mcast_addr_t* out) {
    std::memcpy(out->mac, e.mac, 6);
    out->vid = e.vid;
    out->pbmp = bcm_pbmp(e.pbmp);
    out->ubmp = bcm_pbmp(e.ubmp);
    out->l2mc_index = e.index;
}

// Does not use SDK_ENTER, so the fault and the call count use the public name passed in. A new
// setting gets a fresh bucket, which is full at the first frame.
int shaper_set(const char* name, int unit, bcm_port_t port, int dir, std::uint32_t kbps, std::uint32_t burst) {
    Model& m = M();
    std::lock_guard g(m.lock);
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (int rv = enter(m, name)) return rv;
    SDK_PORT(port);
    m.port[port].shaper[dir] = Shaper{kbps, burst, {}};
    return SOC_E_NONE;
}

int shaper_get(const char* name, int unit, bcm_port_t port, int dir, std::uint32_t* kbps, std::uint32_t* burst) {
    Model& m = M();
    std::lock_guard g(m.lock);
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (int rv = enter(m, name)) return rv;
    SDK_PORT(port);
    SDK_NONNULL(kbps, burst);
    *kbps = m.port[port].shaper[dir].kbps;
    *burst = m.port[port].shaper[dir].burst;
    return SOC_E_NONE;
}

// The storm setting of kind k (0 bcast, 1 mcast, 2 dlf).
int rate_set(int unit, int k, int pps, int flags, bcm_port_t port, const char* name) {
    // flags are stored as given, but only the kind's bit 4 >> k decides enforcement, and rate_get
    // reports only that bit.
    Model& m = M();
    std::unique_lock lk(m.lock);
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (int rv = enter(m, name)) return rv;
    SDK_PORT(port);
    if (pps < 0) return SOC_E_PARAM;
    m.port[port].storm_pps[k] = pps;
    m.port[port].storm_flags[k] = flags;
    return SOC_E_NONE;
}

int rate_get(int unit, int k, int* pps, int* flags, bcm_port_t port, const char* name) {
    Model& m = M();
    std::unique_lock lk(m.lock);
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (int rv = enter(m, name)) return rv;
    SDK_PORT(port);
    SDK_NONNULL(pps, flags);
    *pps = m.port[port].storm_pps[k];
    *flags = m.port[port].storm_flags[k] & (4 >> k);
    return SOC_E_NONE;
}

}  // namespace

// ---- Attach, INIT, port enable ----

bool soc_attached(int unit) {
    if (!unit_ok(unit)) return false;
    std::lock_guard g(M().lock);
    return M().attached;
}

// Acts only on first bring-up: with no INIT yet, it resets the tables and raises the links of the
// CPU and chip ports. Later calls just mark the unit attached and make sure the threads run.
void soc_sim_init() {
    Model& m = M();
    {
        std::lock_guard g(m.lock);
        m.attached = true;
        if (m.init_count == 0) {
            reset_sdk_state(m);
            m.port[kCpu].link = m.port[kCpu].link_reported = true;
            m.port[kChipPort].link = m.port[kChipPort].link_reported = true;
        }
    }
    start_workers();
}

// The SDK's INIT resets tables and registers, keeps links and increments the INIT count. The first
// INIT also raises the CPU and chip port links.
int soc_sim_reset(int unit) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    Model& m = M();
    {
        std::lock_guard g(m.lock);
        reset_sdk_state(m);
        m.regs.clear();
        if (m.init_count == 0) {
            m.port[kCpu].link = m.port[kCpu].link_reported = true;
            m.port[kChipPort].link = m.port[kChipPort].link_reported = true;
        }
        ++m.init_count;
    }
    start_workers();
    return SOC_E_NONE;
}

// Returns to the first power-on state. Harness faults, counts, cables, the clock and every ID
// counter are cleared, all links go down except ports 0 and 1, and queued work is discarded.
void soc_sim_power_on() {
    Model& m = M();
    {
        std::lock_guard g(m.lock);
        m.attached = true;
        m.init_count = 0;
        m.calls.clear();
        m.fails.clear();
        m.frozen = false;
        m.frozen_at = m.offset = 0;
        m.rx_override_pps = -1;
        m.rx_override_burst = 0;
        m.patch.fill(-1);
        m.reflect.fill(false);
        m.shell.clear();
        m.led_proc = true;
        m.regs.clear();
        for (auto& p : m.port) p.link = p.link_reported = false;
        reset_sdk_state(m);
        m.mc_next = 1;
        m.next_group = m.next_entry = m.next_policer = 1;
        m.next_netif = m.next_filter = 1;
        m.port[kCpu].link = m.port[kCpu].link_reported = true;
        m.port[kChipPort].link = m.port[kChipPort].link_reported = true;
    }
    {
        // What the threads hold goes out before the sinks change: a packet
        // or link change already taken reaches its callback before this
        // returns, never after (however long the threads wait for a CPU).
        Worker& w = W();
        std::unique_lock g(w.mu);
        for (auto& q : w.rx) q.clear();
        w.cable.clear();
        w.link_change = false;
        w.idle_cv.wait(g, [&] { return w.busy == 0 && w.cable.empty(); });
    }
    g_port_sink = nullptr;
    g_kernel_sink = nullptr;
}

// Counts soc_sim_reset calls since power on; soc_sim_init uses 0 to recognise first bring-up.
int soc_sim_init_count(int unit) {
    if (!unit_ok(unit)) return 0;
    std::lock_guard g(M().lock);
    return M().init_count;
}

bool soc_sim_linkscan_running(int unit) {
    if (!unit_ok(unit)) return false;
    std::lock_guard g(M().lock);
    return M().linkscan && M().linkscan_us > 0;
}

// An injected fault returns null. Otherwise the memory is zeroed, and size 0 still allocates one
// byte.
void* sal_alloc(unsigned int size, const char*) {
    {
        std::lock_guard g(M().lock);
        if (enter(M(), __func__)) return nullptr;
    }
    return std::calloc(size ? size : 1, 1);
}

void sal_free(void* p) { std::free(p); }

bool soc_led_proc_present(int unit) {
    if (!unit_ok(unit)) return false;
    std::lock_guard g(M().lock);
    return M().led_proc;
}

void soc_sim_led_proc_set(int unit, bool present) {
    if (!unit_ok(unit)) return;
    std::lock_guard g(M().lock);
    M().led_proc = present;
}

int soc_reg32_write(int unit, std::uint32_t offset, std::uint32_t value) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    std::lock_guard g(M().lock);
    M().regs[offset] = value;
    return SOC_E_NONE;
}

int soc_reg32_read(int unit, std::uint32_t offset, std::uint32_t* value) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (!value) return SOC_E_PARAM;
    std::lock_guard g(M().lock);
    auto it = M().regs.find(offset);
    *value = it == M().regs.end() ? 0 : it->second;
    return SOC_E_NONE;
}

// ---- Ports ----

#define PORT_FIELD_SET(fn, type, field)                      \
    int fn(int unit, bcm_port_t port, type v) {              \
        SDK_ENTER(unit);                                     \
        SDK_PORT(port);                                      \
        m.port[port].field = v;                              \
        return SOC_E_NONE;                                   \
    }
// Both macros build a whole SDK call: entry, port check, a null check for getters, and a direct
// copy of the field.
#define PORT_FIELD_GET(fn, type, field)                      \
    int fn(int unit, bcm_port_t port, type* v) {             \
        SDK_ENTER(unit);                                     \
        SDK_PORT(port);                                      \
        SDK_NONNULL(v);                                      \
        *v = m.port[port].field;                             \
        return SOC_E_NONE;                                   \
    }

int bcm_port_enable_set(int unit, bcm_port_t port, int enable) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    // Disabling stops the port receiving in forward and sending in bcm_tx, and leaves link
    // unchanged.
    m.port[port].enable = enable != 0;
    return SOC_E_NONE;
}
PORT_FIELD_GET(bcm_port_enable_get, int, enable)
PORT_FIELD_GET(bcm_port_link_status_get, int, link)
int bcm_port_speed_set(int unit, bcm_port_t port, int mbps) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    // The value is only stored; soc_sim_link_set overwrites it when a link comes up.
    if (mbps != 10 && mbps != 100 && mbps != 1000) return SOC_E_PARAM;
    m.port[port].speed = mbps;
    return SOC_E_NONE;
}
PORT_FIELD_GET(bcm_port_speed_get, int, speed)
int bcm_port_duplex_set(int unit, bcm_port_t port, int duplex) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    if (duplex != BCM_PORT_DUPLEX_HALF && duplex != BCM_PORT_DUPLEX_FULL) return SOC_E_PARAM;
    m.port[port].duplex = duplex;
    return SOC_E_NONE;
}
PORT_FIELD_GET(bcm_port_duplex_get, int, duplex)
PORT_FIELD_SET(bcm_port_autoneg_set, int, autoneg)
PORT_FIELD_GET(bcm_port_autoneg_get, int, autoneg)
PORT_FIELD_SET(bcm_port_advert_set, bcm_port_abil_t, advert)
PORT_FIELD_GET(bcm_port_advert_get, bcm_port_abil_t, advert)
PORT_FIELD_SET(bcm_port_jam_set, int, jam)
PORT_FIELD_GET(bcm_port_jam_get, int, jam)
PORT_FIELD_SET(bcm_port_learn_set, std::uint32_t, learn)
PORT_FIELD_GET(bcm_port_learn_get, std::uint32_t, learn)
PORT_FIELD_GET(bcm_port_frame_max_get, int, frame_max)
PORT_FIELD_GET(bcm_port_discard_get, int, discard)
PORT_FIELD_GET(bcm_port_untagged_vlan_get, bcm_vlan_t, pvid)
PORT_FIELD_GET(bcm_port_untagged_priority_get, int, prio)
PORT_FIELD_SET(bcm_port_vlan_member_set, std::uint32_t, vlan_member)
PORT_FIELD_GET(bcm_port_vlan_member_get, std::uint32_t, vlan_member)
PORT_FIELD_SET(bcm_port_tpid_set, std::uint16_t, tpid)
PORT_FIELD_GET(bcm_port_tpid_get, std::uint16_t, tpid)
PORT_FIELD_GET(bcm_port_stp_get, int, stp)

int bcm_port_pause_set(int unit, bcm_port_t port, int pause_tx, int pause_rx) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    m.port[port].pause_tx = pause_tx != 0;
    m.port[port].pause_rx = pause_rx != 0;
    return SOC_E_NONE;
}

int bcm_port_pause_get(int unit, bcm_port_t port, int* pause_tx, int* pause_rx) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    SDK_NONNULL(pause_tx, pause_rx);
    *pause_tx = m.port[port].pause_tx;
    *pause_rx = m.port[port].pause_rx;
    return SOC_E_NONE;
}

int bcm_port_learn_modify(int unit, bcm_port_t port, std::uint32_t add, std::uint32_t remove) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    // Removal wins over addition: learn 0x3 with add 0x4 and remove 0x1 gives 0x6.
    m.port[port].learn = (m.port[port].learn | add) & ~remove;
    return SOC_E_NONE;
}

int bcm_port_frame_max_set(int unit, bcm_port_t port, int size) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    // The limit includes the FCS, and forward allows 4 more bytes for a tagged frame.
    if (size < 64 || size > 16383) return SOC_E_PARAM;
    m.port[port].frame_max = size;
    return SOC_E_NONE;
}

int bcm_port_rate_egress_set(int unit, bcm_port_t port, std::uint32_t kbits_sec, std::uint32_t kbits_burst) {
    return shaper_set(__func__, unit, port, kEgress, kbits_sec, kbits_burst);
}
int bcm_port_rate_egress_get(int unit, bcm_port_t port, std::uint32_t* kbits_sec, std::uint32_t* kbits_burst) {
    return shaper_get(__func__, unit, port, kEgress, kbits_sec, kbits_burst);
}
int bcm_port_rate_ingress_set(int unit, bcm_port_t port, std::uint32_t kbits_sec, std::uint32_t kbits_burst) {
    return shaper_set(__func__, unit, port, kIngress, kbits_sec, kbits_burst);
}
int bcm_port_rate_ingress_get(int unit, bcm_port_t port, std::uint32_t* kbits_sec, std::uint32_t* kbits_burst) {
    return shaper_get(__func__, unit, port, kIngress, kbits_sec, kbits_burst);
}

int bcm_port_egress_set(int unit, bcm_port_t port, bcm_module_t, bcm_pbmp_t pbmp) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    // Uses only the first word, cut to modelled ports; the bitmap limits where frames received on
    // this port may go.
    m.port[port].egress = pbmp.pbits[0] & kAllPorts;
    return SOC_E_NONE;
}

int bcm_port_egress_get(int unit, bcm_port_t port, bcm_module_t, bcm_pbmp_t* pbmp) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    SDK_NONNULL(pbmp);
    *pbmp = bcm_pbmp(m.port[port].egress);
    return SOC_E_NONE;
}

int bcm_port_discard_set(int unit, bcm_port_t port, int mode) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    if (mode < BCM_PORT_DISCARD_NONE || mode > BCM_PORT_DISCARD_TAG) return SOC_E_PARAM;
    m.port[port].discard = mode;
    return SOC_E_NONE;
}

int bcm_port_untagged_vlan_set(int unit, bcm_port_t port, bcm_vlan_t vid) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    // Accepts VIDs 1 to 4095; the VLAN need not exist.
    if (!vid_ok(vid)) return SOC_E_PARAM;
    m.port[port].pvid = vid;
    return SOC_E_NONE;
}

int bcm_port_untagged_priority_set(int unit, bcm_port_t port, int priority) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    if (priority < 0 || priority > 7) return SOC_E_PARAM;
    m.port[port].prio = priority;
    return SOC_E_NONE;
}

int bcm_port_medium_config_set(int unit, bcm_port_t port, bcm_port_medium_t medium, bcm_phy_config_t* config) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    SDK_NONNULL(config);
    if (medium != BCM_PORT_MEDIUM_COPPER && medium != BCM_PORT_MEDIUM_FIBER) return SOC_E_PARAM;
    m.port[port].medium[medium] = *config;
    return SOC_E_NONE;
}

int bcm_port_medium_config_get(int unit, bcm_port_t port, bcm_port_medium_t medium, bcm_phy_config_t* config) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    SDK_NONNULL(config);
    if (medium != BCM_PORT_MEDIUM_COPPER && medium != BCM_PORT_MEDIUM_FIBER) return SOC_E_PARAM;
    *config = m.port[port].medium[medium];
    return SOC_E_NONE;
}

int bcm_port_stp_set(int unit, bcm_port_t port, int state) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    // DISABLE drops frames at ingress. States below FORWARD stop switching and keep only BPDU
    // traps, and LEARN or above still learns.
    if (state < BCM_STG_STP_DISABLE || state > BCM_STG_STP_FORWARD) return SOC_E_PARAM;
    m.port[port].stp = state;
    return SOC_E_NONE;
}

// ---- Link scan ----

int bcm_linkscan_enable_set(int unit, int us) {
    SDK_ENTER(unit);
    if (us < 0) return SOC_E_PARAM;
    // 0 disables link scan and any positive period enables it; the period is not otherwise used.
    m.linkscan = us > 0;
    m.linkscan_us = us;
    // The lock is released before waking the thread, and enabling the scan reports changes that
    // built up while it was off.
    lk.unlock();
    wake_linkscan();
    return SOC_E_NONE;
}

int bcm_linkscan_enable_get(int unit, int* us) {
    SDK_ENTER(unit);
    SDK_NONNULL(us);
    *us = m.linkscan ? m.linkscan_us : 0;
    return SOC_E_NONE;
}

int bcm_linkscan_register(int unit, bcm_linkscan_handler_t handler) {
    SDK_ENTER(unit);
    SDK_NONNULL(handler);
    // A handler registers once, and handlers are called in registration order.
    if (std::find(m.link_handlers.begin(), m.link_handlers.end(), handler) != m.link_handlers.end())
        return SOC_E_EXISTS;
    m.link_handlers.push_back(handler);
    return SOC_E_NONE;
}

int bcm_linkscan_unregister(int unit, bcm_linkscan_handler_t handler) {
    SDK_ENTER(unit);
    auto it = std::find(m.link_handlers.begin(), m.link_handlers.end(), handler);
    if (it == m.link_handlers.end()) return SOC_E_NOT_FOUND;
    m.link_handlers.erase(it);
    return SOC_E_NONE;
}

// ---- VLANs ----

int bcm_vlan_init(int unit) {
    SDK_ENTER(unit);
    // Unlike destroy_all, this recreates VLAN 1 with every port untagged and points every PVID at
    // it.
    for (auto& v : m.vlan) v = Vlan{};
    m.vlan[1].exists = true;
    m.vlan[1].pbmp = m.vlan[1].ubmp = kAllPorts;
    for (auto& p : m.port) p.pvid = 1;
    return SOC_E_NONE;
}

int bcm_vlan_create(int unit, bcm_vlan_t vid) {
    SDK_ENTER(unit);
    if (!vid_ok(vid)) return SOC_E_PARAM;
    if (m.vlan[vid].exists) return SOC_E_EXISTS;
    m.vlan[vid] = Vlan{};
    m.vlan[vid].exists = true;
    return SOC_E_NONE;
}

int bcm_vlan_destroy(int unit, bcm_vlan_t vid) {
    SDK_ENTER(unit);
    if (!vid_ok(vid)) return SOC_E_PARAM;
    if (!m.vlan[vid].exists) return SOC_E_NOT_FOUND;
    m.vlan[vid] = Vlan{};
    return SOC_E_NONE;
}

int bcm_vlan_destroy_all(int unit) {
    SDK_ENTER(unit);
    // Leaves no VLAN at all, so every frame fails the VLAN check until a VLAN is created.
    for (auto& v : m.vlan) v = Vlan{};
    return SOC_E_NONE;
}

int bcm_vlan_port_add(int unit, bcm_vlan_t vid, bcm_pbmp_t pbmp, bcm_pbmp_t ubmp) {
    SDK_ENTER(unit);
    if (!vid_ok(vid)) return SOC_E_PARAM;
    Vlan& v = m.vlan[vid];
    if (!v.exists) return SOC_E_NOT_FOUND;
    std::uint32_t add = pbmp.pbits[0] & kAllPorts;
    v.pbmp |= add;
    // Added ports take their untagged bit from ubmp, and other ports keep theirs. With ubmp
    // 0b1100, adding 0b0110 with ubmp 0b0010 gives 0b1010.
    v.ubmp = (v.ubmp & ~add) | (ubmp.pbits[0] & add);
    return SOC_E_NONE;
}

int bcm_vlan_port_remove(int unit, bcm_vlan_t vid, bcm_pbmp_t pbmp) {
    SDK_ENTER(unit);
    if (!vid_ok(vid)) return SOC_E_PARAM;
    Vlan& v = m.vlan[vid];
    if (!v.exists) return SOC_E_NOT_FOUND;
    // The removed ports leave both bitmaps.
    v.pbmp &= ~pbmp.pbits[0];
    v.ubmp &= ~pbmp.pbits[0];
    return SOC_E_NONE;
}

int bcm_vlan_port_get(int unit, bcm_vlan_t vid, bcm_pbmp_t* pbmp, bcm_pbmp_t* ubmp) {
    SDK_ENTER(unit);
    if (!vid_ok(vid)) return SOC_E_PARAM;
    const Vlan& v = m.vlan[vid];
    if (!v.exists) return SOC_E_NOT_FOUND;
    // Either output may be null.
    if (pbmp) *pbmp = bcm_pbmp(v.pbmp);
    if (ubmp) *ubmp = bcm_pbmp(v.ubmp);
    return SOC_E_NONE;
}

int bcm_vlan_mcast_flood_set(int unit, bcm_vlan_t vid, bcm_vlan_mcast_flood_t mode) {
    SDK_ENTER(unit);
    if (!vid_ok(vid) || mode < BCM_VLAN_MCAST_FLOOD_ALL || mode > BCM_VLAN_MCAST_FLOOD_NONE) return SOC_E_PARAM;
    if (!m.vlan[vid].exists) return SOC_E_NOT_FOUND;
    m.vlan[vid].flood = mode;
    return SOC_E_NONE;
}

int bcm_vlan_mcast_flood_get(int unit, bcm_vlan_t vid, bcm_vlan_mcast_flood_t* mode) {
    SDK_ENTER(unit);
    SDK_NONNULL(mode);
    if (!vid_ok(vid)) return SOC_E_PARAM;
    if (!m.vlan[vid].exists) return SOC_E_NOT_FOUND;
    *mode = m.vlan[vid].flood;
    return SOC_E_NONE;
}

// ---- L2 table and cache ----

void bcm_l2_addr_t_init(bcm_l2_addr_t* addr, const bcm_mac_t mac, bcm_vlan_t vid) {
    std::memset(addr, 0, sizeof *addr);
    if (mac) std::memcpy(addr->mac, mac, 6);
    addr->vid = vid;
    addr->tgid = -1;
}

int bcm_l2_init(int unit) {
    SDK_ENTER(unit);
    m.l2.clear();
    return SOC_E_NONE;
}

int bcm_l2_age_timer_set(int unit, int age_seconds) {
    SDK_ENTER(unit);
    if (age_seconds < 0 || age_seconds > 1000000) return SOC_E_PARAM;
    // 0 turns aging off, stored as 1 << 30 seconds; the getter maps it back to 0.
    m.age = age_seconds ? age_seconds : 1 << 30;
    return SOC_E_NONE;
}

int bcm_l2_age_timer_get(int unit, int* age_seconds) {
    SDK_ENTER(unit);
    SDK_NONNULL(age_seconds);
    *age_seconds = m.age == 1 << 30 ? 0 : m.age;
    return SOC_E_NONE;
}

int bcm_l2_addr_add(int unit, bcm_l2_addr_t* addr) {
    SDK_ENTER(unit);
    SDK_NONNULL(addr);
    // Multicast MACs belong in the multicast table. A trunk entry needs no valid port, and
    // SOC_E_FULL applies only to a key not yet present.
    if (!vid_ok(addr->vid) || is_mcast(addr->mac)) return SOC_E_PARAM;
    if (!(addr->flags & BCM_L2_TRUNK_MEMBER) && !port_ok(addr->port)) return SOC_E_PORT;
    std::uint64_t key = mac_key(addr->mac, addr->vid);
    if (!m.l2.count(key) && m.l2.size() >= kL2Max) return SOC_E_FULL;
    // Replaces any entry with the same key, learned or static, and dates it now.
    m.l2[key] = L2Entry{*addr, m.now()};
    return SOC_E_NONE;
}

int bcm_l2_addr_get(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_l2_addr_t* addr) {
    SDK_ENTER(unit);
    SDK_NONNULL(mac, addr);
    auto it = m.l2.find(mac_key(mac, vid));
    if (it == m.l2.end()) return SOC_E_NOT_FOUND;
    // Aging applies on reads too: a stale dynamic entry is removed and reported as absent.
    if (!(it->second.a.flags & BCM_L2_STATIC) && m.now() - it->second.hit > m.age) {
        m.l2.erase(it);
        return SOC_E_NOT_FOUND;
    }
    *addr = it->second.a;
    return SOC_E_NONE;
}

int bcm_l2_addr_delete(int unit, const bcm_mac_t mac, bcm_vlan_t vid) {
    SDK_ENTER(unit);
    SDK_NONNULL(mac);
    return m.l2.erase(mac_key(mac, vid)) ? SOC_E_NONE : SOC_E_NOT_FOUND;
}

int bcm_l2_traverse(int unit, bcm_l2_traverse_cb cb, void* user_data) {
    SDK_ENTER(unit);
    SDK_NONNULL(cb);
    std::vector<bcm_l2_addr_t> all;
    double now = m.now();
    // Builds a snapshot under the lock, dropping stale dynamic entries on the way. Multicast
    // groups are then appended as static MCAST entries with the l2mc index in port.
    for (auto it = m.l2.begin(); it != m.l2.end();) {
        if (!(it->second.a.flags & BCM_L2_STATIC) && now - it->second.hit > m.age) {
            it = m.l2.erase(it);
            continue;
        }
        all.push_back(it->second.a);
        ++it;
    }
    for (const auto& [k, e] : m.mc) {
        bcm_l2_addr_t a;
        bcm_l2_addr_t_init(&a, e.mac, e.vid);
        a.flags = BCM_L2_MCAST | BCM_L2_STATIC;
        a.port = int(e.index);
        all.push_back(a);
    }
    // Callbacks run without the lock, so they may call SDK functions. The first negative return
    // stops the walk and is returned.
    lk.unlock();
    for (auto& a : all)
        if (int rv = cb(unit, &a, user_data); rv < 0) return rv;
    return SOC_E_NONE;
}

void bcm_l2_cache_addr_t_init(bcm_l2_cache_addr_t* addr) { std::memset(addr, 0, sizeof *addr); }

int bcm_l2_cache_set(int unit, int index, bcm_l2_cache_addr_t* addr, int* index_used) {
    SDK_ENTER(unit);
    SDK_NONNULL(addr);
    if (index < -1 || index >= BCM_L2_CACHE_SIZE) return SOC_E_PARAM;
    // -1 takes the lowest free slot, and an explicit index overwrites whatever is there.
    if (index < 0) {
        auto it = std::find(m.cache_used.begin(), m.cache_used.end(), false);
        if (it == m.cache_used.end()) return SOC_E_FULL;
        index = int(it - m.cache_used.begin());
    }
    m.cache[index] = *addr;
    m.cache_used[index] = true;
    if (index_used) *index_used = index;
    return SOC_E_NONE;
}

int bcm_l2_cache_get(int unit, int index, bcm_l2_cache_addr_t* addr) {
    SDK_ENTER(unit);
    SDK_NONNULL(addr);
    if (index < 0 || index >= BCM_L2_CACHE_SIZE) return SOC_E_PARAM;
    if (!m.cache_used[index]) return SOC_E_NOT_FOUND;
    *addr = m.cache[index];
    return SOC_E_NONE;
}

int bcm_l2_cache_delete(int unit, int index) {
    SDK_ENTER(unit);
    if (index < 0 || index >= BCM_L2_CACHE_SIZE) return SOC_E_PARAM;
    if (!m.cache_used[index]) return SOC_E_NOT_FOUND;
    // Only the used flag is cleared; the slot's data stays until it is overwritten.
    m.cache_used[index] = false;
    return SOC_E_NONE;
}

int bcm_l2_cache_delete_all(int unit) {
    SDK_ENTER(unit);
    m.cache_used.fill(false);
    return SOC_E_NONE;
}

// ---- Multicast and IGMP snooping ----

void bcm_mcast_addr_t_init(bcm_mcast_addr_t* mcaddr, const bcm_mac_t mac, bcm_vlan_t vid) {
    std::memset(mcaddr, 0, sizeof *mcaddr);
    if (mac) std::memcpy(mcaddr->mac, mac, 6);
    mcaddr->vid = vid;
}

int bcm_mcast_join(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_port_t port,
                   bcm_mcast_addr_t* mcaddr, bcm_pbmp_t* allrouter_pbmp) {
    SDK_ENTER(unit);
    SDK_NONNULL(mac);
    SDK_PORT(port);
    if (!vid_ok(vid) || !is_mcast(mac)) return SOC_E_PARAM;
    // A new group starts with the ports of the all-routers group in the same VLAN, and those ports
    // are also returned to the caller.
    const McEntry* routers = find_mc(m, kAllRouters, vid);
    std::uint32_t rbits = routers ? routers->pbmp : 0;
    if (allrouter_pbmp) *allrouter_pbmp = bcm_pbmp(rbits);
    // Returns UPDATED for an existing group and ADDED when this call created the group.
    int rv = BCM_MCAST_JOIN_UPDATED;
    McEntry* e = find_mc(m, mac, vid);
    if (!e) {
        McEntry n{};
        std::memcpy(n.mac, mac, 6);
        n.vid = vid;
        n.pbmp = rbits;
        n.index = m.mc_next++;
        e = &(m.mc[mac_key(mac, vid)] = n);
        rv = BCM_MCAST_JOIN_ADDED;
    }
    e->pbmp |= 1u << port;
    if (mcaddr) fill_mc(*e, mcaddr);
    return rv;
}

int bcm_mcast_leave(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_port_t port) {
    SDK_ENTER(unit);
    SDK_NONNULL(mac);
    SDK_PORT(port);
    McEntry* e = find_mc(m, mac, vid);
    if (!e) return SOC_E_NOT_FOUND;
    // The group stays even with no ports left; only bcm_mcast_addr_remove deletes it.
    e->pbmp &= ~(1u << port);
    e->ubmp &= ~(1u << port);
    return SOC_E_NONE;
}

int bcm_mcast_addr_add(int unit, bcm_mcast_addr_t* mcaddr) {
    SDK_ENTER(unit);
    SDK_NONNULL(mcaddr);
    if (!vid_ok(mcaddr->vid) || !is_mcast(mcaddr->mac)) return SOC_E_PARAM;
    McEntry* e = find_mc(m, mcaddr->mac, mcaddr->vid);
    if (!e) {
        McEntry n{};
        std::memcpy(n.mac, mcaddr->mac, 6);
        n.vid = mcaddr->vid;
        n.index = m.mc_next++;
        e = &(m.mc[mac_key(mcaddr->mac, mcaddr->vid)] = n);
    }
    // Replaces the group's ports outright. Untagged bits are kept only for member ports, and the
    // index is written back to the caller.
    e->pbmp = mcaddr->pbmp.pbits[0] & kAllPorts;
    e->ubmp = mcaddr->ubmp.pbits[0] & e->pbmp;
    mcaddr->l2mc_index = e->index;
    return SOC_E_NONE;
}

int bcm_mcast_addr_remove(int unit, const bcm_mac_t mac, bcm_vlan_t vid) {
    SDK_ENTER(unit);
    SDK_NONNULL(mac);
    return m.mc.erase(mac_key(mac, vid)) ? SOC_E_NONE : SOC_E_NOT_FOUND;
}

int bcm_mcast_port_add(int unit, bcm_mcast_addr_t* mcaddr) {
    SDK_ENTER(unit);
    SDK_NONNULL(mcaddr);
    McEntry* e = find_mc(m, mcaddr->mac, mcaddr->vid);
    if (!e) return SOC_E_NOT_FOUND;
    std::uint32_t add = mcaddr->pbmp.pbits[0] & kAllPorts;
    e->pbmp |= add;
    e->ubmp = (e->ubmp & ~add) | (mcaddr->ubmp.pbits[0] & add);
    return SOC_E_NONE;
}

int bcm_mcast_port_remove(int unit, bcm_mcast_addr_t* mcaddr) {
    SDK_ENTER(unit);
    SDK_NONNULL(mcaddr);
    McEntry* e = find_mc(m, mcaddr->mac, mcaddr->vid);
    if (!e) return SOC_E_NOT_FOUND;
    e->pbmp &= ~mcaddr->pbmp.pbits[0];
    e->ubmp &= ~mcaddr->pbmp.pbits[0];
    return SOC_E_NONE;
}

int bcm_mcast_port_get(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_mcast_addr_t* mcaddr) {
    SDK_ENTER(unit);
    SDK_NONNULL(mac, mcaddr);
    const McEntry* e = find_mc(m, mac, vid);
    if (!e) return SOC_E_NOT_FOUND;
    fill_mc(*e, mcaddr);
    return SOC_E_NONE;
}

int bcm_igmp_snooping_init(int unit) {
    SDK_ENTER(unit);
    m.igmp_snooping = false;
    return SOC_E_NONE;
}

int bcm_igmp_snooping_enable_set(int unit, int enable) {
    SDK_ENTER(unit);
    m.igmp_snooping = enable != 0;
    return SOC_E_NONE;
}

int bcm_igmp_snooping_enable_get(int unit, int* enable) {
    SDK_ENTER(unit);
    SDK_NONNULL(enable);
    *enable = m.igmp_snooping;
    return SOC_E_NONE;
}

// ---- Switch controls ----

int bcm_switch_control_set(int unit, bcm_switch_control_t type, int arg) {
    SDK_ENTER(unit);
    // Any control index is stored, but forward reads only the DHCP, IGMP report and reserved
    // multicast controls.
    if (type < 0 || type >= bcmSwitch__Count) return SOC_E_PARAM;
    m.control[type] = arg;
    return SOC_E_NONE;
}

int bcm_switch_control_get(int unit, bcm_switch_control_t type, int* arg) {
    SDK_ENTER(unit);
    SDK_NONNULL(arg);
    if (type < 0 || type >= bcmSwitch__Count) return SOC_E_PARAM;
    *arg = m.control[type];
    return SOC_E_NONE;
}

// ---- Field processor and policers ----

void bcm_field_qset_t_init(bcm_field_qset_t* qset) { std::memset(qset, 0, sizeof *qset); }

int bcm_field_init(int unit) {
    SDK_ENTER(unit);
    // Must be called before groups can be created, and it also discards every group, entry and
    // policer.
    m.field_init = true;
    m.groups.clear();
    m.entries.clear();
    m.policers.clear();
    return SOC_E_NONE;
}

int bcm_field_group_create(int unit, bcm_field_qset_t qset, int pri, bcm_field_group_t* group) {
    SDK_ENTER(unit);
    SDK_NONNULL(group);
    if (!m.field_init) return SOC_E_INIT;
    FieldGroup g{m.next_group++, qset, pri};
    // Higher group priority acts first; equal ones in creation order.
    auto at = std::find_if(m.groups.begin(), m.groups.end(), [&](const FieldGroup& o) { return o.pri < pri; });
    // With priorities 5, 3, 3, a new group with priority 4 goes after the 5, and a new 3 goes
    // after both 3s.
    m.groups.insert(at, g);
    *group = g.id;
    return SOC_E_NONE;
}

int bcm_field_group_destroy(int unit, bcm_field_group_t group) {
    SDK_ENTER(unit);
    auto it = std::find_if(m.groups.begin(), m.groups.end(), [&](const FieldGroup& g) { return g.id == group; });
    if (it == m.groups.end()) return SOC_E_NOT_FOUND;
    // Any entry of the group, installed or not, keeps the group alive.
    for (const auto& e : m.entries)
        if (e.group == group) return SOC_E_BUSY;
    m.groups.erase(it);
    return SOC_E_NONE;
}

int bcm_field_entry_create(int unit, bcm_field_group_t group, bcm_field_entry_t* entry) {
    SDK_ENTER(unit);
    SDK_NONNULL(entry);
    if (std::none_of(m.groups.begin(), m.groups.end(), [&](const FieldGroup& g) { return g.id == group; }))
        return SOC_E_NOT_FOUND;
    // Each group holds at most BCM_FIELD_GROUP_ENTRIES entries.
    if (std::count_if(m.entries.begin(), m.entries.end(), [&](const FieldEntry& e) { return e.group == group; }) >=
        BCM_FIELD_GROUP_ENTRIES)
        return SOC_E_RESOURCE;
    FieldEntry e;
    // Entry IDs are not reused until power on.
    e.id = m.next_entry++;
    e.group = group;
    m.entries.push_back(e);
    *entry = e.id;
    return SOC_E_NONE;
}

int bcm_field_entry_destroy(int unit, bcm_field_entry_t entry) {
    SDK_ENTER(unit);
    auto it = std::find_if(m.entries.begin(), m.entries.end(), [&](const FieldEntry& e) { return e.id == entry; });
    if (it == m.entries.end()) return SOC_E_NOT_FOUND;
    m.entries.erase(it);
    return SOC_E_NONE;
}

int bcm_field_entry_install(int unit, bcm_field_entry_t entry) {
    SDK_ENTER(unit);
    FieldEntry* e = find_entry(m, entry);
    if (!e) return SOC_E_NOT_FOUND;
    // Changes to qualifiers or actions take effect at once, even on an installed entry, because
    // forwarding reads the entry directly.
    e->installed = true;
    return SOC_E_NONE;
}

int bcm_field_entry_remove(int unit, bcm_field_entry_t entry) {
    SDK_ENTER(unit);
    FieldEntry* e = find_entry(m, entry);
    if (!e) return SOC_E_NOT_FOUND;
    e->installed = false;
    return SOC_E_NONE;
}

int bcm_field_entry_prio_set(int unit, bcm_field_entry_t entry, int prio) {
    SDK_ENTER(unit);
    FieldEntry* e = find_entry(m, entry);
    if (!e) return SOC_E_NOT_FOUND;
    e->prio = prio;
    return SOC_E_NONE;
}

int bcm_field_entry_prio_get(int unit, bcm_field_entry_t entry, int* prio) {
    SDK_ENTER(unit);
    SDK_NONNULL(prio);
    FieldEntry* e = find_entry(m, entry);
    if (!e) return SOC_E_NOT_FOUND;
    *prio = e->prio;
    return SOC_E_NONE;
}

int bcm_field_action_add(int unit, bcm_field_entry_t entry, bcm_field_action_t action,
                         std::uint32_t param0, std::uint32_t param1) {
    SDK_ENTER(unit);
    FieldEntry* e = find_entry(m, entry);
    if (!e) return SOC_E_NOT_FOUND;
    switch (action) {
    case bcmFieldActionPrioPktNew:
    case bcmFieldActionCopyToCpu:
    case bcmFieldActionDrop:
    case bcmFieldActionGpCopyToCpu: break;
    case bcmFieldActionCosQCpuNew:
        if (param0 >= std::uint32_t(BCM_RX_COS)) return SOC_E_PARAM;
        break;
    default: return SOC_E_UNAVAIL;
    }
    // Each action type appears once per entry; a second add of the same type returns SOC_E_EXISTS.
    for (const auto& a : e->actions)
        if (a[0] == std::uint32_t(action)) return SOC_E_EXISTS;
    e->actions.push_back({std::uint32_t(action), param0, param1});
    return SOC_E_NONE;
}

int bcm_field_action_delete(int unit, bcm_field_entry_t entry, bcm_field_action_t action,
                            std::uint32_t, std::uint32_t) {
    SDK_ENTER(unit);
    FieldEntry* e = find_entry(m, entry);
    if (!e) return SOC_E_NOT_FOUND;
    auto it = std::find_if(e->actions.begin(), e->actions.end(),
                           [&](const auto& a) { return a[0] == std::uint32_t(action); });
    if (it == e->actions.end()) return SOC_E_NOT_FOUND;
    e->actions.erase(it);
    return SOC_E_NONE;
}

int bcm_field_entry_reinstall(int unit, bcm_field_entry_t entry) {
    SDK_ENTER(unit);
    FieldEntry* e = find_entry(m, entry);
    if (!e) return SOC_E_NOT_FOUND;
    // Only checks that the entry is installed; its current contents already take effect.
    if (!e->installed) return SOC_E_PARAM;
    return SOC_E_NONE;
}

namespace {
// One qualifier, entered as SDK_ENTER under the name of the public call.
int qualify(const char* name, int unit, bcm_field_entry_t entry, bcm_field_qualify_t q,
            std::uint64_t data, std::uint64_t mask) {
    Model& m = M();
    std::lock_guard g(m.lock);
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (int rv = enter(m, name)) return rv;
    FieldEntry* e = find_entry(m, entry);
    if (!e) return SOC_E_NOT_FOUND;
    // One qualifier per type: qualifying again replaces the data and mask.
    auto it = std::find_if(e->quals.begin(), e->quals.end(), [&](const Qual& x) { return x.q == q; });
    if (it != e->quals.end()) *it = {q, data, mask};
    else e->quals.push_back({q, data, mask});
    return SOC_E_NONE;
}
}  // namespace

int bcm_field_qualify_InPorts(int unit, bcm_field_entry_t entry, bcm_pbmp_t data, bcm_pbmp_t mask) {
    return qualify(__func__, unit, entry, bcmFieldQualifyInPorts, data.pbits[0], mask.pbits[0]);
}
int bcm_field_qualify_SrcMac(int unit, bcm_field_entry_t entry, const bcm_mac_t data, const bcm_mac_t mask) {
    if (!data || !mask) return SOC_E_PARAM;
    return qualify(__func__, unit, entry, bcmFieldQualifySrcMac, mac_num(data), mac_num(mask));
}
int bcm_field_qualify_DstMac(int unit, bcm_field_entry_t entry, const bcm_mac_t data, const bcm_mac_t mask) {
    if (!data || !mask) return SOC_E_PARAM;
    return qualify(__func__, unit, entry, bcmFieldQualifyDstMac, mac_num(data), mac_num(mask));
}
int bcm_field_qualify_SrcIp(int unit, bcm_field_entry_t entry, bcm_ip_t data, bcm_ip_t mask) {
    return qualify(__func__, unit, entry, bcmFieldQualifySrcIp, data, mask);
}
int bcm_field_qualify_DstIp(int unit, bcm_field_entry_t entry, bcm_ip_t data, bcm_ip_t mask) {
    return qualify(__func__, unit, entry, bcmFieldQualifyDstIp, data, mask);
}
int bcm_field_qualify_L4SrcPort(int unit, bcm_field_entry_t entry, bcm_l4_port_t data, bcm_l4_port_t mask) {
    // Ports are stored as 16-bit values, so a mask of -1 becomes 0xFFFF.
    return qualify(__func__, unit, entry, bcmFieldQualifyL4SrcPort, std::uint16_t(data), std::uint16_t(mask));
}
int bcm_field_qualify_L4DstPort(int unit, bcm_field_entry_t entry, bcm_l4_port_t data, bcm_l4_port_t mask) {
    return qualify(__func__, unit, entry, bcmFieldQualifyL4DstPort, std::uint16_t(data), std::uint16_t(mask));
}
int bcm_field_qualify_EtherType(int unit, bcm_field_entry_t entry, std::uint16_t data, std::uint16_t mask) {
    return qualify(__func__, unit, entry, bcmFieldQualifyEtherType, data, mask);
}
int bcm_field_qualify_IpProtocol(int unit, bcm_field_entry_t entry, std::uint8_t data, std::uint8_t mask) {
    return qualify(__func__, unit, entry, bcmFieldQualifyIpProtocol, data, mask);
}
int bcm_field_qualify_DSCP(int unit, bcm_field_entry_t entry, std::uint8_t data, std::uint8_t mask) {
    return qualify(__func__, unit, entry, bcmFieldQualifyDSCP, data, mask);
}
int bcm_field_qualify_Tos(int unit, bcm_field_entry_t entry, std::uint8_t data, std::uint8_t mask) {
    return qualify(__func__, unit, entry, bcmFieldQualifyTos, data, mask);
}
int bcm_field_qualify_OuterVlanId(int unit, bcm_field_entry_t entry, bcm_vlan_t data, bcm_vlan_t mask) {
    // Only the 12 VID bits of the data and mask are kept.
    return qualify(__func__, unit, entry, bcmFieldQualifyOuterVlanId, data & 0x0FFF, mask & 0x0FFF);
}

void bcm_policer_config_t_init(bcm_policer_config_t* config) { std::memset(config, 0, sizeof *config); }

int bcm_policer_create(int unit, bcm_policer_config_t* config, bcm_policer_t* policer_id) {
    SDK_ENTER(unit);
    SDK_NONNULL(config, policer_id);
    *policer_id = m.next_policer++;
    m.policers[*policer_id] = Policer{*config, {}};
    return SOC_E_NONE;
}

int bcm_policer_destroy(int unit, bcm_policer_t policer_id) {
    SDK_ENTER(unit);
    // Entries keep a destroyed ID, and field_eval then treats them as having no policer.
    return m.policers.erase(policer_id) ? SOC_E_NONE : SOC_E_NOT_FOUND;
}

int bcm_field_entry_policer_attach(int unit, bcm_field_entry_t entry, int level, bcm_policer_t policer_id) {
    SDK_ENTER(unit);
    FieldEntry* e = find_entry(m, entry);
    if (!e) return SOC_E_NOT_FOUND;
    // Only level 0 exists, and attaching again replaces the entry's policer.
    if (level != 0) return SOC_E_PARAM;
    if (!m.policers.count(policer_id)) return SOC_E_NOT_FOUND;
    e->policer = policer_id;
    return SOC_E_NONE;
}

// ---- Storm control ----

int bcm_rate_bcast_set(int unit, int pps, int flags, bcm_port_t port) { return rate_set(unit, 0, pps, flags, port, __func__); }
int bcm_rate_bcast_get(int unit, int* pps, int* flags, bcm_port_t port) { return rate_get(unit, 0, pps, flags, port, __func__); }
int bcm_rate_mcast_set(int unit, int pps, int flags, bcm_port_t port) { return rate_set(unit, 1, pps, flags, port, __func__); }
int bcm_rate_mcast_get(int unit, int* pps, int* flags, bcm_port_t port) { return rate_get(unit, 1, pps, flags, port, __func__); }
int bcm_rate_dlfbc_set(int unit, int pps, int flags, bcm_port_t port) { return rate_set(unit, 2, pps, flags, port, __func__); }
int bcm_rate_dlfbc_get(int unit, int* pps, int* flags, bcm_port_t port) { return rate_get(unit, 2, pps, flags, port, __func__); }

// ---- CoS queues ----

int bcm_cosq_init(int unit) {
    SDK_ENTER(unit);
    m.cosq = 8;
    return SOC_E_NONE;
}

int bcm_cosq_config_set(int unit, int numq) {
    SDK_ENTER(unit);
    // Stored only; forwarding does not read it.
    if (numq < 1 || numq > 8) return SOC_E_PARAM;
    m.cosq = numq;
    return SOC_E_NONE;
}

int bcm_cosq_config_get(int unit, int* numq) {
    SDK_ENTER(unit);
    SDK_NONNULL(numq);
    *numq = m.cosq;
    return SOC_E_NONE;
}

// ---- Mirroring ----

int bcm_mirror_init(int unit) {
    SDK_ENTER(unit);
    // Clears the destination and every port's mirror flags, but keeps the mode.
    m.mirror_dest = -1;
    for (auto& p : m.port) p.mirror_in = p.mirror_out = false;
    return SOC_E_NONE;
}

int bcm_mirror_mode_set(int unit, int mode) {
    SDK_ENTER(unit);
    if (mode < BCM_MIRROR_DISABLE || mode > BCM_MIRROR_L2) return SOC_E_PARAM;
    m.mirror_mode = mode;
    return SOC_E_NONE;
}

int bcm_mirror_mode_get(int unit, int* mode) {
    SDK_ENTER(unit);
    SDK_NONNULL(mode);
    *mode = m.mirror_mode;
    return SOC_E_NONE;
}

int bcm_mirror_port_set(int unit, bcm_port_t port, bcm_module_t, bcm_port_t dest_port, std::uint32_t flags) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    SDK_PORT(dest_port);
    // One destination serves every port, so setting it for one port redirects the others' mirrored
    // frames too. Flags only add; clearing goes through bcm_mirror_ingress_set or
    // bcm_mirror_egress_set.
    m.mirror_dest = dest_port;
    if (flags & BCM_MIRROR_PORT_INGRESS) m.port[port].mirror_in = true;
    if (flags & BCM_MIRROR_PORT_EGRESS) m.port[port].mirror_out = true;
    return SOC_E_NONE;
}

PORT_FIELD_SET(bcm_mirror_ingress_set, int, mirror_in)
PORT_FIELD_SET(bcm_mirror_egress_set, int, mirror_out)
PORT_FIELD_GET(bcm_mirror_ingress_get, int, mirror_in)
PORT_FIELD_GET(bcm_mirror_egress_get, int, mirror_out)

// ---- Trunks ----

void bcm_trunk_chip_info_t_init(bcm_trunk_chip_info_t* info) { std::memset(info, 0, sizeof *info); }

void bcm_trunk_add_info_t_init(bcm_trunk_add_info_t* info) {
    std::memset(info, 0, sizeof *info);
    info->dlf_index = info->mc_index = info->ipmc_index = -1;
}

int bcm_trunk_init(int unit) {
    SDK_ENTER(unit);
    for (auto& t : m.trunk) t = Trunk{};
    return SOC_E_NONE;
}

int bcm_trunk_chip_info_get(int unit, bcm_trunk_chip_info_t* info) {
    SDK_ENTER(unit);
    SDK_NONNULL(info);
    info->trunk_group_count = int(m.trunk.size());
    info->trunk_id_min = 0;
    info->trunk_id_max = int(m.trunk.size()) - 1;
    info->trunk_ports_max = BCM_TRUNK_MAX_PORTCNT;
    return SOC_E_NONE;
}

int bcm_trunk_create_id(int unit, bcm_trunk_t tid) {
    SDK_ENTER(unit);
    if (tid < 0 || tid >= int(m.trunk.size())) return SOC_E_BADID;
    if (m.trunk[tid].created) return SOC_E_EXISTS;
    // A new trunk has no members, so trunk_pick gives -1 until bcm_trunk_set fills it.
    m.trunk[tid] = Trunk{};
    m.trunk[tid].created = true;
    bcm_trunk_add_info_t_init(&m.trunk[tid].info);
    return SOC_E_NONE;
}

int bcm_trunk_destroy(int unit, bcm_trunk_t tid) {
    SDK_ENTER(unit);
    if (tid < 0 || tid >= int(m.trunk.size())) return SOC_E_BADID;
    if (!m.trunk[tid].created) return SOC_E_NOT_FOUND;
    m.trunk[tid] = Trunk{};
    return SOC_E_NONE;
}

int bcm_trunk_set(int unit, bcm_trunk_t tid, bcm_trunk_add_info_t* info) {
    SDK_ENTER(unit);
    SDK_NONNULL(info);
    if (tid < 0 || tid >= int(m.trunk.size())) return SOC_E_BADID;
    if (!m.trunk[tid].created) return SOC_E_NOT_FOUND;
    if (info->num_ports < 0 || info->num_ports > BCM_TRUNK_MAX_PORTCNT) return SOC_E_PARAM;
    if (info->psc < BCM_TRUNK_PSC_SRCMAC || info->psc > BCM_TRUNK_PSC_SRCDSTIP) return SOC_E_PARAM;
    // Every member is checked before anything is stored, so a rejected call leaves the trunk as it
    // was. The CPU port and ports of another trunk are refused.
    for (int i = 0; i < info->num_ports; ++i) {
        if (!port_ok(info->tp[i]) || info->tp[i] == kCpu) return SOC_E_PORT;
        int other = trunk_of(m, info->tp[i]);
        if (other >= 0 && other != tid) return SOC_E_CONFIG;
    }
    m.trunk[tid].info = *info;
    return SOC_E_NONE;
}

int bcm_trunk_get(int unit, bcm_trunk_t tid, bcm_trunk_add_info_t* info) {
    SDK_ENTER(unit);
    SDK_NONNULL(info);
    if (tid < 0 || tid >= int(m.trunk.size())) return SOC_E_BADID;
    if (!m.trunk[tid].created) return SOC_E_NOT_FOUND;
    *info = m.trunk[tid].info;
    return SOC_E_NONE;
}

// ---- Statistics ----

int bcm_stat_init(int unit) {
    SDK_ENTER(unit);
    return SOC_E_NONE;
}

int bcm_stat_sync(int unit) {
    SDK_ENTER(unit);
    return SOC_E_NONE;
}

int bcm_stat_clear(int unit, bcm_port_t port) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    m.port[port].ctr.fill(0);
    // The report baseline is cleared too, so the next report's change equals the counts.
    m.port[port].shown.fill(0);
    return SOC_E_NONE;
}

int bcm_stat_get(int unit, bcm_port_t port, bcm_stat_val_t type, std::uint64_t* value) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    SDK_NONNULL(value);
    if (type < 0 || type >= snmpValCount) return SOC_E_PARAM;
    *value = m.port[port].ctr[type];
    return SOC_E_NONE;
}

// Keeps only the low 32 bits of the counter.
int bcm_stat_get32(int unit, bcm_port_t port, bcm_stat_val_t type, std::uint32_t* value) {
    SDK_ENTER(unit);
    SDK_PORT(port);
    SDK_NONNULL(value);
    if (type < 0 || type >= snmpValCount) return SOC_E_PARAM;
    *value = std::uint32_t(m.port[port].ctr[type]);
    return SOC_E_NONE;
}

// ---- Packets ----

int bcm_pkt_alloc(int unit, int size, std::uint32_t flags, bcm_pkt_t** pkt) {
    SDK_ENTER(unit);
    SDK_NONNULL(pkt);
    // Allocates one zeroed data block of size bytes; bcm_pkt_free releases both the block and the
    // packet.
    if (size <= 0 || size > 16384) return SOC_E_PARAM;
    auto* p = new (std::nothrow) bcm_pkt_t{};
    auto* data = new (std::nothrow) std::uint8_t[std::size_t(size)]();
    if (!p || !data) {
        delete p;
        delete[] data;
        return SOC_E_MEMORY;
    }
    p->_pkt_data = {data, size};
    p->pkt_data = &p->_pkt_data;
    p->blk_count = 1;
    p->unit = unit;
    p->flags = flags;
    p->pkt_len = p->tot_len = size;
    *pkt = p;
    return SOC_E_NONE;
}

int bcm_pkt_free(int unit, bcm_pkt_t* pkt) {
    SDK_ENTER(unit);
    SDK_NONNULL(pkt);
    delete[] pkt->_pkt_data.data;
    delete pkt;
    return SOC_E_NONE;
}

int bcm_tx(int unit, bcm_pkt_t* pkt, void*) {
    SDK_ENTER(unit);
    SDK_NONNULL(pkt);
    if (!pkt->pkt_data || pkt->blk_count < 1) return SOC_E_PARAM;
    Bytes frame;
    // Blocks are joined in order and empty or null blocks are skipped; fewer than 14 bytes in all
    // is rejected.
    for (int b = 0; b < pkt->blk_count; ++b)
        if (pkt->pkt_data[b].data && pkt->pkt_data[b].len > 0)
            frame.insert(frame.end(), pkt->pkt_data[b].data, pkt->pkt_data[b].data + pkt->pkt_data[b].len);
    if (frame.size() < 14) return SOC_E_PARAM;
    std::vector<Out> outs;
    // With no front port in tx_pbmp after the CPU bit is removed, the frame is switched as if the
    // CPU port had received it. Otherwise it goes straight to the listed ports, past the VLAN and
    // L2 lookups but through their egress rate and counters.
    std::uint32_t ports = pkt->tx_pbmp.pbits[0] & kAllPorts & ~1u;
    std::uint16_t vtag_tci = get_be16(pkt->_vtag + 2);
    if (!ports) {
        Ingress in{kCpu, true, bcm_vlan_t(vtag_tci & 0x0FFF)};
        Frame f = parse(frame.data(), frame.size(), 0x8100);
        Bytes tagged;
        // An untagged frame flagged NO_VTAG gets the _vtag TCI as its tag before switching, if
        // that TCI has a VID. Otherwise forward gives an untagged frame the _vtag VID or the CPU
        // port's PVID.
        if (!f.tagged && (pkt->flags & BCM_PKT_F_NO_VTAG) && in.cpu_vid) {
            tagged = egress_bytes(f, true, 0x8100, vtag_tci);
            forward(m, in, tagged.data(), tagged.size(), outs);
        } else {
            forward(m, in, frame.data(), frame.size(), outs);
        }
    } else {
        double now = m.now();
        Frame f = parse(frame.data(), frame.size(), 0x8100);
        bool insert = !f.tagged && (pkt->flags & BCM_PKT_F_NO_VTAG) && (vtag_tci & 0x0FFF);
        for (int p = 1; p < kPorts; ++p) {
            // Ports that are down or disabled are skipped silently.
            if (!(ports >> p & 1) || !m.port[p].link || !m.port[p].enable) continue;
            bool untagged = pkt->tx_upbmp.pbits[0] >> p & 1;
            Bytes out;
            // A tagged frame keeps its TCI under the port's TPID unless the port is in tx_upbmp.
            // An untagged frame gets the _vtag tag only under NO_VTAG with a nonzero VID.
            if (f.tagged) out = untagged ? egress_bytes(f, false, 0, 0) : egress_bytes(f, true, m.port[p].tpid, f.tci);
            else if (insert && !untagged) out = egress_bytes(f, true, m.port[p].tpid, vtag_tci);
            else out = egress_bytes(f, false, 0, 0);
            emit_port(m, outs, p, std::move(out), now);
        }
    }
    // Frames leave only after the lock is released, because deliver takes it itself.
    lk.unlock();
    deliver(outs);
    return SOC_E_NONE;
}

void bcm_rx_cfg_init(bcm_rx_cfg_t* cfg) { std::memset(cfg, 0, sizeof *cfg); }

// Fails while already running. A null cfg zeroes the configuration, and a global_pps of 0 means no
// limit, because Bucket::take passes everything at rate 0.
int bcm_rx_start(int unit, bcm_rx_cfg_t* cfg) {
    SDK_ENTER(unit);
    if (m.rx_running) return SOC_E_BUSY;
    if (cfg) m.rx_cfg = *cfg;
    else bcm_rx_cfg_init(&m.rx_cfg);
    // With fresh buckets, the first packets after a start pass up to the burst.
    m.rx_bucket = Bucket{};
    m.cos_bucket.fill(Bucket{});
    m.rx_running = true;
    lk.unlock();
    start_workers();
    return SOC_E_NONE;
}

namespace {

// One CPU queue's rate or burst, or every queue's (BCM_RX_COS_ALL).
int cos_set(int unit, int cos, int value, std::array<int, BCM_RX_COS> Model::*field) {
    Model& m = M();
    std::lock_guard lk(m.lock);
    if (!unit_ok(unit)) return SOC_E_UNIT;
    // BCM_RX_COS_ALL sets every queue, and each queue touched gets a fresh bucket.
    if ((cos < 0 || cos >= BCM_RX_COS) && cos != BCM_RX_COS_ALL) return SOC_E_PARAM;
    if (value < 0) return SOC_E_PARAM;
    for (int c = 0; c < BCM_RX_COS; ++c)
        if (cos == BCM_RX_COS_ALL || c == cos) {
            (m.*field)[c] = value;
            m.cos_bucket[c] = Bucket{};
        }
    return SOC_E_NONE;
}

int cos_get(int unit, int cos, int* value, std::array<int, BCM_RX_COS> Model::*field) {
    Model& m = M();
    std::lock_guard lk(m.lock);
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (cos < 0 || cos >= BCM_RX_COS || !value) return SOC_E_PARAM;
    *value = (m.*field)[cos];
    return SOC_E_NONE;
}

}  // namespace

int bcm_rx_cos_rate_set(int unit, int cos, int pps) { return cos_set(unit, cos, pps, &Model::cos_pps); }
int bcm_rx_cos_rate_get(int unit, int cos, int* pps) { return cos_get(unit, cos, pps, &Model::cos_pps); }
int bcm_rx_cos_burst_set(int unit, int cos, int burst) { return cos_set(unit, cos, burst, &Model::cos_burst); }
int bcm_rx_cos_burst_get(int unit, int cos, int* burst) { return cos_get(unit, cos, burst, &Model::cos_burst); }

int bcm_rx_stop(int unit, bcm_rx_cfg_t* cfg) {
    SDK_ENTER(unit);
    // Packets already queued are dropped by the receive thread, which checks rx_running when it
    // takes them.
    if (cfg) *cfg = m.rx_cfg;
    m.rx_running = false;
    return SOC_E_NONE;
}

int bcm_rx_channels_running(int unit, std::uint32_t* channels) {
    SDK_ENTER(unit);
    SDK_NONNULL(channels);
    *channels = 0;
    // Bit c is set for each channel with chains configured, and only while receive runs.
    if (m.rx_running)
        for (int c = 0; c < BCM_RX_CHANNELS; ++c)
            if (m.rx_cfg.chan_cfg[c].chains > 0) *channels |= 1u << c;
    return SOC_E_NONE;
}

int bcm_rx_active(int unit) {
    if (!unit_ok(unit)) return 0;
    std::lock_guard g(M().lock);
    return M().rx_running;
}

int bcm_rx_register(int unit, const char* name, bcm_rx_cb_f callback, std::uint8_t priority,
                    void* cookie, std::uint32_t flags) {
    SDK_ENTER(unit);
    SDK_NONNULL(callback);
    for (const auto& c : m.rx_cbs)
        if (c.cb == callback && c.pri == priority) return SOC_E_EXISTS;
    RxCallback c{name ? name : "", callback, priority, cookie, flags};
    // Inserted before the first lower priority, so higher priorities run first and equal ones run
    // in registration order.
    auto at = std::find_if(m.rx_cbs.begin(), m.rx_cbs.end(), [&](const RxCallback& o) { return o.pri < priority; });
    m.rx_cbs.insert(at, c);
    return SOC_E_NONE;
}

int bcm_rx_unregister(int unit, bcm_rx_cb_f callback, std::uint8_t priority) {
    SDK_ENTER(unit);
    auto it = std::find_if(m.rx_cbs.begin(), m.rx_cbs.end(),
                           [&](const RxCallback& c) { return c.cb == callback && c.pri == priority; });
    if (it == m.rx_cbs.end()) return SOC_E_NOT_FOUND;
    m.rx_cbs.erase(it);
    return SOC_E_NONE;
}

// ---- Kernel network interfaces and filters ----

void bcm_knet_netif_t_init(bcm_knet_netif_t* netif) { std::memset(netif, 0, sizeof *netif); }
void bcm_knet_filter_t_init(bcm_knet_filter_t* filter) { std::memset(filter, 0, sizeof *filter); }

int bcm_knet_netif_create(int unit, bcm_knet_netif_t* netif) {
    SDK_ENTER(unit);
    SDK_NONNULL(netif);
    if (netif->type != BCM_KNET_NETIF_T_TX_CPU_INGRESS && netif->type != BCM_KNET_NETIF_T_TX_LOCAL_PORT)
        return SOC_E_PARAM;
    // An empty name becomes bcm followed by the new ID; the name and the ID are both written back
    // to the caller's struct.
    if (!netif->name[0]) std::snprintf(netif->name, sizeof netif->name, "bcm%d", m.next_netif);
    netif->id = m.next_netif++;
    m.netifs.push_back(*netif);
    return SOC_E_NONE;
}

int bcm_knet_netif_destroy(int unit, int netif_id) {
    SDK_ENTER(unit);
    auto it = std::find_if(m.netifs.begin(), m.netifs.end(), [&](const bcm_knet_netif_t& n) { return n.id == netif_id; });
    if (it == m.netifs.end()) return SOC_E_NOT_FOUND;
    m.netifs.erase(it);
    return SOC_E_NONE;
}

int bcm_knet_filter_create(int unit, bcm_knet_filter_t* filter) {
    SDK_ENTER(unit);
    SDK_NONNULL(filter);
    if (filter->type != BCM_KNET_FILTER_T_RX_PKT || filter->raw_size < 0 ||
        filter->raw_size > BCM_KNET_FILTER_SIZE_MAX)
        return SOC_E_PARAM;
    // A netif destination must exist when the filter is created, and the check is not repeated
    // later.
    if (filter->dest_type == BCM_KNET_DEST_T_NETIF &&
        std::none_of(m.netifs.begin(), m.netifs.end(), [&](const bcm_knet_netif_t& n) { return n.id == filter->dest_id; }))
        return SOC_E_PARAM;
    filter->id = m.next_filter++;
    m.filters.push_back({*filter});
    return SOC_E_NONE;
}

int bcm_knet_filter_destroy(int unit, int filter_id) {
    SDK_ENTER(unit);
    auto it = std::find_if(m.filters.begin(), m.filters.end(), [&](const Filter& f) { return f.f.id == filter_id; });
    if (it == m.filters.end()) return SOC_E_NOT_FOUND;
    m.filters.erase(it);
    return SOC_E_NONE;
}

// ---- DMA and PHY internals ----

int soc_dma_rom_tx_abort(int unit) {
    SDK_ENTER(unit);
    return SOC_E_NONE;
}

int soc_dma_abort_channel_total(int unit, int channel) {
    SDK_ENTER(unit);
    if (channel < 0 || channel >= BCM_RX_CHANNELS) return SOC_E_PARAM;
    // Nothing is queued in the model, so the queue is empty after the walk.
    return 0;
}

bool soc_port_valid(int unit, bcm_port_t port) { return unit_ok(unit) && port_ok(port); }

namespace {
int ext_phy_write(int unit, std::uint32_t phy_addr, std::uint8_t reg, std::uint16_t value) {
    Model& m = M();
    std::lock_guard g(m.lock);
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (int rv = enter(m, "soc_ext_phy_write")) return rv;
    // The port is the bus address minus 0x40, matching g_phys below; other addresses give
    // SOC_E_PARAM.
    int port = int(phy_addr) - 0x40;
    if (!port_ok(port)) return SOC_E_PARAM;
    m.port[port].phy_regs[reg] = value;
    return SOC_E_NONE;
}

// Ports 9-24 sit behind external quad PHYs; the bus address is 0x40 + port.
std::array<soc_phy_ctrl_t, kPorts> g_phys = [] {
    std::array<soc_phy_ctrl_t, kPorts> a{};
    // Ports without an entry have a null write hook, and soc_ext_phy_ctrl returns null for them.
    for (int p = 9; p <= 24; ++p) a[p] = {ext_phy_write, std::uint32_t(0x40 + p)};
    return a;
}();
}  // namespace

const soc_phy_ctrl_t* soc_ext_phy_ctrl(int unit, bcm_port_t port) {
    if (!soc_port_valid(unit, port) || !g_phys[port].write) return nullptr;
    return &g_phys[port];
}

// ---- The other side: cables, clock, faults, frames ----

void soc_sim_link_set(int port, bool up, int speed, int duplex) {
    if (!port_ok(port)) return;
    {
        std::lock_guard g(M().lock);
        Port& p = M().port[port];
        // Speed and duplex change only when the link comes up. The thread then reports the change,
        // and a link going down flushes the port's dynamic L2 entries.
        p.link = up;
        if (up) {
            p.speed = speed;
            p.duplex = duplex;
        }
    }
    start_workers();
    wake_linkscan();
}

bool soc_sim_link_get(int port) {
    if (!port_ok(port)) return false;
    std::lock_guard g(M().lock);
    return M().port[port].link;
}

int soc_sim_counter_set(int port, int id, std::uint64_t value) {
    if (!port_ok(port)) return SOC_E_PORT;
    if (id < 0 || id >= snmpValCount) return SOC_E_PARAM;
    std::lock_guard g(M().lock);
    M().port[port].ctr[id] = value;
    return SOC_E_NONE;
}

// nth counts calls from now, so 1 fails the next call; 0 or less removes the pending fault.
void soc_sim_fail(const std::string& call, int code, int nth) {
    std::lock_guard g(M().lock);
    if (nth <= 0) M().fails.erase(call);
    else M().fails[call] = {code, nth};
}

std::uint64_t soc_sim_calls(const std::string& call) {
    std::lock_guard g(M().lock);
    auto it = M().calls.find(call);
    return it == M().calls.end() ? 0 : it->second;
}

double soc_sim_now() {
    std::lock_guard g(M().lock);
    return M().now();
}

void soc_sim_clock_freeze() {
    std::lock_guard g(M().lock);
    Model& m = M();
    if (m.frozen) return;
    m.frozen_at = m.now();
    m.frozen = true;
}

void soc_sim_clock_run() {
    std::lock_guard g(M().lock);
    Model& m = M();
    if (!m.frozen) return;
    // The offset makes time resume from the frozen instant: frozen at 100 with the monotonic clock
    // at 50 gives an offset of 50.
    m.offset = m.frozen_at - mono();
    m.frozen = false;
}

void soc_sim_clock_advance(double seconds) {
    std::lock_guard g(M().lock);
    Model& m = M();
    if (seconds < 0) return;
    // Moves model time forward only; aging and every rate bucket see the jump at their next use.
    if (m.frozen) m.frozen_at += seconds;
    else m.offset += seconds;
}

void soc_sim_rxlimit(int pps, int burst) {
    std::lock_guard g(M().lock);
    // A negative pps hands control back to the rate from bcm_rx_start, and the global bucket
    // restarts either way.
    M().rx_override_pps = pps;
    M().rx_override_burst = burst;
    M().rx_bucket = Bucket{};
}

int soc_sim_reflect(int port, bool on) {
    // The CPU port cannot be reflected, and one port may be both reflected and patched.
    if (!port_ok(port) || port == kCpu) return SOC_E_PORT;
    std::lock_guard g(M().lock);
    M().reflect[port] = on;
    start_workers();
    return SOC_E_NONE;
}

int soc_sim_patch(int a, int b) {
    if (!port_ok(a) || a == kCpu || (b >= 0 && (!port_ok(b) || b == kCpu || b == a))) return SOC_E_PORT;
    std::lock_guard g(M().lock);
    Model& m = M();
    // Unplugging clears both ends. soc_sim_patch(2, 3) followed by soc_sim_patch(2, 5) leaves port
    // 3 free and cables 2 to 5; a negative b only unplugs a.
    auto unplug = [&](int p) {
        if (m.patch[p] >= 0) m.patch[m.patch[p]] = -1;
        m.patch[p] = -1;
    };
    unplug(a);
    if (b >= 0) {
        unplug(b);
        m.patch[a] = b;
        m.patch[b] = a;
    }
    start_workers();
    return SOC_E_NONE;
}

void soc_sim_port_sink_set(soc_sim_port_sink_t sink) { g_port_sink = sink; }
void soc_sim_kernel_sink_set(soc_sim_kernel_sink_t sink) { g_kernel_sink = sink; }

void soc_sim_ingress(int port, const std::uint8_t* frame, std::size_t len) {
    // Frames for the CPU side enter through soc_sim_cpu_ingress instead.
    if (!port_ok(port) || port == kCpu || !frame) return;
    std::vector<Out> outs;
    {
        std::lock_guard g(M().lock);
        forward(M(), Ingress{port, false}, frame, len, outs);
    }
    deliver(outs);
}

void soc_sim_cpu_ingress(const std::uint8_t* frame, std::size_t len) {
    if (!frame) return;
    std::vector<Out> outs;
    {
        std::lock_guard g(M().lock);
        // Untagged frames take the CPU port's PVID, since no bcm_tx tag is given.
        forward(M(), Ingress{kCpu, true}, frame, len, outs);
    }
    deliver(outs);
}

void soc_sim_shell_record(const std::string& line) {
    std::lock_guard g(M().lock);
    auto& s = M().shell;
    // Keeps the newest 1000 lines.
    if (s.size() >= 1000) s.erase(s.begin());
    s.push_back(line);
}

namespace {
std::string commas(std::uint64_t v) {
    std::string s = std::to_string(v);
    // Inserts commas every three digits from the right, so 1234567 becomes 1,234,567.
    for (int i = int(s.size()) - 3; i > 0; i -= 3) s.insert(std::size_t(i), ",");
    return s;
}
}  // namespace

// Produces four lines: packets and bytes received, then packets and bytes sent. Each shows the
// total, the change since the last report and that change per second of model time. The first
// report shows rate 0, and each report becomes the next one's baseline.
std::string soc_sim_counter_report(int port) {
    if (!port_ok(port)) return "";
    std::lock_guard g(M().lock);
    Model& m = M();
    Port& p = m.port[port];
    const auto& c = p.ctr;
    std::array<std::uint64_t, 4> now_counts = {
        c[snmpIfInUcastPkts] + c[snmpIfInNUcastPkts], c[snmpIfInOctets],
        c[snmpIfOutUcastPkts] + c[snmpIfOutNUcastPkts], c[snmpIfOutOctets]};
    double now = m.now();
    double dt = p.shown_at < 0 ? 0 : now - p.shown_at;
    static constexpr const char* kNames[4] = {"GRPKT", "GRBYT", "GTPKT", "GTBYT"};
    // Port 0 is cpu0 and front ports are numbered from 0, so port 1 is ge0.
    std::string name = port == kCpu ? "cpu0" : "ge" + std::to_string(port - 1);
    std::string out;
    for (int i = 0; i < 4; ++i) {
        std::uint64_t delta = now_counts[i] - p.shown[i];
        std::uint64_t rate = dt > 0 ? std::uint64_t(double(delta) / dt + 0.5) : 0;
        char line[160];
        std::snprintf(line, sizeof line, "%-16s:%22s%22s%16s/s\n", (std::string(kNames[i]) + "." + name).c_str(),
                      commas(now_counts[i]).c_str(), ("+" + commas(delta)).c_str(), commas(rate).c_str());
        out += line;
    }
    p.shown = now_counts;
    p.shown_at = now;
    return out;
}

// An empty table name dumps every section; otherwise only the named section is dumped, and an
// unknown name gives an empty string.
std::string soc_sim_dump(const std::string& table) {
    std::lock_guard g(M().lock);
    Model& m = M();
    std::string out;
    char b[512];
    auto want = [&](const char* t) { return table.empty() || table == t; };
    auto line = [&](const char* fmt, auto... a) {
        std::snprintf(b, sizeof b, fmt, a...);
        out += b;
        out += '\n';
    };
    if (want("ports"))
        for (int i = 0; i < kPorts; ++i) {
            const Port& p = m.port[i];
            line("port %d link=%d enable=%d speed=%d duplex=%d autoneg=%d advert=0x%x pause=%d/%d jam=%d "
                 "learn=0x%x frame_max=%d egress=0x%x discard=%d pvid=%d prio=%d vlan_member=0x%x "
                 "tpid=0x%04x stp=%d rate_in=%u/%u rate_out=%u/%u",
                 i, p.link, p.enable, p.speed, p.duplex, p.autoneg, p.advert, p.pause_tx, p.pause_rx, p.jam,
                 p.learn, p.frame_max, p.egress, p.discard, p.pvid, p.prio, p.vlan_member, p.tpid, p.stp,
                 p.shaper[kIngress].kbps, p.shaper[kIngress].burst, p.shaper[kEgress].kbps, p.shaper[kEgress].burst);
            for (const auto& [r, v] : p.phy_regs) line("phy %d reg=%d value=0x%04x", i, r, v);
        }
    if (want("vlan"))
        for (int v = 1; v < 4096; ++v)
            if (m.vlan[v].exists)
                line("vlan %d pbmp=0x%x ubmp=0x%x flood=%d", v, m.vlan[v].pbmp, m.vlan[v].ubmp, int(m.vlan[v].flood));
    if (want("l2")) {
        line("l2 age=%d", m.age);
        for (const auto& [k, e] : m.l2)
            line("l2 %s vlan=%d port=%d trunk=%d flags=0x%x", mac_text(e.a.mac).c_str(), e.a.vid, e.a.port,
                 e.a.tgid, e.a.flags);
    }
    if (want("cache"))
        for (int i = 0; i < BCM_L2_CACHE_SIZE; ++i)
            if (m.cache_used[i])
                line("cache %d mac=%s mask=%s flags=0x%x%s", i, mac_text(m.cache[i].mac).c_str(),
                     mac_text(m.cache[i].mac_mask).c_str(), m.cache[i].flags,
                     m.cache[i].flags & BCM_L2_CACHE_SETPRI ? (" prio=" + std::to_string(m.cache[i].prio)).c_str()
                                                            : "");
    if (want("mcast")) {
        line("igmp_snooping %d", int(m.igmp_snooping));
        for (const auto& [k, e] : m.mc)
            line("mcast %s vlan=%d pbmp=0x%x ubmp=0x%x", mac_text(e.mac).c_str(), e.vid, e.pbmp, e.ubmp);
    }
    if (want("field")) {
        // The qset prints its second word and then its first as one hex number.
        for (const auto& gr : m.groups) line("group %d pri=%d qset=0x%x%08x", gr.id, gr.pri, gr.qset.w[1], gr.qset.w[0]);
        for (const auto& e : m.entries) {
            std::string q, a;
            for (const auto& x : e.quals) {
                std::snprintf(b, sizeof b, " q%d=0x%llx/0x%llx", int(x.q), (unsigned long long)x.data,
                              (unsigned long long)x.mask);
                q += b;
            }
            for (const auto& x : e.actions) {
                std::snprintf(b, sizeof b, " a%u(%u,%u)", x[0], x[1], x[2]);
                a += b;
            }
            line("entry %d group=%d prio=%d installed=%d policer=%d%s%s", e.id, e.group, e.prio, int(e.installed),
                 e.policer, q.c_str(), a.c_str());
        }
        for (const auto& [id, p] : m.policers)
            line("policer %d mode=%d ckbits=%u/%u pkbits=%u/%u", id, int(p.cfg.mode), p.cfg.ckbits_sec,
                 p.cfg.ckbits_burst, p.cfg.pkbits_sec, p.cfg.pkbits_burst);
    }
    if (want("trunk"))
        for (int t = 0; t < int(m.trunk.size()); ++t) {
            if (!m.trunk[t].created) continue;
            const auto& i = m.trunk[t].info;
            std::string ports;
            for (int k = 0; k < i.num_ports; ++k) ports += (k ? "," : "") + std::to_string(i.tp[k]);
            line("trunk %d psc=%d ports=%s", t, i.psc, ports.c_str());
        }
    if (want("mirror")) {
        std::uint32_t in = 0, eg = 0;
        for (int i = 0; i < kPorts; ++i) {
            in |= std::uint32_t(m.port[i].mirror_in) << i;
            eg |= std::uint32_t(m.port[i].mirror_out) << i;
        }
        line("mirror mode=%d dest=%d ingress=0x%x egress=0x%x", m.mirror_mode, m.mirror_dest, in, eg);
    }
    if (want("control"))
        for (int c = 0; c < bcmSwitch__Count; ++c)
            if (m.control[c]) line("control %d=%d", c, m.control[c]);
    if (want("rate"))
        for (int i = 0; i < kPorts; ++i) {
            const Port& p = m.port[i];
            // Only ports with some storm setting are listed.
            if (p.storm_flags[0] | p.storm_flags[1] | p.storm_flags[2] | p.storm_pps[0] | p.storm_pps[1] | p.storm_pps[2])
                line("rate %d bcast=%d/%d mcast=%d/%d dlf=%d/%d", i, p.storm_pps[0], p.storm_flags[0], p.storm_pps[1],
                     p.storm_flags[1], p.storm_pps[2], p.storm_flags[2]);
        }
    if (want("knet")) {
        for (const auto& n : m.netifs) line("netif %d name=%s type=%d vlan=%d", n.id, n.name, n.type, n.vlan);
        for (const auto& f : m.filters) {
            std::string raw;
            for (int i = 0; i < f.f.raw_size; ++i)
                if (f.f.m_raw_mask[i]) {
                    std::snprintf(b, sizeof b, " %d:%02x/%02x", i, f.f.m_raw_data[i], f.f.m_raw_mask[i]);
                    raw += b;
                }
            line("filter %d \"%s\" prio=%d dest=%d/%d mirror=%d flags=0x%x%s", f.f.id, f.f.desc, f.f.priority,
                 f.f.dest_type, f.f.dest_id, f.f.mirror_type, f.f.flags, raw.c_str());
        }
    }
    if (want("rx")) {
        line("rx running=%d pps=%d burst=%d override=%d/%d cosq=%d", int(m.rx_running), m.rx_cfg.global_pps,
             m.rx_cfg.max_burst, m.rx_override_pps, m.rx_override_burst, m.cosq);
        for (int c = 0; c < BCM_RX_COS; ++c)
            if (m.cos_pps[c] || m.cos_burst[c]) line("rx cos %d pps=%d burst=%d", c, m.cos_pps[c], m.cos_burst[c]);
        for (int i = 0; i < kPorts; ++i)
            if (m.port[i].cpu_dropped) line("rx dropped %d=%llu", i, (unsigned long long)m.port[i].cpu_dropped);
        for (const auto& c : m.rx_cbs) line("rx callback \"%s\" pri=%d flags=0x%x", c.name.c_str(), c.pri, c.flags);
        // The link scan period prints as 0 while scanning is off.
        line("linkscan us=%d handlers=%d", m.linkscan ? m.linkscan_us : 0, int(m.link_handlers.size()));
    }
    if (want("counter"))
        for (int i = 0; i < kPorts; ++i)
            for (int c = 0; c < snmpValCount; ++c)
                if (m.port[i].ctr[c]) line("counter %d %d=%llu", i, c, (unsigned long long)m.port[i].ctr[c]);
    if (want("shell"))
        for (const auto& s : m.shell) line("shell %s", s.c_str());
    if (want("cable"))
        for (int i = 0; i < kPorts; ++i) {
            // Each cable is listed once, from its lower-numbered port.
            if (m.patch[i] > i) line("patch %d %d", i, m.patch[i]);
            if (m.reflect[i]) line("reflect %d", i);
        }
    return out;
}
