// The table module engine (see table.h).
#include "snmp/agent/table.h"

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <new>
#include <type_traits>

static_assert(std::is_standard_layout_v<MibRowCtx>, "the container reads the row as a netsnmp_index");

namespace {

// Every registered table, to find a table from its container.
std::vector<MibTableState*> g_tables;
// Every definition ever registered, for mib_tables_registered.
std::vector<const MibTableDef*> g_defs_registered;

// The row's index as sub-identifiers, held at its own length (a row keeps
// no room for the longest index).
int row_oid_set(MibRowCtx& row, const std::vector<MibValue>& index) {
    oid buf[MAX_OID_LEN];
    netsnmp_index idx{MAX_OID_LEN, buf};
    if (mib_index_to_oid(*row.table, idx, index) != 0) return MFD_ERROR;
    row.oid_buf.assign(buf, buf + idx.len);
    row.oid_buf.shrink_to_fit();
    row.oid_idx.oids = row.oid_buf.data();
    row.oid_idx.len = idx.len;
    return MFD_SUCCESS;
}

MibTableState* table_of_container(const void* container) {
    for (MibTableState* t : g_tables)
        if (t->container == container) return t;
    return nullptr;
}

const char* name_of(const MibTableState* t) { return t && t->def ? t->def->name : "(unknown)"; }

// Any data-half result outside the SNMP error range becomes genErr.
int validate_err(int rc) { return (rc < 0 || rc > SNMP_ERR_INCONSISTENTNAME) ? SNMP_ERR_GENERR : rc; }

MibTableState* state_of(netsnmp_handler_registration* reg) {
    return static_cast<MibTableState*>(reg->my_reg_void);
}

MibRowCtx* row_of(netsnmp_request_info* requests) {
    return static_cast<MibRowCtx*>(netsnmp_request_get_list_data(requests, TABLE_CONTAINER_ROW));
}

int column_pos(const MibTableDef& def, unsigned num) {
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        if (def.columns[i].num == num) return static_cast<int>(i);
    return -1;
}

// Bit of a writable column: its rank among the writable columns.
std::uint32_t column_bit(const MibTableDef& def, int pos) {
    unsigned rank = 0;
    for (int i = 0; i < pos; ++i)
        if (def.columns[static_cast<std::size_t>(i)].writable) ++rank;
    return rank < 32 ? (1u << rank) : 0;
}

// Calls f(request, column number, column position) for each request of a row
// that has table information; f returns false to stop. An unknown column has
// position -1 and, when the step is named, is logged.
template <class F>
void for_each_column(const MibTableState& t, netsnmp_request_info* requests, const char* step, F f) {
    for (; requests; requests = requests->next) {
        netsnmp_table_request_info* tri = netsnmp_extract_table_info(requests);
        if (tri == nullptr) continue;
        int pos = column_pos(*t.def, tri->colnum);
        if (pos < 0 && step) snmp_log(LOG_ERR, "unknown column %u in _%s_%s\n", tri->colnum, t.def->name, step);
        if (!f(requests, tri->colnum, pos)) break;
    }
}

std::size_t max_bytes(const MibColumn& c) {
    if (c.type == ASN_OBJECT_ID) return (c.max_size ? c.max_size : MAX_OID_LEN) * sizeof(oid);
    return c.max_size ? c.max_size : 255;
}

void release_data(std::vector<MibValue>* data) { delete data; }

// ---- index conversion ----

struct IndexVars {
    std::vector<netsnmp_variable_list> vars;
    explicit IndexVars(const MibTableDef& def) : vars(def.index_types.size()) {
        for (std::size_t i = 0; i < vars.size(); ++i) {
            std::memset(&vars[i], 0, sizeof vars[i]);
            vars[i].type = def.index_types[i];
            if (i < def.index_fixed_len.size()) vars[i].val_len = def.index_fixed_len[i];
            vars[i].next_variable = i + 1 < vars.size() ? &vars[i + 1] : nullptr;
        }
    }
    ~IndexVars() {
        if (!vars.empty()) snmp_reset_var_buffers(&vars[0]);
    }
};

// ---- request steps ----

// A walk sees one snapshot: each read moves the cache's time stamp on. Rows
// loaded four timeouts ago are reloaded at the next request all the same, so
// a manager polling faster than the timeout still sees changes.
void restamp(MibTableState& t) {
    netsnmp_set_monotonic_marker(&t.cache->timestampM);
    // Never later than three timeouts after the load: it expires at four.
    auto over = std::chrono::steady_clock::now() - t.loaded - std::chrono::seconds(3L * t.cache->timeout);
    auto* stamp = static_cast<struct timeval*>(t.cache->timestampM);
    if (over.count() > 0 && stamp) {
        long long us = static_cast<long long>(stamp->tv_sec) * 1000000 + stamp->tv_usec -
                       std::chrono::duration_cast<std::chrono::microseconds>(over).count();
        if (us < 0) us = 0;
        stamp->tv_sec = static_cast<time_t>(us / 1000000);
        stamp->tv_usec = static_cast<suseconds_t>(us % 1000000);
    }
}

int step_pre_request(netsnmp_mib_handler*, netsnmp_handler_registration* reg, netsnmp_agent_request_info* agtreq,
                     netsnmp_request_info*) {
    if (netsnmp_row_merge_status_first(reg, agtreq) != 1) return SNMP_ERR_NOERROR;
    (void)state_of(reg); // <T>_pre_request: nothing to prepare
    return SNMP_ERR_NOERROR;
}

int step_post_request(netsnmp_mib_handler*, netsnmp_handler_registration* reg, netsnmp_agent_request_info* agtreq,
                      netsnmp_request_info* requests) {
    MibTableState* t = state_of(reg);
    MibRowCtx* row = row_of(requests);
    // A row deleted by this request ends here, and so does a row it created
    // that never joined the container (its SET failed).
    if (row && (row->rowreq_flags & (MFD_ROW_DELETED | MFD_ROW_CREATED))) mib_row_release(row);
    if (netsnmp_row_merge_status_last(reg, agtreq) != 1) return SNMP_ERR_NOERROR;
    int packet_rc = netsnmp_check_all_requests_error(agtreq->asp, 0);
    if (packet_rc != SNMP_ERR_NOERROR && t->dirty)
        snmp_log(LOG_WARNING, "%s dirty flag set in post_request but status != SUCCESS.\n", name_of(t));
    t->dirty = 0; // <T>_post_request
    return SNMP_ERR_NOERROR;
}

// Checks a new row's index values: ranges, the per-index and the whole-index
// hooks.
int check_new_index(MibTableState& t, MibRowCtx& row) {
    const MibTableDef& def = *t.def;
    for (std::size_t i = 0; i < def.index_ranges.size() && i < row.index_count(); ++i) {
        const MibValue v = row.index_value(i);
        if (v.type == ASN_INTEGER || v.type == ASN_UNSIGNED) {
            if (v.num < def.index_ranges[i].min || v.num > def.index_ranges[i].max) return SNMP_ERR_WRONGVALUE;
        }
    }
    if (def.check_index && def.check_index(row) != MFD_SUCCESS) return SNMP_ERR_NOCREATION;
    if (def.validate_index) {
        int rc = def.validate_index(row);
        if (rc != MFD_SUCCESS) {
            snmp_log(LOG_WARNING, "invalid index for a new row in the %s table.\n", def.name);
            return rc == MFD_CANNOT_CREATE_EVER ? SNMP_ERR_NOCREATION : SNMP_ERR_INCONSISTENTNAME;
        }
    }
    return MFD_SUCCESS;
}

int step_object_lookup(netsnmp_mib_handler*, netsnmp_handler_registration* reg, netsnmp_agent_request_info*,
                       netsnmp_request_info* requests) {
    MibTableState& t = *state_of(reg);
    MibRowCtx* row = row_of(requests);
    int rc = MFD_SUCCESS;
    if (row == nullptr) {
        if (!t.def->creatable) {
            rc = SNMP_ERR_NOCREATION;
        } else {
            netsnmp_table_request_info* tri = netsnmp_extract_table_info(requests);
            if (tri == nullptr) {
                snmp_log(LOG_ERR, "request had no table info\n");
                return MFD_ERROR;
            }
            netsnmp_index idx{};
            idx.oids = tri->index_oid;
            idx.len = tri->index_oid_len;
            std::vector<MibValue> values;
            rc = mib_index_from_oid(t, idx, values);
            if (rc == MFD_SUCCESS) {
                row = mib_row_alloc(t);
                if (row == nullptr) {
                    rc = MFD_ERROR;
                } else {
                    rc = row_oid_set(*row, values);
                    if (rc == MFD_SUCCESS) rc = check_new_index(t, *row);
                    if (rc != MFD_SUCCESS) {
                        mib_row_release(row);
                        row = nullptr;
                    } else {
                        row->rowreq_flags |= MFD_ROW_CREATED;
                        netsnmp_container_table_row_insert(requests, &row->oid_idx);
                    }
                }
            }
        }
    }
    if (rc != MFD_SUCCESS) {
        netsnmp_request_set_error_all(requests, validate_err(rc));
    } else if (t.def->row_prep) {
        t.def->row_prep(*row);
    }
    return validate_err(rc);
}

int get_column(MibTableState& t, MibRowCtx& row, netsnmp_variable_list* vb, unsigned colnum, int pos) {
    const MibTableDef& def = *t.def;
    if (pos < 0) {
        const MibTableDef::ColumnRange cols = def.served();
        if (colnum >= cols.first && colnum <= cols.last) return MFD_SKIP;
        snmp_log(LOG_ERR, "unknown column %u in _%s_get_column\n", colnum, def.name);
        return SNMP_ERR_NOERROR;
    }
    const MibColumn& c = def.columns[static_cast<std::size_t>(pos)];
    // The stored value is answered in place; only a hook's value is built.
    MibValue computed;
    const MibValue* out = &computed;
    int rc = MFD_SUCCESS;
    if (def.get) {
        rc = def.get(row, c, computed);
    } else if (c.index >= 0) {
        computed = row.index_value(static_cast<std::size_t>(c.index));
    } else {
        out = &row.data[static_cast<std::size_t>(pos)];
    }
    if (rc != MFD_SUCCESS) return rc;
    if (out->type == 0) return MFD_SKIP;
    if (mib_value_answer(vb, *out, c.type) != 0) {
        snmp_log(LOG_ERR, "could not allocate memory (rowreq_ctx->data.%s)\n", c.name);
        return MFD_ERROR;
    }
    return MFD_SUCCESS;
}

// What a request carries from table to table: when the agent began answering
// it and the caches its walks have checked. One record under one fixed name,
// found without building a name for each table or each pass.
struct RequestNote {
    std::chrono::steady_clock::time_point began;
    std::vector<const netsnmp_cache*> checked;
};

void request_note_free(void* p) { delete static_cast<RequestNote*>(p); }

RequestNote* request_note(netsnmp_agent_request_info* agtreq) {
    static const char kNote[] = "mib_request";
    if (auto* n = static_cast<RequestNote*>(netsnmp_agent_get_list_data(agtreq, kNote))) return n;
    auto* n = new (std::nothrow) RequestNote{std::chrono::steady_clock::now(), {}};
    if (n) netsnmp_agent_add_list_data(agtreq, netsnmp_create_data_list(kNote, n, request_note_free));
    return n;
}

// The request of the agent's pass: its kind from the PDU, its start the time
// the first table saw it.
MibRequest request_of(netsnmp_agent_request_info* agtreq) {
    MibRequest r;
    r.began = std::chrono::steady_clock::now();
    if (agtreq == nullptr) return r;
    auto walks = [](const netsnmp_pdu* pdu) {
        return pdu && (pdu->command == SNMP_MSG_GETNEXT || pdu->command == SNMP_MSG_GETBULK);
    };
    r.walk = agtreq->asp && (walks(agtreq->asp->pdu) || walks(agtreq->asp->orig_pdu));
    if (const RequestNote* n = request_note(agtreq)) r.began = n->began;
    return r;
}

// Reads (GET, and GETNEXT and GETBULK, which the container helper turns into
// GETs of the rows it found) are answered here, each request from its own
// row: no row merge and no baby steps, which only a SET needs.
int read_handler(netsnmp_mib_handler* handler, netsnmp_handler_registration* reg, netsnmp_agent_request_info* agtreq,
                 netsnmp_request_info* requests) {
    if (agtreq->mode != MODE_GET) return netsnmp_call_next_handler(handler, reg, agtreq, requests);
    MibTableState& t = *state_of(reg);
    if (t.def->restamp && t.cache) restamp(t);
    if (t.def->get) t.request = request_of(agtreq);  // only a get hook reads it
    MibRowCtx* prepared = nullptr;
    for (netsnmp_request_info* r = requests; r; r = r->next) {
        if (r->processed) continue;
        MibRowCtx* row = row_of(r);
        netsnmp_table_request_info* tri = netsnmp_extract_table_info(r);
        if (row == nullptr || tri == nullptr) continue; // the container helper answered it
        if (row != prepared && t.def->row_prep) t.def->row_prep(*row);
        prepared = row;
        int rc = get_column(t, *row, r->requestvb, tri->colnum, column_pos(*t.def, tri->colnum));
        if (rc == MFD_SKIP) {
            r->requestvb->type = SNMP_NOSUCHINSTANCE;
            rc = SNMP_ERR_NOERROR;
        } else if (rc == SNMP_ERR_NOERROR && r->requestvb->val.string == nullptr && r->requestvb->type != ASN_NULL) {
            snmp_log(LOG_ERR, "NULL varbind data pointer!\n");
            rc = SNMP_ERR_GENERR;
        }
        if (rc) netsnmp_request_set_error(r, validate_err(rc));
    }
    return SNMP_ERR_NOERROR;
}

// ---- the cache ----
//
// A table's rows are the library's cache record (its time-out, its expiry and
// the release of expired caches), checked by the engine itself: at most once
// per request, in the request's record, for every table the request reaches.

// Loads the rows when the request has not checked them yet and they have
// expired, or again while they hold nothing valid (a failed load).
void cache_check(MibTableState& t, netsnmp_agent_request_info* agtreq) {
    netsnmp_cache* cache = t.cache;
    if (cache == nullptr || !cache->enabled || !cache->load_cache ||
        netsnmp_ds_get_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_NO_CACHING))
        return;
    RequestNote* n = request_note(agtreq);
    const bool checked = n && std::find(n->checked.begin(), n->checked.end(), cache) != n->checked.end();
    if (checked && cache->valid) return;
    netsnmp_cache_check_and_reload(cache);
    if (n && !checked) n->checked.push_back(cache);
}

