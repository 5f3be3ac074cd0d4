// The configuration files as a set: the OLT and authentication writers, the
// save commands, the defaults and factory reset that remove files, the
// reboot, and the file-mask operations SNMP uses.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <glob.h>
#include <string>
#include <unistd.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_session.h"
#include "config/cfg_script.h"
#include "config/cfg_text.h"
#include "config/cli_cfg.h"
#include "config/olt_save.h"
#include "config/onu_save.h"
#include "olt/olt_db.h"
#include "onu/core/binding.h"
#include "onu/core/state.h"
#include "onu/vendor/tk.h"
#include "platform/host/host.h"
#include "snmp/agent/trap.h"
#include "switch/fp.h"
#include "system/syslog.h"

namespace {

// These bounds set the loop ranges below: PONs 1 to 4, ONUs 1 to 64.
constexpr int kPons = 4;
constexpr int kOnus = 64;

// The stored file sets a default or factory reset removes.
enum CfgFileSet : unsigned {
    // The values are single bits, so several sets can be OR-ed into one mask for removeSets.
    SET_ACCOUNTS = 1u << 0,
    SET_SWITCH = 1u << 1,
    SET_AUTH = 1u << 2,
    SET_SNMPD = 1u << 3,
    SET_OLT = 1u << 4,
    SET_LINK = 1u << 5,
    SET_STARTUP = 1u << 6,
};
// All sets except SET_STARTUP; only the factory reset adds the startup file.
constexpr unsigned kSixSets = SET_ACCOUNTS | SET_SWITCH | SET_AUTH | SET_SNMPD | SET_OLT | SET_LINK;

// Removes the files that match a unit path pattern; no shell.
void removeMatching(const char* unitPattern) {
    glob_t g{};
    // With no match nothing is removed; unlink failures are ignored, and globfree runs on every
    // path.
    if (::glob(host_path(unitPattern).c_str(), GLOB_NOSORT, nullptr, &g) == 0)
        for (std::size_t i = 0; i < g.gl_pathc; ++i) ::unlink(g.gl_pathv[i]);
    ::globfree(&g);
}

void removeSets(unsigned sets) {
    struct Row {
        unsigned set;
        const char* pattern;
    };
    static constexpr Row kRows[] = {
        {SET_ACCOUNTS, "/mnt/account.tdb"},    {SET_SWITCH, "/mnt/sw.cfg"},
        {SET_AUTH, "/mnt/auth.cfg"},           {SET_SNMPD, "/mnt/snmpd.conf"},
        {SET_OLT, "/mnt/olt-*-*.cfg"},         {SET_LINK, "/mnt/link-*-*-*-*.cfg"},
        {SET_STARTUP, "/mnt/startup.cfg"},
    };
    // Each bit set in the mask removes its pattern; for example, SET_AUTH | SET_OLT removes
    // /mnt/auth.cfg and every /mnt/olt-*-*.cfg.
    for (const Row& r : kRows)
        if (sets & r.set) removeMatching(r.pattern);
}

std::string oltPath(int pon) {
    char path[64];
    // CFG_OLT_FILE is filled with slot 1 and the PON number.
    std::snprintf(path, sizeof path, CFG_OLT_FILE, 1, pon);
    return path;
}

// Composes one PON's file: the sections between the "olt" and "exit" lines;
// false when no section wrote a line (the PON is at its defaults).
template <typename Sections>
bool oltText(CfgText& text, int pon, Sections sections) {
    std::FILE* f = text.file();
    if (!f) return true;  // the commit reports the failed stream
    std::fprintf(f, "olt %d\r\n", pon);
    // The stream is flushed before head is taken, so head counts the "olt N" line (7 bytes for
    // "olt 2\r\n"); an unchanged size after the sections means none of them wrote.
    std::fflush(f);
    const std::size_t head = text.text().size();
    sections(f);
    std::fflush(f);
    if (text.text().size() == head) return false;
    std::fputs("exit\r\n", f);
    return true;
}

// Writes one PON's file, or removes it when no section wrote a line.
template <typename Sections>
bool oltFileWrite(const std::string& unitPath, int pon, Sections sections) {
    CfgText text;
    // A missing file (ENOENT) counts as success, so a PON at its defaults with no file is not an
    // error.
    if (!oltText(text, pon, sections)) return ::unlink(host_path(unitPath).c_str()) == 0 || errno == ENOENT;
    return text.commit(unitPath.c_str(), CFG_PLAIN_MODE);
}

// The sections of a PON's file, in order.
void oltSections(std::FILE* f, int pon) {
    qelCliOltAdminSave(f, 1, pon);
    qelCliOltBridgeSave(f, 1, pon);
    qelCliOltAclSave(f, 1, pon);
    qelCliOltPktFilterSave(f, 1, pon);
    qelCliOltQinQSave(f, 1, pon);
    qelCliOltAlarmSave(f, 1, pon);
    qelCliOltOnuBindSave(f, 1, pon);
    // The VLAN save is indexed by pon + 16, so PON 1 uses 17.
    qelSwModVlanCfgSave(f, pon + 16);
}

void eachOnlineOnu(auto&& fn) {
    for (int pon = 1; pon <= kPons; ++pon) {
        // PONs whose admin state is not 1 are skipped; the lookups are zero-based, while fn gets
        // 1-based numbers.
        if (qelOltDBAdminGet(0, std::uint8_t(pon - 1)) != 1) continue;
        for (int onu = 1; onu <= kOnus; ++onu)
            if (qelOnuStateGet(0, std::uint8_t(pon - 1), std::uint8_t(onu - 1))) fn(pon, onu);
    }
}

void tkDefaultAll() {
    for (int pon = 1; pon <= kPons; ++pon)
        for (int onu = 1; onu <= kOnus; ++onu) qelOnuTkConfigDefault(1, pon, onu);
}

bool askReboot(CliSession* session) { return qelCliConfirm(session, "\r\nReboot the system now<y/n>?"); }

}  // namespace

