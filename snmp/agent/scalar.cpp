// The scalar group engine (see scalar.h).
#include "snmp/agent/scalar.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "osal/parse.h"
#include "snmp/agent/table.h"

// The library's request lists (not in its headers): its SET in progress and
// its delegated requests.
extern "C" {
extern netsnmp_agent_session* netsnmp_processing_set;
int netsnmp_remove_from_delegated(netsnmp_agent_session* asp);
int netsnmp_check_for_delegated_and_add(netsnmp_agent_session* asp);
int netsnmp_check_delegated_chain_for(netsnmp_agent_session* asp);
}

namespace {

// Every group ever registered, for mib_scalar_groups_registered.
std::vector<MibScalarGroup> g_groups_registered;

int check_type(const MibScalar& o, netsnmp_variable_list* vb) {
    switch (o.type) {
    case ASN_IPADDRESS:
        return netsnmp_check_vb_type_and_size(vb, o.type, 4);
    case ASN_INTEGER:
    case ASN_UNSIGNED:
    case ASN_COUNTER:
    case ASN_TIMETICKS:
        return netsnmp_check_vb_type_and_size(vb, o.type, sizeof(long));
    default:
        return netsnmp_check_vb_type(vb, o.type);
    }
}

constexpr char kKept[] = "scalar_kept";

// The value a binding's action replaced, for the undo.
struct Kept {
    const MibScalar* o;
    MibValue old;
};

void free_kept(void* p) { delete static_cast<Kept*>(p); }

// The action step: the stored value is kept on the request, then the new
// one applied. A value that cannot be read (a destination line not there
// yet) has nothing to put back.
int apply(const MibScalar& o, netsnmp_request_info* r) {
    auto kept = std::make_unique<Kept>(Kept{&o, {}});
    const bool known = (o.keep ? o.keep : o.get)(kept->old) == SNMP_ERR_NOERROR;
    kept->old.type = o.type;
    if (int rc = o.set(mib_value_of(o.type, r->requestvb)); rc != SNMP_ERR_NOERROR) return rc;
    if (known) netsnmp_request_add_list_data(r, netsnmp_create_data_list(kKept, kept.release(), free_kept));
    return SNMP_ERR_NOERROR;
}

// Puts a binding's kept value back, once.
void undo(netsnmp_request_info* r) {
    if (auto* kept = static_cast<Kept*>(netsnmp_request_get_list_data(r, kKept))) {
        kept->o->set(kept->old);
        netsnmp_request_remove_list_data(r, kKept);
    }
}

// An operation failed in the commit step, after every binding's action: the
// request's other bindings are put back, as the undo step would, and so are
// the tables' commits.
void undo_request(netsnmp_agent_request_info* reqinfo) {
    mib_request_undo_commits(reqinfo);
    netsnmp_agent_session* asp = reqinfo->asp;
    if (!asp || !asp->requests) return;
    for (int i = 0; i < asp->vbcount; ++i) undo(&asp->requests[i]);
}

// A walk (GETNEXT, GETBULK) passes over an object whose read fails, as over
// one without a value; a GET answers the failure.
bool walking(const netsnmp_agent_request_info* reqinfo) {
    const netsnmp_pdu* pdu = reqinfo->asp ? reqinfo->asp->pdu : nullptr;
    return pdu && (pdu->command == SNMP_MSG_GETNEXT || pdu->command == SNMP_MSG_GETBULK);
}

// ---- detached operations ----
//
// The commit step delegates the binding and starts the operation's thread.
// The library holds every other request while a SET has a delegated binding,
// so the request is taken off its delegated list once the library put it
// there (the loop's next pass, woken through the descriptor below) and put
// back when the thread ended; the library then finishes it as any delegated
// request. The agent's thread alone touches the job's library parts.
struct Job {
    const MibScalar* o = nullptr;
    MibValue value;
    netsnmp_delegated_cache* cache = nullptr;
    netsnmp_agent_session* asp = nullptr;
    bool held = false;             // off the library's delegated list
    std::atomic<bool> ended{false};
    int rc = SNMP_ERR_NOERROR;     // the operation's, once ended
};

Job* g_job = nullptr;  // the one running
int g_job_fd = -1;     // wakes the loop: a job started or ended

void job_wake() {
    const std::uint64_t one = 1;
    if (::write(g_job_fd, &one, sizeof one) < 0) {
        // Already non-zero: the loop wakes anyway.
    }
}

void job_finish(Job* j) {
    if (j->held) netsnmp_check_for_delegated_and_add(j->asp);
    if (netsnmp_delegated_cache* c = netsnmp_handler_check_cache(j->cache)) {
        if (j->rc != SNMP_ERR_NOERROR) {
            netsnmp_set_request_error(c->reqinfo, c->requests, SNMP_ERR_COMMITFAILED);
            undo_request(c->reqinfo);
        }
        c->requests->delegated = REQUEST_IS_NOT_DELEGATED;
    }
    netsnmp_free_delegated_cache(j->cache);
    g_job = nullptr;
    delete j;
}

void job_fd_ready(int fd, void*) {
    std::uint64_t n;
    while (::read(fd, &n, sizeof n) > 0) {
    }
    Job* j = g_job;
    if (j == nullptr) return;
    if (!j->held && netsnmp_check_delegated_chain_for(j->asp)) {
        netsnmp_remove_from_delegated(j->asp);
        if (netsnmp_processing_set == j->asp) netsnmp_processing_set = nullptr;
        j->held = true;
    }
    if (j->ended.load()) job_finish(j);
}

// The commit of a detached operation: 0 once its thread runs.
int job_start(const MibScalar& o, netsnmp_mib_handler* handler, netsnmp_handler_registration* reg,
              netsnmp_agent_request_info* reqinfo, netsnmp_request_info* r) {
    if (g_job != nullptr) return SNMP_ERR_RESOURCEUNAVAILABLE;
    if (g_job_fd < 0) {
        const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0) return SNMP_ERR_RESOURCEUNAVAILABLE;
        if (register_readfd(fd, job_fd_ready, nullptr) != 0) {
            ::close(fd);
            return SNMP_ERR_RESOURCEUNAVAILABLE;
        }
        g_job_fd = fd;
    }
    auto j = std::make_unique<Job>();
    j->o = &o;
    j->value = mib_value_of(o.type, r->requestvb);
    j->asp = reqinfo->asp;
    j->cache = netsnmp_create_delegated_cache(handler, reg, reqinfo, r, nullptr);
    if (j->cache == nullptr) return SNMP_ERR_RESOURCEUNAVAILABLE;
    Job* job = j.get();
    try {
        std::thread([job] {
            job->rc = job->o->set(job->value);
            job->ended.store(true);
            job_wake();
        }).detach();
    } catch (const std::system_error&) {
        netsnmp_free_delegated_cache(j->cache);
        return SNMP_ERR_RESOURCEUNAVAILABLE;
    }
    r->delegated = REQUEST_IS_DELEGATED;
    g_job = j.release();
    job_wake();
    return SNMP_ERR_NOERROR;
}

