// The OLT configuration database: plain gets and sets, the registration
// state, the defaults and the default-and-replay restore.
#include "olt/olt_db.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "chip/olt_ops.h"
#include "olt/ess_port.h"
#include "system/syslog.h"

// One configuration per slot, though every function here accepts only slot 0.
OltSlotCfg oltCfg[OLT_SLOT_NUM];

namespace {

// Bridge defaults: MAC move and learning on, aging 300.
constexpr std::uint8_t kBridgeMove = 1, kBridgeLearning = 1;
constexpr std::uint32_t kBridgeAging = 300;
// Default outer TPID, 802.1Q's 0x8100.
constexpr std::uint16_t kTpidDef = 0x8100;
constexpr std::size_t kP2pLen = 10;
constexpr std::int32_t kP2pMaskFirst = 1;
constexpr int kPonSwitchPortFirst = 17;  // PON 1's switch port; 17-20 face PON 1-4

// The start-up waits on the registration bit. Never destroyed: a waiter may
// outlive the statics.
std::mutex& g_state_mu = *new std::mutex;
// Pairs with g_state_mu: qelDeviceStateSet notifies, and qelSlotStateWait waits.
std::condition_variable& g_state_cv = *new std::condition_variable;

bool pon_ok(std::uint8_t slot, std::uint8_t pon) { return slot == 0 && pon < OLT_PON_NUM; }

int bad(const char* fn, const char* text = "(%s) Bad parameters.\n") {
    qelSyslog(7, text, fn);
    return 1;
}

// An atomic load, so readers without the mutex see a whole byte that is being changed under it.
std::uint8_t state_byte(std::uint8_t slot) {
    return std::atomic_ref<std::uint8_t>(oltCfg[slot].state).load();
}

}  // namespace

// Bad input logs and returns 0, the same as admin off.
std::uint8_t qelOltDBAdminGet(std::uint8_t slot, std::uint8_t pon) {
    if (!pon_ok(slot, pon)) {
        bad("qelOltDBAdminGet");
        return 0;
    }
    return oltCfg[slot].pon[pon].admin;
}

int qelOltDBAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t admin) {
    if (!pon_ok(slot, pon) || admin > 1) return bad("qelOltDBAdminSet");
    oltCfg[slot].pon[pon].admin = admin;
    return 0;
}

int qelOltDBP2pAdminGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t* out) {
    if (!pon_ok(slot, pon) || !out) return bad("qelOltDBP2pAdminGet", "(%s) Bad parameters. \r\n");
    *out = oltCfg[slot].pon[pon].p2p;
    return 0;
}

int qelOltDBP2pAdminSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t p2p) {
    if (!pon_ok(slot, pon) || p2p > 1) return bad("qelOltDBP2pAdminSet", "(%s) Bad parameters. ");
    oltCfg[slot].pon[pon].p2p = p2p;
    return 0;
}

int qelOltEncryptGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t* mode,
                     std::uint32_t* period) {
    if (!pon_ok(slot, pon) || !mode || !period) return bad("qelOltEncryptGet");
    *mode = oltCfg[slot].pon[pon].encrypt;
    *period = oltCfg[slot].pon[pon].keyPeriod;
    return 0;
}

int qelOltMpcpGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t* grantMode,
                  std::uint16_t* grantFreq, std::uint16_t* grantSize, std::uint16_t* gateSize,
                  std::uint16_t* gateTimer) {
    if (!pon_ok(slot, pon) || !grantMode || !grantFreq || !grantSize || !gateSize || !gateTimer)
        return bad("qelOltMpcpGet");
    const OltPonCfg& p = oltCfg[slot].pon[pon];
    *grantMode = p.grantMode;
    *grantFreq = p.grantFreq;
    *grantSize = p.grantSize;
    *gateSize = p.gateSize;
    *gateTimer = p.gateTimer;
    return 0;
}

int qelOltDBBridgeGet(std::uint8_t slot, std::uint8_t pon, OltBridgeCfg* out) {
    if (!pon_ok(slot, pon) || !out) return bad("qelOltDBBridgeGet");
    *out = oltCfg[slot].bridge;
    return 0;
}

int qelOltDBBridgeSet(std::uint8_t slot, std::uint8_t pon, const OltBridgeCfg* cfg) {
    if (!pon_ok(slot, pon) || !cfg) return bad("qelOltDBBridgeSet");
    oltCfg[slot].bridge = *cfg;
    return 0;
}

// Slot and PON are 1-based here. Returns the lowest unused ACL id from OLT_ACL_SYSTEM_FIRST to
// OLT_ACL_SLOTS, or 1 when all are in use.
int qelOltAclSystemIdGet(int slot, int pon, std::uint8_t* id) {
    if (slot != 1 || pon < 1 || pon > OLT_PON_NUM || !id) return 1;
    const OltPonCfg& cfg = oltCfg[slot - 1].pon[pon - 1];
    for (int i = OLT_ACL_SYSTEM_FIRST; i <= OLT_ACL_SLOTS; ++i)
        if (!cfg.acl[i - 1].used) {
            *id = std::uint8_t(i);
            return 0;
        }
    return 1;
}

