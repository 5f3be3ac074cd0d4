// The packet path between the switch and the CPU: the kernel interface eth1
// and its VLAN interfaces, the filters that pick the kernel or user space for
// each frame, the receive callback that queues protocol frames for their
// threads, and the stored management addresses' setters.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/switchsdk/bcm.h"

// Store one management address word; 0 is refused with 1.
int kpx_ip_save(std::uint32_t addr);
int kpx_netmask_save(std::uint32_t mask);
int kpx_vlan_ip_save(std::uint32_t addr);   // also the system's own DHCP binding
int kpx_vlan_netmask_save(std::uint32_t mask);

// Start-up after the configuration replay: eth1, its VLAN interfaces and
// route, cache entries, filters, queues, packet receive, link scan, loop
// detection, then the OLT chip's reset.
void kpx_knet_init();
// The switch's stop: the receive queues go (their readers return); after
// the threads are joined, the interface, filter and cache state as at start.
void kpx_knet_stop_wake();
void kpx_knet_stop_reset();
// Re-creates the ARP filter: to user space when DHCP snooping is on (on not
// 0), else to the kernel.
int kpx_knet_dhcp_snooping(int on);
// Frames to the system MAC go to the CPU (L2 cache entry 0) or not; 0 or 1.
int kpx_knet_sysmac_to_cpu(int on);

// CPU queues of the receive path, each with its own rate: whatever a
// subscriber can make the switch send up (DHCP, IGMP, ARP and the rest)
// shares queue 0; BPDUs and the returning loop-detection frames have their
// own queue, so a flood of the first cannot starve the second.
constexpr int SW_RX_COS_USER = 0;
constexpr int SW_RX_COS_PROTO = 7;
constexpr int SW_RX_USER_PPS = 1000, SW_RX_USER_BURST = 100;
constexpr int SW_RX_PROTO_PPS = 200, SW_RX_PROTO_BURST = 50;

// The receive callback: BCM_RX_HANDLED or BCM_RX_NOT_HANDLED.
bcm_rx_t qelSwitchRxHandler(int unit, bcm_pkt_t* packet, void* cookie);
// The peaks of the receive counts since start.
void qelSwitchRxHandlerStatGet(std::uint32_t* arp, std::uint32_t* bpdu, std::uint32_t* dhcp, std::uint32_t* igmp);
// Starts the receive counts' 600-second fold period.
void switch_rx_stats_start();

// The ARP records' queue (slot 3; -1 until created) and the ARP records
// queued and not yet taken by the ARP thread.
extern int qelArpRxQueueG;
extern std::atomic<int> arpPktCount;
constexpr int ARP_PKT_PENDING_MAX = 200;

// A protocol thread's end of one record: its count drops by one, never
// below 0.
inline void sw_rx_pending_release(std::atomic<int>& count) {
    int n = count.load();
    while (n > 0 && !count.compare_exchange_weak(n, n - 1)) {}
}
