// DHCP snooping settings: the record, its setters, switching snooping on and
// off, start-up and the configuration lines.
#include <cstring>
#include <string>
#include <vector>

#include "chip/pon_pkt.h"
#include "olt/ess_init.h"
#include "olt/ess_queues.h"
#include "olt/receivers.h"
#include "osal/parse.h"
#include "switch/arp.h"
#include "switch/cpu_path.h"
#include "switch/dhcp.h"
#include "switch/dhcp_bind.h"
#include "switch/dhcp_table.h"
#include "switch/fp.h"
#include "switch/igmp_cfg.h"
#include "switch/sw_thread.h"
#include "switch/trunk.h"
#include "system/syslog.h"

// The live settings record; null until kpx_dhcpsnooping_init allocates it, and every setter below
// returns 1 while it is null.
DhcpSnoopingCfg* gDhcpCfg = nullptr;
// Guards the settings record, the binding table, gDhcpTableDirty and the timer's write counter;
// std::mutex is not recursive, so no code holding it may call a function that takes it again.
std::mutex qelDhcpSem;
// When false, kpx_dhcpsnooping_init starts none of its three threads, yet still reports OK.
bool dhcp_threads_start = true;

namespace {

constexpr int kUnit = 0;
constexpr int kThreadPriority = 21;
constexpr const char* kFailed = "init switch dhcpSnooping .............................Failed\r\n";
// A saved line stays well within what the replay reads as one line.
constexpr std::size_t kSavedListMax = 200;

// Stores one field of the live record under the lock.
template <class F>
int store(F change) {
    // The lock is taken before the null check, so the change is applied under the lock; the result
    // is 1 with no record and 0 otherwise.
    std::lock_guard g(qelDhcpSem);
    if (!gDhcpCfg) return 1;
    change(*gDhcpCfg);
    return 0;
}

// Ports up to 20 give port − 12 (15 → 3), higher ports port − 20 (22 → 2); both the saved trust
// line and the binding lines use this number.
int ge_number(int port) { return port <= 20 ? port - 12 : port - 20; }

// Digits of a compressed id list piece, to cut long lists into lines.
std::size_t digits(std::uint32_t v) { return std::to_string(v).size(); }

// The ids as list texts of qel_id_array_2_str, cut between runs so that
// no text passes kSavedListMax characters.
std::vector<std::string> id_list_texts(const std::vector<std::uint32_t>& ids, const char* prefix) {
    // Ids from start up to the current run are collected in width and written as one text by flush
    // when the next run would not fit.
    std::vector<std::string> out;
    std::size_t start = 0, width = 0, i = 0;
    auto flush = [&](std::size_t end) {
        // An empty piece yields no text; this happens when the very first run alone is wider than
        // the limit, which is then simply carried into the next piece.
        if (end == start) return;
        char text[4096];
        // The text buffer is far larger than kSavedListMax, so a piece cut at about 200 characters
        // fits.
        qel_id_array_2_str(ids.data() + start, std::uint32_t(end - start), 0, text, sizeof text, prefix);
        out.push_back(text);
        start = end;
        width = 0;
    };
    const std::size_t p = std::strlen(prefix);
    while (i < ids.size()) {
        std::size_t j = i;
        while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
        // The estimated width of the run plus one separator. A single id costs prefix + digits, a
        // run costs both ends with their prefixes and a dash; with prefix "" the run 100–199 costs
        // 3 + 1 + 3 + 1 = 8.
        std::size_t run = (j == i ? p + digits(ids[i]) : 2 * p + digits(ids[i]) + 1 + digits(ids[j])) + 1;
        // Pieces are cut before run i, so a run is never split across two lines.
        if (width + run > kSavedListMax) flush(i);
        width += run;
        i = j + 1;
    }
    // Whatever remains (at least one run when ids is not empty) becomes the last text.
    flush(ids.size());
    return out;
}

}  // namespace

