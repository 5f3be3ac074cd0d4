// System setting command actions: loop detection, NTP and the time zone,
// automatic backup, MTU, the AUX port, management access control,
// non-standard source MACs and the ONU limit.
#include "cli/switch/cli_settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_print.h"
#include "cli/switch/cli_sys.h"
#include "olt/olt_apply.h"
#include "switch/cpu_path.h"
#include "switch/fp.h"
#include "switch/knet.h"
#include "switch/loop.h"
#include "switch/port.h"
#include "system/sysinfo.h"

namespace {

// Switch port number handed to kpx_port_ctrl_set for the AUX port.
constexpr int kAuxPort = 2;
// Size of both the IP and the MAC access tables; IP entry n uses rule n and MAC entry n rule n +
// 4, so IP rules take 0-3 and MAC rules 4-7 without overlap.
constexpr int kAccessEntries = 4;
constexpr int kMacRuleFirst = 4;  // access MAC entry n uses rule n + 4

// A formatted line written to the session, cut to `room` like the buffer it
// replaces.
const char* able(int on) { return on ? "enable" : "disable"; }

// Picks one octet of a host-order address, e.g. 0x0A000001 gives 10, 0, 0 and 1 for shifts 24, 16,
// 8 and 0.
unsigned byte(std::uint32_t a, int shift) { return a >> shift & 0xFF; }

}  // namespace

// ---------------------------------------------------------------- loop detection
void qelLoopDetectAdmin(CliSession*, int enable) {
    // An unchanged setting returns before the wake and the trap call, so neither is repeated; the
    // flag is stored before the wake so anything woken reads the new value.
    const std::uint8_t on = enable ? 1 : 0;
    if (g_loop_detect.enable == on) return;
    g_loop_detect.enable = on;
    swLoopDetectWake();
    // The LOOP_ETHER_TYPE trap follows the flag: 1 when enabling, 0 when disabling.
    kpx_fp_ethtype_to_cpu(LOOP_ETHER_TYPE, on);
}

// autoShutdown is always written, but each other field only when its mask bit is set: 1 delay, 2
// recover time, 4 PON shutdown; mask 5 thus updates delay and PON and keeps the recover time.
// resetLoopPortStatus runs in every case.
void qelLoopDetectAutoShutdown(CliSession*, int autoShutdown, std::uint16_t delay, std::uint16_t recover,
                               int pon, int mask) {
    g_loop_detect.autoShutdown = autoShutdown ? 1 : 0;
    if (mask & 1) g_loop_detect.shutdownDelay = delay;
    if (mask & 2) g_loop_detect.recoverTime = recover;
    if (mask & 4) g_loop_detect.ponShutdown = pon ? 1 : 0;
    resetLoopPortStatus();
}

// The period is kept in 16 bits: 1-600 seconds as typed.
void qelLoopDetectTime(CliSession*, std::uint16_t seconds) { loopd_time = seconds; }

void qelLoopDetectShow(CliSession* session) {
    qelCliPrintLine(session, "  Loop detect             : %s", able(g_loop_detect.enable));
    qelCliPrintLine(session, "  Loop port auto shutdown : %s", able(g_loop_detect.autoShutdown));
    qelCliPrintLine(session, "  Loop PON port shutdown  : %s",
                    g_loop_detect.ponShutdown ? "shutdown" : "no-shutdown");
    qelCliPrintLine(session, "  Loop port shutdown delay: %ds", int(g_loop_detect.shutdownDelay));
    // A recover time of 0 is reported as "never".
    if (g_loop_detect.recoverTime)
        qelCliPrintLine(session, "  Loop port recover time  : %ds", int(g_loop_detect.recoverTime));
    else
        qelCliPrintLine(session, "  Loop port recover time  : %s", "never");
}

// ---------------------------------------------------------------- NTP and time zone
void qelAddNtpServer(CliSession* session, std::uint32_t address) {
    // Address 0 is refused with a message and leaves the stored server as it was; any other value
    // replaces it.
    if (address == 0) {
        qelCliPrintLine(session, "invalid ntp server ip");
        return;
    }
    sysCfg.ntpServer = address;
}