// Below the table helper, for a GET and the SET steps: a GET and a SET's
// first step check the rows; the later steps work on the rows that step
// checked (a SET neither frees nor reloads them: the next request reads the
// application again once they expire).
int cache_handler(netsnmp_mib_handler* handler, netsnmp_handler_registration* reg, netsnmp_agent_request_info* agtreq,
                  netsnmp_request_info* requests) {
    switch (agtreq->mode) {
    case MODE_GET:
    case MODE_GETNEXT:
    case MODE_GETBULK:
    case MODE_SET_RESERVE1:
        cache_check(*state_of(reg), agtreq);
        break;
    case MODE_SET_RESERVE2:
    case MODE_SET_ACTION:
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        break;
    default:
        snmp_log(LOG_WARNING, "cache_handler: Unrecognised mode (%d)\n", agtreq->mode);
        netsnmp_request_set_error_all(requests, SNMP_ERR_GENERR);
        return SNMP_ERR_GENERR;
    }
    return netsnmp_call_next_handler(handler, reg, agtreq, requests);
}

// ---- walks ----
//
// GETNEXT and GETBULK are answered by one handler above the table helper, all
// repetitions of a request in one pass: the same cells in the same order as
// the table helper, the container helper and the read handler would give one
// repetition per pass (a column's rows in index order, then the next column;
// a cell without a value, or out of the request's view, is passed over), with
// none of the agent's per-repetition work. GET and SET go down the handlers.

