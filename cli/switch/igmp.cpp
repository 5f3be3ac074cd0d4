// IGMP snooping and proxy command actions.
#include "cli/switch/cli_igmp.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_mode.h"
#include "switch/igmp_cfg.h"
#include "switch/igmp_table.h"
#include "switch/iptv.h"
#include "switch/vlan.h"

namespace {

// Capacity of the record buffer that groups() hands to copyIgmpEntry; a larger reported count is
// cut to this value.
constexpr int kGroupsMax = 256;  // the group table holds 250
// Value that qelIgmpSnoopingDropUnknownGet returns when the VLAN does not exist;
// qelCliIgmpDropUnknownShow checks for it before it reads the value as a policy.
constexpr int kNoVlan = 25;

// Only a return code of 0 prints as success, so any nonzero code, negative ones included, prints
// "failed".
const char* result_word(int rc) { return rc == 0 ? "successfully" : "failed"; }
const char* state_word(std::uint32_t v) { return v ? "Enable" : "Disable"; }

// Text written as it is, its own line ends included.
unsigned b(std::uint32_t a, int shift) { return a >> shift & 0xFF; }

// Runs of set ports from..to as ",<prefix>N" or ",<prefix>N-<prefix>M".
void runs(std::string& out, std::uint32_t ports, int from, int to, const char* prefix, int base) {
    // Holds one run; the longest form, two prefixes and two numbers, is well under 32 bytes for
    // the ranges used here.
    char piece[32];
    // Bit p of ports stands for port p-base, and the scan covers from..to inclusive, so with base
    // 20 bit 21 prints as number 1.
    for (int p = from; p <= to; ++p) {
        if (!(ports & 1u << p)) continue;
        // last grows over consecutive set bits but never past to, so a run ends at the range limit
        // even when the next bit is set.
        int last = p;
        while (last + 1 <= to && ports & 1u << (last + 1)) ++last;
        // For example, bits 21, 22 and 23 set with 24 clear give ",Ge1-Ge3", and bit 24 alone
        // gives ",Ge4".
        if (last == p)
            std::snprintf(piece, sizeof piece, ",%s%d", prefix, p - base);
        else
            std::snprintf(piece, sizeof piece, ",%s%d-%s%d", prefix, p - base, prefix, last - base);
        out += piece;
        // Moving p to the end of the run lets the loop's ++p resume after it, so no port is
        // written twice.
        p = last;
    }
}

// Fetches group records by selector and key; the callers use 1 with key 0 for all groups, 2 with a
// VLAN and 3 with a group address.
std::vector<IgmpEntryRec> groups(int sel, std::uint32_t key) {
    std::vector<IgmpEntryRec> recs(kGroupsMax);
    int count = 0;
    // A nonzero return throws away any count that was written, so a failed copy looks the same as
    // no records.
    if (copyIgmpEntry(recs.data(), kGroupsMax, &count, sel, key) != 0) count = 0;
    // Shrinks the buffer to the reported count, and a count above kGroupsMax keeps only the
    // kGroupsMax allocated records.
    recs.resize(count < kGroupsMax ? static_cast<std::size_t>(count) : kGroupsMax);
    return recs;
}

// Port mask as text through qelCliIgmpPortListText; the 64-byte buffer cuts longer lists to 63
// characters.
std::string port_list(std::uint32_t ports) {
    char text[64];
    qelCliIgmpPortListText(ports, text, sizeof text);
    return text;
}

// Router ports of a VLAN as a switch port mask, still 0 if qelIgmpRouterGet writes nothing.
std::uint32_t routers_of(std::uint16_t vlan) {
    std::uint32_t ports = 0;
    qelIgmpRouterGet(vlan, &ports);
    return ports;
}

// The members as switch ports, the router ports taken out.
std::uint32_t members_of(const IgmpEntryRec& r, std::uint32_t routers) {
    // The shift by 17 puts member bit 0 on switch bit 17, the first "P" port of the port list;
    // e.g. members 0x3 become bits 17 and 18, shown as "P1-P2" unless one of them is a router
    // port.
    return (static_cast<std::uint32_t>(r.members) << 17) & ~routers;
}

// Rows are numbered from 1 in record order, and each row looks up the router ports of its own
// VLAN.
void entries_table(CliSession* session, const std::vector<IgmpEntryRec>& recs) {
    CLI_EXT_WriteStrLine(session, "=========================== IGMP SNOOPING ENTRIES ===========================");
    CLI_EXT_WriteStrLine(session, " Index  Multicast-IP      Multicast-MAC       VID   RouterPort    MemberPort");
    int index = 1;
    for (const IgmpEntryRec& r : recs) {
        char ip[16], mac[18];
        std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", b(r.group, 24), b(r.group, 16), b(r.group, 8), b(r.group, 0));
        std::snprintf(mac, sizeof mac, "01:00:5e:%02x:%02x:%02x", b(r.group, 16) & 0x7F, b(r.group, 8), b(r.group, 0));
        std::uint32_t routers = routers_of(r.vlan);
        qelCliPrintLine(session, " %-5d  %-15s   %-17s   %-4d  %-12s  %s", index++, ip, mac, r.vlan,
                        port_list(routers).c_str(), port_list(members_of(r, routers)).c_str());
    }
    CLI_EXT_WriteStrLine(session, "=============================================================================\r\n");
}

// Returns true after the error line when there are no records; otherwise it prints the total and
// returns false so the caller goes on to list them.
bool none(CliSession* session, const std::vector<IgmpEntryRec>& recs) {
    if (!recs.empty()) {
        qelCliPrintLine(session, "Total Group:%d\r\n", static_cast<int>(recs.size()));
        return false;
    }
    CLI_EXT_WriteStrLine(session, "  ERROR : There is not any group address record\r\n");
    return true;
}

}  // namespace

