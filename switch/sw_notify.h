// Notifications the switch layer sends. The SNMP agent hands its senders over
// at start-up; until then (and in tests that set none) nothing is sent.
#pragma once

struct SwitchNotifiers {
    // An uplink's link change: port 0-3 (GE 1-4), status 1 up, 2 down.
    int (*sniPortLinkChange)(int unused, int port, int status, int unused2);
    // variable: twelve sub-identifiers; direction 1 rising, 2 falling.
    int (*rmonEventThreshold)(int alarm_index, int sampling_time, int direction,
                              const unsigned long* variable, int sample_type, int value,
                              int threshold);
};
extern SwitchNotifiers sw_notifiers;
