// The ONU operation pattern: arguments, gates, addressing, frame, exchange,
// outcome, cache; and the cache getters' shorter pattern.
#include "onu/ctc/ctc_op.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "onu/core/state.h"
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"
#include "onu/vendor/tk_frame.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

namespace {

// The highest 0-based UNI and POTS port a row can address. With ONU_UNI_MAX UNIs, the valid UNIs
// are 0 to ONU_UNI_MAX - 1.
constexpr std::uint8_t kUniLast = ONU_UNI_MAX - 1;
constexpr std::uint8_t kPotsLast = 1;

}  // namespace

// Slot must be 0, and pon and onu must lie below their counts. The port is checked only as the
// row's instance kind requires it. None, TkOnu and TkStp ignore the port. UniOrPon also takes
// ONU_PORT_PON_IF, so port 136 passes there but fails for Uni. A value outside the enum falls to
// false.
bool ctc_pos_ok(const CtcOp& op, OnuPos pos) {
    if (pos.slot != 0 || pos.pon >= ONU_PON_NUM || pos.onu >= ONU_PER_PON) return false;
    switch (op.inst) {
    case CtcInst::None: return true;
    case CtcInst::Uni: return pos.port <= kUniLast;
    case CtcInst::UniOrPon: return pos.port <= kUniLast || pos.port == ONU_PORT_PON_IF;
    case CtcInst::Pots: return pos.port <= kPotsLast;
    case CtcInst::TkOnu:
    case CtcInst::TkStp: return true;
    case CtcInst::TkUni: return pos.port <= kUniLast;
    }
    return false;
}

