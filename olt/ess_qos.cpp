// QoS modes (kept only in the chip's port and subscriber ingress
// behaviours), the port 802.1p map in four of the port's general rule pairs,
// and the device's priority map tables.
#include "olt/ess_qos.h"

#include <array>
#include <cstdio>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "olt/ess_check.h"
#include "olt/ess_cls_pair.h"
#include "osal/modlog.h"

namespace {

// Ports 0-7 are accepted; the first ESS_PON_PORT_NUM of them are PON ports, where an LLID selects
// a subscriber record.
constexpr std::uint16_t kPortNum = 8;
// Byte lengths of the port and subscriber ingress behaviour records. Both mode functions use one
// buffer of the port length, which also covers the shorter subscriber record.
constexpr std::size_t kPortIngLen = 54, kSubIngLen = 52;
// Masks handed to the port and subscriber ingress behaviour set calls, together with the record
// built by ess_qos_mode_set.
constexpr std::int32_t kPortModeMask = 0x5C, kSubModeMask = 0x2E000;
// Written into the CoS marker byte by the set. The get decodes the CoS code only when this byte
// reads back as 15; otherwise it leaves *modeCos as the caller had it.
constexpr std::uint8_t kMarker = 15;

// Mode encodings: CoS code; 802.1p (x, y); DSCP (s, t).
constexpr std::uint8_t kCosCode[] = {2, 1, 3};
// Row m holds the (x, y) bytes for 802.1p mode m (0-2). The three rows differ, so the get's search
// finds at most one match, and leaves the output untouched when none matches.
constexpr std::uint8_t kDot1p[][2] = {{1, 31}, {1, 1}, {0, 31}};
// Row m holds the (s, t) bytes for DSCP mode m (0-3), which is why the set accepts modeDscp up to
// 3 but the other two modes only up to 2.
constexpr std::uint8_t kDscp[][2] = {{1, 15}, {3, 15}, {0, 15}, {1, 14}};

// Where the modes live in each record.
struct ModeBytes {
    // Byte offsets into an ingress record: a byte the set clears, the byte taking the kCosCode
    // value, and the byte taking kMarker.
    std::size_t cos_zero, cos_code, cos_marker;
    std::size_t dot1p_zero, dot1p_x, dot1p_y;
    std::size_t dscp_zero, dscp_s, dscp_t;
};
// Offsets in the port record; for example, the CoS code goes to byte 5 and its marker to byte 4.
constexpr ModeBytes kPortBytes{3, 5, 4, 9, 13, 12, 6, 8, 7};
// Offsets in the subscriber record, all below its 52-byte length.
constexpr ModeBytes kSubBytes{22, 23, 24, 28, 31, 32, 25, 26, 27};

// Logs a failed chip request with the id's label and value, then returns rc unchanged so callers
// can write return logged(...).
int logged(int rc, const char* fn, const char* what, std::uint16_t dev, const char* key, int id) {
    cs_log_msg(6, CS_MOD_ESS, "%s(): %s failed,  dev:%d %s:%d ret:%d\n", fn, what, dev, key, id,
               rc);
    return rc;
}

// llid is in and out: after port 0-7 and the LLID pass their checks, any port at or above
// ESS_PON_PORT_NUM gets llid forced to ESS_LLID_ALL. For example, port 5 with llid 3 is handled at
// port level.
int check_port_llid(const char* fn, std::uint16_t port, std::uint16_t& llid) {
    if (port >= kPortNum) return ess_bad_range(fn, "port", port, 0, kPortNum - 1);
    if (!ess_llid_ok(llid)) return ess_bad_llid(fn, "llid", llid);
    if (port >= ESS_PON_PORT_NUM) llid = ESS_LLID_ALL;
    return 0;
}

// The general pair of priorities 2i and 2i + 1 of a port's 802.1p map.
std::uint32_t map_pair(std::uint16_t port, int i) { return std::uint8_t(32 * port + 26 + i); }

// One of the device's priority tables, read and written in blocks.
struct MapTable {
    const char* name;  // in "Get qos %s failed"
    // Bytes per entry in the block buffer: entry i's bytes 0 and 1 sit at entry * i and entry * i
    // + 1. For example, DSCP entry 3 uses bytes 24 and 25.
    std::uint32_t entry;
    bool keyed;        // a leading key word 0
    // Only the pointer pair that matches keyed is filled in each table below; get and set never
    // call the null pair.
    std::int32_t (*get3)(std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t, void*);
    std::int32_t (*set3)(std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t, const void*);
    std::int32_t (*get2)(std::uint16_t, std::uint32_t, std::uint32_t, void*);
    std::int32_t (*set2)(std::uint16_t, std::uint32_t, std::uint32_t, const void*);

