// olt-sim's ONUs as peers of the host: they register on an enabled PON whose
// MPCP grants run, drop with their PON, come back after a deregistration
// once their back-off is over; and the controls that shape them.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "chip/api_ids.h"
#include "platform/host/bytes.h"
#include "sim/chip.h"
#include "sim/control.h"

namespace {

using sim::Bytes;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const sim::Mac kHost{0x02, 0x00, 0x00, 0x00, 0x00, 0x10};

// The host's end: hellos and requests in, the chip's frames out; events are
// acknowledged as they are read, so the next one leaves.
class Host {
public:
    explicit Host(int onus, unsigned backoff_ms = sim::kOnuBackoffMs)
        : chip_(config(onus, backoff_ms), [this](const Bytes& f) { out_.push_back(f); }) {}

    sim::Chip& chip() { return chip_; }
    std::string cmd(const std::string& line) { return sim::control_run(chip_, line); }

    // Two hellos listing the chip: the first makes it announce itself.
    void list() {
        for (int i = 0; i < 2; ++i) {
            Bytes p(16, 0);
            put_be16(&p[8], 1);  // one device: 0
            chip_.on_frame(sim::make_frame(sim::kAllOlt, kHost, sim::kClassHello, p), now_);
        }
    }

    // A set request; its result.
    std::uint32_t set(std::uint16_t api, std::vector<std::uint32_t> key, const Bytes& data) {
        Bytes p(sim::kEssHeadLen + 4 * key.size() + data.size(), 0);
        put_be32(&p[0], sim::kEssRequest);
        put_be32(&p[4], ++req_);
        put_be32(&p[24], api);
        put_be32(&p[28], std::uint32_t(4 * key.size()));
        put_be32(&p[32], std::uint32_t(data.size()));
        std::size_t at = sim::kEssHeadLen;
        for (std::uint32_t k : key) put_be32(&p[std::exchange(at, at + 4)], k);
        std::copy(data.begin(), data.end(), p.begin() + long(at));
        result_ = 0xFFFFFFFF;
        chip_.on_frame(sim::make_frame(sim::kAllOlt, kHost, sim::kClassEss, p), now_);
        chip_.run_due(now_);  // the answer leaves
        drain();
        return result_;
    }

    void pon_enable(std::uint32_t port, bool on) {
        Bytes rec(36, 0);
        rec[20] = on;
        ASSERT_EQ(set(API_olt_port_pon_mac_set, {port, 0xFFFFFFFF}, rec), 0u);
    }
    void grants(std::uint32_t port, std::uint8_t mode) {
        Bytes rec(32, 0);
        rec[0] = mode;
        ASSERT_EQ(set(API_olt_mpcp_cfg_set, {port, 1}, rec), 0u);
    }
    void deregister(std::uint32_t port, std::uint32_t llid) {
        ASSERT_EQ(set(API_olt_mpcp_dereg_llid_set, {port, llid, 1}, {}), 0u);
    }

    // The time as the chip is told it, moved on by `ms`; runs what is due.
    void later(int ms) {
        now_ += milliseconds(ms);
        chip_.run_due(now_);
    }

    // The ONU events sent since the last call: "reg P/L", "up P/L", "down P/L".
    std::vector<std::string> events() {
        drain();
        return std::exchange(events_, {});
    }

    // The link state of one ONU, as "onu list" says it.
    std::string link(int port, int llid) {
        const std::string list = cmd("onu list"), at = " " + std::to_string(port) + "/" + std::to_string(llid) + "=";
        const auto from = (" " + list.substr(3)).find(at);
        if (from == std::string::npos) return "?";
        const auto l = list.find("link=", from);
        return list.substr(l + 5, list.find(' ', l) - l - 5);
    }

private:
    static sim::ChipConfig config(int onus, unsigned backoff_ms) {
        sim::ChipConfig c;
        c.onus = onus;
        c.onu_events = true;
        c.onu_backoff_ms = backoff_ms;
        return c;
    }

    // Reads what the chip sent: the last request's result, the ONU events
    // (acknowledged, as the control message is).
    void drain() {
        while (!out_.empty()) {
            const Bytes f = std::move(out_.front());
            out_.pop_front();
            if (f.size() < sim::kHeadLen + 8 || get_be16(&f[26]) != sim::kClassEss) continue;
            const std::span<const std::uint8_t> m(f.data() + sim::kHeadLen, f.size() - sim::kHeadLen);
            const std::uint32_t type = get_be32(&m[0]);
            if (type == sim::kEssResponse && get_be32(&m[4]) == req_) result_ = get_be32(&m[20]);
            if (type == sim::kEssEvent) {
                const std::uint32_t id = get_be32(&m[12]);
                const auto* rec = &m[20];
                const std::string where =
                    std::to_string(get_be16(&rec[0])) + "/" + std::to_string(get_be16(&rec[8]));
                if (id == 6) events_.push_back("reg " + where);
                if (id == 7) events_.push_back((get_be32(&rec[12]) ? "up " : "down ") + where);
            }
            if (type == sim::kEssEvent || type == sim::kEssControl) {
                Bytes ack(8, 0);
                put_be32(&ack[0], sim::kEssEventAck);
                chip_.on_frame(sim::make_frame(sim::kAllOlt, kHost, sim::kClassEss, ack), now_);
            }
        }
    }

