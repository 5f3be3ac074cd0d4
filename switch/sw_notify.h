// Notifications the switch layer sends. The SNMP agent hands its senders over
// at start-up; until then (and in tests that set none) nothing is sent.
#pragma once

struct SwitchNotifiers {
    // variable: twelve sub-identifiers; direction 1 rising, 2 falling.
    int (*rmonEventThreshold)(int alarm_index, int sampling_time, int direction,
                              const unsigned long* variable, int sample_type, int value,
                              int threshold);
};
extern SwitchNotifiers sw_notifiers;
