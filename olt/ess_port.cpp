// Bridge settings and port attributes: read-modify-write of chip records.
#include "olt/ess_port.h"

#include <array>
#include <cstdio>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "olt/ess_check.h"
#include "osal/cs_time.h"
#include "osal/modlog.h"

namespace {

constexpr std::int32_t kAllFields = -1;
constexpr std::uint16_t kSubIdLast = 2047;      // every subscriber of the device
// Field mask of the one subscriber-ingress write here, the mac-move byte sent to every subscriber.
constexpr std::int32_t kSubMaskMacMove = 0x400;

// Record sizes and the fields touched.
constexpr std::size_t kSysCfgLen = 12, kSysIsolation = 0, kSysXaui = 2, kSysXauiSub = 5;
constexpr std::size_t kFdbCfgLen = 44, kFdbAgingOn = 1, kFdbLearnOff = 2, kFdbAge = 16;
constexpr std::size_t kSubIngLen = 52, kSubMacMove = 19;
constexpr std::size_t kPonMacLen = 36, kPonMtu = 0, kPonEnable = 20, kPonEnable2 = 21;
constexpr std::size_t kLaserLen = 4;
constexpr std::uint8_t kLaserOn = 3, kLaserOff = 2;
constexpr std::size_t kPortIngLen = 54, kPortStp = 34;
constexpr std::size_t kPortEgLen = 8, kPortEgFlag = 5;
// Highest spanning-tree state accepted. States 2 and 3 also raise the egress flag, and 0 and 1
// clear it.
constexpr std::uint8_t kStpMax = 3;

using Rec = std::array<std::uint8_t, 64>;

// The MAC record of an uplink port: GE when the chip's XAUI mode is 0.
struct UplinkMac {
    const char* lower;  // in "Get %s port mac failed"
    const char* upper;  // in "Set %s port mtu failed"
    // Chip accessors of the chosen record type, called by uplink_rmw and uplink_read.
    std::int32_t (*get)(std::uint16_t, std::uint16_t, void*);
    std::int32_t (*set)(std::uint16_t, std::uint16_t, std::int32_t, const void*);
    // Offsets within the MAC record of the two enable bytes, the two flow-control bytes and the
    // loopback byte. They differ by type, e.g. loopback is at 20 for GE and 25 for XAUI.
    std::size_t en0, en1, fc0, fc1, lb;
};
constexpr UplinkMac kGe{"ge", "GE", olt_port_ge_mac_get, olt_port_ge_mac_set, 9, 10, 18, 19, 20};
constexpr UplinkMac kXaui{"xaui", "XAUI", olt_port_xaui_mac_get, olt_port_xaui_mac_set,
                          10, 11, 20, 21, 25};

// Logs the failed step and passes the code back, so callers can write `return logged(...)`.
int logged(int ret, const char* fn, const char* step, std::uint16_t dev) {
    cs_log_msg(6, CS_MOD_ESS, "%s(): %s failed,  dev:%d ret:%d\n", fn, step, dev, ret);
    return ret;
}
int logged(int ret, const char* fn, const char* step, std::uint16_t dev, std::uint16_t port) {
    cs_log_msg(6, CS_MOD_ESS, "%s(): %s failed,  dev:%d port:%d ret:%d\n", fn, step, dev, port,
               ret);
    return ret;
}

// Ports below ESS_UPLINK_FIRST are PON ports; the rest, up to ESS_PORT_NUM - 1, are uplinks.
bool is_pon(std::uint16_t port) { return port < ESS_UPLINK_FIRST; }

// The record is cleared first, so a failed get leaves zeros behind rather than stale bytes.
int sys_cfg(const char* fn, std::uint16_t dev, Rec& rec) {
    rec = {};
    int rc = olt_sys_cfg_get(dev, rec.data());
    return rc ? logged(rc, fn, "Get sys cfg", dev) : 0;
}

int uplink_mac(const char* fn, std::uint16_t dev, const UplinkMac** kind) {
    Rec sys;
    if (int rc = sys_cfg(fn, dev, sys)) return rc;
    *kind = sys[kSysXaui] ? &kXaui : &kGe;
    return 0;
}

// What an uplink change writes, for its failure line.
enum class Field { Mtu, Other };

// Reads the uplink port's MAC record, lets `change` edit it, writes it back.
template <class F>
int uplink_rmw(const char* fn, std::uint16_t dev, std::uint16_t port, F change) {
    // A failure reading the system config or the MAC record returns before `change` runs and
    // before anything is written. The value `change` returns only picks the wording of the
    // write-failure line.
    const UplinkMac* k = nullptr;
    if (int rc = uplink_mac(fn, dev, &k)) return rc;
    Rec rec{};
    char step[40];
    if (int rc = k->get(dev, port, rec.data())) {
        std::snprintf(step, sizeof step, "Get %s port mac", k->lower);
        return logged(rc, fn, step, dev, port);
    }
    const bool mtu = change(*k, rec) == Field::Mtu;
    if (int rc = k->set(dev, port, kAllFields, rec.data())) {
        if (mtu) std::snprintf(step, sizeof step, "Set %s port mtu", k->upper);
        else std::snprintf(step, sizeof step, "Set %s port mac", k->lower);
        return logged(rc, fn, step, dev, port);
    }
    return 0;
}

// `take` runs only after a successful read, so on failure the caller's outputs stay as they were.
template <class F>
int uplink_read(const char* fn, std::uint16_t dev, std::uint16_t port, F take) {
    const UplinkMac* k = nullptr;
    if (int rc = uplink_mac(fn, dev, &k)) return rc;
    Rec rec{};
    if (int rc = k->get(dev, port, rec.data())) {
        char step[40];
        std::snprintf(step, sizeof step, "Get %s port mac", k->lower);
        return logged(rc, fn, step, dev, port);
    }
    take(*k, rec);
    return 0;
}

// Rejects PON ports, so flow control, loopback and spanning-tree state are only read or set on
// uplinks.
int check_uplink(const char* fn, std::uint16_t port) {
    if (port < ESS_UPLINK_FIRST || port >= ESS_PORT_NUM)
        return ess_bad_range(fn, "port", port, ESS_UPLINK_FIRST, ESS_PORT_NUM - 1);
    return 0;
}

// System mode by XAUI mode (0, 1, 2 with sub-mode 0-1, 2 with sub-mode 2-3)
// and isolation 0-2; -1 leaves it unwritten.
constexpr std::int8_t kSysMode[4][3] = {{0, 1, -1}, {2, 3, 4}, {5, 6, 7}, {8, 9, 10}};

}  // namespace

