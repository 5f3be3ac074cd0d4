// Service-layer start: the lists, a chip device's defaults at its first
// link-up, and every new LLID's table shares and defaults. Chip failures
// are only logged; each step runs whatever the one before gave.
#include "olt/ess_init.h"

#include <array>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "olt/ess_check.h"
#include "olt/ess_cls.h"
#include "olt/ess_index_list.h"
#include "olt/ess_qos.h"
#include "olt/ess_vlan.h"
#include "olt/receivers.h"
#include "osal/modlog.h"

namespace {

// Port count walked by the classification-pair, port-map and port-rate loops of ess_device_init.
// Port 7 gets start 7 x 32 = 224, which still fits the one-byte start field written at byte 18.
constexpr std::uint16_t kPortNum = 8;
// Size of the zeroed buffer that each VLAN FIB entry is read into and written back from.
constexpr std::size_t kFibLen = 24;
constexpr std::int32_t kFibMask = std::int32_t(0xFFFFFFFBu);
// Buffer sizes of the chip records read and written here. Every buffer is zero-initialised before
// the get.
constexpr std::size_t kSubIngLen = 52, kSubEgLen = 10, kLlidIngLen = 24, kPortIngLen = 54;
constexpr std::size_t kSysCfgLen = 12, kSysPartition = 6;
constexpr std::size_t kUpRuleLen = 24, kP2pLen = 10, kTeSpecLen = 64, kTeRateLen = 168;
constexpr std::uint16_t kVirtualSub = 128;  // the PON port's virtual subscriber, port x 512 + 128
// Burst given to both the ingress and the egress port rate of every port; the rate itself is
// passed as 0.
constexpr std::uint32_t kPortRateBurst = 256;
constexpr std::int32_t kTeSpecMask = 0x2000, kTeRateMask = 0x2000000;

// log6 carries every failure line in this file and log0 every progress or completion line.
void log6(const char* fmt, auto... args) { cs_log_msg(6, CS_MOD_ESS, fmt, args...); }
void log0(const char* fmt, auto... args) { cs_log_msg(0, CS_MOD_ESS, fmt, args...); }

// Both flags are zeroed before the receiver hook is asked, so with no hook registered both read as
// 0. Callers then take their "off" branch.
void dhcp_igmp(std::uint8_t& dhcp, std::uint8_t& igmp) {
    dhcp = igmp = 0;
    if (auto f = olt_receivers.kpx_dhcpsn_igmp_en_get) f(&dhcp, &igmp);
}

// Read-modify-write of one VLAN FIB entry. A failed get logs and returns before any write, so a
// zeroed buffer never overwrites the chip's entry. A failed set is only logged; no caller sees
// either result.
void fib_write(const char* fn, std::uint16_t dev, std::uint16_t id, std::uint16_t type,
               auto change) {
    std::array<std::uint8_t, kFibLen> rec{};
    if (int rc = olt_vlan_fib_get(dev, id, type, rec.data())) {
        log6("%s(): get vlan fib failed, fib id: %d                 fib_type:%d, ret= %d \n", fn,
             id, type, rc);
        return;
    }
    // `change` edits only the bytes it names; every other byte keeps the value just read from the
    // chip.
    change(rec.data());
    if (int rc = olt_vlan_fib_set(dev, id, type, kFibMask, rec.data()))
        log6("%s(): set vlan fib failed, fib id: %d                 fib_type:%d, ret= %d \n", fn,
             id, type, rc);
}

// The virtual subscriber's ingress behaviour: bytes and their values.
struct ByteVal {
    std::uint8_t off, value;
};
constexpr ByteVal kVirtualSubBytes[] = {
    {1, 0},  {5, 2},  {6, 2},  {7, 2},  {8, 2},  {10, 2}, {11, 2}, {12, 2}, {16, 1}, {17, 1},
    {18, 1}, {19, 1}, {20, 2}, {21, 0}, {22, 0}, {23, 3}, {26, 0}, {29, 2}, {33, 0}, {34, 0},
    {35, 0}, {36, 0}, {37, 1}, {40, 0}, {41, 0}, {42, 0}, {43, 0}, {44, 0}, {45, 0}, {46, 0}};
// Offset of the 16-bit field that ess_device_init fills per PON port with 4 + the port number.
constexpr std::size_t kVirtualSubPort = 38;

// Reads the system config and returns byte 6 as the partition type, which sub_cls in
// ess_layout.cpp uses to index kPartition. On failure it logs, returns -1 and leaves *partition
// untouched.
int sys_partition(const char* fn, std::uint16_t dev, std::uint8_t* partition) {
    std::array<std::uint8_t, kSysCfgLen> sys{};
    if (olt_sys_cfg_get(dev, sys.data()) != 0) {
        log6("%s(): olt_sys_cfg_get fail,  dev:%d\n", fn, dev);
        return -1;
    }
    *partition = sys[kSysPartition];
    return 0;
}

}  // namespace

