// Processing of the answers ONUs send: dispatch by OUI and opcode, the get
// and set answer processors of the three dialects, DBA answers.
#include <array>
#include <atomic>
#include <cstring>

#include "chip/pon_pkt.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/oam_record.h"
#include "onu/core/tk_probe.h"
#include "onu/vendor/tk_frame.h"
#include "osal/cs_time.h"
#include "osal/modlog.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

namespace {

// Per-reason counts of dropped answers, indexed by OamDrop and raised only by oam_rx_drop; they
// are atomic so oam_rx_drop_count can read them while answer processors count.
std::array<std::atomic<std::uint64_t>, std::size_t(OamDrop::Count)> g_drops{};

// Returns void so that processors can end with "return drop(...)".
void drop(OamDrop why, std::uint16_t port, std::uint16_t llid) { oam_rx_drop(why, port, llid); }

// How a dialect's answers differ.
struct Dialect {
    // Picks the OUI bytes the match template carries.
    OamOuiType oui;
    // Both entries are TK_BR_CONTEXT for the Teknovus dialect, so one test in is_instance serves
    // all three dialects.
    std::uint8_t instance_branch[2];  // TLVs that name the instance
    // Selects the Teknovus or the CTC port-index parser, and the byte counts in parse_need.
    bool tk_context;                  // the instance is a Teknovus object context
    // False for the Teknovus dialect, whose set answers then end at an extended branch.
    bool set_ext_containers;          // 0xC7 / 0xC9 containers count in set answers
    // Only the CTC dialect has it set.
    bool registry;                    // unmatched get answers go to a registered handler
    // Bytes of a get answer to copy and the answer length, for variables
    // that carry more than one container's worth.
    std::uint16_t (*multi)(const std::uint8_t* c, std::uint32_t remaining, std::uint32_t* copy);
    // The state of a single-container set answer with an indication other
    // than 0x80 and 0x86.
    std::uint8_t (*other_ind)(std::uint8_t branch, std::uint16_t leaf);
};

// Returning 0 makes var_rsp treat every CTC get answer as one container: answer length
// OAM_ANSWER_ONE_CONTAINER, with everything from the container on copied.
std::uint16_t ctc_multi(const std::uint8_t*, std::uint32_t, std::uint32_t*) { return 0; }

// The UNI MAC table page: head, two bytes, n entries of 16 bytes.
std::uint16_t qel_multi(const std::uint8_t* c, std::uint32_t remaining, std::uint32_t* copy) {
    // Only extended attribute leaf 0x0103 carries several entries; other containers take the
    // one-container path.
    if (c[0] != OAM_BR_EXT_ATTR || get_be16(c + 1) != 0x0103) return 0;
    *copy = std::min<std::uint32_t>(6u + 16u * (remaining > 5 ? c[5] : 0), remaining);
    // Only the copy grows, so the answer length stays that of one container.
    return OAM_ANSWER_ONE_CONTAINER;
}

// Port MAC table, firmware revision, receive and transmit counters.
std::uint16_t tk_multi(const std::uint8_t* c, std::uint32_t remaining, std::uint32_t* copy) {
    // The four attribute leaves whose answers span the rest of the frame.
    const std::uint16_t leaf = get_be16(c + 1);
    if (c[0] != OAM_BR_ATTR ||
        (leaf != 0x00A4 && leaf != 0x0080 && leaf != 0x000E && leaf != 0x0008))
        return 0;
    *copy = remaining;
    // The answer length is the whole remainder capped at OAM_ANSWER_MAX (2000 gives 1400), so
    // var_rsp skips its truncation check unless exactly 4 bytes remain.
    return std::uint16_t(std::min<std::uint32_t>(remaining, OAM_ANSWER_MAX));
}

// Any indication other than OK or bad value fails the set.
std::uint8_t error_state(std::uint8_t, std::uint16_t) { return ONU_RSP_ERROR; }

// The GPIO value action takes any indication as done.
std::uint8_t tk_other_ind(std::uint8_t branch, std::uint16_t leaf) {
    // Every other Teknovus branch and leaf counts as an error.
    return branch == OAM_BR_ACTION && leaf == 0x008C ? ONU_RSP_OK : ONU_RSP_ERROR;
}

constexpr Dialect kCtc{OAM_OUI_CTC, {OAM_BR_INST_20, OAM_BR_INST_21}, false, true, true,
                       ctc_multi, error_state};
constexpr Dialect kQel{OAM_OUI_PRIVATE, {OAM_BR_INST_20, OAM_BR_INST_21}, false, true, false,
                       qel_multi, error_state};
constexpr Dialect kTk{OAM_OUI_TK, {TK_BR_CONTEXT, TK_BR_CONTEXT}, true, false, false, tk_multi,
                      tk_other_ind};

// Tells whether a branch is an instance TLV for this dialect.
bool is_instance(const Dialect& d, std::uint8_t br) {
    return br == d.instance_branch[0] || br == d.instance_branch[1];
}

// The instance key an instance TLV names: the low byte of its port; false
// when the TLV is not one the dialect understands.
bool instance_of(const Dialect& d, const std::uint8_t* tlv, std::uint8_t* key) {
    std::uint16_t port = 0;
    std::uint32_t tl = 0;
    std::uint8_t br = 0;
    // Both parsers also return the TLV length and branch, which are unused here.
    const int rc = d.tk_context ? cs_tk_oam_port_index_info(tlv, &port, &tl, &br)
                                : cs_ctc_oam_port_index_info(tlv, &port, &tl, &br);
    // On failure *key is left as it was, so the caller keeps its earlier instance.
    if (rc != 0) return false;
    *key = std::uint8_t(port);
    return true;
}

// Builds the key that qelOnuOamRecardComplete matches against the waiting records.
OamRecordKey make_template(const Dialect& d, std::uint8_t opcode, std::uint8_t branch,
                               std::uint16_t leaf, std::uint8_t instance) {
    OamRecordKey t;
    t.opcode = opcode;
    std::memcpy(t.oui, OAM_OUI_BYTES[d.oui], 3);
    t.branch = branch;
    t.leaf = leaf;
    t.instance = instance;
    return t;
}

// At least a 4-byte head must be present, and the TLV's length must not run past the bytes left.
bool tlv_fits(std::uint32_t remaining, std::uint32_t tl) { return remaining >= 4 && tl <= remaining; }

// Bytes the instance parsers read of an instance TLV (at least 4 present).
std::uint32_t parse_need(const Dialect& d, const std::uint8_t* tlv) {
    // These are the bytes the port-index parsers read, so an instance TLV shorter than this is
    // treated as truncated.
    if (d.tk_context) return get_be16(tlv + 1) == 0x0001 ? 8 : 6;
    return tlv[0] == OAM_BR_INST_20 ? 5 : 8;
}

// len is the payload after the OAM head, because dispatch subtracts it. The loop skips TLVs,
// remembers the instance of the last instance TLV it sees, and stops at the first attribute
// container.
void var_rsp(const Dialect& d, std::uint16_t device, std::uint16_t port, std::uint16_t llid,
             std::uint8_t* frame, std::uint32_t len) {
    std::uint32_t remaining = len;
    std::uint8_t* p = frame + CTC_OAM_HEAD_LEN;
    std::uint8_t instance = 0;
    std::uint8_t* container = nullptr;
    while (remaining > 0 && p[0] != OAM_BR_END) {
        // Checked before oam_tlv_len reads the TLV head.
        if (remaining < 4) return drop(OamDrop::Truncated, port, llid);
        const std::uint32_t tl = oam_tlv_len(p);
        const std::uint8_t br = p[0];
        if (br == OAM_BR_ATTR || br == OAM_BR_EXT_ATTR) {
            // From here on, remaining counts the container and every byte after it.
            container = p;
            break;
        }
        if (!tlv_fits(remaining, tl) || (is_instance(d, br) && remaining < parse_need(d, p)))
            return drop(OamDrop::Truncated, port, llid);
        // The result is ignored: an instance TLV that cannot be parsed leaves the previous key (0
        // at the start).
        if (is_instance(d, br)) instance_of(d, p, &instance);
        p += tl;
        remaining -= tl;
    }
    // Reached when the end marker comes first or the bytes run out before a container.
    if (!container) return drop(OamDrop::NoContainer, port, llid);
    const std::uint16_t leaf = get_be16(container + 1);
    // The record holds the request opcode, so a get answer is matched as OAM_OP_GET_REQ.
    const OamRecordKey t = make_template(d, OAM_OP_GET_REQ, container[0], leaf, instance);
    // Unless the dialect's multi says otherwise, everything from the container to the end is
    // copied.
    std::uint32_t copy = remaining;
    std::uint16_t alen = d.multi(container, remaining, &copy);
    if (!alen) alen = OAM_ANSWER_ONE_CONTAINER;
    // A container whose value runs past the frame leaves no usable value.
    if (alen == OAM_ANSWER_ONE_CONTAINER && oam_tlv_len(container) > remaining)
        return drop(OamDrop::Truncated, port, llid);
    // The stored data is capped at OAM_ANSWER_MAX even when the copy is larger.
    const OamAnswer a{ONU_RSP_OK, {container, std::min<std::size_t>(copy, OAM_ANSWER_MAX)}, alen};
    // 0 means a waiting record took the answer.
    if (qelOnuOamRecardComplete(std::uint8_t(device), std::uint8_t(port), llid, t, a) == 0) return;
    // A revision answer no record waits for is the admission's probe.
    if (d.oui == OAM_OUI_TK &&
        onu_tk_probe_answer(port, llid, a.data.first(std::min<std::size_t>(alen, a.data.size()))))
        return;
    if (d.registry)
        if (CtcOamHandler h = cs_ctc_oam_get_handler(container[0], std::uint8_t(leaf))) {
            // The handler gets device / 2 rather than device, plus the container and all bytes
            // after it.
            h(std::uint16_t(device / 2), port, llid, container, remaining);
            return;
        }
    // No record, probe or handler took the answer.
    drop(OamDrop::Unmatched, port, llid);
}

// Collects up to 24 containers, each with the instance of the instance TLV just before it, then
// completes one record keyed on the first container.
void set_rsp(const Dialect& d, std::uint16_t device, std::uint16_t port, std::uint16_t llid,
             std::uint8_t* frame, std::uint32_t len) {
    struct Entry {
        std::uint8_t ind, instance, branch;
        std::uint16_t leaf;
    };
    // At 24 entries the scan stops and any later containers are ignored.
    std::array<Entry, 24> e{};
    std::size_t count = 0;
    std::uint32_t remaining = len;
    const std::uint8_t* p = frame + CTC_OAM_HEAD_LEN;
    auto container = [&](std::uint8_t br) {
        return br == OAM_BR_ATTR || br == OAM_BR_ACTION ||
               (d.set_ext_containers && (br == OAM_BR_EXT_ATTR || br == OAM_BR_EXT_ACTION));
    };
    while (remaining > 0 && count < e.size() && p[0] != OAM_BR_END) {
        const std::uint8_t br = p[0];
        // Checked before any byte past the branch is read.
        if (remaining < 4) return drop(OamDrop::Truncated, port, llid);
        // Writes into e[count] so the instance belongs to the next container; a second instance
        // TLV before that container overwrites it.
        if (is_instance(d, br)) {
            const std::uint32_t tl = oam_tlv_len(p);
            if (!tlv_fits(remaining, tl) || remaining < parse_need(d, p))
                return drop(OamDrop::Truncated, port, llid);
            std::uint8_t key = 0;
            e[count].instance = instance_of(d, p, &key) ? key : 0;
            e[count].branch = br;
            p += tl;
            remaining -= tl;
        } else if (container(br)) {
            e[count].branch = br;
            e[count].leaf = get_be16(p + 1);
            e[count].ind = p[3];
            ++count;
            p += 4;
            remaining -= 4;
        } else {
            // An unknown branch ends the scan, and the entries found so far still count.
            break;
        }
    }
    if (count == 0) return drop(OamDrop::NoContainer, port, llid);
    const bool one = count == 1;
    // With several containers the template matches on ONU_PORT_ALL instead of an instance.
    const OamRecordKey t = make_template(d, OAM_OP_SET_REQ, e[0].branch, e[0].leaf,
                                             one ? e[0].instance : ONU_PORT_ALL);
    // With more than one container the state is OK whatever their indications say.
    std::uint8_t state = ONU_RSP_OK;
    // With a single container, bad value gives ONU_RSP_BAD_VALUE and other indications go to the
    // dialect's other_ind.
    if (one && e[0].ind != OAM_IND_OK)
        state = e[0].ind == OAM_IND_BAD_VALUE ? std::uint8_t(ONU_RSP_BAD_VALUE)
                                              : d.other_ind(e[0].branch, e[0].leaf);
    // A set answer stores no data; the record gets only its state.
    if (qelOnuOamRecardComplete(std::uint8_t(device), std::uint8_t(port), llid, t,
                                OamAnswer{state, {}, 0}) != 0)
        drop(OamDrop::Unmatched, port, llid);
}

using Processor = void (*)(std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t*,
                           std::uint32_t);
// The processor of each dialect for one opcode; nullptr means that dialect does not take the
// opcode.
struct Route {
    std::uint8_t opcode;
    Processor ctc, qel, tk;
};
constexpr Route kRoutes[] = {
    {OAM_OP_GET_RSP, cs_ctc_oam_proc_var_rsp, cs_qel_oam_proc_var_rsp, cs_tk_oam_proc_var_rsp},
    {OAM_OP_SET_RSP, cs_ctc_oam_proc_set_rsp, cs_qel_oam_proc_set_rsp, cs_tk_oam_proc_set_rsp},
    {OAM_OP_AUTH, cs_ctc_oam_proc_auth_req_rsp, nullptr, nullptr},
    {OAM_OP_SWDL, cs_ctc_oam_proc_upgrade_rsp, nullptr, nullptr},
    {OAM_OP_DBA, cs_ctc_oam_proc_dba_rsp, nullptr, nullptr},
    {OAM_OP_TK_SWDL, nullptr, nullptr, cs_tk_oam_proc_upgrade_rsp},
};

// which selects the dialect's column of kRoutes as a pointer to member.
void dispatch(Processor Route::*which, std::uint16_t device, std::uint16_t port,
              std::uint16_t llid, std::uint8_t* frame, std::uint32_t len) {
    if (!frame || len < CTC_OAM_HEAD_LEN) return drop(OamDrop::Short, port, llid);
    // The first route with the frame's opcode and a processor for the dialect wins. The processor
    // receives the whole frame but only the payload length.
    for (const Route& r : kRoutes)
        if (r.opcode == frame[OAM_OFF_OPCODE] && r.*which)
            return (r.*which)(device, port, llid, frame, len - CTC_OAM_HEAD_LEN);
    // Also reached when the opcode is known but this dialect has no processor for it.
    drop(OamDrop::Opcode, port, llid);
}

}  // namespace