// Any nonzero enable is stored as 1; the interval is stored as given.
void qelNtpAdminSet(CliSession*, int enable) { sysCfg.ntpEnable = enable ? 1 : 0; }
void qelNtpIntervalSet(CliSession*, std::uint32_t seconds) { sysCfg.ntpInterval = seconds; }

// Packs sign and hours into one byte: the sign sets 0x10 and hours keep only their low four bits,
// so sign 1 with 8 hours stores 0x18 and 16 hours would store 0; minutes are stored unchecked.
// qelCliSysInfoShow unpacks it with >> 4 and & 0xF.
void qelTimeZoneSet(CliSession*, int sign, int hours, int minutes) {
    sysCfg.timeZone = std::uint8_t((sign ? 0x10 : 0) | (hours & 0x0F));
    sysCfg.timeZoneMin = std::uint8_t(minutes);
}

// ---------------------------------------------------------------- automatic backup
void qelAutoBakServerSet(CliSession* session, std::uint32_t address) {
    // Same zero check as the NTP server.
    if (address == 0) {
        qelCliPrintLine(session, "invalid server ip");
        return;
    }
    sysCfg.autoBackupServer = address;
}

// ---------------------------------------------------------------- MTU and AUX port
void qelCliSysMtuSet(CliSession* session, int mtu) { qelCliRuleSay(session, qelSysMtuSet(mtu)); }

void qelSysMtuShow(CliSession* session) { qelCliPrintLine(session, "  MTU : %d", int(sysCfg.mtu)); }

// Asking for the current state prints a repeat notice and touches no hardware; otherwise the flag
// changes only after the port call, where a result of exactly 1 counts as failure and any other as
// success.
void qelSysAuxPortAdminSet(CliSession* session, int enable) {
    const std::uint8_t on = enable ? 1 : 0;
    if (sysCfg.auxEnable == on) {
        qelCliPrintLine(session, "  Make configuration repeatedly.");
        return;
    }
    if (kpx_port_ctrl_set(kAuxPort, SW_PORT_ENABLE, on) == 1) {
        qelCliPrintLine(session, "  Configuration AUX port fail.");
        return;
    }
    sysCfg.auxEnable = on;
    qelCliPrintLine(session, "  Configuration AUX port success.");
}

void qelSysAuxPortAdminShow(CliSession* session) {
    qelCliPrintLine(session, "  AUX port admin : %s", able(sysCfg.auxEnable));
}

// ---------------------------------------------------------------- management access control
// While access control is on, frames for the system MAC reach the CPU only
// through the out-band rule and the rules of the listed sources.
void qelSysMgmtCtrlAdminSet(CliSession* session, int enable) {
    const std::uint8_t on = enable ? 1 : 0;
    if (sysCfg.mgmtAclEnable == on) {
        qelCliPrintLine(session, "  Make configuration repeatedly.");
        return;
    }
    // Enabling stops the system-MAC path to the CPU, opens the out-band rule for the management
    // IP, then reinstalls the rule of every stored IP entry (rules 0-3) and every used MAC entry
    // (rules 4-7).
    if (on) {
        if (kpx_knet_sysmac_to_cpu(0) != 0 || kpx_fp_outband_to_cpu(kpx_ip_get(), 1) != 0) {
            qelCliPrintLine(session, "  Enable system access control fail.");
            return;
        }
        for (int n = 0; n < kAccessEntries; ++n) {
            const SysMgmtIp& e = sysCfg.mgmtIp[n];
            if (e.ip && kpx_fp_add_ip_to_cpu(n, e.ip, e.mask) != 0) {
                qelCliPrintLine(session, "  Add system access IP fail.");
                return;
            }
        }
        for (int n = 0; n < kAccessEntries; ++n) {
            const SysMgmtMac& e = sysCfg.mgmtMac[n];
            if (e.used && kpx_fp_add_mac_to_cpu(n + kMacRuleFirst, e.mac, e.mask) != 0) {
                qelCliPrintLine(session, "  Add system access MAC fail.");
                return;
            }
        }
        qelCliPrintLine(session, "  Enable system access control success.");
    } else {
        // Disabling reverses those steps in the same order, deleting only the rules of occupied
        // entries.
        if (kpx_knet_sysmac_to_cpu(1) != 0 || kpx_fp_outband_to_cpu(kpx_ip_get(), 0) != 0) {
            qelCliPrintLine(session, "  Disable system access control fail.");
            return;
        }
        for (int n = 0; n < kAccessEntries; ++n) {
            if (sysCfg.mgmtIp[n].ip && kpx_fp_del_ip_to_cpu(n) != 0) {
                qelCliPrintLine(session, "  Del system access IP fail.");
                return;
            }
        }
        for (int n = 0; n < kAccessEntries; ++n) {
            if (sysCfg.mgmtMac[n].used && kpx_fp_del_mac_to_cpu(n + kMacRuleFirst) != 0) {
                qelCliPrintLine(session, "  Del system access MAC fail.");
                return;
            }
        }
        qelCliPrintLine(session, "  Disable system access control success.");
    }
    // Reached only when every step succeeded; an earlier failure returns with mgmtAclEnable
    // unchanged, while rules already changed stay changed.
    sysCfg.mgmtAclEnable = on;
}