int qelCliOltCfgSaveAll(int) {
    for (int pon = 1; pon <= kPons; ++pon) {
        // The loop stops at the first PON that fails, and the files of the PONs before it stay
        // written.
        const bool ok = oltFileWrite(oltPath(pon), pon, [pon](std::FILE* f) { oltSections(f, pon); });
        if (!ok) {
            qelSyslog(2, "Create slot %d olt %d configuration file failed!\r\n", 1, pon);
            return 1;
        }
    }
    return 0;
}

std::string qelCliOltCfgText(int pon) {
    CfgText text;
    // An empty string means the PON is at its defaults.
    if (!oltText(text, pon, [pon](std::FILE* f) { oltSections(f, pon); })) return {};
    return std::string(text.text());
}

int qelCliOltCfgSave(CliSession* session, int slot, int pon) {
    // Only slot 1 and PONs 1 to 4 are accepted; the error goes to the session, or to the log when
    // there is none.
    if (slot != 1 || pon < 1 || pon > kPons) {
        if (session)
            CLI_EXT_WriteStrLine(session, "Error: Bad parameters.");
        else
            qelSyslog(7, "(%s) Bad parameters.\n", "qelCliOltCfgSave");
        return 1;
    }
    char text[96];
    if (session) {
        std::snprintf(text, sizeof text, "Saving slot %d olt %d configurations: ", 1, pon);
        CLI_EXT_WriteStr(session, text);
    }
    auto dot = [session] {
        if (session) CLI_EXT_WriteStr(session, ".");
    };
    // A dot is printed to the session as each section starts.
    const bool ok = oltFileWrite(oltPath(pon), pon, [&](std::FILE* f) {
        dot();
        qelCliOltAdminSave(f, 1, pon);
        dot();
        qelCliOltBridgeSave(f, 1, pon);
        dot();
        qelCliOltAclSave(f, 1, pon);
        dot();
        qelCliOltPktFilterSave(f, 1, pon);
        dot();
        qelCliOltQinQSave(f, 1, pon);
    });
    if (!ok) {
        if (session) {
            std::snprintf(text, sizeof text, "Create slot %d olt %d configuration file failed!\r\n", 1, pon);
            CLI_EXT_WriteStrLine(session, text);
        }
        return 1;
    }
    if (session) CLI_EXT_WriteStr(session, " Done \r\n");
    return 0;
}

int qelOltAuthCfgSave(int) {
    CfgText text;
    if (!text.file()) {
        qelSyslog(3, "%s open file error.", "qelOltAuthCfgSave");
        return 1;
    }
    // The writer's own code is returned only when the commit succeeds; a failed commit is logged
    // as an open error and returns 1.
    const int rc = qelCliOltAuthSave(text.file(), 1);
    if (!text.commit(CFG_AUTH_FILE, CFG_SECRET_MODE)) {
        qelSyslog(3, "%s open file error.", "qelOltAuthCfgSave");
        return 1;
    }
    return rc;
}

std::string qelOltAuthCfgText() {
    CfgText text;
    // With no stream, the result is whatever text holds, without the auth section.
    if (text.file()) qelCliOltAuthSave(text.file(), 1);
    return std::string(text.text());
}

