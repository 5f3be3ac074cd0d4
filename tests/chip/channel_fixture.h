// The host's chip channel running against olt-sim's chip inside the test's
// process: over a UNIX link under a fresh root, or over a packet socket on
// eth1.4093, one end of a veth pair in a network namespace of its own.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "chip/drop.h"
#include "chip/event.h"
#include "chip/history.h"
#include "chip/pkt.h"
#include "chip/receivers.h"
#include "chip/sc.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/queue.h"
#include "osal/timer.h"
#include "platform/host/host.h"
#include "sim/server.h"

enum class LinkKind { Unix, Packet };

inline std::string link_name(const testing::TestParamInfo<LinkKind>& i) {
    return i.param == LinkKind::Unix ? "Unix" : "Packet";
}

// Events the test saw, in order: (id, first record word).
struct EventLog {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::pair<std::uint32_t, std::uint32_t>> seen;

    void add(std::uint32_t id, std::uint32_t word) {
        std::lock_guard lk(mu);
        seen.emplace_back(id, word);
        cv.notify_all();
    }
    // Waits until (id, word) has been seen `times` times.
    bool wait(std::uint32_t id, std::uint32_t word, int times = 1, int ms = 5000) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] {
            int n = 0;
            for (auto& e : seen) n += e.first == id && e.second == word;
            return n >= times;
        });
    }
    void clear() {
        std::lock_guard lk(mu);
        seen.clear();
    }
    int count(std::uint32_t id) {
        std::lock_guard lk(mu);
        int n = 0;
        for (auto& e : seen) n += e.first == id;
        return n;
    }
};

inline EventLog& event_log() {
    static EventLog log;
    return log;
}

inline void record_event(std::uint16_t, std::uint32_t id, void* rec, void*) {
    std::uint32_t w = 0;
    if (rec) std::memcpy(&w, rec, 4);
    event_log().add(id, w);
}

class ChannelTest : public testing::TestWithParam<LinkKind> {
protected:
    // Hello interval and budget of the host; a test may pick shorter ones.
    virtual std::pair<std::uint32_t, std::uint32_t> hello_params() { return {1, 6}; }
    // The chip powers on into its boot loader: set-up ends when the loader
    // has asked for its image (event 0 state 2) instead of at registration.
    virtual bool loader_at_start() { return false; }

    void SetUp() override {
        char tmpl[] = "/tmp/qel-chip-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        platform_options().root = root_;
        event_log().clear();
        chip_drop_reset();
        sim::SimOptions so;
        so.chip.auto_control = false;
        so.chip.loader_at_start = loader_at_start();
        if (GetParam() == LinkKind::Packet) {
            if (!make_veth()) GTEST_SKIP() << "no network namespace with a veth pair here";
            platform_options().chip_link = "packet:eth1.4093";
            so.link = "packet:chipside";
        } else {
            platform_options().chip_link = "unix:" + root_ + "/olt-sim.sock";
            so.link = "unix:" + root_ + "/olt-sim.sock";
        }
        std::string err;
        ASSERT_TRUE(sim_.open(so, err)) << err;
        sim_.start_thread();

        cs_osal_core_init();
        ASSERT_EQ(cs_mempool_init(30), 0);
        ASSERT_EQ(cs_timer_init(), 0);
        cs_log_init(0);
        ASSERT_EQ(cs_api_history_init(), 0);
        cs_pkt_frame_hdl_reg(cs_ess_frame_proc);
        ASSERT_EQ(cs_pkt_init(nullptr, 0), 0);
        auto [interval, budget] = hello_params();
        cs_sdk_core_init(interval, budget);
        cs_event_init();
        cs_event_register();
        chip_receivers.ess_olt_reg_evt_handler = record_event;
        // First hello now rather than a period from now.
        cs_hello_tick_now();
        if (so.chip.loader_at_start) {
            ASSERT_TRUE(event_log().wait(EVT_SC_LINK, 2));
            return;
        }
        ASSERT_TRUE(cs_chip_wait_registered(0, 5000));
        ASSERT_TRUE(event_log().wait(EVT_SC_LINK, 1));
    }

    void TearDown() override {
        sim_.stop();
        // The hello tick and the other timers end with the test, not at the
        // next test's start (they would put frames on a removed queue).
        cs_timer_exit();
        // The channel's threads stop before their queues go (kernel queues
        // outlive the process).
        cs_queue_process_stop();
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }

    bool make_veth() {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return false;
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "link", "add", "eth1.4093", "type", "veth", "peer", "name", "chipside"},
            {"ip", "link", "set", "eth1.4093", "mtu", "1600", "up"},
            {"ip", "link", "set", "chipside", "mtu", "1600", "up"},
        };
        for (auto& s : steps)
            if (host_run(s) != 0) return false;
        // Until the kernel's link watch attaches the pair's queues (deferred
        // work, late on a loaded machine) a frame sent is dropped: the first
        // hello would be lost and the next one is a period away.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::string links;
            if (host_run({"ip", "-o", "link", "show"}, &links) != 0) return false;
            int ready = 0;
            for (std::size_t at = 0; at < links.size();) {
                std::size_t end = links.find('\n', at);
                std::string line = links.substr(at, end == std::string::npos ? std::string::npos : end - at);
                at = end == std::string::npos ? links.size() : end + 1;
                if ((line.find(" eth1.4093@") != std::string::npos || line.find(" chipside@") != std::string::npos) &&
                    line.find(" state UP ") != std::string::npos && line.find(" qdisc noop ") == std::string::npos)
                    ++ready;
            }
            if (ready == 2) return true;
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "the veth pair's queues were not attached: " << links;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string cmd(std::string_view line) { return sim_.command(line); }

    std::uint64_t sim_requests() {
        return sim_.with_chip([](sim::Chip& c) { return c.request_count(); });
    }

    std::string root_;
    sim::Server sim_;
};
