// The MAC binding of ONU ids: binding identified LLIDs, links of multi-LLID
// ONUs, exhaustion and taking ids back, the binding files at start-up and
// their rewrites.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "onu/core/binding.h"
#include "platform/host/host.h"
#include "onu_fixture.h"
#include "snmp/agent/trap.h"

namespace {

using MacBytes = std::array<std::uint8_t, 6>;

// Base MAC of ONU n, plus `plus` in its last byte.
MacBytes mac_of(unsigned n, std::uint8_t plus = 0) {
    return {0x00, 0x0A, 0x5E, std::uint8_t(n >> 8), std::uint8_t(n), std::uint8_t(0x10 + plus)};
}

OnuCapInfo cap_of(const MacBytes& base, std::uint16_t llid) {
    OnuCapInfo r{};
    r.llid = llid;
    std::memcpy(r.baseMac, base.data(), 6);
    std::memcpy(r.modelId, "M100", 4);
    std::memcpy(r.vendorId, "QSIM", 4);
    std::memcpy(r.hwVer, "\0\0HW-1.2", 8);
    std::memcpy(r.swVer, "\0SW-1.2.3-with-a-long-tail", 16);
    r.llidNum = 2;
    r.geNum = 2;
    r.feNum = 3;
    r.potsNum = 2;
    r.catvNum = 1;
    r.ctcVer = 0x30;
    return r;
}

struct Trap {
    int number;
    std::vector<unsigned long> index;  // the last three sub-identifiers
    long value;
    bool operator==(const Trap&) const = default;
};

std::vector<Trap> traps() {
    std::vector<Trap> out;
    for (const TrapMsg& m : snmp_trap_queue_take()) {
        const auto& b = m.bindings.at(0);
        out.push_back({m.number, {b.name.end() - 3, b.name.end()}, b.integer});
    }
    return out;
}
// onuOnlineStatusChange (3) of (PON, ONU), 0-based.
Trap online_trap(unsigned long pon, unsigned long onu) { return {7, {1, pon + 1, onu + 1}, 3}; }
// onuIdResourceExhaust of a PON.
Trap exhaust_trap(unsigned long pon, long value) { return {13, {9, 1, pon + 1}, value}; }

std::uint8_t bind_state(std::uint8_t pon, std::uint8_t onu) {
    return std::uint8_t((onuCfg[pon][onu].flags.load() & ONU_FLAG_BIND_MASK) >> ONU_FLAG_BIND_SHIFT);
}

int chain_length(std::uint8_t pon, std::uint8_t onu) {
    int n = 0;
    for (const OnuLinkRecord* l = onuCfg[pon][onu].firstLink; l; l = l->next) ++n;
    return n;
}

class BindingTest : public OnuRootTest {
protected:
    void SetUp() override {
        OnuRootTest::SetUp();
        onu_admission_traps_to_agent();
    }
    // Binds the LLID with MAC base + plus of ONU n; the result.
    std::uint8_t bind(std::uint8_t pon, unsigned n, std::uint8_t plus, std::uint16_t llid) {
        const MacBytes base = mac_of(n), mac = mac_of(n, plus);
        return qelOnuMacHashHandle(0, pon, cap_of(base, llid), mac.data(), &onu, &link);
    }
    // What the identification step does after a new binding.
    void record(std::uint8_t pon, unsigned n) {
        ASSERT_EQ(qelOnuMacRecord(0, pon, onu, mac_of(n).data()), 0);
    }
    // The ONU's last link went down (as the loss step leaves it).
    void offline(std::uint8_t pon, std::uint8_t id) {
        onuCfg[pon][id].linkStatus &= ~(0xFFu << ONU_LS_ONLINE_SHIFT);
        onuCfg[pon][id].flags = (onuCfg[pon][id].flags & ~ONU_FLAG_BIND_MASK) |
                                (std::uint32_t(ONU_BIND_OFFLINE) << ONU_FLAG_BIND_SHIFT);
    }
    // The LLID count the unit set for ONU id `id` (ctc multi-llid).
    void allow_links(std::uint8_t pon, std::uint8_t id, std::uint32_t count) {
        ASSERT_NE(onuCfg[pon][id].cache, nullptr);
        std::atomic<std::uint32_t>& s = onuCfg[pon][id].cache->settings;
        s = (s & ~ONU_CACHE_MULTI_LLID) | count;
    }
    std::string file(std::uint8_t pon) {
        return read(("/mnt/olt-1-" + std::to_string(pon + 1) + ".macTable").c_str());
    }
    std::uint8_t onu = 0xEE, link = 0xEE;
};

TEST_F(BindingTest, TheFirstOnuGetsIdOneAndItsFileEntry) {
    ASSERT_EQ(bind(0, 1, 0, 5), ONU_BIND_NEW);
    EXPECT_EQ(onu, 0);
    EXPECT_EQ(link, 0);
    record(0, 1);
    const std::string f = file(0);
    ASSERT_EQ(f.size(), 384u);
    EXPECT_EQ(std::memcmp(f.data(), mac_of(1).data(), 6), 0);
    EXPECT_EQ(f.find_first_not_of('\0', 6), std::string::npos);

    const OnuCfgEntry& e = onuCfg[0][0];
    EXPECT_EQ(bind_state(0, 0), ONU_BIND_ONLINE);
    ASSERT_NE(e.firstLink, nullptr);
    EXPECT_EQ(e.firstLink->llid, 5);
    EXPECT_EQ(e.firstLink->learnLimit, 0x3FFF);
    EXPECT_EQ(e.firstLink->next, nullptr);
    // Online link 0, 5 UNIs, 2 GE, 2 POTS, CATV, CTC 3.0.
    EXPECT_EQ(e.linkStatus.load(), (1u << 24) | (5u << 16) | (2u << 11) | (2u << 9) | (1u << 8) | 0x30);
    EXPECT_STREQ(e.swVer, "SW-1.2.3-with-a");
    EXPECT_STREQ(e.hwVer, "HW-1.2");
    EXPECT_EQ(std::memcmp(e.modelId, "M100", 4), 0);
    EXPECT_EQ(e.llidNum, 2);
    EXPECT_TRUE(log.has("]ONU(1-1-1) version : SW-1.2.3-with-a "));
    EXPECT_EQ(traps(), (std::vector<Trap>{online_trap(0, 0)}));

    std::uint8_t id = 0, l = 0;
    EXPECT_EQ(qelOnuMacHashFound(0, 0, mac_of(1).data(), &id, &l), 0);
    EXPECT_EQ(qelOnuMacHashFound(0, 1, mac_of(1).data(), &id, &l), 1);
}

// An extra link (base MAC + n) joins its ONU only while the ONU's first link
// is online on the same PON, and only within the LLID count set for it (1
// unless set); it never makes a binding of its own.
TEST_F(BindingTest, LinksOfAMultiLlidOnu) {
    EXPECT_EQ(bind(2, 7, 1, 9), ONU_BIND_REFUSED);
    EXPECT_EQ(bind_state(2, 0), ONU_BIND_FREE);
    EXPECT_EQ(onuCfg[2][0].firstLink, nullptr);
    ASSERT_EQ(bind(2, 7, 0, 3), ONU_BIND_NEW);
    const OnuCfgEntry& e = onuCfg[2][0];
    EXPECT_EQ(e.firstLink->llid, 3);
    EXPECT_EQ(bind(2, 7, 1, 9), ONU_BIND_REFUSED);
    allow_links(2, 0, 2);
    ASSERT_EQ(bind(2, 7, 1, 9), ONU_BIND_KNOWN);
    EXPECT_EQ(onu, 0);
    EXPECT_EQ(link, 1);
    ASSERT_NE(e.firstLink->next, nullptr);
    EXPECT_EQ(e.firstLink->next->llid, 9);
    EXPECT_EQ(std::memcmp(e.firstLink->next->mac, mac_of(7, 1).data(), 6), 0);
    EXPECT_EQ(e.linkStatus >> 24, 0x3u);
    EXPECT_EQ(bind(2, 7, 2, 10), ONU_BIND_REFUSED);
    // The same extra link again only takes the new LLID.
    ASSERT_EQ(bind(2, 7, 1, 11), ONU_BIND_KNOWN);
    EXPECT_EQ(e.firstLink->next->llid, 11);
    EXPECT_EQ(chain_length(2, 0), 2);
    std::uint8_t id = 0, l = 0;
    EXPECT_EQ(qelOnuMacHashFound(0, 2, mac_of(7, 1).data(), &id, &l), 0);
    EXPECT_EQ(l, 1);
    // On another PON the ONU's first link is not online: refused there.
    EXPECT_EQ(bind(1, 7, 1, 12), ONU_BIND_REFUSED);
    EXPECT_EQ(bind_state(1, 0), ONU_BIND_FREE);
    // The low 24 bits count: base ..:01:ff plus 2 is ..:02:01.
    const MacBytes base{0x00, 0x0A, 0x5E, 0x00, 0x01, 0xFF}, two{0x00, 0x0A, 0x5E, 0x00, 0x02, 0x01};
    ASSERT_EQ(qelOnuMacHashHandle(0, 3, cap_of(base, 20), base.data(), &onu, &link), ONU_BIND_NEW);
    allow_links(3, onu, 3);
    ASSERT_EQ(qelOnuMacHashHandle(0, 3, cap_of(base, 21), two.data(), &onu, &link), ONU_BIND_KNOWN);
    EXPECT_EQ(link, 2);
    // One online notification per binding.
    EXPECT_EQ(traps(), (std::vector<Trap>{online_trap(2, 0), online_trap(3, 0)}));

    // Back online after its last link went down: notified again; its extra
    // link waits for its first.
    offline(2, 0);
    EXPECT_EQ(bind(2, 7, 1, 4), ONU_BIND_REFUSED);
    ASSERT_EQ(bind(2, 7, 0, 4), ONU_BIND_KNOWN);
    EXPECT_EQ(bind_state(2, 0), ONU_BIND_ONLINE);
    EXPECT_EQ(traps(), (std::vector<Trap>{online_trap(2, 0)}));
}

TEST_F(BindingTest, MacsOutOfRangeAndBadArguments) {
    EXPECT_EQ(bind(0, 1, 8, 1), ONU_BIND_BAD_MAC);
    EXPECT_EQ(bind(0, 1, 0xFF, 1), ONU_BIND_BAD_MAC);  // one below the base, modulo 256
    // The last byte one above, the bytes before it another ONU's.
    EXPECT_EQ(qelOnuMacHashHandle(0, 0, cap_of(mac_of(1), 1), mac_of(2, 1).data(), &onu, &link),
              ONU_BIND_BAD_MAC);
    const MacBytes other_oui{0x00, 0x0B, 0x5E, 0x00, 0x01, 0x11};
    EXPECT_EQ(qelOnuMacHashHandle(0, 0, cap_of(mac_of(1), 1), other_oui.data(), &onu, &link),
              ONU_BIND_BAD_MAC);
    const MacBytes m = mac_of(1);
    EXPECT_EQ(qelOnuMacHashHandle(1, 0, cap_of(m, 1), m.data(), &onu, &link), ONU_BIND_BAD_ARGS);
    EXPECT_EQ(qelOnuMacHashHandle(0, 4, cap_of(m, 1), m.data(), &onu, &link), ONU_BIND_BAD_ARGS);
    EXPECT_EQ(qelOnuMacHashHandle(0, 0, cap_of(m, 1), m.data(), nullptr, &link), ONU_BIND_BAD_ARGS);
    EXPECT_EQ(bind_state(0, 0), ONU_BIND_FREE);
    EXPECT_TRUE(traps().empty());
    EXPECT_EQ(qelOnuMacRecord(0, 0, 64, m.data()), 1);
    EXPECT_EQ(qelOnuMacDel(0, 4, 0), 1);
}

TEST_F(BindingTest, ExhaustionAndAnIdTakenBack) {
    for (unsigned n = 0; n < 64; ++n) ASSERT_EQ(bind(1, 100 + n, 0, std::uint16_t(n)), ONU_BIND_NEW) << n;
    for (std::uint8_t id = 0; id < 64; ++id) {
        onu = id;
        record(1, 100 + id);
    }
    traps();
    EXPECT_EQ(bind(1, 500, 0, 1), ONU_BIND_FULL);
    EXPECT_EQ(bind(1, 501, 0, 1), ONU_BIND_FULL);
    EXPECT_TRUE(log.has(") slot-1 pon-2 onu-64 mac(00-0a-5e-01-f5-10) get memory error...\r\n"));
    EXPECT_EQ(traps(), (std::vector<Trap>{exhaust_trap(1, 1)}));

    // ONU 6 went offline: the next new ONU takes its id, whose file entry
    // is cleared and then written again by the caller.
    offline(1, 5);
    onuCfg[1][5].linkStatus |= 2u << ONU_LS_REFUSED_SHIFT;
    ASSERT_EQ(bind(1, 502, 0, 7), ONU_BIND_RECLAIMED);
    EXPECT_EQ(onu, 5);
    ASSERT_EQ(qelOnuMacFlush(), 0);  // the emptied entry goes with the learnt ones
    EXPECT_EQ(file(1).substr(30, 6), std::string(6, '\0'));
    record(1, 502);
    EXPECT_EQ(file(1).substr(30, 6), std::string(reinterpret_cast<const char*>(mac_of(502).data()), 6));
    EXPECT_EQ(file(1).size(), 384u);
    EXPECT_EQ((onuCfg[1][5].linkStatus >> ONU_LS_REFUSED_SHIFT) & 3, 0u);
    EXPECT_EQ(traps(), (std::vector<Trap>{online_trap(1, 5)}));  // still exhausted

    // An id set free: the next new ONU takes it and the exhaustion ends.
    offline(1, 9);
    EXPECT_EQ(qelOnuMacHashReclaim(0, 1), 9);
    EXPECT_EQ(onuCfg[1][9].firstLink, nullptr);
    EXPECT_EQ(qelOnuMacHashReclaim(0, 1), ONU_ID_RECLAIM_NONE);
    ASSERT_EQ(bind(1, 503, 0, 8), ONU_BIND_NEW);
    EXPECT_EQ(onu, 9);
    EXPECT_EQ(traps(), (std::vector<Trap>{exhaust_trap(1, 2), online_trap(1, 9)}));
}

// Link records run out before ids: 64 records for one PON.
TEST_F(BindingTest, NoLinkRecordLeavesEverythingAsItWas) {
    // ONU 1 with links 0-6, ONUs 2-8 with eight links each: 63 records.
    for (std::uint8_t k = 0; k < 7; ++k) {
        ASSERT_EQ(bind(3, 0, k, k), k ? ONU_BIND_KNOWN : ONU_BIND_NEW);
        allow_links(3, 0, 8);
    }
    for (unsigned n = 1; n <= 7; ++n)
        for (std::uint8_t k = 0; k < 8; ++k) {
            ASSERT_EQ(bind(3, n, k, std::uint16_t(n * 8 + k)), k ? ONU_BIND_KNOWN : ONU_BIND_NEW);
            allow_links(3, std::uint8_t(n), 8);
        }
    traps();

    // A new ONU whose first LLID is its link 1: refused before any record
    // is taken; its id stays free, nothing is notified.
    EXPECT_EQ(bind(3, 9, 1, 40), ONU_BIND_REFUSED);
    EXPECT_EQ(bind_state(3, 8), ONU_BIND_FREE);
    EXPECT_EQ(onuCfg[3][8].firstLink, nullptr);
    EXPECT_TRUE(traps().empty());
    ASSERT_EQ(bind(3, 8, 0, 63), ONU_BIND_NEW);  // the 64th record
    EXPECT_EQ(onu, 8);
    traps();

    // ONU 1 is offline and asks for its link 7: refused, its records kept.
    offline(3, 0);
    EXPECT_EQ(bind(3, 0, 7, 7), ONU_BIND_REFUSED);
    EXPECT_EQ(bind_state(3, 0), ONU_BIND_OFFLINE);
    EXPECT_EQ(chain_length(3, 0), 7);
    EXPECT_TRUE(traps().empty());
    // Back online, its link 7 finds no record and no offline id.
    ASSERT_EQ(bind(3, 0, 0, 0), ONU_BIND_KNOWN);
    EXPECT_EQ(bind(3, 0, 7, 7), ONU_BIND_FULL);
    EXPECT_EQ(chain_length(3, 0), 7);

    // With ONU 9 offline its id is taken back instead.
    offline(3, 8);
    EXPECT_EQ(bind(3, 0, 7, 7), ONU_BIND_KNOWN);
    EXPECT_EQ(chain_length(3, 0), 8);
    EXPECT_EQ(bind_state(3, 8), ONU_BIND_FREE);
    EXPECT_EQ(traps(), (std::vector<Trap>{online_trap(3, 0)}));
}

// Link-ups binding while the unbinding frees the same offline ONU: every
// link record in use is in exactly one bound ONU's chain, and an online ONU
// has its chain.
TEST_F(BindingTest, BindingAndUnbindingSideBySideKeepTheRecords) {
    constexpr std::uint8_t kPon = 2;
    std::atomic<bool> stop{false};
    std::thread unbinder([&] {
        while (!stop)
            for (std::uint8_t id = 0; id < 8; ++id) qelOnuBindingFree(0, kPon, id);
    });
    // Three link-up tasks, each an ONU of four links coming and going.
    std::vector<std::thread> binders;
    for (unsigned n = 0; n < 3; ++n)
        binders.emplace_back([&, n] {
            for (unsigned round = 0; !stop; ++round) {
                std::uint8_t id = 0xFF, l = 0;
                for (std::uint8_t plus = 0; plus < 4; ++plus) {
                    const MacBytes base = mac_of(n), mac = mac_of(n, plus);
                    qelOnuMacHashHandle(0, kPon, cap_of(base, std::uint16_t(n * 4 + plus)), mac.data(), &id, &l);
                }
                if (id < ONU_PER_PON) offline(kPon, id);
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    for (std::thread& t : binders) t.join();
    unbinder.join();

    int chained = 0;
    for (std::uint8_t id = 0; id < ONU_PER_PON; ++id) {
        const std::uint8_t st = bind_state(kPon, id);
        if (st == ONU_BIND_FREE) {
            EXPECT_EQ(onuCfg[kPon][id].firstLink, nullptr) << int(id);
            continue;
        }
        EXPECT_NE(onuCfg[kPon][id].firstLink, nullptr) << int(id);
        chained += chain_length(kPon, id);
    }
    int used = 0;
    for (int i = 0; i < ONU_PER_PON; ++i)
        used += (onuLinkPool[kPon * ONU_PER_PON + i].mark & LINK_MARK_USED_MASK) != 0;
    EXPECT_EQ(used, chained);
}

TEST_F(BindingTest, FilesAtStartUp) {
    std::string f(384, '\0');
    std::memcpy(&f[0], mac_of(1).data(), 6);
    std::memcpy(&f[5 * 6], mac_of(2).data(), 6);
    write("/mnt/olt-1-2.macTable", f.substr(0, 383));
    // A copy of a bound MAC and a group MAC bind nothing.
    std::string odd = f;
    std::memcpy(&odd[7 * 6], mac_of(1).data(), 6);
    const MacBytes group = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    std::memcpy(&odd[9 * 6], group.data(), 6);
    write("/mnt/olt-1-1.macTable", odd);
    write("/mnt/olt-1-3.macTable", "");
    ASSERT_EQ(qelOnuMacHashTableInit(), 0);
    EXPECT_EQ(bind_state(0, 0), ONU_BIND_OFFLINE);
    EXPECT_EQ(bind_state(0, 5), ONU_BIND_OFFLINE);
    EXPECT_EQ(bind_state(0, 1), ONU_BIND_FREE);
    EXPECT_EQ(bind_state(0, 7), ONU_BIND_FREE);
    EXPECT_EQ(bind_state(0, 9), ONU_BIND_FREE);
    EXPECT_TRUE(log.has("(qelOnuMacHashTableInit)olt-1-1 onu-8 duplicate mac 00-0a-5e-00-01-10 dropped...\r\n"));
    EXPECT_TRUE(log.has("(qelOnuMacHashTableInit)olt-1-1 onu-10 group mac 01-00-5e-00-00-01 dropped...\r\n"));
    EXPECT_EQ(onuCfg[0][5].firstLink->llid, LLID_NONE);
    EXPECT_EQ(onuCfg[0][5].firstLink->learnLimit, 0x3FFF);
    EXPECT_EQ(bind_state(1, 0), ONU_BIND_FREE);
    EXPECT_TRUE(log.has("(qelOnuMacHashTableInit)Read olt-1-2 onu mac record err...\r\n"));
    EXPECT_FALSE(log.has("olt-1-3"));

    // The ONU of the file comes back on its own id.
    ASSERT_EQ(bind(0, 2, 0, 12), ONU_BIND_KNOWN);
    EXPECT_EQ(onu, 5);
    // A file not taken whole is replaced at the next change by what is bound:
    // nothing of it comes back as a ghost id after the next restart.
    ASSERT_EQ(bind(1, 3, 0, 1), ONU_BIND_NEW);
    EXPECT_EQ(onu, 0);
    record(1, 3);
    std::string want(384, '\0');
    std::memcpy(&want[0], mac_of(3).data(), 6);
    EXPECT_EQ(file(1), want);
    ASSERT_EQ(bind(0, 4, 0, 13), ONU_BIND_NEW);
    EXPECT_EQ(onu, 1);
    record(0, 4);
    want = f;
    std::memcpy(&want[6], mac_of(4).data(), 6);
    EXPECT_EQ(file(0), want);
    // Later writes merge with the file again.
    ASSERT_EQ(qelOnuMacRecord(0, 1, 9, mac_of(5).data()), 0);
    std::memcpy(&want[0], mac_of(3).data(), 6);
    std::memset(&want[6], 0, 6);
    std::memset(&want[30], 0, 6);
    std::memcpy(&want[54], mac_of(5).data(), 6);
    EXPECT_EQ(file(1), want);
}

TEST_F(BindingTest, ClearingTheFiles) {
    for (std::uint8_t pon : {0, 1, 3}) ASSERT_EQ(qelOnuMacRecord(0, pon, 2, mac_of(pon).data()), 0);
    EXPECT_EQ(qelOnuMacHashDelAll(), 1);  // PON 3 has no file
    EXPECT_EQ(file(0).size(), 0u);
    EXPECT_EQ(file(1).size(), 0u);
    EXPECT_EQ(file(3).size(), 384u);
    EXPECT_FALSE(exists("/mnt/olt-1-3.macTable"));
    // Every PON's semaphore is free again.
    for (std::uint8_t pon = 0; pon < 4; ++pon) {
        int v = -1;
        sem_getvalue(&onuMacHashTableSem[pon], &v);
        EXPECT_EQ(v, 1) << int(pon);
    }
    EXPECT_EQ(qelOnuMacHashDelOlt(0, 3), 0);
    EXPECT_EQ(file(3).size(), 0u);
    // A cut file binds nothing; the next record rewrites it whole.
    EXPECT_EQ(qelOnuMacRecord(0, 3, 1, mac_of(9).data()), 0);
    EXPECT_EQ(file(3).size(), 384u);
}

// Emptying a PON's file drops the changes still queued for it: neither the
// writer of learnt bindings nor the process's end (a flush) brings the
// entries back; the other PONs' queued changes stay. A learnt binding is
// held back while the writer rests a second after a write.
TEST_F(BindingTest, EmptyingAFileDropsWhatIsQueuedForIt) {
    const auto written = [&](std::uint8_t pon) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (file(pon).size() != 384u && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return file(pon).size() == 384u;
    };
    ASSERT_EQ(qelOnuMacLearn(0, 0, 0, mac_of(1).data()), 0);
    ASSERT_TRUE(written(0));
    // Held back now, for the rest of the writer's second.
    ASSERT_EQ(qelOnuMacLearn(0, 0, 1, mac_of(2).data()), 0);
    ASSERT_EQ(qelOnuMacLearn(0, 1, 5, mac_of(3).data()), 0);
    ASSERT_EQ(qelOnuMacLearn(0, 2, 6, mac_of(4).data()), 0);
    EXPECT_EQ(qelOnuMacHashDelOlt(0, 0), 0);
    qelOnuMacHashDelOlt(0, 1);   // most likely no file yet: its queued change goes all the same
    ASSERT_EQ(qelOnuMacFlush(), 0);
    EXPECT_EQ(file(0).size(), 0u);
    EXPECT_EQ(file(1).size(), 0u);
    ASSERT_EQ(file(2).size(), 384u);
    EXPECT_EQ(std::memcmp(file(2).data() + 6 * 6, mac_of(4).data(), 6), 0);
    // A change queued after the emptying is written into the empty file.
    ASSERT_EQ(qelOnuMacLearn(0, 0, 9, mac_of(5).data()), 0);
    ASSERT_EQ(qelOnuMacFlush(), 0);
    std::string want(384, '\0');
    std::memcpy(want.data() + 6 * 9, mac_of(5).data(), 6);
    EXPECT_EQ(file(0), want);

    // The factory default's removal: every file goes with its queued changes.
    ASSERT_EQ(qelOnuMacLearn(0, 3, 2, mac_of(6).data()), 0);
    ASSERT_EQ(qelOnuMacLearn(0, 0, 3, mac_of(7).data()), 0);
    qelOnuMacHashFilesRemove();
    ASSERT_EQ(qelOnuMacFlush(), 0);
    for (const char* f : {"/mnt/olt-1-1.macTable", "/mnt/olt-1-2.macTable", "/mnt/olt-1-3.macTable",
                          "/mnt/olt-1-4.macTable"})
        EXPECT_FALSE(exists(f)) << f;
}

// Records made side by side (the link-ups of one PON) all reach the file,
// each in it by the time its call returns, the other entries kept.
TEST_F(BindingTest, RecordsSideBySideAllReachTheFile) {
    ASSERT_EQ(qelOnuMacRecord(0, 2, 63, mac_of(7).data()), 0);
    constexpr int kThreads = 24;
    std::vector<std::thread> threads;
    std::atomic<int> failed{0}, missing{0};
    for (int id = 0; id < kThreads; ++id)
        threads.emplace_back([&, id] {
            failed += qelOnuMacRecord(0, 2, std::uint8_t(id), mac_of(100 + unsigned(id)).data()) != 0;
            std::string f;
            missing += !host_read_file(host_path("/mnt/olt-1-3.macTable"), f) || f.size() != 384 ||
                       std::memcmp(f.data() + 6 * id, mac_of(100 + unsigned(id)).data(), 6) != 0;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(missing.load(), 0);
    const std::string f = file(2);
    ASSERT_EQ(f.size(), 384u);
    for (int id = 0; id < kThreads; ++id)
        EXPECT_EQ(std::memcmp(f.data() + 6 * id, mac_of(100 + unsigned(id)).data(), 6), 0) << id;
    EXPECT_EQ(std::memcmp(f.data() + 6 * 63, mac_of(7).data(), 6), 0);
}

// Bindings learnt at registration reach the file by themselves, in one
// write or a few; a record made by a command is written before it returns,
// with the learnt ones queued before it; a flush writes what is queued.
TEST_F(BindingTest, LearntBindingsAreWrittenTogether) {
    auto has = [&](std::uint8_t id, unsigned n) {
        const std::string f = file(2);
        return f.size() == 384u && std::memcmp(f.data() + 6 * id, mac_of(n).data(), 6) == 0;
    };
    for (std::uint8_t id = 0; id < 16; ++id) ASSERT_EQ(qelOnuMacLearn(0, 2, id, mac_of(200 + id).data()), 0);
    auto all = [&] {
        for (std::uint8_t id = 0; id < 16; ++id)
            if (!has(id, 200 + id)) return false;
        return true;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!all() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(all()) << "learnt bindings not written";

    ASSERT_EQ(qelOnuMacLearn(0, 2, 20, mac_of(220).data()), 0);
    ASSERT_EQ(qelOnuMacRecord(0, 2, 21, mac_of(221).data()), 0);
    EXPECT_TRUE(has(20, 220));
    EXPECT_TRUE(has(21, 221));

    ASSERT_EQ(qelOnuMacLearn(0, 2, 22, mac_of(222).data()), 0);
    ASSERT_EQ(qelOnuMacFlush(), 0);
    EXPECT_TRUE(has(22, 222));
    EXPECT_EQ(qelOnuMacLearn(0, 4, 0, mac_of(1).data()), 1);
    EXPECT_EQ(qelOnuMacLearn(0, 0, 64, mac_of(1).data()), 1);
}

// A process killed while it rewrites the file leaves the old file or the
// new one, whole.
TEST_F(BindingTest, AKilledRewriteNeverLeavesTheFileShort) {
    ASSERT_EQ(qelOnuMacRecord(0, 0, 0, mac_of(1).data()), 0);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned i = 0;; ++i) qelOnuMacRecord(0, 0, std::uint8_t(i % 64), mac_of(i).data());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 700 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(exists("/mnt/olt-1-1.macTable")) << round;
        ASSERT_EQ(file(0).size(), 384u) << round;
    }
}

}  // namespace
