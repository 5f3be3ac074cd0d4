// A full switch configuration saved and replayed: VLANs 2-4092 on all eight
// ports, alternately tagged and untagged so that no two neighbours share a
// run, with port, storm, static MAC, RSTP and RMON lines. One run reports the
// save by qelSwCfgSave beside one atomic write of the same bytes, and the
// replay by qelSwitchRestore through the command tree into the switch model
// beside a plain read of the same bytes. The goal: the replay within 2 s.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "config/cfg_script.h"
#include "config/cli_cfg.h"
#include "onu/core/template.h"
#include "platform/host/host.h"
#include "platform/switchsdk/sdk.h"
#include "switch/swcfg.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

double seconds(auto&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string fullConfiguration() {
    std::string s = "swmode vlan enable\r\nrstp enable\r\nrstp bridge maxage 18\r\nrstp bridge fdelay 10\r\n"
                    "rstp bridge priority p4096\r\n";
    for (int ge = 1; ge <= 8; ++ge) {
        s += "swport ge" + std::to_string(ge) + "\r\n";
        for (int vid = 2; vid <= 4092; ++vid)
            s += "vlan add " + std::to_string(vid) + ((vid + ge) % 2 ? " tag\r\n" : "\r\n");
        s += "pvid 2\r\ndef-pri 3\r\nlearning disable\r\nrate-ctrl egress 4096\r\nrate-ctrl ingress 2048\r\n"
             "storm-ctrl broadcast enable 1000\r\nstorm-ctrl multicast enable 300\r\n"
             "storm-ctrl unknown-uc enable 200\r\n";
        char mac[64];
        std::snprintf(mac, sizeof mac, "mac-address static 00-11-22-33-44-%02X vlan 2\r\n", ge);
        s += mac;
        s += "exit\r\n";
    }
    for (int ge = 1; ge <= 4; ++ge) {
        const std::string p = "rstp port ge" + std::to_string(ge);
        s += p + " edgecfg edge\r\n" + p + " p2pcfg p2p\r\n" + p + " path-cost 4000\r\n" + p + " priority p64\r\n";
    }
    for (int n = 1; n <= 8; ++n)
        s += "rmon history add ge" + std::to_string(n) + " " + std::to_string(n) + " 10 30 bench\r\n";
    for (int n = 1; n <= 20; ++n) s += "rmon event add " + std::to_string(n) + " \"event number\" log-trap bench\r\n";
    return s;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/qelbenchXXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    platform_options().root = root;
    platform_options().sim = true;
    for (auto d : {"/mnt", "/tmp", "/dev", "/etc/qelolt", "/var/log"}) host_mkdirs(host_path(d));
    host_factory_reload();
    MemMgr_Shutdown();
    OCB_Init(nullptr);
    CLI_DB_SetRootNode(nullptr);
    qelSysLogInit();
    qelSysInit();
    soc_sim_reset(0);
    std::memset(&swCfg, 0, sizeof swCfg);
    std::fflush(stdout);
    qelSwitchInit();
    qelonuTempCfgInit();

    // The state to save, given through the command tree.
    const std::string typed = fullConfiguration();
    host_write_file_atomic(host_path("/mnt/sw.cfg"), typed);
    const double first = seconds([] { qelSwitchRestore(); });
    int vlans = 0;
    for (const SwVlanEntry& e : swCfg.vlan.entry) vlans += e.state != 0;
    std::printf("typed configuration replayed in %.3f s: %d VLANs\n", first, vlans);

    const double save = seconds([] { qelSwCfgSave(CFG_SAVE_STORED); });
    std::string bytes;
    host_read_file(host_path("/mnt/sw.cfg"), bytes);
    const double write = seconds([&] { host_write_file_atomic(host_path("/tmp/plain.cfg"), bytes, 0600); });
    std::memset(swCfg.vlan.entry, 0, sizeof swCfg.vlan.entry);
    const double replay = seconds([] { qelSwitchRestore(); });
    vlans = 0;
    for (const SwVlanEntry& e : swCfg.vlan.entry) vlans += e.state != 0;
    std::printf("saved configuration replayed: %d VLANs\n", vlans);
    std::string again;
    const double read = seconds([&] { host_read_file(host_path("/mnt/sw.cfg"), again); });
    long lines = 0;
    for (char c : bytes) lines += c == '\n';
    std::printf("\nsw.cfg: %zu bytes, %ld lines\n", bytes.size(), lines);
    std::printf("save   qelSwCfgSave %.4f s, atomic write of the bytes %.4f s, ratio %.1f\n", save, write,
                save / write);
    std::printf("replay qelSwitchRestore %.3f s, plain read of the bytes %.5f s, ratio %.0f (goal: within 2 s)\n",
                replay, read, replay / read);
    host_run({"rm", "-rf", root});
    return 0;
}
