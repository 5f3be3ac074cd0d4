// The switch SDK's diagnostic shell: command argument record, command table
// and the interactive loop.
#pragma once

#include <cstdio>
#include <initializer_list>

constexpr int ARGS_CNT = 1024;
constexpr int ARGS_BUFFER = 4096;

// The shell's argument record of one command line.
struct args_t {
    const char* a_cmd;            // command name
    char* a_argv[ARGS_CNT];       // argument words, a_argv[0] the command word
    char a_buffer[ARGS_BUFFER];   // the words' text
    int a_argc;
    int a_arg;                    // next argument to take
};

enum cmd_result_t : int {
    CMD_OK = 0,
    CMD_FAIL = -1,
    CMD_USAGE = -2,
    CMD_NFND = -3,
    CMD_EXIT = -4,
    CMD_INTR = -5,
};

// Next argument word, or nullptr when none is left.
char* ARG_GET(args_t* a);

// Fills the record as the shell would for a command of these words (the
// command word first); the next argument is the second word.
void sh_args_fill(args_t* a, const char* cmd, std::initializer_list<const char*> words);

// Splits a command line into the record; false when it does not fit.
bool sh_args_parse(args_t* a, const char* line);

// Returns 0 when the unit is attached; prints a message and returns -1 otherwise.
int sh_check_attached(const char* cmd, int unit);

// Command handlers of the shell.
cmd_result_t sh_init(int unit, args_t* a);        // INIT
cmd_result_t if_esw_port(int unit, args_t* a);    // PORT
cmd_result_t sh_show(int unit, args_t* a);        // SHOW (show c c ge<n>|cpu0: counters)
cmd_result_t sh_led(int unit, args_t* a);         // LED stop|prog <hex>|start
cmd_result_t sh_setreg(int unit, args_t* a);      // Setreg <reg> <value>
cmd_result_t sh_modreg(int unit, args_t* a);      // Modreg <reg> <field>=<value>...

// Where the shell prints for the calling thread: standard output unless the
// thread set another stream. Returns the previous stream.
std::FILE* sh_output_set(std::FILE* out);
std::FILE* sh_output();

// Adds a command to the shell's table (the board's "RTC" among them); the
// name is kept, not copied. 0, or -1 when the table is full or has the name.
int sh_command_register(const char* name, cmd_result_t (*handler)(int unit, args_t* a),
                        const char* usage, const char* help);

// The shell's own start-up: attaches unit 0 and its I2C bus (the probe
// reports what it finds). Returns the number of attached units.
int sh_startup();

// Runs one command line on a unit.
cmd_result_t sh_process_command(int unit, const char* line);

// The interactive shell on standard input and output; returns when the user
// leaves it (and at end of input when eof_exit is set). unit -1 takes the
// first attached unit.
cmd_result_t sh_process(int unit, const char* pfx, int eof_exit);
