// What the system services hand to the layers above them. The start-up
// fills the record before the services run; a null receiver is not called.
#pragma once

struct SystemReceivers {
    // The reboot after the reset button's factory default.
    void (*reboot)();
    // The factory default's removal of the ONU binding files, each with the
    // changes still queued for it.
    void (*binding_files_remove)();
    // The protocol timers the one-second tick drives (the RSTP timers).
    int (*timer_tick)();
    // A flash progress text for every open session.
    int (*broadcast)(const char* text);
    // Sets up the lock of the user accounts (the system information's start).
    int (*user_lock_init)();
    // The host name changed: every session's prompt shows the new one.
    void (*hostname_changed)();
    // Before the process ends (a reboot): the notifications still queued
    // are sent.
    void (*notifications_drain)();
};
extern SystemReceivers system_receivers;
