// The one-second tick: the reset button (factory default and reboot), then
// the RSTP timers; and the OLT chip's hardware reset through the GPIO device.
#pragma once

// Runs one tick at once and, on the first call, starts the tick thread that
// repeats it every second on the monotonic clock.
void qelSysHandle();
// The reset-button step: -1 without /dev/gpio, 0 when no factory default is
// asked for; a factory default removes the configuration files and reboots.
int qelOltSysDefault();
// Removes the configuration files a factory default drops from /mnt.
void qelSysFactoryFilesRemove();
// Resets the OLT chip through /dev/gpio ("Reset Pon Fail...\r" without it).
void qelPon8022HardwareReset();