// Ge ports (bits 21-24) come before P ports (bits 17-20), and all other bits are ignored; a null
// buffer or a room of zero or less writes nothing.
void qelCliIgmpPortListText(std::uint32_t ports, char* out, int room) {
    if (!out || room <= 0) return;
    std::string text;
    runs(text, ports, 21, 24, "Ge", 20);
    runs(text, ports, 17, 20, "P", 16);
    // Each run begins with a comma, so output starts one character in; with no ports the text
    // becomes "NONE".
    if (text.empty()) text = ",NONE";
    // The result is cut to room-1 characters and always terminated; e.g. bits 18, 21 and 22 give
    // "Ge1-Ge2,P2".
    std::snprintf(out, static_cast<std::size_t>(room), "%s", text.c_str() + 1);
}

int qel_cli_enter_mvlan(CliSession* session, std::uint16_t mvlan) {
    auto* md = static_cast<std::uint8_t*>(ENVIRONMENT_GetPointerToCustomData(session));
    // The enter request is made before md is checked; a refused request or a session without
    // custom data returns CLI_ERR_SILENT and leaves md as it was.
    if (!qelCliRuleSay(session, qelIptvMvlanEnterSet(mvlan)) || !md) return CLI_ERR_SILENT;
    // The multicast VLAN is kept in custom-data bytes 4 and 5, high byte first, so 0x0123 stores
    // 0x01 and then 0x23.
    md[4] = static_cast<std::uint8_t>(mvlan >> 8);
    md[5] = static_cast<std::uint8_t>(mvlan);
    return 0;
}

void qelCliMulticastVlanDel(CliSession* session, std::uint16_t mvlan) {
    qelCliRuleSay(session, qelIptvMvlanDelSet(mvlan));
}

void qelCliIgmpRouterPort(CliSession* session, int n, int op) {
    // n is a Ge port number, and adding 20 gives its switch bit in the same numbering the port
    // list uses: n 1 is bit 21, shown as Ge1.
    qelIgmpRouterPort(op, qelCliModeVlan(session), n + 20);
}

