// The simulated switch's wire and control socket (--switch-wire DIR):
// - DIR/pN for the front ports 1, 2 and 17-24: a datagram sent there enters
//   port N; every frame leaving port N goes to a peer bound at DIR/pN.peer
//   (Ethernet frames without FCS);
// - DIR/kernel (under --sim): frames the switch gives the kernel leave there
//   (tagged) for DIR/kernel.peer, and frames sent there enter from the CPU;
// - DIR/ctl: a stream socket taking control lines; DIR/ctl.init, when it
//   exists, is run line by line at start.
#pragma once

#include <string>
#include <vector>

// Front ports that have a wire socket.
inline const std::vector<int>& soc_wire_ports() {
    static const std::vector<int> ports = {1, 2, 17, 18, 19, 20, 21, 22, 23, 24};
    return ports;
}

// Opens the sockets in dir (created when missing), runs DIR/ctl.init and
// starts the threads. kernel_socket adds DIR/kernel. Returns 0 or -1 with err.
int soc_wire_start(const std::string& dir, bool kernel_socket, std::string& err);

// Runs one control line; the answer's last line begins "ok" or "error: ":
//   link N up|down [SPEED [full|half]]    a cable and its link partner
//   counter N ID VALUE                     sets a counter of port N
//   reflect N on|off                       frames leaving N come back into N
//   patch A B | patch A off                a cable between ports A and B
//   clock freeze|run|+S                    the model clock ("ok" and its time)
//   rxlimit PPS [BURST] | rxlimit off      the receive rate to the CPU
//   fail CALL CODE [N]                     the Nth next CALL returns CODE
//   calls CALL                             "ok" and the calls of CALL so far
//   dump [TABLE]                           the model's tables, one line each
std::string soc_ctl_command(const std::string& line);

// The kernel side as root without --sim: eth1 is a TAP device, and
// "vconfig add eth1 N" makes TAP eth1.N carrying VLAN N untagged. Under --sim
// vconfig is only recorded. Registers vconfig with the network-command runner.
void soc_kernel_start(bool sim);
// Ends what soc_kernel_start set up: its thread joined, eth1 and its VLAN
// interfaces closed (tests that start it again, in another namespace).
void soc_kernel_stop();
