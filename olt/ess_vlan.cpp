// VLAN settings in the chip: LLID VLAN modes, VLAN ranges in the PON
// VLAN-mode table, NNI VLAN types.
#include "olt/ess_vlan.h"

#include <array>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "olt/ess_check.h"
#include "olt/ess_layout.h"
#include "osal/modlog.h"

namespace {

// Highest VLAN id accepted. PVIDs, range ends and NNI VIDs must each lie in 1..kVlanMax.
constexpr std::uint16_t kVlanMax = 4094;
// Byte sizes of the subscriber and LLID ingress records that the chip reads and writes.
constexpr std::size_t kSubIngLen = 52, kLlidIngLen = 24;
// Byte offsets: the 16-bit PVID sits at 50 in the subscriber record and at 10 in the LLID record.
// The mode flag byte sits at 4 in the LLID record.
constexpr std::size_t kSubPvid = 50, kLlidPvid = 10, kLlidVlanFlag = 4;

// Subscriber bytes 34, 35, 36 by mode; mode 3 also clears 41, 42 and 45.
constexpr std::uint8_t kModeBytes[4][3] = {{1, 0, 0}, {0, 0, 0}, {0, 1, 1}, {0, 0, 0}};

// Byte sizes of the PON VLAN-mode table head and body, and of an NNI VLAN table record.
constexpr std::size_t kMdHeadLen = 8, kMdBodyLen = 26, kNniLen = 26;
// The same key word is passed to both the get and the set of the NNI table.
constexpr std::uint16_t kNniKeyWord = 1;

// NNI table type bytes 6-11 by type; -1 keeps the byte as read.
constexpr std::int8_t kNniType[5][6] = {{0, -1, -1, 0, -1, -1},
                                        {0, -1, -1, 1, 0, 2},
                                        {0, -1, -1, 1, 1, 3},
                                        {1, 1, 3, 1, 1, 2},
                                        {1, 1, 3, 0, -1, -1}};

// "... domain Id :%d", then 17 blanks and "ret = %d \n".
int md_failed(const char* fn, const char* what, std::uint16_t port, std::uint16_t llid,
              std::uint32_t domain, int rc) {
    // Logs the failure and always gives -1, whatever rc was. The invalid-entry case in
    // ess_vlan_llid_range_get passes rc 0 and still gets -1.
    cs_log_msg(6, CS_MOD_ESS_VLAN,
               "%s(): %s, pon:%d llid:%d, domain Id :%d                 ret = %d \n", fn, what,
               port, llid, int(domain), rc);
    return -1;
}

// Gives 0 when both values are in range. Otherwise it gives the nonzero result of the range or
// LLID check helper, which callers pass straight back.
int check_pon_llid(const char* fn, std::uint16_t port, std::uint16_t llid) {
    if (port >= ESS_PON_PORT_NUM) return ess_bad_range(fn, "pon", port, 0, 3);
    if (!ess_llid_ok(llid)) return ess_bad_llid(fn, "llid", llid);
    return 0;
}

}  // namespace

// One mutex per PON port, built once as a function-local static. The modulo maps an out-of-range
// port onto an existing mutex: with four ports, port 5 would share mutex 1.
std::mutex& ess_llid_ingress_mutex(std::uint16_t port) {
    static std::mutex m[ESS_PON_PORT_NUM];
    return m[port % ESS_PON_PORT_NUM];
}

