// The alarm settings of CTC 2.1+ ONUs: administrative state and thresholds
// per alarm, set over OAM and kept in the ONU's cache once accepted.
#include "onu/core/alarm.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

namespace {

// The alarm object an operation addresses.
enum class Obj : std::uint8_t { Onu, Port, Pots };

// One alarm address. For an ONU-wide alarm `port` is unused and the wrappers pass 0.
struct Target {
    Obj obj;
    std::uint8_t port;  // UNI 0-23 or 136 (Port), POTS 0-1 (Pots)
    std::uint8_t index;
};

// The index must be below ONU_ALARM_INDEX_NUM for every object. A port must be a UNI below
// ONU_UNI_MAX or the PON-interface value, and a POTS port 0 or 1.
bool target_ok(const Target& t) {
    if (t.index >= ONU_ALARM_INDEX_NUM) return false;
    switch (t.obj) {
    case Obj::Onu: return true;
    case Obj::Port: return t.port < ONU_UNI_MAX || t.port == ONU_PORT_PON_IF;
    case Obj::Pots: return t.port < 2;
    }
    return false;
}

// The id is (index + 1) ORed with the object's base. Example: UNI index 1 gives 0x0302 (UNI LOS),
// PON interface index 0 gives 0x0101, and ONU index 4 gives 0x0005.
std::uint16_t alarm_id(const Target& t) {
    std::uint16_t base = ONU_ALARM_BASE_ONU;
    if (t.obj == Obj::Pots) base = ONU_ALARM_BASE_POTS;
    else if (t.obj == Obj::Port)
        base = t.port == ONU_PORT_PON_IF ? ONU_ALARM_BASE_PON : ONU_ALARM_BASE_UNI;
    return std::uint16_t((t.index + 1) | base);
}

// The cache record of the target; a POTS port has one record for every index.
OnuAlarmCfg& cache_record(OnuCfgCache& c, const Target& t) {
    switch (t.obj) {
    case Obj::Onu: return c.alarm[t.index];
    case Obj::Port:
        if (t.port == ONU_PORT_PON_IF) return c.alarm[ONU_ALARM_PON_AT + t.index];
        // Example: UNI 2, index 3 is record ONU_ALARM_UNI_AT + 2 * ONU_ALARM_INDEX_NUM + 3.
        return c.alarm[ONU_ALARM_UNI_AT + t.port * ONU_ALARM_INDEX_NUM + t.index];
    case Obj::Pots: break;
    }
    return c.alarm[ONU_ALARM_POTS_AT + t.port];
}

// True means refused, with a level-7 log. Only slot 0 is taken. `ptr_ok` lets the getters fold
// their output-pointer check into the same refusal and log line.
bool bad_args(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, const Target& t,
              bool ptr_ok, const char* name) {
    if (slot == 0 && pon < ONU_PON_NUM && onu < ONU_PER_PON && target_ok(t) && ptr_ok)
        return false;
    qelSyslog(7, "onu(%d-%d-%d) configure %s input parameter error..", slot + 1, pon + 1,
              onu + 1, name);
    return true;
}

// One setter: the administrative state (threshold false) or the two
// thresholds of the target's alarm.
std::uint8_t alarm_set(const char* name, std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                       const Target& t, bool threshold, std::uint32_t a, std::uint32_t b) {
    // Setters have no output pointers, so the pointer test always passes here.
    if (bad_args(slot, pon, onu, t, true, name)) return ONU_RSP_BAD_VALUE;
    const std::uint16_t leaf = threshold ? CTC_LEAF_ALARM_THRESHOLD : CTC_LEAF_ALARM_ADMIN;
    // Every set carries the CTC 2.1 gate. A POTS target adds the POTS gate as well.
    std::uint16_t gates = ONU_GATE_CTC21;
    if (t.obj == Obj::Pots) gates |= ONU_GATE_POTS;
    const OnuOamOp op{name, OAM_OP_SET_REQ, OAM_OUI_CTC, OAM_BR_EXT_ATTR, leaf, gates, false};
    std::uint8_t instance = 0;
    // Ports and POTS ports are converted to the ONU's own instance numbers; an ONU-wide alarm uses
    // instance 0.
    if (t.obj == Obj::Port) instance = qelOnuUniExchange(slot, pon, onu, t.port);
    if (t.obj == Obj::Pots) instance = qelOnuPotsExchange(slot, pon, onu, t.port);
    OnuOamCall call(op, slot, pon, onu, instance);
    // begin() must succeed before the frame is touched; its code is returned unchanged.
    std::uint8_t rc = call.begin();
    if (rc != ONU_RSP_OK) return rc;
    std::uint8_t* f = call.frame();
    // For a port or POTS target, the index TLV goes before the value container.
    if (t.obj == Obj::Port) call.len += qelOnuBuildUniIndex(slot, pon, onu, t.port, f + call.len);
    if (t.obj == Obj::Pots) call.len += qelOnuBuildPotsIndex(slot, pon, onu, t.port, f + call.len);
    // The value is a 2-byte alarm id and a 4-byte value; a threshold adds the 4-byte clear value.
    // That makes 6 or 10 bytes.
    std::uint8_t value[10];
    put_be16(value, alarm_id(t));
    put_be32(value + 2, a);
    if (threshold) put_be32(value + 6, b);
    const std::uint8_t width = threshold ? 10 : 6;
    call.len = std::uint16_t(call.len + oam_put_container(f + call.len, OAM_BR_EXT_ATTR, leaf,
                                                          width, {value, width}));
    // The cache changes only when both the run and the ONU's answer are OK and the ONU has a
    // cache. A refused set leaves the old values in place.
    if ((rc = call.run()) != ONU_RSP_OK) return rc;
    rc = call.state();
    OnuCfgCache* cache = onuCfg[pon][onu].cache;
    if (rc == ONU_RSP_OK && cache) {
        OnuAlarmCfg& r = cache_record(*cache, t);
        if (threshold) {
            r.raise = a;
            r.clear = b;
        } else {
            r.admin = std::uint8_t(a);
        }
    }
    return rc;
}

// The getters' common checks; the cache record or nullptr with *rc set.
const OnuAlarmCfg* alarm_get(const char* name, std::uint8_t slot, std::uint8_t pon,
                             std::uint8_t onu, const Target& t, bool ptr_ok, bool pots_gate,
                             std::uint8_t* rc) {
    *rc = ONU_RSP_BAD_VALUE;
    // *rc is set before each check, so each early return carries its own code: bad value, then
    // offline, then not supported, then OK.
    if (bad_args(slot, pon, onu, t, ptr_ok, name)) return nullptr;
    *rc = ONU_RSP_OFFLINE;
    if (!qelOnuStateGet(slot, pon, onu)) return nullptr;
    *rc = ONU_RSP_NOT_SUPPORT;
    // ONUs at CTC 2.0 or below have no alarm settings to read.
    if (qelOnuCtcVer(slot, pon, onu) <= CTC_VER_20) {
        qelSyslog(7, "onu(%d-%d-%d) (%s) is not support >= CTC-2.1 ...", slot + 1, pon + 1,
                  onu + 1, name);
        return nullptr;
    }
    // Only the POTS threshold getter asks for this; admin_get passes false, so a POTS admin state
    // is read even from an ONU reporting no POTS ports.
    if (pots_gate && qelOnuPotsNum(slot, pon, onu) == 0) {
        qelSyslog(7, "onu(%d-%d-%d) (%s) doesn't have VOIP ...", slot + 1, pon + 1, onu + 1, name);
        return nullptr;
    }
    *rc = ONU_RSP_OK;
    OnuCfgCache* cache = onuCfg[pon][onu].cache;
    // OK with no cache gives nullptr with *rc OK. admin_get then returns OK and leaves *state
    // untouched, while threshold_get turns it into offline.
    return cache ? &cache_record(*cache, t) : nullptr;
}

std::uint8_t admin_get(const char* name, std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                       const Target& t, std::uint8_t* state) {
    std::uint8_t rc;
    // A null state pointer is refused through bad_args as a bad value.
    const OnuAlarmCfg* r = alarm_get(name, slot, pon, onu, t, state != nullptr, false, &rc);
    if (r) *state = r->admin;
    return rc;
}

std::uint8_t threshold_get(const char* name, std::uint8_t slot, std::uint8_t pon,
                           std::uint8_t onu, const Target& t, bool ptr_required,
                           std::uint32_t* raise, std::uint32_t* clear) {
    std::uint8_t rc;
    // Only the ONU-wide getter requires both pointers. The port and POTS getters accept null
    // pointers and fill only the ones they are given.
    const bool ptr_ok = !ptr_required || (raise && clear);
    const OnuAlarmCfg* r =
        alarm_get(name, slot, pon, onu, t, ptr_ok, t.obj == Obj::Pots, &rc);
    if (rc != ONU_RSP_OK) return rc;
    if (!r) return ONU_RSP_OFFLINE;  // no cache
    if (raise) *raise = r->raise;
    if (clear) *clear = r->clear;
    return ONU_RSP_OK;
}

}  // namespace