    // Returns the chip call's result, 0 on success; a keyed table gets the leading key argument 0.
    int get(std::uint16_t dev, std::uint32_t first, std::uint32_t n, std::uint8_t* out) const {
        return keyed ? get3(dev, 0, first, n, out) : get2(dev, first, n, out);
    }
    int set(std::uint16_t dev, std::uint32_t first, std::uint32_t n, const std::uint8_t* in) const {
        return keyed ? set3(dev, 0, first, n, in) : set2(dev, first, n, in);
    }
};
// 4-byte entries, read and written as one block of 8, so priority p's bytes are at 4 * p and 4 * p
// + 1.
constexpr MapTable k8021p{"8021p", 4, true, olt_qos_8021p_get, olt_qos_8021p_set, nullptr, nullptr};
// 8-byte entries handled in blocks of 8, so each block is 64 bytes.
constexpr MapTable kDscpTab{"dscp", 8, true, olt_qos_dscp_get, olt_qos_dscp_set, nullptr, nullptr};
constexpr MapTable kDscpRemark{"dscp te remark", 4, false, nullptr, nullptr,
                               olt_qos_dscp_te_remark_get, olt_qos_dscp_te_remark_set};
// 8-byte entries handled in blocks of 32; 32 x 8 = 256 bytes is the largest block and sets the
// size of the map functions' buffer.
constexpr MapTable kTc{"tc", 8, true, olt_qos_tc_get, olt_qos_tc_set, nullptr, nullptr};
constexpr MapTable kTcRemark{"tc te remark", 4, false, nullptr, nullptr,
                             olt_qos_tc_te_remark_get, olt_qos_tc_te_remark_set};

// A block of a table: its entries' bytes 0 and 1 from or into two arrays.
struct Block {
    // Refers to one of the constexpr tables above; a Block exists only for one callback call
    // inside for_blocks.
    const MapTable& t;
    std::uint32_t first, n;
    // Up-direction array for bytes 0 and down-direction array for bytes 1, already offset to the
    // block's first entry.
    std::uint8_t* a;
    std::uint8_t* b;
};

// Logs the operation ("Get" or "Set") with the table's name and returns rc unchanged.
int map_fail(int rc, const char* fn, const char* op, const MapTable& t, std::uint16_t dev) {
    cs_log_msg(6, CS_MOD_ESS, "%s(): %s qos %s failed,  dev:%d ret:%d\n", fn, op, t.name, dev, rc);
    return rc;
}

// buf must hold k.n * k.t.entry bytes; at most that is 32 x 8 = 256.
int block_get(const char* fn, std::uint16_t dev, const Block& k, std::uint8_t* buf) {
    if (int rc = k.t.get(dev, k.first, k.n, buf)) return map_fail(rc, fn, "Get", k.t, dev);
    return 0;
}

// The blocks of ess_qos_map_set and _get in their order (the 802.1p table
// is handled entry by entry by the set).
template <class F>
int for_blocks(EssQosMapCfg& c, F f) {
    // Eight DSCP blocks of 8 entries. Each block of the DSCP table is followed by the same range
    // of the remark table, and the first non-zero result stops the walk.
    for (std::uint32_t d = 0; d < 64; d += 8) {
        if (int rc = f(Block{kDscpTab, d, 8, c.up_dscp + d, c.dn_dscp + d})) return rc;
        if (int rc = f(Block{kDscpRemark, d, 8, c.up_dscp_remark + d, c.dn_dscp_remark + d}))
            return rc;
    }
    // Eight traffic-class blocks of 32 entries, again alternating the table and its remark table.
    for (std::uint32_t t = 0; t < 256; t += 32) {
        if (int rc = f(Block{kTc, t, 32, c.up_tc + t, c.dn_tc + t})) return rc;
        if (int rc = f(Block{kTcRemark, t, 32, c.up_tc_remark + t, c.dn_tc_remark + t}))
            return rc;
    }
    return 0;
}

}  // namespace

