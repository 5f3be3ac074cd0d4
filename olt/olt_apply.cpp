// OLT apply operations: chip first, then oltCfg.
#include "olt/olt_apply.h"

#include <array>
#include <atomic>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "olt/ess_port.h"
#include "system/syslog.h"

namespace {

// PON port MAC record: the enable byte alone.
constexpr std::size_t kPonMacLen = 36, kPonEnable = 20;
// Field mask sent with the MAC record, in which only the enable byte is filled in.
constexpr std::int32_t kPonMaskEnable = 0x10000;
// PON laser record.
constexpr std::size_t kLaserLen = 4;
constexpr std::int32_t kLaserMaskFirst = 1;
// Laser record values: 3 turns the laser on, 2 turns it off.
constexpr std::uint8_t kLaserOn = 3, kLaserOff = 2;
// PON-to-PON record: bit n of byte 0 set = port n's forwarding disabled.
constexpr std::size_t kP2pLen = 10;
// Mask sent with the PON-to-PON record, whose first byte holds one disable bit per port.
constexpr std::int32_t kP2pMaskFirst = 1;
// MPCP record of a PON port.
constexpr std::size_t kMpcpLen = 32, kMpcpGrantMode = 0, kMpcpGrantFreq = 2, kMpcpGrantSize = 4,
                      kMpcpGateSize = 6, kMpcpGateTimer = 8;
// Grant and gate fields are sent by separate calls, each with its own mask.
constexpr std::int32_t kMpcpMaskGrant = 0x1, kMpcpMaskGate = 0x2;
// Grant modes 0 to 2 are accepted.
constexpr std::uint8_t kGrantModeMax = 2;
// PON encryption record.
constexpr std::size_t kCryptoLen = 12, kCryptoMode = 0, kCryptoByte3 = 3, kCryptoPeriod = 8;
// 0x15 is used when a key period is given, 0x05 when the period is 0, so a zero period is not
// sent.
constexpr std::int32_t kCryptoMaskWithPeriod = 0x15, kCryptoMask = 0x05;
// Forwarding-database configuration and subscriber ingress records.
constexpr std::size_t kFdbCfgLen = 44, kFdbAgingOn = 1, kFdbLearnOff = 2, kFdbAge = 16,
                      kFdbNonstdSa = 39;
// Mask for the non-standard source-address byte of the forwarding-database record.
constexpr std::int32_t kFdbMaskNonstdSa = 0x40000;
constexpr std::size_t kSubIngLen = 52, kSubMacMove = 19;
// Flush and search records.
constexpr std::size_t kFlushLen = 22, kFlushSubLast = 10, kFlushSubFirst = 12;
constexpr std::int32_t kFlushMaskSub = 0x20;
constexpr std::size_t kSrchLen = 24;
// Subscriber ids run port * 512 + LLID, so PON port 2 covers 1024 to 1535.
constexpr std::uint16_t kSubPerPort = 512;

constexpr std::uint16_t kUplinkOffset = 4;  // uplink port p + 4 beside PON port p

// Starts at 1 and keeps the last flag given, even when the chip was not written.
std::atomic<std::uint8_t> g_nonstd_sa_fwd{1};

// Only slot 0 and PON indexes below OLT_PON_NUM are accepted.
bool pon_ok(std::uint8_t slot, std::uint8_t pon) { return slot == 0 && pon < OLT_PON_NUM; }

// Logs at level 7 and returns 1, the failure code every caller here passes on.
int bad(const char* fn, const char* text = "(%s) Bad parameters.\n") {
    qelSyslog(7, text, fn);
    return 1;
}

std::uint16_t dev_of(std::uint8_t slot, std::uint8_t pon) { return olt_pon_device(slot, pon); }

}  // namespace

// Sets the MAC enable, then the laser. oltCfg changes only after both calls succeed. An
// unregistered slot returns 1 and changes nothing.
int qelOltAdminApply(std::uint8_t slot, std::uint8_t pon, std::uint8_t enable) {
    if (!pon_ok(slot, pon) || enable > 1) return bad("qelOltAdminApply");
    if (qelSlotStateGet(slot) == 0) return 1;
    const std::uint16_t dev = dev_of(slot, pon), port = olt_pon_port(pon);
    std::array<std::uint8_t, kPonMacLen> mac{};
    mac[kPonEnable] = enable;
    if (int rc = olt_port_pon_mac_set(dev, port, kPonMaskEnable, mac.data())) return rc;
    std::array<std::uint8_t, kLaserLen> laser{};
    laser[0] = enable ? kLaserOn : kLaserOff;
    if (int rc = olt_port_pon_laser_set(dev, port, kLaserMaskFirst, laser.data())) return rc;
    oltCfg[slot].pon[pon].admin = enable;
    return 0;
}

