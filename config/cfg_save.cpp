// The switch configuration file: users, system and log settings, the switch,
// its ports, VLANs, static MACs, trunks, mirroring, storm control, RSTP,
// RMON, management interfaces, DHCP snooping, ACLs, IGMP and IPTV, the ONU
// templates and SNMP, each as the command lines that give it back, mostly
// only what differs from a fresh start.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "config/onu_template_save.h"
#include "config/cfg_script.h"
#include "config/cfg_text.h"
#include "config/cli_cfg.h"
#include "config/iptv_save.h"
#include "olt/olt_apply.h"
#include "platform/host/host.h"
#include "snmp/agent/agent.h"
#include "switch/acl.h"
#include "switch/dhcp.h"
#include "switch/igmp_cfg.h"
#include "switch/knet.h"
#include "switch/loop.h"
#include "switch/mac.h"
#include "switch/port.h"
#include "switch/rmon.h"
#include "switch/swcfg.h"
#include "switch/trunk.h"
#include "switch/vlan.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

const char* endis(bool on) { return on ? "enable" : "disable"; }

// A block whose header is written before its first line, and its closing line only then.
class Block {
public:
    Block(std::FILE* f, std::string header, std::string close = "exit\r\n")
        : f_(f), header_(std::move(header)), close_(std::move(close)) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
        if (open_) std::fputs(close_.c_str(), f_);
    }
    void open() {
        if (!open_) std::fputs(header_.c_str(), f_);
        open_ = true;
    }
    template <typename... Args>
    void line(const char* format, Args... args) {
        open();
        std::fprintf(f_, format, args...);
    }
    std::FILE* file() { return f_; }

private:
    std::FILE* f_;
    std::string header_, close_;
    bool open_ = false;
};

// Lines the replay takes in the 802.1Q mode alone: after `swmode vlan enable`, unless the file
// has switched the mode on before them, and, while the mode is off, before `swmode vlan disable`,
// so that the mode comes back off with them kept for its next enable.
Block vlanModeBlock(std::FILE* f, bool switchedOn) {
    return Block(f, switchedOn ? "" : "swmode vlan enable\r\n",
                 swCfg.vlan.mode ? "" : "swmode vlan disable\r\n");
}

std::string dotted(std::uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24 & 0xFF, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    return text;
}

// GE number of switch ports 17-24 (PON side ge5-ge8, uplinks ge1-ge4).
int geOf(int port) { return port < 21 ? port - 12 : port - 20; }
std::string swportHeader(int port) { return "swport ge" + std::to_string(geOf(port)) + "\r\n"; }

void usersSave(std::FILE* f) {
    static constexpr const char* kLevel[] = {"", "guest", "user"};
    const std::string admin = host_factory_get(FACTORY_ADMIN_USER, "admin");
    const std::string password = host_factory_get(FACTORY_ADMIN_PASSWORD, "vetch");
    bool adminSeen = false;
    for (const SysUser& u : sysCfg.users) {
        if (u.level == 0) continue;
        const char* level = u.level < 3 ? kLevel[u.level] : "administrator";
        if (admin == u.name) {
            adminSeen = true;
            if (password == u.password && u.level == 3) continue;
            std::fprintf(f, "system user delete %s\r\n", cfgWord(u.name).c_str());
        }
        // The password stays in the account file; the replay skips these lines, which the
        // running show still prints as lines to type: the name is quoted as any text.
        std::fprintf(f, "system user add %s ******** %s\r\n", cfgWord(u.name).c_str(), level);
    }
    if (!adminSeen) std::fprintf(f, "system user delete %s\r\n", cfgWord(admin).c_str());
}

constexpr std::uint32_t kNtpServerDefault = 0xA29FC801u;    // 162.159.200.1
constexpr std::uint32_t kBackupServerDefault = 0xC0A80164u; // 192.168.1.100