// Checks the age, rewrites the FDB config, then writes the mac-move value to subscribers 0-2047.
// If that last write fails, the FDB change stays in place. Any nonzero macLearning clears the
// learn-off byte.
int ess_bdg_mode_set(std::uint16_t dev, std::uint8_t macMove, std::uint8_t macLearning,
                     std::uint32_t age) {
    static constexpr char fn[] = "ess_bdg_mode_set";
    if (age > ESS_AGE_MAX) {
        cs_printf("%s()  check age failed, age = %d, valid range(%d - %d)\n", fn, int(age), 0,
                  int(ESS_AGE_MAX));
        return 2;
    }
    Rec fdb{};
    if (int rc = olt_l2_fdb_cfg_get(dev, fdb.data())) return logged(rc, fn, "Get l2 fdb cfg", dev);
    fdb[kFdbLearnOff] = macLearning == 0 ? 1 : 0;
    fdb[kFdbAgingOn] = age != 0 ? 1 : 0;
    // Age 0 only clears the aging byte; the stored age keeps its old value.
    if (age != 0) rec_put32(fdb.data(), kFdbAge, age);
    if (int rc = olt_l2_fdb_cfg_set(dev, kAllFields, fdb.data()))
        return logged(rc, fn, "Set l2 fdb cfg", dev);
    // Only the mac-move byte is filled; the rest stays zero and goes out with kSubMaskMacMove.
    Rec sub{};
    sub[kSubMacMove] = macMove;
    if (int rc = olt_sub_ingress_behavior_mset(dev, 0, kSubIdLast, 0, kSubMaskMacMove, sub.data()))
        return logged(rc, fn, "Mset sub ingress behavior", dev);
    return 0;
}

