// The ONU life cycle against olt-sim in this process: the OAM exchange of
// OamTest, the ONU templates at their defaults handed to the ONU core, the
// notifications it sends caught, and what the chip and the ONUs received.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "cli/olt/onu_template.h"
#include "config/cfg_script.h"
#include "oam_fixture.h"
#include "onu/core/receivers.h"
#include "platform/host/bytes.h"

using Bytes = std::vector<std::uint8_t>;

// Notifications the ONU core sent, as "name(a,b,c,...)".
struct TrapLog {
    static std::mutex mu;
    static std::vector<std::string> sent;
    static void add(std::string s) {
        std::lock_guard lk(mu);
        sent.push_back(std::move(s));
    }
    static std::vector<std::string> take() {
        std::lock_guard lk(mu);
        return std::exchange(sent, {});
    }
    static std::string join(std::initializer_list<int> v) {
        std::string s;
        for (int x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
        return s;
    }
};
inline std::mutex TrapLog::mu;
inline std::vector<std::string> TrapLog::sent;

// The receivers as the start-up sets them, with the notifications caught.
inline void onu_receivers_for_tests() {
    qelonuTempCfgInit();
    onuTempApply2All = 0;
    onu_core_receivers = {
        [](int s, int p, int o, int l, int st) {
            TrapLog::add("link(" + TrapLog::join({s, p, o, l, st}) + ")");
            return 0;
        },
        [](int s, int p, int o, int st) {
            TrapLog::add("online(" + TrapLog::join({s, p, o, st}) + ")");
            return 0;
        },
        [](int s, int p, int o, int u, int st, const std::uint8_t*) {
            TrapLog::add("port(" + TrapLog::join({s, p, o, u, st}) + ")");
            return 0;
        },
        [](int s, int p, int o, int u, int st, const std::uint8_t*) {
            TrapLog::add("loopback(" + TrapLog::join({s, p, o, u, st}) + ")");
            return 0;
        },
        [](int s, int p, int o, const void*) {
            TrapLog::add("dyinggasp(" + TrapLog::join({s, p, o}) + ")");
            return 0;
        },
        qelCliLinkCfgRestore,
        [](int s, int p, int e, const std::uint8_t*) {
            TrapLog::add("illegal(" + TrapLog::join({s, p, e}) + ")");
            return 0;
        },
        [](int s, int p, int v) {
            TrapLog::add("exhaust(" + TrapLog::join({s, p, v}) + ")");
            return 0;
        },
    };
    TrapLog::take();
}

// A chip request as received: key and record in wire order.
struct SimRequest {
    Bytes key, record;
    std::uint32_t key_word(std::size_t i) const { return get_be32(key.data() + 4 * i); }
};

class LifeTest : public OamTest {
protected:
    void SetUp() override {
        OamTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        qelCtcOamVersionSet(CTC_VER_30);
        onu_receivers_for_tests();
    }
    // The frames the ONU at (pon, llid) got, oldest first (the last 16).
    std::deque<Bytes> received(int pon, int llid) {
        return sim_.with_chip([&](sim::Chip& c) {
            const sim::Onu* o = c.onus().find(std::uint16_t(pon), std::uint16_t(llid));
            return o ? o->received : std::deque<Bytes>{};
        });
    }
    void forget_received(int pon, int llid) {
        sim_.with_chip([&](sim::Chip& c) {
            if (sim::Onu* o = c.onus().find(std::uint16_t(pon), std::uint16_t(llid)))
                o->received.clear();
            c.forget_requests();
            return 0;
        });
    }
    // The requests of one API id the chip got (the last 32).
    std::vector<SimRequest> chip_requests(std::uint16_t api) {
        auto got = sim_.with_chip([&](sim::Chip& c) { return c.requests_of(api); });
        std::vector<SimRequest> out;
        for (const Bytes& m : got) {
            const std::uint32_t k = get_be32(m.data() + 28), d = get_be32(m.data() + 32);
            SimRequest r;
            r.key.assign(m.begin() + 36, m.begin() + 36 + k);
            r.record.assign(m.begin() + 36 + k, m.begin() + 36 + k + d);
            out.push_back(std::move(r));
        }
        return out;
    }
    // The bytes of a frame from byte 22 on (what follows the head).
    static Bytes payload(const Bytes& frame, std::size_t len) {
        return Bytes(frame.begin() + 22, frame.begin() + long(std::min(len, frame.size())));
    }
};
