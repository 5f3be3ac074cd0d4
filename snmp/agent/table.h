// The table module pattern: one engine for every SNMP table. A table module
// describes its table as data (name, OID, index types, columns with their
// types, sizes, enumerations and writability, cache timeout, registration
// settings) and supplies its data half: the loader that fills the rows, and
// per writable column a commit that applies a new value to the application.
// The engine registers the table with the agent library (baby-steps access
// multiplexer, row merge and container table helpers, the rows kept in a
// library cache record that the engine checks once per request) and runs the
// request steps: get, check, undo setup, set, commit, undo and cleanup.
//
// A module, in short:
//   static const oid fooTable_oid[] = {...};
//   static const u_char fooTable_index[] = {ASN_INTEGER};
//   static const MibColumn fooTable_columns[] = {
//       {.num = 1, .name = "fooIndex", .type = ASN_INTEGER, .index = 0},
//       {.num = 2, .name = "fooName", .type = ASN_OCTET_STR, .writable = true,
//        .max_size = 32, .commit = fooName_commit},
//   };
//   static int fooTable_container_load(MibTableState& t) {
//       ... mib_table_row_add(t, {mib_int(i)}, {MibValue{}, mib_str(name)}); ...
//   }
//   static const MibTableDef fooTable_def = {.name = "fooTable", .table_oid = fooTable_oid,
//       .index_types = fooTable_index, .columns = fooTable_columns, .cache_timeout = 3,
//       .container_load = fooTable_container_load};
//   static MibTableState fooTable_state;
//   const MibTableModule fooTable_module{fooTable_state, fooTable_def};
// The module list names fooTable_module; the agent's start and shutdown
// register the table and empty its rows.
// A definition states what differs from the defaults: the columns give the
// table's range, and a table is writable, with a 5 s cache, unless it says
// otherwise.
// The tests' own table (tests/snmp/agent/harness.h) is a complete example.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/mfd.h>

#include "osal/rule.h"
#include "snmp/agent/value.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct MibRowCtx;

// One column of a table.
struct MibColumn {
    unsigned num = 0;               // column number
    const char* name = "";          // object name, as in the log texts
    u_char type = ASN_INTEGER;      // ASN.1 type of the value
    bool writable = false;
    int index = -1;                 // >= 0: the column reads that index value
    std::size_t max_size = 0;       // strings: bytes; OIDs: sub-identifiers (0: 255 / 128)
    bool ranged = false;            // integers: value range (wrongValue); strings: length range (wrongLength)
    long min = 0, max = 0;
    std::span<const long> enums{};  // allowed values (wrongValue outside)
    // The setting's rule: an integer outside its values is wrongValue (a column with `enums`
    // writes the rule's choice in its own encoding, and `ranged` may narrow it to a subset).
    const SettingRule* rule = nullptr;
    // Value check after type, size and range: 0, MFD_NOT_VALID_EVER or MFD_NOT_VALID_NOW.
    int (*check_value)(MibRowCtx& row, const MibValue& v) = nullptr;
    // Applies the row's new value to the application; 0 on success. A
    // writable column without one fails every commit.
    int (*commit)(MibRowCtx& row, const MibValue& v) = nullptr;
};

// Range of an index for row creation (wrongValue outside).
struct MibIndexRange {
    long min, max;
};

struct MibTableState;

// The description of a table and its data half. Hooks left null do what the
// pattern does by default (nothing, success).
struct MibTableDef {
    const char* name = "";
    std::span<const oid> table_oid{};
    std::span<const u_char> index_types{};   // ASN_INTEGER, ASN_UNSIGNED, ASN_OCTET_STR, ASN_PRIV_IMPLIED_OCTET_STR, ASN_IPADDRESS
    std::span<const MibColumn> columns{};    // in column order: the first and last are the table's range
    // The last column served, when the columns after it are the data half's
    // own (a value kept for a commit, not answered); 0: the last column.
    unsigned last_served = 0;
    int cache_timeout = 5;                   // seconds
    bool read_only = false;                  // registered for GET only (0x11), without the SET steps
    bool restamp = false;                    // the get step re-stamps the cache (up to
                                             // four timeouts after its load)
    bool creatable = false;                  // SET may create rows
    std::span<const MibIndexRange> index_ranges{};
    // Octets of a fixed-length string index (ASN_PRIV_IMPLIED_OCTET_STR):
    // its OID is that many sub-identifiers, without a length, and another
    // index may follow. One entry per index; 0 for any other index.
    std::span<const std::size_t> index_fixed_len{};