// True when the first index of the table reads from this index OID: the
// table helper starts a column's walk at its first row otherwise.
bool first_index_parses(const MibTableState& t, const oid* index, std::size_t len) {
    const netsnmp_variable_list* tmpl = t.tinfo.indexes;
    if (tmpl == nullptr || len == 0) return false;
    netsnmp_variable_list v;
    std::memset(&v, 0, sizeof v);
    if (snmp_clone_var(const_cast<netsnmp_variable_list*>(tmpl), &v) != 0) return false;
    v.next_variable = nullptr;
    oid* p = const_cast<oid*>(index);
    std::size_t n = len;
    const bool ok = parse_one_oid_index(&p, &n, &v, 1) == SNMPERR_SUCCESS;
    snmp_reset_var_buffers(&v);
    return ok;
}

// Where a GETNEXT from this OID starts in the table, as the table helper
// reads it: the column, and the row to look after (none: the column's first
// row). False when the OID lies past the table's columns.
struct WalkFrom {
    unsigned col = 0;
    const oid* index = nullptr;
    std::size_t index_len = 0;
};

bool walk_from(const MibTableState& t, const netsnmp_handler_registration* reg, const netsnmp_variable_list* vb,
               WalkFrom& from) {
    const MibTableDef& def = *t.def;
    const std::size_t r = reg->rootoid_len;
    const oid* name = vb->name;
    const std::size_t len = vb->name_length;
    const MibTableDef::ColumnRange cols = def.served();
    from = WalkFrom{cols.first, nullptr, 0};
    const int cmp = snmp_oid_compare(reg->rootoid, r, name, std::min(r, len));
    if (cmp > 0) return true; // before the table
    if (cmp < 0) return false;
    if (len <= r) return true;
    if (name[r] != 1) return name[r] < 1; // the entry is .1
    if (len == r + 1) return true;
    const oid col = name[r + 1];
    if (col < cols.first) return true;
    if (col > cols.last) return false;
    from.col = static_cast<unsigned>(col);
    if (len > r + 2 && first_index_parses(t, name + r + 2, len - r - 2)) {
        from.index = name + r + 2;
        from.index_len = len - r - 2;
    }
    return true;
}

struct Walk {
    MibTableState& t;
    netsnmp_handler_registration* reg;
    netsnmp_agent_request_info* agtreq;
    bool all_in_view = false;
    bool started = false;
    MibRowCtx* prepared = nullptr;
    // The cell the last step answered: a repetition that starts from it
    // goes on from its row and column without reading its OID again.
    MibRowCtx* answered = nullptr;
    unsigned answered_col = 0;
};

// Once per pass, before the first cell is read: the re-stamp and the
// request's start, as the read handler does them.
void walk_begin(Walk& w) {
    if (w.started) return;
    w.started = true;
    if (w.t.def->restamp && w.t.cache) restamp(w.t);
    if (w.t.def->get) w.t.request = request_of(w.agtreq);
}

enum class Step { answered, end, error };

