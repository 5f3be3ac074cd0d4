// Per-LLID shares of the chip's tables, ether-type ids, TLS VLAN entries.
#include "olt/ess_layout.h"

#include <array>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "olt/ess_check.h"
#include "osal/modlog.h"

namespace {

// Largest M that share, rule_ids and sub_cls accept. A larger one goes to the assertion line and
// leaves the outputs as they were.
constexpr std::uint16_t kLlidNumMax = 128;

// Share lengths for M up to 32, 64 and 128.
struct ShareLen {
    std::uint16_t upTo32, upTo64, upTo128;
    // Picks the length by the smallest bound M fits under: M 64 takes upTo64 and M 100 takes
    // upTo128. M 0 takes upTo32.
    constexpr std::uint16_t of(std::uint16_t m) const {
        return m <= 32 ? upTo32 : m <= 64 ? upTo64 : upTo128;
    }
};
constexpr ShareLen kDomain{32, 16, 8};
constexpr ShareLen kUpCls{8, 4, 2};
constexpr ShareLen kVlanOp{32, 16, 8};
constexpr ShareLen kVlanCross{7, 3, 1};

// Subscriber classification entries (upstream, downstream) by partition type.
constexpr std::uint16_t kPartition[][2] = {{4096, 0},    {3072, 1024}, {2048, 2048},
                                           {1024, 3072}, {0, 4096},    {0, 3072},
                                           {1024, 2048}, {2048, 1024}, {3072, 0}};

// The LLID's position on the chip, e.g. port 1, LLID 3 with M 64 gives 67.
std::uint32_t ordinal(std::uint16_t port, std::uint16_t llid, std::uint16_t m) {
    return std::uint32_t(port) * m + llid;
}

// The share starts at ordinal x length. For a domain share with M 32 the length is 32, so port 0
// LLID 5 starts at 160. The start is cast to the caller's Start type.
template <class Start, class Len>
void share(const char* fn, int line, const ShareLen& len, std::uint16_t port, std::uint16_t llid,
           std::uint16_t m, Start* start, Len* length) {
    if (m > kLlidNumMax || !start || !length) {
        ess_assert_fail(fn, line);
        return;
    }
    const std::uint16_t n = len.of(m);
    *start = Start(ordinal(port, llid, m) * n);
    *length = Len(n);
}

// Rule ids run from ordinal x n to that plus n - 1. For VLAN op rules with M 64, port 1 LLID 3
// gets 1072-1087. For cross rules with M 32 (n 7), ordinal 2 gets 14-20.
void rule_ids(const char* fn, int line, const ShareLen& len, std::uint16_t port,
              std::uint16_t llid, std::uint16_t m, std::uint32_t* first, std::uint32_t* last) {
    if (m > kLlidNumMax || !first || !last) {
        ess_assert_fail(fn, line);
        return;
    }
    const std::uint16_t n = len.of(m);
    *first = ordinal(port, llid, m) * n;
    *last = *first + n - 1;
}

// Unlike share, this also rejects ports at or past ESS_PON_PORT_NUM. M 0 returns an empty share
// instead of dividing by zero.
void sub_cls(const char* fn, int line, int dir, std::uint8_t partition, std::uint16_t port,
             std::uint16_t llid, std::uint16_t m, std::uint16_t* start, std::uint8_t* length) {
    if (port >= ESS_PON_PORT_NUM || m > kLlidNumMax || !start || !length) {
        ess_assert_fail(fn, line);
        return;
    }
    if (m == 0) {
        *start = 0;
        *length = 0;
        return;
    }
    // A partition type past the table gives a pool of 0 and so length 0. Partition 1 upstream is
    // 3072; with M 64 the length is 3072 / 64 / 4 = 12, so port 0 LLID 2 starts at 24.
    const std::uint32_t total = partition < std::size(kPartition) ? kPartition[partition][dir] : 0;
    *length = std::uint8_t(total / m / 4);
    *start = std::uint16_t(ordinal(port, llid, m) * *length);
}

// The classification configuration: 31 ether types at the start.
constexpr std::size_t kClsCfgLen = 64, kEtherTypes = 31;
constexpr std::int32_t kClsCfgMaskEtherTypes = 1;

// PON VLAN-mode table entry: 8-byte head, 26-byte body.
constexpr std::size_t kMdHeadLen = 8, kMdBodyLen = 26;

}  // namespace

// Both arguments are ignored; every device and port gets ESS_LLID_PER_PORT.
std::uint16_t ess_max_llid_num_get(std::uint16_t, std::uint16_t) { return ESS_LLID_PER_PORT; }

void ess_cls_length_per_llid(std::uint16_t m, std::uint16_t* length) {
    // A null pointer returns silently here, while the range getters go to the assertion line.
    if (!length) return;
    if (m == 32) *length = 64;
    else if (m == 64) *length = 32;
    else if (m == 128) *length = 16;
}

void ess_llid_domain_range_get(std::uint16_t port, std::uint16_t llid, std::uint16_t m,
                               std::uint16_t* start, std::uint8_t* length) {
    share("ess_llid_domain_range_get", __LINE__, kDomain, port, llid, m, start, length);
}