void systemSave(std::FILE* f) {
    const SysCfg& c = sysCfg;
    if (c.cliTimeout != 10) std::fprintf(f, "exec-timeout %u \r\n", c.cliTimeout);
    if (std::strcmp(c.hostname, "epon") != 0) std::fprintf(f, "system hostname %s \r\n", c.hostname);
    if (c.ntpEnable) std::fprintf(f, "system date ntp admin %s \r\n", "enable");
    const int hours = c.timeZone & 0xF, minutes = c.timeZoneMin;
    if ((c.timeZone >> 4) == 0)
        std::fprintf(f, "system date ntp timezone %s %d %d\r\n", "-", hours, minutes);
    else if (hours != 8 || minutes != 0)
        std::fprintf(f, "system date ntp timezone %s %d %d\r\n", "+", hours, minutes);
    if (c.ntpServer != kNtpServerDefault) std::fprintf(f, "system date ntp server %s \r\n", dotted(c.ntpServer).c_str());
    if (c.ntpInterval != 600) std::fprintf(f, "system date ntp interval %d\r\n", int(c.ntpInterval));
    if (c.autoBackupEnable) std::fprintf(f, "system configurations auto-backup admin %s\r\n", "enable");
    if (c.autoBackupType != 3)
        std::fprintf(f, "system configurations auto-backup backup-type %s\r\n",
                     c.autoBackupType == 1 ? "olt" : c.autoBackupType == 2 ? "onu" : "all");
    if (c.autoBackupInterval != 1)
        std::fprintf(f, "system configurations auto-backup interval %d\r\n", int(c.autoBackupInterval));
    if (c.autoBackupServer != kBackupServerDefault)
        std::fprintf(f, "system configurations auto-backup server %s\r\n", dotted(c.autoBackupServer).c_str());
    if (c.mtu != 1500) std::fprintf(f, "system mtu %d\r\n", int(c.mtu));
    if (nonstd_sa_fwd_get() == 0) std::fprintf(f, "system non-standard-mac %s\r\n", "deny");
    if (c.auxEnable == 0) std::fprintf(f, "system aux-port-admin %s\r\n", "disable");
    if (c.mgmtAclEnable) std::fprintf(f, "system access-control admin %s\r\n", "enable");
    for (const SysMgmtIp& e : c.mgmtIp)
        if (e.ip)
            std::fprintf(f, "system access-control access-ip-add %s %s\r\n", dotted(e.ip).c_str(),
                         dotted(e.mask).c_str());
    for (const SysMgmtMac& e : c.mgmtMac)
        if (e.used)
            std::fprintf(f,
                         "system access-control access-mac-add %02x-%02x-%02x-%02x-%02x-%02x "
                         "%02x-%02x-%02x-%02x-%02x-%02x\r\n",
                         e.mac[0], e.mac[1], e.mac[2], e.mac[3], e.mac[4], e.mac[5], e.mask[0], e.mask[1],
                         e.mask[2], e.mask[3], e.mask[4], e.mask[5]);
}

void loopDetectSave(std::FILE* f) {
    const LoopDetectCfg& l = g_loop_detect;
    if (!l.enable) return;
    std::fprintf(f, "system loop-detect admin %s", "enable");
    if (l.autoShutdown) {
        std::fprintf(f, " auto-shutdown %s", "enable");
        if (l.shutdownDelay) std::fprintf(f, " shutdown-delay %d", int(l.shutdownDelay));
        if (l.recoverTime) std::fprintf(f, " recover-time %d", int(l.recoverTime));
        if (l.ponShutdown) std::fputs(" pon-shutdown", f);
    }
    std::fputs("\r\n", f);
}

void logSave(std::FILE* f) {
    static constexpr const char* kNames[] = {"emergencies", "alerts",        "critical",      "errors",
                                             "warnings",    "notifications", "informational", "debugging"};
    auto word = [](int level) { return level < 4 ? "enable" : "disable"; };
    auto name = [](int level) { return kNames[level & 7]; };
    const int onoff = sysLogL[SYSLOG_ONU_ONOFF], dying = sysLogL[SYSLOG_ONU_DYING],
              loop = sysLogL[SYSLOG_ONU_UNILOOP];
    if (onoff != 3 && dying != 3 && loop != 3) {
        std::fprintf(f, "system log admin all %s\r\n", word(onoff));
    } else {
        if (onoff != 3) std::fprintf(f, "system log admin onu-on-off-line %s\r\n", word(onoff));
        if (dying != 3) std::fprintf(f, "system log admin onu-dyinggasp-alarm %s\r\n", word(dying));
        if (loop != 3) std::fprintf(f, "system log admin onu-uni-loopback-alarm %s\r\n", word(loop));
    }
    if (sysLogL[SYSLOG_FILE] != 6) std::fprintf(f, "system log level logfile %s\r\n", name(sysLogL[SYSLOG_FILE]));
    if (sysLogL[SYSLOG_CONSOLE] != 6)
        std::fprintf(f, "system log level terminal %s\r\n", name(sysLogL[SYSLOG_CONSOLE]));
    if (sysLogL[SYSLOG_TELNET] != 3) std::fprintf(f, "system log level telnet %s\r\n", name(sysLogL[SYSLOG_TELNET]));
}

