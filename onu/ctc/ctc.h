// ONU configuration over CTC OAM: every operation takes the ONU's slot (0),
// PON (0-3) and ONU id (0-63), 0-based, then its port where it has one, and
// returns an OnuResultCode. Sets keep what the ONU accepted in its cache;
// getters named ...Get of a setting read that cache, link state and VLAN
// mode are read from the ONU.
#pragma once

#include <cstddef>
#include <cstdint>

#include "onu/core/neighbours.h"
#include "onu/core/oam_frame.h"
#define CTC_ROWS_FILE "onu/ctc/ctc_ops.inc"
#include "onu/ctc/ctc_shapes.inc"

// The ONU's chipset identification, read with qelOnuOamGetSend: the model in
// value bytes 2-3, the version in 5-7.
constexpr std::uint16_t CTC_LEAF_CHIPSET_ID = 0x0003;
constexpr std::uint32_t CTC_VAR_CHIPSET_ID =
    oam_variable(OAM_OUI_CTC, OAM_BR_EXT_ATTR, CTC_LEAF_CHIPSET_ID);

// The UNI's description (OLT side only): at most 63 printable characters
// without '"'; the buffer of the getter holds 64 bytes.
std::uint8_t qelOnuUniInfoSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t uni, const char* text);
std::uint8_t qelOnuUniInfoGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t uni, char* text);

// A UNI's VLAN mode record: byte 0 the width w (1-253), then the w value
// bytes of the VLAN mode variable, the mode first.
enum OnuVlanMode : std::uint8_t {
    ONU_VLAN_TRANSPARENT = 0,
    ONU_VLAN_TAG = 1,
    ONU_VLAN_TRANSLATION = 2,
    ONU_VLAN_AGGREGATION = 3,
    ONU_VLAN_TRUNK = 4,
};
constexpr std::uint8_t ONU_VLAN_RECORD_MAX_WIDTH = 253;
constexpr std::size_t ONU_VLAN_RECORD_BUF = 256;  // the getter's buffer
std::uint8_t qelOnuUniVlanSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t uni, const std::uint8_t* record);
std::uint8_t qelOnuUniVlanGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t uni, std::uint8_t* record);
// The VLAN pool a UNI takes its VLAN from: 0 none, n pool n - 1 of its PON.
std::uint8_t qelOnuUniVlanVlanPoolSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t uni, std::uint8_t pool);
std::uint8_t qelOnuUniVlanVlanPoolGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t uni, std::uint8_t* pool);

// IGMP working mode, fast leave, FEC.
enum OnuIgmpMode : std::uint8_t {
    ONU_IGMP_SNOOPING = 0,
    ONU_IGMP_CONTROLLABLE = 1,
    ONU_IGMP_PASS_THROUGH = 127,
};
enum OnuFecState : std::uint8_t {
    ONU_FEC_SUPPORTED = 2,      // the ability
    ONU_FEC_NOT_SUPPORTED = 3,
    ONU_FEC_ENABLED = 2,        // the mode
    ONU_FEC_DISABLED = 3,
};
std::uint8_t qelOnuIgmpAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t mode);
// A UNI's MAC aging time in seconds (0 no aging); CTC 3.0 ONUs only.
std::uint8_t qelOnuUniAgingTimeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint32_t seconds);
std::uint8_t qelOnuUniAgingTimeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint32_t* seconds);
// The links the ONU has beyond its first.
std::uint8_t qelOnuMutiLlidGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t* count);
// The ONU's FEC ability as it reports it (2, 3, or another value: unknown).
std::uint8_t qelOnuFecSupportStateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t* ability);

// UNI rate limits: operation 0 off, 1 on with the rates (kbit/s) and burst
// sizes, each at most 0xFFFFFF. The getters give the CIR only when on.
constexpr std::uint32_t ONU_RATE_MAX = 0xFFFFFF;
std::uint8_t qelOnuUniUpstreamRateSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t uni, std::uint8_t operation, std::uint32_t cir,
                                      std::uint32_t cbs, std::uint32_t ebs);
std::uint8_t qelOnuUniUpstreamRateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t uni, std::uint8_t* operation,
                                      std::uint32_t* cir);
