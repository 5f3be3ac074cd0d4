// VLAN rules in the chip: LLID VLAN modes.
#include "olt/ess_vlan.h"

#include <array>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "olt/ess_check.h"
#include "olt/ess_layout.h"
#include "osal/modlog.h"

namespace {

constexpr std::uint16_t kVlanMax = 4094;
constexpr std::size_t kSubIngLen = 52, kLlidIngLen = 24;
constexpr std::size_t kSubPvid = 50, kLlidPvid = 10, kLlidVlanFlag = 4;

// Subscriber bytes 34, 35, 36 by mode; mode 3 also clears 41, 42 and 45.
constexpr std::uint8_t kModeBytes[4][3] = {{1, 0, 0}, {0, 0, 0}, {0, 1, 1}, {0, 0, 0}};

int check_pon_llid(const char* fn, std::uint16_t port, std::uint16_t llid) {
    if (port >= ESS_PON_PORT_NUM) return ess_bad_range(fn, "pon", port, 0, 3);
    if (!ess_llid_ok(llid)) return ess_bad_llid(fn, "llid", llid);
    return 0;
}

}  // namespace

int ess_vlan_llid_mode_set(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                           std::uint16_t mode, std::uint16_t pvid, std::uint16_t flag) {
    static constexpr char fn[] = "ess_vlan_llid_mode_set";
    if (int rc = check_pon_llid(fn, port, llid)) return rc;
    if (pvid < 1 || pvid > kVlanMax) return ess_bad_range(fn, "pvid", pvid, 1, kVlanMax);
    if (mode > 3) {
        cs_log_msg(6, CS_MOD_ESS_VLAN, "%s(): wrong vlan mode:%d \n", fn, mode);
        return -1;
    }
    const std::uint16_t sub = ess_sub_id(port, llid);
    std::array<std::uint8_t, kSubIngLen> s{};
    std::array<std::uint8_t, kLlidIngLen> l{};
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
    rec_put16(s.data(), kSubPvid, pvid);
    s[41] = 15;
    s[42] = 15;
    s[43] = 0;
    s[44] = 0;
    s[45] = 1;
    s[46] = 0;
    rec_put16(l.data(), kLlidPvid, pvid);
    s[34] = kModeBytes[mode][0];
    s[35] = kModeBytes[mode][1];
    s[36] = kModeBytes[mode][2];
    l[kLlidVlanFlag] = mode < 2 ? (flag == 0 ? 1 : 0) : mode == 2 ? 1 : 0;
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
    ess_tls_vlan_table_set(dev, port, llid, pvid, ess_max_llid_num_get(dev, port));
    const EssVlanModeEntry e{{}, dev, port, llid, mode, pvid, flag};
    ess_vlan_mode_add(&e);
    return 0;
}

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
