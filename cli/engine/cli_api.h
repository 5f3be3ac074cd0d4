// What the rest of the system calls of the CLI engine.
#pragma once

struct CliSession;

// Writes `text` unchanged to every logged-in session; a session with a
// partly typed line other than `from` gets an empty line first. A null
// `from` leaves no session out. Returns 0.
int cli_broadcast(CliSession* from, const char* text);