// Initialises the VLAN mode list, then the op list, then the cross list.
void ess_vlan_init() {
    ess_vlan_mode_list_init();
    ess_vlan_op_list_init();
    ess_vlan_cross_list_init();
}

// Initialises the two per-device lists used by the QoS code. ess_qos_add_device and
// ess_qos_remove_device act on these same two lists.
void ess_qos_init() {
    ess_dev_index_list_init(&ess_qos_cls_list, "ess_qos_cls");
    ess_dev_index_list_init(&ess_qos_flow_list, "ess_qos_flow");
}

// The op-list result is dropped; only the cross-list add decides the return value.
int ess_vlan_add_device(std::uint16_t dev) {
    ess_vlan_op_list_add_device(dev);
    return ess_vlan_cross_list_add_device(dev);
}

// The classification-list result is dropped; the caller sees only the flow-list add.
int ess_qos_add_device(std::uint16_t dev) {
    ess_dev_index_list_add_device(&ess_qos_cls_list, dev);
    return ess_dev_index_list_add_device(&ess_qos_flow_list, dev);
}

// Mirrors ess_vlan_add_device: only the cross-list removal decides the result.
int ess_vlan_remove_device(std::uint16_t dev) {
    ess_vlan_op_list_remove_device(dev);
    return ess_vlan_cross_list_remove_device(dev);
}

int ess_qos_remove_device(std::uint16_t dev) {
    ess_dev_index_list_remove_device(&ess_qos_cls_list, dev);
    return ess_dev_index_list_remove_device(&ess_qos_flow_list, dev);
}

// Chip defaults are written first, then the device is added to the VLAN lists and then the QoS
// lists. ess_device_init returns nothing and the VLAN add result is dropped, so the result is only
// that of the QoS flow-list add.
int ess_add_device(std::uint16_t dev) {
    ess_device_init(dev);
    ess_vlan_add_device(dev);
    return ess_qos_add_device(dev);
}

