// The management interfaces and the CPU packet path over the simulated
// switch: kpx_knet_init's steps, the filters and cache entries it leaves,
// the receive callback's records on the queues, the address setters, the
// shell's counter rates and the transmit entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip/pon_pkt.h"
#include "frames.h"
#include "osal/ipc.h"
#include "platform/board/gpio.h"
#include "platform/host/bytes.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sim.h"
#include "support/unit_root.h"
#include "switch/cpu_path.h"
#include "switch/dhcp.h"
#include "switch/knet.h"
#include "switch/sw_thread.h"
#include "switch/swcfg.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

using namespace test_frames;

// Builds an untagged Ethernet II frame: the given destination, the fixed source 02:00:00:00:00:09,
// the EtherType high byte first, then zero payload bytes. With the default 46-byte payload the
// frame is 6+6+2+46 = 60 bytes.
Bytes eth(std::initializer_list<std::uint8_t> dst, std::uint16_t etype, std::size_t payload = 46) {
    Bytes f(dst);
    f.insert(f.end(), {0x02, 0, 0, 0, 0, 9});
    f.push_back(std::uint8_t(etype >> 8));
    f.push_back(std::uint8_t(etype));
    f.resize(f.size() + payload, 0);
    return f;
}

// A DHCP request from a client (UDP 68 to 67) with a BOOTP body.
Bytes dhcp() {
    // The frame is only the 14-byte header. Its IPv4 packet is a 20-byte header (0x45 is version 4
    // with five 32-bit words; protocol 17 is UDP), an 8-byte UDP header whose ports sit at offsets
    // 20 and 22, and 240 zero body bytes. That makes 14+268 = 282 bytes.
    Bytes f = eth({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x0800, 0);
    Bytes ip(28 + 240, 0);
    ip[0] = 0x45;
    ip[9] = 17;
    put_be16(&ip[20], 68);
    put_be16(&ip[22], 67);
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}

// The flags are set before the base SetUp and restored only after the base TearDown, so they hold
// for the whole life of the switch. The counters start at 0 so each test can compare exact totals.
struct CpuPath : SwitchUp {
    void SetUp() override {
        dhcpPktCount = 0;
        arpPktCount = 0;
        dhcp_threads_start = false;   // the test takes the records itself
        sw_rx_readers_start = false;
        // KnetInitBuilds expects this count to be 1 after a good init, and AFailingStep expects 0
        // after the failing ones.
        board_gpio_reset();   // the chip reset count
        SwitchUp::SetUp();
    }
    void TearDown() override {
        SwitchUp::TearDown();
        dhcp_threads_start = true;
        sw_rx_readers_start = true;
    }
    // The console text written during kpx_knet_init is kept in console so the tests can compare
    // the OK or error banner exactly.
    void knet() {
        testing::internal::CaptureStdout();
        kpx_knet_init();
        console = testing::internal::GetCapturedStdout();
    }
    // The next record of a type on a queue: its body length, or -1.
    int take(int queue, long type, SwitchRxMsg& m) {
        int len = 0;
        return qelQueueGet(queue, type, &m, sizeof m.body, &len, 0) == 0 ? len : -1;
    }
    // Record offsets in the tests count from a point 4 bytes before body, so offset 4 is body[0].
    // For example, rec(m, 9) is body + 5.
    static const std::uint8_t* rec(const SwitchRxMsg& m, int off) { return m.body + off - 4; }
};

TEST_F(CpuPath, KnetInitBuildsInterfacesFiltersQueuesAndReceive) {
    knet();
    EXPECT_EQ(console, "init switch knet .....................................OK\r\n");
    std::uint8_t mac[6];
    qelSysMacGet(mac);
    char hw[18];
    std::snprintf(hw, sizeof hw, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    EXPECT_EQ(lines_of(read("/var/log/qelolt-host.log"), "run: "),
              (std::vector<std::string>{
                  "run: /sbin/ifconfig eth1 down",
                  "run: /sbin/ifconfig eth1 hw ether " + std::string(hw),
                  "run: /sbin/ifconfig eth1 up",
                  "run: vconfig add eth1 4093",
                  "run: /sbin/ifconfig eth1.4093 up",
                  "run: vconfig add eth1 4094",
                  "run: /sbin/ifconfig eth1.4094 192.168.1.100 netmask 255.255.255.0 up",
                  "run: vconfig add eth1 1",
                  "run: /sbin/ifconfig eth1.1 192.168.8.100 netmask 255.255.255.0 up",
                  "run: /sbin/route add default gw 192.168.8.1",
              }));
    // Exactly ten filters, in the order they were created. The descs array is matched by index, so
    // adding or reordering a filter changes every index below.
    std::string dump = soc_sim_dump("knet");
    auto filters = lines_of(dump, "filter ");
    ASSERT_EQ(filters.size(), 10u) << dump;
    const char* descs[] = {"8022 mcast mac addr filter", "qel rstp filter", "vlan4094 filter", "my mac addr filter",
                           "8022 ucast mac addr filter", "qel igmp filter", "qel dhcp filter0", "qel dhcp filter1",
                           "cpu src macaddr", "qel arp filter"};
    for (int i = 0; i < 10; ++i) EXPECT_NE(filters[i].find(std::string("\"") + descs[i] + "\""), std::string::npos) << filters[i];
    EXPECT_NE(filters[2].find("prio=1 dest=1/1 mirror=0 flags=0x0 14:0f/0f 15:fe/ff"), std::string::npos) << filters[2];
    EXPECT_NE(filters[5].find("dest=2/0 mirror=0 flags=0x1 0:01/ff 1:00/ff 2:5e/ff"), std::string::npos) << filters[5];
    EXPECT_NE(filters[6].find("dest=1/1 mirror=2 flags=0x0 27:11/ff 38:00/ff 39:43/ff"), std::string::npos) << filters[6];
    EXPECT_NE(filters[9].find("dest=1/1"), std::string::npos) << filters[9];   // snooping off: kernel
    EXPECT_NE(dump.find("netif 1 name=eth1"), std::string::npos);
    auto cache = lines_of(soc_sim_dump("cache"), "cache ");
    ASSERT_EQ(cache.size(), 2u);
    // Entry 0 holds the system MAC with a full mask; a second entry sits at index 2.
    EXPECT_NE(cache[0].find("cache 0 mac=" + std::string(hw) + " mask=ff:ff:ff:ff:ff:ff flags=0x11"), std::string::npos);
    EXPECT_NE(cache[1].find("cache 2 mac=01:13:25:00:00:02"), std::string::npos);
    std::string rx = soc_sim_dump("rx");
    EXPECT_NE(rx.find("rx running=1 pps=1200 burst=150"), std::string::npos) << rx;
    EXPECT_NE(rx.find("rx cos 0 pps=1000 burst=100\nrx cos 7 pps=200 burst=50\n"), std::string::npos) << rx;
    EXPECT_NE(rx.find("rx callback \"RX CMD\" pri=100 flags=0x40000000"), std::string::npos) << rx;
    EXPECT_NE(rx.find("linkscan us=250000"), std::string::npos) << rx;
    // Each of the three receive queues must have been created, that is, have a non-negative id.
    for (int q : {qelSwitchRxQueueG, qelDhcpRxQueueG, qelArpRxQueueG}) EXPECT_GE(q, 0);
    int on = -1;
    // After init, port 1 is enabled and port 21 is disabled.
    EXPECT_EQ(bcm_port_enable_get(0, 1, &on), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(bcm_port_enable_get(0, 21, &on), 0);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(board_gpio_chip_resets(), 1u);

    // Snooping on: ARP goes to user space; the old filter is gone.
    ASSERT_EQ(kpx_knet_dhcp_snooping(1), 0);
    filters = lines_of(soc_sim_dump("knet"), "filter ");
    ASSERT_EQ(filters.size(), 10u);
    EXPECT_NE(filters[9].find("\"qel arp filter\" prio=1 dest=2/0"), std::string::npos) << filters[9];
    // Cache entry 0 is programmed once.
    auto sets = soc_sim_calls("bcm_l2_cache_set");
    EXPECT_EQ(kpx_knet_sysmac_to_cpu(1), 0);
    EXPECT_EQ(soc_sim_calls("bcm_l2_cache_set"), sets);
    EXPECT_EQ(kpx_knet_sysmac_to_cpu(0), 0);
    EXPECT_EQ(lines_of(soc_sim_dump("cache"), "cache ").size(), 1u);
}

TEST_F(CpuPath, AFailingStepStopsTheRest) {
    // Each row makes the nth call of one SDK function fail with SOC_E_PARAM. The failure of the
    // seventh filter create adds a bracketed prefix to the console banner.
    struct Row { const char* call; int nth; const char* console; const char* log; } rows[] = {
        {"bcm_knet_netif_create", 1, "init switch knet error................................\r\n",
         "(kpx_knet_init) create switch network interface error..."},
        {"bcm_knet_filter_create", 7, "[1400:-4]: init switch knet error................................\r\n",
         "(kpx_knet_init) create switch network interface error..."},
        {"bcm_rx_start", 1, "init switch knet error................................\r\n",
         "(kpx_knet_init) Active switch network interface RX error..."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        // The sim is reset for each row so the failure count and the previous row's state do not
        // carry over.
        ASSERT_EQ(soc_sim_reset(0), 0);
        soc_sim_fail(r.call, SOC_E_PARAM, r.nth);
        knet();
        EXPECT_EQ(console, r.console);
        EXPECT_NE(read("/mnt/log.txt").find(r.log), std::string::npos);
        // No failing run may leave the RX callback registered.
        EXPECT_EQ(soc_sim_dump("rx").find("RX CMD"), std::string::npos);
    }
    // None of the failing runs reaches the chip reset.
    EXPECT_EQ(board_gpio_chip_resets(), 0u);
}

TEST_F(CpuPath, ReceivedFramesBecomeTheirRecords) {
    knet();
    SwitchRxMsg m{};
    // ARP: port 5 dropped, port 2 queued with its length, VLAN and frame.
    Packet arp5(5, eth({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x0806));
    EXPECT_EQ(arp5.rx(), BCM_RX_HANDLED);
    Packet arp2(2, eth({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x0806), 4094);
    EXPECT_EQ(arp2.rx(), BCM_RX_HANDLED);
    ASSERT_EQ(take(qelArpRxQueueG, SW_RX_ARP, m), 9 + 64);
    EXPECT_EQ(*rec(m, 4), 2);
    EXPECT_EQ(get_be16(rec(m, 5)), 64);
    EXPECT_EQ(get_be16(rec(m, 7)), 4094);
    EXPECT_EQ(std::memcmp(rec(m, 9), arp2.data.data(), 64), 0);
    EXPECT_EQ(take(qelArpRxQueueG, SW_RX_ARP, m), -1);
    EXPECT_EQ(arpPktCount, 1);

    // IGMP: 1600 bytes from port 21 keep their first 1550, the inner VLAN.
    Packet igmp(21, eth({0x01, 0x00, 0x5E, 0x01, 0x01, 0x01}, 0x0800, 1600 - 18), 100);
    igmp.pkt.inner_vlan = 7;
    EXPECT_EQ(igmp.rx(), BCM_RX_HANDLED);
    ASSERT_EQ(take(qelSwitchRxQueueG, SW_RX_IGMP, m), 16 + 1550);
    EXPECT_EQ(*rec(m, 4), 21);
    EXPECT_EQ(get_be16(rec(m, 6)), 1600);
    EXPECT_EQ(get_be16(rec(m, 12)), 7);
    Packet igmp3(3, eth({0x01, 0x00, 0x5E, 0x01, 0x01, 0x01}, 0x0800));
    EXPECT_EQ(igmp3.rx(), BCM_RX_HANDLED);
    EXPECT_EQ(take(qelSwitchRxQueueG, SW_RX_IGMP, m), -1);

    // BPDU: port 18 only when the SDK marks it received on a trunk.
    Packet bpdu(18, eth({0x01, 0x80, 0xC2, 0x00, 0x00, 0x00}, 0x0026));
    EXPECT_EQ(bpdu.rx(), BCM_RX_HANDLED);
    EXPECT_EQ(take(qelSwitchRxQueueG, SW_RX_BPDU, m), -1);
    bpdu.pkt.rx_port = 22 | int(BCM_RX_TRUNK_PORT_BIT);
    bpdu.pkt.src_trunk = 1;
    bpdu.pkt.flags |= BCM_PKT_F_TRUNK;
    bpdu.pkt.rx_untagged = 1;
    EXPECT_EQ(bpdu.rx(), BCM_RX_HANDLED);
    ASSERT_EQ(take(qelSwitchRxQueueG, SW_RX_BPDU, m), 12 + 64);
    EXPECT_EQ(*rec(m, 4), 0x96);
    EXPECT_EQ(*rec(m, 5), 1);
    EXPECT_EQ(*rec(m, 6), 1);
    EXPECT_EQ(get_be16(rec(m, 8)), 1);
    EXPECT_EQ(get_be16(rec(m, 10)), 64);

    // Loop frames are handled, other frames are not.
    Packet loop(21, eth({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x8400));
    EXPECT_EQ(loop.rx(), BCM_RX_HANDLED);
    Packet other(21, eth({0x02, 0, 0, 0, 0, 1}, 0x0800));
    EXPECT_EQ(other.rx(), BCM_RX_NOT_HANDLED);
}

TEST_F(CpuPath, TenDhcpRecordsWaitAndTheEleventhIsRefused) {
    knet();
    // The drop counters are read first because they are not reset by the fixture, so only their
    // increase is checked.
    const auto bad_port = dhcpDropCount(DhcpDrop::BadPort), full = dhcpDropCount(DhcpDrop::QueueFull);
    Packet low(5, dhcp());
    EXPECT_EQ(low.rx(), BCM_RX_HANDLED);
    EXPECT_EQ(dhcpDropCount(DhcpDrop::BadPort), bad_port + 1);
    SwitchRxMsg m{};
    EXPECT_EQ(take(qelDhcpRxQueueG, SW_RX_DHCP, m), -1);
    for (int i = 0; i < 10; ++i) {
        Packet p(21, dhcp(), 100);
        EXPECT_EQ(p.rx(), BCM_RX_HANDLED) << i;
    }
    // The queue takes ten DHCP records. The eleventh is refused with BCM_RX_NOT_HANDLED and
    // counted as QueueFull, and dhcpPktCount stays at 10.
    Packet eleventh(21, dhcp(), 100);
    EXPECT_EQ(eleventh.rx(), BCM_RX_NOT_HANDLED);
    EXPECT_EQ(dhcpPktCount, 10);
    EXPECT_EQ(dhcpDropCount(DhcpDrop::QueueFull), full + 1);
    // DHCP records have a fixed body of 1580 bytes. The port is at offset 4, the frame length at
    // 18 and 18 at 22, which matches the 14-byte header plus a 4-byte VLAN tag. The VLAN is at 24,
    // and at 26 comes 18+28, where the UDP payload starts. The last four body bytes stay zero.
    ASSERT_EQ(take(qelDhcpRxQueueG, SW_RX_DHCP, m), 1580);
    EXPECT_EQ(*rec(m, 4), 21);
    EXPECT_EQ(*rec(m, 16), 1);
    EXPECT_EQ(get_be32(rec(m, 18)), std::uint32_t(eleventh.data.size()));
    EXPECT_EQ(get_be16(rec(m, 22)), 18);
    EXPECT_EQ(get_be16(rec(m, 24)), 100);
    EXPECT_EQ(get_be32(rec(m, 26)), 18u + 28);
    EXPECT_EQ(get_be32(rec(m, 1580)), 0u);

    // A put that fails takes its count back, never below 0.
    qelQueueRelease(&qelDhcpRxQueueG);
    dhcpPktCount = 0;
    Packet lost(21, dhcp());
    EXPECT_EQ(lost.rx(), BCM_RX_HANDLED);
    EXPECT_EQ(dhcpPktCount, 0);
}

TEST_F(CpuPath, AddressSettersRunTheirCommandsAndStore) {
    // A zero netmask for VLAN 4094, or a zero out-of-band address, is refused with 1 before any
    // command runs.
    EXPECT_EQ(kpx_inband_ip_addr(4094, 0x0A000001, 0), 1);
    EXPECT_EQ(kpx_outband_ip_addr(0, 0), 1);
    EXPECT_EQ(lines_of(read("/var/log/qelolt-host.log"), "run: ").size(), 0u);
    // With mask 0, the out-of-band address gets 255.255.255.0.
    ASSERT_EQ(kpx_outband_ip_addr(0x0A000002, 0), 0);
    EXPECT_EQ(kpx_ip_get(), 0x0A000002u);
    EXPECT_EQ(kpx_netmask_get(), 0xFFFFFF00u);
    ASSERT_EQ(kpx_inband_ip_addr(100, 0x0B000002, 0xFFFF0000), 0);
    EXPECT_EQ(kpx_vlan_ip_get(), 0x0B000002u);
    EXPECT_EQ(kpx_vlan_netmask_get(), 0xFFFF0000u);
    EXPECT_EQ(kpx_mng_vlan_get(), 100);
    // Changing the in-band VLAN removes eth1.1 before adding eth1.100. Each address change
    // replaces the default route via 192.168.8.1.
    EXPECT_EQ(lines_of(read("/var/log/qelolt-host.log"), "run: "),
              (std::vector<std::string>{
                  "run: /sbin/ifconfig eth1.4094 10.0.0.2 netmask 255.255.255.0 up",
                  "run: /sbin/route del default",
                  "run: /sbin/route add default gw 192.168.8.1",
                  "run: vconfig rem eth1.1",
                  "run: vconfig add eth1 100",
                  "run: /sbin/ifconfig eth1.100 11.0.0.2 netmask 255.255.0.0 up",
                  "run: /sbin/route del default",
                  "run: /sbin/route add default gw 192.168.8.1",
              }));
    EXPECT_EQ(kpx_gateway_save(0), 1);
    EXPECT_EQ(kpx_ip_save(0), 1);
    EXPECT_EQ(kpx_vlan_netmask_save(0), 1);
}

TEST_F(CpuPath, CounterRatesComeFromTheShellReport) {
    // A rate is taken only from text ending in "/s", with the commas dropped. Lines without it
    // give 0, and a value too large for int64 saturates at INT64_MAX.
    struct Row { const char* line; std::int64_t rate; } rows[] = {
        {"GRBYT.ge20       :         3,000       +1,500        1,500/s\n", 1500},
        {"GRBYT.ge20 : 3,000 +1,500 1,500", 0},
        {"/s", 0},
        {"x", 0},
        {"GRPKT.ge0 : 0 +0 0/s", 0},
        {"a 12345678901234567890123456789012345/s", 9223372036854775807},
    };
    for (const Row& r : rows) EXPECT_EQ(kpx_port_rate_parse(r.line), r.rate) << r.line;

    // With the clock frozen, the first call sets the baseline. After the counters change and one
    // second passes, v[2] is 1500 octets × 8 = 12000 bits and v[1] is 7 packets.
    soc_sim_clock_freeze();
    std::uint64_t v[4] = {9, 9, 9, 9};
    ASSERT_EQ(kpx_port_rate_get(21, &v[0], &v[1], &v[2], &v[3]), 0);
    soc_sim_counter_set(21, snmpIfInOctets, 1500);
    soc_sim_counter_set(21, snmpIfOutUcastPkts, 7);
    soc_sim_clock_advance(1);
    ASSERT_EQ(kpx_port_rate_get(21, &v[0], &v[1], &v[2], &v[3]), 0);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 7u);
    EXPECT_EQ(v[2], 12000u);
    EXPECT_EQ(v[3], 0u);
    // Port 25 is refused with 1 and leaves the outputs as they were.
    EXPECT_EQ(kpx_port_rate_get(25, &v[0], &v[1], &v[2], &v[3]), 1);
    EXPECT_EQ(v[2], 12000u);
}

TEST_F(CpuPath, HeadOfLineLimitsAndTransmitAbort) {
    qel_hol_cos_pkt_limit(0x20, 0x10);
    qel_hol_cos_cell_limit(100, 90);
    auto shell = lines_of(soc_sim_dump("shell"), "shell ");
    ASSERT_GE(shell.size(), 3u);
    // The packet limits are written with Setreg. The cell limits go in one Modreg, in hex: 100 is
    // 0x64 and 90 is 0x5a.
    EXPECT_EQ(std::vector<std::string>(shell.end() - 3, shell.end()),
              (std::vector<std::string>{"shell Setreg HOLCOSPKTSETLIMIT.cpu0 0x20",
                                        "shell Setreg HOLCOSPKTRESETLIMIT.cpu0 0x10",
                                        "shell Modreg HOLCOSCELLMAXLIMIT.cpu0 CELLMAXLIMIT=0x64 CELLMAXRESUMELIMIT=0x5a"}));
    bcm_pkt_t* p = nullptr;
    ASSERT_EQ(bcm_pkt_alloc(0, 64, 0, &p), 0);
    std::memset(p->pkt_data[0].data, 0xFF, 6);
    // The injected failure makes bcm_tx return SOC_E_INTERNAL, which must trigger exactly one DMA
    // abort. The next transmit succeeds and adds no abort.
    soc_sim_fail("bcm_tx", SOC_E_INTERNAL);
    EXPECT_EQ(qel_bcm_tx_ex(0, p, nullptr, "test", __LINE__), SOC_E_INTERNAL);
    EXPECT_EQ(soc_sim_calls("soc_dma_rom_tx_abort"), 1u);
    EXPECT_EQ(qel_bcm_tx_ex(0, p, nullptr, "test", __LINE__), 0);
    EXPECT_EQ(soc_sim_calls("soc_dma_rom_tx_abort"), 1u);
    bcm_pkt_free(0, p);
}

}  // namespace
