// The operations that several system objects of the private MIB share: a
// restart asked for by a manager and the replay of the OLT files.
#pragma once

// Logs "System restart by Web/Ems!" at level 3.
void mib_restart_by_web();
// Reboots one second from now, once the current request has been answered.
void mib_reboot_later();
// Replays the four OLT files "/mnt/olt-1-N.cfg"; 0 when every replay ran.
int mib_olt_files_restore();