namespace {

// Maps the gates that onu_oam_gate decides to its bits. The gates listed as breaking are all
// handled by run_gates before it gets here, so their 0 is not reached from run_gates.
std::uint16_t gate_bit(CtcGate g) {
    switch (g) {
    case CtcGate::Ctc: return ONU_GATE_CTC;
    case CtcGate::Ctc21: return ONU_GATE_CTC21;
    case CtcGate::Ctc30: return ONU_GATE_CTC30;
    case CtcGate::Pots: return ONU_GATE_POTS;
    case CtcGate::Catv: return ONU_GATE_CATV;
    case CtcGate::Idle: return ONU_GATE_IDLE;
    case CtcGate::Tk: return ONU_GATE_TK;
    case CtcGate::End:
    case CtcGate::Online:
    case CtcGate::Ctc30Plain:
    case CtcGate::FecAbility:
    case CtcGate::Support:
    case CtcGate::SupportQuiet: break;
    }
    return 0;
}

// Get and CacheGet map to a get request. Every other kind, Action and CacheSet included, maps to a
// set request.
OnuOamOp core_op(const CtcOp& op) {
    const bool get = op.kind == CtcKind::Get || op.kind == CtcKind::CacheGet;
    return OnuOamOp{op.name, get ? OAM_OP_GET_REQ : OAM_OP_SET_REQ, op.oui, op.branch, op.leaf, 0,
                    op.crlf, op.quiet_timeout};
}

// Steps 2 and 3: the row's gates in its order.
std::uint8_t run_gates(const CtcOp& op, OnuPos pos) {
    const OnuOamOp core = core_op(op);
    // The first gate that refuses gives the result. A row that lists fewer than four gates has the
    // rest value-initialised to End, which stops the loop. For example, the default {Online, Ctc}
    // runs two gates.
    for (CtcGate g : op.gates) {
        if (g == CtcGate::End) break;
        if (g == CtcGate::Online) {
            if (!qelOnuStateGet(pos.slot, pos.pon, pos.onu)) return ONU_RSP_OFFLINE;
            continue;
        }
        if (g == CtcGate::Ctc30Plain) {
            if (qelOnuCtcVer(pos.slot, pos.pon, pos.onu) == CTC_VER_30) continue;
            ctc_log(op, pos, "is not support CTC ...");
            return ONU_RSP_NOT_SUPPORT;
        }
        if (g == CtcGate::Support || g == CtcGate::SupportQuiet) {
            // The support field is read with the ONU record itself as its base. With no cache, the
            // request goes through. Only state 2 refuses: states 0, 1 and 3 let the exchange try,
            // so the ONU can still answer.
            OnuCfgCache* c = onuCfg[pos.pon][pos.onu].cache;
            if (c && ctc_field_get(c, op.support) == CTC_SUPPORT_NO) {
                if (g == CtcGate::Support) ctc_log(op, pos, "not support private OAM ...");
                return ONU_RSP_NOT_SUPPORT;
            }
            continue;
        }
        if (g == CtcGate::FecAbility) {
            OnuCfgCache* c = onuCfg[pos.pon][pos.onu].cache;
            if (c && ctc_field_get(c, kFecAbilityField) == ONU_FEC_NOT_SUPPORTED) {
                ctc_log(op, pos, "is not-support..");
                return ONU_RSP_NOT_SUPPORT;
            }
            continue;
        }
        // Every other gate becomes an ONU_GATE bit, and onu_oam_gate gives its own result code for
        // it.
        if (const std::uint8_t rc = onu_oam_gate(core, pos.slot, pos.pon, pos.onu, gate_bit(g));
            rc != ONU_RSP_OK)
            return rc;
    }
    return ONU_RSP_OK;
}

// The port as OnuOamCall needs it, mapped by the exchange functions. ONU-level and vendor ONU or
// spanning-tree instances give 0.
std::uint8_t instance_byte(const CtcOp& op, OnuPos pos) {
    switch (op.inst) {
    case CtcInst::Uni:
    case CtcInst::UniOrPon: return qelOnuUniExchange(pos.slot, pos.pon, pos.onu, pos.port);
    case CtcInst::Pots: return qelOnuPotsExchange(pos.slot, pos.pon, pos.onu, pos.port);
    case CtcInst::TkUni: return qelOnuUniExchange(pos.slot, pos.pon, pos.onu, pos.port);
    case CtcInst::TkOnu:
    case CtcInst::TkStp:
    case CtcInst::None: break;
    }
    return 0;
}

// Writes the frame's instance at `at` and returns the bytes written. None writes nothing and
// returns 0.
std::uint8_t put_instance(const CtcOp& op, OnuPos pos, std::uint8_t* at) {
    switch (op.inst) {
    case CtcInst::Uni:
    case CtcInst::UniOrPon: return qelOnuBuildUniIndex(pos.slot, pos.pon, pos.onu, pos.port, at);
    case CtcInst::Pots: return qelOnuBuildPotsIndex(pos.slot, pos.pon, pos.onu, pos.port, at);
    case CtcInst::TkOnu:
        return qelOnuBuildTkObjContext(pos.slot, pos.pon, pos.onu, 0, TK_OBJ_ONU, at);
    case CtcInst::TkUni:
        return qelOnuBuildTkObjContext(pos.slot, pos.pon, pos.onu, pos.port, TK_OBJ_PORT, at);
    case CtcInst::TkStp:
        return qelOnuBuildTkObjContext(pos.slot, pos.pon, pos.onu, 0, TK_OBJ_STP, at);
    case CtcInst::None: break;
    }
    return 0;
}

// The row's support state after an exchange: answered, or timed out.
void support_note(const CtcOp& op, OnuPos pos, bool answered) {
    OnuCfgCache* c = onuCfg[pos.pon][pos.onu].cache;
    if (op.support.rec == CacheRec::None || !c) return;
    const std::uint32_t now = ctc_field_get(c, op.support);
    if (answered) ctc_field_set(c, op.support, CTC_SUPPORT_YES);
    else if (now != CTC_SUPPORT_YES) ctc_field_set(c, op.support, now + 1);
}

// Writes the low `width` bytes of v, most significant first. Higher bytes are dropped: v 0x012345
// with width 2 gives 23 45.
void put_be(std::uint8_t* at, std::uint32_t v, std::uint8_t width) {
    for (int i = width - 1; i >= 0; --i, v >>= 8) at[i] = std::uint8_t(v);
}

// Reads `width` bytes big-endian. Missing bytes count as 0 at the low end, so {0x12} read with
// width 2 gives 0x1200.
std::uint32_t get_be(std::span<const std::uint8_t> v, std::size_t width) {
    std::uint32_t x = 0;
    for (std::size_t i = 0; i < width; ++i) x = (x << 8) | (i < v.size() ? v[i] : 0);
    return x;
}

// Any size other than 1 or 2 writes a full 32-bit value.
void store_out(void* out, std::size_t size, std::uint32_t v) {
    switch (size) {
    case 1: *static_cast<std::uint8_t*>(out) = std::uint8_t(v); break;
    case 2: *static_cast<std::uint16_t*>(out) = std::uint16_t(v); break;
    default: *static_cast<std::uint32_t*>(out) = v; break;
    }
}

}  // namespace