std::uint8_t qelOnuUniDownstreamRateSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint8_t uni, std::uint8_t operation,
                                        std::uint32_t cir, std::uint32_t pir);
std::uint8_t qelOnuUniDownstreamRateGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint8_t uni, std::uint8_t* operation,
                                        std::uint32_t* cir);

// UNI multicast tag handling: 0 keep the tag, 1 strip it, 2 switch by
// rules (pairs of multicast VLAN, user VLAN; at most 4 set, 8 read), 3.
constexpr std::uint8_t ONU_MC_TAG_SWITCH = 2;
constexpr std::uint8_t ONU_MC_TAG_MODE_MAX = 3;
constexpr std::uint8_t ONU_MC_RULES_SET_MAX = 4;
std::uint8_t qelOnuUniMulticastTagModeSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                          std::uint8_t uni, std::uint8_t mode, std::uint8_t count,
                                          const std::uint16_t (*rules)[2]);
// `rules` has room for 16 words.
std::uint8_t qelOnuUniMulticastTagModeGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                          std::uint8_t uni, std::uint8_t* mode,
                                          std::uint8_t* count, std::uint16_t* rules);
// A UNI's multicast VLAN list: up to 16 ids, a 0 ends it.
constexpr std::size_t ONU_MC_VLAN_MAX = 16;
enum OnuMcVlanOp : std::uint8_t {
    ONU_MC_VLAN_ADD = 1,     // the list replaces the cached one
    ONU_MC_VLAN_DELETE = 2,
    ONU_MC_VLAN_CLEAR = 3,   // then adds the list, when one is given
};
std::uint8_t qelOnuUniMulticastVlanSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni, const std::uint16_t* list,
                                       std::uint8_t operation);
// `ids` has room for 16; places beyond the answer's are left as they are.
std::uint8_t qelOnuUniMulticastVlanGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t uni, std::uint16_t* ids);
// The ONU's multicast control entries: cleared, or copied unparsed (byte
// 1 the count, then 10-byte entries) into a buffer of 254 bytes; `received`,
// when given, gets the number of bytes copied.
constexpr std::size_t ONU_MC_GROUP_BUF = 254;
std::uint8_t qelOnuMulticastGroupCrear(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
std::uint8_t qelOnuMulticastGroupGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t* entries, std::size_t* received = nullptr);

// Storm control of a UNI (private OAM): state 0 or 1, action and mode
// passed through, type bits broadcast, multicast, unknown unicast; rate in
// kbit/s, at most 0xFFFFFF. The getter gives state, type and rate.
std::uint8_t qelOnuUniStormCtrlSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint8_t state, std::uint8_t action,
                                   std::uint8_t mode, std::uint8_t type, std::uint32_t rate);
std::uint8_t qelOnuUniStormCtrlGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t uni, std::uint8_t* state, std::uint8_t* action,
                                   std::uint8_t* mode, std::uint8_t* type, std::uint32_t* rate);

// CATV output (private OAM): admin 0 off, 1 on; the get also gives the
// receiver's input level class.
std::uint8_t qelOnuCatvAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t* admin, std::uint8_t* level);
// UNI isolation (private OAM): 0 the UNIs are isolated, 1 not; the get
// reads the cache.
std::uint8_t qelOnuUniIsolateAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t* isolate);
// A UNI's learned MAC table, read page by page into `entries`, room for
// `capacity` entries of 16 bytes (MAC at bytes 4-9, type at 12: 0 dynamic;
// at most 2,112 are kept); `count` starts at 0 and keeps the pages read
// before a failure. Pages past a full buffer add nothing; an ONU that still
// flags more data after 2,112 pages ends the read with 5.
std::uint8_t qelOnuUniMacTableGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t uni, std::uint8_t* entries,
                                  std::uint16_t capacity, std::uint16_t* count);

// The ONU's management address: IPv4 addresses as numbers (first octet in
// the high byte). The set keeps an accepted address as configured and as
// current; the get reads the ONU's (only `ip` is required).
std::uint8_t qelOnuMngIpSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                            std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                            std::uint16_t cvlan, std::uint16_t svlan, std::uint8_t priority);
std::uint8_t qelOnuMngIpGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                            std::uint32_t* ip, std::uint32_t* mask, std::uint32_t* gateway,
                            std::uint16_t* cvlan, std::uint16_t* svlan, std::uint8_t* priority);