// These flag setters store the value as given, with no range check, and return 1 only when no
// record exists yet.
int kpx_dhcp_chaddr_check_set(std::uint8_t flag) { return store([&](auto& c) { c.chaddrCheck = flag; }); }
int kpx_arp_detection_set(std::uint8_t flag) { return store([&](auto& c) { c.arpDetection = flag; }); }
int kpx_arp_reply_fast_set(std::uint8_t flag) { return store([&](auto& c) { c.arpReplyFast = flag; }); }
int kpx_dhcp_option82_admin_set(std::uint8_t flag) { return store([&](auto& c) { c.option82Enable = flag; }); }
int kpx_dhcp_option82_policy_set(std::uint8_t policy) {
    // Policies above DHCP_OPT82_REPLACE are refused with 1 before the lock is taken.
    if (policy > DHCP_OPT82_REPLACE) return 1;
    return store([&](auto& c) { c.option82Policy = policy; });
}
int kpx_dhcp_option82_remoteId_mode_set(std::uint8_t mode) {
    // Any nonzero mode is stored as 1.
    return store([&](auto& c) { c.remoteIdMode = mode != 0; });
}
int kpx_dhcp_vlan_add(std::uint16_t vid) {
    // The VLAN set is a bitmap of 32-bit words: VID 100 is word 3, bit 4. The % 128 keeps the word
    // index below 128, so VID 4096 would land on word 0, bit 0.
    return store([&](auto& c) { c.vlan[vid / 32 % 128] |= 1u << (vid % 32); });
}
int kpx_dhcp_vlan_del(std::uint16_t vid) {
    return store([&](auto& c) { c.vlan[vid / 32 % 128] &= ~(1u << (vid % 32)); });
}
int kpx_dhcp_trust_port_set(std::uint8_t port) {
    // Ports at or above DHCP_CFG_PORTS are refused with 1.
    if (port >= DHCP_CFG_PORTS) return 1;
    return store([&](auto& c) { c.port[port].trusted = 1; });
}
int kpx_dhcp_untrust_port_set(std::uint8_t port) {
    if (port >= DHCP_CFG_PORTS) return 1;
    return store([&](auto& c) { c.port[port].trusted = 0; });
}
// Neither value is checked against kDhcpWriteDelayRule or kDhcpDeleteTimeRule here.
int kpx_dhcp_delay_set(std::uint32_t seconds) { return store([&](auto& c) { c.writeDelay = seconds; }); }
int kpx_dhcp_entry_del_time_set(std::uint32_t seconds) { return store([&](auto& c) { c.deleteTime = seconds; }); }

// The copy is taken under the lock so that it never mixes fields from two updates.
int kpx_dhcp_configure_get(DhcpSnoopingCfg* out) {
    if (!out || !gDhcpCfg) return 1;
    std::lock_guard g(qelDhcpSem);
    *out = *gDhcpCfg;
    return 0;
}

// The value is normalised to 0 or 1, and a request equal to the current state returns 0 without
// touching the chip. The three chip settings are applied in order; on the first failure the
// function returns 1, leaves the earlier settings applied and leaves enabled unchanged.
int kpx_dhcpsnooping_set(int on) {
    if (!gDhcpCfg) return 1;
    on = on ? 1 : 0;
    if (on == gDhcpCfg->enabled) return 0;
    if (int rc = bcm_switch_control_set(kUnit, bcmSwitchDhcpPktToCpu, on)) {
        qelSyslog(3, "(%s:%d) set dhcp pkt to cpu error... ret: %d\r\n", "kpx_dhcpsnooping_set", __LINE__, rc);
        return 1;
    }
    if (int rc = bcm_switch_control_set(kUnit, bcmSwitchDhcpPktDrop, on)) {
        qelSyslog(3, "(%s:%d) set dhcp pkt drop status error... ret: %d\r\n", "kpx_dhcpsnooping_set", __LINE__, rc);
        return 1;
    }
    // Only the ARP thread forwards ARP while snooping is on.
    if (int rc = kpx_fp_arp_drop_set(on)) {
        qelSyslog(3, "(%s:%d) set arp pkt drop error... ret: %d\r\n", "kpx_dhcpsnooping_set", __LINE__, rc);
        return 1;
    }
    // The record says enabled only after all three chip settings have succeeded; the kernel path
    // and the ess side are told afterwards.
    store([&](auto& c) { c.enabled = std::uint8_t(on); });
    kpx_knet_dhcp_snooping(on);
    ess_dhcp_igmp_change();
    return 0;
}

// Registered in olt_receivers by init; either pointer may be null, and snooping reads as 0 while
// no record exists.
void kpx_dhcpsn_igmp_en_get(std::uint8_t* dhcpOn, std::uint8_t* igmpMode) {
    if (dhcpOn) *dhcpOn = gDhcpCfg ? gDhcpCfg->enabled : 0;
    if (igmpMode) *igmpMode = qelIgmpModeGet();
}