// The position is printed 1-based: slot 0, PON 2, ONU 5 prints onu(1-3-6).
void ctc_arg_error(const CtcOp& op, OnuPos pos) {
    qelSyslog(7,
              op.crlf ? "onu(%d-%d-%d) configure %s input parameter error..\r\n"
                      : "onu(%d-%d-%d) configure %s input parameter error..",
              pos.slot + 1, pos.pon + 1, pos.onu + 1, op.name);
}

// The prefix and the text share one 256-byte buffer, so a longer line is cut short.
void ctc_log(const CtcOp& op, OnuPos pos, const char* fmt, ...) {
    char text[256];
    const int n = std::snprintf(text, sizeof text, "onu(%d-%d-%d) (%s) ", pos.slot + 1, pos.pon + 1,
                                pos.onu + 1, op.name);
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text + n, sizeof text - std::size_t(n), fmt, ap);
    va_end(ap);
    qelSyslog(7, op.crlf ? "%s\r\n" : "%s", text);
}

// A failed argument check and an unaddressable position both give ONU_RSP_BAD_VALUE with the same
// line, before any gate runs.
std::uint8_t ctc_begin(const CtcOp& op, OnuPos pos, bool args_ok) {
    if (!args_ok || !ctc_pos_ok(op, pos)) {
        ctc_arg_error(op, pos);
        return ONU_RSP_BAD_VALUE;
    }
    return run_gates(op, pos);
}

// Steps back from the value to its container head: branch 1 byte, leaf 2, width 1. `value` must
// therefore point into the stored answer record with its head in front of it.
std::span<const std::uint8_t> ctc_answer_of(std::span<const std::uint8_t> value) {
    constexpr std::size_t kValueAt = 4;  // branch, leaf, width
    return {value.data() - kValueAt, OAM_ANSWER_MAX};
}

// The order is: arguments and gates, LLID lookup, then the operation's own check, frame, exchange
// and outcome. `check` runs only once the call is addressed and before any frame byte is written.
std::uint8_t ctc_exchange(const CtcOp& op, OnuPos pos, bool args_ok,
                          std::span<const std::uint8_t> value, CtcTake take, CtcCheck check) {
    std::uint8_t rc = ctc_begin(op, pos, args_ok);
    if (rc != ONU_RSP_OK) return rc;
    const OnuOamOp core = core_op(op);
    OnuOamCall call(core, pos.slot, pos.pon, pos.onu, instance_byte(op, pos));
    if ((rc = call.begin()) != ONU_RSP_OK) return rc;
    if (check && (rc = check()) != ONU_RSP_OK) return rc;

    std::uint8_t* f = call.frame();
    // Frame body: the instance, the variable descriptor, then for anything but a get the width
    // byte and value, then the padding.
    call.len = std::uint16_t(call.len + put_instance(op, pos, f + call.len));
    call.len = std::uint16_t(call.len + oam_put_desc(f + call.len, op.branch, op.leaf));
    const bool get = op.kind == CtcKind::Get;
    if (!get) {
        // The width byte, then the value; every width here is a length.
        const std::size_t room = OAM_FRAME_BUF - call.len - 1u;
        const std::size_t n = std::min(value.size(), room);
        f[call.len++] = n ? std::uint8_t(n) : op.ind;
        if (n) std::memcpy(f + call.len, value.data(), n);
        call.len = std::uint16_t(call.len + n);
    }
    if (get && !value.empty()) {
        // A get's bytes after the container head, as given.
        std::memcpy(f + call.len, value.data(), value.size());
        call.len = std::uint16_t(call.len + value.size());
    }
    call.len = std::uint16_t(call.len + op.pad);

    // Only a time-out counts against the support state. Other failures leave it unchanged.
    if ((rc = call.run()) != ONU_RSP_OK) {
        if (rc == ONU_RSP_TIMEOUT) support_note(op, pos, false);
        return rc;
    }
    // A raw get hands on the answer's first width byte and up to OAM_ANSWER_MAX bytes from the
    // container head. It does not update the support state.
    if (get && op.raw) {
        const std::size_t n = std::min<std::size_t>(call.answer_length(), OAM_ANSWER_MAX);
        if (take) take(call.answer()[3], call.answer().first(n));
        return ONU_RSP_OK;
    }
    // call.value checks the answer's width against len_text and value_len. `whole` hands on
    // everything from the first value byte to the end of the record, not just the first container.
    if (get) {
        std::span<const std::uint8_t> v;
        if ((rc = call.value(&v, op.len_text, op.value_len)) != ONU_RSP_OK) return rc;
        support_note(op, pos, true);
        if (take) take(call.answer()[3], op.whole ? call.answer().subspan(4) : v);
        return ONU_RSP_OK;
    }
    // Only Set rows cache. Action, CacheSet and refused sets return the ONU's state here.
    const std::uint8_t st = call.state();
    if (st == ONU_RSP_OK) support_note(op, pos, true);
    if (op.ret_line) qelSyslog(7, "[%s:%d]ret=%d\r\n", op.name, __LINE__, st);
    if (st != ONU_RSP_OK || op.kind != CtcKind::Set) return st;
    if (take) {
        // A `take` receives the value's byte count as its width, and the cache is not written.
        take(std::uint8_t(value.size()), value);
    } else if (OnuCfgCache* c = onuCfg[pos.pon][pos.onu].cache) {
        // The sent bytes are read back as a big-endian number into the row's field. A missing UNI
        // or extension record skips the write but still returns success.
        if (void* base = ctc_cache_base(c, op.cache.rec, pos.port))
            ctc_field_set(base, op.cache, get_be(value, value.size()));
    }
    return st;
}

