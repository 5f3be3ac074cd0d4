// The host copies of the VLAN services: the VLAN mode list and the typed
// operations over the VLAN operation and cross-connect rule lists.
#include <new>

#include "olt/ess_check.h"
#include "olt/ess_index_list.h"
#include "olt/ess_vlan.h"
#include "osal/modlog.h"
#include "osal/osal.h"

// The two rule lists shared with the rest of the service layer; each is set up by its *_list_init
// below.
EssDevIndexList ess_vlan_op_list;
EssDevIndexList ess_vlan_cross_list;

namespace {

// Host list of heap-allocated EssVlanModeEntry nodes, at most one per dev, port and LLID, guarded
// by g_modes_mutex.
CsList g_modes;
std::uint32_t g_modes_mutex = 0;
// Passed with the mutex to each ModesHeld guard. It is false between a destroy or failed init and
// the next good init.
bool g_modes_ready = false;

// Lock guard for the mode list; callers return -1 when its ok is false.
struct ModesHeld : EssHeld {
    ModesHeld() : EssHeld(g_modes_mutex, g_modes_ready) {}
};

// Linear scan that the caller must run while holding ModesHeld. It returns the first match or
// nullptr.
EssVlanModeEntry* find_mode(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    for (CsListNode* n = cs_lst_first(&g_modes); n; n = cs_lst_next(n)) {
        // The cast works because node is the first member of EssVlanModeEntry.
        auto* e = reinterpret_cast<EssVlanModeEntry*>(n);
        if (e->device == dev && e->port == port && e->llid == llid) return e;
    }
    return nullptr;
}

using OpRecord = EssIndexRecord<EssVlanOpCfg>;
// Cross-connect records keep the zone beside the config; only ess_vlan_cross_get_from_list gives
// it back.
struct CrossPayload {
    std::uint16_t zone;
    EssVlanCrossCfg cfg;
};
using CrossRecord = EssIndexRecord<CrossPayload>;

constexpr char kListName[] = "ess_vlan_op";  // both rule lists carry it

// Logs the op-list function name for both lists and passes the index list's code through
// unchanged.
int add_failed(int rc) {
    cs_log_msg(6, CS_MOD_ESS_VLAN, "%s(): add vlan op to index list failed \n",
               "ess_vlan_op_add_into_list");
    return rc;
}

}  // namespace

// Entries left by an earlier init are freed without locking. A failed mutex init returns -1 with
// g_modes_ready false and the list emptied.
int ess_vlan_mode_list_init() {
    // The modes of an earlier init go (their mutex may have gone with an
    // earlier start of the OS layer: it is not taken).
    if (g_modes_ready)
        while (CsListNode* n = cs_lst_first(&g_modes)) {
            cs_lst_delete(&g_modes, n);
            delete reinterpret_cast<EssVlanModeEntry*>(n);
        }
    g_modes_ready = false;
    if (cs_mutex_init(&g_modes_mutex, "ess_vlan_mode", 0) != 0) {
        cs_log_msg(6, CS_MOD_ESS_VLAN, "%s(): init the mutex failed \n", "ess_vlan_mode_list_init");
        return -1;
    }
    cs_lst_init(&g_modes, nullptr);
    g_modes_ready = true;
    return 0;
}

// Updates mode, pvid and flag in place when the dev, port and LLID triple is already listed, so
// the list never holds duplicates. Otherwise it appends a heap copy of *entry.
int ess_vlan_mode_add(const EssVlanModeEntry* entry) {
    static constexpr char fn[] = "ess_vlan_mode_add";
    if (!entry) return ess_assert_fail(fn, __LINE__);
    ModesHeld h;
    if (!h.ok) return -1;
    if (EssVlanModeEntry* e = find_mode(entry->device, entry->port, entry->llid)) {
        e->mode = entry->mode;
        e->pvid = entry->pvid;
        e->flag = entry->flag;
        cs_log_msg(0, CS_MOD_ESS_VLAN, "%s(): Update the vlan mode value\n", fn);
        return 0;
    }
    auto* e = new (std::nothrow) EssVlanModeEntry(*entry);
    if (!e) {
        cs_log_msg(6, CS_MOD_ESS_VLAN, "%s(): not enough memory \n", fn);
        return -1;
    }
    cs_log_msg(0, CS_MOD_ESS_VLAN, "%s(): Add the vlan mode value\n", fn);
    cs_lst_add(&g_modes, &e->node);
    return 0;
}

// Copies only mode, pvid and flag into *out; its device, port and LLID fields are left as passed.
int ess_vlan_mode_get(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                      EssVlanModeEntry* out) {
    if (!out) return ess_assert_fail("ess_vlan_mode_get", __LINE__);
    ModesHeld h;
    if (!h.ok) return -1;
    const EssVlanModeEntry* e = find_mode(dev, port, llid);
    if (!e) return -1;
    out->mode = e->mode;
    out->pvid = e->pvid;
    out->flag = e->flag;
    return 0;
}

// The inner scope releases the guard before the mutex is destroyed. If the guard fails, the list,
// the mutex and g_modes_ready are all left as they were.
void ess_vlan_mode_list_destroy() {
    {
        ModesHeld h;
        if (!h.ok) return;
        while (CsListNode* n = cs_lst_first(&g_modes)) {
            cs_lst_delete(&g_modes, n);
            delete reinterpret_cast<EssVlanModeEntry*>(n);
        }
    }
    cs_mutex_destroy(g_modes_mutex);
    g_modes_ready = false;
}