int answer_get(const MibScalar& o, netsnmp_agent_request_info* reqinfo, netsnmp_variable_list* vb) {
    MibValue v;
    int rc = o.get ? o.get(v) : SNMP_ERR_NOERROR;
    if (rc != SNMP_ERR_NOERROR && walking(reqinfo)) v = MibValue{};
    else if (rc != SNMP_ERR_NOERROR) return rc;
    if (v.type == 0) {
        vb->type = SNMP_NOSUCHINSTANCE;
        return SNMP_ERR_NOERROR;
    }
    v.type = o.type;
    return mib_value_answer(vb, v) == 0 ? SNMP_ERR_NOERROR : SNMP_ERR_GENERR;
}

int handle_scalar(netsnmp_mib_handler* handler, netsnmp_handler_registration* reg,
                  netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
    const MibScalar& o = *static_cast<const MibScalar*>(reg->my_reg_void);
    for (netsnmp_request_info* r = requests; r; r = r->next) {
        if (r->processed) continue;
        netsnmp_variable_list* vb = r->requestvb;
        int rc = SNMP_ERR_NOERROR;
        // A read-only object knows GET only.
        int mode = (o.set || reqinfo->mode == MODE_GET) ? reqinfo->mode : -1;
        switch (mode) {
        case MODE_GET:
            rc = answer_get(o, reqinfo, vb);
            break;
        case MODE_SET_RESERVE1:
            rc = check_type(o, vb);
            if (rc == SNMP_ERR_NOERROR && o.rule && !mib_rule_takes(*o.rule, o.type, mib_value_of(o.type, vb)))
                rc = mib_rule_error(o.type);
            if (rc == SNMP_ERR_NOERROR && o.check) rc = o.check(mib_value_of(o.type, vb));
            if (rc == SNMP_ERR_NOERROR && o.detached && g_job != nullptr) rc = SNMP_ERR_RESOURCEUNAVAILABLE;
            break;
        case MODE_SET_RESERVE2:
        case MODE_SET_FREE:
            break;
        case MODE_SET_ACTION:
            if (!o.operation) rc = apply(o, r);
            break;
        case MODE_SET_COMMIT:
            if (!o.operation) break;
            // The library answers no other error of this step.
            if (o.detached ? job_start(o, handler, reg, reqinfo, r) != SNMP_ERR_NOERROR
                           : o.set(mib_value_of(o.type, vb)) != SNMP_ERR_NOERROR) {
                rc = SNMP_ERR_COMMITFAILED;
                undo_request(reqinfo);
            }
            break;
        case MODE_SET_UNDO:
            undo(r);
            break;
        default:
            snmp_log(LOG_ERR, "unknown mode (%d) in handle_%s\n", reqinfo->mode, o.name);
            return SNMP_ERR_GENERR;
        }
        if (rc != SNMP_ERR_NOERROR) netsnmp_set_request_error(reqinfo, r, rc);
    }
    return SNMP_ERR_NOERROR;
}

