// oprig: qelolt with a socket that takes operation calls as lines, so tests
// reach operations no command offers yet. With QEL_OPRIG=PATH set, a stream
// socket at PATH answers each line "NAME ARG..." with "ok [RESULT...]" or
// "error: ...". The operations are the rows of kOps; arguments are numbers
// (decimal or 0x hex), MACs (aa:bb:cc:dd:ee:ff), hex byte strings.
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/olt/cli_olt.h"
#include "onu/core/llid.h"
#include "onu/core/tables.h"
#include "onu/ctc/ctc.h"
#include "platform/host/host.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/shell.h"
#include "switch/acl.h"
#include "switch/cpu_path.h"
#include "switch/dhcp.h"
#include "switch/dhcp_bind.h"
#include "switch/fp.h"
#include "switch/igmp_cfg.h"
#include "switch/igmp_table.h"
#include "switch/iptv.h"
#include "switch/knet.h"
#include "switch/loop.h"
#include "switch/mac.h"
#include "switch/port.h"
#include "switch/qinq.h"
#include "switch/rmon.h"
#include "switch/rstp.h"
#include "switch/storm.h"
#include "switch/swcfg.h"
#include "switch/trunk.h"
#include "switch/vlan.h"
#include "system/syslog.h"

namespace {

// A missing or malformed argument: thrown by the reader, so the operation
// is refused before anything is called with it.
struct ArgError {
    // The reason for the refusal; call() sends it after "error: " and adds the row's usage in
    // parentheses.
    std::string what;
};

// The words of one call. A row checks what only its own code knows by
// setting `bad` before it calls.
struct Args {
    // The words after the operation's name; index 0 is the first argument.
    std::vector<std::string> w;
    // Empty while the arguments are good. If a row sets it, call() answers "error: " with this
    // text and drops whatever the row returned, so a row that sets it should return before it
    // calls anything.
    std::string bad;

