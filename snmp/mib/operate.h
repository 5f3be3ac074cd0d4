// The operations that several system objects of the private MIB share:
// reboot, default, save and replay.
#pragma once

// Reboots one second from now, once the current request has been answered.
void mib_reboot_later();
// Runs a defaults action (stored files removed, then a reboot) one second
// from now; 0 when it is under way.
int mib_defaults_later(void (*default_now)());
// The operation values of the system and card objects: 2 reboot, 3 run
// default_now (both logged as a restart asked for by a manager and run one
// second later, after the answer has left), 4 save the files of save_mask,
// 5 replay the four OLT files. 0 when done, 1 when it failed or for another
// value.
int mib_system_operate(long op, void (*default_now)(), int save_mask);