// Builds a zeroed record holding only the three modes and writes it as a whole. Bad arguments are
// rejected before any chip request is made.
int ess_qos_mode_set(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                     std::uint16_t modeCos, std::uint16_t mode8021p, std::uint16_t modeDscp) {
    static constexpr char fn[] = "ess_qos_mode_set";
    // This may turn llid into ESS_LLID_ALL for an uplink port, which then selects the port-level
    // path below.
    if (int rc = check_port_llid(fn, port, llid)) return rc;
    if (modeCos > 2) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): wrong cos mode :%d valid range(0 - %d)\n", fn, modeCos, 2);
        return ESS_BAD_ARG;
    }
    if (mode8021p > 2) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): wrong 8021p mode :%d valid range(0 - %d)\n", fn,
                   mode8021p, 2);
        return ESS_BAD_ARG;
    }
    if (modeDscp > 3) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): wrong dscp mode :%d valid range(0 - %d)\n", fn, modeDscp,
                   3);
        return ESS_BAD_ARG;
    }
    const bool port_level = llid == ESS_LLID_ALL;
    const ModeBytes& b = port_level ? kPortBytes : kSubBytes;
    std::array<std::uint8_t, kPortIngLen> rec{};
    rec[b.cos_zero] = 0;
    // Example: modeCos 1 writes code 1, mode8021p 2 writes (0, 31), and modeDscp 3 writes (1, 14).
    // Each goes to its offset in the chosen record.
    rec[b.cos_code] = kCosCode[modeCos];
    rec[b.cos_marker] = kMarker;
    rec[b.dot1p_zero] = 0;
    rec[b.dot1p_x] = kDot1p[mode8021p][0];
    rec[b.dot1p_y] = kDot1p[mode8021p][1];
    rec[b.dscp_zero] = 0;
    rec[b.dscp_s] = kDscp[modeDscp][0];
    rec[b.dscp_t] = kDscp[modeDscp][1];
    if (port_level) {
        if (int rc = olt_port_ingress_behavior_set(dev, port, kPortModeMask, rec.data()))
            return logged(rc, fn, "Set port ingress behavior", dev, "port", port);
        return 0;
    }
    // The subscriber record is addressed by the id ess_sub_id derives from the port and LLID.
    const std::uint16_t sub = ess_sub_id(port, llid);
    if (int rc = olt_sub_ingress_behavior_set(dev, sub, kSubModeMask, rec.data()))
        return logged(rc, fn, "Set sub ingress behavior", dev, "sub_id", sub);
    return 0;
}

int ess_qos_mode_get(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                     std::uint16_t* modeCos, std::uint16_t* mode8021p, std::uint16_t* modeDscp) {
    static constexpr char fn[] = "ess_qos_mode_get";
    if (int rc = check_port_llid(fn, port, llid)) return rc;
    // Null outputs are checked only after the port and LLID pass their checks.
    if (!modeCos || !mode8021p || !modeDscp) return ess_assert_fail(fn, __LINE__);
    const bool port_level = llid == ESS_LLID_ALL;
    const ModeBytes& b = port_level ? kPortBytes : kSubBytes;
    std::array<std::uint8_t, kPortIngLen> rec{};
    if (port_level) {
        if (int rc = olt_port_ingress_behavior_get(dev, port, rec.data()))
            return logged(rc, fn, "Get port ingress behavior", dev, "port", port);
    } else if (int rc = olt_sub_ingress_behavior_get(dev, ess_sub_id(port, llid), rec.data())) {
        return logged(rc, fn, "Get sub ingress behavior", dev, "sub_id", ess_sub_id(port, llid));
    }
    // An unknown CoS code under a valid marker fails with ESS_FULL, even though the record read
    // succeeded.
    if (rec[b.cos_marker] == kMarker) {
        int m = -1;
        for (int i = 0; i < 3; ++i)
            if (kCosCode[i] == rec[b.cos_code]) m = i;
        if (m < 0) {
            cs_log_msg(6, CS_MOD_ESS, "%s(): wrong cos mode:%d \n", fn, rec[b.cos_code]);
            return ESS_FULL;
        }
        *modeCos = std::uint16_t(m);
    }
    // With no matching (x, y) pair, *mode8021p keeps the caller's value; the DSCP search below
    // behaves the same way.
    for (int i = 0; i < 3; ++i)
        if (rec[b.dot1p_x] == kDot1p[i][0] && rec[b.dot1p_y] == kDot1p[i][1])
            *mode8021p = std::uint16_t(i);
    for (int i = 0; i < 4; ++i)
        if (rec[b.dscp_s] == kDscp[i][0] && rec[b.dscp_t] == kDscp[i][1])
            *modeDscp = std::uint16_t(i);
    return 0;
}