    // Builds every row (mib_table_row_add); 0 with at least one row, 5 with
    // none, 13 when a row could not be allocated; negative: load failed.
    int (*container_load)(MibTableState& table) = nullptr;
    int (*init_data)(MibTableState& table) = nullptr;
    void (*container_free)(MibTableState& table) = nullptr;
    int (*rowreq_ctx_init)(MibRowCtx& row) = nullptr;      // defaults of a new row
    int (*row_prep)(MibRowCtx& row) = nullptr;
    // A column read; by default the row's stored value (type 0: MFD_SKIP).
    int (*get)(MibRowCtx& row, const MibColumn& col, MibValue& out) = nullptr;
    // Before a SET's undo copy is taken: brings the row up to date (0, or
    // the request fails with the error).
    int (*undo_setup)(MibRowCtx& row) = nullptr;
    // A column write into the row; by default the value is stored.
    int (*set)(MibRowCtx& row, const MibColumn& col, const MibValue& v) = nullptr;
    // After the set step, before the commit: the rules that span the row's
    // columns (a pair, a group), checked on the row as the SET leaves it;
    // 0, MFD_NOT_VALID_EVER (wrongValue) or MFD_NOT_VALID_NOW
    // (inconsistentValue), answered on every binding of the row.
    int (*check_row)(MibRowCtx& row) = nullptr;
    // The whole commit of a row, instead of the per-column commits.
    int (*commit)(MibRowCtx& row) = nullptr;
    int (*undo_commit)(MibRowCtx& row) = nullptr;
    int (*check_index)(MibRowCtx& row) = nullptr;          // 0 to accept a new row's index
    int (*validate_index)(MibRowCtx& row) = nullptr;       // 0 or MFD_CANNOT_CREATE_NOW

    // The columns the table answers: its first column to its last served.
    struct ColumnRange {
        unsigned first = 0, last = 0;
    };
    constexpr ColumnRange served() const {
        if (columns.empty()) return {};
        return {columns.front().num, last_served ? last_served : columns.back().num};
    }
};

// The row request context: a row of the container and its state in a SET.
struct MibRowCtx {
    netsnmp_index oid_idx;                 // first: the container sorts by it; oids point into oid_buf
    std::vector<oid> oid_buf;              // the index as sub-identifiers, as long as it is
    std::vector<MibValue> data;            // one value per column of the definition
    std::vector<MibValue>* undo = nullptr; // copy of data during a SET
    std::uint32_t column_set_flags = 0;    // bit n: the n-th writable column
    std::uint32_t rowreq_flags = 0;        // MFD_ROW_CREATED, _DELETED, _DIRTY
    netsnmp_data_list* data_list = nullptr;
    MibTableState* table = nullptr;

    // The value of a column by its number (nullptr when not a data column).
    MibValue* col(unsigned num);
    const MibValue* col(unsigned num) const;

    // The index values, read from the index sub-identifiers (the row keeps
    // no other copy): their count (0 before the index is set), one value,
    // and a number index's value (0 when there is none).
    std::size_t index_count() const;
    MibValue index_value(std::size_t i) const;
    long index_num(std::size_t i) const;
};

// The request a get step answers: a walk (GETNEXT or GETBULK) or a GET, and
// when the agent began answering it (one time for every table it reaches).
struct MibRequest {
    bool walk = false;
    std::chrono::steady_clock::time_point began{};
};

// The per-table state of the engine (the <T>_table_state).
struct MibTableState {
    const MibTableDef* def = nullptr;
    netsnmp_container* container = nullptr;
    netsnmp_cache* cache = nullptr;
    netsnmp_data_list* user_ctx = nullptr;
    netsnmp_table_registration_info tinfo{};
    netsnmp_baby_steps_access_methods access{};
    unsigned dirty = 0;
    netsnmp_handler_registration* reg = nullptr;
    MibRequest request{};  // set before each read (and its load) and get step
    std::chrono::steady_clock::time_point loaded{};  // the cache's last load
};

// A table module as the module list names it: its state and definition.
struct MibTableModule {
    MibTableState& state;
    const MibTableDef& def;
};

// Register or tear down a table when should_init allows its name.
void mib_table_init(MibTableState& table, const MibTableDef& def);
void mib_table_shutdown(MibTableState& table);

// Every table definition registered since the process started, in
// registration order, each once: what the agent serves, as its own MIB
// module files must describe it.
std::vector<const MibTableDef*> mib_tables_registered();

// Loader helper: a new row with these index values and column values (one
// per column of the definition, in order; missing ones stay empty) is
// inserted into the container. 0, MFD_RESOURCE_UNAVAILABLE when no row could
// be allocated, MFD_ERROR when the index could not be set.
int mib_table_row_add(MibTableState& table, std::vector<MibValue> index, std::vector<MibValue> data);

// Row contexts (the <T>_allocate_rowreq_ctx / _release_rowreq_ctx pair) and
// index conversion.
MibRowCtx* mib_row_alloc(MibTableState& table);
void mib_row_release(MibRowCtx* row);
int mib_row_indexes_set(MibRowCtx& row, std::vector<MibValue> index);
int mib_index_to_oid(const MibTableState& table, netsnmp_index& oid_idx, const std::vector<MibValue>& index);
int mib_index_from_oid(const MibTableState& table, const netsnmp_index& oid_idx, std::vector<MibValue>& index);

// The row after this one in index order, nullptr after the last.
MibRowCtx* mib_table_row_next(const MibTableState& table, const MibRowCtx& row);

// Adds a function the engine calls once expired caches have been released,
// before it hands the freed memory back: a data half frees there what it
// keeps beside its rows. Added once however often it is given.
void mib_release_hook_add(void (*fn)());

// The number of rows currently in the container.
std::size_t mib_table_row_count(const MibTableState& table);

// Called from a data half's commit once it has changed the application: fn
// puts back what that commit changed, should the request fail after it
// (another binding's action, or an operation at the commit step). A request
// that succeeds drops it.
void mib_commit_undo_add(std::function<void()> fn);
// Runs, newest first, the undo functions the request's commits left, and
// has their tables reload their rows (an operation failed at the commit
// step, after every table's commit).
void mib_request_undo_commits(netsnmp_agent_request_info* agtreq);
