// Helpers of the ONU core tests: the tables set up as start-up leaves them,
// an ONU put online in them, and the system log lines caught at level 7.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "olt/olt_db.h"
#include "olt/pon_mac.h"
#include "onu/core/auth.h"
#include "onu/core/binding.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/oam_record.h"
#include "onu/core/receivers.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "snmp/agent/trap.h"
#include "support/unit_root.h"
#include "system/syslog.h"

// Every system log line, whatever its level.
struct LogCapture {
    std::mutex mu;
    std::string text;
    int handle = -1;

    void start() {
        qelSysLogInit();
        sysLogL[SYSLOG_CONSOLE] = 7;
        qelSysConsoleAdminSet(1);
        handle = qelSysLogSessionRegister(SysLogSessionKind::Console, &LogCapture::sink, this);
    }
    void stop() {
        if (handle >= 0) qelSysLogSessionUnregister(handle);
        handle = -1;
    }
    static void sink(void* ctx, const char* line) {
        auto* self = static_cast<LogCapture*>(ctx);
        std::lock_guard lk(self->mu);
        self->text += line;
        self->text += '\n';
    }
    bool has(const std::string& part) {
        std::lock_guard lk(mu);
        return text.find(part) != std::string::npos;
    }
    void clear() {
        std::lock_guard lk(mu);
        text.clear();
    }
};

constexpr std::uint8_t kSysMac[6] = {0x00, 0x0A, 0x5E, 0x10, 0xFF, 0xFE};

// The tables as the start-up leaves them, the PON MACs from kSysMac, the
// services the chip channel calls handed to it.
inline void onu_tables_start() {
    // As at process start: the OLT table and the refusal sequence numbers.
    std::fill(std::begin(oltCfg), std::end(oltCfg), OltSlotCfg{});
    std::memset(onuAuthFailSeq, 0, sizeof onuAuthFailSeq);
    onu_core_chip_register();
    qelOnuCfgInit();
    qelOnuSemInit();
    for (auto& pon : illegalOnuCfg)
        for (auto& e : pon) e = {};
    qelOnuLoidAuthFailNodeInit();   // no refused ONUs listed
    olt_pon_mac_derive(0, kSysMac);
}

// The admission's notifications go to the agent's queue, as the start-up
// hands them over; the queue starts empty.
inline void onu_admission_traps_to_agent() {
    onu_core_receivers.send_illegalRegisterAlarm_trap = send_illegalRegisterAlarm_trap;
    onu_core_receivers.send_onuIdResourceExhaust_trap = send_onuIdResourceExhaust_trap;
    onu_core_receivers.send_onuOnlineStatusChange_trap = send_onuOnlineStatusChange_trap;
    snmp_trap_queue_take();
}

// Puts ONU `onu` of PON `pon` online on `llid` with the given CTC version
// and MAC, as registration and binding would.
inline void onu_put_online(std::uint8_t pon, std::uint8_t onu, std::uint16_t llid,
                           std::uint8_t ctc, const std::uint8_t mac[6]) {
    OnuLinkRecord* link = qelOnuLinkAlloc(0, pon);
    ASSERT_NE(link, nullptr);
    link->llid = llid;
    link->learnLimit = ONU_LINK_LEARN_LIMIT;
    std::memcpy(link->mac, mac, 6);
    OnuCfgEntry& e = onuCfg[pon][onu];
    e.firstLink = link;
    e.linkStatus = (1u << ONU_LS_ONLINE_SHIFT) | (4u << ONU_LS_UNI_SHIFT) | (2u << ONU_LS_POTS_SHIFT) | ctc;
    LlidCfgEntry& l = llidCfg[pon][llid];
    l.state = (std::uint32_t(LLID_ST_IDENTIFY) << LLID_STATE_SHIFT) | LLID_ONLINE | onu;
    std::memcpy(l.mac, mac, 6);
    l.ctcVer = ctc;
}

// A unit root with the tables started and the log caught.
class OnuRootTest : public UnitRoot {
protected:
    void SetUp() override {
        UnitRoot::SetUp();
        onu_tables_start();
        log.start();
    }
    void TearDown() override {
        log.stop();
        qelOnuMacFlush();        // learnt bindings land in this test's root
        snmp_trap_queue_take();  // what the test left for the agent goes
        UnitRoot::TearDown();
    }
    LogCapture log;
};