void switchGlobalsSave(std::FILE* f) {
    const SwCfg& s = swCfg;
    if (s.macAging != 300) std::fprintf(f, "mac-address aging %d\r\n", int(s.macAging));
    switch (s.workMode) {
    case 0: break;
    case 1: std::fprintf(f, "swmode pve %s\r\n", "switch"); break;
    case 2: std::fprintf(f, "swmode pve %s\r\n", "onebyone"); break;
    case 3: std::fprintf(f, "swmode pve %s\r\n", "uplink-isolate"); break;
    case 5:
        for (int g = 0; g < 8; ++g)
            if (s.diyMask[g])
                std::fprintf(f, "swmode pve diy group add %d %s\r\n", g + 1,
                             cfgWord(s.diyText[g]).c_str());
        break;
    default: std::fprintf(f, "swmode pve %s\r\n", "isolate"); break;
    }
}

// After the VLAN table: `swmode vlan enable` builds the table anew, and the
// mode's unknown-multicast policy falls on the VLANs that exist.
void igmpSave(std::FILE* f) {
    const IgmpCfg& i = swCfg.igmp;
    if (i.fastLeave) std::fprintf(f, "igmp fast-leave %s\r\n", "enable");
    if (i.mode != 3)
        std::fprintf(f, "igmp mode %s %s\r\n", i.mode == 1 ? "proxy" : i.mode == 2 ? "ctc" : "snooping", "");
    if (i.policy) std::fputs("igmp policy discard\r\n", f);
    if (i.queryInterval != 60) std::fprintf(f, "igmp proxy interval %d\r\n", int(i.queryInterval));
    if (i.queryMaxRsp != 10) std::fprintf(f, "igmp proxy max-response-time %d\r\n", int(i.queryMaxRsp));
    if (i.robustness != 2) std::fprintf(f, "igmp proxy robustness %d\r\n", int(i.robustness));
    if (i.querySrcIp != IGMP_QUERY_SRC_DEFAULT)
        std::fprintf(f, "igmp proxy source_ip %s\r\n", dotted(i.querySrcIp).c_str());
    if (i.spQueryCount != 2) std::fprintf(f, "igmp proxy sp_count %d\r\n", int(i.spQueryCount));
    if (i.spQueryInterval != 1000) std::fprintf(f, "igmp proxy sp_interval %d\r\n", int(i.spQueryInterval));
    if (i.spQueryResponse != 800) std::fprintf(f, "igmp proxy sp_response %d\r\n", int(i.spQueryResponse));
    // The VLANs whose policy differs from the one the mode line gives them, after it. `vlan N`
    // replays in the 802.1Q mode alone: while it is off the lines have a bracket of their own.
    std::uint8_t snooping = 0;
    kpx_igmpsnooping_get(&snooping);
    const int modeDefault = snooping ? IGMP_UNKNOWN_DROP : IGMP_UNKNOWN_FORWARD;
    Block b = vlanModeBlock(f, swCfg.vlan.mode == 1);
    for (int vid = 1; vid < 4093; ++vid) {
        const int policy = qelIgmpSnoopingDropUnknownGet(std::uint16_t(vid));
        if (policy == IGMP_UNKNOWN_NO_VLAN || policy == modeDefault) continue;
        b.line("vlan %d\r\nigmp multicast-unknown policy %s\r\nexit\r\n", vid,
               policy == IGMP_UNKNOWN_DROP ? "discard" : "transparent");
    }
}

// Runs of VLANs over 1..last for which `in(vid)` holds, as "vlan add" lines.
template <typename In>
void vlanRuns(Block& b, int last, const char* suffix, In in, int skipStart = 0) {
    for (int vid = 1; vid <= last; ++vid) {
        if (vid == skipStart || !in(vid)) continue;
        int end = vid;
        while (end < last && in(end + 1)) ++end;
        if (end == vid)
            b.line("vlan add %d%s\r\n", vid, suffix);
        else
            b.line("vlan add %d-%d%s\r\n", vid, end, suffix);
        vid = end;
    }
}