    // Throws instead of returning, so a reader used inside a callee's argument list stops the row
    // before the callee runs; call() catches the ArgError.
    [[noreturn]] void fail(std::string why) { throw ArgError{std::move(why)}; }
    const std::string& word(std::size_t k) {
        // call() has already checked the word count against the spec, so this fires only when a
        // row reads past what its spec requires.
        if (k >= w.size()) fail("missing argument " + std::to_string(k + 1));
        return w[k];
    }
    // Parses with strtol base 0: "12" is 12, "0x1F" is 31, and a leading zero means octal, so
    // "010" is 8.
    long i(std::size_t k) {
        const std::string& x = word(k);
        char* end = nullptr;
        // errno is cleared first, so that an ERANGE left over from an earlier call is not taken as
        // this parse overflowing.
        errno = 0;
        long v = std::strtol(x.c_str(), &end, 0);
        // Refuses trailing characters ("12x"), overflow, and an empty word; words split by >> are
        // never empty, but the check keeps the reader whole.
        if (x.empty() || *end || errno == ERANGE) fail("bad number " + x);
        return v;
    }
    // A number that must fit the parameter it is passed as.
    long in(std::size_t k, long lo, long hi) {
        // Parsed as a long first, then bounded, so "-1" read for a u8 is refused rather than
        // wrapped to 255.
        long v = i(k);
        if (v < lo || v > hi) fail("out of range " + w[k]);
        return v;
    }
    // Words outside INT32_MIN to INT32_MAX are refused before the int conversion, which would
    // otherwise truncate them.
    int n(std::size_t k) { return int(in(k, INT32_MIN, INT32_MAX)); }
    // The unsigned readers bound the value to the field's width, so u8 takes 0 to 255, u16 0 to
    // 65535, and u32 0 to 0xFFFFFFFF.
    std::uint8_t u8(std::size_t k) { return std::uint8_t(in(k, 0, 0xFF)); }
    std::uint16_t u16(std::size_t k) { return std::uint16_t(in(k, 0, 0xFFFF)); }
    std::uint32_t u32(std::size_t k) { return std::uint32_t(in(k, 0, 0xFFFFFFFF)); }
    // Returns a pointer into w, which stays valid for as long as this Args lives, that is, for the
    // whole row.
    const char* s(std::size_t k) { return word(k).c_str(); }
    // An absent trailing word gives def; a word that is present must still parse, so
    // "bcm_l2_addr_add ... 7x" is refused, not defaulted.
    long opt(std::size_t k, long def) { return k < w.size() ? i(k) : def; }
    // The port bitmap is given as one 32-bit number and turned into a bitmap by bcm_pbmp.
    bcm_pbmp_t pbmp(std::size_t k) { return bcm_pbmp(u32(k)); }
    // A dotted IPv4 address as a host-order word.
    std::uint32_t ip(std::size_t k) {
        // Zeroed so that a failed parse leaves nothing half-written.
        in_addr a{};
        if (inet_pton(AF_INET, word(k).c_str(), &a) != 1) fail("bad IPv4 address " + w[k]);
        return ntohl(a.s_addr);
    }
    const std::uint8_t* mac(std::size_t k) {
        // A thread_local buffer: the pointer returned stays good only until the same thread's next
        // mac() call, so a row that needs two MACs copies the first one out before it reads the
        // second.
        static thread_local std::uint8_t m[6];
        unsigned b[6];
        // The trailing %c catches extra text: "aa:bb:cc:dd:ee:ff0" scans seven fields and is
        // refused, and only exactly six are taken.
        char tail;
        if (std::sscanf(word(k).c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                        &b[5], &tail) != 6)
            fail("bad MAC " + w[k]);
        // Each field is at most two hex digits, so it fits the byte it is narrowed to.
        for (int x = 0; x < 6; ++x) m[x] = std::uint8_t(b[x]);
        return m;
    }
    std::vector<std::uint8_t> hex(std::size_t k) {
        const std::string& x = word(k);
        // Refuses an odd length or any character that is not a hex digit; the cast keeps isxdigit
        // defined for negative chars.
        if (x.size() % 2 || !std::all_of(x.begin(), x.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            fail("bad hex bytes " + x);
        std::vector<std::uint8_t> out;
        // Each pair of digits becomes one byte, so "0a1B" gives {0x0A, 0x1B}.
        for (std::size_t n = 0; n < x.size(); n += 2) out.push_back(std::uint8_t(std::stoul(x.substr(n, 2), nullptr, 16)));
        return out;
    }
};

// The number of arguments a row's argument list requires: its words but
// the optional ones ([vid]) and the repeated ones (port...).
std::size_t required_args(const char* spec) {
    // Counts words that neither start with '[' nor contain "..."; "unit mac vid port [flags]"
    // gives 4, and "unit tid psc port..." gives 3.
    std::istringstream in(spec);
    std::size_t n = 0;
    // The bool adds 1 for a required word and 0 for any other; an empty spec gives 0.
    for (std::string x; in >> x;) n += x.front() != '[' && x.find("...") == std::string::npos;
    return n;
}

// The most arguments a row takes: its words, or any number after a
// repeated one.
std::size_t most_args(const char* spec) {
    // "unit mac vid port [flags]" gives 5; a repeated word anywhere makes the limit SIZE_MAX, so
    // the count has no upper bound.
    std::istringstream in(spec);
    std::size_t n = 0;
    for (std::string x; in >> x; ++n)
        if (x.find("...") != std::string::npos) return SIZE_MAX;
    return n;
}

// A result code as decimal text; every "R ..." answer starts with it.
std::string rv(int r) { return std::to_string(r); }
std::string dotted(std::uint32_t a) {
    char b[16];
    std::snprintf(b, sizeof b, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    return b;
}
// Lower-case hex with a 0x prefix and no padding, so 0x00000005 prints as "0x5".
std::string hexw(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}
// Two lower-case hex digits per byte, joined by colons: 17 characters plus the terminator.
std::string mac_text(const std::uint8_t* m) {
    char b[18];
    std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

// What a writer puts in a file, its lines joined by '|'.
template <class F>
std::string written(F write) {
    // Runs a writer on an in-memory stream and answers "R text": R is the writer's result, each
    // newline becomes '|', and carriage returns are dropped, so "a\r\nb\r\n" gives "a|b|".
    char* text = nullptr;
    std::size_t len = 0;
    std::FILE* mem = open_memstream(&text, &len);
    // Answers "-1" alone when the memory stream cannot be opened; the writer is never called.
    if (!mem) return "-1";
    int r = write(mem);
    // Closes before text and len are read, because open_memstream only brings them up to date on
    // fflush or fclose.
    std::fclose(mem);
    std::string out(text, len);
    // The buffer was allocated by open_memstream, and the caller has to free it.
    std::free(text);
    std::string joined;
    for (char c : out)
        if (c == '\n') joined += '|';
        else if (c != '\r') joined += c;
    return rv(r) + " " + joined;
}

// One operation: the name a line starts with, the spec its arguments are counted against, and the
// code that reads the words and makes the call.
struct Op {
    const char* name;
    // Space-separated argument words: "[x]" is optional, "x..." repeats. required_args and
    // most_args count from it, and every error quotes it.
    const char* args;
    std::function<std::string(Args&)> run;   // the result words after "ok"
};

// A system operation of integer arguments and an int result.
#define SYS_INT(fn, args, ...) {#fn, args, [](Args& a) { return rv(fn(__VA_ARGS__)); }}
// Trunk member flags: four words, GE 1-4.
#define TRUNK_MEMBERS(fn) \
    {#fn, "n ge1 ge2 ge3 ge4", [](Args& a) { \
         std::uint8_t f[4] = {a.u8(1), a.u8(2), a.u8(3), a.u8(4)}; \
         return rv(fn(a.n(0), f)); }}

// Port attributes set and read with one int.
#define PORT_INT(name) \
    {"bcm_port_" #name "_set", "unit port value", [](Args& a) { return rv(bcm_port_##name##_set(a.n(0), a.n(1), a.n(2))); }}, \
    {"bcm_port_" #name "_get", "unit port", [](Args& a) { int v = 0; int r = bcm_port_##name##_get(a.n(0), a.n(1), &v); return rv(r) + " " + std::to_string(v); }}

// A function-local static, built on first use; C++ makes that first initialization thread-safe, so
// sessions running on several threads share one table.
const std::vector<Op>& ops() {
    static const std::vector<Op> kOps = {
        PORT_INT(enable), PORT_INT(stp), PORT_INT(speed), PORT_INT(duplex), PORT_INT(discard),
        PORT_INT(frame_max), PORT_INT(untagged_priority), PORT_INT(autoneg),
        {"bcm_port_link_status_get", "unit port", [](Args& a) { int v = 0; int r = bcm_port_link_status_get(a.n(0), a.n(1), &v); return rv(r) + " " + std::to_string(v); }},
        {"bcm_port_untagged_vlan_set", "unit port vid", [](Args& a) { return rv(bcm_port_untagged_vlan_set(a.n(0), a.n(1), a.u16(2))); }},
        {"bcm_port_learn_set", "unit port flags", [](Args& a) { return rv(bcm_port_learn_set(a.n(0), a.n(1), a.u32(2))); }},
        {"bcm_port_vlan_member_set", "unit port flags", [](Args& a) { return rv(bcm_port_vlan_member_set(a.n(0), a.n(1), a.u32(2))); }},
        {"bcm_port_egress_set", "unit port pbmp", [](Args& a) { return rv(bcm_port_egress_set(a.n(0), a.n(1), 0, a.pbmp(2))); }},
        {"bcm_vlan_create", "unit vid", [](Args& a) { return rv(bcm_vlan_create(a.n(0), a.u16(1))); }},
        {"bcm_vlan_destroy", "unit vid", [](Args& a) { return rv(bcm_vlan_destroy(a.n(0), a.u16(1))); }},
        {"bcm_vlan_destroy_all", "unit", [](Args& a) { return rv(bcm_vlan_destroy_all(a.n(0))); }},
        {"bcm_vlan_port_add", "unit vid pbmp ubmp", [](Args& a) { return rv(bcm_vlan_port_add(a.n(0), a.u16(1), a.pbmp(2), a.pbmp(3))); }},
        {"bcm_vlan_port_remove", "unit vid pbmp", [](Args& a) { return rv(bcm_vlan_port_remove(a.n(0), a.u16(1), a.pbmp(2))); }},
        {"bcm_vlan_port_get", "unit vid", [](Args& a) {
             // Zeroed so that a failed get prints zero masks; only the first 32-bit word of each
             // bitmap is printed.
             bcm_pbmp_t p{}, u{};
             int r = bcm_vlan_port_get(a.n(0), a.u16(1), &p, &u);
             return rv(r) + " " + hexw(p.pbits[0]) + " " + hexw(u.pbits[0]); }},
        {"bcm_vlan_mcast_flood_set", "unit vid mode", [](Args& a) { return rv(bcm_vlan_mcast_flood_set(a.n(0), a.u16(1), bcm_vlan_mcast_flood_t(a.n(2)))); }},
        {"bcm_l2_age_timer_set", "unit seconds", [](Args& a) { return rv(bcm_l2_age_timer_set(a.n(0), a.n(1))); }},
        {"bcm_l2_addr_add", "unit mac vid port [flags]", [](Args& a) {
             // Set up by bcm_l2_addr_t_init with the MAC and VLAN; the port and flags are set
             // afterwards.
             bcm_l2_addr_t l2;
             bcm_l2_addr_t_init(&l2, a.mac(1), a.u16(2));
             l2.port = a.n(3);
             // With no fifth word the entry is added static.
             l2.flags = std::uint32_t(a.opt(4, BCM_L2_STATIC));
             // An empty string here would become a plain "ok " only if bad were set; this row sets
             // nothing, so its add runs whenever the words parse.
             return a.bad.empty() ? rv(bcm_l2_addr_add(a.n(0), &l2)) : std::string(); }},
        {"bcm_l2_addr_get", "unit mac vid", [](Args& a) {
             // Zeroed so that a failed lookup prints port, trunk and flags as 0.
             bcm_l2_addr_t l2{};
             int r = bcm_l2_addr_get(a.n(0), a.mac(1), a.u16(2), &l2);
             return rv(r) + " port=" + std::to_string(l2.port) + " trunk=" + std::to_string(l2.tgid) + " flags=" + hexw(l2.flags); }},
        {"bcm_l2_addr_delete", "unit mac vid", [](Args& a) { return rv(bcm_l2_addr_delete(a.n(0), a.mac(1), a.u16(2))); }},
        {"bcm_l2_cache_set", "unit index mac flags", [](Args& a) {
             bcm_l2_cache_addr_t c;
             bcm_l2_cache_addr_t_init(&c);
             // Copied out of mac()'s thread-local buffer into the entry.
             std::memcpy(c.mac, a.mac(2), 6);
             // An all-ones mask, so the entry matches the whole address.
             std::memset(c.mac_mask, 0xFF, 6);
             c.flags = a.u32(3);
             // Starts at -1, so the answer shows -1 if the call never reports an index.
             int used = -1;
             int r = bcm_l2_cache_set(a.n(0), a.n(1), &c, &used);
             return rv(r) + " " + std::to_string(used); }},
        {"bcm_l2_cache_delete", "unit index", [](Args& a) { return rv(bcm_l2_cache_delete(a.n(0), a.n(1))); }},
        {"bcm_mcast_join", "unit mac vid port", [](Args& a) {
             // The router ports the join reports, printed as the first word of the bitmap.
             bcm_pbmp_t routers{};
             int r = bcm_mcast_join(a.n(0), a.mac(1), a.u16(2), a.n(3), nullptr, &routers);
             return rv(r) + " " + hexw(routers.pbits[0]); }},
        {"bcm_mcast_port_get", "unit mac vid", [](Args& a) {
             // Zeroed so that a failed get prints 0x0 as the port mask.
             bcm_mcast_addr_t m{};
             int r = bcm_mcast_port_get(a.n(0), a.mac(1), a.u16(2), &m);
             return rv(r) + " " + hexw(m.pbmp.pbits[0]); }},
        {"bcm_mcast_addr_remove", "unit mac vid", [](Args& a) { return rv(bcm_mcast_addr_remove(a.n(0), a.mac(1), a.u16(2))); }},
        {"bcm_igmp_snooping_enable_set", "unit enable", [](Args& a) { return rv(bcm_igmp_snooping_enable_set(a.n(0), a.n(1))); }},
        {"bcm_switch_control_set", "unit control value", [](Args& a) { return rv(bcm_switch_control_set(a.n(0), bcm_switch_control_t(a.n(1)), a.n(2))); }},
        {"bcm_switch_control_get", "unit control", [](Args& a) { int v = 0; int r = bcm_switch_control_get(a.n(0), bcm_switch_control_t(a.n(1)), &v); return rv(r) + " " + std::to_string(v); }},
        {"bcm_rate_bcast_set", "unit pps flags port", [](Args& a) { return rv(bcm_rate_bcast_set(a.n(0), a.n(1), a.n(2), a.n(3))); }},
        {"bcm_rate_mcast_set", "unit pps flags port", [](Args& a) { return rv(bcm_rate_mcast_set(a.n(0), a.n(1), a.n(2), a.n(3))); }},
        {"bcm_rate_dlfbc_set", "unit pps flags port", [](Args& a) { return rv(bcm_rate_dlfbc_set(a.n(0), a.n(1), a.n(2), a.n(3))); }},
        {"bcm_trunk_create_id", "unit tid", [](Args& a) { return rv(bcm_trunk_create_id(a.n(0), a.n(1))); }},
        {"bcm_trunk_destroy", "unit tid", [](Args& a) { return rv(bcm_trunk_destroy(a.n(0), a.n(1))); }},
        {"bcm_trunk_set", "unit tid psc port...", [](Args& a) {
             // Set up by bcm_trunk_add_info_t_init; num_ports counts up from its starting value as
             // each port is added.
             bcm_trunk_add_info_t t;
             bcm_trunk_add_info_t_init(&t);
             t.psc = a.n(2);
             // The ports are words 3 onward; more than BCM_TRUNK_MAX_PORTCNT are refused before
             // any of them is stored, so tp cannot be overrun.
             if (a.w.size() > 3 + std::size_t(BCM_TRUNK_MAX_PORTCNT)) a.fail("too many ports");
             for (std::size_t k = 3; k < a.w.size(); ++k) t.tp[t.num_ports++] = a.n(k);
             return rv(bcm_trunk_set(a.n(0), a.n(1), &t)); }},
        {"bcm_mirror_mode_set", "unit mode", [](Args& a) { return rv(bcm_mirror_mode_set(a.n(0), a.n(1))); }},
        {"bcm_mirror_port_set", "unit port dest flags", [](Args& a) { return rv(bcm_mirror_port_set(a.n(0), a.n(1), -1, a.n(2), a.u32(3))); }},
        {"bcm_mirror_ingress_set", "unit port enable", [](Args& a) { return rv(bcm_mirror_ingress_set(a.n(0), a.n(1), a.n(2))); }},
        {"bcm_mirror_egress_set", "unit port enable", [](Args& a) { return rv(bcm_mirror_egress_set(a.n(0), a.n(1), a.n(2))); }},
        {"bcm_stat_get", "unit port id", [](Args& a) { std::uint64_t v = 0; int r = bcm_stat_get(a.n(0), a.n(1), bcm_stat_val_t(a.n(2)), &v); return rv(r) + " " + std::to_string(v); }},
        {"bcm_stat_clear", "unit port", [](Args& a) { return rv(bcm_stat_clear(a.n(0), a.n(1))); }},
        {"bcm_tx", "unit pbmp upbmp hexframe [vid]", [](Args& a) {
             // All the words are read into locals before the packet is allocated, so a bad word
             // throws before the allocation and no packet is left unfreed.
             const int unit = a.n(0);
             const bcm_pbmp_t pbmp = a.pbmp(1), upbmp = a.pbmp(2);
             std::vector<std::uint8_t> f = a.hex(3);
             const long vid = a.opt(4, 0);
             bcm_pkt_t* p = nullptr;
             // Allocates room for exactly the frame's bytes and asks for the CRC to be appended on
             // send.
             int r = bcm_pkt_alloc(unit, int(f.size()), BCM_TX_CRC_APPEND, &p);
             // A failed allocation answers its negative code alone.
             if (r < 0) return rv(r);
             std::memcpy(p->pkt_data[0].data, f.data(), f.size());
             p->tx_pbmp = pbmp;
             p->tx_upbmp = upbmp;
             // A vid of 0, which is also the value when the word is left out, sends the frame as
             // given; any other vid fills the packet's tag bytes.
             if (vid) {
                 p->flags |= BCM_PKT_F_NO_VTAG;
                 // The tag's first byte is 0x81, and the vid's high and low bytes fill bytes 2 and
                 // 3, so vid 100 gives 00 64 there.
                 p->_vtag[0] = 0x81;
                 p->_vtag[2] = std::uint8_t(vid >> 8);
                 p->_vtag[3] = std::uint8_t(vid);
             }
             r = bcm_tx(unit, p, nullptr);
             // The packet is freed after the send, whatever the send's result.
             bcm_pkt_free(unit, p);
             return rv(r); }},
        {"bcm_knet_netif_create", "unit [name]", [](Args& a) {
             bcm_knet_netif_t n;
             // Set up by bcm_knet_netif_t_init before the type and name are set.
             bcm_knet_netif_t_init(&n);
             n.type = BCM_KNET_NETIF_T_TX_CPU_INGRESS;
             // The name is word 1 when it is given, else empty; snprintf cuts it to fit n.name.
             std::snprintf(n.name, sizeof n.name, "%s", a.w.size() > 1 ? a.w[1].c_str() : "");
             int r = bcm_knet_netif_create(a.n(0), &n);
             // The answer carries the interface id, which is read after the create returns.
             return rv(r) + " " + std::to_string(n.id); }},
        {"bcm_knet_filter_create", "unit priority dest_type dest_id mirror_type offset hexdata", [](Args& a) {
             bcm_knet_filter_t f;
             bcm_knet_filter_t_init(&f);
             f.type = BCM_KNET_FILTER_T_RX_PKT;
             f.priority = a.n(1);
             f.dest_type = a.n(2);
             f.dest_id = a.n(3);
             f.mirror_type = a.n(4);
             f.match_flags = BCM_KNET_FILTER_M_RAW;
             // Read as a plain long and bounded on the next step against the filter's raw size,
             // together with the data length.
             long off = a.i(5);
             std::vector<std::uint8_t> d = a.hex(6);
             // Refuses a negative offset or data that would run past BCM_KNET_FILTER_SIZE_MAX;
             // offset 12 with "0800" sets raw bytes 12 and 13 and a raw size of 14.
             if (off < 0 || off + long(d.size()) > BCM_KNET_FILTER_SIZE_MAX) a.bad = "bad offset";
             // Returns before anything is created; call() turns bad into the error answer.
             if (!a.bad.empty()) return std::string();
             f.raw_size = int(off + long(d.size()));
             for (std::size_t k = 0; k < d.size(); ++k) {
                 f.m_raw_data[off + long(k)] = d[k];
                 // Only the bytes given are matched, each with an all-ones mask.
                 f.m_raw_mask[off + long(k)] = 0xFF;
             }
             int r = bcm_knet_filter_create(a.n(0), &f);
             return rv(r) + " " + std::to_string(f.id); }},
        {"sh_process_command", "line...", [](Args& a) {
             // Joins all the words with one space each, a trailing space included, and hands the
             // line to the shell.
             std::string line;
             for (const auto& x : a.w) line += x + " ";
             char* text = nullptr;
             std::size_t len = 0;
             std::FILE* mem = open_memstream(&text, &len);
             if (!mem) return std::string("-1");
             // The shell's output goes to memory for the call, and the stream it had before is
             // saved.
             std::FILE* old = sh_output_set(mem);
             int r = sh_process_command(0, line.c_str());
             // The old output is restored before the memory stream is closed, so the shell is
             // never left holding a closed stream.
             sh_output_set(old);
             std::fclose(mem);
             std::string out(text, len);
             std::free(text);
             // Newlines become '|' but carriage returns stay, unlike written().
             for (char& c : out)
                 if (c == '\n') c = '|';
             return rv(r) + " " + out; }},
        // The system's switch operations.
        SYS_INT(kpx_8021Q_vlan_set, "mode", a.u8(0)),
        {"kpx_8021Q_vlan_get", "", [](Args&) {
             // The mode byte is printed as a number, not as a character.
             std::uint8_t mode = 0;
             int r = kpx_8021Q_vlan_get(&mode);
             return rv(r) + " " + std::to_string(mode); }},
        SYS_INT(kpx_vlan_create, "vid state", a.u16(0), a.u32(1)),
        SYS_INT(kpx_vlan_member_add, "vid port mode", a.u16(0), a.u8(1), a.n(2)),
        SYS_INT(kpx_vlan_member_del, "vid port", a.u16(0), a.u8(1)),
        SYS_INT(kpx_olt_work_mode, "mode", a.n(0)),
        {"kpx_olt_work_mode_diy", "group text|- op", [](Args& a) {
             // "-" in the text position stands for a null text.
             const char* text = a.w.size() > 1 && a.w[1] != "-" ? a.w[1].c_str() : nullptr;
             return rv(kpx_olt_work_mode_diy(a.n(0), text, a.n(2))); }},
        SYS_INT(kpx_port_ctrl_set, "port attr value", a.n(0), a.n(1), a.u32(2)),
        {"kpx_port_rate_get", "port", [](Args& a) {
             std::uint64_t v[4] = {};
             // Four counters are printed in the order kpx_port_rate_get fills them.
             int r = kpx_port_rate_get(a.u8(0), &v[0], &v[1], &v[2], &v[3]);
             return rv(r) + " " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) +
                    " " + std::to_string(v[3]); }},
        SYS_INT(kpx_storm_control_admin, "port kinds enable saved", a.n(0), a.n(1), a.n(2), a.n(3)),
        SYS_INT(kpx_storm_control_set, "port kinds rate saved", a.n(0), a.n(1), a.u32(2), a.n(3)),
        {"kpx_storm_control_get", "port kind", [](Args& a) {
             // The rate and the on state the get reports for that port and kind.
             std::uint32_t rate = 0, on = 0;
             int r = kpx_storm_control_get(a.n(0), a.n(1), &rate, &on);
             return rv(r) + " " + std::to_string(rate) + " " + std::to_string(on); }},
        SYS_INT(kpx_trunk_create, "n", a.n(0)),
        SYS_INT(kpx_trunk_destroy, "n", a.n(0)),
        SYS_INT(kpx_trunk_exist, "n", a.n(0)),
        TRUNK_MEMBERS(kpx_trunk_member_add),
        TRUNK_MEMBERS(kpx_trunk_member_del),
        SYS_INT(kpx_trunk_load_balance_set, "n value", a.n(0), a.n(1)),
        SYS_INT(kpx_trunk_pvid_set, "n vid", a.n(0), a.u16(1)),
        SYS_INT(kpx_trunk_storm_ctrl_set, "n kind enable rate", a.n(0), a.n(1), a.n(2), a.u32(3)),
        SYS_INT(kpx_trunk_vlan_add, "n vid mode", a.n(0), a.n(1), a.n(2)),
        SYS_INT(trunkGetMasterPort, "t", a.n(0)),
        SYS_INT(isTrunkPort, "port", a.n(0)),
        SYS_INT(kpx_knet_dhcp_snooping, "on", a.n(0)),
        SYS_INT(kpx_knet_sysmac_to_cpu, "on", a.n(0)),
        SYS_INT(kpx_outband_ip_addr, "addr mask", a.u32(0), a.u32(1)),
        SYS_INT(kpx_inband_ip_addr, "vid addr mask", a.n(0), a.u32(1), a.u32(2)),
        {"qelSwitchRxHandlerStatGet", "", [](Args&) {
             // Answers the four counters only, arp, bpdu, dhcp and igmp, with no leading result
             // code.
             std::uint32_t arp = 0, bpdu = 0, dhcp = 0, igmp = 0;
             qelSwitchRxHandlerStatGet(&arp, &bpdu, &dhcp, &igmp);
             return std::to_string(arp) + " " + std::to_string(bpdu) + " " + std::to_string(dhcp) + " " +
                    std::to_string(igmp); }},
        {"bcm_l2_traverse", "unit", [](Args& a) {
             std::string out;
             // The output string reaches the callback through the void* context, because the
             // callback can capture nothing.
             struct Ctx { std::string* out; } ctx{&out};
             // A captureless lambda converts to the plain function pointer the traverse takes.
             int r = bcm_l2_traverse(a.n(0), [](int, bcm_l2_addr_t* e, void* d) {
                 auto* c = static_cast<Ctx*>(d);
                 *c->out += " " + mac_text(e->mac) + "/" + std::to_string(e->vid) + "/" + std::to_string(e->port);
                 return 0; }, &ctx);
             // The result code is followed by one " mac/vid/port" per entry visited.
             return rv(r) + out; }},
        // DHCP snooping: settings, bindings, the binding file.
        SYS_INT(kpx_dhcpsnooping_set, "on", a.n(0)),
        SYS_INT(kpx_dhcp_chaddr_check_set, "flag", a.u8(0)),
        SYS_INT(kpx_arp_detection_set, "flag", a.u8(0)),
        SYS_INT(kpx_arp_reply_fast_set, "flag", a.u8(0)),
        SYS_INT(kpx_dhcp_option82_admin_set, "flag", a.u8(0)),
        SYS_INT(kpx_dhcp_option82_policy_set, "policy", a.u8(0)),
        SYS_INT(kpx_dhcp_option82_remoteId_mode_set, "mode", a.u8(0)),
        SYS_INT(kpx_dhcp_vlan_add, "vid", a.u16(0)),
        SYS_INT(kpx_dhcp_vlan_del, "vid", a.u16(0)),
        SYS_INT(kpx_dhcp_trust_port_set, "port", a.u8(0)),
        SYS_INT(kpx_dhcp_untrust_port_set, "port", a.u8(0)),
        SYS_INT(kpx_dhcp_delay_set, "seconds", a.u32(0)),
        SYS_INT(kpx_dhcp_entry_del_time_set, "seconds", a.u32(0)),
        {"kpx_dhcp_table_write_to_flash", "", [](Args&) { return rv(kpx_dhcp_table_write_to_flash()); }},
        SYS_INT(kpx_dhcp_table_save_to_tftp, "server", a.ip(0)),
        {"kpx_dhcp_entry_flush_all", "", [](Args&) { return rv(kpx_dhcp_entry_flush_all()); }},
        {"kpx_dhcp_static_entry_add", "mac ip vid port", [](Args& a) {
             // Zeroed, so the fields not set here start at zero; the entry is marked valid before
             // it is added.
             DhcpBindingEntry e{};
             std::memcpy(e.mac, a.mac(0), 6);
             e.ip = a.ip(1);
             e.vid = a.u16(2);
             e.port = a.u32(3);
             e.valid = 1;
             return rv(kpx_dhcp_static_entry_add(&e)); }},
        {"dhcp_bindings", "", [](Args&) {
             DhcpBindingEntry all{};
             // Has room for DHCP_BINDING_MAX rows, and only the first n the select reports are
             // printed.
             std::vector<DhcpBindingEntry> rows(DHCP_BINDING_MAX);
             int n = dhcp_binding_select(all, rows.data(), DHCP_BINDING_MAX);
             std::string out = std::to_string(n);
             for (int k = 0; k < n; ++k) {
                 const DhcpBindingEntry& e = rows[std::size_t(k)];
                 // Each binding prints as mac/ip/vid/port/lease/type/state, with Dynamic or Static
                 // and Valid or Invalid.
                 out += " " + mac_text(e.mac) + "/" + dotted(e.ip) + "/" + std::to_string(e.vid) + "/" +
                        std::to_string(e.port) + "/" + std::to_string(e.lease) + "/" +
                        (e.type == DHCP_BIND_DYNAMIC ? "Dynamic" : "Static") + "/" + (e.valid ? "Valid" : "Invalid");
             }
             return out; }},
        {"qelDhcpSnoopingCfgSave", "", [](Args&) {
             char* text = nullptr;
             std::size_t len = 0;
             std::FILE* mem = open_memstream(&text, &len);
             if (!mem) return std::string("-1");
             // The save's return value is not kept, so the answer is the saved text alone, with
             // newlines turned to '|'.
             qelDhcpSnoopingCfgSave(mem);
             std::fclose(mem);
             std::string out(text, len);
             std::free(text);
             for (char& c : out)
                 if (c == '\n') c = '|';
             return out; }},
        // The LLID life cycle's state rule; the system log's levels.
        // (The update answers with the state it left.)
        {"epon_drv_llid_state_update", "dev port llid state", [](Args& a) {
             // The three numbers are read before the update, so a bad state word stops the row
             // before any state changes.
             const auto dev = a.u16(0), port = a.u16(1), llid = a.u16(2);
             epon_drv_llid_state_update(dev, port, llid, a.u8(3));
             return rv(epon_drv_llid_state_get(dev, port, llid)); }},
        {"epon_drv_llid_state_get", "dev port llid", [](Args& a) {
             return rv(epon_drv_llid_state_get(a.u16(0), a.u16(1), a.u16(2))); }},
        {"sysLogL", "target level", [](Args& a) {
             // The target is bounded here against sysLogL's size: "1" when it is out of range, "0"
             // once the level is stored.
             const long t = a.i(0);
             // The level is read before the target is checked, so a bad level is refused even when
             // the target is also bad.
             const std::uint8_t level = a.u8(1);
             if (t < 0 || t >= long(std::size(sysLogL))) return std::string("1");
             sysLogL[t] = level;
             return std::string("0"); }},
        // RSTP: switching, settings and the ports' view.
        {"rstpEnableHdl", "", [](Args&) { return rv(rstpEnableHdl()); }},
        {"rstpDisableHdl", "", [](Args&) { return rv(rstpDisableHdl()); }},
        {"rstpSetBrgPriHdl", "priority", [](Args& a) { return rv(rstpSetBrgPriHdl(a.n(0))); }},
        {"rstpSetTranHoldCountHdl", "count", [](Args& a) { return rv(rstpSetTranHoldCountHdl(a.n(0))); }},
        {"rstpSetPortAdminEdgeHdl", "index edge", [](Args& a) {
             return rv(rstpSetPortAdminEdgeHdl(a.n(0), a.n(1))); }},
        {"rstpSetPortAdminMacHdl", "index type", [](Args& a) {
             return rv(rstpSetPortAdminMacHdl(a.n(0), a.n(1))); }},
        {"rstpGetPort", "index", [](Args& a) {
             // One port's state, role name, oper edge and mode, all in one answer.
             int i = a.n(0);
             return std::string("state=") + std::to_string(rstpGetPortStateHdl(i)) +
                    " role=" + rstpRoleName(std::uint32_t(rstpGetPortRoleHdl(i))) +
                    " edge=" + std::to_string(rstpGetPortOperEdgeHdl(i)) +
                    " mode=" + std::to_string(rstpGetPortModeHdl(i)); }},
        {"rstpGetRoot", "", [](Args&) {
             char b[64];
             const std::uint8_t* m = rstpGetRootBrgMac();
             // Root priority, root MAC and path cost as "P-mac cost=C"; 64 bytes hold the longest
             // form.
             std::snprintf(b, sizeof b, "%d-%02x:%02x:%02x:%02x:%02x:%02x cost=%u", rstpGetRootBrgPriHdl(), m[0], m[1],
                           m[2], m[3], m[4], m[5], rstpGetRootPathCostHdl());
             return std::string(b); }},
        // Field rules, ACLs and VLAN translations.
        SYS_INT(kpx_fp_ethtype_to_cpu, "type on", a.u16(0), a.n(1)),
        SYS_INT(kpx_fp_arp_drop_set, "on", a.n(0)),
        SYS_INT(kpx_fp_add_ip_to_cpu, "slot ip mask", a.n(0), a.u32(1), a.u32(2)),
        SYS_INT(kpx_fp_del_ip_to_cpu, "slot", a.n(0)),
        {"kpx_fp_add_mac_to_cpu", "slot mac mask", [](Args& a) {
             std::uint8_t mac[6];
             // The first MAC is copied out of mac()'s thread-local buffer before the second call
             // overwrites it.
             std::memcpy(mac, a.mac(1), 6);
             return rv(kpx_fp_add_mac_to_cpu(a.n(0), mac, a.mac(2))); }},
        SYS_INT(kpx_fp_del_mac_to_cpu, "slot", a.n(0)),
        SYS_INT(kpx_fp_outband_to_cpu, "ip op", a.u32(0), a.n(1)),
        {"acl_create", "id", [](Args& a) {
             // The id is read before the node is created, so a bad id throws with nothing
             // allocated.
             const std::uint16_t id = a.u16(0);
             SwAclNode* n = nullptr;
             if (qelSwAclListNodeCreate(&n) != 0) return std::string("1");
             n->id = id;
             int r = qelSwAclListNodeAdd(n);
             // A failed add deletes the node here; after a successful add it is not deleted here.
             if (r != 0) delete n;
             return rv(r); }},
        SYS_INT(qelSwAclRuleAdd, "id n", a.u16(0), a.n(1)),
        SYS_INT(qelSwAclRuleDel, "id n", a.u16(0), a.n(1)),
        SYS_INT(qelSwAclRuleActionSet, "id n action", a.u16(0), a.n(1), a.n(2)),
        SYS_INT(qelSwAclRuleMatchSet, "id n type value [value2]", a.u16(0), a.n(1), a.n(2),
                a.u32(3), std::uint32_t(a.opt(4, 0))),
        {"qelSwAclRuleMatchMacSet", "id n field mac mask", [](Args& a) {
             std::uint8_t mac[6];
             // The first MAC is copied before the second call reuses mac()'s buffer.
             std::memcpy(mac, a.mac(3), 6);
             return rv(qelSwAclRuleMatchMacSet(a.u16(0), a.n(1), a.n(2), mac, a.mac(4))); }},
        SYS_INT(qelSwAclInstall, "id port", a.u16(0), a.n(1)),
        SYS_INT(qelSwAclUnInstall, "id port", a.u16(0), a.n(1)),
        SYS_INT(qelSwAclUnInstallAll, "port", a.n(0)),
        {"qelSwAclCfgSave", "", [](Args&) { return written([](std::FILE* f) { return qelSwAclCfgSave(f); }); }},
        {"qelSwAclPortCfgSave", "port", [](Args& a) {
             int port = a.n(0);
             // The port is captured by value into the writer, which written() runs on its memory
             // stream.
             return written([port](std::FILE* f) { return qelSwAclPortCfgSave(f, port); }); }},
        {"qelSwModVlan", "port vid newvid priority", [](Args& a) {
             // Starts at -1, so the answer shows -1 when no index is reported.
             int index = -1;
             int r = qelSwModVlan(a.n(0), a.u16(1), a.u16(2), a.u8(3), &index);
             return rv(r) + " " + std::to_string(index); }},
        SYS_INT(qelSwNoModVlan, "port vid", a.n(0), a.u16(1)),
        SYS_INT(qelSwModVlanOltAclIdSet, "index port first second", a.n(0), a.n(1),
                a.u8(2), a.u8(3)),
        SYS_INT(qelSnmpOltQinQEnable, "slot pon row svlan cvlan uplink", a.n(0), a.n(1),
                a.n(2), a.n(3), a.s(4), a.s(5)),
        SYS_INT(qelSnmpOltQinQDisable, "slot pon svlan", a.n(0), a.n(1), a.n(2)),
        // A PON's OLT file as its save will write it: the mode line, the
        // sections in their order, the exit.
        {"olt_file_write", "pon", [](Args& a) {
             // Builds the file in memory: the "olt N" line, the five sections in this order, then
             // "exit", with CRLF line ends.
             const int pon = a.n(0);
             char* text = nullptr;
             std::size_t len = 0;
             std::FILE* mem = open_memstream(&text, &len);
             if (!mem) return std::string("-1");
             std::fprintf(mem, "olt %d\r\n", pon);
             int r = 0;
             for (auto section : {qelCliOltAdminSave, qelCliOltBridgeSave, qelCliOltAclSave,
                                  qelCliOltPktFilterSave, qelCliOltQinQSave})
                 r |= section(mem, 1, pon);
             std::fputs("exit\r\n", mem);
             std::fclose(mem);
             char name[32];
             // Thirty-two bytes are enough for the path with any int PON number.
             std::snprintf(name, sizeof name, "/mnt/olt-1-%d.cfg", pon);
             // The text goes to host_path of the name in one atomic write with mode 0644.
             const bool ok = host_write_file_atomic(host_path(name), std::string_view(text, len), 0644);
             std::free(text);
             // Answers -1 when the write fails, else the ORed section results.
             return rv(ok ? r : -1); }},
        // The authentication file, and an OLT file of the binding section
        // alone, as the configuration writers write them.
        {"auth_file_write", "", [](Args&) {
             char* text = nullptr;
             std::size_t len = 0;
             std::FILE* mem = open_memstream(&text, &len);
             if (!mem) return std::string("-1");
             // The authentication save alone, with no mode or exit lines around it.
             const int r = qelCliOltAuthSave(mem, 1);
             std::fclose(mem);
             // Written with mode 0600, tighter than the OLT files' 0644.
             const bool ok = host_write_file_atomic(host_path("/mnt/auth.cfg"), std::string_view(text, len), 0600);
             std::free(text);
             return rv(ok ? r : -1); }},
        {"olt_bind_file_write", "pon", [](Args& a) {
             const int pon = a.n(0);
             char* text = nullptr;
             std::size_t len = 0;
             std::FILE* mem = open_memstream(&text, &len);
             if (!mem) return std::string("-1");
             std::fprintf(mem, "olt %d\r\n", pon);
             // Only the binding section goes between the mode line and "exit", so this file
             // replaces any fuller OLT file at the same path.
             const int r = qelCliOltOnuBindSave(mem, 1, pon);
             std::fputs("exit\r\n", mem);
             std::fclose(mem);
             char name[32];
             std::snprintf(name, sizeof name, "/mnt/olt-1-%d.cfg", pon);
             const bool ok = host_write_file_atomic(host_path(name), std::string_view(text, len), 0644);
             std::free(text);
             return rv(ok ? r : -1); }},
        // The saved static MAC list, newest first: "mac vid port flags" each.
        {"swStaticMacList", "", [](Args&) {
             std::string out;
             // Walks the list from swCfg.staticMac to its end, joining the entries with '|'; an
             // empty list answers "ok " alone.
             for (const SwStaticMac* e = swCfg.staticMac; e; e = e->next)
                 out += (out.empty() ? "" : "|") + mac_text(e->mac) + " " + std::to_string(e->vid) + " " +
                        std::to_string(e->port) + " " + std::to_string(e->flags);
             return out; }},
        {"qelSwModVlanCfgSave", "port", [](Args& a) {
             int port = a.n(0);
             // The port is captured by value for the writer.
             return written([port](std::FILE* f) { return qelSwModVlanCfgSave(f, port); }); }},
        // Loop detection: the settings the commands store, the ports' state.
        {"loop_detect_set", "enable auto pon delay recover", [](Args& a) {
             // The braced initializer reads the words left to right and builds the whole value
             // first, so a bad word throws before g_loop_detect changes.
             g_loop_detect = LoopDetectCfg{a.u8(0), a.u8(1), a.u8(2),
                                           a.u16(3), a.u16(4)};
             swLoopDetectWake();  // as the command does: the thread sleeps while detection is off
             return std::string(); }},
        {"loopd_time_set", "seconds", [](Args& a) { loopd_time = a.u16(0); return std::string(); }},
        {"resetLoopPortStatus", "", [](Args&) { resetLoopPortStatus(); return std::string(); }},
        {"loopPortStateGet", "port", [](Args& a) {
             // Answers the port's alarm, shutdown state and VLAN.
             LoopPortState st = loopPortStateGet(a.n(0));
             return "alarm=" + std::to_string(st.alarm) + " shutdown=" + std::to_string(st.shutdownState) +
                    " vlan=" + std::to_string(st.vlan); }},
        {"loopDropCount", "", [](Args&) {
             std::string out;
             // One count per LoopDrop value from 0 to Count - 1, separated by spaces.
             for (int r = 0; r < int(LoopDrop::Count); ++r) out += (r ? " " : "") + std::to_string(loopDropCount(LoopDrop(r)));
             return out; }},
        // RMON: adds and deletes by the tables' operations; reads list copies.
        {"rmonHistoryTableAdd", "port index buckets interval owner", [](Args& a) {
             // The answer is the add's result; the owner text comes from a.s(4).
             return rv(rmonHistoryTableAdd(a.n(0), a.n(1), a.n(2), a.n(3), a.s(4))); }},
        {"rmonHistoryTableDel", "index", [](Args& a) { return rv(rmonHistoryTableDel(a.n(0))); }},
        {"rmonHistoryGetByIndex", "index counter(0-11)", [](Args& a) {
             const int index = a.n(0);
             // Counter index 0 to 11; (&dropEvents)[field] reads the sample's counters as an array
             // that starts at dropEvents, so 0 is dropEvents and each step is the next counter.
             const long field = a.in(1, 0, 11);
             std::vector<RmonHistoryEntry> v;
             rmonHistoryGetByIndex(index, v);
             // "none" when no history entry has that index.
             if (v.empty()) return std::string("none");
             // nextBucket, then that counter for each of the bucketsGranted samples.
             std::string out = std::to_string(v[0].nextBucket);
             for (int b = 0; b < v[0].bucketsGranted; ++b)
                 out += " " + std::to_string((&v[0].samples[b].dropEvents)[field]);
             return out; }},
        SYS_INT(kpx_unicast_static_addr_add, "port mac vid", a.u8(0), a.mac(1), a.u16(2)),
        {"rmonHistoryEntryGet", "index", [](Args& a) {
             std::vector<RmonHistoryEntry> v;
             rmonHistoryGetByIndex(a.n(0), v);
             if (v.empty()) return std::string("none");
             // The history entry's settings, with the owner text last.
             return "port=" + std::to_string(v[0].port) + " requested=" + std::to_string(v[0].bucketsRequested) +
                    " granted=" + std::to_string(v[0].bucketsGranted) + " interval=" + std::to_string(v[0].interval) +
                    " owner=" + v[0].owner; }},
        {"rmonAlarmTableAdd", "index variable interval type rising revent falling fevent owner", [](Args& a) {
             // The answer is the add's result, with the variable and owner taken as texts.
             return rv(rmonAlarmTableAdd(a.n(0), a.s(1), a.n(2), a.n(3), a.n(4),
                                         a.n(5), a.n(6), a.n(7), a.s(8))); }},
        {"rmonAlarmTableDel", "index", [](Args& a) { return rv(rmonAlarmTableDel(a.n(0))); }},
        {"rmonAlarmValueGet", "index", [](Args& a) {
             std::vector<RmonAlarmEntry> v;
             rmonAlarmTableGet(a.n(0), v);
             // The alarm's current value, or "none" when the table has no entry with that index.
             return v.empty() ? std::string("none") : std::to_string(v[0].value); }},
        {"rmonEventTableAdd", "index description type owner", [](Args& a) {
             return rv(rmonEventTableAdd(a.n(0), a.s(1), a.n(2), a.s(3))); }},
        {"rmonEventTableDel", "index", [](Args& a) { return rv(rmonEventTableDel(a.n(0))); }},
        {"rmonEventlogTableGet", "event", [](Args& a) {
             std::vector<RmonEventLogEntry> v;
             rmonEventlogTableGet(a.n(0), v);
             // The count, then "event/log" for each log entry.
             std::string out = std::to_string(v.size());
             for (const auto& e : v) out += " " + std::to_string(e.eventIndex) + "/" + std::to_string(e.logIndex);
             return out; }},
        // IGMP snooping, the group table, IPTV lists and the ONU's IGMP mode.
        SYS_INT(kpx_igmpsnooping_set, "enable", a.u8(0)),
        SYS_INT(qelIgmpModeSet, "mode", a.u8(0)),
        SYS_INT(qelIgmpRouterPort, "op vlan port", a.n(0), a.u16(1), a.n(2)),
        SYS_INT(qelIgmpSnoopingFastLeaveSet, "flag", a.u8(0)),
        SYS_INT(qelIgmpPolicySet, "policy", a.u8(0)),
        SYS_INT(qelIgmpRobustnessSet, "count", a.u8(0)),
        SYS_INT(qelIgmpQueryMaxRspTimeSet, "seconds", a.u16(0)),
        SYS_INT(qelIgmpQueryIntervalSet, "seconds", a.u16(0)),
        SYS_INT(qelIgmpSnoopingDropUnknownSet, "drop vlan", a.u8(0), a.u16(1)),
        SYS_INT(qelMulvlanAdd, "vlan", a.u16(0)),
        SYS_INT(qelProgramList, "first last index op mvlan", a.u32(0), a.u32(1),
                a.u16(2), a.n(3), a.u16(4)),
        SYS_INT(qelMatchGroupList, "first last op vlan", a.u32(0), a.u32(1), a.n(2),
                a.u16(3)),
        SYS_INT(qelIptvCheckUser, "op port ont vlan index", a.n(0), a.u16(1), a.u16(2),
                a.u16(3), a.u16(4)),
        SYS_INT(qelIptvUserList, "port ont vlan index authority max op", a.u16(0),
                a.u16(1), a.u16(2), a.u16(3), a.u8(4),
                a.u8(5), a.n(6)),
        SYS_INT(qelIptvMvlanMember, "user mvlan op", a.u16(0), a.u16(1), a.n(2)),
        SYS_INT(qelIptvProfileIndex, "profile op", a.u16(0), a.n(1)),
        SYS_INT(qelIptvProfileMember, "profile program op right preview", a.u16(0),
                a.u16(1), a.n(2), a.u8(3), a.u16(4)),
        SYS_INT(qelIptvPreviewProfile, "duration interval count index op", a.u16(0),
                a.u16(1), a.u16(2), a.u16(3), a.n(4)),
        SYS_INT(qelIptvCheckcontrol, "op user profile", a.n(0), a.u16(1), a.u16(2)),
        SYS_INT(qelIptvControlAdd, "user profile", a.u16(0), a.u16(1)),
        {"copyIgmpEntry", "selection key", [](Args& a) {
             IgmpEntryRec recs[IGMP_GROUP_MAX];
             int n = 0;
             // recs has room for IGMP_GROUP_MAX records; the selection and key are passed on as
             // given.
             int r = copyIgmpEntry(recs, IGMP_GROUP_MAX, &n, a.n(0), a.u32(1));
             std::string out = rv(r) + " " + std::to_string(n);
             // n can report more groups than recs holds, so printing stops at the smaller of the
             // two.
             for (int i = 0; i < std::min(n, IGMP_GROUP_MAX); ++i)
                 out += " " + hexw(recs[i].group) + "/" + std::to_string(recs[i].vlan) + "/" +
                        hexw(std::uint32_t(recs[i].members) << 17);
             return out; }},
        {"igmp_group_full_count", "", [](Args&) { return std::to_string(igmp_group_full_count()); }},
        {"igmp_group_full_dropped_count", "", [](Args&) { return std::to_string(igmp_group_full_dropped_count()); }},
        {"copyIptvUser", "index", [](Args& a) {
             // Room for exactly one user record.
             IptvUserRec u[1];
             int n = 0;
             copyIptvUser(u, 1, &n, 2, a.u32(0));
             // "none" when no user was copied.
             if (n == 0) return std::string("none");
             return "online=" + std::to_string(u[0].online) + " max=" + std::to_string(u[0].maxPrograms); }},
        SYS_INT(qelOnuIgmpAdminSet, "slot pon onu mode", a.u8(0), a.u8(1),
                a.u8(2), a.u8(3)),
        // The template id an ONU record names (PON and ONU 0-based); answers the id it held.
        {"onu_template_id_set", "pon onu id", [](Args& a) {
             // PON and ONU are bounded before they index onuCfg, so a word past either table size
             // is refused, not read out of bounds.
             const long pon = a.in(0, 0, ONU_PON_NUM - 1), onu = a.in(1, 0, ONU_PER_PON - 1);
             const std::uint32_t id = a.u16(2);
             auto& flags = onuCfg[pon][onu].flags;
             const std::uint32_t old = flags.load();
             // Keeps the low 16 bits of the old flags and puts the id at ONU_FLAG_TEMPLATE_SHIFT;
             // any other high bits the old flags had are dropped.
             flags = (old & 0xFFFFu) | (id << ONU_FLAG_TEMPLATE_SHIFT);
             // Answers the old flags shifted down by ONU_FLAG_TEMPLATE_SHIFT.
             return std::to_string(old >> ONU_FLAG_TEMPLATE_SHIFT); }},
    };
    return kOps;
}

// Answers one line: the first word names the row and the rest are its arguments. The count is
// checked against the spec before the row runs, and "ok " plus the result comes back on success,
// so an empty result answers "ok " with a trailing space.
std::string call(const std::string& line) {
    std::istringstream in(line);
    Args a;
    std::string name;
    // A blank line or one of spaces alone gives no name.
    if (!(in >> name)) return "error: empty line";
    for (std::string s; in >> s;) a.w.push_back(s);
    // Rows are searched in table order, and the first one with the name is used.
    for (const Op& op : ops()) {
        if (name != op.name) continue;
        const std::string usage = std::string(" (") + op.name + " " + op.args + ")";
        // "bcm_l2_addr_get 0" gives "error: missing argument 2 (bcm_l2_addr_get unit mac vid)".
        if (a.w.size() < required_args(op.args))
            return "error: missing argument " + std::to_string(a.w.size() + 1) + usage;
        // A repeated word in the spec makes the limit SIZE_MAX, so rows such as sh_process_command
        // never fail this check.
        if (a.w.size() > most_args(op.args)) return "error: too many arguments" + usage;
        std::string result;
        try {
            result = op.run(a);
        } catch (const ArgError& e) {
            // A word that fails to parse, read at any point in the row, ends up here with the
            // usage added.
            return "error: " + e.what + usage;
        }
        // Checked after the row returns: a row that sets bad has its result dropped.
        if (!a.bad.empty()) return "error: " + a.bad + usage;
        return "ok " + result;
    }
    return "error: unknown operation " + name;
}

void session(int fd) {
    std::string in;
    // Reads in 4096-byte chunks; a line may arrive over several reads and stays buffered in `in`
    // until its newline comes.
    char b[4096];
    for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) {
        in.append(b, std::size_t(n));
        // Each complete line is answered in turn; a CRLF line works too, because the >> in call()
        // treats '\r' as whitespace.
        for (std::size_t nl; (nl = in.find('\n')) != std::string::npos;) {
            std::string answer = call(in.substr(0, nl)) + "\n";
            // The line and its newline are removed from the buffer, so a partial next line stays
            // for the next read.
            in.erase(0, nl + 1);
            if (::write(fd, answer.data(), answer.size()) != ssize_t(answer.size())) break;
        }
    }
    ::close(fd);
}

void serve(int fd) {
    for (;;) {
        int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        // Each connection gets its own detached thread, so a slow client does not hold up the
        // others.
        if (c >= 0) std::thread(session, c).detach();
        else if (errno != EINTR && errno != ECONNABORTED) return;
    }
}

// Starts with the process, before main.
const bool g_started = [] {
    // With QEL_OPRIG unset or empty, nothing is started and g_started is false.
    const char* path = std::getenv("QEL_OPRIG");
    if (!path || !*path) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminator, so a path of sizeof sun_path bytes or longer
    // is refused.
    if (std::strlen(path) >= sizeof addr.sun_path) return false;
    std::strcpy(addr.sun_path, path);
    ::unlink(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The socket is created, bound and set listening with a backlog of 8; any failure is reported
    // on stderr with errno's text.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        std::fprintf(stderr, "oprig: %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // The accept loop runs on a detached thread for the life of the process, so starting it does
    // not hold up static initialization.
    std::thread(serve, fd).detach();
    return true;
}();

}  // namespace