// Each public call builds a Target and passes __func__, so logs name the call the user made.
// ONU-wide targets use port 0.
std::uint8_t qelOnuAlarmTypeAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t index, std::uint8_t state) {
    return alarm_set(__func__, slot, pon, onu, {Obj::Onu, 0, index}, false, state, 0);
}

std::uint8_t qelOnuPortAlarmTypeAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t port, std::uint8_t index,
                                         std::uint8_t state) {
    return alarm_set(__func__, slot, pon, onu, {Obj::Port, port, index}, false, state, 0);
}

std::uint8_t qelOnuPotsAlarmTypeAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t pots, std::uint8_t index,
                                         std::uint8_t state) {
    return alarm_set(__func__, slot, pon, onu, {Obj::Pots, pots, index}, false, state, 0);
}

std::uint8_t qelOnuAlarmThresholdSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t index, std::uint32_t raise,
                                     std::uint32_t clear) {
    return alarm_set(__func__, slot, pon, onu, {Obj::Onu, 0, index}, true, raise, clear);
}

std::uint8_t qelOnuPortAlarmThresholdSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t port, std::uint8_t index,
                                         std::uint32_t raise, std::uint32_t clear) {
    return alarm_set(__func__, slot, pon, onu, {Obj::Port, port, index}, true, raise, clear);
}