// Counts the drop, then logs it at level 1.
void oam_rx_drop(OamDrop why, std::uint16_t port, std::uint16_t llid) {
    ++g_drops[std::size_t(why)];
    cs_log_msg(1, CS_MOD_OAM, "oam answer from pon-%d llid-%d dropped (%d)\n", port, llid,
               int(why));
}

// Reasons at or past Count read as 0 instead of indexing past the array.
std::uint64_t oam_rx_drop_count(OamDrop reason) {
    return reason < OamDrop::Count ? g_drops[std::size_t(reason)].load() : 0;
}

void cs_ctc_oam_process(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                        std::uint8_t* frame, std::uint32_t len) {
    // Only logs; dispatch then drops the same frame as Short. For example, device 3 and port 2 log
    // as solt-2 olt-7.
    if (!frame || len < CTC_OAM_HEAD_LEN)
        qelSyslog(7, "(%s) solt-%d olt-%d llid-%d get OAM packet length-%d error...",
                  "cs_ctc_oam_process", device / 2 + 1, port + (device & 1) * 4 + 1, llid,
                  int(len));
    dispatch(&Route::ctc, device, port, llid, frame, len);
}

// The other entry points, each a dialect's dispatcher or processor.
#define OAM_ENTRY(name, call)                                                              \
    void name(std::uint16_t device, std::uint16_t port, std::uint16_t llid,              \
              std::uint8_t* frame, std::uint32_t len) {                                  \
        call;                                                                            \
    }
