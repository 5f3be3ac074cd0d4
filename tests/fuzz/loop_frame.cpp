// A frame the receive callback took for a loop frame, through the loop
// reception with detection and automatic shutdown on. The first byte is the
// receive port, the second the packet's inner VLAN; the rest is the frame
// as received (tagged). VLAN 100 holds ports 17-24; the system MAC is the
// default 00:0a:7e:00:00:00.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/sim.h"
#include "switch/loop.h"
#include "switch/swcfg.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        fuzz_root();
        qelSysLogInit();
        qelSysInit();
        soc_sim_reset(0);
        swCfg.vlan.entry[100 - 1] = SwVlanEntry{1, 0x1FE0000, 0};
        g_loop_detect = LoopDetectCfg{1, 1, 1, 0, 0};
        return true;
    }();
    if (!ready || size < 2) return 0;
    std::vector<std::uint8_t> frame(data + 2, data + size);
    bcm_pkt_t pkt{};
    pkt._pkt_data = {frame.data(), int(frame.size())};
    pkt.pkt_data = &pkt._pkt_data;
    pkt.blk_count = 1;
    pkt.pkt_len = int(frame.size());
    pkt.src_port = data[0];
    pkt.rx_port = data[0];
    pkt.inner_vlan = data[1];
    pkt.vlan = frame.size() >= 16 ? bcm_vlan_t((frame[14] << 8 | frame[15]) & 0xFFF) : 0;
    swLoopFrameRxAt(&pkt, 100);
    resetLoopPortStatus();
    return 0;
}
