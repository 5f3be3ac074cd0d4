// The scalar group pattern: one engine for every group of single-valued
// objects. A group is its name, its OID branch and a list of object rows; a
// row gives the object's sub-identifier below the branch, its name, its type
// and the application calls behind GET and SET. The engine registers each
// object as a scalar (instance .0; read-write when the row has a setter) and
// runs the request modes: GET reads the application at once; SET checks the
// type (and the row's own check) in the first reservation and applies the
// value in the action step, keeping the value it replaced; when any binding
// of the request fails, the undo step sets the kept value back, so a failed
// request changes nothing. An operation that cannot be taken back runs in
// the commit step, once every other binding was applied; when it fails, the
// others are put back there, the tables' commits with them.
//
// A group, in short:
//   static int fooLevel_get(MibValue& v) { v = mib_int(foo_level()); return 0; }
//   static int fooLevel_check(const MibValue& v) { return v.num > 7 ? SNMP_ERR_WRONGVALUE : 0; }
//   static int fooLevel_set(const MibValue& v) { return foo_level_set(v.num) ? SNMP_ERR_COMMITFAILED : 0; }
//   static const oid foo_oid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 9};
//   static const MibScalar foo_objects[] = {
//       {.sub = 1, .name = "fooLevel", .type = ASN_INTEGER,
//        .get = fooLevel_get, .check = fooLevel_check, .set = fooLevel_set},
//   };
//   const MibScalarGroup foo_module{"foo", foo_oid, foo_objects};  // named in the module list
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "osal/rule.h"
#include "snmp/agent/value.h"

// One object of a group. The getter, check and setter return 0 or an SNMP
// error status (SNMP_ERR_GENERR, SNMP_ERR_WRONGVALUE, SNMP_ERR_COMMITFAILED...),
// which is set on the request's binding.
struct MibScalar {
    oid sub = 0;                  // sub-identifier below the group's branch
    const char* name = "";        // object name (handle_<name> in the log texts)
    u_char type = ASN_INTEGER;    // the object's type; a SET of another type is wrongType
    // The setting's rule: an integer outside its values is wrongValue before `check` runs.
    const SettingRule* rule = nullptr;
    // GET: fills the value; a value left empty answers noSuchInstance.
    int (*get)(MibValue& out) = nullptr;
    // SET, first reservation, after the type check.
    int (*check)(const MibValue& v) = nullptr;
    // SET, action step: applies the value. Null: the object is read-only.
    int (*set)(const MibValue& v) = nullptr;
    // The stored value as `set` takes it, kept for the undo; null: `get`.
    int (*keep)(MibValue& out) = nullptr;
    // `set` is an operation that cannot be undone: it runs in the commit step,
    // where any failure answers commitFailed.
    bool operation = false;
    // With `operation`, a long one (a transfer): `set` runs on a thread of its
    // own and the request's answer waits for it, while the agent answers the
    // other requests; the undo of a failure runs back on the agent's thread.
    // One such operation runs at a time: another asked meanwhile answers
    // resourceUnavailable. `set` then must not call the agent library.
    bool detached = false;
};

struct MibScalarGroup {
    const char* name = "";
    std::span<const oid> branch{};
    std::span<const MibScalar> objects{};
};

// Getters and checks that many rows share.
// A fixed value (the row's type applies).
template <long V>
int mib_fixed(MibValue& v) {
    v = mib_int(V);
    return 0;
}
// A text read through one of the system's getters (buffer, size) into a
// buffer of Size bytes, answered up to its terminator.
template <void (*Get)(char*, std::size_t), std::size_t Size>
int mib_text_get(MibValue& v) {
    char buf[Size] = {};
    Get(buf, sizeof buf);
    v = mib_str(buf);
    return 0;
}
// A setting's check and its entry setter (see osal/rule.h), the value as a number: a refusal
// answers as mib_rule_answer says.
template <RuleResult (*Check)(long)>
int mib_rule_check(const MibValue& v) {
    return mib_rule_answer(Check(v.num));
}
template <RuleResult (*Set)(long)>
int mib_rule_set(const MibValue& v) {
    return mib_rule_answer(Set(v.num));
}
// A text setting's check or entry setter, by the text's rule: a refusal answers as
// mib_rule_answer says.
template <const SettingRule& R, RuleResult (*Run)(const SettingRule&, std::string_view)>
int mib_rule_text(const MibValue& v) {
    return mib_rule_answer(Run(R, v.str));
}
// A text that lands in stored configuration: wrongValue for control
// characters and the double quote.
int mib_cfg_text_check(const MibValue& v);

// Registers the group's objects in their row order; the result of the last
// registration (0 for a group without objects).
int mib_scalar_group_init(const MibScalarGroup& group);

// Every group registered since the process started, in registration order,
// each once (by name): what the agent serves, as its own MIB module files
// must describe it.
std::vector<MibScalarGroup> mib_scalar_groups_registered();

// Runs fn on the agent's thread after the given seconds, once the current
// request has been answered (a reboot asked for over SNMP).
void mib_run_later(unsigned seconds, void (*fn)());