// Stops once the LLID is addressed. The call ends with this function and nothing is sent.
std::uint8_t ctc_address(const CtcOp& op, OnuPos pos, bool args_ok) {
    if (!args_ok || !ctc_pos_ok(op, pos)) {
        ctc_arg_error(op, pos);
        return ONU_RSP_BAD_VALUE;
    }
    if (const std::uint8_t rc = run_gates(op, pos); rc != ONU_RSP_OK) return rc;
    const OnuOamOp core = core_op(op);
    OnuOamCall call(core, pos.slot, pos.pon, pos.onu, instance_byte(op, pos));
    return call.begin();
}

// On a refused argument or gate, *cache is left untouched. A null cache after the gates counts as
// offline.
std::uint8_t ctc_cache_begin(const CtcOp& op, OnuPos pos, bool args_ok, OnuCfgCache** cache) {
    if (const std::uint8_t rc = ctc_begin(op, pos, args_ok); rc != ONU_RSP_OK) return rc;
    *cache = onuCfg[pos.pon][pos.onu].cache;
    return *cache ? ONU_RSP_OK : ONU_RSP_OFFLINE;
}

// UNI records need their array and a port below ONU_UNI_MAX. The Ext and Voice records are
// returned whatever the port.
void* ctc_cache_base(OnuCfgCache* c, CacheRec rec, std::uint8_t port) {
    if (!c) return nullptr;
    switch (rec) {
    case CacheRec::Onu: return c;
    case CacheRec::Uni: return c->uni && port < ONU_UNI_MAX ? &c->uni[port] : nullptr;
    case CacheRec::Ext: return c->ext;
    case CacheRec::Voice: return c->voice;
    case CacheRec::ExtUni:
        return c->ext && c->ext->uni && port < ONU_UNI_MAX ? &c->ext->uni[port] : nullptr;
    case CacheRec::None: break;
    }
    return nullptr;
}

// Reads the 1-, 2- or 4-byte word at f.off and takes the field's bits from it. Any other size
// reads 4 bytes.
std::uint32_t ctc_field_get(void* base, const CacheField& f) {
    auto* p = static_cast<std::uint8_t*>(base) + f.off;
    switch (f.size) {
    case 1: return onu_cache_bits_get(*p, f.shift, f.bits);
    case 2: return onu_cache_bits_get(*reinterpret_cast<std::uint16_t*>(p), f.shift, f.bits);
    default: return onu_cache_bits_get(*reinterpret_cast<std::uint32_t*>(p), f.shift, f.bits);
    }
}

void ctc_field_set(void* base, const CacheField& f, std::uint32_t value) {
    auto* p = static_cast<std::uint8_t*>(base) + f.off;
    switch (f.size) {
    case 1: return onu_cache_bits_set(*p, f.shift, f.bits, value);
    case 2: return onu_cache_bits_set(*reinterpret_cast<std::uint16_t*>(p), f.shift, f.bits, value);
    default:
        return onu_cache_bits_set(*reinterpret_cast<std::uint32_t*>(p), f.shift, f.bits, value);
    }
}