void run_later_alarm(unsigned int, void* arg) {
    auto fn = reinterpret_cast<void (*)()>(arg);
    fn();
}

} // namespace

int mib_scalar_group_init(const MibScalarGroup& group) {
    int rc = 0;
    for (const MibScalar& o : group.objects) {
        oid name[MAX_OID_LEN];
        std::size_t len = group.branch.size();
        if (len + 1 >= MAX_OID_LEN) continue;
        std::copy(group.branch.begin(), group.branch.end(), name);
        name[len++] = o.sub;
        netsnmp_handler_registration* reg = netsnmp_create_handler_registration(
            o.name, handle_scalar, name, len, o.set ? HANDLER_CAN_RWRITE : HANDLER_CAN_RONLY);
        if (reg == nullptr) {
            snmp_log(LOG_ERR, "error registering %s of %s\n", o.name, group.name);
            rc = MIB_REGISTRATION_FAILED;
            continue;
        }
        reg->my_reg_void = const_cast<MibScalar*>(&o);
        rc = netsnmp_register_scalar(reg);
    }
    if (std::none_of(g_groups_registered.begin(), g_groups_registered.end(),
                     [&](const MibScalarGroup& g) { return std::strcmp(g.name, group.name) == 0; }))
        g_groups_registered.push_back(group);
    return rc;
}

std::vector<MibScalarGroup> mib_scalar_groups_registered() { return g_groups_registered; }

int mib_cfg_text_check(const MibValue& v) { return qelCfgTextValid(v.str) ? 0 : SNMP_ERR_WRONGVALUE; }

void mib_run_later(unsigned seconds, void (*fn)()) {
    snmp_alarm_register(seconds, 0, run_later_alarm, reinterpret_cast<void*>(fn));
}