// Checks port, LLID, PVID (1-4094) and mode (0-3), then changes this LLID's subscriber and LLID
// ingress records on the chip and writes them back, subscriber record first. Any chip failure
// returns that code before the host VLAN mode list is touched, so the list keeps its earlier
// values. If the LLID write fails, the subscriber record has already been written.
int ess_vlan_llid_mode_set(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                           std::uint16_t mode, std::uint16_t pvid, std::uint16_t flag) {
    static constexpr char fn[] = "ess_vlan_llid_mode_set";
    if (int rc = check_pon_llid(fn, port, llid)) return rc;
    if (pvid < 1 || pvid > kVlanMax) return ess_bad_range(fn, "pvid", pvid, 1, kVlanMax);
    if (mode > 3) {
        cs_log_msg(6, CS_MOD_ESS_VLAN, "%s(): wrong vlan mode:%d \n", fn, mode);
        return -1;
    }
    // The subscriber id is derived from the port and LLID, so both records below describe the same
    // LLID.
    const std::uint16_t sub = ess_sub_id(port, llid);
    std::array<std::uint8_t, kSubIngLen> s{};
    std::array<std::uint8_t, kLlidIngLen> l{};
    // Taken before the reads because every write below starts from the bytes just read. Another
    // writer on this port between read and write would have its change overwritten.
    std::unique_lock ingress(ess_llid_ingress_mutex(port));
    if (int rc = olt_sub_ingress_behavior_get(dev, sub, s.data())) {
        cs_log_msg(6, CS_MOD_ESS_VLAN,
                   "%s(): get sub ingress behavior failed,  dev:%d pon:%d llid:%d sub id:%d ret:%d\n",
                   fn, dev, port, llid, sub, rc);
        return rc;
    }
    if (int rc = olt_llid_ingress_behavior_get(dev, port, llid, l.data())) {
        cs_log_msg(6, CS_MOD_ESS_VLAN,
                   "%s(): get llid ingress behavior failed,  dev:%d pon:%d llid:%d ret:%d\n", fn,
                   dev, port, llid, rc);
        return rc;
    }
    // These subscriber bytes are set the same way for every mode; mode 3 clears 41, 42 and 45
    // again below.
    rec_put16(s.data(), kSubPvid, pvid);
    s[41] = 15;
    s[42] = 15;
    s[43] = 0;
    s[44] = 0;
    s[45] = 1;
    s[46] = 0;
    rec_put16(l.data(), kLlidPvid, pvid);
    // Bytes 34-36 come from kModeBytes. Mode 0 gives 1,0,0; mode 2 gives 0,1,1; modes 1 and 3 give
    // 0,0,0.
    s[34] = kModeBytes[mode][0];
    s[35] = kModeBytes[mode][1];
    s[36] = kModeBytes[mode][2];
    // Modes 0 and 1 store 1 only when flag is 0 (mode 1 with flag 5 stores 0). Mode 2 always
    // stores 1, and mode 3 always stores 0.
    l[kLlidVlanFlag] = mode < 2 ? (flag == 0 ? 1 : 0) : mode == 2 ? 1 : 0;
    // Must follow the fixed writes above, or their 15, 15 and 1 would overwrite the mode-3 clear.
    if (mode == 3) s[41] = s[42] = s[45] = 0;
    if (int rc = olt_sub_ingress_behavior_set(dev, sub, -1, s.data())) {
        cs_log_msg(6, CS_MOD_ESS_VLAN,
                   "%s(): set sub ingress behavior failed,  dev:%d pon:%d llid:%d sub id:%d ret:%d\n",
                   fn, dev, port, llid, sub, rc);
        return rc;
    }
    if (int rc = olt_llid_ingress_behavior_set(dev, port, llid, -1, l.data())) {
        cs_log_msg(6, CS_MOD_ESS_VLAN,
                   "%s(): set llid ingress behavior failed,  dev:%d pon:%d llid:%d ret:%d\n", fn,
                   dev, port, llid, rc);
        return rc;
    }
    // Released before the TLS table write and the host list update, so neither runs under this
    // port's ingress mutex.
    ingress.unlock();
    ess_tls_vlan_table_set(dev, port, llid, pvid, ess_max_llid_num_get(dev, port));
    // The empty braces zero the list node. ess_vlan_mode_add copies the other fields into a new or
    // existing entry keyed by dev, port and LLID.
    const EssVlanModeEntry e{{}, dev, port, llid, mode, pvid, flag};
    ess_vlan_mode_add(&e);
    return 0;
}