// map needs ESS_PORT_MAP_LEN (16) entries: 0-7 are the 802.1p remarks, and 8-15 are the queues.
// Each of the four rule pairs is read, changed and written back.
int ess_qos_port_map_set(std::uint16_t dev, std::uint16_t port, const std::uint8_t* map) {
    static constexpr char fn[] = "ess_qos_port_map_set";
    if (!map) return ess_assert_fail(fn, __LINE__);
    if (port >= kPortNum) return ess_bad_range(fn, "port", port, 0, kPortNum - 1);
    for (int i = 0; i < 4; ++i) {
        // Example: port 1, i 2 gives 32 + 26 + 2 = 60. The largest id is 253 (port 7, i 3), so the
        // byte truncation never wraps.
        const std::uint32_t id = map_pair(port, i);
        cls::Pair p;
        // Reading the pair first keeps every field that is not set below.
        if (int rc = olt_cls_g_rule_get(dev, id, p.data())) {
            cs_log_msg(6, CS_MOD_ESS,
                       "%s(): Get port classification rule failed,  dev:%d port:%d id:%d ret:%d\n",
                       fn, dev, port, int(id), rc);
            return rc;
        }
        p.set(cls::kHeadValid, 1);
        p.set(cls::kHeadType, 1);
        p.set(cls::kHeadByte2, 0);
        for (unsigned h = 0; h < 2; ++h) {
            // Half h of pair i serves one priority; for example, i 2, h 1 serves priority 5, using
            // map[5] as its remark and map[13] as its queue.
            const int pri = 2 * i + int(h);
            p.set(cls::kState, cls::STATE_L2, h);
            p.set(cls::kMatchByte1, 0, h);
            p.set(cls::kPrecedence, 1, h);
            p.set(cls::kMask, 0x08, h);
            p.set(cls::kDot1pSel, 1, h);
            // The high and low bounds are equal, so each half matches exactly one priority.
            p.set(cls::kDot1pHigh, std::uint32_t(pri), h);
            p.set(cls::kDot1pLow, std::uint32_t(pri), h);
            p.set(cls::kDot1pRemark, map[pri], h);
            p.set(cls::kCos, map[8 + pri], h);
            p.set(cls::kDot1pRemarkOn, 1, h);
            p.set(cls::kCosOn, 1, h);
            p.set(cls::kPermit, 1, h);
            p.set(cls::kActByte23, 3, h);
            p.set(cls::kActByte24, 1, h);
            p.set(cls::kActByte25, 0, h);
        }
        // A failure returns at once; pairs already written stay written.
        if (int rc = olt_cls_g_rule_set(dev, id, -1, p.data())) {
            cs_log_msg(6, CS_MOD_ESS,
                       "%s(): Set port classification rule failed,  dev:%d port:%d id:%d ret:%d\n",
                       fn, dev, port, int(id), rc);
            return rc;
        }
    }
    return 0;
}

int ess_qos_port_map_get(std::uint16_t dev, std::uint16_t port, std::uint8_t* map) {
    static constexpr char fn[] = "ess_qos_port_map_get";
    if (!map) return ess_assert_fail(fn, __LINE__);
    if (port >= kPortNum) return ess_bad_range(fn, "port", port, 0, kPortNum - 1);
    int result = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t id = map_pair(port, i);
        cls::Pair p;
        if (int rc = olt_cls_g_rule_get(dev, id, p.data())) {
            cs_log_msg(6, CS_MOD_ESS,
                       "%s(): Get port classification rule failed,  dev:%d port:%d id:%d ret:%d\n",
                       fn, dev, port, int(id), rc);
            return rc;
        }
        for (unsigned h = 0; h < 2; ++h) {
            const int pri = 2 * i + int(h);
            // The head-valid flag belongs to the whole pair. When it is not 1, both priorities
            // keep the caller's map bytes, and ESS_NOT_FOUND is kept while the remaining pairs are
            // still read.
            if (p.get(cls::kHeadValid) == 1) {
                map[pri] = std::uint8_t(p.get(cls::kDot1pRemark, h));
                map[8 + pri] = std::uint8_t(p.get(cls::kCos, h));
            } else {
                cs_log_msg(6, CS_MOD_ESS,
                           "%s(): Get port classification rule not found,  dev:%d port:%d id:%d ret:%d\n",
                           fn, dev, port, int(id), ESS_NOT_FOUND);
                result = ESS_NOT_FOUND;
            }
        }
    }
    return result;
}

