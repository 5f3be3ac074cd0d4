// What the switch layer hands to the layers above it. The start-up and the
// owners it starts set their fields before the switch runs; a null receiver
// is not called (a value it would give reads as 0), so in tests that set
// none nothing is sent.
#pragma once

struct SwitchReceivers {
    // Notifications (the SNMP agent's senders). An uplink's link change:
    // port 0-3 (GE 1-4), status 1 up, 2 down.
    int (*sniPortLinkChange)(int unused, int port, int status, int unused2);
    // variable: twelve sub-identifiers; direction 1 rising, 2 falling.
    int (*rmonEventThreshold)(int alarm_index, int sampling_time, int direction,
                              const unsigned long* variable, int sample_type, int value,
                              int threshold);
    // The SNMP agent's writer of the web server's community files; without
    // one they stay as the archive has them.
    void (*web_community_files_write)();
    // The OLT commands' removal of a classifier rule (switch port 17-20, rule
    // id; 0 or 1); unset, no OLT rule is removed.
    int (*swOltAclDelByPort)(int port, int id);
    // The housekeeping thread's automatic backup run.
    int (*qelCliAutoBackUpCfg)();
};
extern SwitchReceivers switch_receivers;