int ess_bdg_mode_get(std::uint16_t dev, std::uint8_t* sysMode, std::uint8_t* macMove,
                     std::uint8_t* macLearning, std::uint32_t* age) {
    static constexpr char fn[] = "ess_bdg_mode_get";
    if (!sysMode || !macMove || !macLearning || !age) return ess_assert_fail(fn, __LINE__);
    Rec sys;
    if (int rc = sys_cfg(fn, dev, sys)) return rc;
    const std::uint8_t xaui = sys[kSysXaui], iso = sys[kSysIsolation];
    if (xaui > 2) {
        cs_log_msg(6, CS_MOD_ESS, "%s(): Invalid xaui mode and isolation,  xaui_mode:%d isolation:%d\n",
                   fn, xaui, iso);
    } else {
        // XAUI modes 0 and 1 pick rows 0 and 1. Mode 2 picks row 2 for sub-mode 0-1 and row 3
        // otherwise. For example, mode 2, sub-mode 3, isolation 1 gives 9. Mode 0 with isolation
        // 2, or sub-mode above 3, leaves *sysMode unwritten, yet the call still returns 0.
        int row = xaui < 2 ? xaui : (sys[kSysXauiSub] <= 1 ? 2 : 3);
        if (iso <= 2 && kSysMode[row][iso] >= 0 && (xaui < 2 || sys[kSysXauiSub] <= 3))
            *sysMode = std::uint8_t(kSysMode[row][iso]);
    }
    Rec sub{};
    // Only subscriber 0 is read. ess_bdg_mode_set writes the same value to every subscriber.
    if (int rc = olt_sub_ingress_behavior_get(dev, 0, sub.data()))
        return logged(rc, fn, "Get sub ingress behavior", dev);
    *macMove = sub[kSubMacMove];
    Rec fdb{};
    if (int rc = olt_l2_fdb_cfg_get(dev, fdb.data())) return logged(rc, fn, "Get l2 fdb cfg", dev);
    *macLearning = fdb[kFdbLearnOff] == 0 ? 1 : 0;
    *age = fdb[kFdbAgingOn] == 1 ? rec_get32(fdb.data(), kFdbAge) : 0;
    return 0;
}

int ess_port_enable_set(std::uint16_t dev, std::uint16_t port, std::uint8_t enable) {
    static constexpr char fn[] = "ess_port_enable_set";
    if (port >= ESS_PORT_NUM) return ess_bad_range(fn, "port", port, 0, ESS_PORT_NUM - 1);
    if (enable > 1) return ess_bad_flag(fn, "enable", enable);
    // On an uplink both enable bytes are set; on a PON port the MAC enable byte is set, then the
    // laser.
    if (!is_pon(port))
        return uplink_rmw(fn, dev, port, [&](const UplinkMac& k, Rec& r) {
            r[k.en0] = r[k.en1] = enable;
            return Field::Other;
        });
    Rec mac{};
    if (int rc = olt_port_pon_mac_get(dev, port, mac.data()))
        return logged(rc, fn, "Get pon port mac", dev, port);
    mac[kPonEnable] = enable;
    if (int rc = olt_port_pon_mac_set(dev, port, kAllFields, mac.data()))
        return logged(rc, fn, "Set pon port mac", dev, port);
    Rec laser{};
    // A failed laser read is only logged and a zeroed record is used, so the laser is still
    // written.
    if (int rc = olt_port_pon_laser_get(dev, port, laser.data())) {
        logged(rc, fn, "Get pon port laser", dev, port);
        laser = {};
    }
    // Both laser bytes take 3 when enabling and 2 when disabling.
    laser[0] = laser[1] = enable ? kLaserOn : kLaserOff;
    if (int rc = olt_port_pon_laser_set(dev, port, kAllFields, laser.data()))
        return logged(rc, fn, "Set pon port laser", dev, port);
    return 0;
}

