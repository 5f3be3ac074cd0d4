// System information the other subsystems read.
#pragma once

// Copies the host name, cut to size - 1 characters; nothing for a null buffer.
void qelSysHostnameGet(char* buffer, int size);
// Flips the active-image flag of the boot parameters on the flash.
int bootParamUpdate();
