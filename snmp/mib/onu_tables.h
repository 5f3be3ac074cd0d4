// What every ONU table of the private MIB shares: the row walks over onuCfg
// (slot, PON, ONU and, for per-port tables, the UNI or POTS port) and the
// readings, the ONU calls a table answers a row's columns from.
//
// Readings follow four rules:
//   1. A reading serves each of its columns once and is never older than
//      10 s: a walk of five columns from one reading asks the ONU once, a
//      column asked again reads afresh.
//   2. A walk (GETNEXT, GETBULK) that needs a reading its row lacks starts
//      the reading of that row and of every row after it; ONUs are read 16 at
//      a time, one call per ONU at a time. A varbind waits for its own row
//      only.
//   3. A request waits on readings 6 s in all, counted from its start; a
//      reading still out then answers as a failed read and ends in the
//      background.
//   4. An ONU that let a read time out is asked nothing by any ONU table for
//      30 s, whatever the variable (commits call the ONU operations
//      themselves and always ask): a silent ONU costs a walk of every table
//      one time-out in 30 s. The request in which a read of an ONU timed out
//      (or gave up waiting on it) asks that ONU nothing more.
// A reading marked `keep` instead serves every column until the table's
// next load (a first-GET read).
//
// Readings live here, outside the rows: a reload never frees what a reading
// worker writes. Workers make the ONU calls and nothing else; they never call
// the agent library.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "onu/core/tables.h"
#include "snmp/agent/table.h"

// The ONU ids that give rows.
enum class OnuRowNeed : std::uint8_t {
    linked,  // a non-zero binding state and a first link record
    bound,   // a non-zero binding state
    online,  // the online binding state
};

// The ports that give rows: none (a row per ONU), each UNI or each POTS port
// from 1 to the ONU's count.
enum class OnuRowPort : std::uint8_t { none, uni, pots };

// A row's ONU and port as the ONU operations take them (0-based).
struct OnuRowPos {
    std::uint8_t slot = 0, pon = 0, onu = 0, port = 0;
    auto operator<=>(const OnuRowPos&) const = default;
};

// The binding state of an ONU id (the 4-bit field of its flags word).
std::uint8_t onu_bind_state(std::uint8_t pon, std::uint8_t onu);

// Every qualifying position, PON, ONU and port ascending.
std::vector<OnuRowPos> onu_rows(OnuRowNeed need, OnuRowPort ports);

// A row's index values (1-based: slot, PON, ONU and the port for per-port
// tables), and the position of a row's index.
std::vector<MibValue> onu_row_index(const OnuRowPos& pos, OnuRowPort ports);
OnuRowPos onu_row_pos(const MibRowCtx& row);

// The loader of an ONU table: one row per qualifying position with the data
// `fill` gives (none: the position has no row); 0 with rows, 5 without, 13
// when a row could not be allocated (the rows so far stay). It also marks the
// table's load for kept readings.
int onu_rows_load(MibTableState& table, OnuRowNeed need, OnuRowPort ports,
                  std::vector<MibValue> (*fill)(const OnuRowPos& pos));

// ---- readings ----

// What one reading answered: the call's OnuResultCode (ONU_RSP_OK when
// read) and its values.
struct OnuReadingValue {
    std::uint8_t rc = 0;
    std::array<long, 16> num{};
    std::string text, text2;
};

// A reading: one ONU call for a row's position, serving `columns` columns
// (slots 0 to columns - 1).
struct OnuReadingDef {
    const char* name;
    std::uint32_t variable;  // the OAM variable it asks: its operation row's variable()
    unsigned columns;
    bool keep = false;
    // Runs on a reading worker: fills `out` (its rc too).
    void (*read)(const OnuRowPos& pos, OnuReadingValue& out);
};

// A request's ask for a reading: the request (walk, start), the table's last
// load (for kept readings) and, for a walk, the positions of the rows after
// this one (asked only when the row's reading starts).
struct OnuReadingAsk {
    MibRequest request;
    // The start of the agent's request this ask is part of (a load's asks:
    // the request that loads), for rule 4; unset: request.began.
    std::chrono::steady_clock::time_point part_of{};
    std::chrono::steady_clock::time_point loaded{};
    std::function<std::vector<OnuRowPos>()> after;
};

// The value of a reading for one column slot of the row at `pos`, by the
// four rules.
OnuReadingValue onu_reading_take(const OnuReadingDef& def, const OnuRowPos& pos, unsigned slot,
                                 const OnuReadingAsk& ask);
// The same for a row of an ONU table in its get step.
OnuReadingValue onu_reading(const OnuReadingDef& def, const MibTableState& table,
                            const MibRowCtx& row, unsigned slot);

// The loader of an ONU table whose rows need an ONU read: every qualifying
// position is read through `def` (as a walk does: side by side, by the four
// rules, the load waiting 6 s in all from its start), in position order; a
// position whose read does not answer ONU_RSP_OK, or for which `fill` gives
// no values, has no row. Results as onu_rows_load.
int onu_rows_load_read(MibTableState& table, OnuRowNeed need, OnuRowPort ports,
                       const OnuReadingDef& def,
                       std::vector<MibValue> (*fill)(const OnuRowPos& pos, const OnuReadingValue& v));

// The reads of such a load for positions of the table's own choosing (several
// rows per position): each position's value, in position order.
std::vector<OnuReadingValue> onu_positions_read(MibTableState& table, const std::vector<OnuRowPos>& positions,
                                                const OnuReadingDef& def);

// Drops the readings no request can use any more (the engine calls it once
// expired caches are released).
void onu_readings_prune();

// The clock of the readings (steady_clock::now unless a test sets one), and
// the readings, workers' queue and quiet times emptied (tests).
void onu_readings_clock_set(std::chrono::steady_clock::time_point (*now)());
void onu_readings_reset();
