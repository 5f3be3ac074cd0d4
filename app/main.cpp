// Process entry of the switch SDK stand-in: platform options, the simulated
// switch unit 0, then the system's start-up sequence.
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/startup.h"
#include "osal/queue.h"
#include "platform/board/gpio.h"
#include "platform/board/models.h"
#include "platform/host/at_end.h"
#include "platform/host/host.h"
#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/wire.h"
#include "snmp/agent/agent.h"
#include "switch/web.h"

static void usage(const char* prog) {
    std::printf(
        "usage: %s [options]\n"
        "  --root DIR              file root of the unit (default /)\n"
        "  --chip-link unix:PATH   management channel to olt-sim (or packet:IFNAME,\n"
        "                          default packet:eth1.4093)\n"
        "  --switch-wire DIR       front switch ports as UNIX datagram sockets in DIR\n"
        "  --listen-address ADDR   IPv4 address the telnet and SNMP listeners bind\n"
        "                          (default all addresses)\n"
        "  --telnet-port N         telnet port (default 23)\n"
        "  --snmp-port N           SNMP port (default 161)\n"
        "  --tftp-port N           server port of the TFTP transfers (default 69)\n"
        "  --sim                   record host network and clock changes instead of making them\n"
        "  --sim-control PATH      olt-sim's control socket, told \"reset\" when the OLT chip\n"
        "                          is reset (or QEL_SIM_CONTROL; default none)\n"
        "PON ports are numbered 1 to 4 (olt-sim numbers them 0 to 3).\n",
        prog);
}

// Ctrl-C and SIGTERM end the process with status 0; the console is
// unbuffered, so nothing written is lost. The handler only wakes the stop
// thread, which ends the process. An agent that could not start ends it with
// status 1, a chip link that cannot be opened with its own status (through
// host_end_process). Every way the process ends through end_process: it stops the
// web server and the threads that wait on queues, removes the queues (the
// kernel's would outlive the process) and leaves with _exit, since the other
// threads still run and the static destructors must not run under them. The
// sanitized test build checks for leaks first and ends with LeakSanitizer's
// status when something leaked.
static sem_t g_stop_sem;

static void on_stop(int) { sem_post(&g_stop_sem); }

[[noreturn]] static void end_process(int status) {
    // The first caller ends the process; a second one waits for it.
    static std::mutex ending;
    ending.lock();
    host_at_end_run();
    qelWebServerStop();
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
    if (__lsan_do_recoverable_leak_check()) status = 23;
#endif
    cs_queue_process_stop();
    ::_exit(status);
}

static void* stop_thread(void*) {
    while (sem_wait(&g_stop_sem) != 0) {
    }
    end_process(0);
}

int main(int argc, char** argv) {
    std::vector<std::string> rest;
    std::string err;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(argv[0]);
            return 0;
        }
    }
    if (!platform_options_parse(argc, argv, platform_options(), rest, err)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], err.c_str());
        usage(argv[0]);
        return 2;
    }
    const char* env_ctl = std::getenv("QEL_SIM_CONTROL");
    std::string sim_control = env_ctl ? env_ctl : "";
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string& r = rest[i];
        // The SDK's own "-r"/"--reload" flag is accepted and has no effect here.
        if (r == "-r" || r == "--reload") continue;
        if (r == "--sim-control" && i + 1 < rest.size()) {
            sim_control = rest[++i];
            continue;
        }
        std::fprintf(stderr, "%s: unknown option %s\n", argv[0], r.c_str());
        return 2;
    }
    // Before anything of the unit's: a second unit on this root would take
    // over the first one's queues.
    if (!host_root_lock(err)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], err.c_str());
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    host_end_process_set(end_process);
    sem_init(&g_stop_sem, 0, 0);
    pthread_t stopper;
    if (pthread_create(&stopper, nullptr, stop_thread, nullptr) != 0) {
        std::fprintf(stderr, "%s: cannot start the stop thread\n", argv[0]);
        return 1;
    }
    pthread_detach(stopper);
    struct sigaction sa{};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    board_models_init();
    board_gpio_sim_control_set(sim_control);
    soc_sim_init();
    const PlatformOptions& opt = platform_options();
    soc_kernel_start(opt.sim);
    if (!opt.switch_wire.empty() && soc_wire_start(opt.switch_wire, opt.sim, err) != 0) {
        std::fprintf(stderr, "%s: --switch-wire: %s\n", argv[0], err.c_str());
        return 2;
    }
    diag_shell();
    end_process(snmp_agent_start_failed() ? 1 : 0);
}