void portVlanLines(Block& b, int port) {
    const SwVlanCfg& v = swCfg.vlan;
    const std::uint32_t bit = 1u << port;
    const int d = v.mngVlan ? v.mngVlan : 1;
    auto entry = [&](int vid) -> const SwVlanEntry& { return v.entry[vid - 1]; };
    auto member = [&](int vid) { return (entry(vid).member & bit) != 0; };
    auto untagged = [&](int vid) { return (entry(vid).untagged & bit) != 0; };
    auto inUse = [&](int vid) { return entry(vid).state != 0; };
    if (!member(1)) b.line("vlan del %d\r\n", 1);
    if (d == 1) {
        if (member(1) && !untagged(1)) b.line("vlan add %d tag\r\n", 1);
    } else if (member(d)) {
        b.line(untagged(d) ? "vlan add %d\r\n" : "vlan add %d tag\r\n", d);
    }
    vlanRuns(b, SW_VLANS, "", [&](int vid) { return inUse(vid) && member(vid) && untagged(vid); }, d);
    vlanRuns(b, SW_VLANS, " tag", [&](int vid) { return inUse(vid) && member(vid) && !untagged(vid); }, d);
}

const char* speedWord(std::uint32_t speed) { return speed == 0 ? "10m" : speed == 1 ? "100m" : "1000m"; }
const char* duplexWord(std::uint32_t speed, std::uint32_t duplex) { return speed == 2 || duplex ? "full" : "half"; }

// With `vlans`, the PVID and VLAN lines, which the replay takes in the 802.1Q mode alone.
void portBlocksSave(std::FILE* f, bool vlans) {
    for (int port = 17; port <= 24; ++port) {
        Block b(f, swportHeader(port));
        // A trunk member keeps its own admin state; the rest is the trunk's.
        if (isTrunkPort(port)) {
            if (!swCfg.port[port].enable) b.line("admin disable\r\n");
            continue;
        }
        const SwPortCfg& p = swCfg.port[port];
        const SwVlanCfg& v = swCfg.vlan;
        if (vlans && v.pvid[port] != 1) b.line("pvid %d\r\n", int(v.pvid[port]));
        if (v.priority[port]) b.line("def-pri %d\r\n", int(v.priority[port]));
        if (v.admitFrame[port]) b.line("admit-frame %s\r\n", v.admitFrame[port] == 1 ? "tagged" : "untagged");
        if (!p.enable) b.line("admin disable\r\n");
        // The switch's own TPID: one set to 0 differs from the start's 0x8100 too.
        std::uint16_t tpid = 0x8100;
        if (port >= 21 && kpx_outer_tpid_get(std::uint16_t(port), &tpid) == 0 && tpid != 0x8100)
            b.line("outer-tpid %d\r\n", int(tpid));
        if (p.flowCtrl) b.line("flow-ctrl enable\r\n");
        if (!p.learning) b.line("learning disable\r\n");
        if (p.egressRate) b.line("rate-ctrl egress %d\r\n", int(p.egressRate));
        if (p.ingressRate) b.line("rate-ctrl ingress %d\r\n", int(p.ingressRate));
        if (!p.autoneg) b.line("speed %s duplex %s\r\n", speedWord(p.speed), duplexWord(p.speed, p.duplex));
        if (vlans) portVlanLines(b, port);
        if (isSwAclPortCfgNeedSave(port) == 0) {
            b.open();
            qelSwAclPortCfgSave(f, port);
        }
    }
}

void staticMacSave(std::FILE* f) {
    const std::vector<SwStaticMac> list = qelSwStaticMacSnapshot();
    if (list.empty()) return;
    for (int port = 9; port <= 24; ++port) {
        Block b(f, "swport ge" + std::to_string(port < 21 ? port - 12 : port - 20) + "\r\n");
        for (const SwStaticMac& e : list)
            if (e.port == port)
                b.line("mac-address static %02X-%02X-%02X-%02X-%02X-%02X vlan %d\r\n", e.mac[0], e.mac[1], e.mac[2],
                       e.mac[3], e.mac[4], e.mac[5], int(e.vid));
    }
}