// A read-modify-write of the PON-to-PON record, in which a set bit disables a port. The chip is
// written only when its bit disagrees with `enable`. For example, with rec[0] 0x0F, enabling port
// 2 clears 0x04 and gives 0x0B. oltCfg is set either way.
int qelOltP2pAdminApply(std::uint8_t slot, std::uint8_t pon, std::uint8_t enable) {
    static constexpr char fn[] = "qelOltP2pAdminApply";
    if (!pon_ok(slot, pon) || enable > 1) return bad(fn, "(%s) Bad parameters. ");
    const std::uint16_t dev = dev_of(slot, pon);
    const std::uint8_t bit = std::uint8_t(1u << olt_pon_port(pon));
    std::array<std::uint8_t, kP2pLen> rec{};
    if (olt_p2p_cfg_get(dev, rec.data()) != 0) {
        qelSyslog(3, "(%s) Get olt %d %d current p2p cfg failed.", fn, slot + 1, pon + 1);
        return 1;
    }
    const bool disabled = rec[0] & bit;
    if (disabled != (enable == 0)) {
        rec[0] = enable ? std::uint8_t(rec[0] & ~bit) : std::uint8_t(rec[0] | bit);
        if (olt_p2p_cfg_set(dev, kP2pMaskFirst, rec.data()) != 0) {
            qelSyslog(3, "(%s) Set olt %d %d p2p cfg failed.", fn, slot + 1, pon + 1);
            return 1;
        }
    }
    oltCfg[slot].pon[pon].p2p = enable;
    return 0;
}

// Reads the chip's bit (clear means enabled) and also refreshes the stored p2p value.
int qelOltP2pAdminRead(std::uint8_t slot, std::uint8_t pon, std::uint8_t* enable) {
    static constexpr char fn[] = "qelOltP2pAdminRead";
    if (!pon_ok(slot, pon) || !enable) return bad(fn, "(%s) Bad parameters. \r\n");
    std::array<std::uint8_t, kP2pLen> rec{};
    if (olt_p2p_cfg_get(dev_of(slot, pon), rec.data()) != 0) {
        qelSyslog(7, "(%s) Get olt %d %d p2p cfg failed.", fn, slot + 1, pon + 1);
        return 1;
    }
    *enable = (rec[0] & (1u << olt_pon_port(pon))) ? 0 : 1;
    oltCfg[slot].pon[pon].p2p = *enable;
    return 0;
}

// The chip is written only while the slot is registered. The settings are stored either way, and
// the call returns 0 when the chip was skipped.
int qelOltMpcpGrantSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t mode,
                       std::uint16_t frequency, std::uint16_t size) {
    if (!pon_ok(slot, pon) || mode > kGrantModeMax) return bad("qelOltMpcpGrantSet");
    int rc = 0;
    if (qelSlotStateGet(slot) == 1) {
        std::array<std::uint8_t, kMpcpLen> rec{};
        rec[kMpcpGrantMode] = mode;
        rec_put16(rec.data(), kMpcpGrantFreq, frequency);
        rec_put16(rec.data(), kMpcpGrantSize, size);
        rc = olt_mpcp_cfg_set(dev_of(slot, pon), olt_pon_port(pon), kMpcpMaskGrant, rec.data());
    }
    OltPonCfg& p = oltCfg[slot].pon[pon];
    p.grantMode = mode;
    p.grantFreq = frequency;
    p.grantSize = size;
    return rc;
}

int qelOltMpcpGateSet(std::uint8_t slot, std::uint8_t pon, std::uint16_t size,
                      std::uint16_t timer) {
    if (!pon_ok(slot, pon)) return bad("qelOltMpcpGateSet");
    int rc = 0;
    if (qelSlotStateGet(slot) == 1) {
        std::array<std::uint8_t, kMpcpLen> rec{};
        // The chip takes the gate size low byte first, unlike its other fields.
        rec_put16(rec.data(), kMpcpGateSize, std::uint16_t((size >> 8) | (size << 8)));
        rec_put16(rec.data(), kMpcpGateTimer, timer);
        rc = olt_mpcp_cfg_set(dev_of(slot, pon), olt_pon_port(pon), kMpcpMaskGate, rec.data());
    }
    oltCfg[slot].pon[pon].gateSize = size;
    oltCfg[slot].pon[pon].gateTimer = timer;
    return rc;
}