// Answers the request's current binding with the next cell after its OID.
Step walk_step(Walk& w, netsnmp_request_info* r, bool resume) {
    MibTableState& t = w.t;
    const MibTableDef& def = *t.def;
    netsnmp_variable_list* vb = r->requestvb;
    netsnmp_container* c = t.container;
    unsigned col;
    MibRowCtx* row;
    if (resume && w.answered) {
        col = w.answered_col;
        row = static_cast<MibRowCtx*>(CONTAINER_NEXT(c, &w.answered->oid_idx));
    } else {
        WalkFrom from;
        if (!walk_from(t, w.reg, vb, from)) return Step::end;
        col = from.col;
        if (from.index) {
            netsnmp_index key{from.index_len, const_cast<oid*>(from.index)};
            row = static_cast<MibRowCtx*>(CONTAINER_NEXT(c, &key));
        } else {
            row = static_cast<MibRowCtx*>(CONTAINER_FIRST(c));
        }
    }
    w.answered = nullptr;
    const std::size_t rlen = w.reg->rootoid_len;
    oid name[MAX_OID_LEN];
    std::memcpy(name, w.reg->rootoid, rlen * sizeof(oid));
    name[rlen] = 1;
    int pos = column_pos(def, col);
    for (;;) {
        if (row == nullptr) {
            if (col >= def.served().last) return Step::end;
            ++col;
            pos = column_pos(def, col);
            row = static_cast<MibRowCtx*>(CONTAINER_FIRST(c));
            if (row == nullptr) return Step::end;
        }
        const std::size_t len = rlen + 2 + row->oid_idx.len;
        if (len > MAX_OID_LEN) { // not a name the agent could answer
            row = static_cast<MibRowCtx*>(CONTAINER_NEXT(c, &row->oid_idx));
            continue;
        }
        name[rlen + 1] = col;
        std::memcpy(name + rlen + 2, row->oid_idx.oids, row->oid_idx.len * sizeof(oid));
        snmp_set_var_objid(vb, name, len);
        walk_begin(w);
        if (row != w.prepared && def.row_prep) def.row_prep(*row);
        w.prepared = row;
        int rc = get_column(t, *row, vb, col, pos);
        if (rc == SNMP_ERR_NOERROR && vb->val.string == nullptr && vb->type != ASN_NULL) {
            snmp_log(LOG_ERR, "NULL varbind data pointer!\n");
            rc = SNMP_ERR_GENERR;
        }
        if (rc != MFD_SKIP && rc != SNMP_ERR_NOERROR) {
            netsnmp_request_set_error(r, validate_err(rc));
            return Step::error;
        }
        if (rc == SNMP_ERR_NOERROR &&
            (w.all_in_view || in_a_view(vb->name, &vb->name_length, w.agtreq->asp->pdu, vb->type) == VACM_SUCCESS)) {
            w.answered = row;
            w.answered_col = col;
            return Step::answered;
        }
        row = static_cast<MibRowCtx*>(CONTAINER_NEXT(c, &row->oid_idx));
    }
}

// A rough size of a binding in the response, as the agent counts it.
std::size_t vb_size(const netsnmp_variable_list* vb) { return vb->name_length * 4 + vb->val_len + 8; }

int walk_handler(netsnmp_mib_handler* handler, netsnmp_handler_registration* reg, netsnmp_agent_request_info* agtreq,
                 netsnmp_request_info* requests) {
    // A load the read starts (below) sees the request it is part of.
    if (agtreq->mode == MODE_GET || agtreq->mode == MODE_GETNEXT || agtreq->mode == MODE_GETBULK)
        state_of(reg)->request = request_of(agtreq);
    if (agtreq->mode != MODE_GETNEXT && agtreq->mode != MODE_GETBULK)
        return netsnmp_call_next_handler(handler, reg, agtreq, requests);
    MibTableState& t = *state_of(reg);
    if (t.container == nullptr) return SNMP_ERR_NOERROR;
    cache_check(t, agtreq);
    netsnmp_pdu* pdu = agtreq->asp ? agtreq->asp->pdu : nullptr;
    if (pdu == nullptr) return SNMP_ERR_NOERROR;
    Walk w{t, reg, agtreq};
    w.all_in_view = netsnmp_acm_check_subtree(pdu, reg->rootoid, reg->rootoid_len) == VACM_SUCCESS;
    // Past this many bytes, further repetitions are left to the agent, which
    // keeps the response within the manager's size.
    const std::size_t budget = pdu->msgMaxSize > 0 ? static_cast<std::size_t>(pdu->msgMaxSize) / 2 : 484;
    std::size_t used = 0;
    for (netsnmp_request_info* r = requests; r; r = r->next) {
        if (r->processed || r->delegated) continue;
        for (bool resume = false;; resume = true) {
            const Step s = walk_step(w, r, resume);
            if (s == Step::error) return SNMP_ERR_NOERROR;
            if (s == Step::end) {
                r->requestvb->type = ASN_NULL; // the agent goes on in the next subtree
                break;
            }
            used += vb_size(r->requestvb);
            if (agtreq->mode != MODE_GETBULK || r->repeat <= 0) break;
            // The next repetition starts from this answer (the bulk-to-next step).
            netsnmp_variable_list* next = r->requestvb->next_variable;
            if (next == nullptr) break;
            --r->repeat;
            snmp_set_var_objid(next, r->requestvb->name, r->requestvb->name_length);
            r->requestvb = next;
            next->type = ASN_PRIV_RETRY;
            if (r->inclusive == 2) r->inclusive = 0;
            if (used > budget) break;
        }
    }
    return SNMP_ERR_NOERROR;
}

int check_column(MibTableState& t, MibRowCtx& row, netsnmp_variable_list* vb, unsigned colnum, int pos) {
    const MibTableDef& def = *t.def;
    if (pos < 0) { // a column number without an object
        snmp_log(LOG_ERR, "unknown column %u in _%s_check_column\n", colnum, def.name);
        return SNMP_ERR_GENERR;
    }
    const MibColumn& c = def.columns[static_cast<std::size_t>(pos)];
    if (!c.writable) return SNMP_ERR_NOTWRITABLE;
    int rc;
    switch (c.type) {
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
    case ASN_OBJECT_ID:
        rc = netsnmp_check_vb_type_and_max_size(vb, c.type, max_bytes(c));
        break;
    case ASN_IPADDRESS:
        rc = netsnmp_check_vb_type_and_size(vb, c.type, 4);
        break;
    case ASN_COUNTER64:
        rc = netsnmp_check_vb_type_and_size(vb, c.type, sizeof(counter64));
        break;
    default:
        rc = netsnmp_check_vb_type_and_size(vb, c.type, sizeof(long));
        break;
    }
    if (rc != SNMP_ERR_NOERROR) return rc;
    MibValue v = mib_value_of(c.type, vb);
    if (!c.enums.empty() && std::find(c.enums.begin(), c.enums.end(), v.num) == c.enums.end())
        return SNMP_ERR_WRONGVALUE;
    if (c.rule && c.enums.empty() && !mib_rule_takes(*c.rule, c.type, v)) return mib_rule_error(c.type);
    if (c.ranged) {
        if (c.type == ASN_OCTET_STR || c.type == ASN_OPAQUE) {
            long len = static_cast<long>(v.str.size());
            if (len < c.min || len > c.max) return SNMP_ERR_WRONGLENGTH;
        } else if (c.type == ASN_OBJECT_ID) {
            long len = static_cast<long>(v.oid_count());
            if (len < c.min || len > c.max) return SNMP_ERR_WRONGLENGTH;
        } else if (v.num < c.min || v.num > c.max) {
            return SNMP_ERR_WRONGVALUE;
        }
    }
    if (c.check_value) {
        rc = c.check_value(row, v);
        if (rc != MFD_SUCCESS && rc != MFD_NOT_VALID_EVER && rc != MFD_NOT_VALID_NOW) {
            snmp_log(LOG_ERR, "bad rc %d from %s_check_value\n", rc, c.name);
            rc = SNMP_ERR_GENERR;
        }
        return rc;
    }
    return SNMP_ERR_NOERROR;
}