void trunkBlocksSave(std::FILE* f, bool vlans) {
    static constexpr const char* kBalance[] = {"", "src-mac", "dst-mac", "src-dst-mac", "src-ip", "dst-ip", "src-dst-ip"};
    for (int t = 0; t < 2; ++t) {
        Block b(f, "trunk " + std::to_string(t + 1) + "\r\n");
        const std::uint8_t members = swCfg.trunk.member[t];
        const SwTrunkCfg& c = swCfg.trunk.cfg[t];
        if (members) {
            b.open();
            for (int i = 0; i < 4; ++i)
                if (members & 1u << i) b.line("member add ge%d\r\n", i + 1);
        }
        if (c.loadBalance != 1) b.line("load-balance %s\r\n", c.loadBalance <= 6 ? kBalance[c.loadBalance] : "");
        if (c.admitFrame) b.line("admit-frame %s\r\n", c.admitFrame == 1 ? "tagged" : "untagged");
        if (!c.autoNego) b.line("speed %s duplex %s\r\n", speedWord(c.speed), duplexWord(c.speed, c.duplex));
        if (c.defPri) b.line("def-pri %d\r\n", int(c.defPri));
        if (c.flowCtrl) b.line("flow-ctrl %s\r\n", "enable");
        if (!c.learning) b.line("learning %s\r\n", "disable");
        if (c.pvid != 1) b.line("pvid %d\r\n", int(c.pvid));
        if (c.egRate) b.line("rate-ctrl egress %d\r\n", int(c.egRate));
        if (c.inRate) b.line("rate-ctrl ingress %d\r\n", int(c.inRate));
        static constexpr const char* kKinds[] = {"broadcast", "multicast", "unknown-uc"};
        static constexpr std::uint32_t kDefaultRate[] = {500, 100, 100};
        for (int k = 0; k < SW_STORM_KINDS; ++k) {
            const std::uint32_t w = c.storm[k];
            const bool on = (w & SW_STORM_ENABLE) != 0;
            const std::uint32_t rate = sw_storm_rate(w);
            if (k == 0 ? (!on || rate != kDefaultRate[k]) : (on || rate != kDefaultRate[k]))
                b.line("storm-ctrl %s %s %d\r\n", kKinds[k], endis(on), int(rate));
        }
        if (!vlans) continue;
        const int last = std::min<int>(c.maxVlan, SW_VLANS);
        vlanRuns(b, last, " tag", [&](int vid) { return c.vlan[vid - 1] == 1; });
        vlanRuns(b, last, "", [&](int vid) { return c.vlan[vid - 1] == 2; });
    }
}

void mirrorSave(std::FILE* f) {
    const SwMirrorCfg& m = swCfg.mirror;
    if (!m.enable) return;
    std::fputs("mirror admin enable\r\n", f);
    if (m.destPort) std::fprintf(f, "mirror dest_port ge%d\r\n", m.destPort - 20);
    static constexpr const char* kDir[] = {"", "egress", "ingress", "full"};
    for (int port = 17; port <= 24; ++port)
        if (m.direction[port])
            std::fprintf(f, "mirror source_port ge%d %s\r\n", geOf(port), kDir[std::min<std::uint32_t>(m.direction[port], 3)]);
}

void stormBlocksSave(std::FILE* f) {
    for (int port = 17; port <= 24; ++port) {
        Block b(f, swportHeader(port));
        const std::uint32_t* w = swCfg.storm.word[port];
        auto saved = [](std::uint32_t word) { return (word & SW_STORM_SAVED) != 0; };
        auto on = [](std::uint32_t word) { return (word & SW_STORM_ENABLE) != 0; };
        // A kind switched off keeps its rate, which comes back with it.
        if (saved(w[0])) {
            if (!on(w[0]) && sw_storm_rate(w[0]) == 500)
                b.line("storm-ctrl broadcast %s\r\n", "disable");
            else if (!on(w[0]) || sw_storm_rate(w[0]) != 500)
                b.line("storm-ctrl broadcast %s %d\r\n", endis(on(w[0])), int(sw_storm_rate(w[0])));
        }
        static constexpr const char* kLines[] = {nullptr, "storm-ctrl multicast %s %d\r\n",
                                                 "storm-ctrl unknown-uc %s %d\r\n"};
        for (int k = 1; k < SW_STORM_KINDS; ++k) {
            if (!saved(w[k])) continue;
            if (on(w[k]) || sw_storm_rate(w[k]) != 0)
                b.line(kLines[k], endis(on(w[k])), int(sw_storm_rate(w[k])));
        }
    }
}