// Each entry defines an external function with the processor signature, so kRoutes and the chip
// layer can name it.
OAM_ENTRY(cs_qel_oam_process, dispatch(&Route::qel, device, port, llid, frame, len))
OAM_ENTRY(cs_tk_oam_process, dispatch(&Route::tk, device, port, llid, frame, len))
OAM_ENTRY(cs_ctc_oam_proc_var_rsp, var_rsp(kCtc, device, port, llid, frame, len))
OAM_ENTRY(cs_qel_oam_proc_var_rsp, var_rsp(kQel, device, port, llid, frame, len))
OAM_ENTRY(cs_tk_oam_proc_var_rsp, var_rsp(kTk, device, port, llid, frame, len))
OAM_ENTRY(cs_ctc_oam_proc_set_rsp, set_rsp(kCtc, device, port, llid, frame, len))
OAM_ENTRY(cs_qel_oam_proc_set_rsp, set_rsp(kQel, device, port, llid, frame, len))
OAM_ENTRY(cs_tk_oam_proc_set_rsp, set_rsp(kTk, device, port, llid, frame, len))
#undef OAM_ENTRY

void cs_ctc_oam_proc_dba_rsp(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                             std::uint8_t* frame, std::uint32_t len) {
    // len is the payload length, and at least the code byte is needed.
    if (len < 1) return drop(OamDrop::Truncated, port, llid);
    const std::uint8_t code = frame[CTC_OAM_HEAD_LEN];
    if (code == 1 || code == 3) {
        // Registered DBA handlers would take the answer; none exists here.
        const std::uint8_t branch = code == 1 ? 0x07 : 0x08;
        if (CtcOamHandler h = cs_ctc_oam_get_handler(branch, 0x05)) {
            // Code 1 skips one byte and code 3 skips two; when fewer bytes remain, no handler is
            // called.
            const std::uint32_t skip = code == 1 ? 1 : 2;
            if (len >= skip) h(device, port, llid, frame + CTC_OAM_HEAD_LEN + skip, len - skip);
        }
        // Codes 1 and 3 print nothing, even when no handler is registered.
        return;
    }
    cs_printf("OAM_PDU_CTC_DBA: invalid dba code %d\n", code);
}

// Adding always reports 0 and removing always reports -1, whatever the device.
int cs_ctc_oam_add_device(std::uint32_t) { return 0; }
int cs_ctc_oam_remove_device(std::uint32_t) { return -1; }