void qelCliIgmpDropUnknownSet(CliSession* session, std::uint32_t policy) {
    // The policy is narrowed to 8 bits, and the VLAN comes from the session's current mode.
    qelIgmpSnoopingDropUnknownSet(static_cast<std::uint8_t>(policy), qelCliModeVlan(session));
}

void qelCliIgmpDropUnknownShow(CliSession* session, std::uint16_t vlan) {
    int mode = qelIgmpSnoopingDropUnknownGet(vlan);
    if (mode == kNoVlan) {
        CLI_EXT_WriteStrLine(session, " ERROR:Vlan not exist!");
        return;
    }
    // Only policy 2 reads as discard, and every other value reads as transparent.
    qelCliPrintLine(session, "Unknown multicast policy of vlan %d is %s\n", vlan,
                    mode == 2 ? "discard" : "transparent");
}

void qelCliIgmpModeSet(CliSession*, std::uint32_t mode) {
    std::uint8_t on = 0;
    // If the global snooping state cannot be read, nothing changes.
    if (kpx_igmpsnooping_get(&on) != 0) return;
    if (mode == IGMP_MODE_DISABLE) {
        // Disabling when already off does nothing; otherwise snooping goes off, drop-unknown is
        // cleared on VLANs 1-4094 and the mode is stored as disabled, without flushing the tables.
        if (!on) return;
        kpx_igmpsnooping_set(0);
        for (int vlan = 1; vlan <= 4094; ++vlan) qelIgmpSnoopingDropUnknownSet(0, static_cast<std::uint16_t>(vlan));
        qelIgmpModeSet(IGMP_MODE_DISABLE);
        return;
    }
    // Any other mode first turns snooping on if it is off and sets drop-unknown to 1 on every VLAN
    // from 1 to 4094.
    if (!on) {
        kpx_igmpsnooping_set(1);
        for (int vlan = 1; vlan <= 4094; ++vlan) qelIgmpSnoopingDropUnknownSet(1, static_cast<std::uint16_t>(vlan));
    }
    // This check comes after the enabling step, so asking for the stored mode while snooping is
    // off turns snooping on but flushes nothing.
    if (mode == qelIgmpModeGet()) return;
    // Switching to snooping resets the proxy parameters to their defaults before the tables are
    // emptied.
    if (mode == IGMP_MODE_SNOOPING) qelIgmpProxyParaDefault();
    {
        std::lock_guard g(qelIgmpMutex);  // the two flushes' contract
        // Both tables are emptied under one hold of qelIgmpMutex, and the new mode is stored only
        // after the lock is released.
        igmpEntryFlush();
        iptvTableFlush();
    }
    qelIgmpModeSet(static_cast<std::uint8_t>(mode));
}

void qelCliIgmpPolicySet(CliSession* session, std::uint32_t policy) {
    // Policy 1 is reported as discard and any other value as pass; the value is narrowed to 8
    // bits.
    int rc = qelIgmpPolicySet(static_cast<std::uint8_t>(policy));
    qelCliPrintLine(session, "Set igmp policy %s %s.", policy == 1 ? "discard" : "pass",
                    result_word(rc));
}

void qelCliIgmpFastLeaveSet(CliSession* session, std::uint32_t flag) {
    int rc = qelIgmpSnoopingFastLeaveSet(static_cast<std::uint8_t>(flag));
    qelCliPrintLine(session, "Set igmp snooping fast leave status to %s %s.", state_word(flag),
                    result_word(rc));
}

void qelCliIgmpRobustnessSet(CliSession* session, std::int32_t count) {
    int rc = qelIgmpRobustnessSet(static_cast<std::uint8_t>(count));
    qelCliPrintLine(session, "Set igmp robustness to %ds %s.", static_cast<std::uint16_t>(count),
                    result_word(rc));
}

void qelCliIgmpQueryMaxRspTimeSet(CliSession* session, std::uint16_t seconds) {
    int rc = qelIgmpQueryMaxRspTimeSet(seconds);
    qelCliPrintLine(session, "Set igmp query max response time to %ds %s.", seconds,
                    result_word(rc));
}