// Answers from the host VLAN mode list only, not the chip. It fails with that list's -1 when no
// successful mode set has stored this dev, port and LLID.
int ess_vlan_llid_mode_get(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                           std::uint16_t* mode, std::uint16_t* pvid, std::uint16_t* flag) {
    static constexpr char fn[] = "ess_vlan_llid_mode_get";
    if (!mode || !pvid || !flag) return ess_assert_fail(fn, __LINE__);
    EssVlanModeEntry e{};
    if (int rc = ess_vlan_mode_get(dev, port, llid, &e)) {
        cs_log_msg(6, CS_MOD_ESS_VLAN,
                   "%s(): get vlan mode failed, dev:%d,                 pon:%d llid:%d, ret = %d \n",
                   fn, dev, port, llid, rc);
        return rc;
    }
    *mode = e.mode;
    *pvid = e.pvid;
    *flag = e.flag;
    return 0;
}

// Reads the domain entry, overwrites its range fields and writes it back, so body bytes not set
// here keep their read values. Start and end are each range-checked, but their order is not
// checked.
int ess_vlan_llid_range_set(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                            std::uint32_t domain, std::uint16_t start, std::uint16_t end,
                            std::uint8_t p2p, std::uint8_t untag) {
    static constexpr char fn[] = "ess_vlan_llid_range_set";
    if (int rc = check_pon_llid(fn, port, llid)) return rc;
    if (start < 1 || start > kVlanMax) return ess_bad_range(fn, "start", start, 1, kVlanMax);
    if (end < 1 || end > kVlanMax) return ess_bad_range(fn, "end", end, 1, kVlanMax);
    if (p2p > 1) return ess_bad_flag(fn, "p2p_enable", p2p);
    if (untag > 1) return ess_bad_flag(fn, "untag", untag);
    std::array<std::uint8_t, kMdHeadLen> head{};
    std::array<std::uint8_t, kMdBodyLen> body{};
    if (int rc = olt_vlan_pon_md_table_get(dev, port, llid, domain, head.data(), body.data()))
        return md_failed(fn, "get vlan pon md table failed", port, llid, domain, rc);
    // head[0] = 1, with the 16-bit start at offset 4 and end at offset 6.
    head[0] = 1;
    rec_put16(head.data(), 4, start);
    rec_put16(head.data(), 6, end);
    // body[0] = 1 is the byte that ess_vlan_llid_range_get tests and ess_vlan_llid_range_clr
    // zeroes to mark the entry in use.
    body[0] = body[1] = 1;
    body[3] = 3;
    rec_put16(body.data(), 4, p2p ? 1 : 0);
    body[13] = 1;
    body[20] = untag;
    // untag 1 stores body[20] = 1 and body[21] = 2; untag 0 stores 0 and 0.
    body[21] = untag ? 2 : 0;
    if (int rc = olt_vlan_pon_md_table_set(dev, port, llid, domain, -1, head.data(), body.data()))
        return md_failed(fn, "set vlan pon md table failed", port, llid, domain, rc);
    return 0;
}

int ess_vlan_llid_range_get(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                            std::uint32_t domain, std::uint16_t* start, std::uint16_t* end,
                            std::uint8_t* p2p, std::uint8_t* untag) {
    static constexpr char fn[] = "ess_vlan_llid_range_get";
    if (!start || !end || !p2p || !untag) return ess_assert_fail(fn, __LINE__);
    if (int rc = check_pon_llid(fn, port, llid)) return rc;
    std::array<std::uint8_t, kMdHeadLen> head{};
    std::array<std::uint8_t, kMdBodyLen> body{};
    if (int rc = olt_vlan_pon_md_table_get(dev, port, llid, domain, head.data(), body.data()))
        return md_failed(fn, "get vlan pon md table failed", port, llid, domain, rc);
    // An entry whose body[0] is 0 (never set, or cleared) is reported as a failure, not as an
    // empty range.
    if (body[0] == 0) return md_failed(fn, "get vlan pon md table invalid", port, llid, domain, 0);
    *start = rec_get16(head.data(), 4);
    *end = rec_get16(head.data(), 6);
    *p2p = rec_get16(body.data(), 4) != 0 ? 1 : 0;
    *untag = body[20] == 1 ? 1 : 0;
    return 0;
}

