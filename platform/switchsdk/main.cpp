// Process entry of the switch SDK stand-in: platform options, then the
// system's start-up sequence.
#include <cstdio>
#include <cstring>

#include "app/startup.h"
#include "platform/host/host.h"

// Printed to standard output for --help, and after a parse error.
static void usage(const char* prog) {
    std::printf(
        "usage: %s [options]\n"
        "  --root DIR              file root of the unit (default /)\n"
        "  --chip-link unix:PATH   management channel to olt-sim (or packet:IFNAME,\n"
        "                          default packet:eth1.4093)\n"
        "  --switch-wire DIR       front switch ports as UNIX datagram sockets in DIR\n"
        "  --telnet-port N         telnet port (default 23)\n"
        "  --snmp-port N           SNMP port (default 161)\n"
        "  --web-port N            web server port (default 80)\n"
        "  --sim                   record host network and clock changes instead of making them\n",
        prog);
}

// Help is checked before parsing, so --help prints usage even next to options the parser would
// reject. A parse error exits with status 2, and so does any leftover argument other than -r or
// --reload.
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
    for (auto& r : rest) {
        // The SDK's own "-r"/"--reload" flag is accepted and has no effect here.
        if (r != "-r" && r != "--reload") {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], r.c_str());
            return 2;
        }
    }
    // Every platform option is in place before the shell starts; main returns 0 once diag_shell
    // returns.
    diag_shell();
    return 0;
}
