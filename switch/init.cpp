// swCfg and the switch's start-up and re-initialisation.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <initializer_list>

#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/shell.h"
#include "switch/arp.h"
#include "switch/cpu_path.h"
#include "switch/dhcp.h"
#include "switch/dhcp_bind.h"
#include "switch/igmp_table.h"
#include "switch/init_steps.h"
#include "switch/knet.h"
#include "switch/mac.h"
#include "switch/port.h"
#include "switch/rmon.h"
#include "switch/rstp.h"
#include "switch/sw_thread.h"
#include "switch/swcfg.h"
#include "switch/vlan.h"
#include "system/board.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

// Holds the switch settings and brings the switch up and down: the feature start-up steps in a
// fixed order, the LED program load, port rates read back by parsing the SDK shell's text report,
// register limits written through the shell's register commands, PHY register writes, and an
// ordered stop of the switch threads. Every SDK and shell call targets unit 0.
SwCfg swCfg;

namespace {

constexpr int kUnit = 0;

constexpr const char* kLedProgram =
    "led prog 067D80D2027108E0607DE9D201751081617E020212086761067C607C0211121467800215121867613A0F07278757"
    "2832003201B77641267EC7167B697C27C7774797167B697C27D787572832003201B7765A267EC73208C7775E97283208D7875"
    "7607F61FED17174674A967F067FD6FE7568777F674A867F067F16FED8757457607F61FE1200617BD6FE719A672E967F867B06"
    "7FD6FE758C77A7672E867B867F067F16FED8759A57607F61FED171BB672A967F067FD6FE75AF77C6672A867F067F16FED875B"
    "B57000000000000000000";

}  // namespace

// The program is loaded between stopping and starting the LED processor; the shell's results are
// not checked and 0 is always returned.
int kpx_led_init() {
    sh_process_command(kUnit, "led stop");
    sh_process_command(kUnit, kLedProgram);
    sh_process_command(kUnit, "led start");
    return 0;
}

// Reads the per-second rate that ends a counter line: after an optional trailing newline the line
// must end in "/s", and the digits and commas just before it form the number. For "... +1,250/s"
// the walk back stops at '+' and 1250 is returned; null, a line too short, no "/s" suffix or no
// digits give 0.
std::int64_t kpx_port_rate_parse(const char* line) {
    if (!line) return 0;
    std::size_t n = std::strlen(line);
    if (n && line[n - 1] == '\n') --n;
    if (n <= 1 || line[n - 2] != '/' || line[n - 1] != 's') return 0;
    std::size_t start = n - 2;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(line[start - 1])) || line[start - 1] == ','))
        --start;
    std::string digits;
    for (std::size_t i = start; i < n - 2 && digits.size() < 31; ++i)
        if (line[i] != ',') digits += line[i];
    return digits.empty() ? 0 : std::strtoll(digits.c_str(), nullptr, 10);
}

// The report goes to this thread's shell output, a private unnamed file,
// so console prints of other threads never mix into it.
int kpx_port_rate_get(std::uint8_t port, std::uint64_t* rx_pkts, std::uint64_t* tx_pkts, std::uint64_t* rx_bits,
                      std::uint64_t* tx_bits) {
    // Ports above 24 fail before the outputs are touched; port 0 reads the CPU port and switch
    // port p reads the SDK port ge(p-1).
    if (port > 24) return 1;
    *rx_pkts = *tx_pkts = *rx_bits = *tx_bits = 0;
    char cmd[32];
    if (port == 0) std::snprintf(cmd, sizeof cmd, "show c c cpu0");
    else std::snprintf(cmd, sizeof cmd, "show c c ge%d", port - 1);
    // A tmpfile failure returns 1 with all four outputs already zeroed.
    std::FILE* f = std::tmpfile();
    if (!f) return 1;
    std::FILE* old = sh_output_set(f);
    sh_process_command(kUnit, cmd);
    sh_output_set(old);
    std::rewind(f);
    std::int64_t v[4] = {};
    static constexpr const char* kKinds[4] = {"GRPKT", "GRBYT", "GTPKT", "GTBYT"};
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        qelSyslog(7, "%s", line);
        const char* l = line[0] == '\r' ? line + 1 : line;
        // Names are matched on their first five characters; a counter absent from the report stays
        // 0, and the bit outputs are the byte counts times 8.
        for (int k = 0; k < 4; ++k)
            if (std::strncmp(l, kKinds[k], 5) == 0) v[k] = kpx_port_rate_parse(l);
    }
    std::fclose(f);
    qelSyslog(7, "GRPKT %lld GRBYT %lld GTPKT %lld GTBYT %lld\r\n", (long long)v[0], (long long)v[1],
              (long long)v[2], (long long)v[3]);
    *rx_pkts = std::uint64_t(v[0]);
    *rx_bits = std::uint64_t(v[1]) * 8;
    *tx_pkts = std::uint64_t(v[2]);
    *tx_bits = std::uint64_t(v[3]) * 8;
    return 0;
}

