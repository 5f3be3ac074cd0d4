// The service layer's debug prints: its list dumps, a device's bridge mode,
// a port's or LLID's QoS modes, and the index list's self-test.
#include "olt/ess_debug.h"

#include "olt/ess_cls.h"
#include "olt/ess_index_list.h"
#include "olt/ess_port.h"
#include "olt/ess_qos.h"
#include "olt/ess_vlan.h"
#include "osal/cs_time.h"

namespace {

using ClsRecord = EssIndexRecord<EssClsRule>;

void print_rule(const ClsRecord& r) {
    // Prints only the fields that ess_index_list_self_test sets.
    cs_printf("port = %d llid = %d direction = %d precedence = %d \n", r.data.bind_port,
              r.data.bind_llid, r.data.direction, r.data.precedence);
}

}  // namespace

void ess_qos_list_dump() {
    // Both dumps go through ess_dev_index_list_dump, which prints each device id followed by its
    // records' indexes.
    cs_printf("Qos classificaton list dump\n");
    ess_dev_index_list_dump(&ess_qos_cls_list);
    cs_printf("Qos flow list dump\n");
    ess_dev_index_list_dump(&ess_qos_flow_list);
}

void ess_vlan_list_dump() {
    cs_printf("Vlan Oper list dump\n");
    ess_dev_index_list_dump(&ess_vlan_op_list);
    cs_printf("Vlan Cross list dump\n");
    ess_dev_index_list_dump(&ess_vlan_cross_list);
}

void ess_bdg_mode_show(std::uint16_t dev) {
    std::uint8_t sys = 0, move = 0, learn = 0;
    std::uint32_t age = 0;
    // When the read fails, only the failure line is printed.
    if (ess_bdg_mode_get(dev, &sys, &move, &learn, &age) != 0) {
        cs_printf("ess_bdg_mode_get failed \n");
        return;
    }
    cs_printf("ess_bdg_mode_get sys_mode = %d mac_move = %d mac_learn = %d age = %d\n", sys, move,
              learn, int(age));
}

void ess_qos_mode_show(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    std::uint16_t cos = 0, dot1p = 0, dscp = 0;
    if (ess_qos_mode_get(dev, port, llid, &cos, &dot1p, &dscp) != 0) {
        cs_printf("ess_qos_mode_get failed \n");
        return;
    }
    cs_printf("ess_qos_mode_get mode_cos = %d mode_8021p = %d mode_dscp = %d\n", cos, dot1p, dscp);
}

void ess_index_list_self_test() {
    // The four adds in 101..104 each take the lowest free index: 101, 102, 103, 104. After 102 is
    // deleted, get prints the record at 101 (port 0, LLID 10) and nothing for 102. get_next from
    // first, 101 and 103 prints 101, 103 and 104, since it walks list order. The range delete then
    // leaves only 104, which free releases.
    EssIndexList list;
    ess_index_list_init(&list, "qoslist");
    ClsRecord r{};
    for (int i = 0; i < 4; ++i) {
        r.data.bind_port = std::uint16_t(i);
        r.data.bind_llid = std::uint16_t(10 + i);
        r.data.direction = std::uint8_t(i & 1);
        r.data.precedence = std::uint8_t(i);
        ess_index_list_add(&list, 101, 104, &r, sizeof r);
    }
    ess_index_list_dump(&list);
    ess_index_list_del(&list, 102);
    ess_index_list_dump(&list);
    for (std::uint32_t i : {101u, 102u})
        if (ess_index_list_get(&list, &r, sizeof r, i) == 0) print_rule(r);
    for (std::uint32_t i : {ESS_INDEX_FIRST, 101u, 103u})
        if (ess_index_list_get_next(&list, &r, sizeof r, i) == 0) print_rule(r);
    ess_index_list_range_del(&list, 101, 103);
    ess_index_list_dump(&list);
    ess_index_list_free(&list);
}