// Zeroes the whole head and only body[0] of the read body. The remaining body bytes go back to the
// chip as they were read.
int ess_vlan_llid_range_clr(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                            std::uint32_t domain) {
    static constexpr char fn[] = "ess_vlan_llid_range_clr";
    if (int rc = check_pon_llid(fn, port, llid)) return rc;
    std::array<std::uint8_t, kMdHeadLen> head{};
    std::array<std::uint8_t, kMdBodyLen> body{};
    if (int rc = olt_vlan_pon_md_table_get(dev, port, llid, domain, head.data(), body.data()))
        return md_failed(fn, "get vlan pon md table failed", port, llid, domain, rc);
    head = {};
    body[0] = 0;
    if (int rc = olt_vlan_pon_md_table_set(dev, port, llid, domain, -1, head.data(), body.data()))
        return md_failed(fn, "set vlan pon md table failed", port, llid, domain, rc);
    return 0;
}

// Rejects a type above 4 with ESS_BAD_ARG rather than -1. Then it reads the NNI record, sets fixed
// bytes and applies one row of kNniType.
int ess_vlan_type_set(std::uint16_t dev, std::uint16_t vlan, std::uint8_t type) {
    static constexpr char fn[] = "ess_vlan_type_set";
    if (vlan < 1 || vlan > kVlanMax) return ess_bad_range(fn, "vid", vlan, 1, kVlanMax);
    if (type > 4) {
        cs_log_msg(6, CS_MOD_ESS_VLAN, "%s(): wrong vlan type :%d \n", fn, type);
        return ESS_BAD_ARG;
    }
    std::array<std::uint8_t, kNniLen> rec{};
    if (int rc = olt_vlan_nni_table_get(dev, vlan, kNniKeyWord, rec.data())) {
        cs_log_msg(6, CS_MOD_ESS_VLAN, "%s(): get vlan nni table failed, vid:%d, ret = %d \n", fn,
                   vlan, rc);
        return rc;
    }
    rec[0] = 1;
    rec_put16(rec.data(), 14, vlan);
    rec[3] = 3;
    rec_put16(rec.data(), 4, 4);
    // Row entries of -1 leave the read byte in place. Type 1 writes byte 6 = 0, 9 = 1, 10 = 0 and
    // 11 = 2, and keeps bytes 7 and 8.
    for (int i = 0; i < 6; ++i)
        if (kNniType[type][i] >= 0) rec[6 + std::size_t(i)] = std::uint8_t(kNniType[type][i]);
    if (int rc = olt_vlan_nni_table_set(dev, vlan, kNniKeyWord, -1, rec.data())) {
        cs_log_msg(6, CS_MOD_ESS_VLAN, "%s(): set vlan nni table failed, vid:%d, ret = %d \n", fn,
                   vlan, rc);
        return rc;
    }
    return 0;
}

int ess_vlan_type_get(std::uint16_t dev, std::uint16_t vlan, std::uint8_t* type) {
    static constexpr char fn[] = "ess_vlan_type_get";
    if (!type) return ess_assert_fail(fn, __LINE__);
    if (vlan < 1 || vlan > kVlanMax) return ess_bad_range(fn, "vid", vlan, 1, kVlanMax);
    std::array<std::uint8_t, kNniLen> rec{};
    if (int rc = olt_vlan_nni_table_get(dev, vlan, kNniKeyWord, rec.data())) {
        cs_log_msg(6, CS_MOD_ESS_VLAN, "%s(): get vlan nni table failed, vid:%d, ret = %d \n", fn,
                   vlan, rc);
        return rc;
    }
    // Decodes only bytes 6, 9 and 11, which the kNniType rows make distinct. Types 0 and 3 are
    // read from b6 and b9, types 1 and 2 from b11, and every other b6/b9 pair gives 4.
    const std::uint8_t b6 = rec[6], b9 = rec[9], b11 = rec[11];
    if (b9 == 0 && b6 == 0) *type = 0;
    else if (b9 == 1 && b6 == 0) {
        // b11 of 2 gives type 1 and 3 gives type 2. Any other b11 leaves *type unwritten while the
        // function still returns 0.
        if (b11 == 2 || b11 == 3) *type = std::uint8_t(b11 - 1);
    } else if (b9 == 1 && b6 == 1) *type = 3;
    else *type = 4;
    return 0;
}
