// The configuration files as a set: the writers of the switch, OLT and
// authentication files, the save, default and factory commands, the shows,
// and the operations other subsystems call by file mask (bit 0 sw.cfg, bit 1
// auth.cfg, bit 2 the OLT files, bit 3 the ONU link files). The replays
// themselves are in cfg_script.h. Every writer composes its file in memory
// and replaces the stored file whole (target CFG_SAVE_STORED); a failed write
// keeps the old one. The running shows print the same text, composed for the
// show, without a file.
#pragma once

#include <cstdio>
#include <string>

struct CliSession;

// Writes the switch file (sw.cfg, mode 0600): 0, or 1 when it could not be
// written ("Save olt configure error..." logged).
int qelSwCfgSave(int target);
// Writes the switch file's lines, every section in order, to an open stream.
void qelSwCfgWrite(std::FILE* file);
// Two of its sections: the "system ipconfig" lines of the management
// addresses that differ from the defaults, in the order that replays them;
// the lines that set the SNMP communities that are not at their defaults and
// the notification destinations in use, CR LF ended (0; a null file writes
// nothing).
void qelCliSwKnetSave(std::FILE* file);
int qelCliSnmpCfgSave(std::FILE* file);
// Writes the four OLT files "olt-1-N.cfg" (a PON at its defaults has none):
// 0, or 1 at the first that could not be written.
int qelCliOltCfgSaveAll(int target);
// One PON's stored file (slot 1, PON 1-4) with progress dots to the session;
// 0, or 1 for bad arguments or a failed write.
int qelCliOltCfgSave(CliSession* session, int slot, int pon);
// Writes auth.cfg (mode 0600): the authentication writer's result, or 1.
int qelOltAuthCfgSave(int target);
// The texts the writers would write now: the switch file, the
// authentication file, one PON's file (1-4; empty when the PON is at its
// defaults and has no file).
std::string qelSwCfgText();
std::string qelOltAuthCfgText();
std::string qelCliOltCfgText(int pon);

// "system save all" and "system save olt".
void qelCliAllCfgSave(CliSession* session);
void qelCliSysCfgSave(CliSession* session);
// "system default": removes a set of files (0 all, 1 auth, 2 switch, 3 olt,
// 4 onu) and offers a reboot; returns when the answer is not "y".
void qelCliSysDefault(CliSession* session, int kind);
// "qel-sys factory": removes every stored file and empties the ONU MAC
// bindings, then offers a reboot.
void qelCliSysFactory(CliSession* session);

// The shows, every line through the secret mask and with its terminal
// controls escaped; source 1 the running settings (the writers' text), 2 the
// stored files.
void qelCliShowAllConfig(CliSession* session, int source);
void qelCliShowAuthConfig(CliSession* session, int source);
void qelCliShowOltConfig(CliSession* session, int pon, int source);
void qelCliShowOnuConfig(CliSession* session, int pon, int onu, int source);
void qelCliShowSwConfig(CliSession* session, int source);

// Writes the files of the mask; 1 as soon as one of the first three writers
// fails, else 0.
int qelAllCfgSaveBmp(int mask);
// Removes the files of the mask and reboots; with all four bits set it
// removes every stored file (accounts and snmpd.conf included) and returns 0.
int qelAllCfgDefaultBmp(int mask);
// Replays sw.cfg (bit 0) and auth.cfg (bit 1); 0.
int qelAllCfgRestoreBmp(int mask, int unused);
// Backup and download over TFTP of a set of stored files as a gzip-compressed
// tar archive: kind 1 the OLT set (sw.cfg, auth.cfg, snmpd.conf, the OLT
// files, account.tdb), any other the ONU set (the ONU MAC binding tables and
// the link files). A server must be a dotted address or a host name, a remote
// name a plain file name, else nothing is sent. Transfers run one at a time.
// The results go to the session, without one (the Sys forms) the successes
// and the download's failures to the console. Each returns 0, or 1 when it
// failed.
// Packs the set's files, sends the archive "olt_cfg_bak_HOST_A.B_YYYYMMDD.tar.gz"
// (or "onu_...") and reads it back.
int qelCliBackUpCfg(CliSession* session, int kind, const char* server);
int qelSysBackupCfg(int kind, const char* server);
// Fetches the archive and puts its files into /mnt, each replaced whole; an
// archive holding anything but the set's regular files (each under 1 MiB) is
// refused and /mnt left as it was.
int qelCliDownloadCfg(CliSession* session, int kind, const char* server, const char* name);
int qelSysDownloadCfg(int kind, const char* server, const char* name);
// The download's reader: unpacks a set's archive (host path) into an empty
// folder (host path), refusing it (false, `err` set) unless it holds only
// regular files under 1 MiB named as the set's members.
bool qelCfgArchiveUnpack(int kind, const std::string& archive, const std::string& dir, std::string& err);
// One automatic backup (its type and server from the settings) without a
// session; 0, or 1 when a backup failed.
int qelCliAutoBackUpCfg();
// Sends the notifications still queued, ends every session, resets the PHYs
// and the OLT chip and ends the process with exit status 0; never returns.
[[noreturn]] void qelSysReboot();
// Removes every stored configuration file and reboots; never returns.
[[noreturn]] void qelCliOltCfgDefault(CliSession* session, int slot, int pon);
