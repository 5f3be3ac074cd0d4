/*
 * Sends a broadcast frame on each configured VLAN once per interval from one thread, and treats
 * any such frame that comes back into a member port as a loop. The receiver accepts a frame only
 * when its source MAC, payload pattern, HMAC tag over the pass number and freshness all match this
 * process and its VLAN has that port as a member. An accepted frame raises the port's alarm and
 * may start a shutdown. Each pass of the thread then ages alarms, carries out due shutdowns and
 * recoveries, and sends. Port states and time stamps are shared under g_mu, the key under
 * g_key_mu, and turning detection on needs swLoopDetectWake to unblock the thread.
 */
#include "switch/loop.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <sys/prctl.h>
#include <time.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "olt/olt_apply.h"
#include "platform/host/bytes.h"
#include "switch/knet.h"
#include "switch/port.h"
#include "switch/sw_thread.h"
#include "switch/swcfg.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

LoopDetectCfg g_loop_detect;
// Read once at the start of each pass, so a change takes effect from the next pass.
std::atomic<std::uint16_t> loopd_time{1};

namespace {

constexpr int kUnit = 0;
constexpr std::uint8_t kPayload = 0xA5;
constexpr int kPayloadLen = 6;
constexpr int kSeqLen = 4, kTagLen = 8;
constexpr int kTrailerLen = kSeqLen + kTagLen;   // behind the payload
constexpr int kKeyLen = 32;
constexpr std::uint32_t kPortsSend = 0x1FE0000;    // ports 17-24
constexpr std::uint32_t kPortsCheck = 0x1FFFE00;   // ports 9-24
constexpr std::uint32_t kTxFlags = 0x230;
constexpr int kPonFirst = 17, kPonLast = 20;

// The thread's wake-up when detection is turned on. Never destroyed: the
// thread waits on it for the life of the process.
std::mutex& g_enable_mu = *new std::mutex;
std::condition_variable& g_enable_cv = *new std::condition_variable;

// Port states and time stamps (whole seconds), shared by the thread, the
// receive callback and the commands.
std::mutex g_mu;
// Indexed by switch port 0 to SW_PORTS-1; every access here holds g_mu.
std::array<LoopPortState, SW_PORTS> g_loop_port_st{};
struct LoopDetectTimes {
    // shutdownAt starts the recovery timer, raisedAt the shutdown delay, and lastSeen is refreshed
    // by every accepted frame. passEnd minus passStart is how long the last sending took, which
    // widens the window an alarm needs to age out.
    std::array<std::int64_t, SW_PORTS> shutdownAt{}, raisedAt{}, lastSeen{};
    std::int64_t passStart = 0, passEnd = 0;
} g_times;

// The number of the last sending pass and the key of this process's loop
// frames (drawn at the first frame, again after a reset).
std::atomic<std::uint32_t> g_pass{0};
// Guards g_key and g_key_set, which the sender and the receive path both reach through tag_of.
std::mutex g_key_mu;
std::array<std::uint8_t, kKeyLen> g_key{};
bool g_key_set = false;

// One counter and one last-log time in milliseconds per LoopDrop reason, Count excluded.
std::array<std::atomic<std::uint64_t>, std::size_t(LoopDrop::Count)> g_drops{};
std::array<std::atomic<std::int64_t>, std::size_t(LoopDrop::Count)> g_logged{};

// Monotonic whole seconds, so setting the wall clock neither ages alarms nor fires timers.
std::int64_t now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

// The tag of a pass number: the first kTagLen bytes of its HMAC-SHA256.
void tag_of(const std::uint8_t* seq, std::uint8_t* tag) {
    // The key is drawn lazily under the lock, so the first caller, sender or receiver, fixes the
    // key that both later use.
    std::lock_guard g(g_key_mu);
    if (!g_key_set) {
        // If OpenSSL cannot supply random bytes, std::random_device fills the key instead.
        if (RAND_bytes(g_key.data(), kKeyLen) != 1) {
            std::random_device rd;
            for (auto& b : g_key) b = std::uint8_t(rd());
        }
        g_key_set = true;
    }
    std::uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Only the first kTagLen of the 32 MAC bytes are kept, so the frame carries an 8-byte tag.
    HMAC(EVP_sha256(), g_key.data(), kKeyLen, seq, kSeqLen, mac, &n);
    std::memcpy(tag, mac, kTagLen);
}

// Counts a frame that did not count; one line per reason a second at most.
void drop(LoopDrop reason, int port) {
    // Indexed by LoopDrop, so the order must follow the enum from Short to Stale.
    static constexpr const char* kWhy[] = {"short", "foreign", "vlan", "not member", "unsigned", "stale"};
    std::size_t r = std::size_t(reason);
    g_drops[r]++;
    std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count() + 1000;
    std::int64_t last = g_logged[r];
    // The compare-exchange lets only one of several concurrent callers log within the second; the
    // others only count.
    if (now - last >= 1000 && g_logged[r].compare_exchange_strong(last, now))
        qelSyslog(7, "(%s) loop frame of port %d ignored: %s\r\n", "swLoopFrameRx", port, kWhy[r]);
}

bool pon(int port) { return port >= kPonFirst && port <= kPonLast; }
const char* kind(int port) { return pon(port) ? "PON" : "GE"; }
// PON ports 17-20 become PON 1-4 and GE ports 21-24 become GE 1-4, for example port 22 becomes GE
// 2.
int number(int port) { return pon(port) ? port - 16 : port - 20; }

const SwVlanEntry* vlan_of(int vid) {
    // VLAN vid lives at entry vid-1; a VLAN whose state is 0 counts as not configured.
    if (vid < 1 || vid > SW_VLANS) return nullptr;
    const SwVlanEntry& e = swCfg.vlan.entry[vid - 1];
    return e.state ? &e : nullptr;
}

// Switches a looped port off or back on and logs the outcome; a PON port
// only while PON shutdown is on (else it is only marked).
void port_switch(int port, bool on) {
    // Returns without touching the port or logging, but the caller still moves the state, so the
    // port is only marked.
    if (pon(port) && !g_loop_detect.ponShutdown) return;
    // The OLT call takes the PON index 0-3 (port minus 17), and only the low byte of its result is
    // tested.
    int rc = pon(port) ? qelOltAdminApply(0, std::uint8_t(port - kPonFirst), on) & 0xFF
                       : kpx_port_ctrl_set(port, SW_PORT_ENABLE, on);
    const char* result = rc == 0 ? "success" : "error";
    if (on)
        qelSyslog(2, " %s %d disabled by loop detected enable %s after %ds!\r\n", kind(port), number(port), result,
                  int(g_loop_detect.recoverTime));
    else
        qelSyslog(2, " %s %d was disabled %s because of loop detected after %ds!\r\n", kind(port), number(port),
                  result, int(g_loop_detect.shutdownDelay));
}

// The state moves on whatever the switch said, so nothing is retried.
void shutdown_at(int port, std::int64_t now) {
    // The port is switched before g_mu is taken, so the slow switch or OLT call never runs under
    // the lock.
    port_switch(port, false);
    std::lock_guard g(g_mu);
    g_loop_port_st[port].shutdownState = LOOP_SHUTDOWN_DONE;
    g_times.shutdownAt[port] = now;
}

void recover(int port) {
    port_switch(port, true);
    std::lock_guard g(g_mu);
    // Only the shutdown state is reset; the alarm clears later through ageing in swLoopDetectPass.
    g_loop_port_st[port].shutdownState = LOOP_SHUTDOWN_NONE;
}

}  // namespace

