#include "app/startup.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <thread>
#include <unistd.h>

#include "cli/engine/cli_api.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "cli/olt/cli_olt.h"
#include "config/cfg_script.h"
#include "config/cli_cfg.h"
#include "cli/switch/cli_sys.h"
#include "olt/olt.h"
#include "onu/core/binding.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/receivers.h"
#include "onu/core/tables.h"
#include "platform/host/host.h"
#include "platform/switchsdk/shell.h"
#include "snmp/agent/agent.h"
#include "snmp/agent/trap.h"
#include "switch/cpu_path.h"
#include "switch/pon_rx.h"
#include "switch/receivers.h"
#include "switch/rstp.h"
#include "switch/swcfg.h"
#include "switch/web.h"
#include "system/board.h"
#include "system/crash.h"
#include "system/ntp.h"
#include "system/receivers.h"
#include "system/sysinfo.h"
#include "system/syslog.h"
#include "system/tick.h"

namespace {

// The switch SDK shell commands of the start-up: INIT all, then the ports of
// bitmap 0x18 disabled. Their results are not used.
bool sdk_commands() {
    args_t* a = new (std::nothrow) args_t;
    if (!a) {
        std::printf("sh_process_command: Out of memory\n");
        return false;
    }
    sh_args_fill(a, "INIT", {"init", "all"});
    sh_init(0, a);
    sh_args_fill(a, "PORT", {"port", "0x18", "enable=false"});
    if_esw_port(0, a);
    delete a;
    return true;
}

// The agent runs on a thread of its own (named by the agent), so that the
// process keeps its name; the start-up waits for it to end.
void agent_thread() {
    std::thread agent(snmpd_main);
    agent.join();
}

void ntp_at_start() {
    if (qelNtpAdminGet() == 1) update_ntp_time();
}

struct Step {
    const char* name;
    void (*run)();
};

// The system's start-up, in order. A subsystem's step joins the list when the
// subsystem is built.
constexpr Step kSteps[] = {
    {"qelSysLogInit", [] { qelSysLogInit(); }},
    {"qelSysInit", [] { qelSysInit(); }},
    {"cli_init", cli_init},
    {"qelOnuCfgInit", qelOnuCfgInit},
    {"qelSwitchInit", [] { qelSwitchInit(); }},
    // The switch file's SNMP lines edit the agent's file: it is made usable first.
    {"qelSwitchRestore", [] { qelSnmpConfCheck(); qelSwitchRestore(); }},
    {"kpx_knet_init", kpx_knet_init},
    {"qelOltInit", qelOltInit},
    {"qelSwPortReInit", [] { qelSwPortReInit(); }},
    {"update_ntp_time", ntp_at_start},
    {"qelSysHandle", qelSysHandle},
    {"cli_start", [] { cli_start(); }},
    {"snmpd_main", agent_thread},
};

}  // namespace

// The folders where files are replaced through temporary files; what a
// killed replacement left there goes at start.
constexpr const char* kReplacedFileFolders[] = {"/mnt", "/tmp", "/opt/lighttpd/web/cgi"};

// The layers below reach the ones above through receivers they hold; each
// owner hands over its own before anything runs.
static void register_receivers() {
    system_receivers = {qelSysReboot, qelOnuMacHashFilesRemove, rstpTimerTickHdl,
                        [](const char* text) { return cli_broadcast(nullptr, text); },
                        qelSysUserSemInit, updateAllSessionPrompt, snmp_trap_queue_drain};
    onu_core_chip_register();
    onu_core_receivers = {send_onuLinkStatusChange_trap, send_onuOnlineStatusChange_trap,
                          send_onuPortStatusChange_trap, send_onuPortLoopBack_trap,
                          send_onuDyingGasp_trap,        qelCliLinkCfgRestore,
                          send_illegalRegisterAlarm_trap, send_onuIdResourceExhaust_trap};
    switch_dhcp_check_register();
    cli_olt_register();
    snmp_switch_notifiers_register();
    switch_receivers.web_community_files_write = qelSnmpWebCommunityFilesWrite;
    switch_receivers.qelCliAutoBackUpCfg = qelCliAutoBackUpCfg;
}

void diag_shell(void) {
    for (const char* dir : kReplacedFileFolders) host_remove_stale_temporaries(host_path(dir));
    register_receivers();
    crash_init();
    board_i2c_register();
    sh_startup();
    if (!sdk_commands()) return;
    bool logging = false;   // from the system log's own step on
    for (const Step& s : kSteps) {
        std::printf("diag_shell: %s\r\n", s.name);
        std::fflush(stdout);
        if (logging) qelSyslog(6, "diag_shell: %s\r\n", s.name);
        s.run();
        logging = true;
    }
}
