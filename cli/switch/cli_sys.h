// System command actions that the system core calls.
#pragma once

// Rebuilds the prompt of every open CLI session from the current host name.
void updateAllSessionPrompt();