int step_check(netsnmp_mib_handler*, netsnmp_handler_registration* reg, netsnmp_agent_request_info*,
               netsnmp_request_info* requests) {
    MibTableState& t = *state_of(reg);
    MibRowCtx* row = row_of(requests);
    if (row == nullptr) return SNMP_ERR_NOERROR;
    for_each_column(t, requests, nullptr, [&](netsnmp_request_info* r, unsigned colnum, int pos) {
        int rc = check_column(t, *row, r->requestvb, colnum, pos);
        if (rc) netsnmp_request_set_error(r, validate_err(rc));
        return rc == 0;
    });
    return SNMP_ERR_NOERROR;
}

int step_undo_setup(netsnmp_mib_handler*, netsnmp_handler_registration* reg, netsnmp_agent_request_info*,
                    netsnmp_request_info* requests) {
    MibTableState& t = *state_of(reg);
    MibRowCtx* row = row_of(requests);
    if (row == nullptr) return SNMP_ERR_NOERROR;
    if (t.def->undo_setup) {
        const int rc = t.def->undo_setup(*row);
        if (rc != MFD_SUCCESS) {
            netsnmp_request_set_error_all(requests, validate_err(rc));
            return SNMP_ERR_NOERROR;
        }
    }
    row->undo = new (std::nothrow) std::vector<MibValue>(row->data);
    if (row->undo == nullptr) {
        snmp_log(LOG_ERR, "unable to malloc memory for new %s_data.\n", t.def->name);
        netsnmp_request_set_error_all(requests, SNMP_ERR_RESOURCEUNAVAILABLE);
        return SNMP_ERR_NOERROR;
    }
    row->column_set_flags = 0;
    for_each_column(t, requests, "undo_setup_column", [&](netsnmp_request_info*, unsigned, int pos) {
        if (pos >= 0) row->column_set_flags |= column_bit(*t.def, pos);
        return true;
    });
    return SNMP_ERR_NOERROR;
}

int step_set(netsnmp_mib_handler*, netsnmp_handler_registration* reg, netsnmp_agent_request_info*,
             netsnmp_request_info* requests) {
    MibTableState& t = *state_of(reg);
    MibRowCtx* row = row_of(requests);
    if (row == nullptr) return SNMP_ERR_NOERROR;
    row->column_set_flags = 0;
    for_each_column(t, requests, "set_column", [&](netsnmp_request_info* r, unsigned, int pos) {
        if (pos < 0) {
            netsnmp_request_set_error(r, SNMP_ERR_GENERR);
            return true;
        }
        const MibColumn& c = t.def->columns[static_cast<std::size_t>(pos)];
        row->column_set_flags |= column_bit(*t.def, pos);
        MibValue v = mib_value_of(c.type, r->requestvb);
        int rc = MFD_SUCCESS;
        if (t.def->set)
            rc = t.def->set(*row, c, v);
        else
            row->data[static_cast<std::size_t>(pos)] = std::move(v);
        if (rc) netsnmp_request_set_error(r, validate_err(rc));
        return true;
    });
    return SNMP_ERR_NOERROR;
}

int step_check_row(netsnmp_mib_handler*, netsnmp_handler_registration* reg, netsnmp_agent_request_info*,
                   netsnmp_request_info* requests) {
    MibTableState& t = *state_of(reg);
    MibRowCtx* row = row_of(requests);
    if (row == nullptr || t.def->check_row == nullptr) return SNMP_ERR_NOERROR;
    const int rc = t.def->check_row(*row);
    if (rc != MFD_SUCCESS) netsnmp_request_set_error_all(requests, validate_err(rc));
    return SNMP_ERR_NOERROR;
}

// The pattern's commit: each changed column applied by its own commit; the
// bit of each applied column is set again so an undo knows what was applied.
int commit_columns(MibRowCtx& row) {
    const MibTableDef& def = *row.table->def;
    std::uint32_t flags = row.column_set_flags;
    row.column_set_flags = 0;
    bool failed = false;
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const MibColumn& c = def.columns[i];
        if (!c.writable) continue;
        std::uint32_t bit = column_bit(def, static_cast<int>(i));
        if (!(flags & bit)) continue;
        flags &= ~bit;
        if (c.commit && c.commit(row, row.data[i]) == 0) {
            row.column_set_flags |= bit;
        } else {
            snmp_log(LOG_ERR, "%s column %s commit failed\n", def.name, c.name);
            failed = true;
        }
    }
    if (!failed) row.rowreq_flags |= MFD_ROW_DIRTY;
    if (flags) {
        snmp_log(LOG_ERR, "unhandled columns (0x%x) in commit\n", flags);
        return MFD_ERROR;
    }
    return failed ? MFD_ERROR : MFD_SUCCESS;
}

// ---- undo of commits ----
//
// A table's commit changes the application in the agent's action pass; when
// another binding fails after it, what the data half left to undo it runs:
// in the undo pass for its table, or all at once when an operation fails at
// the commit step. The log lives with the request and ends with it.

struct CommitUndo {
    MibTableState* table;
    std::function<void()> fn;
};
using CommitUndoLog = std::vector<CommitUndo>;
constexpr char kCommitUndo[] = "mib_commit_undo";

// The request and table whose commit runs now (the agent runs one at a time).
netsnmp_agent_request_info* g_committing = nullptr;
MibTableState* g_committing_table = nullptr;

void commit_undo_log_free(void* p) { delete static_cast<CommitUndoLog*>(p); }

CommitUndoLog* commit_undo_log(netsnmp_agent_request_info* agtreq, bool make) {
    auto* log = static_cast<CommitUndoLog*>(netsnmp_agent_get_list_data(agtreq, kCommitUndo));
    if (log || !make) return log;
    log = new (std::nothrow) CommitUndoLog;
    if (log) netsnmp_agent_add_list_data(agtreq, netsnmp_create_data_list(kCommitUndo, log, commit_undo_log_free));
    return log;
}

// Runs the due undo functions, newest first: those of one table, or all.
void commit_undo_run(netsnmp_agent_request_info* agtreq, const MibTableState* only) {
    CommitUndoLog* log = agtreq ? commit_undo_log(agtreq, false) : nullptr;
    if (log == nullptr) return;
    for (std::size_t i = log->size(); i-- > 0;) {
        CommitUndo& u = (*log)[i];
        if (only && u.table != only) continue;
        std::function<void()> fn = std::move(u.fn);
        MibTableState* t = u.table;
        log->erase(log->begin() + static_cast<std::ptrdiff_t>(i));
        fn();
        if (t->cache) t->cache->expired = 1;  // the rows are read again at the next request
    }
}