void rstpSave(std::FILE* f) {
    const SwRstpCfg& r = swCfg.rstp;
    if (r.flags & 0x80000000u) std::fprintf(f, "rstp %s\r\n", "enable");
    if (r.holdCount != 6) std::fprintf(f, "rstp hold-count %d\r\n", int(r.holdCount));
    if (r.helloTime != 2) std::fprintf(f, "rstp bridge hellotime %d\r\n", int(r.helloTime));
    // Each line is checked against the other value in force when replayed:
    // a max age that fits the default forward delay goes first, a larger one
    // after the forward delay that makes room for it.
    const bool ageFirst = r.maxAge <= 28;
    if (ageFirst && r.maxAge != 20) std::fprintf(f, "rstp bridge maxage %d\r\n", int(r.maxAge));
    if (r.forwardDelay != 15) std::fprintf(f, "rstp bridge fdelay %d\r\n", int(r.forwardDelay));
    if (!ageFirst && r.maxAge != 20) std::fprintf(f, "rstp bridge maxage %d\r\n", int(r.maxAge));
    if (r.priority != 32768) std::fprintf(f, "rstp bridge priority p%d\r\n", int(r.priority));
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t w = r.port[i].word;
        const unsigned edge = w >> 30 & 3, link = w >> 27 & 3, prio = w >> 16 & 0xFF;
        const int ge = i + 1;
        if (edge != 2) std::fprintf(f, "rstp port ge%d edgecfg %s\r\n", ge, edge == 1 ? "edge" : "non-edge");
        if (w & 1u << 29) std::fprintf(f, "rstp port ge%d mcheck\r\n", ge);
        if (link != 2) std::fprintf(f, "rstp port ge%d p2pcfg %s\r\n", ge, link == 1 ? "p2p" : "shared");
        if (r.port[i].pathCost != 20000) std::fprintf(f, "rstp port ge%d path-cost %d\r\n", ge, int(r.port[i].pathCost));
        if (prio != 128) std::fprintf(f, "rstp port ge%d priority p%d\r\n", ge, int(prio));
    }
}

void rmonSave(std::FILE* f) {
    for (int port = 1; port <= RMON_PORTS; ++port) {
        if (!swCfg.rmon.historyCount[port - 1]) continue;
        std::vector<RmonHistoryEntry> list;
        rmonHistoryTableGet(port, list);
        for (const RmonHistoryEntry& e : list)
            std::fprintf(f, "rmon history add ge%d %d %d %d %s\r\n", port, int(e.index), int(e.bucketsGranted),
                         int(e.interval), cfgWord(e.owner).c_str());
    }
    if (swCfg.rmon.eventCount) {
        static constexpr const char* kType[] = {"log-trap", "none", "log", "trap"};
        std::vector<RmonEventEntry> list;
        rmonEventTableGet(0, list);
        for (const RmonEventEntry& e : list)
            std::fprintf(f, "rmon event add %d %s %s %s\r\n", int(e.index), cfgWord(e.description).c_str(),
                         kType[e.type <= 3 ? e.type : 0], cfgWord(e.owner).c_str());
    }
    if (swCfg.rmon.alarmCount) {
        std::vector<RmonAlarmEntry> list;
        rmonAlarmTableGet(0, list);
        for (const RmonAlarmEntry& a : list)
            std::fprintf(f, "rmon alarm add %d %s %d %s %ld %d %ld %d %s\r\n", int(a.index),
                         rmonAlarmVariableName(a).c_str(), int(a.interval),
                         a.sampleType == 1 ? "absolute" : "delta", long(a.risingThreshold),
                         int(a.risingEvent), long(a.fallingThreshold), int(a.fallingEvent),
                         cfgWord(a.owner).c_str());
    }
}

// A block for each VLAN of the users beyond VLAN 1 and the management VLAN, which come back
// anyway: `vlan N` makes it, ports or none. Whether any was written.
bool vlanBlocksSave(std::FILE* f) {
    bool any = false;
    const int mng = kpx_mng_vlan_get();
    for (int vid = 2; vid < 4093; ++vid) {
        if (vid == mng || kpx_vlan_exist(std::uint16_t(vid)) != 0) continue;
        if (f) std::fprintf(f, "vlan %d\r\nexit\r\n", vid);
        any = true;
    }
    return any;
}

// Whether the VLAN lines of the GE port and trunk blocks say anything: VLAN records that differ
// from a fresh start's.
bool vlanRecordsKept() {
    auto blocks = [](bool vlans) {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* m = open_memstream(&text, &size);
        if (!m) return std::string();
        portBlocksSave(m, vlans);
        trunkBlocksSave(m, vlans);
        std::fclose(m);
        std::string out(text, size);
        std::free(text);
        return out;
    };
    return blocks(true) != blocks(false);
}

