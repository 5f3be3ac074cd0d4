// What the rest of the system calls of the CLI engine.
#pragma once

struct CliSession;

// Writes `text` unchanged to every logged-in session; a session with a
// partly typed line other than `from` gets an empty line first. A null
// `from` leaves no session out. Returns 0.
int cli_broadcast(CliSession* from, const char* text);

// Creates the semaphore that guards the user slots of sysCfg; 0, or -1
// after logging when it cannot be created.
int qelSysUserSemInit();
// Take and give that semaphore around every write of a user slot.
void qelSysUserSemTake();
void qelSysUserSemGive();
