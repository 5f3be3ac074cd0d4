// DHCP snooping and ARP command actions.
#include "cli/switch/cli_dhcp.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_port.h"
#include "osal/ipc.h"
#include "osal/parse.h"
#include "platform/host/host.h"
#include "platform/host/tftp.h"
#include "switch/dhcp.h"
#include "switch/dhcp_bind.h"
#include "switch/trunk.h"

namespace {

// The refusal snooping_on writes whenever snooping is not on; every command that needs snooping
// goes through it.
constexpr char kSnoopingOff[] = " Please enable dhcp snooping first!";
constexpr char kBadIp[] = " Invalid IP address!";
// The name fetched back from the server in the upload check, and printed as the remote file name
// after a good upload.
constexpr char kDbRemote[] = "dhcp_snooping.db";
// The export objects the binding shows share with kpx_dhcp_table_get.
constexpr char kExportShm[] = "/tmp/dhcp_snooping";
constexpr char kExportSem[] = "/tmp/dhcp_snoopinglock";
// The segment is 0x50000 bytes. This bounds how many DHCP_ENTRY_WIRE-sized records export_rows
// reads, whatever count the table call returns.
constexpr std::size_t kExportSize = 0x50000;
constexpr int kExportPerm = 0600;
constexpr int kRule = 77;

// Writes `lead` followed by `width` dashes. For example, width 76 with lead " " gives 77
// characters, the same length as the full rule.
void rule(CliSession* session, int width = kRule, const char* lead = "") {
    CLI_EXT_WriteStrLine(session, (lead + std::string(std::size_t(width), '-')).c_str());
}

const char* state_word(std::uint8_t v) { return v ? "Enable" : "Disable"; }

std::string dotted(std::uint32_t a) {
    char b[16];
    std::snprintf(b, sizeof b, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    return b;
}

// Snooping on; otherwise false after the refusal.
bool snooping_on(CliSession* session) {
    // `on` starts at 0, so if the getter leaves it unset, snooping counts as off and the refusal
    // is written.
    std::uint8_t on = 0;
    kpx_dhcpsn_igmp_en_get(&on, nullptr);
    if (on != 1) CLI_EXT_WriteStrLine(session, kSnoopingOff);
    return on == 1;
}

// A unicast address below 224.0.0.0; otherwise false after the refusal.
bool address_ok(CliSession* session, std::uint32_t ip) {
    if (ip != 0 && ip < 0xE0000000u) return true;
    CLI_EXT_WriteStrLine(session, kBadIp);
    return false;
}

// Runs a setter of the settings once snooping is on.
template <class F>
int when_on(CliSession* session, F set) {
    // Returns 0 whether or not the setter ran; the refusal line is the only sign that it did not.
    if (snooping_on(session)) set();
    return 0;
}

// Parses the list once and then calls `apply` for each parsed id. A list that fails to parse
// writes the error and applies nothing, so no VLAN is changed part-way.
template <class F>
int each_vlan(CliSession* session, const char* list, F apply) {
    if (!snooping_on(session)) return 0;
    // A null list becomes empty text, and the parser decides what that yields.
    std::string text = list ? list : "";
    // Room for 4094 ids, one for each possible VLAN id, so a list naming every VLAN still fits.
    std::vector<std::uint32_t> ids(4094);
    std::uint32_t count = 0;
    if (qel_str_2_id_array(text.data(), ids.data(), 4094, 1, 4094, &count) != 0) {
        CLI_EXT_WriteStrLine(session, "  Error: Bad vlan list.\r\n");
        return 0;
    }
    for (std::uint32_t k = 0; k < count; ++k) apply(std::uint16_t(ids[k]));
    return 0;
}

// ---- the binding shows ----

// Binding shows run one at a time: they share the export objects.
std::mutex g_show_lock;

// The export segment and its semaphore for one show, removed when it ends.
// Objects a show killed part-way left under the keys go first.
class Export {
public:
    // Stale objects under the two keys are removed first, because both are then created with
    // IPC_EXCL, which would otherwise fail on leftovers. On a failure the refusal is written and
    // the destructor removes whatever part was made.
    bool open(CliSession* session) {
        ipc_rmv_sem_stale(kExportSem);
        ipc_rm_shmem_stale(kExportShm);
        if (ipc_init_sem(kExportSem, IPC_CREAT | IPC_EXCL | kExportPerm, &sem_) != 0) {
            // Kept at -1 so the destructor does not remove a semaphore this object never got.
            sem_ = -1;
            CLI_EXT_WriteStrLine(session, "create sem error!\r\n");
            return false;
        }
        seg_ = static_cast<std::uint8_t*>(
            ipc_init_shmem(kExportShm, kExportSize, IPC_CREAT | IPC_EXCL | kExportPerm, &shm_));
        if (!seg_) {
            CLI_EXT_WriteStrLine(session, "create share memry error!\r\n");
            return false;
        }
        // The whole segment is zeroed before the table call writes into it.
        std::memset(seg_, 0, kExportSize);
        return true;
    }
    // The segment is detached before it is removed. Each step is guarded by its own marker, so a
    // half-opened Export cleans up only what it made.
    ~Export() {
        if (seg_) ipc_del_shmem(seg_);
        if (shm_ >= 0) ipc_rm_shmem(shm_);
        if (sem_ >= 0) ipc_rmv_sem(sem_);
    }
    int sem() const { return sem_; }
    const std::uint8_t* seg() const { return seg_; }

private:
    int sem_ = -1, shm_ = -1;
    std::uint8_t* seg_ = nullptr;
};

std::string port_name(std::uint32_t port) {
    if (port == 0) return "cpu";
    char b[16];
    return qelPortIfindex2Name(int(port), b);
}

// The bindings a request picks, exported and read back as report lines; -1
// when the export objects could not be made (the refusal written).
int export_rows(CliSession* session, const DhcpBindingEntry& request, std::vector<std::string>& rows) {
    // The lock is taken before `ex` is declared, so `ex` is destroyed first and its objects are
    // gone before another show can create them again.
    std::lock_guard one_show(g_show_lock);
    Export ex;
    if (!ex.open(session)) return -1;
    // The count of bindings the table call reports; zero or less returns 0, which the caller
    // prints as "no record".
    int n = kpx_dhcp_table_get(&request);
    if (n <= 0) return 0;
    // The semaphore is held for the whole read of the segment and released after the last record.
    ipc_sem_down(ex.sem());
    // The loop stops at the count, or earlier when the next record would pass the end of the
    // segment. The returned n, shown as the report's count, can therefore exceed the number of
    // rows.
    for (int i = 0; i < n && std::size_t(i + 1) * DHCP_ENTRY_WIRE <= kExportSize; ++i) {
        DhcpBindingEntry e;
        dhcp_entry_decode(ex.seg() + std::size_t(i) * DHCP_ENTRY_WIRE, e);
        // A lease of 0 is shown as "-".
        std::string lease = e.lease ? std::to_string(e.lease) : "-";
        char line[160];
        std::snprintf(line, sizeof line, " %02X:%02X:%02X:%02X:%02X:%02X   %-15s  %-4d  %-4s   %-5s    %-7s   %-7s",
                      e.mac[0], e.mac[1], e.mac[2], e.mac[3], e.mac[4], e.mac[5], dotted(e.ip).c_str(),
                      int(e.vid), port_name(e.port).c_str(), lease.c_str(),
                      e.type == DHCP_BIND_DYNAMIC ? "Dynamic" : "Static", e.valid ? "Valid" : "Invalid");
        rows.emplace_back(line);
    }
    ipc_sem_up(ex.sem());
    return n;
}

// The report is written after the export objects are gone, so a session
// paused at its pager holds up no other show.
int show_bindings(CliSession* session, DhcpBindingEntry request, bool all, bool by_ip) {
    // Snooping is checked first, then the address (for the by-ip requests only), and both before
    // any export objects are made.
    if (!snooping_on(session)) return 0;
    if (by_ip && !address_ok(session, request.ip)) return 0;
    DhcpSnoopingCfg cfg{};
    // Read only for the delete time in the header. Its result is ignored, so a failed read shows 0
    // from the zeroed cfg.
    kpx_dhcp_configure_get(&cfg);
    std::vector<std::string> rows;
    int n = export_rows(session, request, rows);
    if (n < 0) return 0;
    // A failed export (n < 0) has already written its refusal, so only a true zero count prints
    // "no record".
    if (n == 0) {
        CLI_EXT_WriteStrLine(session, "There is not any record.\r\n");
        return 0;
    }
    rule(session);
    qelCliPrintLine(session,
                    " database entries count: %-4d     database entries delete time: %-4d(s)", n,
                    int(cfg.deleteTime));
    rule(session);
    CLI_EXT_WriteStrLine(session, "     MacAddress      IpAddress       Vlan   Port  Lease(s)   Type     Status");
    // The unfiltered listing gets a full rule under the column header; the filtered ones get a
    // space and 76 dashes.
    if (all)
        rule(session);
    else
        rule(session, kRule - 1, " ");
    for (const std::string& line : rows) CLI_EXT_WriteStrLine(session, line.c_str());
    rule(session);
    return 0;
}

// Only the selector, vid and ip are set; the shows below use selector 0 for all, 1 and 2 by type,
// 3 by ip, 4 by vid, 5 and 6 by type and vid, and 7 by ip and vid.
DhcpBindingEntry selector(std::uint32_t sel, std::uint16_t vid = 0, std::uint32_t ip = 0) {
    DhcpBindingEntry r{};
    r.selector = sel;
    r.vid = vid;
    r.ip = ip;
    return r;
}

// The switch port of GE number n (1-8), or 0 after the trunk refusal.
int binding_port(CliSession* session, std::uint32_t n) {
    // A trunk member yields 0, which callers treat as the refusal, so a binding is never tied to a
    // trunk port.
    int port = qelGePortToSwPort(int(n));
    if (isTrunkPort(port)) {
        CLI_EXT_WriteStrLine(session, "Current port is in trunk, can't be configured here.");
        return 0;
    }
    return port;
}

// The read-back of an upload: fetched into a private folder, which goes
// afterwards; whether the server held more than 7 bytes.
bool server_holds_file(std::uint32_t server) {
    // The fetched file goes into a private directory made by mkdtemp, and the whole tree is
    // removed afterwards either way. The file counts only as a regular file, checked with lstat so
    // a symlink does not count, larger than 7 bytes.
    std::string tmp = host_path("/tmp");
    if (!host_mkdirs(tmp)) return false;
    std::string dir = tmp + "/dhcp-readback.XXXXXX";
    if (!::mkdtemp(dir.data())) return false;
    const std::string local = dir + "/" + kDbRemote;
    bool held = false;
    if (host_tftp_run(host_tftp_get_argv(dotted(server), kDbRemote, local)) == 0) {
        struct stat st {};
        held = ::lstat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 7;
    }
    host_remove_tree(dir);
    return held;
}

}  // namespace

// Turning snooping off first asks for confirmation, and any answer other than exactly "y" returns
// with nothing changed. Turning it on skips the question.
int cli_call_switch_dhcp_set(CliSession* session, std::uint32_t on) {
    if (!on) {
        CLI_EXT_WriteStrLine(session, "  The saved DHCP snooping configuratons wouldn't be restored after reboot system!");
        CLI_EXT_WriteStr(session, "  Are you sure to continue? (y/n):");
        char answer[3] = {};
        int typed = 0;
        CLI_EXT_Gets(session, answer, sizeof answer, &typed, 1);
        if (std::strcmp(answer, "y") != 0) return 0;
    }
    // The admin call's result only picks "successfully" or "failed"; the function returns 0 either
    // way.
    int rc = kpx_dhcpsnooping_set(on ? 1 : 0);
    qelCliPrintLine(session, "Set dhcp snooping admin status to %s %s.", on ? "enable" : "disable",
                    rc == 0 ? "successfully" : "failed");
    return 0;
}

int cli_call_switch_dhcp_chaddr_check_set(CliSession* session, std::uint32_t flag) {
    // Each of these setters passes on only the low byte of its value, and only while snooping is
    // on.
    return when_on(session, [&] { kpx_dhcp_chaddr_check_set(std::uint8_t(flag)); });
}
int cli_call_switch_arp_detection_set(CliSession* session, std::uint32_t flag) {
    return when_on(session, [&] { kpx_arp_detection_set(std::uint8_t(flag)); });
}
int cli_call_switch_arp_reply_fast_set(CliSession* session, std::uint32_t flag) {
    return when_on(session, [&] { kpx_arp_reply_fast_set(std::uint8_t(flag)); });
}
int cli_call_switch_dhcp_option82_admin_set(CliSession* session, std::uint32_t flag) {
    return when_on(session, [&] { kpx_dhcp_option82_admin_set(std::uint8_t(flag)); });
}
int cli_call_switch_dhcp_option82_policy_set(CliSession* session, std::uint32_t policy) {
    return when_on(session, [&] { kpx_dhcp_option82_policy_set(std::uint8_t(policy)); });
}
int cli_call_switch_dhcp_option82_remoteId_set(CliSession* session, std::uint32_t mode) {
    return when_on(session, [&] { kpx_dhcp_option82_remoteId_mode_set(std::uint8_t(mode)); });
}

int cli_call_switch_dhcp_vlan_add(CliSession* session, const char* list) {
    return each_vlan(session, list, [](std::uint16_t v) { kpx_dhcp_vlan_add(v); });
}
int cli_call_switch_dhcp_vlan_del(CliSession* session, const char* list) {
    return each_vlan(session, list, [](std::uint16_t v) { kpx_dhcp_vlan_del(v); });
}

// The list is parsed into eight flags for ge1-ge8. Trunk members are skipped with a note while the
// rest are still set. A `trust` of 1 trusts a port, and any other value untrusts it.
int cli_call_switch_dhcp_trust_port_set(CliSession* session, const char* list, std::uint32_t trust) {
    if (!snooping_on(session)) return 0;
    std::uint8_t flags[8] = {};
    if (qelPortMask(list ? list : "", flags) != 0) {
        CLI_EXT_WriteStrLine(session, " Error: Invalid port list!\n");
        return 0;
    }
    for (int i = 0; i < 8; ++i) {
        if (!flags[i]) continue;
        int port = qelGePortToSwPort(i + 1);
        if (isTrunkPort(port)) {
            qelCliPrintLine(session, "GE-%d is in trunk, can't be configured here.", i + 1);
            continue;
        }
        if (trust == 1)
            kpx_dhcp_trust_port_set(std::uint8_t(port));
        else
            kpx_dhcp_untrust_port_set(std::uint8_t(port));
    }
    return 0;
}

int cli_call_switch_dhcp_binding(CliSession* session, const std::uint8_t* mac, std::uint32_t ip,
                                 std::uint16_t vid, std::uint32_t port) {
    if (!snooping_on(session)) return 0;
    // Bit 0 of the first byte is the group bit, so multicast and broadcast addresses are refused.
    if (mac[0] & 1) {
        CLI_EXT_WriteStrLine(session, " Invalid mac address!");
        return 0;
    }
    // The checks run in order: snooping, MAC, IP, then port. The first one to fail writes its
    // refusal and stops the command.
    if (!address_ok(session, ip)) return 0;
    int sw = binding_port(session, port);
    if (!sw) return 0;
    DhcpBindingEntry e{};
    std::memcpy(e.mac, mac, 6);
    e.ip = ip;
    e.vid = vid;
    e.port = std::uint32_t(sw);
    e.type = DHCP_BIND_STATIC;
    e.valid = 1;
    int rc = kpx_dhcp_static_entry_add(&e);
    // Return codes other than these two write nothing, including the success case.
    if (rc == DHCP_ADD_IP_USED)
        CLI_EXT_WriteStrLine(session, " IP address has been used! Please config other IP address!");
    else if (rc == DHCP_ADD_FULL)
        CLI_EXT_WriteStrLine(session, " Over the max! Please cancel other entry!");
    return 0;
}

int cli_call_switch_dhcp_bind_table_clear_all(CliSession* session) {
    return when_on(session, [] { kpx_dhcp_entry_flush_all(); });
}
int cli_call_switch_dhcp_bind_table_clear_by_type(CliSession* session, std::uint8_t type) {
    return when_on(session, [&] { kpx_dhcp_entry_flush_by_type(type); });
}
int cli_call_switch_dhcp_bind_table_clear_by_ip(CliSession* session, std::uint32_t ip) {
    // The by-ip clears check the address as well as snooping, so they do not go through when_on.
    if (snooping_on(session) && address_ok(session, ip)) kpx_dhcp_entry_flush_by_ip(ip);
    return 0;
}
int cli_call_switch_dhcp_bind_table_clear_by_vid(CliSession* session, std::uint16_t vid) {
    return when_on(session, [&] { kpx_dhcp_entry_flush_by_vid(vid); });
}
int cli_call_switch_dhcp_bind_table_clear_by_type_vid(CliSession* session, std::uint16_t vid, std::uint8_t type) {
    // The vid comes before the type here, but the flush call takes the type first.
    return when_on(session, [&] { kpx_dhcp_entry_flush_by_type_vid(type, vid); });
}
int cli_call_switch_dhcp_bind_table_clear_by_ip_vid(CliSession* session, std::uint16_t vid, std::uint32_t ip) {
    if (snooping_on(session) && address_ok(session, ip)) kpx_dhcp_entry_flush_by_ip_vid(ip, vid);
    return 0;
}
int cli_call_switch_dhcp_table_entry_del_time(CliSession* session, std::uint32_t seconds) {
    return when_on(session, [&] { kpx_dhcp_entry_del_time_set(seconds); });
}
int cli_call_switch_dhcp_bind_table_write_delay_set(CliSession* session, std::uint32_t seconds) {
    return when_on(session, [&] { kpx_dhcp_delay_set(seconds); });
}
int cli_call_switch_dhcp_bind_table_write_to_flash(CliSession* session) {
    return when_on(session, [] { kpx_dhcp_table_write_to_flash(); });
}

// The table is written to flash and uploaded, then fetched back from the server. The success text
// appears only when the read-back holds more than 7 bytes.
int cli_call_switch_dhcp_bind_table_save_to_tftp(CliSession* session, std::uint32_t server) {
    if (!snooping_on(session)) return 0;
    kpx_dhcp_table_write_to_flash();
    kpx_dhcp_table_save_to_tftp(server);
    if (server_holds_file(server))
        qelCliPrintLine(session, "Backup local DHCP bind table to host %s.\r\nRemote filename: %s.",
                        dotted(server).c_str(), kDbRemote);
    else
        CLI_EXT_WriteStrLine(session, "No data! Please check the tftp-server, err...");
    return 0;
}

int cli_call_show_dhcp_configuration(CliSession* session) {
    if (!snooping_on(session)) return 0;
    DhcpSnoopingCfg c{};
    // A failed configuration read prints nothing at all, not even the header.
    if (kpx_dhcp_configure_get(&c) != 0) return 0;
    static constexpr const char* kPolicy[] = {"Drop", "Keep", "Replace"};
    rule(session);
    CLI_EXT_WriteStrLine(session, " DHCP Snooping Configurations");
    CLI_EXT_WriteStrLine(session, (" " + std::string(kRule - 1, '-') + " ").c_str());
    qelCliPrintLine(session, " Switch DHCP Snooping status                 : %s",
                    state_word(c.enabled));
    qelCliPrintLine(session, " DHCP Snooping verification of hwaddr status : %s",
                    state_word(c.chaddrCheck));
    qelCliPrintLine(session, " DHCP Snooping option82 status               : %s",
                    state_word(c.option82Enable));
    qelCliPrintLine(session, " DHCP Snooping option82 policy               : %s",
                    c.option82Policy <= 2 ? kPolicy[c.option82Policy] : "Drop");
    qelCliPrintLine(session, " DHCP Snooping option82 remoteId             : %s",
                    c.remoteIdMode ? "ONU MAC" : "OLT MAC");
    qelCliPrintLine(session, " DHCP Snooping database wirte-delay time(s)  : %d",
                    int(c.writeDelay));
    qelCliPrintLine(session, " Switch ARP dectection status                : %s",
                    state_word(c.arpDetection));
    qelCliPrintLine(session, " Switch ARP reply-fast status                : %s",
                    state_word(c.arpReplyFast));

    std::vector<std::uint32_t> vlans;
    // Scans every id from 1 to 4094; the VLAN section appears only when at least one id is
    // configured.
    for (std::uint32_t v = 1; v <= 4094; ++v)
        if (dhcp_vlan_in_set(c, v)) vlans.push_back(v);
    if (!vlans.empty()) {
        std::vector<char> text(4096);
        qel_id_array_2_str(vlans.data(), std::uint32_t(vlans.size()), 0, text.data(), 4096, "");
        CLI_EXT_WriteStrLine(session, " ");
        CLI_EXT_WriteStrLine(session, " DHCP Snooping is configured on following vlans :");
        CLI_EXT_WriteStrLine(session, (std::string(kRule, '-') + " ").c_str());
        CLI_EXT_WriteStrLine(session, (" " + std::string(text.data())).c_str());
    }

    CLI_EXT_WriteStrLine(session, " ");
    CLI_EXT_WriteStrLine(session, " Port status information:");
    CLI_EXT_WriteStrLine(session, (std::string(kRule, '-') + " ").c_str());
    std::vector<std::uint32_t> trusted, untrusted;
    // Each of the eight GE ports lands in exactly one list, chosen by its switch port's trusted
    // flag. An empty list prints "-".
    for (std::uint32_t ge : {5u, 6u, 7u, 8u, 1u, 2u, 3u, 4u})
        (c.port[qelGePortToSwPort(int(ge))].trusted ? trusted : untrusted).push_back(ge);
    auto list = [](const std::vector<std::uint32_t>& ids) {
        if (ids.empty()) return std::string("-");
        char text[128];
        qel_id_array_2_str(ids.data(), std::uint32_t(ids.size()), 0, text, sizeof text, "ge");
        return std::string(text);
    };
    qelCliPrintLine(session, " Trust port list   : %s", list(trusted).c_str());
    qelCliPrintLine(session, " Untrust port list : %s", list(untrusted).c_str());
    rule(session);
    return 0;
}

int cli_call_show_dhcp_bind_table_all(CliSession* session) {
    return show_bindings(session, selector(0), true, false);
}
int cli_call_show_dhcp_bind_table_by_type(CliSession* session, std::uint8_t type) {
    // A type of 1 selects 1; any other type selects 2.
    return show_bindings(session, selector(type == 1 ? 1 : 2), false, false);
}
int cli_call_show_dhcp_bind_table_by_ip(CliSession* session, std::uint32_t ip) {
    return show_bindings(session, selector(3, 0, ip), false, true);
}
int cli_call_show_dhcp_bind_table_by_vid(CliSession* session, std::uint16_t vid) {
    return show_bindings(session, selector(4, vid), false, false);
}
int cli_call_show_dhcp_bind_table_by_type_vid(CliSession* session, std::uint16_t vid, std::uint8_t type) {
    // The same type rule as the by-type show, offset to selectors 5 and 6.
    return show_bindings(session, selector(type == 1 ? 5 : 6, vid), false, false);
}
int cli_call_show_dhcp_bind_table_by_ip_vid(CliSession* session, std::uint16_t vid, std::uint32_t ip) {
    return show_bindings(session, selector(7, vid, ip), false, true);
}