// Switch port 17 maps to PON 1. The slot stays marked used if the classifier delete fails.
int qelOltAclDelByPort(int port, int id) {
    const int pon = port - kPonSwitchPortFirst + 1;
    if (pon < 1 || pon > OLT_PON_NUM || id < 1 || id > OLT_ACL_SLOTS) return 1;
    AclSlot& slot = oltCfg[0].pon[pon - 1].acl[id - 1];
    if (!slot.used || ess_cls_del(0, slot.rule.entry) != 0) return 1;
    slot.used = 0;
    return 0;
}

int qelSlotStateGet(std::uint8_t slot) {
    return slot == 0 && (state_byte(0) & 0x1) ? 1 : 0;
}

int qelDeviceStateGet(std::uint16_t device) {
    return device == 0 ? (state_byte(0) & 0x1) : 0;
}

// Only device 0 is accepted, and a rejected call still returns 0. Device 0 is bit 0x01 of slot 0.
// The bit changes under the mutex so a waiter checking it cannot miss the notify.
int qelDeviceStateSet(std::uint16_t device, std::uint8_t state) {
    if (device != 0 || state > 1) return 0;
    const std::uint8_t slot = std::uint8_t(device / 2), bit = std::uint8_t(1u << (device & 1));
    {
        std::lock_guard lk(g_state_mu);
        std::atomic_ref<std::uint8_t> byte(oltCfg[slot].state);
        if (state) byte.fetch_or(bit);
        else byte.fetch_and(std::uint8_t(~bit));
    }
    g_state_cv.notify_all();
    // Device 0 logs PONs 1~4.
    const int first = (device & 1) * 4 + 1;
    qelSyslog(5, "Slot %d olt %d~%d %s.\r\n", slot + 1, first, first + 3,
              state ? "registered" : "deregistered");
    return 0;
}

// Checks the bit on each wake-up. Returns false when the timeout ends with the slot still
// unregistered.
bool qelSlotStateWait(std::uint8_t slot, int timeout_ms) {
    std::unique_lock lk(g_state_mu);
    return g_state_cv.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                               [slot] { return qelSlotStateGet(slot) == 1; });
}

// Resets the chip and oltCfg together. A failed step is logged and sets err to 1, but the later
// steps still run.
int qelOltDevChipCfgDefault(std::uint16_t device) {
    static constexpr char fn[] = "qelOltDevChipCfgDefault";
    if (device != 0) return bad(fn);
    const int slot = device / 2, base = (device & 1) * 4;
    OltSlotCfg& s = oltCfg[slot];
    int err = 0;
    auto failed = [&](const char* what) {
        qelSyslog(3, "(%s) Default slot %d olt %d~%d %s", fn, slot + 1, base + 1, base + 4, what);
        err = 1;
    };

    // PON-to-PON forwarding off: bit n set disables port n.
    for (int p = 0; p < OLT_PON_NUM; ++p) s.pon[p].p2p = 0;
    std::array<std::uint8_t, kP2pLen> p2p{};
    // 0x0F disables PON-to-PON forwarding on ports 0 to 3.
    p2p[0] = 0x0F;
    if (olt_p2p_cfg_set(device, kP2pMaskFirst, p2p.data()) != 0) failed("p2p cfg failed. \r\n");

    s.bridge = {kBridgeMove, kBridgeLearning, kBridgeAging};
    if (ess_bdg_mode_set(device, kBridgeMove, kBridgeLearning, kBridgeAging) != 0)
        failed("bridge cfg failed.\r\n");

    if (ess_cls_flush_all(device) != 0) failed("acl cfg failed.\r\n");
    // The stored ACL slots are cleared even when the chip flush failed.
    for (auto& p : s.pon) std::memset(p.acl, 0, sizeof p.acl);

    for (int p = 0; p < OLT_PON_NUM; ++p) {
        s.pon[p].admin = 1;
        if (ess_port_enable_set(device, olt_pon_port(std::uint8_t(p)), 1) != 0) {
            qelSyslog(3, "(%s) Default slot %d olt %d admin status failed.\r\n", fn, slot + 1,
                      p + 1);
            err = 1;
        }
    }

    // These defaults are stored only; no chip call is made.
    for (auto& p : s.pon) {
        std::memset(p.pktFilter, 0, sizeof p.pktFilter);
        std::memset(p.qinq, 0, sizeof p.qinq);
        p.alarmStats = {};
        p.grantMode = OLT_GRANT_MODE_DEF;
        p.grantFreq = OLT_GRANT_FREQ_DEF;
        p.grantSize = OLT_GRANT_SIZE_DEF;
        p.gateSize = OLT_GATE_SIZE_DEF;
        p.gateTimer = OLT_GATE_TIMER_DEF;
    }
    s.authMode = 0;
    s.outTpid = kTpidDef;
    for (auto& p : s.pon) {
        std::memset(p.blackList, 0, sizeof p.blackList);
        std::memset(p.whiteList, 0, sizeof p.whiteList);
        std::memset(p.loid, 0, sizeof p.loid);
    }
    return err;
}