// Writes in turn the VLAN FIB entries, each PON port's virtual subscriber, port classification
// pairs, downstream rule zones, port maps and rates, and the p2p config. A failing step is logged
// and the following steps still run.
void ess_device_init(std::uint16_t dev) {
    static constexpr char fn[] = "ess_device_init";
    // VLAN FIB entries 0-3 of each type, then the uplink's.
    for (std::uint16_t id = 0; id < 4; ++id)
        for (std::uint16_t type = 0; type < 3; ++type)
            fib_write(fn, dev, id, type, [&](std::uint8_t* r) {
                // Entries 0 and 1 get 255 at offset 2 and entries 2 and 3 get 240. Byte 5 takes
                // the low bit of the id, so ids 0 and 2 get 0 and ids 1 and 3 get 1.
                rec_put16(r, 2, id < 2 ? 255 : 240);
                r[5] = id & 1;
                r[6] = 0;
                r[7] = r[8] = 1;
            });
    // Only entry 4 of type 2 is touched. Offsets 0 and 2 take 0 and 255, and byte 7 is set to 1.
    fib_write(fn, dev, 4, 2, [](std::uint8_t* r) {
        rec_put16(r, 0, 0);
        rec_put16(r, 2, 255);
        r[7] = 1;
    });

    for (std::uint16_t n = 0; n < ESS_PON_PORT_NUM; ++n) {
        const std::uint16_t sub = ess_sub_id(n, kVirtualSub);
        log0("%s(): init the sub id %d \n", fn, sub);
        std::array<std::uint8_t, kSubIngLen> rec{};
        // A failed read skips this PON port only, so a zeroed record is never written to the
        // subscriber.
        if (int rc = olt_sub_ingress_behavior_get(dev, sub, rec.data())) {
            log6("%s(): get sub ingress behavior failed,  dev:%d sub_id:%d ret:%d\n", fn, dev, sub,
                 rc);
            continue;
        }
        // Only the listed bytes are overwritten; all others keep the values read from the chip.
        for (const ByteVal& b : kVirtualSubBytes) rec[b.off] = b.value;
        // PON port n gets 4 + n here, e.g. port 0 gets 4 and port 3 gets 7.
        rec_put16(rec.data(), kVirtualSubPort, std::uint16_t(4 + n));
        if (int rc = olt_sub_ingress_behavior_set(dev, sub, -1, rec.data()))
            log6("%s(): set sub ingress behavior failed,  dev:%d sub_id:%d ret:%d\n", fn, dev, sub,
                 rc);
    }

    // Each port's general classification pairs: 32 from port x 32.
    for (std::uint16_t port = 0; port < kPortNum; ++port) {
        std::array<std::uint8_t, kPortIngLen> rec{};
        if (int rc = olt_port_ingress_behavior_get(dev, port, rec.data())) {
            log6("%s(): get port ingress behavior failed,  dev:%d port:%d ret:%d\n", fn, dev, port,
                 rc);
            continue;
        }
        // Byte 17 is the pair count and byte 18 the first pair, as the completion log shows. Port
        // 2 gets pairs 64-95 and port 7 gets 224-255.
        rec[16] = 1;
        rec[17] = 32;
        rec[18] = std::uint8_t(port * 32);
        const int rc = olt_port_ingress_behavior_set(dev, port, -1, rec.data());
        if (rc)
            log6("%s(): set port ingress behavior failed,  dev:%d port:%d ret:%d\n", fn, dev, port,
                 rc);
        else
            log0("%s():  port cls init completed,  dev:%d port:%d start:%d length:%d ret:%d\n", fn,
                 dev, port, rec[18], rec[17], rc);
    }

    // Zones 0 and 1 get the pair {2, 12}; zones 2 and 3 get {2, 8}.
    for (std::uint16_t zone = 0; zone < 4; ++zone) {
        log0("%s(): init the zone %d \n", fn, zone);
        const std::uint8_t rec[2] = {2, std::uint8_t(zone < 2 ? 12 : 8)};
        if (olt_sub_dn_rule_zone_set(dev, zone, rec) != 0)
            log6("%s(): Init the zone %d failed \n", fn, zone);
    }

    // Entries p and 8 + p both map to p, e.g. entry 10 maps to 2. The same map is given to all
    // eight ports.
    std::uint8_t identity[ESS_PORT_MAP_LEN];
    for (int p = 0; p < 8; ++p) identity[p] = identity[8 + p] = std::uint8_t(p);
    for (std::uint16_t port = 0; port < kPortNum; ++port) {
        ess_qos_port_map_set(dev, port, identity);
        ess_port_rate_ingress_set(dev, port, 0, kPortRateBurst);
        ess_port_rate_egress_set(dev, port, 0, kPortRateBurst);
    }

    // The p2p config is the last step, so returning on a failed read skips nothing else.
    std::array<std::uint8_t, kP2pLen> p2p{};
    if (int rc = olt_p2p_cfg_get(dev, p2p.data())) {
        log6("%s(): get the p2p config failed , ret = %d\n", fn, rc);
        return;
    }
    p2p[6] = p2p[7] = 1;
    if (int rc = olt_p2p_cfg_set(dev, -1, p2p.data()))
        log6("%s(): set the p2p config failed , ret = %d\n", fn, rc);
}