int ess_port_enable_get(std::uint16_t dev, std::uint16_t port, std::uint8_t* enable) {
    static constexpr char fn[] = "ess_port_enable_get";
    if (!enable) return ess_assert_fail(fn, __LINE__);
    if (port >= ESS_PORT_NUM) return ess_bad_range(fn, "port", port, 0, ESS_PORT_NUM - 1);
    // An uplink counts as enabled only when both enable bytes are 1.
    if (!is_pon(port))
        return uplink_read(fn, dev, port, [&](const UplinkMac& k, const Rec& r) {
            *enable = r[k.en0] == 1 && r[k.en1] == 1;
        });
    Rec mac{}, laser{};
    if (int rc = olt_port_pon_mac_get(dev, port, mac.data()))
        return logged(rc, fn, "Get pon port mac", dev, port);
    if (int rc = olt_port_pon_laser_get(dev, port, laser.data()))
        return logged(rc, fn, "Get pon port laser", dev, port);
    *enable = mac[kPonEnable] == 1 && mac[kPonEnable2] == 1 && laser[0] == kLaserOn &&
              laser[1] == kLaserOn;
    return 0;
}

int ess_port_mtu_set(std::uint16_t dev, std::uint16_t port, std::uint16_t mtu) {
    static constexpr char fn[] = "ess_port_mtu_set";
    if (port >= ESS_PORT_NUM) return ess_bad_range(fn, "port", port, 0, ESS_PORT_NUM - 1);
    if (mtu < ESS_MTU_MIN || mtu > ESS_MTU_MAX) {
        cs_printf("%s()  check mtu failed, mtu = %d, valid range(%d - %d)\n", fn, mtu,
                  ESS_MTU_MIN, ESS_MTU_MAX);
        return 2;
    }
    // The MTU is the 16-bit field at offset 0 in both uplink record types, the same place as on
    // PON ports.
    if (!is_pon(port))
        return uplink_rmw(fn, dev, port, [&](const UplinkMac&, Rec& r) {
            rec_put16(r.data(), 0, mtu);
            return Field::Mtu;
        });
    Rec mac{};
    if (int rc = olt_port_pon_mac_get(dev, port, mac.data()))
        return logged(rc, fn, "Get pon port mac", dev, port);
    rec_put16(mac.data(), kPonMtu, mtu);
    if (int rc = olt_port_pon_mac_set(dev, port, kAllFields, mac.data()))
        return logged(rc, fn, "Set pon port mtu", dev, port);
    return 0;
}

int ess_port_mtu_get(std::uint16_t dev, std::uint16_t port, std::uint16_t* mtu) {
    static constexpr char fn[] = "ess_port_mtu_get";
    if (!mtu) return ess_assert_fail(fn, __LINE__);
    if (port >= ESS_PORT_NUM) return ess_bad_range(fn, "port", port, 0, ESS_PORT_NUM - 1);
    *mtu = 0;
    if (!is_pon(port))
        return uplink_read(fn, dev, port,
                           [&](const UplinkMac&, const Rec& r) { *mtu = rec_get16(r.data(), 0); });
    Rec mac{};
    if (int rc = olt_port_pon_mac_get(dev, port, mac.data()))
        return logged(rc, fn, "Get pon port mac", dev, port);
    *mtu = rec_get16(mac.data(), kPonMtu);
    return 0;
}

int ess_port_fc_set(std::uint16_t dev, std::uint16_t port, std::uint8_t first,
                    std::uint8_t second) {
    static constexpr char fn[] = "ess_port_fc_set";
    if (int rc = check_uplink(fn, port)) return rc;
    // The two flow-control values are written as given, with no range check.
    return uplink_rmw(fn, dev, port, [&](const UplinkMac& k, Rec& r) {
        r[k.fc0] = first;
        r[k.fc1] = second;
        return Field::Other;
    });
}