LoopPortState loopPortStateGet(int port) {
    // An out-of-range port yields an all-zero state.
    if (port < 0 || port >= SW_PORTS) return {};
    std::lock_guard g(g_mu);
    return g_loop_port_st[port];
}

std::uint64_t loopDropCount(LoopDrop reason) { return g_drops[std::size_t(reason)]; }

void resetLoopPortStatus() {
    std::lock_guard g(g_mu);
    g_loop_port_st.fill(LoopPortState{});
}

int loopPortAutoShutdown(int port) {
    // Returns 0 for any valid port whatever the switch answered; only the range is checked.
    if (port < 0 || port >= SW_PORTS) return 1;
    shutdown_at(port, now_s());
    return 0;
}

int loopPortAutoRecover(int port) {
    if (port < 0 || port >= SW_PORTS) return 1;
    recover(port);
    return 0;
}

void loopFrameBuild(int vid, std::uint8_t* d) {
    std::memset(d, 0xFF, 6);
    qelSysMacGet(d + 6);
    put_be16(d + 12, 0x8100);
    // Only the low 12 bits of vid go into the tag.
    put_be16(d + 14, std::uint16_t(vid & 0x0FFF));
    put_be16(d + 16, LOOP_ETHER_TYPE);
    std::memset(d + 18, kPayload, kPayloadLen);
    // The pass number is read when the frame is built, so every frame of a pass carries the number
    // that pass was given.
    put_be32(d + 24, g_pass.load());
    tag_of(d + 24, d + 24 + kSeqLen);
}