// Replays only grant or gate settings that differ from the defaults. rc keeps the result of the
// last set call made, and each call stores the same values again.
int qelSlotMpcpCfgRestore(std::uint8_t slot) {
    if (slot != 0) return 1;
    int rc = 0;
    for (std::uint8_t pon = 0; pon < OLT_PON_NUM; ++pon) {
        const OltPonCfg p = oltCfg[slot].pon[pon];
        if (p.grantMode != OLT_GRANT_MODE_DEF || p.grantFreq != OLT_GRANT_FREQ_DEF ||
            p.grantSize != OLT_GRANT_SIZE_DEF)
            rc = qelOltMpcpGrantSet(slot, pon, p.grantMode, p.grantFreq, p.grantSize);
        if (p.gateSize != OLT_GATE_SIZE_DEF || p.gateTimer != OLT_GATE_TIMER_DEF)
            rc = qelOltMpcpGateSet(slot, pon, p.gateSize, p.gateTimer);
    }
    return rc;
}

// Byte 3 is always 1. A period of 0 leaves both the chip's period and the stored keyPeriod as they
// were.
int qelOltEncryptSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t mode,
                     std::uint32_t period) {
    if (!pon_ok(slot, pon) || mode > 1) return bad("qelOltEncryptSet");
    if (qelSlotStateGet(slot) == 0) return 1;
    std::array<std::uint8_t, kCryptoLen> rec{};
    rec[kCryptoMode] = mode;
    rec[kCryptoByte3] = 1;
    rec_put32(rec.data(), kCryptoPeriod, period);
    const std::int32_t mask = period ? kCryptoMaskWithPeriod : kCryptoMask;
    int rc = olt_crypto_pon_cfg_set(dev_of(slot, pon), olt_pon_port(pon), mask, rec.data());
    if (rc != 0) return rc;
    oltCfg[slot].pon[pon].encrypt = mode;
    if (period) oltCfg[slot].pon[pon].keyPeriod = period;
    return 0;
}

// The bridge settings are kept once per slot. The PON index only picks the device.
int qelOltBridgeApply(std::uint8_t slot, std::uint8_t pon, const OltBridgeCfg* cfg) {
    static constexpr char fn[] = "qelOltBridgeApply";
    if (!pon_ok(slot, pon) || !cfg) return bad(fn);
    const std::uint16_t dev = dev_of(slot, pon);
    if (int rc = ess_bdg_mode_set(dev, cfg->macMove, cfg->macLearning, cfg->agingTime)) {
        qelSyslog(7, "(%s) Set device %d bridge cfg failed, return %d.\n", fn, dev, rc);
        return 1;
    }
    oltCfg[slot].bridge = *cfg;
    return 0;
}

// Reads straight from the chip and leaves oltCfg untouched. Learning is on when the learn-off byte
// is 0; aging time reads as 0 while aging is off.
int qelDevBridgeRead(std::uint8_t slot, std::uint8_t pon, OltBridgeCfg* out) {
    static constexpr char fn[] = "qelDevBridgeRead";
    if (!pon_ok(slot, pon) || !out) return bad(fn);
    const std::uint16_t dev = dev_of(slot, pon);
    std::array<std::uint8_t, kFdbCfgLen> fdb{};
    if (int rc = olt_l2_fdb_cfg_get(dev, fdb.data())) {
        qelSyslog(7, "(%s) Get device %d l2 fdb cfg failed, return %d.\n", fn, dev, rc);
        return 1;
    }
    std::array<std::uint8_t, kSubIngLen> sub{};
    if (int rc = olt_sub_ingress_behavior_get(dev, 0, sub.data())) {
        qelSyslog(7, "(%s) Get device %d sub ingress behavior failed, return %d.\n", fn, dev, rc);
        return 1;
    }
    out->macMove = sub[kSubMacMove];
    out->macLearning = fdb[kFdbLearnOff] == 0 ? 1 : 0;
    out->agingTime = fdb[kFdbAgingOn] == 1 ? rec_get32(fdb.data(), kFdbAge) : 0;
    return 0;
}

// Applies the same limit to every PON port of device 0, only while slot 0 is registered.
void qelOltAllLearning(std::uint16_t limit) {
    if (qelSlotStateGet(0) == 0) return;
    for (std::uint16_t port = 0; port < OLT_PON_NUM; ++port)
        olt_l2_fdb_port_limit_set(0, port, limit);
}

void qelOltPonLearningSet(std::uint16_t position, std::uint16_t limit) {
    if (qelSlotStateGet(0) == 0) return;
    // position 6, for example, splits into device 1, port 2.
    olt_l2_fdb_port_limit_set(std::uint16_t((position >> 2) & 0x3F), position & 3, limit);
}