constexpr int kTrapDestinations = 4;

// The address lines, in the order written.
enum class KnetLine { Outband, Inband, Gateway };
using KnetOrder = std::array<KnetLine, 3>;

// One address line: the interface (or the gateway) and the address it moves to.
struct KnetStep {
    KnetLine line;
    std::uint32_t ip, mask;
};

// Replays address lines from the start's addresses as the replay would: a line that changes
// nothing is not written, every other is checked against the addresses reached so far. Whether
// the replay takes every line; with a file, writes them all.
bool knetSteps(std::span<const KnetStep> steps, std::FILE* file) {
    MgmtAddresses at = kMgmtDefaults;
    bool taken = true;
    for (const KnetStep& s : steps) {
        const char* name = "gateway";
        switch (s.line) {
        case KnetLine::Outband:
            if (s.ip == at.outbandIp && s.mask == at.outbandMask) continue;
            taken = taken && qelMgmtOutbandCheck(at, long(s.ip), long(s.mask)).taken();
            at.outbandIp = s.ip;
            at.outbandMask = s.mask;
            name = "outband";
            break;
        case KnetLine::Inband:
            if (s.ip == at.inbandIp && s.mask == at.inbandMask) continue;
            taken = taken && qelMgmtInbandCheck(at, long(s.ip), long(s.mask)).taken();
            at.inbandIp = s.ip;
            at.inbandMask = s.mask;
            name = "inband";
            break;
        case KnetLine::Gateway:
            if (s.ip == at.gateway) continue;
            taken = taken && qelMgmtGatewayCheck(at, long(s.ip)).taken();
            at.gateway = s.ip;
            break;
        }
        if (!file) {
            if (!taken) return false;
        } else if (s.line == KnetLine::Gateway) {
            std::fprintf(file, "system ipconfig gateway %s\r\n", dotted(s.ip).c_str());
        } else {
            std::fprintf(file, "system ipconfig %s %s %s\r\n", name, dotted(s.ip).c_str(), dotted(s.mask).c_str());
        }
    }
    return taken;
}

bool inNetwork(std::uint32_t ip, std::uint32_t net, std::uint32_t mask) { return (ip & mask) == (net & mask); }

// A stepping stone for one interface: its wanted address moved to a neighbouring network of the
// same mask that holds neither address of the other interface (the start's and the wanted) nor
// lies in theirs, and is no gateway. 0 when the k-th neighbour is none.
std::uint32_t knetStone(KnetLine line, const MgmtAddresses& want, int k) {
    const MgmtAddresses& start = kMgmtDefaults;
    const bool out = line == KnetLine::Outband;
    const std::uint32_t ip = out ? want.outbandIp : want.inbandIp, mask = out ? want.outbandMask : want.inbandMask;
    const int bit = std::countr_zero(mask) + k;
    if (bit >= 32) return 0;
    const std::uint32_t stone = ip ^ 1u << bit;
    const std::pair<std::uint32_t, std::uint32_t> others[] = {
        out ? std::pair{start.inbandIp, start.inbandMask} : std::pair{start.outbandIp, start.outbandMask},
        out ? std::pair{want.inbandIp, want.inbandMask} : std::pair{want.outbandIp, want.outbandMask}};
    for (const auto& [oip, omask] : others)
        if (inNetwork(stone, oip, mask) || inNetwork(stone, oip, omask)) return 0;
    if (stone == 0 || stone == start.gateway || stone == want.gateway) return 0;
    return stone;
}

}  // namespace