// Thin wrappers that fix the op list as the target; the cross-connect wrappers below do the same
// for the cross list.
void ess_vlan_op_list_init() { ess_dev_index_list_init(&ess_vlan_op_list, kListName); }
int ess_vlan_op_list_add_device(std::uint16_t dev) {
    return ess_dev_index_list_add_device(&ess_vlan_op_list, dev);
}
int ess_vlan_op_list_remove_device(std::uint16_t dev) {
    return ess_dev_index_list_remove_device(&ess_vlan_op_list, dev);
}

// Stores a copy of *cfg, and first and last go to the index list. Only on success is the index the
// list assigned (rec.head.index) written back as cfg->rule_id.
int ess_vlan_op_add_into_list(std::uint16_t dev, EssVlanOpCfg* cfg, std::uint32_t first,
                              std::uint32_t last) {
    if (!cfg) return ess_assert_fail("ess_vlan_op_add_into_list", __LINE__);
    OpRecord rec{};
    rec.data = *cfg;
    if (int rc = ess_dev_index_list_add(&ess_vlan_op_list, dev, first, last, &rec, sizeof rec))
        return add_failed(rc);
    cfg->rule_id = rec.head.index;
    return 0;
}

int ess_vlan_op_del_from_list(std::uint16_t dev, std::uint32_t ruleId) {
    return ess_dev_index_list_del(&ess_vlan_op_list, dev, ruleId);
}

int ess_vlan_op_get_from_list(std::uint16_t dev, std::uint32_t ruleId, EssVlanOpCfg* out) {
    if (!out) return ess_assert_fail("ess_vlan_op_get_from_list", __LINE__);
    OpRecord rec{};
    if (int rc = ess_dev_index_list_get(&ess_vlan_op_list, dev, &rec, sizeof rec, ruleId)) return rc;
    *out = rec.data;
    // The rule id comes from the record head, so it matches the list's index even if the stored
    // payload's rule_id differs.
    out->rule_id = rec.head.index;
    return 0;
}

// Gives the rule after ruleId as the index list orders them; the result code of a failed lookup is
// passed through.
int ess_vlan_op_getnext_from_list(std::uint16_t dev, std::uint32_t ruleId, EssVlanOpCfg* out) {
    if (!out) return ess_assert_fail("ess_vlan_op_getnext_from_list", __LINE__);
    OpRecord rec{};
    if (int rc = ess_dev_index_list_get_next(&ess_vlan_op_list, dev, &rec, sizeof rec, ruleId))
        return rc;
    *out = rec.data;
    out->rule_id = rec.head.index;
    return 0;
}

void ess_vlan_cross_list_init() { ess_dev_index_list_init(&ess_vlan_cross_list, kListName); }
int ess_vlan_cross_list_add_device(std::uint16_t dev) {
    return ess_dev_index_list_add_device(&ess_vlan_cross_list, dev);
}
int ess_vlan_cross_list_remove_device(std::uint16_t dev) {
    return ess_dev_index_list_remove_device(&ess_vlan_cross_list, dev);
}

// Same flow as the op add, with the zone stored in the record beside the config.
int ess_vlan_cross_add_into_list(std::uint16_t dev, std::uint16_t zone, EssVlanCrossCfg* cfg,
                                 std::uint32_t first, std::uint32_t last) {
    if (!cfg) return ess_assert_fail("ess_vlan_cross_add_into_list", __LINE__);
    CrossRecord rec{};
    rec.data.zone = zone;
    rec.data.cfg = *cfg;
    if (int rc = ess_dev_index_list_add(&ess_vlan_cross_list, dev, first, last, &rec, sizeof rec))
        return add_failed(rc);
    cfg->rule_id = rec.head.index;
    return 0;
}

int ess_vlan_cross_del_from_list(std::uint16_t dev, std::uint32_t ruleId) {
    return ess_dev_index_list_del(&ess_vlan_cross_list, dev, ruleId);
}

// Both out pointers are required; the zone is read back together with the config.
int ess_vlan_cross_get_from_list(std::uint16_t dev, std::uint32_t ruleId, EssVlanCrossCfg* out,
                                 std::uint16_t* zone) {
    if (!out || !zone) return ess_assert_fail("ess_vlan_cross_get_from_list", __LINE__);
    CrossRecord rec{};
    if (int rc = ess_dev_index_list_get(&ess_vlan_cross_list, dev, &rec, sizeof rec, ruleId))
        return rc;
    *out = rec.data.cfg;
    out->rule_id = rec.head.index;
    *zone = rec.data.zone;
    return 0;
}

// Unlike the get above, this walk returns no zone.
int ess_vlan_cross_getnext_from_list(std::uint16_t dev, std::uint32_t ruleId,
                                     EssVlanCrossCfg* out) {
    if (!out) return ess_assert_fail("ess_vlan_cross_getnext_from_list", __LINE__);
    CrossRecord rec{};
    if (int rc = ess_dev_index_list_get_next(&ess_vlan_cross_list, dev, &rec, sizeof rec, ruleId))
        return rc;
    *out = rec.data.cfg;
    out->rule_id = rec.head.index;
    return 0;
}