int ess_qos_map_set(std::uint16_t dev, const EssQosMapCfg* cfg) {
    static constexpr char fn[] = "ess_qos_map_set";
    if (!cfg) return ess_assert_fail(fn, __LINE__);
    struct Queues {
        const char* up;
        const char* dn;
        const std::uint8_t* a;
        const std::uint8_t* b;
        int n;
    };
    // Every queue value must be 0-8, and the first bad one is rejected before any chip write. The
    // remark arrays are not range-checked here.
    const Queues queues[] = {{"cfg->up_8021p[i]", "cfg->dn_8021p[i]", cfg->up_8021p, cfg->dn_8021p, 8},
                             {"cfg->up_dscp[i]", "cfg->dn_dscp[i]", cfg->up_dscp, cfg->dn_dscp, 64},
                             {"cfg->up_tc[i]", "cfg->dn_tc[i]", cfg->up_tc, cfg->dn_tc, 256}};
    for (const Queues& q : queues)
        for (int i = 0; i < q.n; ++i) {
            if (q.a[i] > 8) return ess_bad_range(fn, q.up, q.a[i], 0, 8);
            if (q.b[i] > 8) return ess_bad_range(fn, q.dn, q.b[i], 0, 8);
        }
    // Sized for the largest block: 32 traffic-class entries of 8 bytes each.
    std::array<std::uint8_t, 8 * 32> buf{};
    // For each priority, the whole 8-entry 802.1p table is re-read, entry pri is patched and the
    // table is written back. For example, priority 3 changes bytes 12 and 13.
    for (int pri = 0; pri < 8; ++pri) {
        if (int rc = k8021p.get(dev, 0, 8, buf.data())) return map_fail(rc, fn, "Get", k8021p, dev);
        buf[4 * pri] = cfg->up_8021p[pri];
        buf[4 * pri + 1] = cfg->dn_8021p[pri];
        if (int rc = k8021p.set(dev, 0, 8, buf.data())) return map_fail(rc, fn, "Set", k8021p, dev);
    }
    // for_blocks takes a non-const config because Block holds writable pointers; the set only
    // reads through them, so it works on a copy.
    EssQosMapCfg c = *cfg;
    // Each block is read, then bytes 0 and 1 of every entry are replaced, then it is written back.
    // For example, the DSCP block at d 8 puts up_dscp[8 + i] into buf[8 * i].
    return for_blocks(c, [&](const Block& k) {
        if (int rc = block_get(fn, dev, k, buf.data())) return rc;
        for (std::uint32_t i = 0; i < k.n; ++i) {
            buf[k.t.entry * i] = k.a[i];
            buf[k.t.entry * i + 1] = k.b[i];
        }
        if (int rc = k.t.set(dev, k.first, k.n, buf.data())) return map_fail(rc, fn, "Set", k.t, dev);
        return 0;
    });
}

int ess_qos_map_get(std::uint16_t dev, EssQosMapCfg* out) {
    static constexpr char fn[] = "ess_qos_map_get";
    if (!out) return ess_assert_fail(fn, __LINE__);
    std::array<std::uint8_t, 8 * 32> buf{};
    // The 802.1p table is read once here, unlike the set's per-priority round trips.
    if (int rc = k8021p.get(dev, 0, 8, buf.data())) return map_fail(rc, fn, "Get", k8021p, dev);
    for (int pri = 0; pri < 8; ++pri) {
        out->up_8021p[pri] = buf[4 * pri];
        out->dn_8021p[pri] = buf[4 * pri + 1];
    }
    // Blocks are copied straight into *out, so a failure part-way leaves earlier arrays filled.
    return for_blocks(*out, [&](const Block& k) {
        if (int rc = block_get(fn, dev, k, buf.data())) return rc;
        for (std::uint32_t i = 0; i < k.n; ++i) {
            k.a[i] = buf[k.t.entry * i];
            k.b[i] = buf[k.t.entry * i + 1];
        }
        return 0;
    });
}

int ess_qos_map_default_set(std::uint16_t dev) {
    EssQosMapCfg c{};
    // Each array is filled in full: priorities map to themselves, DSCP v to queue v / 8 (46 gives
    // 5), and traffic class v to v / 32 (200 gives 6). Every remark maps to its own value.
    for (int i = 0; i < 8; ++i) c.up_8021p[i] = c.dn_8021p[i] = std::uint8_t(i);
    for (int i = 0; i < 64; ++i) {
        c.up_dscp[i] = c.dn_dscp[i] = std::uint8_t(i / 8);
        c.up_dscp_remark[i] = c.dn_dscp_remark[i] = std::uint8_t(i);
    }
    for (int i = 0; i < 256; ++i) {
        c.up_tc[i] = c.dn_tc[i] = std::uint8_t(i / 32);
        c.up_tc_remark[i] = c.dn_tc_remark[i] = std::uint8_t(i);
    }
    return ess_qos_map_set(dev, &c);
}
