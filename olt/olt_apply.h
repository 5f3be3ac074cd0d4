// OLT apply operations: a change of the OLT side's configuration carried to
// the chip and recorded in oltCfg once the chip accepted it (the MPCP grant
// and gate are stored always and reach the chip while it is registered).
#pragma once

#include <cstdint>

#include "olt/olt_db.h"

int qelOltAdminApply(std::uint8_t slot, std::uint8_t pon, std::uint8_t enable);
int qelOltP2pAdminApply(std::uint8_t slot, std::uint8_t pon, std::uint8_t enable);
int qelOltP2pAdminRead(std::uint8_t slot, std::uint8_t pon, std::uint8_t* enable);
int qelOltMpcpGrantSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t mode,
                       std::uint16_t frequency, std::uint16_t size);
int qelOltMpcpGateSet(std::uint8_t slot, std::uint8_t pon, std::uint16_t size,
                      std::uint16_t timer);
int qelSlotMpcpCfgRestore(std::uint8_t slot);
int qelOltEncryptSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t mode,
                     std::uint32_t period);
int qelOltBridgeApply(std::uint8_t slot, std::uint8_t pon, const OltBridgeCfg* cfg);
int qelDevBridgeRead(std::uint8_t slot, std::uint8_t pon, OltBridgeCfg* out);
void qelOltAllLearning(std::uint16_t limit);
// position: device x 4 + port.
void qelOltPonLearningSet(std::uint16_t position, std::uint16_t limit);
int qelOltMtuSet(std::uint16_t size);
void nonstd_sa_fwd_set(std::uint8_t flag);
std::uint8_t nonstd_sa_fwd_get();
int qelOltMacTableFlush(std::uint8_t slot, std::uint8_t pon);
int qelOltMacTableFlushByPon(std::uint16_t device, std::uint16_t port);

// One page of the forwarding table: up to OLT_FDB_PAGE entries of
// OLT_FDB_ENTRY bytes from `start`; `more` set while entries remain, `next`
// (when given) the position the chip says to go on from.
constexpr std::uint16_t OLT_FDB_PAGE = 50;
constexpr std::uint32_t OLT_FDB_ENTRY = 24;
int qelDevMacTableGetByPort(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                            std::uint8_t onePort, std::uint8_t oneLlid, std::uint16_t start,
                            void* entries, std::uint16_t* count, std::uint8_t* more,
                            std::uint16_t* next = nullptr);
void qelOltResetAll();
int qelOltResetByDevId(std::uint16_t device);
