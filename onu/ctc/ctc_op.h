// The ONU operation pattern, once: an engine over rows. A row (CtcOp) says
// what one operation has of its own: its name, kind, OUI, variable, port
// instance, gates in order, value range and width, the cache field an
// accepted value goes to, and the value bytes that are secret. The rows are
// in ctc_ops.inc; the engine checks arguments, gates, addresses the LLID,
// builds the frame, runs the exchange of the ONU core (OnuOamCall) and
// hands the outcome to the cache or the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/tables.h"

enum class CtcKind : std::uint8_t {
    Set,       // sends a value; an accepted one goes to the cache
    Action,    // sends a fixed value (or none); nothing cached
    Get,       // reads the ONU's value
    CacheGet,  // reads the cache, sends nothing
    CacheSet,  // writes the cache, sends nothing
};

// The port argument and the instance the frame carries.
enum class CtcInst : std::uint8_t {
    None,      // ONU level: no port argument, no instance
    Uni,       // UNI 0-23
    UniOrPon,  // UNI 0-23 or 136, the PON interface
    Pots,      // POTS port 0-1
    // The vendor extension's object contexts: the ONU, a UNI 0-23, the
    // ONU's spanning tree.
    TkOnu,
    TkUni,
    TkStp,
};

// Gates, run in the row's order; Online gives 1 without a log line,
// FecAbility 7 when the cached FEC ability says not supported, Support and
// SupportQuiet 7 when the row's private-OAM support state says not
// supported (SupportQuiet without a log line), Ctc30Plain CTC 3.0 exactly,
// refused with the plain "is not support CTC" line, Tk 7 for an ONU that is
// not a vendor-extension ONU.
enum class CtcGate : std::uint8_t {
    End, Online, Ctc, Ctc21, Ctc30, Ctc30Plain, Pots, Catv, Idle, FecAbility, Support,
    SupportQuiet, Tk
};

// Where a value lives in an ONU's cache: a record, the field's byte offset
// and size in it, and the bits of the field.
enum class CacheRec : std::uint8_t { None, Onu, Uni, Ext, ExtUni, Voice };
struct CacheField {
    CacheRec rec = CacheRec::None;
    std::uint16_t off = 0;
    std::uint8_t size = 4;
    std::uint8_t shift = 0;
    std::uint8_t bits = 32;
};
#define CTC_FIELD(rec, type, member, shift, bits)                                                \
    CacheField {                                                                                 \
        CacheRec::rec, std::uint16_t(offsetof(type, member)),                                    \
            std::uint8_t(sizeof(std::remove_all_extents_t<decltype(type::member)>)), shift, bits \
    }

struct CtcOp {
    const char* name;
    CtcKind kind;
    OamOuiType oui = OAM_OUI_CTC;
    std::uint8_t branch = 0;
    std::uint16_t leaf = 0;
    CtcInst inst = CtcInst::Uni;
    std::array<CtcGate, 4> gates{CtcGate::Online, CtcGate::Ctc};
    std::uint32_t lo = 0, hi = 0;  // the value's range
    std::uint8_t width = 0;        // value bytes sent; 0 when the call gives them
    std::uint32_t constant = 0;    // an action's value
    std::uint8_t pad = 0;          // zero bytes after the container counted in the length
    CacheField cache{};
    std::uint8_t secret_off = 0, secret_len = 0;  // value bytes the OAM dump masks
    bool crlf = false;                            // its log lines end with CR LF
    bool len_text = false;  // a get answer of another length logs that length
    // A get's whole value: an answer of a shorter width fails the read (5).
    std::uint8_t value_len = 0;
    // The private-OAM support state the exchange keeps: a timeout raises it
    // by 1 unless it is 3, an accepted answer makes it 3.
    CacheField support{};
    bool whole = false;  // a get hands on the stored answer from its value on
    std::uint8_t ind = 0;  // the width byte of a set without value bytes
    // A get hands on the answer as stored, from its first container on, as
    // long as its answer length, whatever that length.
    bool raw = false;
    bool ret_line = false;       // a set logs "[name:line]ret=N" with its result
    bool quiet_timeout = false;  // a time-out writes no line

    constexpr std::uint32_t variable() const { return oam_variable(oui, branch, leaf); }
};

// A row that cannot work stops the build.
consteval bool ctc_row_ok(const CtcOp& op) {
    const bool oam =
        op.kind == CtcKind::Set || op.kind == CtcKind::Action || op.kind == CtcKind::Get;
    if (oam && op.branch != OAM_BR_ATTR && op.branch != OAM_BR_ACTION &&
        op.branch != OAM_BR_EXT_ATTR && op.branch != OAM_BR_EXT_ACTION)
        return false;
    if (op.lo > op.hi) return false;
    // A set whose call gives its bytes (width 0) keeps them in its own way.
    if (op.kind == CtcKind::Set &&
        (op.width > 4 || (op.width != 0 && op.cache.rec == CacheRec::None)))
        return false;
    if (op.kind == CtcKind::Action && op.width > 4) return false;
    if (op.kind == CtcKind::Get && op.width != 0) return false;
    if (op.raw && op.kind != CtcKind::Get) return false;
    if (op.value_len && (op.kind != CtcKind::Get || op.raw)) return false;
    if (op.cache.rec != CacheRec::None &&
        (op.cache.size == 0 || op.cache.shift + op.cache.bits > op.cache.size * 8))
        return false;
    bool online_seen = false;
    for (CtcGate g : op.gates) online_seen |= g == CtcGate::Online;
    return online_seen || op.kind == CtcKind::CacheGet || op.kind == CtcKind::CacheSet;
}