// The out-band line first, unless the replay would refuse it there (an out-band address on
// the network the in-band interface starts on, an address on the gateway the unit starts with):
// then the first order whose every line the replay takes. When none is (the two interfaces
// swap networks), one interface first steps to a neighbouring network the other does not use.
void qelCliSwKnetSave(std::FILE* file) {
    if (!file) return;
    const MgmtAddresses want = qelMgmtAddressesGet(), start = kMgmtDefaults;
    static constexpr KnetOrder kOrders[] = {{KnetLine::Outband, KnetLine::Inband, KnetLine::Gateway},
                                            {KnetLine::Inband, KnetLine::Outband, KnetLine::Gateway},
                                            {KnetLine::Gateway, KnetLine::Outband, KnetLine::Inband},
                                            {KnetLine::Gateway, KnetLine::Inband, KnetLine::Outband}};
    auto wanted = [&](KnetLine line) -> KnetStep {
        switch (line) {
        case KnetLine::Outband: return {line, want.outbandIp, want.outbandMask};
        case KnetLine::Inband: return {line, want.inbandIp, want.inbandMask};
        default: return {line, want.gateway, 0};
        }
    };
    // The lines of a plan: the stone when there is one, then the three in their order.
    std::array<KnetStep, 4> plan{};
    std::size_t planned = 0;
    auto replays = [&](const KnetStep* stone, const KnetOrder& order) {
        planned = 0;
        if (stone) plan[planned++] = *stone;
        for (KnetLine line : order) plan[planned++] = wanted(line);
        return knetSteps(std::span(plan.data(), planned), nullptr);
    };
    auto anyOrder = [&](const KnetStep* stone) {
        return std::any_of(std::begin(kOrders), std::end(kOrders), [&](const KnetOrder& o) { return replays(stone, o); });
    };
    bool found = anyOrder(nullptr);
    for (KnetLine line : {KnetLine::Outband, KnetLine::Inband})
        for (int k = 0; !found && k < 4; ++k)
            if (const std::uint32_t ip = knetStone(line, want, k)) {
                const KnetStep stone{line, ip, wanted(line).mask};
                found = anyOrder(&stone);
            }
    if (!found) replays(nullptr, kOrders[0]);
    knetSteps(std::span(plan.data(), planned), file);
    if (want.vlan != start.vlan) std::fprintf(file, "system ipconfig mgmt-vlan %d \r\n", want.vlan);
}

int qelCliSnmpCfgSave(std::FILE* file) {
    if (!file) return 0;
    const std::string defaults[2] = {qelSnmpReadCommunityDefault(), qelSnmpWriteCommunityDefault()};
    const char* kinds[2] = {"read-only", "read-write"};
    for (int type = 0; type < 2; ++type) {
        char community[129] = {};
        if (__qelSnmpCommunityGet(type, community, sizeof community) == 0 && defaults[type] != community)
            std::fprintf(file, "system snmp community %s %s\r\n", kinds[type], cfgWord(community).c_str());
    }
    for (int n = 0; n < kTrapDestinations; ++n) {
        std::uint32_t ip = 0;
        if (__qelSnmpTrapIpGet(n, &ip) != 0 || ip == 0) continue;
        std::fprintf(file, "system snmp trap-ip %d %s\r\n", n + 1, dotted(ip).c_str());
    }
    return 0;
}

void qelSwCfgWrite(std::FILE* f) {
    usersSave(f);
    systemSave(f);
    loopDetectSave(f);
    logSave(f);
    switchGlobalsSave(f);
    qelDhcpSnoopingCfgSave(f);
    qelSwAclCfgSave(f);
    // The VLANs, PVIDs and trunk VLANs set in the 802.1Q mode and kept while it is off (for the
    // next `swmode vlan enable`) come back the same way: replayed in the mode, which is then
    // switched off again.
    const bool kept = !swCfg.vlan.mode && (vlanRecordsKept() || vlanBlocksSave(nullptr));
    const bool vlans = swCfg.vlan.mode || kept;
    {
        Block dot1q = vlanModeBlock(f, false);
        if (vlans) {
            dot1q.open();
            vlanBlocksSave(f);
        }
        portBlocksSave(f, vlans);
        staticMacSave(f);
        trunkBlocksSave(f, vlans);
    }
    qelCliSwKnetSave(f);  // makes the management VLAN, which the IGMP mode's policy then covers
    igmpSave(f);
    mirrorSave(f);
    stormBlocksSave(f);
    rstpSave(f);
    rmonSave(f);
    qelIptvUserCfgSave(f);
    qelMvlanCfgSave(f);
    qelIptvControlCfgSave(f);
    qelOnuSysTempSave(f);
    qelOnuTempSave(f);
    qelCliSnmpCfgSave(f);
}

int qelSwCfgSave(int) {
    CfgText text;
    if (text.file()) qelSwCfgWrite(text.file());
    if (!text.commit(CFG_SW_FILE, CFG_SECRET_MODE)) {
        qelSyslog(5, "Save olt configure error...");
        return 1;
    }
    return 0;
}

std::string qelSwCfgText() {
    CfgText text;
    if (text.file()) qelSwCfgWrite(text.file());
    return std::string(text.text());
}