namespace {

// Runs one register command of the shell on unit 0 with these words.
void reg_command(cmd_result_t (*handler)(int, args_t*), const char* cmd, std::initializer_list<const char*> words) {
    // The arguments come from the SDK allocator and are freed after the handler runs; the
    // handler's result is discarded.
    auto* a = static_cast<args_t*>(sal_alloc(sizeof(args_t), "args_t"));
    if (!a) {
        std::printf("sh_process_command: Out of memory\n");
        return;
    }
    sh_args_fill(a, cmd, words);
    handler(kUnit, a);
    sal_free(a);
}

std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

}  // namespace

void qel_hol_cos_pkt_limit(std::uint32_t set, std::uint32_t reset) {
    reg_command(sh_setreg, "Setreg", {"Setreg", "HOLCOSPKTSETLIMIT.cpu0", hex(set).c_str()});
    reg_command(sh_setreg, "Setreg", {"Setreg", "HOLCOSPKTRESETLIMIT.cpu0", hex(reset).c_str()});
}

// Both fields are set in one Modreg command on the CPU port's register.
void qel_hol_cos_cell_limit(std::uint32_t max, std::uint32_t resume) {
    std::string m = "CELLMAXLIMIT=" + hex(max), r = "CELLMAXRESUMELIMIT=" + hex(resume);
    reg_command(sh_modreg, "Modreg", {"Modreg", "HOLCOSCELLMAXLIMIT.cpu0", m.c_str(), r.c_str()});
}

// 1 for a port the SDK does not know, 0 without writing when the port has no external PHY or no
// write routine, else the PHY write's own result.
int qelSwPhyWorking(int port, std::uint8_t reg, std::uint16_t value) {
    if (!soc_port_valid(kUnit, port)) return 1;
    const soc_phy_ctrl_t* phy = soc_ext_phy_ctrl(kUnit, port);
    if (!phy || !phy->write) return 0;
    return phy->write(kUnit, phy->phy_addr, reg, value);
}

// Only the RSTP step's result is returned; the results of the earlier steps are not checked.
int qelSwitchInit() {
    kpx_dhcpsnooping_init();
    kpx_led_init();
    kpx_ip_init();
    kpx_port_init();
    kpx_fp_init();
    kpx_cos_init();
    kpx_storm_control_init();
    kpx_vlan_init();
    kpx_macAddrTable_init();
    kpx_igmpsnooping_init();
    kpx_mirror_init();
    kpx_rmon_init();
    kpx_trunk_init();
    return kpx_rstp_init();
}

// Flags the stop, wakes each thread's wait so it notices, joins them all, and resets the stop
// state only after the joins, when no thread is left to read it.
void qelSwitchStop() {
    sw_threads_stop_begin();
    kpx_knet_stop_wake();
    rstp_stop_wake();
    qelDhcpTimerWake();
    igmp_timer_wake();
    sw_threads_join();
    dhcp_drop_stop();
    rstp_stop_reset();
    kpx_knet_stop_reset();
    dhcp_timer_reset();
    qelArpStopReset();
}

int qelSwPortReInit() {
    for (int port : {10, 14, 18, 22}) {
        qelSwPhyWorking(port, 23, 0x0F55);
        qelSwPhyWorking(port, 21, 0x02C4);
    }
    bcm_port_enable_set(kUnit, 2, sysCfg.auxEnable ? 1 : 0);   // the AUX port keeps its stored admin state
    int rc = 0;
    // Ports 5-24 get their stored enable state; the uplinks 21-24 also read their SFP info as
    // index port - 21, and only the result of port 24's read is returned.
    for (int port = 5; port <= 24; ++port) {
        kpx_port_ctrl_set(port, SW_PORT_ENABLE, swCfg.port[port].enable);
        if (port >= 21) {
            SfpRealTimeInfo info{};
            rc = qelUpLinkSfpRealTimeInfoGet(std::uint8_t(port - 21), &info);
        }
    }
    return rc;
}