int step_commit(netsnmp_mib_handler*, netsnmp_handler_registration* reg, netsnmp_agent_request_info* agtreq,
                netsnmp_request_info* requests) {
    MibTableState& t = *state_of(reg);
    MibRowCtx* row = row_of(requests);
    if (row == nullptr) return SNMP_ERR_NOERROR;
    g_committing = agtreq;
    g_committing_table = &t;
    int rc = t.def->commit ? t.def->commit(*row) : commit_columns(*row);
    g_committing = nullptr;
    g_committing_table = nullptr;
    if (rc != MFD_SUCCESS) netsnmp_request_set_error_all(requests, validate_err(rc));
    if (row->rowreq_flags & MFD_ROW_DIRTY) ++t.dirty;
    return SNMP_ERR_NOERROR;
}

int step_irreversible_commit(netsnmp_mib_handler*, netsnmp_handler_registration* reg, netsnmp_agent_request_info*,
                             netsnmp_request_info* requests) {
    MibTableState& t = *state_of(reg);
    MibRowCtx* row = row_of(requests);
    if (row == nullptr) return SNMP_ERR_NOERROR;
    if (row->rowreq_flags & MFD_ROW_DELETED) {
        if (!(row->rowreq_flags & MFD_ROW_CREATED)) CONTAINER_REMOVE(t.container, row);
    } else {
        row->column_set_flags = 0;
        if (row->rowreq_flags & MFD_ROW_CREATED) {
            row->rowreq_flags &= ~MFD_ROW_CREATED;
            CONTAINER_INSERT(t.container, row);
        }
    }
    return SNMP_ERR_NOERROR;
}

int step_undo_set(netsnmp_mib_handler*, netsnmp_handler_registration* reg, netsnmp_agent_request_info*,
                  netsnmp_request_info* requests) {
    MibTableState& t = *state_of(reg);
    MibRowCtx* row = row_of(requests);
    if (row == nullptr || row->undo == nullptr) return SNMP_ERR_NOERROR;
    for_each_column(t, requests, "undo_column", [&](netsnmp_request_info*, unsigned, int pos) {
        if (pos >= 0) row->data[static_cast<std::size_t>(pos)] = (*row->undo)[static_cast<std::size_t>(pos)];
        return true;
    });
    return SNMP_ERR_NOERROR;
}

int step_undo_commit(netsnmp_mib_handler*, netsnmp_handler_registration* reg, netsnmp_agent_request_info* agtreq,
                     netsnmp_request_info* requests) {
    MibTableState& t = *state_of(reg);
    commit_undo_run(agtreq, &t);
    MibRowCtx* row = row_of(requests);
    if (row == nullptr) return SNMP_ERR_NOERROR;
    if (t.dirty && (row->rowreq_flags & MFD_ROW_DIRTY)) --t.dirty;
    int rc = MFD_SUCCESS;
    if (t.def->undo_commit) {
        rc = t.def->undo_commit(*row);
    } else {
        row->rowreq_flags &= ~MFD_ROW_DIRTY;
    }
    if (rc != MFD_SUCCESS) netsnmp_request_set_error_all(requests, validate_err(rc));
    if (row->rowreq_flags & MFD_ROW_DIRTY) {
        snmp_log(LOG_WARNING, "%s row dirty flag still set after undo_commit\n", t.def->name);
        row->rowreq_flags &= ~MFD_ROW_DIRTY;
    }
    // A row of the container that this request was to delete stays.
    if (!(row->rowreq_flags & MFD_ROW_CREATED)) row->rowreq_flags &= ~MFD_ROW_DELETED;
    return SNMP_ERR_NOERROR;
}

int step_undo_cleanup(netsnmp_mib_handler*, netsnmp_handler_registration*, netsnmp_agent_request_info*,
                      netsnmp_request_info* requests) {
    MibRowCtx* row = row_of(requests);
    if (row == nullptr) return SNMP_ERR_NOERROR;
    release_data(row->undo);
    row->undo = nullptr;
    return SNMP_ERR_NOERROR;
}

// ---- cache and container ----

void container_item_free(void* item, void*) { mib_row_release(static_cast<MibRowCtx*>(item)); }

void container_free(MibTableState* t, netsnmp_container* container) {
    if (container == nullptr) {
        snmp_log(LOG_ERR, "invalid container in %s_container_free\n", name_of(t));
        return;
    }
    if (t && t->def->container_free) t->def->container_free(*t);
    CONTAINER_CLEAR(container, container_item_free, nullptr);
}

// Freed rows go back to the system once a release pass is over: one trim a
// second at most, however many tables expired together.
bool g_trim_pending = false;
std::vector<void (*)()> g_release_hooks;

void trim_heap(unsigned int, void*) {
    g_trim_pending = false;
    for (auto fn : g_release_hooks) fn();
    malloc_trim(0);
}

int cache_load(netsnmp_cache* cache, void* magic) {
    MibTableState* t = table_of_container(magic);
    if (cache == nullptr || magic == nullptr || t == nullptr) {
        snmp_log(LOG_ERR, "invalid cache for %s_cache_load\n", name_of(t));
        return -1;
    }
    // A reload replaces the rows (the library leaves them, so that only an
    // expired cache's release trims the heap).
    if (cache->valid || CONTAINER_SIZE(t->container) > 0) container_free(t, t->container);
    t->loaded = std::chrono::steady_clock::now();
    return t->def->container_load ? t->def->container_load(*t) : MFD_ERROR;
}

void cache_free(netsnmp_cache* cache, void* magic) {
    MibTableState* t = table_of_container(magic);
    if (cache == nullptr || magic == nullptr) {
        snmp_log(LOG_ERR, "invalid cache in %s_cache_free\n", name_of(t));
        return;
    }
    auto* container = static_cast<netsnmp_container*>(magic);
    const bool had_rows = CONTAINER_SIZE(container) > 0;
    container_free(t, container);
    if (had_rows && !g_trim_pending && snmp_alarm_register(1, 0, trim_heap, nullptr) != 0) g_trim_pending = true;
}

// The columns give the table's range: at least one, each after the one
// before it, the last served among them.
bool columns_sound(const MibTableDef& def) {
    if (def.columns.empty()) return false;
    for (std::size_t i = 1; i < def.columns.size(); ++i)
        if (def.columns[i].num <= def.columns[i - 1].num) return false;
    return def.last_served == 0 || column_pos(def, def.last_served) >= 0;
}

