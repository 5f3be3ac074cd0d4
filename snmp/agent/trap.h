// The system's SNMPv2c notifications (.1.3.6.1.4.1.47163.1.3.6.0.N). Each
// sender may be called from any thread: the notification is handed to the
// agent loop, which sends it to the configured destinations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Senders: 0 when the notification was handed on, 3 when it is not sent.
int send_sniSFPStatusChange_trap(int unused, int port, int status);
int send_sniPortLinkChange_trap(int unused, int port, int status, int unused2 = 0);
int send_powerStatusChange_trap(std::uint32_t status);
int send_fanStatusChange_trap(std::uint32_t status);
int send_ponRunningStatusChange_trap(int card, int status);
int send_onuLinkStatusChange_trap(int slot, int pon, int onu, int link, int status);
int send_onuOnlineStatusChange_trap(int slot, int pon, int onu, int status);
int send_onuPortStatusChange_trap(int slot, int pon, int onu, int uni, int status,
                                  const std::uint8_t* mac = nullptr);
int send_swSniPortTrafficChange_trap(int unused, int port, int counter_id, std::uint32_t counter);
int send_oltTrafficChange_trap(int slot, int pon, int counter_id, std::uint32_t counter);
int send_onuTrafficChange_trap(int slot, int pon, int onu, int uni, int counter_id, std::uint32_t counter);
int send_linkIdResourceExhaust_trap(int slot, int pon, int value);
int send_onuIdResourceExhaust_trap(int slot, int pon, int value);
int send_illegalRegisterAlarm_trap(int unused, int pon, int entry, const std::uint8_t* mac);
int send_onuPortRstpStateChange_trap(int slot, int pon, int onu, int uni, int state);
// variable: the sampled variable, twelve sub-identifiers.
int send_rmonEventThreshold_trap(int alarm_index, int sampling_time, int direction, const unsigned long* variable,
                                 int sample_type, int value, int threshold);
int send_onuDyingGasp_trap(int slot, int pon, int onu, const void* alarm_record);
int send_onuPortLoopBack_trap(int slot, int pon, int onu, int uni, int state, const std::uint8_t* mac = nullptr);
int send_oltSystemReboot_trap(const char* user);

// Sends what is queued before returning (a reboot): on the agent loop's
// thread at once, from another thread by waiting for the loop, 2 s at most;
// at once when the loop does not run.
void snmp_trap_queue_drain();

// One variable binding of a notification.
struct TrapBinding {
    std::vector<unsigned long> name;
    unsigned char type = 0;            // ASN.1 type: 2 INTEGER, 4 OCTET STRING, 6 OID, 0x41, 0x42
    long integer = 0;                  // INTEGER, Counter32, Gauge32
    std::string octets;                // OCTET STRING
    std::vector<unsigned long> objid;  // OBJECT IDENTIFIER
};

// A notification waiting for the agent loop: its number N and its bindings
// after snmpTrapOID.0.
struct TrapMsg {
    int number = 0;
    std::vector<TrapBinding> bindings;
};

// Hands the senders the switch layer uses over to it.
void snmp_switch_notifiers_register();

// Takes the notifications not yet sent (tests look at what the senders built).
std::vector<TrapMsg> snmp_trap_queue_take();