void qelCliIgmpQueryIntervalSet(CliSession* session, std::uint16_t seconds) {
    int rc = qelIgmpQueryIntervalSet(seconds);
    qelCliPrintLine(session, "Set igmp query interval to %ds %s.", seconds, result_word(rc));
}

void qelCliIgmpSpecificQueryIntervalSet(CliSession* session, std::uint16_t ms) {
    int rc = qelIgmpSpecificQueryIntervalSet(ms);
    qelCliPrintLine(session, "Set igmp specific query interval to %dms %s.", ms, result_word(rc));
}

void qelCliIgmpSpecificQueryCountSet(CliSession* session, std::uint16_t count) {
    int rc = qelIgmpSpecificQueryCountSet(count);
    qelCliPrintLine(session, "Set igmp specific query count to %d %s.", count, result_word(rc));
}

void qelCliIgmpSpecificQueryResponseSet(CliSession* session, std::uint16_t ms) {
    IgmpCfg cfg{};
    // cfg starts zeroed and the return code of qelIgmpCfgGet is not checked, so any field it
    // leaves alone reads 0.
    qelIgmpCfgGet(&cfg);
    // The response must be strictly below the current specific query interval: with 1000 ms, 999
    // is set, while 1000 is refused and the interval is printed.
    if (ms < cfg.spQueryInterval) {
        int rc = qelIgmpSpecificQueryResponseSet(ms);
        qelCliPrintLine(session, "Set igmp specific query response to %dms %s.", ms,
                        result_word(rc));
        return;
    }
    CLI_EXT_WriteStrLine(session, "Error:The sp_response must less than sp_intervla!\n");
    qelCliPrintLine(session, "The current sp_interval is %d(ms)\n",
                    static_cast<int>(cfg.spQueryInterval));
}

void qelCliIgmpQuerySrcIpSet(CliSession* session, std::uint32_t addr) {
    int rc = qelIgmpQuerySrcIpSet(addr);
    qelCliPrintLine(session, "Set igmp query source ip to %u.%u.%u.%u %s.", b(addr, 24),
                    b(addr, 16), b(addr, 8), b(addr, 0), result_word(rc));
}

void qelCliIgmpDebugSet(CliSession* session, std::uint32_t flag) {
    int rc = qelIgmpDebugSet(static_cast<std::uint8_t>(flag));
    qelCliPrintLine(session, "Set igmp snooping debug status to %s %s.", state_word(flag),
                    result_word(rc));
}

void qelCliIgmpDumpSet(CliSession* session, std::uint32_t flag) {
    int rc = qelIgmpDumpSet(static_cast<std::uint8_t>(flag));
    qelCliPrintLine(session, "Set igmp snooping dump status to %s %s.", state_word(flag),
                    result_word(rc));
}

void qelCliIgmpStatClear(CliSession* session) {
    qelCliPrintLine(session, "Clear igmp snooping statistic %s.", result_word(qelIgmpStatClear()));
}

void qelCliIptvPreviewSet(CliSession* session, std::uint32_t flag) {
    int rc = qelIptvPreviewSet(static_cast<std::uint8_t>(flag));
    qelCliPrintLine(session, "Set iptv Preview status to %s %s.", state_word(flag),
                    result_word(rc));
}