// The ONU and its port an operation is called for (port 0 when it has none).
struct OnuPos {
    std::uint8_t slot, pon, onu, port;
};
// The position is one the row can address.
bool ctc_pos_ok(const CtcOp& op, OnuPos pos);

// Fields of the ONU's settings word.
inline constexpr CacheField kFecAbilityField = CTC_FIELD(Onu, OnuCfgCache, settings, 8, 3);
inline constexpr CacheField kFecModeField = CTC_FIELD(Onu, OnuCfgCache, settings, 11, 3);
inline constexpr CacheField kFastLeaveField = CTC_FIELD(Onu, OnuCfgCache, settings, 14, 2);
inline constexpr CacheField kMultiLlidField = CTC_FIELD(Onu, OnuCfgCache, settings, 0, 4);
inline constexpr CacheField kIsolateField = CTC_FIELD(Onu, OnuCfgCache, settings, 4, 2);
// Private-OAM support states: 0 nothing known, 1 one request timed out,
// 2 not supported, 3 supported.
inline constexpr CacheField kCatvSupport = CTC_FIELD(Onu, OnuCfgCache, settings, 30, 2);
inline constexpr CacheField kIsolateSupport = CTC_FIELD(Onu, OnuCfgCache, settings, 28, 2);
inline constexpr CacheField kMacTableSupport = CTC_FIELD(Onu, OnuCfgCache, settings, 26, 2);
constexpr std::uint32_t CTC_SUPPORT_NO = 2;
constexpr std::uint32_t CTC_SUPPORT_YES = 3;

// A callable reference that allocates nothing.
template <class F>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
public:
    FnRef() = default;
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef>) FnRef(F&& f)
        : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(a...);
          }) {}
    explicit operator bool() const { return call_ != nullptr; }
    R operator()(A... a) const { return call_(obj_, a...); }

private:
    void* obj_ = nullptr;
    R (*call_)(void*, A...) = nullptr;
};

// What an exchange hands back: a get's answered width and value, or the
// value a set sent once the ONU accepted it.
using CtcTake = FnRef<void(std::uint8_t width, std::span<const std::uint8_t> value)>;
// A check of the operation's own after the LLID lookup: ONU_RSP_OK to go on.
using CtcCheck = FnRef<std::uint8_t()>;

// Step 1's line: "onu(s-p-o) configure NAME input parameter error..".
void ctc_arg_error(const CtcOp& op, OnuPos pos);
// Logs "onu(s-p-o) (NAME) " and the text at level 7.
void ctc_log(const CtcOp& op, OnuPos pos, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// One OAM exchange of the row (steps 1-15). `args_ok` is the call's own
// argument check; `value` the bytes a set sends (its width is their count),
// or those a get carries after its container head, as they are.
// On result 3 a get hands its value to `take`; a set hands the value sent
// to `take`, or writes it to the row's cache field when no `take` is given.
std::uint8_t ctc_exchange(const CtcOp& op, OnuPos pos, bool args_ok,
                          std::span<const std::uint8_t> value = {}, CtcTake take = {},
                          CtcCheck check = {});

// Steps 1-3 alone (arguments, online, gates): ONU_RSP_OK to go on, for an
// operation that asks the ONU something else first.
std::uint8_t ctc_begin(const CtcOp& op, OnuPos pos, bool args_ok);
// The answer record a get's value lies in, from its container head on
// (OAM_ANSWER_MAX bytes, zeroed past the answer): for answers of several
// containers, each checked by its reader.
std::span<const std::uint8_t> ctc_answer_of(std::span<const std::uint8_t> value);
// Steps 1-7 without a request: arguments, gates, the LLID and the frame
// head; ONU_RSP_OK or the result to return.
std::uint8_t ctc_address(const CtcOp& op, OnuPos pos, bool args_ok);

// Steps 1-3 of a cache operation, then the cache: ONU_RSP_OK with the ONU's
// cache, or the result to return.
std::uint8_t ctc_cache_begin(const CtcOp& op, OnuPos pos, bool args_ok, OnuCfgCache** cache);
// A row's cache field of the ONU's cache for the port (null when the record
// is missing), and reads and writes of its value.
void* ctc_cache_base(OnuCfgCache* cache, CacheRec rec, std::uint8_t port);
std::uint32_t ctc_field_get(void* base, const CacheField& f);
void ctc_field_set(void* base, const CacheField& f, std::uint32_t value);

// A text of at most `max` printable characters (no control bytes, no DEL),
// and without '"' unless `quotes`: what the configuration writer can quote.
bool ctc_text_ok(const char* text, std::size_t max, bool quotes = false);

// The generic shapes the rows generate.
std::uint8_t ctc_set(const CtcOp& op, OnuPos pos, std::uint32_t value);
std::uint8_t ctc_action(const CtcOp& op, OnuPos pos);
std::uint8_t ctc_get(const CtcOp& op, OnuPos pos, void* out, std::size_t size);
std::uint8_t ctc_cache_get(const CtcOp& op, OnuPos pos, void* out, std::size_t size);

// The rows that mark secret value bytes, for the OAM dump: those of
// ctc_ops.inc and of the row lists joined to them.
const CtcOp* ctc_secret_row(OamOuiType oui, std::uint8_t branch, std::uint16_t leaf);
// Joins a list of rows of another operations file (at start-up, from a
// static initialiser of the file that sends them).
void ctc_rows_join(std::span<const CtcOp* const> rows);