void ess_llid_up_cls_range_get(std::uint16_t port, std::uint16_t llid, std::uint16_t m,
                               std::uint16_t* start, std::uint8_t* length) {
    share("ess_llid_up_cls_range_get", __LINE__, kUpCls, port, llid, m, start, length);
}

void ess_subid_up_cls_range_get(std::uint8_t partition, std::uint16_t port, std::uint16_t llid,
                                std::uint16_t m, std::uint16_t* start, std::uint8_t* length) {
    sub_cls("ess_subid_up_cls_range_get", __LINE__, 0, partition, port, llid, m, start, length);
}

void ess_subid_dn_cls_range_get(std::uint8_t partition, std::uint16_t port, std::uint16_t llid,
                                std::uint16_t m, std::uint16_t* start, std::uint8_t* length) {
    sub_cls("ess_subid_dn_cls_range_get", __LINE__, 1, partition, port, llid, m, start, length);
}

void ess_vlan_up_rule_id_range_get(std::uint16_t port, std::uint16_t llid, std::uint16_t m,
                                   std::uint32_t* first, std::uint32_t* last) {
    rule_ids("ess_vlan_up_rule_id_range_get", __LINE__, kVlanOp, port, llid, m, first, last);
}

void ess_vlan_cross_rule_id_range_get(std::uint16_t port, std::uint16_t llid, std::uint16_t m,
                                      std::uint32_t* first, std::uint32_t* last) {
    rule_ids("ess_vlan_cross_rule_id_range_get", __LINE__, kVlanCross, port, llid, m, first,
             last);
}

// The whole table is scanned before anything is taken, so an existing match wins over an earlier
// free slot. Only the lowest empty slot is taken. An etherType of 0 matches the first empty slot
// and returns its id without any write.
std::uint8_t ess_ether_type_id_get(std::uint16_t dev, std::uint16_t etherType) {
    static constexpr char fn[] = "ess_ether_type_id_get";
    std::array<std::uint8_t, kClsCfgLen> cfg{};
    if (int rc = olt_cls_cfg_get(dev, cfg.data())) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): get cls_cfg failed, ret = %d \n", fn, rc);
        return ESS_ETHER_TYPE_NONE;
    }
    int free_id = -1;
    for (std::size_t i = 0; i < kEtherTypes; ++i) {
        // Slot i is the 16-bit value at byte 2i, e.g. slot 3 sits at bytes 6-7.
        const std::uint16_t t = rec_get16(cfg.data(), 2 * i);
        if (t == etherType) return std::uint8_t(i);
        if (t == 0 && free_id < 0) free_id = int(i);
    }
    if (free_id < 0) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): all ether_type taked, no available\n", fn);
        return ESS_ETHER_TYPE_NONE;
    }
    // The new id is returned only after the chip accepts the write; a failed set returns 31 and
    // the slot stays free on the chip.
    rec_put16(cfg.data(), 2 * std::size_t(free_id), etherType);
    if (int rc = olt_cls_cfg_set(dev, kClsCfgMaskEtherTypes, cfg.data())) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): set cls_cfg ether type failed, ret = %d \n", fn, rc);
        return ESS_ETHER_TYPE_NONE;
    }
    return std::uint8_t(free_id);
}

int ess_tls_vlan_table_set(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                           std::uint16_t vlan, std::uint16_t m) {
    static constexpr char fn[] = "ess_tls_vlan_table_set";
    std::uint16_t start = 0;
    std::uint8_t len = 0;
    ess_llid_domain_range_get(port, llid, m, &start, &len);
    // The last domain of the LLID's share: length 16 gives domain 15. A length of 0, left when the
    // range getter rejects M, gives domain 0.
    const std::uint32_t domain = len ? len - 1u : 0u;
    std::array<std::uint8_t, kMdHeadLen> head{};
    std::array<std::uint8_t, kMdBodyLen> body{};
    if (int rc = olt_vlan_pon_md_table_get(dev, port, llid, domain, head.data(), body.data())) {
        cs_log_msg(6, CS_MOD_ESS,
                   "%s(): get pon md table failed, dev:%d pon:%d llid:%d domain id: %d ret:%d\n",
                   fn, dev, port, llid, int(domain), rc);
        return rc;
    }
    // The head carries the range 0 to 4095 at offsets 4 and 6. The body gets the caller's VLAN at
    // offset 14.
    head[0] = 1;
    rec_put16(head.data(), 4, 0);
    rec_put16(head.data(), 6, 4095);
    body[0] = 0;
    body[1] = 1;
    body[3] = 3;
    rec_put16(body.data(), 4, 2);
    body[9] = body[11] = body[13] = 1;
    rec_put16(body.data(), 14, vlan);
    if (int rc = olt_vlan_pon_md_table_set(dev, port, llid, domain, -1, head.data(), body.data())) {
        cs_log_msg(6, CS_MOD_ESS,
                   "%s(): set pon md table failed, dev:%d pon:%d llid:%d domain id: %d ret:%d\n",
                   fn, dev, port, llid, int(domain), rc);
        return rc;
    }
    cs_log_msg(0, CS_MOD_ESS,
               "%s(): init rsvd vlan tbale,  dev:%d pon:%d llid:%d                 domain :%d \n",
               fn, dev, port, llid, int(domain));
    return 0;
}