// strnlen scans at most max + 1 bytes, so a text one longer than max is refused without reading
// further. For example, 64 characters with max 63 fail. An empty text passes, and bytes of 0x80
// and above pass.
bool ctc_text_ok(const char* text, std::size_t max, bool quotes) {
    if (!text) return false;
    const std::size_t n = strnlen(text, max + 1);
    if (n > max) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || (c == '"' && !quotes)) return false;
    }
    return true;
}

// The range is inclusive. An out-of-range value is still encoded, but the exchange stops at its
// argument check with ONU_RSP_BAD_VALUE.
std::uint8_t ctc_set(const CtcOp& op, OnuPos pos, std::uint32_t value) {
    std::uint8_t bytes[4];
    put_be(bytes, value, op.width);
    return ctc_exchange(op, pos, value >= op.lo && value <= op.hi, {bytes, op.width});
}

std::uint8_t ctc_action(const CtcOp& op, OnuPos pos) {
    std::uint8_t bytes[4];
    put_be(bytes, op.constant, op.width);
    return ctc_exchange(op, pos, true, {bytes, op.width});
}

// A null `out` fails the argument check. A shorter answer is padded at the low end, so a 1-byte
// 0x05 read into 2 bytes stores 0x0500.
std::uint8_t ctc_get(const CtcOp& op, OnuPos pos, void* out, std::size_t size) {
    return ctc_exchange(op, pos, out != nullptr, {},
                        [&](std::uint8_t, std::span<const std::uint8_t> v) {
                            store_out(out, size, get_be(v, size));
                        });
}

// Never contacts the ONU. A missing record for the port is reported as offline.
std::uint8_t ctc_cache_get(const CtcOp& op, OnuPos pos, void* out, std::size_t size) {
    OnuCfgCache* c = nullptr;
    std::uint8_t rc = ctc_cache_begin(op, pos, out != nullptr, &c);
    if (rc != ONU_RSP_OK) return rc;
    void* base = ctc_cache_base(c, op.cache.rec, pos.port);
    if (!base) return ONU_RSP_OFFLINE;
    store_out(out, size, ctc_field_get(base, op.cache));
    return ONU_RSP_OK;
}

namespace {

// The row lists joined to ctc_ops.inc's; constant-initialised, so a static
// initialiser of any file may join.
constexpr int kJoinedMax = 4;
// At most four lists join, and any joins past that are dropped.
constinit std::span<const CtcOp* const> g_joined[kJoinedMax];
// Each list is stored before the count that covers it, so a reader that loads the count reads only
// filled entries.
constinit std::atomic<int> g_joined_num{0};

// The first row with a non-zero secret length for that OUI, branch and leaf.
const CtcOp* secret_in(std::span<const CtcOp* const> rows, OamOuiType oui, std::uint8_t branch,
                       std::uint16_t leaf) {
    for (const CtcOp* r : rows)
        if (r->secret_len && r->oui == oui && r->branch == branch && r->leaf == leaf) return r;
    return nullptr;
}

}  // namespace

// A function-local mutex serialises joiners from static initialisers of different files.
void ctc_rows_join(std::span<const CtcOp* const> rows) {
    static std::mutex mu;
    std::lock_guard lk(mu);
    const int n = g_joined_num.load();
    if (n >= kJoinedMax) return;
    g_joined[n] = rows;
    g_joined_num.store(n + 1);
}

// kCtcRows is searched first, so its row wins over a joined row of the same variable. Joined lists
// follow in join order.
const CtcOp* ctc_secret_row(OamOuiType oui, std::uint8_t branch, std::uint16_t leaf) {
    if (const CtcOp* r = secret_in(kCtcRows, oui, branch, leaf)) return r;
    const int n = g_joined_num.load();
    for (int i = 0; i < n; ++i)
        if (const CtcOp* r = secret_in(g_joined[i], oui, branch, leaf)) return r;
    return nullptr;
}

namespace {

// `out` is written only when a row matches.
bool dump_secret(OamOuiType oui, std::uint8_t branch, std::uint16_t leaf, OamSecret* out) {
    const CtcOp* r = ctc_secret_row(oui, branch, leaf);
    if (r) *out = {r->secret_off, r->secret_len};
    return r != nullptr;
}

// Wherever the operations are linked in, the OAM dump masks what their
// rows mark secret.
[[maybe_unused]] const bool kDumpSecretsRegistered =
    (oam_dump_secret_register(dump_secret), true);

}  // namespace