// An entry's rule is installed whether access control is on or off.
void qelSysMgmtAccessIpAdd(CliSession* session, std::uint32_t address, std::uint32_t mask) {
    int free_entry = -1;
    // One pass rejects duplicates and finds the first free slot, so an address already present is
    // refused even when it sits after a free slot; an address of 0 equals an empty slot and is
    // answered as a repeat whenever a slot is free.
    for (int n = 0; n < kAccessEntries; ++n) {
        if (sysCfg.mgmtIp[n].ip == address) {
            qelCliPrintLine(session, "  Make configuration repeatedly.");
            return;
        }
        if (free_entry < 0 && sysCfg.mgmtIp[n].ip == 0) free_entry = n;
    }
    if (free_entry < 0) {
        qelCliPrintLine(session, "  Add system access IP error : access table is full.");
        return;
    }
    // The hardware rule is added before the entry is stored, so a failed add leaves the table
    // unchanged.
    if (kpx_fp_add_ip_to_cpu(free_entry, address, mask) != 0) {
        qelCliPrintLine(session, "  Add system access IP fail.");
        return;
    }
    sysCfg.mgmtIp[free_entry] = SysMgmtIp{address, mask};
    qelCliPrintLine(session, "  Add system access IP %d.%d.%d.%d success.", byte(address, 24),
                    byte(address, 16), byte(address, 8), byte(address, 0));
}

// Removes the first entry holding the address: its rule is deleted first and the slot is zeroed
// only if that succeeds.
void qelSysMgmtAccessIpDel(CliSession* session, std::uint32_t address) {
    for (int n = 0; n < kAccessEntries; ++n) {
        if (sysCfg.mgmtIp[n].ip != address) continue;
        if (kpx_fp_del_ip_to_cpu(n) != 0) {
            qelCliPrintLine(session, "  Delete system access IP fail.");
            return;
        }
        sysCfg.mgmtIp[n] = SysMgmtIp{0, 0};
        qelCliPrintLine(session, "  Delete system access IP %d.%d.%d.%d success.",
                        byte(address, 24), byte(address, 16), byte(address, 8), byte(address, 0));
        return;
    }
    qelCliPrintLine(session, "  Delete system access IP error : current ip not exist.");
}

namespace {

// Returns the slot of the used entry whose six bytes equal mac, or -1; unused entries never match,
// whatever their bytes.
int mac_entry_of(const std::uint8_t* mac) {
    for (int n = 0; n < kAccessEntries; ++n)
        if (sysCfg.mgmtMac[n].used && std::memcmp(sysCfg.mgmtMac[n].mac, mac, 6) == 0) return n;
    return -1;
}

// format must take exactly six byte conversions.
void say_mac(CliSession* session, const char* format, const std::uint8_t* m) {
    qelCliPrintLine(session, format, m[0], m[1], m[2], m[3], m[4], m[5]);
}

}  // namespace