std::uint8_t qelOnuPotsAlarmThresholdSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t pots, std::uint8_t index,
                                         std::uint32_t raise, std::uint32_t clear) {
    return alarm_set(__func__, slot, pon, onu, {Obj::Pots, pots, index}, true, raise, clear);
}

std::uint8_t qelOnuAlarmTypeAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t index, std::uint8_t* state) {
    return admin_get(__func__, slot, pon, onu, {Obj::Onu, 0, index}, state);
}

std::uint8_t qelOnuPortAlarmTypeAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t port, std::uint8_t index,
                                         std::uint8_t* state) {
    return admin_get(__func__, slot, pon, onu, {Obj::Port, port, index}, state);
}

std::uint8_t qelOnuPotsAlarmTypeAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t pots, std::uint8_t index,
                                         std::uint8_t* state) {
    return admin_get(__func__, slot, pon, onu, {Obj::Pots, pots, index}, state);
}

std::uint8_t qelOnuAlarmThresholdGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                     std::uint8_t index, std::uint32_t* raise,
                                     std::uint32_t* clear) {
    return threshold_get(__func__, slot, pon, onu, {Obj::Onu, 0, index}, true, raise, clear);
}

std::uint8_t qelOnuPortAlarmThresholdGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t port, std::uint8_t index,
                                         std::uint32_t* raise, std::uint32_t* clear) {
    return threshold_get(__func__, slot, pon, onu, {Obj::Port, port, index}, false, raise, clear);
}

std::uint8_t qelOnuPotsAlarmThresholdGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                         std::uint8_t pots, std::uint8_t index,
                                         std::uint32_t* raise, std::uint32_t* clear) {
    return threshold_get(__func__, slot, pon, onu, {Obj::Pots, pots, index}, false, raise, clear);
}
