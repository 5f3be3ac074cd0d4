/*
 * Process-wide fixtures shared by the fuzz targets: a private temporary root holding the unit
 * directories, a chip channel whose link ends in a local sink socket, and DHCP snooping over a
 * reset simulated switch. Each starter does its setup once, in a function-local static
 * initializer. fuzz_write and fuzz_snooping_start call fuzz_root first, so files and settings land
 * under that root.
 */
#include "fuzz/fuzz_support.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "chip/event.h"
#include "chip/history.h"
#include "chip/pkt.h"
#include "chip/pon_pkt.h"
#include "chip/sc.h"
#include "osal/mempool.h"
#include "osal/modlog.h"
#include "osal/osal.h"
#include "osal/queue.h"
#include "osal/timer.h"
#include "platform/host/host.h"
#include "platform/switchsdk/sim.h"
#include "switch/dhcp.h"
#include "switch/init_steps.h"

const std::string& fuzz_root() {
    static const std::string root = [] {
        char tmpl[] = "/tmp/qel-fuzz-XXXXXX";
        // mkdtemp rewrites tmpl in place with the directory it made; if it fails, the fixed
        // fallback path is used instead.
        std::string dir = ::mkdtemp(tmpl) ? tmpl : "/tmp/qel-fuzz";
        for (const char* d : {"/mnt", "/etc/qelolt", "/broadcom", "/tmp", "/var/log"})
            std::filesystem::create_directories(dir + d);
        // The root is set before the factory reload, so the reload reads the factory file from
        // under the new root.
        platform_options().root = dir;
        host_factory_reload();
        // atexit needs a lambda that captures nothing, so the path is kept in a static that the
        // lambda can still reach.
        static std::string gone = dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(gone, ec);
        });
        return dir;
    }();
    return root;
}

void fuzz_write(const char* unit_path, const std::uint8_t* data, std::size_t size) {
    fuzz_root();
    std::ofstream(host_path(unit_path), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void fuzz_chip_start() {
    static bool started = [] {
        const std::string& root = fuzz_root();
        std::string sink = root + "/tmp/chip-sink.sock";
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sink.c_str());
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The detached thread keeps draining the sink until recv fails, so the sink's receive
        // queue does not fill with frames sent over the chip link.
        std::thread([fd] {
            char buf[2048];
            while (::recv(fd, buf, sizeof buf, 0) >= 0) {
            }
        }).detach();
        platform_options().chip_link = "unix:" + sink;
        cs_osal_core_init();
        cs_mempool_init(30);
        cs_timer_init();
        cs_log_init(0);
        cs_api_history_init();
        cs_pkt_frame_hdl_reg(cs_ess_frame_proc);
        cs_pkt_init(nullptr, 0);
        cs_sdk_core_init(3600, 6);  // no hello tick while fuzzing
        cs_event_init();
        cs_event_register();
        oam_ess_init();
        std::atexit([] { cs_queue_sysv_release_all(); });
        return true;
    }();
    (void)started;
}

void fuzz_chip_frame(const std::uint8_t* bytes, std::size_t size) {
    // Frames shorter than an Ethernet header are dropped, and longer ones are clipped to
    // MGMT_FRAME_MAX before the copy.
    if (size < 14) return;
    size = std::min<std::size_t>(size, MGMT_FRAME_MAX);
    auto* blk = static_cast<FrameBlock*>(cs_sys_pool_malloc(CS_MOD_SC, FRAME_BLOCK_SIZE, __func__, __LINE__, 1));
    if (!blk) return;
    std::memcpy(blk->frame, bytes, size);
    blk->length = std::uint32_t(size);
    blk->mgmt_port = 0;
    cs_ess_frame_proc(blk->frame);
}

#ifdef QEL_FUZZ_NO_TREE
// The fuzz build leaves the command tree out (see CMakeLists.txt): the
// engine's default root is an empty node; the targets set their own tree.
#include "cli/tree/cli_tree.h"
const CmdNode mRootCmdNode{};
#endif

void fuzz_snooping_start() {
    static const bool started = [] {
        fuzz_root();
        soc_sim_reset(0);
        // This is cleared before the init, so snooping starts none of its own threads and the
        // caller handles each record itself.
        dhcp_threads_start = false;
        kpx_dhcpsnooping_init();
        kpx_fp_init();   // the ARP rule that snooping turns to Drop
        return kpx_dhcpsnooping_set(1) == 0;
    }();
    (void)started;
}