// Registration with the agent library.
void initialize_interface(MibTableState& t) {
    const MibTableDef& def = *t.def;
    netsnmp_table_registration_info* tinfo = &t.tinfo;
    for (u_char type : def.index_types) netsnmp_table_helper_add_index(tinfo, type);
    // A preset length makes the library read an implied string as fixed-length.
    std::size_t i = 0;
    for (netsnmp_variable_list* v = tinfo->indexes; v; v = v->next_variable, ++i) {
        if (i >= def.index_fixed_len.size() || def.index_fixed_len[i] == 0) continue;
        const std::string zeros(def.index_fixed_len[i], '\0');
        snmp_set_var_value(v, zeros.data(), zeros.size());
    }
    const MibTableDef::ColumnRange cols = def.served();
    t.tinfo.min_column = cols.first;
    t.tinfo.max_column = cols.last;
    if (def.init_data) def.init_data(t);

    t.cache = netsnmp_cache_create(30, cache_load, cache_free, def.table_oid.data(), def.table_oid.size());
    if (t.cache == nullptr) {
        snmp_log(LOG_ERR, "error creating cache for %s\n", def.name);
    } else {
        t.cache->flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD;
        t.cache->timeout = def.cache_timeout;
        std::string cname = std::string(def.name) + ":table_container";
        t.container = netsnmp_container_find(cname.c_str());
        if (t.container == nullptr)
            snmp_log(LOG_ERR, "error creating container in %s_container_init\n", def.name);
        else
            t.cache->magic = t.container;
    }
    if (t.container == nullptr) {
        snmp_log(LOG_ERR, "could not initialize container for %s\n", def.name);
        return;
    }
    if (std::find(g_tables.begin(), g_tables.end(), &t) == g_tables.end()) g_tables.push_back(&t);

    netsnmp_baby_steps_access_methods& a = t.access;
    a.pre_request = step_pre_request;
    a.object_lookup = step_object_lookup;
    a.post_request = step_post_request;
    if (!def.read_only) {
        a.object_syntax_checks = step_check;
        a.undo_setup = step_undo_setup;
        a.set_values = step_set;
        a.consistency_checks = step_check_row;
        a.commit = step_commit;
        a.undo_sets = step_undo_set;
        a.undo_cleanup = step_undo_cleanup;
        a.undo_commit = step_undo_commit;
        a.irreversible_commit = step_irreversible_commit;
    }
    netsnmp_mib_handler* handler = netsnmp_baby_steps_access_multiplexer_get(&a);
    int modes = def.read_only ? (HANDLER_CAN_BABY_STEP | HANDLER_CAN_RONLY)
                              : (HANDLER_CAN_BABY_STEP | HANDLER_CAN_RWRITE);
    t.reg = netsnmp_handler_registration_create(def.name, handler, def.table_oid.data(), def.table_oid.size(), modes);
    if (t.reg == nullptr) {
        snmp_log(LOG_ERR, "error registering table %s\n", def.name);
        return;
    }
    t.reg->my_reg_void = &t;

    u_long mfd_modes = !def.read_only
        ? (BABY_STEP_PRE_REQUEST | BABY_STEP_OBJECT_LOOKUP | BABY_STEP_CHECK_VALUE | BABY_STEP_UNDO_SETUP |
           BABY_STEP_SET_VALUE | BABY_STEP_CHECK_CONSISTENCY | BABY_STEP_UNDO_SET | BABY_STEP_COMMIT |
           BABY_STEP_UNDO_COMMIT |
           BABY_STEP_IRREVERSIBLE_COMMIT | BABY_STEP_UNDO_CLEANUP | BABY_STEP_POST_REQUEST)
        : (BABY_STEP_PRE_REQUEST | BABY_STEP_OBJECT_LOOKUP | BABY_STEP_POST_REQUEST);
    netsnmp_inject_handler(t.reg, netsnmp_baby_steps_handler_get(mfd_modes));
    netsnmp_inject_handler(t.reg, netsnmp_get_row_merge_handler(static_cast<int>(t.reg->rootoid_len) + 2));
    netsnmp_inject_handler(t.reg, netsnmp_create_handler("mib_table_read", read_handler));
    netsnmp_inject_handler(t.reg,
                           netsnmp_container_table_handler_get(&t.tinfo, t.container, TABLE_CONTAINER_KEY_NETSNMP_INDEX));
    if (t.cache) netsnmp_inject_handler(t.reg, netsnmp_create_handler("mib_table_cache", cache_handler));
    // The table helper below the walk handler; the walk handler does GETBULK.
    netsnmp_inject_handler(t.reg, netsnmp_get_table_handler(&t.tinfo));
    netsnmp_inject_handler(t.reg, netsnmp_create_handler("mib_table_walk", walk_handler));
    t.reg->modes |= HANDLER_CAN_GETBULK;
    netsnmp_register_handler(t.reg);
}

} // namespace

MibValue* MibRowCtx::col(unsigned num) {
    int pos = table ? column_pos(*table->def, num) : -1;
    return pos < 0 ? nullptr : &data[static_cast<std::size_t>(pos)];
}

const MibValue* MibRowCtx::col(unsigned num) const {
    int pos = table ? column_pos(*table->def, num) : -1;
    return pos < 0 ? nullptr : &data[static_cast<std::size_t>(pos)];
}

namespace {

bool number_index(u_char type) { return type == ASN_INTEGER || type == ASN_UNSIGNED || type == ASN_TIMETICKS; }

// Number indexes before any other are one sub-identifier each.
bool leading_number_index(const MibTableDef& def, std::size_t i) {
    for (std::size_t j = 0; j <= i; ++j)
        if (!number_index(def.index_types[j])) return false;
    return true;
}

} // namespace

std::size_t MibRowCtx::index_count() const {
    return table && oid_idx.len ? table->def->index_types.size() : 0;
}

MibValue MibRowCtx::index_value(std::size_t i) const {
    if (i >= index_count()) return {};
    if (leading_number_index(*table->def, i) && i < oid_idx.len)
        return mib_int(static_cast<long>(oid_idx.oids[i]), table->def->index_types[i]);
    std::vector<MibValue> all;
    if (mib_index_from_oid(*table, oid_idx, all) != SNMPERR_SUCCESS || i >= all.size()) return {};
    return std::move(all[i]);
}

long MibRowCtx::index_num(std::size_t i) const {
    if (i >= index_count()) return 0;
    if (leading_number_index(*table->def, i) && i < oid_idx.len) return static_cast<long>(oid_idx.oids[i]);
    return index_value(i).num;
}

namespace {

// What an earlier agent in this process left of a table: its rows, its
// container, its index list and its context. The library has unregistered
// the table by then; its cache record stays on the library's list, emptied.
void release_earlier(MibTableState& t) {
    if (t.def == nullptr) return;
    if (t.container) {
        if (t.cache && t.cache->magic == t.container) t.cache->magic = nullptr;
        container_free(&t, t.container);
        CONTAINER_FREE(t.container);
    }
    if (t.tinfo.indexes) snmp_free_varbind(t.tinfo.indexes);
    if (t.user_ctx) netsnmp_free_all_list_data(t.user_ctx);
}

} // namespace

void mib_table_init(MibTableState& table, const MibTableDef& def) {
    if (!should_init(def.name)) return;
    if (!columns_sound(def)) {
        snmp_log(LOG_ERR, "%s: its columns are not in column order\n", def.name);
        return;
    }
    release_earlier(table);
    table = MibTableState{}; // a fresh start after an agent shutdown
    table.def = &def;
    table.user_ctx = netsnmp_create_data_list(def.name, nullptr, nullptr);
    initialize_interface(table);
    if (std::find(g_defs_registered.begin(), g_defs_registered.end(), &def) == g_defs_registered.end())
        g_defs_registered.push_back(&def);
}