// Gives a new LLID its shares and defaults. M comes from ess_max_llid_num_get, which always
// returns 64. For port 1, LLID 3 the ordinal is 67, so the domain share starts at 67 x 16 = 1072
// with length 16 and the upstream classification share starts at 67 x 4 = 268 with length 4.
int ess_llid_init(std::uint16_t dev, std::uint16_t port, std::uint16_t llid) {
    static constexpr char fn[] = "ess_llid_init";
    const std::uint16_t m = ess_max_llid_num_get(dev, port);
    std::array<std::uint8_t, kLlidIngLen> rec{};
    // The port's LLID-ingress mutex is held only for the read-modify-write of this LLID's ingress
    // record. A failed read leaves the record unwritten but does not stop the later steps.
    std::unique_lock ingress(ess_llid_ingress_mutex(port));
    if (int rc = olt_llid_ingress_behavior_get(dev, port, llid, rec.data())) {
        log6("%s(): get llid ingress behavior failed,  dev:%d pon:%d llid:%d ret:%d\n", fn, dev,
             port, llid, rc);
    } else {
        std::uint16_t dstart = 0, cstart = 0;
        std::uint8_t dlen = 0, clen = 0;
        ess_llid_domain_range_get(port, llid, m, &dstart, &dlen);
        ess_llid_up_cls_range_get(port, llid, m, &cstart, &clen);
        // Writes the domain share at start 18 and length 17, and the upstream classification share
        // at start 14 and length 13.
        rec_put16(rec.data(), 18, dstart);
        rec[17] = dlen;
        rec_put16(rec.data(), 14, cstart);
        rec[13] = clen;
        if (int rc = olt_llid_ingress_behavior_set(dev, port, llid, -1, rec.data()))
            log6("%s(): set llid ingress behavior failed,  dev:%d pon:%d llid:%d                 "
                 "domain start:%d domain len:%d ret:%d\n",
                 fn, dev, port, llid, dstart, dlen, rc);
        else
            log0("%s(): init llid ingress behavior complete,  dev:%d pon:%d llid:%d                 "
                 "domain start:%d domain len:%d \n",
                 fn, dev, port, llid, dstart, dlen);
    }
    // The lock is released before the later steps, none of which writes the LLID ingress record.
    ingress.unlock();
    // Writes VLAN 0 into the last domain of the LLID's share, which is domain 15 when M is 64.
    ess_tls_vlan_table_set(dev, port, llid, 0, m);
    ess_vlan_llid_mode_set(dev, port, llid, 3, 1, 0);
    // Both classification inits read the partition type from the system config on each call, so
    // their shares follow the chip's current partition.
    ess_llid_up_cls_init(dev, port, llid, m);
    ess_llid_dn_cls_init(dev, port, llid, m);

    // The LLID's own subscriber. Its upstream rule below stores this same id at offset 20.
    const std::uint16_t sub = ess_sub_id(port, llid);
    std::array<std::uint8_t, kUpRuleLen> up{};
    if (int rc = olt_sub_up_rule_get(dev, sub, up.data())) {
        log6("%s(): get sub up rule failed, dev:%d pon:%d llid:%d sub id: %d ret:%d\n", fn, dev,
             port, llid, sub, rc);
    } else {
        // Byte 12 gets 2, and bytes 13 through 19 all get 1.
        up[12] = 2;
        up[13] = 1;
        for (std::size_t i = 14; i <= 19; ++i) up[i] = 1;
        rec_put16(up.data(), 20, sub);
        if (int rc = olt_sub_up_rule_set(dev, sub, up.data()))
            log6("%s(): set sub up rule failed, dev:%d pon:%d llid:%d sub id: %d ret:%d\n", fn, dev,
                 port, llid, sub, rc);
        else
            log0("%s(): init rsvd sub up rule completed,  dev:%d pon:%d llid:%d                 "
                 "sub_id :%d \n",
                 fn, dev, port, llid, sub);
    }
    ess_qos_mode_set(dev, port, llid, 0, 0, 0);
    // ess_llid_sla_init writes nothing and only returns dev.
    ess_llid_sla_init(dev, port, llid);
    // Returns the device number, not a status, so callers cannot see any of the failures logged
    // above.
    return dev;
}

int ess_llid_sla_init(std::uint16_t dev, std::uint16_t, std::uint16_t) { return dev; }

// Returns the chip code when the subscriber read fails, -1 when the system config read fails,
// otherwise the set result. With partition 2 the upstream pool is 2048 entries; with M 64 the
// length is 2048 / 64 / 4 = 8, so port 1 LLID 3 starts at 67 x 8 = 536.
int ess_llid_up_cls_init(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                         std::uint16_t m) {
    static constexpr char fn[] = "ess_llid_up_cls_init";
    std::array<std::uint8_t, kSubIngLen> rec{};
    const std::uint16_t sub = ess_sub_id(port, llid);
    if (int rc = olt_sub_ingress_behavior_get(dev, sub, rec.data())) {
        log6("%s(): get sub ingress behavior failed,  dev:%d pon:%d llid:%d ret:%d\n", fn, dev,
             port, llid, rc);
        return rc;
    }
    std::uint8_t partition = 0;
    if (sys_partition(fn, dev, &partition)) return -1;
    std::uint16_t start = 0;
    std::uint8_t len = 0;
    ess_subid_up_cls_range_get(partition, port, llid, m, &start, &len);
    rec_put16(rec.data(), 2, start);
    rec[4] = len;
    // OR keeps whatever other bits bytes 41 and 42 already held.
    rec[41] |= 0x0D;
    rec[42] |= 0x0D;
    std::uint8_t dhcp = 0, igmp = 0;
    dhcp_igmp(dhcp, igmp);
    // Byte 11 is 1 for any nonzero dhcp flag and byte 10 is 1 only when igmp equals 2. With no
    // receiver hook both bytes get 2.
    rec[11] = dhcp != 0 ? 1 : 2;
    rec[10] = igmp == 2 ? 1 : 2;
    rec[12] = 1;
    const int rc = olt_sub_ingress_behavior_set(dev, sub, -1, rec.data());
    if (rc)
        log6("%s(): set sub ingress behavior failed,  dev:%d pon:%d llid:%d ret:%d\n", fn, dev,
             port, llid, rc);
    else
        log0("%s():  llid up cls init completed,  dev:%d pon:%d llid:%d ret:%d\n", fn, dev, port,
             llid, rc);
    return rc;
}