int ess_port_fc_get(std::uint16_t dev, std::uint16_t port, std::uint8_t* first,
                    std::uint8_t* second) {
    static constexpr char fn[] = "ess_port_fc_get";
    if (!first || !second) return ess_assert_fail(fn, __LINE__);
    if (int rc = check_uplink(fn, port)) return rc;
    return uplink_read(fn, dev, port, [&](const UplinkMac& k, const Rec& r) {
        *first = r[k.fc0];
        *second = r[k.fc1];
    });
}

int ess_port_lb_set(std::uint16_t dev, std::uint16_t port, std::uint8_t loopback) {
    static constexpr char fn[] = "ess_port_lb_set";
    if (int rc = check_uplink(fn, port)) return rc;
    return uplink_rmw(fn, dev, port, [&](const UplinkMac& k, Rec& r) {
        r[k.lb] = loopback;
        return Field::Other;
    });
}

int ess_port_lb_get(std::uint16_t dev, std::uint16_t port, std::uint8_t* loopback) {
    static constexpr char fn[] = "ess_port_lb_get";
    if (!loopback) return ess_assert_fail(fn, __LINE__);
    if (int rc = check_uplink(fn, port)) return rc;
    return uplink_read(fn, dev, port,
                       [&](const UplinkMac& k, const Rec& r) { *loopback = r[k.lb]; });
}

// Both records are read before either is written, so a failed read changes nothing. If the ingress
// write succeeds and the egress write fails, the chip is left with a state and a flag that
// disagree.
int ess_port_stp_set(std::uint16_t dev, std::uint16_t port, std::uint8_t state) {
    static constexpr char fn[] = "ess_port_stp_set";
    if (int rc = check_uplink(fn, port)) return rc;
    if (state > kStpMax) {
        cs_printf("%s()  check stp state failed, stp = %d, valid range(0 - %d)\n", fn, state,
                  kStpMax);
        return 2;
    }
    Rec ing{}, eg{};
    if (int rc = olt_port_ingress_behavior_get(dev, port, ing.data()))
        return logged(rc, fn, "Get port ingress behavior", dev, port);
    if (int rc = olt_port_egress_behavior_get(dev, port, eg.data()))
        return logged(rc, fn, "Get port egress behavior", dev, port);
    ing[kPortStp] = state;
    eg[kPortEgFlag] = state >= 2 ? 1 : 0;
    if (int rc = olt_port_ingress_behavior_set(dev, port, kAllFields, ing.data()))
        return logged(rc, fn, "Set port ingress behavior", dev, port);
    if (int rc = olt_port_egress_behavior_set(dev, port, kAllFields, eg.data()))
        return logged(rc, fn, "Set port egress behavior", dev, port);
    return 0;
}

int ess_port_stp_get(std::uint16_t dev, std::uint16_t port, std::uint8_t* state) {
    static constexpr char fn[] = "ess_port_stp_get";
    if (!state) return ess_assert_fail(fn, __LINE__);
    if (int rc = check_uplink(fn, port)) return rc;
    Rec ing{}, eg{};
    if (int rc = olt_port_ingress_behavior_get(dev, port, ing.data()))
        return logged(rc, fn, "Get port ingress behavior", dev, port);
    if (int rc = olt_port_egress_behavior_get(dev, port, eg.data()))
        return logged(rc, fn, "Get port egress behavior", dev, port);
    const std::uint8_t s = ing[kPortStp], flag = eg[kPortEgFlag];
    // The state is reported only when it agrees with the egress flag. State 2 with flag 0 leaves
    // *state unwritten, yet the call returns 0.
    if ((s <= 1 && flag == 0) || ((s == 2 || s == 3) && flag == 1)) *state = s;
    return 0;
}