namespace {

// The three writers of "system save olt"; false after the writer that failed
// printed its line.
bool saveOltSet(CliSession* session) {
    CLI_EXT_WriteStr(session, "Saving configurations, please wait.");
    struct Step {
        int (*writer)(int);
        const char* error;
    };
    static constexpr Step kSteps[] = {
        {qelSwCfgSave, "\r\nSave SWITCH's configurations error...."},
        {qelOltAuthCfgSave, "\r\nSave AUTH configurations error...."},
        {qelCliOltCfgSaveAll, "\r\nSave OLT's configurations error...."},
    };
    // The writers run in order, and the first failure stops the rest, so a switch-save error
    // leaves the auth and OLT files untouched.
    for (const Step& s : kSteps) {
        if (s.writer(CFG_SAVE_STORED) != 0) {
            CLI_EXT_WriteStrLine(session, s.error);
            return false;
        }
        CLI_EXT_WriteStr(session, ".");
    }
    return true;
}

}  // namespace

void qelCliSysCfgSave(CliSession* session) {
    if (saveOltSet(session)) CLI_EXT_WriteStrLine(session, " Done");
}

void qelCliAllCfgSave(CliSession* session) {
    if (!saveOltSet(session)) return;
    // A failed ONU save prints an error line but does not stop the loop, and " Done" is printed
    // afterwards in either case.
    eachOnlineOnu([session](int pon, int onu) {
        if (qelOnuConfigSave(1, pon, onu, CFG_SAVE_STORED) != 0)
            CLI_EXT_WriteStrLine(session, "\r\nSave ONU's configurations error....");
        else
            CLI_EXT_WriteStr(session, ".");
    });
    CLI_EXT_WriteStrLine(session, " Done");
}

void qelCliSysDefault(CliSession* session, int kind) {
    // Kinds 0 to 4 pick the sets to remove; kinds 0 and 4 also reset the vendor config of all 256
    // ONUs, and any other kind removes nothing but still asks to reboot.
    switch (kind) {
    case 0:
        removeSets(kSixSets);
        tkDefaultAll();
        break;
    case 1: removeSets(SET_AUTH); break;
    case 2: removeSets(SET_SWITCH); break;
    case 3: removeSets(SET_OLT); break;
    case 4:
        removeSets(SET_LINK);
        tkDefaultAll();
        break;
    default: break;
    }
    if (!askReboot(session)) return;
    // The user name is empty when the session has no state.
    const char* user = session->state ? session->state->userName : "";
    send_oltSystemReboot_trap(user);
    qelSyslog(3, "System restart by user(%s)!\r\n", user);
    qelSyslog(3, "System restart by cli command!\r\n");
    qelSysReboot();
}

void qelCliSysFactory(CliSession* session) {
    // Beyond the default sets, this also removes the startup file and clears the ONU MAC hash, and
    // the reboot happens only on confirmation.
    removeSets(kSixSets | SET_STARTUP);
    qelOnuMacHashDelAll();
    if (askReboot(session)) qelSysReboot();
}

// This reboots without asking for confirmation.
void qelCliOltCfgDefault(CliSession*, int, int) {
    removeSets(kSixSets);
    qelSysReboot();
}

int qelAllCfgSaveBmp(int mask) {
    // Mask bits are 1 for the switch, 2 for auth, 4 for OLT and 8 for ONUs. The first failing
    // writer returns 1, while the results of the ONU saves are ignored.
    if ((mask & 1) && qelSwCfgSave(CFG_SAVE_STORED)) return 1;
    if ((mask & 2) && qelOltAuthCfgSave(CFG_SAVE_STORED)) return 1;
    if ((mask & 4) && qelCliOltCfgSaveAll(CFG_SAVE_STORED)) return 1;
    if (mask & 8) eachOnlineOnu([](int pon, int onu) { qelOnuConfigSave(1, pon, onu, CFG_SAVE_STORED); });
    return 0;
}

int qelAllCfgDefaultBmp(int mask) {
    // With all four bits set, all six sets are removed, accounts and SNMP included, and the
    // function returns without rebooting.
    if ((mask & 0xF) == 0xF) {
        removeSets(kSixSets);
        return 0;
    }
    // A partial mask removes only its sets and then reboots; for example, mask 5 removes sw.cfg
    // and the OLT files.
    removeSets((mask & 1 ? SET_SWITCH : 0u) | (mask & 2 ? SET_AUTH : 0u) | (mask & 4 ? SET_OLT : 0u) |
               (mask & 8 ? SET_LINK : 0u));
    qelSysReboot();
}

int qelAllCfgRestoreBmp(int mask, int) {
    // Only bits 1 and 2 act here; failures are printed to stdout, and the result is 0 either way.
    if ((mask & 1) && qelSwitchRestore() != 0) {
        std::printf("\r\nRestore SW's configurations error....");
        std::fflush(stdout);
    }
    if ((mask & 2) && qelOltAuthRestore() != 0) {
        std::printf("\r\nRestore AUTH's configurations error....");
        std::fflush(stdout);
    }
    return 0;
}