void sendLoopDetectPkt(int vid) {
    const SwVlanEntry* v = vlan_of(vid);
    // A VLAN with no member among ports 9-24 sends nothing.
    if (!v || !(v->member & kPortsCheck)) return;
    // Only PON and GE ports send; a VLAN with members elsewhere only sends
    // nothing (an empty port set would switch the frame instead).
    std::uint32_t ports = v->member & kPortsSend;
    if (!ports) return;
    bcm_pkt_t* pkt = nullptr;
    int rc = bcm_pkt_alloc(kUnit, LOOP_FRAME_LEN, 0, &pkt);
    if (rc != 0) {
        qelSyslog(6, "(%s:%d) allocate packet failed ... bcm_pkt_alloc ret: %d\r\n", "sendLoopDetectPkt", 531, rc);
        return;
    }
    pkt->flags = kTxFlags;
    pkt->unit = kUnit;
    BCM_PKT_TX_LEN_SET(pkt, LOOP_FRAME_LEN);
    loopFrameBuild(vid, pkt->pkt_data[0].data);
    // The transmit port bitmap is built from the PON and GE members only.
    pkt->tx_pbmp = bcm_pbmp(ports);
    rc = qel_bcm_tx_ex(kUnit, pkt, nullptr, "sendLoopDetectPkt", 578);
    // The packet is freed whether or not the send succeeded.
    bcm_pkt_free(kUnit, pkt);
    if (rc != 0) {
        soc_dma_rom_tx_abort(kUnit);
        qelSyslog(6, "(%s:%d) send packet failed ... bcm_tx ret: %d\r\n", "sendLoopDetectPkt", 585, rc);
    }
}

void swLoopDetectPass(std::int64_t now) {
    std::int64_t interval = loopd_time.load();
    for (int port = 0; port < SW_PORTS; ++port) {
        bool clear = false, shutdown = false, recovery = false;
        {
            std::lock_guard g(g_mu);
            LoopPortState& st = g_loop_port_st[port];
            // The sending time is cut to 16 bits. With interval 1 and a send that took 0 s, an
            // alarm whose last frame came at 100 clears at the pass where now is 103, since 3 > 2.
            std::int64_t pass = std::uint16_t(g_times.passEnd - g_times.passStart);
            if (st.alarm && now - g_times.lastSeen[port] > 2 * interval + pass) {
                st.alarm = 0;
                clear = true;
            }
            // For example, a delay of 10 with the alarm raised at 50 shuts the port down at the
            // first pass with now at least 60.
            shutdown = st.shutdownState == LOOP_SHUTDOWN_PENDING &&
                       now - g_times.raisedAt[port] >= g_loop_detect.shutdownDelay;
            recovery = st.shutdownState == LOOP_SHUTDOWN_DONE && g_loop_detect.recoverTime != 0 &&
                       now - g_times.shutdownAt[port] >= g_loop_detect.recoverTime;
        }
        // The actions run after g_mu is released, because shutdown_at and recover take g_mu
        // themselves and std::mutex is not recursive.
        if (clear) qelSyslog(7, " Loop alarm of port %d clear.\r\n", port);
        if (shutdown) shutdown_at(port, now);
        if (recovery) recover(port);
    }
    {
        std::lock_guard g(g_mu);
        // With interval 5 and the last send at 100, the next frames go out at the first pass where
        // now is at least 105.
        if (now - g_times.passStart < interval) return;
        g_times.passStart = now;
    }
    // The number rises before any frame is built, so frames of the previous pass become one pass
    // older at once.
    ++g_pass;
    std::int64_t started = now_s();
    for (int vid = 1; vid <= SW_VLANS; ++vid) sendLoopDetectPkt(vid);
    std::lock_guard g(g_mu);
    // Sending time is measured separately, so a slow VLAN sweep lengthens the ageing window at the
    // next passes.
    g_times.passEnd = now + (now_s() - started);
}

void swLoopDetectThread() {
    prctl(PR_SET_NAME, "swLoopDetectThread");
    {
        std::lock_guard g(g_mu);
        // Both stamps start at now, so the first send waits one interval and the first ageing adds
        // no sending time.
        g_times.passStart = g_times.passEnd = now_s();
    }
    for (;;) {
        {
            // Off, nothing ages and nothing is sent: block until it is on.
            std::unique_lock lk(g_enable_mu);
            // The predicate also wakes the thread at the stop, so a thread blocked while detection
            // is off can still end.
            g_enable_cv.wait(lk, [] { return g_loop_detect.enable != 0 || sw_thread_stopping(); });
        }
        // A false result from the sleep means the switch is stopping, and the thread ends there.
        if (!sw_thread_sleep(std::chrono::seconds(1))) return;
        // Detection is checked again because it may have been turned off during the second of
        // sleep.
        if (g_loop_detect.enable) swLoopDetectPass(now_s());
    }
}

