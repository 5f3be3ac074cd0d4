// What the process's end does first: the layers above add the writes of
// what they still hold in memory.
#pragma once

// Adds a function the process's end runs first, in the order added; each
// added once.
void host_at_end_add(void (*fn)());
// Runs them (the end the process entry sets calls it, once).
void host_at_end_run();