void qelSysMgmtAccessMacAdd(CliSession* session, const std::uint8_t* mac, const std::uint8_t* mask) {
    if (mac_entry_of(mac) >= 0) {
        qelCliPrintLine(session, "  Make configuration repeatedly.");
        return;
    }
    for (int n = 0; n < kAccessEntries; ++n) {
        SysMgmtMac& e = sysCfg.mgmtMac[n];
        if (e.used) continue;
        // As with IP entries, the rule for slot n + 4 is installed before the entry is marked
        // used, and only in the first unused slot.
        if (kpx_fp_add_mac_to_cpu(n + kMacRuleFirst, mac, mask) != 0) {
            qelCliPrintLine(session, "  Add system access MAC fail.");
            return;
        }
        e.used = 1;
        std::memcpy(e.mac, mac, 6);
        std::memcpy(e.mask, mask, 6);
        say_mac(session, "  Add system access MAC %02x-%02x-%02x-%02x-%02x-%02x success.", mac);
        return;
    }
    qelCliPrintLine(session, "  Add system access MAC error : access table is full.");
}

void qelSysMgmtAccessMacDel(CliSession* session, const std::uint8_t* mac) {
    const int n = mac_entry_of(mac);
    if (n < 0) {
        qelCliPrintLine(session, "  Delete system access MAC error : current MAC not exist.");
        return;
    }
    if (kpx_fp_del_mac_to_cpu(n + kMacRuleFirst) != 0) {
        qelCliPrintLine(session, "  Delete system access MAC fail.");
        return;
    }
    // mac may point at the entry's own bytes; the copy keeps the success message from printing the
    // zeroed entry once the slot is cleared.
    std::uint8_t gone[6];
    std::memcpy(gone, mac, 6);
    sysCfg.mgmtMac[n] = SysMgmtMac{};
    say_mac(session, "  Delete system access MAC %02x-%02x-%02x-%02x-%02x-%02x success.", gone);
}

// Prints the admin state, then the IP entries and then the MAC entries, skipping empty ones; each
// group gets one sub-rule before its first entry, and a group with no entries prints none.
void qelSysMgmtIpCfgShow(CliSession* session) {
    const std::string rule(77, '-');
    const std::string sub = " " + std::string(76, '-');
    qelCliPrintLine(session, rule.c_str());
    qelCliPrintLine(session, "  Access control admin : %s", able(sysCfg.mgmtAclEnable));
    bool any = false;
    for (const SysMgmtIp& e : sysCfg.mgmtIp) {
        if (!e.ip) continue;
        if (!any) qelCliPrintLine(session, sub.c_str());
        any = true;
        qelCliPrintLine(session, "  Access IP  : %d.%d.%d.%d, MASK : %d.%d.%d.%d", byte(e.ip, 24),
                        byte(e.ip, 16), byte(e.ip, 8), byte(e.ip, 0), byte(e.mask, 24),
                        byte(e.mask, 16), byte(e.mask, 8), byte(e.mask, 0));
    }
    // Reset so the MAC group gets its own sub-rule.
    any = false;
    for (const SysMgmtMac& e : sysCfg.mgmtMac) {
        if (!e.used) continue;
        if (!any) qelCliPrintLine(session, sub.c_str());
        any = true;
        qelCliPrintLine(
            session,
            "  Access MAC : %02x-%02x-%02x-%02x-%02x-%02x, MASK : %02x-%02x-%02x-%02x-%02x-%02x",
            e.mac[0], e.mac[1], e.mac[2], e.mac[3], e.mac[4], e.mac[5], e.mask[0], e.mask[1],
            e.mask[2], e.mask[3], e.mask[4], e.mask[5]);
    }
    qelCliPrintLine(session, rule.c_str());
}

// ---------------------------------------------------------------- non-standard MAC, ONU limit
void qelSysNonStdSaFwdSet(CliSession*, int permit) { nonstd_sa_fwd_set(std::uint8_t(permit ? 1 : 0)); }

void qelSysNonStdSaFwdShow(CliSession* session) {
    qelCliPrintLine(session, "  non standard mac : %s", nonstd_sa_fwd_get() ? "permit" : "deny");
}

void qelOnuLimitAdminCli(CliSession*, int, int) {}
void qelOnuLimitAddMacCli(CliSession*, const std::uint8_t*, int) {}
void qelOnuLimitSaveCli(CliSession*) {}
void qelOnuLimitDefaultCli(CliSession*) {}