// The ONU's SNMP agent: version (1 v1, 2 v2c), trap host, ports and the
// communities, each at most 32 printable characters; what the ONU accepts is
// cached (OnuCfgCache::mngSnmp), the getter asks the ONU. The getter's
// community buffers hold ONU_COMMUNITY_BUF bytes; every output of the getter
// may be null.
constexpr std::size_t ONU_COMMUNITY_MAX = 32;
constexpr std::size_t ONU_COMMUNITY_BUF = ONU_COMMUNITY_MAX + 1;
std::uint8_t qelOnuMngSnmpSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t version, std::uint32_t trap_host,
                              std::uint16_t trap_port, std::uint16_t agent_port,
                              const char* write_community, const char* read_community);
std::uint8_t qelOnuMngSnmpGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                              std::uint8_t* version, std::uint32_t* trap_host,
                              std::uint16_t* trap_port, std::uint16_t* agent_port,
                              char* write_community, char* read_community);
// The ONU's description (OLT side only): the UNI description's rule; the
// getter's buffer holds 64 bytes.
std::uint8_t qelOnuInfoSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                           const char* text);
std::uint8_t qelOnuInfoGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, char* text);

// The ONU's optical transceiver, raw: temperature in 1/256 degC, supply in
// 100 uV, bias in 2 uA, powers in 0.1 uW; the first three may be null.
std::uint8_t qelOnuOpticalParameterGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::int16_t* temperature, std::uint16_t* voltage,
                                       std::uint16_t* bias, std::uint16_t* tx_power,
                                       std::uint16_t* rx_power);
// Holdover: state 0, 1 or 127 and a value passed through.
std::uint8_t qelOnuHoldoverSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t state, std::uint32_t value);
std::uint8_t qelOnuHoldoverGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                               std::uint8_t* state, std::uint32_t* value);
// Protection parameters (CTC 3.0), passed through.
std::uint8_t qelOnuProtectionSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                 std::uint16_t first, std::uint16_t second);
std::uint8_t qelOnuProtectionGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                 std::uint16_t* first, std::uint16_t* second);

// Power saving (CTC 3.0): the sleep-mode capability (0 none, 1 mode 1, 2
// mode 2, other both) and its second byte; the configuration byte (0xFF:
// not supported) and its six value bytes. The setters read the ONU first.
std::uint8_t qelOnuPowerSavingCap(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                  std::uint8_t* cap, std::uint8_t* second);
std::uint8_t qelOnuPowerSavingConfigGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint8_t* cfg, std::uint8_t* value);
std::uint8_t qelOnuPowerSavingConfigSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint8_t cfg, const std::uint8_t* value);
// Sleep control: flag 0 leaves sleep mode; mode 1 Tx only, 2 Tx and Rx;
// durations in TQ. The getter reports what the ONU last accepted.
std::uint8_t qelOnuSleepControlSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t flag, std::uint8_t mode, std::uint32_t sleep_tq,
                                   std::uint32_t wait_tq);
std::uint8_t qelOnuSleepControlGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                   std::uint8_t* flag, std::uint8_t* mode, std::uint32_t* sleep_tq,
                                   std::uint32_t* wait_tq);

// Port performance statistics (CTC 3.0) of UNI 0-23 or the PON interface
// (ONU_PORT_PON_IF): monitoring state (1 off, 2 on) and period in seconds,
// and the counters, ONU_PORT_COUNTERS 64-bit values in the ONU's order.
constexpr std::size_t ONU_PORT_COUNTERS = 37;
std::uint8_t qelOnuPortStatisticMonitorSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                           std::uint8_t port, std::uint8_t state,
                                           std::uint32_t period);
std::uint8_t qelOnuPortStatisticMonitorGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                           std::uint8_t port, std::uint8_t* state,
                                           std::uint32_t* period);
std::uint8_t qelOnuPortStatisticClear(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                      std::uint8_t port);
std::uint8_t qelOnuPortCurrentStatisticGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                           std::uint8_t port, std::uint64_t* counters);
std::uint8_t qelOnuPortLastStatisticGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint8_t port, std::uint64_t* counters);
