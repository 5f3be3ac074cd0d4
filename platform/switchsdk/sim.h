// The simulated switch's other side: what cables, link partners, the clock
// and faults do to unit 0, and where its frames go. Nothing here configures
// what the SDK calls configure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Front links: up or down (with speed and duplex); the link-scan thread tells
// the registered handlers. After INIT only the CPU port and port 1 (the
// chip channel) are up.
void soc_sim_link_set(int port, bool up, int speed = 1000, int duplex = 1);
bool soc_sim_link_get(int port);

// The unit as powered on: the SDK's state and everything outside its reach
// (links, cables, faults, call counts, clock, sinks) as at start; frames
// still waiting for the receive and cable threads go.
void soc_sim_power_on();

// Sets one counter of a port (SDK counter id).
int soc_sim_counter_set(int port, int id, std::uint64_t value);

// Makes the nth next call of an SDK function fail with code; nth 0 clears.
void soc_sim_fail(const std::string& call, int code, int nth = 1);
// Calls of an SDK function since start.
std::uint64_t soc_sim_calls(const std::string& call);

// The model clock (seconds) that ageing, storm control, policers and the
// receive rate run on: real time unless frozen; it can jump forward.
double soc_sim_now();
void soc_sim_clock_freeze();
void soc_sim_clock_run();
void soc_sim_clock_advance(double seconds);

// Overrides the receive rate to the CPU (packets/s, burst); pps < 0 goes back
// to the rate of bcm_rx_start, 0 is no limit.
void soc_sim_rxlimit(int pps, int burst);

// Cables: frames leaving a port come back into it; frames leaving a enter b
// and the other way round (b < 0 removes a's cable).
int soc_sim_reflect(int port, bool on);
int soc_sim_patch(int a, int b);

// Every table of the model as text lines ("" for all, else one table name:
// ports, vlan, l2, cache, mcast, field, trunk, mirror, control, knet, rate,
// counter, rx, shell).
std::string soc_sim_dump(const std::string& table = "");

// Where frames leave: a front port's frames (as on the wire, no FCS) and the
// kernel side's frames (tagged). Set once before traffic.
using soc_sim_port_sink_t = void (*)(int port, const std::uint8_t* frame, std::size_t len);
using soc_sim_kernel_sink_t = void (*)(const std::uint8_t* frame, std::size_t len);
void soc_sim_port_sink_set(soc_sim_port_sink_t sink);
void soc_sim_kernel_sink_set(soc_sim_kernel_sink_t sink);

// A frame entering a port from its cable (no FCS).
void soc_sim_ingress(int port, const std::uint8_t* frame, std::size_t len);
// A frame from the kernel side: switched as from the CPU.
void soc_sim_cpu_ingress(const std::uint8_t* frame, std::size_t len);

// Shell lines the model does not act on are kept here (dump "shell").
void soc_sim_shell_record(const std::string& line);

// Counter report of a port for the shell ("show c c"): lines
// "GRPKT.ge20 : count +delta rate/s" for GRPKT, GRBYT, GTPKT, GTBYT.
std::string soc_sim_counter_report(int port);