// Same flow as the upstream init, but on the egress record and the downstream column. Partitions 0
// and 8 give a downstream pool of 0, so both length and start become 0.
int ess_llid_dn_cls_init(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                         std::uint16_t m) {
    static constexpr char fn[] = "ess_llid_dn_cls_init";
    std::array<std::uint8_t, kSubEgLen> rec{};
    const std::uint16_t sub = ess_sub_id(port, llid);
    if (int rc = olt_sub_egress_behavior_get(dev, sub, rec.data())) {
        log6("%s(): get sub engress behavior failed,  dev:%d pon:%d llid:%d ret:%d\n", fn, dev,
             port, llid, rc);
        return rc;
    }
    std::uint8_t partition = 0;
    if (sys_partition(fn, dev, &partition)) return -1;
    std::uint16_t start = 0;
    std::uint8_t len = 0;
    ess_subid_dn_cls_range_get(partition, port, llid, m, &start, &len);
    rec_put16(rec.data(), 4, start);
    rec[3] = len;
    const int rc = olt_sub_egress_behavior_set(dev, sub, -1, rec.data());
    if (rc)
        log6("%s(): set sub engress behavior failed,  dev:%d pon:%d llid:%d ret:%d\n", fn, dev,
             port, llid, rc);
    else
        log0("%s():  llid dn cls init completed,  dev:%d pon:%d llid:%d ret:%d\n", fn, dev, port,
             llid, rc);
    return rc;
}

// Reads the spec and rate records of PON port 0 once, edits them, and writes the result to every
// PON port. The other fields of all ports therefore become copies of port 0's. The first failing
// write returns and leaves the ports already written changed.
int ess_port_rate_init(std::uint16_t dev) {
    static constexpr char fn[] = "ess_port_rate_init";
    std::array<std::uint8_t, kTeSpecLen> spec{};
    std::array<std::uint8_t, kTeRateLen> rate{};
    if (int rc = olt_te_port_spec_get(dev, 0, spec.data())) {
        log6("%s(): get the port spec config failed , ret = %d\n", fn, rc);
        return rc;
    }
    if (int rc = olt_te_port_rate_get(dev, 0, rate.data())) {
        log6("%s(): get the port rate config failed , ret = %d\n", fn, rc);
        return rc;
    }
    std::uint8_t dhcp = 0, igmp = 0;
    dhcp_igmp(dhcp, igmp);
    // Any nonzero igmp flag selects the first value of each pair below; 0 selects the second.
    const bool on = igmp != 0;
    spec[45] = on ? 9 : 8;
    spec[13] = on ? 1 : 0;
    spec[47] = on ? 10 : 8;
    spec[15] = on ? 1 : 0;
    rec_put32(rate.data(), 116, on ? 32 : 0);
    rec_put16(rate.data(), 112, on ? 125 : 0);
    rec_put16(rate.data(), 114, on ? 10 : 0);
    rec_put32(rate.data(), 124, on ? 128 : 0);
    rec_put16(rate.data(), 120, on ? 125 : 0);
    rec_put16(rate.data(), 122, on ? 10 : 0);
    for (std::uint16_t port = 0; port < ESS_PON_PORT_NUM; ++port) {
        if (int rc = olt_te_port_spec_set(dev, port, kTeSpecMask, spec.data())) {
            log6("%s(): set the port spec failed , ret = %d\n", fn, rc);
            return rc;
        }
        if (int rc = olt_te_port_rate_set(dev, port, kTeRateMask, rate.data())) {
            log6("%s(): set the port rate failed , ret = %d\n", fn, rc);
            return rc;
        }
    }
    return 0;
}