// Writes nothing and still returns 0 unless snooping is enabled. Each setting is written only when
// it differs from its default, so replaying the file rebuilds the same record.
int qelDhcpSnoopingCfgSave(std::FILE* f) {
    DhcpSnoopingCfg c;
    if (!f || kpx_dhcp_configure_get(&c) != 0 || c.enabled != 1) return 0;
    const char* on = "enable";
    std::fprintf(f, "dhcp-snooping admin %s\r\n", on);
    if (c.chaddrCheck) std::fprintf(f, "dhcp-snooping chaddr-check %s\r\n", on);
    if (c.option82Enable) std::fprintf(f, "dhcp-snooping option82 admin %s\r\n", on);
    if (c.arpDetection) std::fprintf(f, "dhcp-snooping arp-detect %s\r\n", on);
    if (c.arpReplyFast) std::fprintf(f, "dhcp-snooping arp-reply-fast %s\r\n", on);
    if (c.writeDelay != DHCP_WRITE_DELAY_DEFAULT)
        std::fprintf(f, "dhcp-snooping bind-table write-delay %d\r\n", int(c.writeDelay));
    if (c.deleteTime != DHCP_DELETE_TIME_DEFAULT)
        std::fprintf(f, "dhcp-snooping bind-table delete-time %d\r\n", int(c.deleteTime));
    // DHCP_OPT82_KEEP, the default set by init, produces no line.
    if (c.option82Policy == DHCP_OPT82_DROP || c.option82Policy == DHCP_OPT82_REPLACE)
        std::fprintf(f, "dhcp-snooping option82 policy %s\r\n", c.option82Policy == DHCP_OPT82_DROP ? "drop" : "replace");
    if (c.remoteIdMode == 1) std::fprintf(f, "dhcp-snooping option82 remoteId onu-mac\r\n");

    std::vector<std::uint32_t> vlans;
    for (std::uint32_t v = 1; v <= 4094; ++v)
        if (dhcp_vlan_in_set(c, v)) vlans.push_back(v);
    // Long VLAN sets become several `vlan add` lines of about 200 characters or less each.
    for (const std::string& t : id_list_texts(vlans, "")) std::fprintf(f, "dhcp-snooping vlan add %s\r\n", t.c_str());

    std::vector<std::uint32_t> ge;
    // Only ports 10 to 24 that are trusted and not trunk members are saved, written as one ge
    // list.
    for (int p = 10; p <= 24; ++p)
        if (c.port[p].trusted && !isTrunkPort(p)) ge.push_back(std::uint32_t(ge_number(p)));
    if (!ge.empty()) {
        char text[128];
        qel_id_array_2_str(ge.data(), std::uint32_t(ge.size()), 0, text, sizeof text, "ge");
        std::fprintf(f, "dhcp-snooping port %s trust\r\n", text);
    }

    DhcpBindingEntry all{};
    all.selector = 2;
    std::vector<DhcpBindingEntry> rows(DHCP_BINDING_MAX);
    // The buffer is sized for the whole pool and then shrunk to the number of rows that
    // dhcp_binding_select returned.
    rows.resize(std::size_t(dhcp_binding_select(all, rows.data(), DHCP_BINDING_MAX)));
    for (const DhcpBindingEntry& b : rows) {
        // Bindings of the CPU (port 0) and of trunk ports get no line.
        if (b.port == 0 || isTrunkPort(int(b.port))) continue;
        // The host-order address prints with its first octet first: 0xC0A80001 becomes
        // 192.168.0.1.
        std::fprintf(f, "dhcp-snooping binding mac %02X-%02X-%02X-%02X-%02X-%02X ip %u.%u.%u.%u vlan %d port ge%d\r\n",
                     b.mac[0], b.mac[1], b.mac[2], b.mac[3], b.mac[4], b.mac[5], b.ip >> 24, b.ip >> 16 & 0xFF,
                     b.ip >> 8 & 0xFF, b.ip & 0xFF, b.vid, ge_number(int(b.port)));
    }
    return 0;
}

// The record is allocated once and kept across later calls; each call resets it to defaults. After
// that the table and timer are emptied, the saved file is restored, and only then are the threads
// started.
int kpx_dhcpsnooping_init() {
    olt_receivers.kpx_dhcpsn_igmp_en_get = kpx_dhcpsn_igmp_en_get;
    if (!gDhcpCfg) {
        gDhcpCfg = new (std::nothrow) DhcpSnoopingCfg{};
        if (!gDhcpCfg) {
            std::printf("%s", kFailed);
            return 1;
        }
    }
    {
        std::lock_guard g(qelDhcpSem);
        *gDhcpCfg = DhcpSnoopingCfg{};
        gDhcpCfg->option82Policy = DHCP_OPT82_KEEP;
        gDhcpCfg->writeDelay = DHCP_WRITE_DELAY_DEFAULT;
        gDhcpCfg->deleteTime = DHCP_DELETE_TIME_DEFAULT;
        // Only entries 9 to 24 get their port number; the rest stay 0.
        for (int p = 9; p <= 24; ++p) gDhcpCfg->port[p].port = std::uint32_t(p);
    }
    Dhcp_EntryList_HashTable_Init();
    dhcp_timer_reset();
    {
        std::lock_guard g(qelDhcpSem);
        // No file write is left pending from before init.
        gDhcpTableDirty = 0;
    }
    dhcpPktCount = 0;
    arpPktCount = 0;
    qelDhcpTableDataRestore();
    struct T {
        void* (*fn)(void*);
        const char* error;
    };
    const T threads[] = {
        {qelDhcpThread, "(%s) Create dhcp thread error...\r\n"},
        {qelArpThread, "(%s) Create arp thread error...\r\n"},
        {qelDhcpTimerThread, "(%s) Create dhcp timer thread error...\r\n"},
    };
    for (const T& t : threads) {
        if (!dhcp_threads_start) break;
        // If one thread fails to start, init returns 1, and any thread started before it keeps
        // running.
        if (sw_thread_start(t.fn, kThreadPriority, nullptr) != 0) {
            std::printf(t.error, "kpx_dhcpsnooping_init");
            std::printf("%s", kFailed);
            return 1;
        }
    }
    std::printf("init switch dhcpSnooping .............................%s\r\n", "OK");
    return 0;
}
