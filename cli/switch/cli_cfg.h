// The configuration file actions other subsystems call: save, default and
// restore by file mask (bit 0 sw.cfg, bit 1 auth.cfg, bit 2 the OLT files,
// bit 3 the ONU link files) and the factory default. The replays themselves
// are in cfg_script.h.
#pragma once

struct CliSession;

// Writes the files of the mask; 1 as soon as one of the first three writers
// fails, else 0.
int qelAllCfgSaveBmp(int mask);
// Removes the files of the mask and reboots; with all four bits set it
// removes every stored file (accounts and snmpd.conf included) and returns 0.
int qelAllCfgDefaultBmp(int mask);
// Replays sw.cfg (bit 0) and auth.cfg (bit 1); 0.
int qelAllCfgRestoreBmp(int mask, int unused);
// One automatic backup of the configuration to the configured server; 0 or 1.
int qelCliAutoBackUpCfg();
// Removes every stored configuration file and reboots; never returns.
[[noreturn]] void qelCliOltCfgDefault(CliSession* session, int slot, int pon);
