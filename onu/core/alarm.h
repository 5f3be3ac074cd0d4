// ONU alarms: the alarm settings pushed to CTC 2.1+ ONUs (administrative
// state and thresholds per alarm of the ONU, its PON interface, its UNI
// ports and POTS ports), and the alarms ONUs report (CTC event
// notifications, and the chip's dying-gasp events).
#pragma once

#include <cstdint>

// CTC alarm settings.
constexpr std::uint16_t CTC_LEAF_ALARM_ADMIN = 0x0081;
constexpr std::uint16_t CTC_LEAF_ALARM_THRESHOLD = 0x0082;
// Alarm id bases by alarm object; the id is the index + 1 ORed with it.
constexpr std::uint16_t ONU_ALARM_BASE_ONU = 0x0000;
constexpr std::uint16_t ONU_ALARM_BASE_PON = 0x0100;
constexpr std::uint16_t ONU_ALARM_BASE_UNI = 0x0300;
constexpr std::uint16_t ONU_ALARM_BASE_POTS = 0x0400;
// Alarm ids acted on when reported, and the index of UNI loopback.
constexpr std::uint16_t ONU_ALARM_UNI_LOS = 0x0302;
constexpr std::uint16_t ONU_ALARM_UNI_LOOPBACK = 0x0304;
constexpr std::uint8_t ONU_ALARM_INDEX_LOOPBACK = 3;
// Administrative state values.
constexpr std::uint8_t ONU_ALARM_OFF = 1;
constexpr std::uint8_t ONU_ALARM_ON = 2;

// The alarm types' names in the commands and the link file, by index.
inline constexpr const char* kOnuAlarmDeviceNames[] = {
    "onuTempHigh", "onuTemplow", "PowerAlarm", "IADConnectionFail", "SleepStatusUpdate"};
inline constexpr const char* kOnuAlarmPonIfNames[] = {
    "RXPowerHigh", "RXPowerLow", "TXPowerHigh", "TXPowerLow", "TXBiasHigh",
    "TXBiasLow",   "VccHigh",    "VccLow",     "TempHigh",   "TempLow"};
inline constexpr const char* kOnuAlarmUniNames[] = {
    "EthPortAutoNegFail", "EthPortLOS", "EthPortFail", "EthPortLoopback", "EthPortCongestion"};
inline constexpr const char* kOnuAlarmPotsName = "POTSPortFail";

// Setters (OnuResultCode); `port` is a UNI 0-23 or 136 the PON interface,
// `pots` a POTS port 0-1, `index` 0-9.
std::uint8_t qelOnuAlarmTypeAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t index, std::uint8_t state);
std::uint8_t qelOnuPortAlarmTypeAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t port, std::uint8_t index,
                                         std::uint8_t state);
std::uint8_t qelOnuPotsAlarmTypeAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t pots, std::uint8_t index,
                                         std::uint8_t state);
std::uint8_t qelOnuAlarmThresholdSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t index, std::uint32_t raise,
                                     std::uint32_t clear);
std::uint8_t qelOnuPortAlarmThresholdSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t port, std::uint8_t index,
                                         std::uint32_t raise, std::uint32_t clear);
std::uint8_t qelOnuPotsAlarmThresholdSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t pots, std::uint8_t index,
                                         std::uint32_t raise, std::uint32_t clear);
// Getters of the accepted values (cache only).
std::uint8_t qelOnuAlarmTypeAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t index, std::uint8_t* state);
std::uint8_t qelOnuPortAlarmTypeAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t port, std::uint8_t index,
                                         std::uint8_t* state);
std::uint8_t qelOnuPotsAlarmTypeAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t pots, std::uint8_t index,
                                         std::uint8_t* state);
std::uint8_t qelOnuAlarmThresholdGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t index, std::uint32_t* raise,
                                     std::uint32_t* clear);
std::uint8_t qelOnuPortAlarmThresholdGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t port, std::uint8_t index,
                                         std::uint32_t* raise, std::uint32_t* clear);
std::uint8_t qelOnuPotsAlarmThresholdGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t pots, std::uint8_t index,
                                         std::uint32_t* raise, std::uint32_t* clear);

// Reported alarms.
void cs_chip_ctc_evt_handler(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                             const std::uint8_t* tlv);
void qelOnuAlarmPortLOS(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                        const std::uint8_t* tlv);
void qelOnuAlarmPortLB(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                       const std::uint8_t* tlv);
// One message of "OnuAlarmMsgQ" (a chip frame block, freed here).
void qelEvtAlarmHandle(void* block);
// "evt_hdl_thread": started once (at priority 17 where allowed); 0 started.
int qelEvtAlarmThreadStart();