void qelCliIgmpShowCfg(CliSession* session) {
    IgmpCfg c{};
    // The configuration is read once, and on failure only the failure line is printed.
    if (qelIgmpCfgGet(&c) != 0) {
        CLI_EXT_WriteStrLine(session, "Get igmp snooping status failed.");
        return;
    }
    static constexpr const char* kModes[] = {"Snooping", "Proxy", "Ctc"};
    // Modes 0-2 take their name from kModes, and any larger value prints as "Disable".
    const char* mode = c.mode < 3 ? kModes[c.mode] : "Disable";
    const char* leave = c.fastLeave ? "On" : "Off";
    // When enabled, the policy appears only for modes up to IGMP_MODE_PROXY, and other modes show
    // mode and fast leave; when disabled, only the mode is shown.
    if (c.enable && c.mode <= IGMP_MODE_PROXY)
        qelCliPrintLine(session,
                        "  Global config:\r\n  Igmp mode                           : %s\r\n"
                        "  Igmp policy                         : %s\r\n  Fast leave                "
                        "          : %s\r\n",
                        mode, c.policy == 1 ? "Discard" : "Pass", leave);
    else if (c.enable)
        qelCliPrintLine(session,
                        "  Global config:\r\n  Igmp mode                           : %s\r\n"
                        "  Fast leave                          : %s\r\n",
                        mode, leave);
    else
        qelCliPrintLine(session,
                        "  Global config:\r\n  Igmp mode                           : %s\r\n", mode);
    // Proxy parameters appear for proxy and CTC modes whether or not IGMP is enabled, and
    // robustness comes from qelIgmpRobustnessGet, not from the copied config.
    if (c.mode == IGMP_MODE_PROXY || c.mode == IGMP_MODE_CTC) {
        std::uint32_t ip = c.querySrcIp;
        qelCliPrintLine(session,
                        "  Proxy config:\r\n  Robustness count                    : %d\r\n"
                        "  General query max response time(s)  : %d\r\n  General query interval(s) "
                        "          : %d\r\n"
                        "  Specific query interval(ms)         : %d\r\n  Specific query count      "
                        "          : %d\r\n"
                        "  Specific query max response time(ms): %d\r\n  Source ip of the proxy    "
                        "          : %u.%u.%u.%u\r\n",
                        qelIgmpRobustnessGet(), static_cast<int>(c.queryMaxRsp),
                        static_cast<int>(c.queryInterval), static_cast<int>(c.spQueryInterval),
                        c.spQueryCount, static_cast<int>(c.spQueryResponse), b(ip, 24), b(ip, 16),
                        b(ip, 8), b(ip, 0));
    }
    // Only CTC mode adds the IPTV preview state.
    if (c.mode == IGMP_MODE_CTC)
        qelCliPrintLine(session, "  Iptv config:\r\n  Iptv preview                        : %s\r\n",
                        state_word(c.previewEnable));
}

void qelCliIgmpRouterShowByVid(CliSession* session, std::uint16_t vlan) {
    qelCliPrint(session, " VID          : %d \r\n", vlan);
    qelCliPrintLine(session, " Router       : %s\r\n", port_list(routers_of(vlan)).c_str());
}

void qelCliIgmpEntryShowAll(CliSession* session) {
    std::vector<IgmpEntryRec> recs = groups(1, 0);
    if (!none(session, recs)) entries_table(session, recs);
}

void qelCliIgmpEntryShowByVlan(CliSession* session, std::uint16_t vlan) {
    std::vector<IgmpEntryRec> recs = groups(2, vlan);
    if (!none(session, recs)) entries_table(session, recs);
}

// Prints one block per record, with router ports and member ports ("Host") on separate lines
// instead of a table row.
void qelCliIgmpEntryShowByIp(CliSession* session, std::uint32_t group) {
    std::vector<IgmpEntryRec> recs = groups(3, group);
    if (none(session, recs)) return;
    CLI_EXT_WriteStrLine(session, "=============================================================");
    for (const IgmpEntryRec& r : recs) {
        std::uint32_t routers = routers_of(r.vlan);
        qelCliPrint(session,
                    " Multicast-IP : %u.%u.%u.%u \r\n Multicast-MAC: 01:00:5e:%02x:%02x:%02x\r\n "
                    "VID          : %d \r\n",
                    b(r.group, 24), b(r.group, 16), b(r.group, 8), b(r.group, 0),
                    b(r.group, 16) & 0x7F, b(r.group, 8), b(r.group, 0), r.vlan);
        qelCliPrintLine(session, " Router       : %s\r\n Host         : %s\r\n",
                        port_list(routers).c_str(), port_list(members_of(r, routers)).c_str());
    }
    CLI_EXT_WriteStrLine(session, "=============================================================\r\n");
}