// Sets the MTU on each PON port and on its uplink (p + 4). The results are ORed, so any failure
// gives a nonzero value.
int qelOltMtuSet(std::uint16_t size) {
    if (qelSlotStateGet(0) == 0) return 1;
    int rc = 0;
    for (std::uint16_t p = 0; p < OLT_PON_NUM; ++p) {
        rc |= ess_port_mtu_set(0, std::uint16_t(p + kUplinkOffset), size);
        rc |= ess_port_mtu_set(0, p, size);
    }
    return rc;
}

// The flag is stored before the registration check, so nonstd_sa_fwd_get reports it even when the
// chip was not written.
void nonstd_sa_fwd_set(std::uint8_t flag) {
    g_nonstd_sa_fwd = flag;
    if (qelSlotStateGet(0) == 0) return;
    std::array<std::uint8_t, kFdbCfgLen> rec{};
    rec[kFdbNonstdSa] = flag;
    olt_l2_fdb_cfg_set(0, kFdbMaskNonstdSa, rec.data());
}

std::uint8_t nonstd_sa_fwd_get() { return g_nonstd_sa_fwd; }

// Flushes the port's whole subscriber range; for port 1 that is 512 to 1023.
int qelOltMacTableFlushByPon(std::uint16_t device, std::uint16_t port) {
    std::array<std::uint8_t, kFlushLen> rec{};
    rec_put16(rec.data(), kFlushSubLast, std::uint16_t(port * kSubPerPort + kSubPerPort - 1));
    rec_put16(rec.data(), kFlushSubFirst, std::uint16_t(port * kSubPerPort));
    return olt_l2_fdb_flush_set(device, kFlushMaskSub, rec.data());
}

int qelOltMacTableFlush(std::uint8_t slot, std::uint8_t pon) {
    static constexpr char fn[] = "qelOltMacTableFlush";
    if (!pon_ok(slot, pon)) return bad(fn);
    if (int rc = qelOltMacTableFlushByPon(dev_of(slot, pon), olt_pon_port(pon))) {
        qelSyslog(7, "(%s) flush slot %d olt %d mac address table failed, return %d.\n", fn,
                  slot + 1, pon + 1, rc);
        return 1;
    }
    return 0;
}

// Without onePort, the search covers every PON port and subscriber. With onePort, it covers that
// port's 512 subscribers. oneLlid narrows it to one subscriber: port 1, LLID 5 gives 517. `more`
// is set while the chip reports a nonzero next position.
int qelDevMacTableGetByPort(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                            std::uint8_t onePort, std::uint8_t oneLlid, std::uint16_t start,
                            void* entries, std::uint16_t* count, std::uint8_t* more,
                            std::uint16_t* next) {
    static constexpr char fn[] = "qelDevMacTableGetByPort";
    if (device != 0 || port >= OLT_PON_NUM || onePort > 1 || !entries || !count || !more)
        return bad(fn);
    std::array<std::uint8_t, kSrchLen> rec{};
    rec[2] = 3;
    rec_put16(rec.data(), 4, 0);
    rec_put16(rec.data(), 6, 4095);
    rec_put16(rec.data(), 8, 0);
    rec_put16(rec.data(), 10, 1023);
    std::uint16_t portLo = 0, portHi = OLT_PON_NUM - 1, subLo = 0,
                  subHi = OLT_PON_NUM * kSubPerPort - 1;
    if (onePort) {
        portLo = portHi = port;
        subLo = std::uint16_t(port * kSubPerPort + (oneLlid ? llid : 0));
        subHi = oneLlid ? subLo : std::uint16_t(port * kSubPerPort + kSubPerPort - 1);
    }
    rec_put16(rec.data(), 12, portLo);
    rec_put16(rec.data(), 14, portHi);
    rec_put16(rec.data(), 16, subLo);
    rec_put16(rec.data(), 18, subHi);
    if (int rc = olt_l2_fdb_srch_set(device, rec.data())) {
        qelSyslog(7, "(%s) Set device %d port %d fdb search cfg failed, return %d.\n", fn, device,
                  port, rc);
        return 1;
    }
    std::uint16_t first = 0;
    if (int rc = olt_l2_fdb_srch_entry_get(device, start, OLT_FDB_PAGE, &first, count, entries)) {
        qelSyslog(7, "(%s) Get device %d port %d fdb entry failed, return %d.\n", fn, device, port,
                  rc);
        return 1;
    }
    *more = first != 0 ? 1 : 0;
    if (next) *next = first;
    return 0;
}

// Resets device 0; any failure is ignored.
void qelOltResetAll() { olt_mgmt_sys_reset(0, 0); }

int qelOltResetByDevId(std::uint16_t device) {
    if (int rc = olt_mgmt_sys_reset(device, 0)) {
        qelSyslog(3, "(%s) Reset device %d failed, ret: %d.\n", "qelOltResetByDevId", device, rc);
        return 1;
    }
    return 0;
}