std::vector<const MibTableDef*> mib_tables_registered() { return g_defs_registered; }

void mib_table_shutdown(MibTableState& table) {
    if (table.def == nullptr || !should_init(table.def->name)) return;
    if (table.container) container_free(&table, table.container);
}

MibRowCtx* mib_row_alloc(MibTableState& table) {
    MibRowCtx* row = new (std::nothrow) MibRowCtx();
    if (row == nullptr) {
        snmp_log(LOG_ERR, "Couldn't allocate memory for a %s_rowreq_ctx.\n", name_of(&table));
        return nullptr;
    }
    row->table = &table;
    row->data.resize(table.def->columns.size());
    if (table.def->rowreq_ctx_init && table.def->rowreq_ctx_init(*row) != MFD_SUCCESS) {
        mib_row_release(row);
        return nullptr;
    }
    return row;
}

void mib_row_release(MibRowCtx* row) {
    if (row == nullptr) return;
    release_data(row->undo);
    delete row;
}

namespace {

// Indexes that are all numbers are one sub-identifier each: a table of
// thousands of rows loads without building the library's variable lists.
bool numeric_index_to_oid(const MibTableDef& def, netsnmp_index& oid_idx, const std::vector<MibValue>& index) {
    const std::size_t n = def.index_types.size();
    if (n == 0 || index.size() < n || n > oid_idx.len) return false;
    for (std::size_t i = 0; i < n; ++i) {
        switch (def.index_types[i]) {
        case ASN_INTEGER:
        case ASN_UNSIGNED:
        case ASN_TIMETICKS:
            if (index[i].num < 0 || index[i].num > 0xFFFFFFFFL) return false;
            break;
        default:
            return false;
        }
    }
    for (std::size_t i = 0; i < n; ++i) oid_idx.oids[i] = oid(index[i].num);
    oid_idx.len = n;
    return true;
}

} // namespace

int mib_index_to_oid(const MibTableState& table, netsnmp_index& oid_idx, const std::vector<MibValue>& index) {
    if (numeric_index_to_oid(*table.def, oid_idx, index)) return 0;
    IndexVars iv(*table.def);
    if (iv.vars.empty() || index.size() < iv.vars.size()) return SNMP_ERR_GENERR;
    for (std::size_t i = 0; i < iv.vars.size(); ++i) {
        const MibValue& v = index[i];
        switch (iv.vars[i].type) {
        case ASN_OCTET_STR:
        case ASN_PRIV_IMPLIED_OCTET_STR:
        case ASN_IPADDRESS:
            snmp_set_var_value(&iv.vars[i], v.str.data(), v.str.size());
            break;
        case ASN_OBJECT_ID:
        case ASN_PRIV_IMPLIED_OBJECT_ID:
            snmp_set_var_value(&iv.vars[i], v.str.data(), v.oid_count() * sizeof(oid));
            break;
        default: {
            long n = v.num;
            snmp_set_var_value(&iv.vars[i], &n, sizeof n);
            break;
        }
        }
    }
    size_t len = 0;
    int err = build_oid_noalloc(oid_idx.oids, oid_idx.len, &len, nullptr, 0, &iv.vars[0]);
    if (err) {
        snmp_log(LOG_ERR, "error %d converting index to oid\n", err);
    } else {
        oid_idx.len = len;
    }
    return err;
}

int mib_index_from_oid(const MibTableState& table, const netsnmp_index& oid_idx, std::vector<MibValue>& index) {
    IndexVars iv(*table.def);
    if (iv.vars.empty()) return SNMP_ERR_GENERR;
    int err = parse_oid_indexes(oid_idx.oids, oid_idx.len, &iv.vars[0]);
    if (err != SNMPERR_SUCCESS) return err;
    index.clear();
    for (const netsnmp_variable_list& v : iv.vars) {
        MibValue m;
        switch (v.type) {
        case ASN_OCTET_STR:
        case ASN_PRIV_IMPLIED_OCTET_STR:
        case ASN_IPADDRESS:
            m.type = v.type == ASN_IPADDRESS ? ASN_IPADDRESS : ASN_OCTET_STR;
            m.str.assign(reinterpret_cast<const char*>(v.val.string), v.val_len);
            break;
        case ASN_OBJECT_ID:
        case ASN_PRIV_IMPLIED_OBJECT_ID:
            m = mib_oid(std::span<const oid>(v.val.objid, v.val_len / sizeof(oid)));
            break;
        default:
            m.type = v.type;
            m.num = *v.val.integer;
            break;
        }
        index.push_back(std::move(m));
    }
    return SNMPERR_SUCCESS;
}

int mib_row_indexes_set(MibRowCtx& row, std::vector<MibValue> index) { return row_oid_set(row, index); }

int mib_table_row_add(MibTableState& table, std::vector<MibValue> index, std::vector<MibValue> data) {
    MibRowCtx* row = mib_row_alloc(table);
    if (row == nullptr) {
        snmp_log(LOG_ERR, "memory allocation failed\n");
        return MFD_RESOURCE_UNAVAILABLE;
    }
    if (mib_row_indexes_set(*row, std::move(index)) != MFD_SUCCESS) {
        snmp_log(LOG_ERR, "error setting index while loading %s data.\n", table.def->name);
        mib_row_release(row);
        return MFD_ERROR;
    }
    for (std::size_t i = 0; i < data.size() && i < row->data.size(); ++i) row->data[i] = std::move(data[i]);
    if (CONTAINER_INSERT(table.container, row) != 0) {
        mib_row_release(row);
        return MFD_ERROR;
    }
    return MFD_SUCCESS;
}

MibRowCtx* mib_table_row_next(const MibTableState& table, const MibRowCtx& row) {
    if (table.container == nullptr) return nullptr;
    return static_cast<MibRowCtx*>(CONTAINER_NEXT(table.container, const_cast<netsnmp_index*>(&row.oid_idx)));
}

void mib_commit_undo_add(std::function<void()> fn) {
    if (g_committing == nullptr || !fn) return;
    if (CommitUndoLog* log = commit_undo_log(g_committing, true)) log->push_back({g_committing_table, std::move(fn)});
}

void mib_request_undo_commits(netsnmp_agent_request_info* agtreq) { commit_undo_run(agtreq, nullptr); }

std::size_t mib_table_row_count(const MibTableState& table) {
    return table.container ? CONTAINER_SIZE(table.container) : 0;
}

void mib_release_hook_add(void (*fn)()) {
    if (fn && std::find(g_release_hooks.begin(), g_release_hooks.end(), fn) == g_release_hooks.end())
        g_release_hooks.push_back(fn);
}