    std::deque<Bytes> out_;
    sim::Chip chip_;
    Clock::time_point now_ = Clock::now();
    std::uint32_t req_ = 0;
    std::uint32_t result_ = 0xFFFFFFFF;
    std::vector<std::string> events_;
};

using Events = std::vector<std::string>;

TEST(SimPeers, OnusRegisterOnlyOnAnEnabledPonWhoseGrantsRun) {
    Host h(1);
    h.list();
    EXPECT_EQ(h.events(), Events{});  // every PON disabled after the reset
    EXPECT_EQ(h.link(0, 0), "waiting");
    h.pon_enable(0, true);
    EXPECT_EQ(h.events(), (Events{"reg 0/0", "up 0/0"}));
    EXPECT_EQ(h.link(0, 0), "up");

    // Grants off, as during the host's configuration replay: an enabled PON
    // takes no registration until they run again.
    h.grants(1, 0);
    h.pon_enable(1, true);
    h.pon_enable(1, false);
    h.pon_enable(1, true);
    EXPECT_EQ(h.events(), Events{});
    h.grants(1, 2);
    EXPECT_EQ(h.events(), (Events{"reg 1/0", "up 1/0"}));

    // Disabled, its ONUs drop and wait; enabled again, they come back.
    h.pon_enable(0, false);
    EXPECT_EQ(h.events(), Events{"down 0/0"});
    h.later(10000);
    EXPECT_EQ(h.events(), Events{});
    h.pon_enable(0, true);
    EXPECT_EQ(h.events(), (Events{"reg 0/0", "up 0/0"}));

    // Added later: on a disabled PON it waits; "down" waits for its link.
    ASSERT_EQ(h.cmd("onu add 2 5"), "ok");
    ASSERT_EQ(h.cmd("onu add 0 5 down"), "ok");
    EXPECT_EQ(h.events(), Events{});
    ASSERT_EQ(h.cmd("onu link 0 5 up"), "ok");
    EXPECT_EQ(h.events(), (Events{"reg 0/5", "up 0/5"}));
    h.pon_enable(2, true);
    EXPECT_EQ(h.events(), (Events{"reg 2/0", "up 2/0", "reg 2/5", "up 2/5"}));
}

TEST(SimPeers, DeregisteredOnusComeBackAfterTheirBackoff) {
    Host h(2);
    h.list();
    h.pon_enable(0, true);
    ASSERT_EQ(h.events().size(), 4u);

    h.deregister(0, 1);
    EXPECT_EQ(h.events(), Events{"down 0/1"});
    EXPECT_EQ(h.link(0, 1), "retry");
    h.later(sim::kOnuBackoffMs - 10);
    EXPECT_EQ(h.events(), Events{});
    h.later(10);
    EXPECT_EQ(h.events(), (Events{"reg 0/1", "up 0/1"}));

    // By MAC, with a back-off of its own; 0 keeps it down until linked up.
    ASSERT_EQ(h.cmd("onu backoff 0 0 300"), "ok");
    EXPECT_EQ(h.set(API_olt_mpcp_dereg_mac_set, {0, 0}, {0x00, 0x0A, 0x5E, 0, 0, 0}), 0u);
    EXPECT_EQ(h.events(), Events{"down 0/0"});
    h.later(300);
    EXPECT_EQ(h.events(), (Events{"reg 0/0", "up 0/0"}));
    ASSERT_EQ(h.cmd("onu backoff 0"), "ok");
    h.deregister(0, 0);
    h.deregister(0, 1);
    EXPECT_EQ(h.events(), (Events{"down 0/0", "down 0/1"}));
    h.later(600000);
    EXPECT_EQ(h.events(), Events{});
    EXPECT_EQ(h.link(0, 1), "down");
    ASSERT_EQ(h.cmd("onu link 0 1 up"), "ok");
    EXPECT_EQ(h.events(), (Events{"reg 0/1", "up 0/1"}));
    // A MAC registered nowhere on that port is refused.
    EXPECT_EQ(h.set(API_olt_mpcp_dereg_mac_set, {1, 0}, {0x00, 0x0A, 0x5E, 0, 0, 1}), 4u);

    // A chip reset starts the PONs again: the ONUs wait, the one a test
    // took down stays down.
    ASSERT_EQ(h.cmd("reboot"), "ok");
    h.list();
    h.pon_enable(0, true);
    EXPECT_EQ(h.events(), (Events{"reg 0/1", "up 0/1"}));
    EXPECT_EQ(h.link(0, 0), "down");
    for (const char* bad : {"onu backoff", "onu backoff 0 0", "onu backoff x", "onu backoff 0 9 5"})
        EXPECT_EQ(h.cmd(bad).rfind("error:", 0), 0u) << bad;
}

TEST(SimPeers, ResultOverrideForOnePon) {
    Host h(0);
    h.list();
    const Bytes rec(36, 0);
    ASSERT_EQ(h.cmd("result 7 olt_port_pon_mac_set port=2"), "ok");
    ASSERT_EQ(h.cmd("result 9 olt_port_pon_mac_set"), "ok");
    EXPECT_EQ(h.set(API_olt_port_pon_mac_set, {2, 1}, rec), 7u);
    EXPECT_EQ(h.set(API_olt_port_pon_mac_set, {1, 1}, rec), 9u);
    ASSERT_EQ(h.cmd("result off olt_port_pon_mac_set"), "ok");
    EXPECT_EQ(h.set(API_olt_port_pon_mac_set, {1, 1}, rec), 0u);
    EXPECT_EQ(h.set(API_olt_port_pon_mac_set, {2, 1}, rec), 7u);
    ASSERT_EQ(h.cmd("result off olt_port_pon_mac_set port=2"), "ok");
    EXPECT_EQ(h.set(API_olt_port_pon_mac_set, {2, 1}, rec), 0u);
    for (const char* bad : {"result 1 port=2", "result 1 olt_port_pon_mac_set port=4",
                            "result 1 olt_port_pon_mac_set port=x", "result x olt_port_pon_mac_set"})
        EXPECT_EQ(h.cmd(bad).rfind("error: usage", 0), 0u) << bad;
}

TEST(SimPeers, PortsAndFramesControls) {
    Host h(1);
    h.list();
    h.pon_enable(0, true);
    // Capabilities: the kinds of port and their counts, in both forms.
    EXPECT_EQ(h.cmd("onu get 0 0 0xC7 0x0007"), "ok 000000000100000002000000000004000000020002" "00");
    ASSERT_EQ(h.cmd("onu ports 0 0 0 0 0 0"), "ok");
    EXPECT_EQ(h.cmd("onu get 0 0 0xC7 0x0007"), "ok 00000000010000000000");
    EXPECT_EQ(h.cmd("onu get 0 0 0xC7 0x0004"), "ok " + std::string(52, '0'));
    ASSERT_EQ(h.cmd("onu ports 0 0 1 8 0 1"), "ok");
    EXPECT_EQ(h.cmd("onu get 0 0 0xC7 0x0007"),
              "ok 000000000100000003" "000000000001" "000000010008" "000000080001" "00");
    const std::string cap20 = h.cmd("onu get 0 0 0xC7 0x0004");
    EXPECT_EQ(cap20.substr(3, 6), "000101");
    EXPECT_EQ(cap20.substr(3 + 20, 4), "08ff");
    for (const char* bad : {"onu ports 0 0 1 2 3", "onu ports 0 0 1 2 3 65", "onu ports 0 0 a 0 0 0"})
        EXPECT_EQ(h.cmd(bad).rfind("error: usage: onu ports", 0), 0u) << bad;

    // Frames beyond the last 16, by count.
    for (std::uint32_t i = 0; i < 20; ++i)
        ASSERT_EQ(h.set(API_olt_app_oam_send, {0, 0, 4}, {0, 0, 0, std::uint8_t(i)}), 0u);
    auto words = [&](const std::string& line) {
        std::vector<std::string> w;
        for (std::size_t at = 0, next; at < line.size(); at = next + 1) {
            next = std::min(line.find(' ', at), line.size());
            w.push_back(line.substr(at, next - at));
        }
        return w;
    };
    const auto last16 = words(h.cmd("onu frames 0 0")), all = words(h.cmd("onu frames 0 0 256"));
    ASSERT_EQ(last16.size(), 17u);
    ASSERT_EQ(all.size(), 21u);
    EXPECT_EQ(all[1], "00000000");
    EXPECT_EQ(last16[1], "00000004");
    EXPECT_EQ(words(h.cmd("onu frames 0 0 2")), (std::vector<std::string>{"ok", "00000012", "00000013"}));
    EXPECT_EQ(h.cmd("onu frames 0 0 257").rfind("error: usage: onu frames", 0), 0u);
}

}  // namespace