void swLoopDetectReset() {
    // Value-initialising the settings turns detection off, so the thread blocks at its next wait.
    g_loop_detect = LoopDetectCfg{};
    loopd_time = 1;
    {
        std::lock_guard g(g_mu);
        g_loop_port_st.fill(LoopPortState{});
        g_times = LoopDetectTimes{};
    }
    for (auto& d : g_drops) d = 0;
    for (auto& l : g_logged) l = 0;
    g_pass = 0;
    std::lock_guard g(g_key_mu);
    // The next tag_of draws a fresh key, so frames sent before the reset are dropped as Unsigned.
    g_key_set = false;
}

void swLoopDetectWake() {
    { std::lock_guard lk(g_enable_mu); }
    g_enable_cv.notify_all();
}

void swLoopFrameRx(const bcm_pkt_t* pkt) { swLoopFrameRxAt(pkt, now_s()); }

void swLoopFrameRxAt(const bcm_pkt_t* pkt, std::int64_t now) {
    // A packet without data is ignored without being counted.
    if (!pkt || pkt->blk_count < 1 || !pkt->pkt_data || !pkt->pkt_data[0].data) return;
    int port = pkt->src_port;
    if (port < 0 || port >= SW_PORTS) return;
    const std::uint8_t* d = pkt->pkt_data[0].data;
    std::size_t len = std::size_t(std::max(pkt->pkt_data[0].len, 0));
    // The ether type right behind the tag, or behind a second one.
    std::size_t type_at = len >= 18 && get_be16(d + 16) == LOOP_ETHER_TYPE ? 16 : 20;
    // A single-tagged frame needs 24 bytes here, a double-tagged one 28.
    if (len < type_at + 2 + kPayloadLen || get_be16(d + type_at) != LOOP_ETHER_TYPE) return drop(LoopDrop::Short, port);
    std::uint8_t own[6];
    qelSysMacGet(own);
    const std::uint8_t* payload = d + type_at + 2;
    bool pattern = std::all_of(payload, payload + kPayloadLen, [](std::uint8_t b) { return b == kPayload; });
    if (std::memcmp(d + 6, own, 6) != 0 || !pattern) return drop(LoopDrop::Foreign, port);
    // Made by this process, in one of the last passes.
    const std::uint8_t* seq = payload + kPayloadLen;
    std::uint8_t tag[kTagLen];
    // The trailer brings the minimum to 36 bytes single-tagged, or 40 double-tagged.
    if (len < type_at + 2 + kPayloadLen + kTrailerLen) return drop(LoopDrop::Unsigned, port);
    tag_of(seq, tag);
    // The compare takes the same time however many bytes match.
    if (CRYPTO_memcmp(tag, seq + kSeqLen, kTagLen) != 0) return drop(LoopDrop::Unsigned, port);
    // With the current pass at 10, frames of passes 8 to 10 count and a frame of pass 7 is Stale.
    if (g_pass.load() - get_be32(seq) > LOOP_PASSES_FRESH) return drop(LoopDrop::Stale, port);
    // The VLAN is taken from the outer tag even when a second tag follows.
    int vid = get_be16(d + 14) & 0x0FFF;
    const SwVlanEntry* v = vlan_of(vid);
    if (!v) return drop(LoopDrop::Vlan, port);
    if (!(v->member >> port & 1)) return drop(LoopDrop::NotMember, port);

    std::uint16_t vlan = 0;
    {
        std::lock_guard g(g_mu);
        // Refreshed even while the alarm is raised or detection is off, so a loop that persists
        // keeps its alarm from ageing.
        g_times.lastSeen[port] = now;
        LoopPortState& st = g_loop_port_st[port];
        // An alarm already raised brings no new log and no second shutdown.
        if (!g_loop_detect.enable || st.alarm) return;
        st.vlan = pkt->inner_vlan ? pkt->inner_vlan : pkt->vlan;
        vlan = st.vlan;
        g_times.raisedAt[port] = now;
        st.alarm = 1;
        // A pending state is set only with a nonzero delay; with delay 0 the port is shut down
        // below, once g_mu is released.
        if (g_loop_detect.autoShutdown && g_loop_detect.shutdownDelay != 0) st.shutdownState = LOOP_SHUTDOWN_PENDING;
    }
    qelSyslog(7, " Loop alarm of port %d raise.\r\n", port);
    qelSyslog(2, " Detected loop form %s %d(VLAN %d).\r\n", kind(port), number(port), vlan);
    if (g_loop_detect.autoShutdown && g_loop_detect.shutdownDelay == 0) shutdown_at(port, now);
}
