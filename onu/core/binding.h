// The MAC binding of ONU ids: each of a PON's 64 ids keeps the base MAC of
// the ONU it was given to, in onuCfg (the id's first link record) and in
// the PON's binding file "/mnt/olt-S-P.macTable": 64 entries of 6 bytes,
// entry i the base MAC bound to id i, six zero bytes for a free id.
#pragma once

#include <semaphore.h>

#include <cstddef>
#include <cstdint>

#include "onu/core/admit.h"
#include "onu/core/tables.h"

constexpr std::size_t ONU_MAC_FILE_LEN = ONU_PER_PON * 6;
constexpr std::uint8_t ONU_ID_RECLAIM_NONE = ONU_PER_PON;
constexpr std::uint16_t ONU_LINK_LEARN_LIMIT = 0x3FFF;

// Guards a PON's binding file and the lookup.
extern sem_t onuMacHashTableSem[ONU_PON_NUM];
// 1 while a PON's exhaustion notification is raised.
extern std::uint8_t onuIdExhausted[ONU_PON_NUM];

enum OnuBindResult : std::uint8_t {
    ONU_BIND_KNOWN = 0,      // bound already
    ONU_BIND_NEW = 1,        // a new binding
    ONU_BIND_RECLAIMED = 2,  // a new binding on an id taken back: no id was free
    ONU_BIND_FULL = 3,       // no id or no link record
    ONU_BIND_BAD_ARGS = 4,
    ONU_BIND_BAD_MAC = 5,    // not within 7 of the base MAC
    // An extra link (base MAC + 1 to 7) of no ONU whose first link is online
    // on this PON, or beyond the LLID count set for that ONU (1 unless set).
    ONU_BIND_REFUSED = 6,
};

// 0 with the id and link number of the bound ONU whose links carry the MAC.
std::uint8_t qelOnuMacHashFound(std::uint8_t slot, std::uint8_t pon, const std::uint8_t* mac,
                                std::uint8_t* onu, std::uint8_t* link);
// Finds or gives the ONU id of an identified LLID with this MAC and adds the
// LLID as a link of the ONU. Only the base MAC makes a new binding. After ONU_BIND_NEW and ONU_BIND_RECLAIMED the
// caller records the record's base MAC in the file (qelOnuMacRecord).
std::uint8_t qelOnuMacHashHandle(std::uint8_t slot, std::uint8_t pon, OnuCapInfo info,
                                 const std::uint8_t* mac, std::uint8_t* onu, std::uint8_t* link);
// One entry of the file written (MAC) or cleared; 0, or 1 for bad arguments
// or a file error. The file is replaced whole and atomically.
std::uint8_t qelOnuMacRecord(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                             const std::uint8_t* mac);
// The same for a binding learnt at registration: the entry is queued and
// written with the others learnt meanwhile, at most one write of the files
// a second (a crash loses at most the last second's), and at the process's
// end. 1 for bad arguments; a file error is logged when the write fails.
std::uint8_t qelOnuMacLearn(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                            const std::uint8_t* mac);
// Writes every queued entry now; 0, or 1 when a write failed.
std::uint8_t qelOnuMacFlush();
std::uint8_t qelOnuMacDel(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
// Cuts the PON's file (every PON's) to 0 bytes; the bindings in memory stay.
// The changes still queued for the PON go too (also when its file is
// missing): no later write brings the emptied entries back.
std::uint8_t qelOnuMacHashDelOlt(std::uint8_t slot, std::uint8_t pon);
std::uint8_t qelOnuMacHashDelAll();
// The factory default's part: every PON's file removed with the changes
// still queued for it, under the PON's semaphore, so that neither a write
// under way nor the process's end writes it again.
void qelOnuMacHashFilesRemove();
// Takes back the lowest id that is bound and offline; ONU_ID_RECLAIM_NONE
// when there is none.
std::uint8_t qelOnuMacHashReclaim(std::uint8_t slot, std::uint8_t pon);
// Frees an ONU id that is bound but has no online link: its link records go
// back to the pool, the id becomes free and its link files are removed; the
// binding file keeps the MAC. 0 done, 1 bad arguments, a free id, or an
// online link.
std::uint8_t qelOnuBindingFree(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);

// Deletes the per-link configuration files of an ONU (the link-up push's);
// 0 done, 1 bad arguments.
std::uint8_t qelOnuConfigDel(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);
