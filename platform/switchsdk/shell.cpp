/*
 * Runs the unit's command shell. A line is split into words in an args_t, then looked up
 * case-insensitively, first among the built-in commands and then among those added through
 * sh_command_register. The matching handler checks that the unit is attached and validates its
 * words. PORT changes ports and SHOW prints counters; commands the model does not act on are
 * handed to soc_sim_shell_record. Output goes to the calling thread's stream, or to stdout.
 * sh_process prompts and reads stdin until end of input or EXIT/QUIT.
 */
#include "platform/switchsdk/shell.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>

#include "platform/switchsdk/i2c.h"
#include "platform/switchsdk/bcm.h"
#include "platform/switchsdk/sdk.h"
#include "platform/switchsdk/sim.h"

namespace {

// When a handler returns CMD_USAGE, its usage text is printed after "Usage (NAME): ". That text
// carries its own trailing newline.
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
constexpr const char* kShowUsage = "Parameters: c c <port>\n\tShow the counters of a port (ge<n> or cpu0).\n";
constexpr const char* kLedUsage = "Parameters: stop | start | prog <hex>\n\tControl the LED processor.\n";
constexpr const char* kSetregUsage = "Parameters: <register> <value>\n\tWrite a register.\n";
constexpr const char* kModregUsage = "Parameters: <register> <field>=<value> ...\n\tModify fields of a register.\n";

// Unit commands, in alphabetical order.
constexpr ShellCommand kCommands[] = {
    {"EXIT", sh_exit, "", "Leave the shell"},
    {"HELP", sh_help, "", "Print the command list"},
    {"INIT", sh_init, kInitUsage, "Initialize the switch"},
    {"LED", sh_led, kLedUsage, "Control the LED processor"},
    {"MODREG", sh_modreg, kModregUsage, "Modify register fields"},
    {"PORT", if_esw_port, kPortUsage, "Set port characteristics"},
    {"QUIT", sh_exit, "", "Leave the shell"},
    {"SETREG", sh_setreg, kSetregUsage, "Write a register"},
    {"SHOW", sh_show, kShowUsage, "Show counters"},
};

// Each thread has its own stream, so redirecting one thread's output leaves other threads alone.
// nullptr means stdout.
thread_local std::FILE* t_out = nullptr;

// Commands that other parts of the unit register, after the unit's own.
struct Registered {
    // Guards both rows and count, because registration and lookup can run on different threads.
    std::mutex lock;
    std::array<ShellCommand, 8> rows{};
    std::size_t count = 0;
};

// The function-local static is built on its first call, so registration works from any
// initialisation order.
Registered& registered() {
    static Registered r;
    return r;
}

// Built-ins print first. The lock is held while the registered rows print, so a concurrent
// registration cannot change count mid-list.
cmd_result_t sh_help(int, args_t*) {
    for (const auto& c : kCommands) std::fprintf(sh_output(), "\t%-10s%s\n", c.name, c.help);
    std::lock_guard g(registered().lock);
    for (std::size_t i = 0; i < registered().count; ++i)
        std::fprintf(sh_output(), "\t%-10s%s\n", registered().rows[i].name, registered().rows[i].help);
    return CMD_OK;
}

// Keeps a command the model does not act on (the words joined by blanks).
void record(const args_t* a) {
    std::string line;
    for (int i = 0; i < a->a_argc; ++i) {
        if (i) line += ' ';
        line += a->a_argv[i];
    }
    soc_sim_shell_record(line);
}

// Port name of the shell: cpu0, or ge<n> for switch port n + 1.
int port_by_name(const char* name) {
    if (!strcasecmp(name, "cpu0")) return 0;
    if (strncasecmp(name, "ge", 2) || !name[2]) return -1;
    char* end = nullptr;
    long n = std::strtol(name + 2, &end, 10);
    if (*end || n < 0 || n + 1 >= SOC_SIM_PORTS) return -1;
    return int(n) + 1;
}

// Built-ins are searched first. Registered rows are only ever appended here, so a pointer returned
// after the lock is released still names the same row.
const ShellCommand* find_command(const char* name) {
    for (const auto& c : kCommands)
        if (!strcasecmp(c.name, name)) return &c;
    std::lock_guard g(registered().lock);
    for (std::size_t i = 0; i < registered().count; ++i)
        if (!strcasecmp(registered().rows[i].name, name)) return &registered().rows[i];
    return nullptr;
}

// Words are matched case-insensitively, while "1" and "0" must match exactly. On false, out is
// left unchanged.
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

// Returns -1 for a null name or handler, for a name already taken (case-insensitive, built-ins
// included) or when all 8 rows are used. The name and text pointers are stored as given, so they
// must outlive the shell. A null usage or help text becomes "".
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

// a_arg starts at 1, so the first call returns the word after the command. Once the words run out,
// each call returns nullptr.
char* ARG_GET(args_t* a) {
    if (!a || a->a_arg >= a->a_argc) return nullptr;
    return a->a_argv[a->a_arg++];
}

// Each word is copied NUL-terminated into a_buffer. For example, "port 0x6 enable=1\n" yields
// three words using 5+4+9 = 18 bytes. Returns false when there are more than ARGS_CNT words or the
// buffer would overflow.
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
        // The + 1 reserves room for the word's terminating NUL.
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

// Builds arguments without parsing and silently drops words that do not fit. a_arg is 1, so
// ARG_GET skips the first word in words, while a_argc and record() still count it.
void sh_args_fill(args_t* a, const char* cmd, std::initializer_list<const char*> words) {
    std::memset(a, 0, sizeof *a);
    a->a_cmd = cmd;
    std::size_t used = 0;
    for (const char* w : words) {
        std::size_t n = std::strlen(w) + 1;
        if (a->a_argc >= ARGS_CNT || used + n > sizeof a->a_buffer) break;
        std::memcpy(a->a_buffer + used, w, n);
        a->a_argv[a->a_argc++] = a->a_buffer + used;
        used += n;
    }
    a->a_arg = 1;
}

// The -1 result makes handlers return CMD_FAIL, so a "Command failed" line follows this message.
int sh_check_attached(const char* cmd, int unit) {
    if (soc_attached(unit)) return 0;
    std::fprintf(sh_output(), "%s: Error: Unit %d is not attached\n", cmd, unit);
    return -1;
}

cmd_result_t sh_init(int unit, args_t* a) {
    if (sh_check_attached(a->a_cmd, unit)) return CMD_FAIL;
    const char* what = ARG_GET(a);
    // Accepts no argument or "all" in any case; any other word is a usage error.
    if (what && strcasecmp(what, "all")) return CMD_USAGE;
    return soc_sim_reset(unit) < 0 ? CMD_FAIL : CMD_OK;
}

cmd_result_t if_esw_port(int unit, args_t* a) {
    if (sh_check_attached(a->a_cmd, unit)) return CMD_FAIL;
    const char* pbmp_text = ARG_GET(a);
    if (!pbmp_text) return CMD_USAGE;
    char* end = nullptr;
    // Base 0 takes 0x hex, leading-0 octal or decimal. For example, "0x6 enable=false" disables
    // ports 1 and 2.
    unsigned long long pbmp = std::strtoull(pbmp_text, &end, 0);
    // strtoull leaves end at an empty string's NUL, so empty text needs its own check.
    if (!*pbmp_text || *end) return CMD_USAGE;
    int enable = -1;
    while (const char* attr = ARG_GET(a)) {
        // Every attribute must be enable=<bool>, and the last one given wins.
        if (strncasecmp(attr, "enable=", 7) || !parse_bool(attr + 7, enable)) return CMD_USAGE;
    }
    if (enable < 0) return CMD_USAGE;
    // Bits above port 28 are ignored. The loop stops at the first failing port, leaving earlier
    // ports already changed.
    for (int port = 0; port < SOC_SIM_PORTS; ++port) {
        if (!(pbmp >> port & 1)) continue;
        if (bcm_port_enable_set(unit, port, enable) < 0) return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t sh_show(int unit, args_t* a) {
    if (sh_check_attached(a->a_cmd, unit)) return CMD_FAIL;
    const char* c1 = ARG_GET(a);
    const char* c2 = ARG_GET(a);
    const char* name = ARG_GET(a);
    // Only the "c c <port>" form is acted on, where each of the first two words merely starts with
    // c, as in "counters". Any other form is recorded and reports success.
    if (!c1 || !c2 || !name || strncasecmp(c1, "c", 1) || strncasecmp(c2, "c", 1)) {
        record(a);
        return CMD_OK;
    }
    int port = port_by_name(name);
    if (port < 0) {
        std::fprintf(sh_output(), "%s: Error: unknown port %s\n", a->a_cmd, name);
        return CMD_FAIL;
    }
    std::fputs(soc_sim_counter_report(port).c_str(), sh_output());
    std::fflush(sh_output());
    return CMD_OK;
}

cmd_result_t sh_led(int unit, args_t* a) {
    if (sh_check_attached(a->a_cmd, unit)) return CMD_FAIL;
    const char* what = ARG_GET(a);
    if (!what) return CMD_USAGE;
    if (!strcasecmp(what, "prog")) {
        const char* hex = ARG_GET(a);
        // prog needs an even count of hex digits, so "0a1" is refused.
        if (!hex || std::strlen(hex) % 2 || std::strspn(hex, "0123456789abcdefABCDEF") != std::strlen(hex))
            return CMD_USAGE;
    } else if (strcasecmp(what, "stop") && strcasecmp(what, "start")) {
        return CMD_USAGE;
    }
    // Valid LED commands are only recorded; the model keeps no LED state here.
    record(a);
    return CMD_OK;
}

cmd_result_t sh_setreg(int unit, args_t* a) {
    if (sh_check_attached(a->a_cmd, unit)) return CMD_FAIL;
    // Exactly two words must follow the command: the register and the value.
    if (a->a_argc - a->a_arg != 2) return CMD_USAGE;
    record(a);
    return CMD_OK;
}

cmd_result_t sh_modreg(int unit, args_t* a) {
    if (sh_check_attached(a->a_cmd, unit)) return CMD_FAIL;
    // A register name must be followed by at least one word, and every word after the register
    // needs an '='.
    if (a->a_argc - a->a_arg < 2) return CMD_USAGE;
    for (int i = a->a_arg + 1; i < a->a_argc; ++i)
        if (!std::strchr(a->a_argv[i], '=')) return CMD_USAGE;
    record(a);
    return CMD_OK;
}

// Returns the stream in effect before the call, stdout if none was set, so passing it back
// restores the output.
std::FILE* sh_output_set(std::FILE* out) {
    std::FILE* old = sh_output();
    t_out = out;
    return old;
}

std::FILE* sh_output() { return t_out ? t_out : stdout; }

// Returns the count of units ready: 0 when unit 0 is not attached, otherwise 1, even if the I2C
// attach fails and only prints an error.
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
    // A fresh args_t is made per line, so no words carry over between commands.
    auto a = std::make_unique<args_t>();
    if (!sh_args_parse(a.get(), line)) {
        std::fprintf(sh_output(), "Command line too long\n");
        return CMD_FAIL;
    }
    // A blank line is not an error and produces no output.
    if (!a->a_argc) return CMD_OK;
    const ShellCommand* c = find_command(a->a_cmd);
    if (!c) {
        std::fprintf(sh_output(), "Unknown command: %s\n", a->a_cmd);
        return CMD_NFND;
    }
    cmd_result_t rv = c->handler(unit, a.get());
    if (rv == CMD_USAGE) std::fprintf(sh_output(), "Usage (%s): %s", c->name, c->usage);
    else if (rv == CMD_FAIL) std::fprintf(sh_output(), "%s: Command failed\n", c->name);
    std::fflush(sh_output());
    return rv;
}

cmd_result_t sh_process(int unit, const char* pfx, int eof_exit) {
    if (unit < 0) unit = 0;
    char line[ARGS_BUFFER];
    for (;;) {
        // With no prefix the prompt reads "BCM.0> ".
        std::printf("%s.%d> ", pfx ? pfx : "BCM", unit);
        std::fflush(stdout);
        // End of input leaves the shell (there is nothing more to read).
        if (!std::fgets(line, sizeof line, stdin)) {
            (void)eof_exit;
            // Clearing the end-of-file flag lets stdin be read again by a later shell session.
            std::clearerr(stdin);
            std::printf("\n");
            return CMD_OK;
        }
        if (sh_process_command(unit, line) == CMD_EXIT) return CMD_OK;
    }
}
