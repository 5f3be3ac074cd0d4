#include "platform/switchsdk/shell.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>

#include "platform/switchsdk/i2c.h"
#include "platform/switchsdk/sdk.h"

namespace {

struct ShellCommand {
    const char* name;
    cmd_result_t (*handler)(int unit, args_t* a);
    const char* usage;
    const char* help;
};

cmd_result_t sh_help(int unit, args_t* a);
cmd_result_t sh_exit(int, args_t*) { return CMD_EXIT; }

constexpr const char* kInitUsage = "Parameters: [all]\n\tReset the switch and initialize its driver.\n";
constexpr const char* kPortUsage =
    "Parameters: <pbmp> enable=<true|false>\n\tEnable or disable the ports of a bitmap.\n";

// Unit commands, in alphabetical order.
constexpr ShellCommand kCommands[] = {
    {"EXIT", sh_exit, "", "Leave the shell"},
    {"HELP", sh_help, "", "Print the command list"},
    {"INIT", sh_init, kInitUsage, "Initialize the switch"},
    {"PORT", if_esw_port, kPortUsage, "Set port characteristics"},
    {"QUIT", sh_exit, "", "Leave the shell"},
};

// Commands that other parts of the unit register, after the unit's own.
struct Registered {
    std::mutex lock;
    std::array<ShellCommand, 8> rows{};
    std::size_t count = 0;
};

Registered& registered() {
    static Registered r;
    return r;
}

cmd_result_t sh_help(int, args_t*) {
    for (const auto& c : kCommands) std::printf("\t%-10s%s\n", c.name, c.help);
    std::lock_guard g(registered().lock);
    for (std::size_t i = 0; i < registered().count; ++i)
        std::printf("\t%-10s%s\n", registered().rows[i].name, registered().rows[i].help);
    return CMD_OK;
}

const ShellCommand* find_command(const char* name) {
    for (const auto& c : kCommands)
        if (!strcasecmp(c.name, name)) return &c;
    std::lock_guard g(registered().lock);
    for (std::size_t i = 0; i < registered().count; ++i)
        if (!strcasecmp(registered().rows[i].name, name)) return &registered().rows[i];
    return nullptr;
}

bool parse_bool(const char* v, int& out) {
    if (!strcasecmp(v, "true") || !strcasecmp(v, "yes") || !strcasecmp(v, "on") || !std::strcmp(v, "1")) {
        out = 1;
        return true;
    }
    if (!strcasecmp(v, "false") || !strcasecmp(v, "no") || !strcasecmp(v, "off") || !std::strcmp(v, "0")) {
        out = 0;
        return true;
    }
    return false;
}

}  // namespace

int sh_command_register(const char* name, cmd_result_t (*handler)(int unit, args_t* a),
                        const char* usage, const char* help) {
    if (!name || !handler) return -1;
    for (const auto& c : kCommands)
        if (!strcasecmp(c.name, name)) return -1;
    Registered& r = registered();
    std::lock_guard g(r.lock);
    for (std::size_t i = 0; i < r.count; ++i)
        if (!strcasecmp(r.rows[i].name, name)) return -1;
    if (r.count == r.rows.size()) return -1;
    r.rows[r.count++] = ShellCommand{name, handler, usage ? usage : "", help ? help : ""};
    return 0;
}

char* ARG_GET(args_t* a) {
    if (!a || a->a_arg >= a->a_argc) return nullptr;
    return a->a_argv[a->a_arg++];
}

bool sh_args_parse(args_t* a, const char* line) {
    std::memset(a, 0, sizeof(*a));
    std::size_t used = 0;
    const char* p = line;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
        std::size_t n = std::size_t(p - start);
        if (a->a_argc >= ARGS_CNT || used + n + 1 > sizeof(a->a_buffer)) return false;
        char* w = a->a_buffer + used;
        std::memcpy(w, start, n);
        w[n] = '\0';
        used += n + 1;
        a->a_argv[a->a_argc++] = w;
    }
    if (a->a_argc) a->a_cmd = a->a_argv[0];
    a->a_arg = 1;
    return true;
}

int sh_check_attached(const char* cmd, int unit) {
    if (soc_attached(unit)) return 0;
    std::printf("%s: Error: Unit %d is not attached\n", cmd, unit);
    return -1;
}

cmd_result_t sh_init(int unit, args_t* a) {
    if (sh_check_attached(a->a_cmd, unit)) return CMD_FAIL;
    const char* what = ARG_GET(a);
    if (what && strcasecmp(what, "all")) return CMD_USAGE;
    return soc_sim_reset(unit) < 0 ? CMD_FAIL : CMD_OK;
}

cmd_result_t if_esw_port(int unit, args_t* a) {
    if (sh_check_attached(a->a_cmd, unit)) return CMD_FAIL;
    const char* pbmp_text = ARG_GET(a);
    if (!pbmp_text) return CMD_USAGE;
    char* end = nullptr;
    unsigned long long pbmp = std::strtoull(pbmp_text, &end, 0);
    if (!*pbmp_text || *end) return CMD_USAGE;
    int enable = -1;
    while (const char* attr = ARG_GET(a)) {
        if (strncasecmp(attr, "enable=", 7) || !parse_bool(attr + 7, enable)) return CMD_USAGE;
    }
    if (enable < 0) return CMD_USAGE;
    for (int port = 0; port < SOC_SIM_PORTS; ++port) {
        if (!(pbmp >> port & 1)) continue;
        if (bcm_port_enable_set(unit, port, enable) < 0) return CMD_FAIL;
    }
    return CMD_OK;
}

int sh_startup() {
    soc_sim_init();
    if (!soc_attached(0)) {
        std::printf("No attached units.\n");
        return 0;
    }
    if (soc_i2c_attach(0, 0, -1) < 0) std::printf("ERROR: SOC unit %d attach failed\n", 0);
    return 1;
}

cmd_result_t sh_process_command(int unit, const char* line) {
    auto a = std::make_unique<args_t>();
    if (!sh_args_parse(a.get(), line)) {
        std::printf("Command line too long\n");
        return CMD_FAIL;
    }
    if (!a->a_argc) return CMD_OK;
    const ShellCommand* c = find_command(a->a_cmd);
    if (!c) {
        std::printf("Unknown command: %s\n", a->a_cmd);
        return CMD_NFND;
    }
    cmd_result_t rv = c->handler(unit, a.get());
    if (rv == CMD_USAGE) std::printf("Usage (%s): %s", c->name, c->usage);
    else if (rv == CMD_FAIL) std::printf("%s: Command failed\n", c->name);
    std::fflush(stdout);
    return rv;
}

cmd_result_t sh_process(int unit, const char* pfx, int eof_exit) {
    if (unit < 0) unit = 0;
    char line[ARGS_BUFFER];
    for (;;) {
        std::printf("%s.%d> ", pfx ? pfx : "BCM", unit);
        std::fflush(stdout);
        // End of input leaves the shell (there is nothing more to read).
        if (!std::fgets(line, sizeof line, stdin)) {
            (void)eof_exit;
            std::clearerr(stdin);
            std::printf("\n");
            return CMD_OK;
        }
        if (sh_process_command(unit, line) == CMD_EXIT) return CMD_OK;
    }
}
