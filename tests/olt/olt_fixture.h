// The OLT services against olt-sim's chip in this process: the chip channel
// up, the system log caught, and the requests the chip last received.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "chip/channel_fixture.h"
#include "olt/ess_queues.h"
#include "olt/olt_db.h"
#include "olt/receivers.h"
#include "onu/core/onu_fixture.h"
#include "onu/core/tables.h"
#include "platform/host/bytes.h"

// A request as the chip received it: API id, key bytes, record bytes (wire order).
struct ChipRequest {
    std::uint32_t api = 0;
    std::vector<std::uint8_t> key, record;
    std::uint32_t key_word(std::size_t i) const { return get_be32(key.data() + 4 * i); }
};

class OltTest : public ChannelTest {
protected:
    void SetUp() override {
        // The OLT tables as at process start.
        std::fill(std::begin(oltCfg), std::end(oltCfg), OltSlotCfg{});
        ChannelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        log.start();
    }
    void TearDown() override {
        log.stop();
        ChannelTest::TearDown();
    }

    ChipRequest last_request() {
        auto req = sim_.with_chip([](sim::Chip& c) { return c.last_request(); });
        ChipRequest r;
        if (req.size() < 36) return r;
        r.api = get_be32(req.data() + 24);
        const std::uint32_t k = get_be32(req.data() + 28), d = get_be32(req.data() + 32);
        r.key.assign(req.begin() + 36, req.begin() + 36 + k);
        r.record.assign(req.begin() + 36 + k, req.begin() + 36 + k + d);
        return r;
    }
    // Requests the chip has received so far.
    std::uint64_t requests() { return sim_requests(); }

    // Waits up to `ms` (5 s) for `done`.
    static bool eventually(const std::function<bool()>& done, int ms = 5000) {
        for (int i = 0; i < ms / 10; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    LogCapture log;
};

// The service layer's queues and threads up on a running chip, with the ONU
// tables and the LLID state hooks the ONU life cycle hands it.
class EssUpTest : public OltTest {
protected:
    void SetUp() override {
        OltTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        onu_tables_start();
        olt_receivers.ess_init_get = qelLlidEssInitGet;
        olt_receivers.ess_init_set = qelLlidEssInitSet;
        olt_receivers.dist_set = qelLlidDistSet;
        ASSERT_EQ(cs_ess_init(), 0);
    }
};
