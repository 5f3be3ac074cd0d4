// The host beneath the system: platform options, the file root, running
// external programs, setting the clock, the factory settings file.
#pragma once

#include <functional>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>
#include <sys/ipc.h>
#include <sys/types.h>

struct PlatformOptions {
    std::string root = "/";                    // every unit path lives under it
    std::string chip_link = "packet:eth1.4093"; // or "unix:PATH" to olt-sim
    std::string switch_wire;                   // folder of per-port frame sockets
    std::string listen_address;                // IPv4 address of the listeners, empty: all
    int telnet_port = 23;
    int snmp_port = 161;
    int tftp_port = 69;                        // server port of every TFTP transfer
    bool sim = false;                          // record host changes instead of making them
};

// The options in force for this process (defaults until set).
PlatformOptions& platform_options();

// Ends the process with `status` through the end the process entry set with
// host_end_process_set (it stops the servers and threads before leaving);
// without one (the tests), std::exit.
[[noreturn]] void host_end_process(int status);
// Sets that end; `end` must not return. Any thread may then end the process.
void host_end_process_set(void (*end)(int status));

// Parses the platform options out of argv. Unknown arguments are left for the
// caller in `rest`. Returns false with `err` set on a bad option.
bool platform_options_parse(int argc, char** argv, PlatformOptions& out,
                            std::vector<std::string>& rest, std::string& err);

// Takes the unit's lock: an advisory lock (flock) on /var/run/qelolt.lock
// under the root, held for the life of the process (the kernel drops it when
// the process ends, by SIGKILL too). False, with `err` naming the root, when
// another process holds it or the file cannot be opened.
bool host_root_lock(std::string& err);

// Maps a unit path ("/mnt/log.txt") to the host path under the root. A
// relative path is taken relative to the root as well.
std::string host_path(std::string_view unit_path);

// The IPC key of a unit path under the root, like ftok() but from the whole
// device and inode numbers (ftok keeps 16 bits of the inode, so two roots
// made side by side could share a queue). The key file is created when
// missing. Returns -1 on failure.
key_t host_ftok(std::string_view unit_path, int proj_id);

// The key of a file's device and inode numbers and a project id: never -1
// nor IPC_PRIVATE.
key_t host_ipc_key(std::uint64_t dev, std::uint64_t ino, int proj_id);

// Creates a directory and its parents (host path). Returns true on success.
bool host_mkdirs(const std::string& host_dir);

// Replaces a file atomically: a temporary file in the same folder, flushed,
// then renamed over the target. `mode` applies to the new file.
bool host_write_file_atomic(const std::string& host_file, std::string_view data,
                            unsigned mode = 0644);

// Removes the temporary files that replacements interrupted by a crash or a
// kill left in a folder (host path). Returns how many went.
int host_remove_stale_temporaries(const std::string& host_dir);

// Reads a whole file (host path). Returns false when it cannot be read.
bool host_read_file(const std::string& host_file, std::string& data);

// Copies a regular file (host paths) over the target by an atomic
// replacement with `mode`. False when the source is no regular file or a
// step fails (the target then stays as it was).
bool host_copy_file(const std::string& from, const std::string& to, unsigned mode = 0644);

// Removes a file or a folder with everything in it (host path); links are
// removed, never followed. True when nothing is left.
bool host_remove_tree(const std::string& host_path);

// Moves the contents of folder `from` into folder `to` (host paths, `to` made
// when missing, or a link to a folder), merging with what is there as a
// recursive copy does: files replace files of the same name. Below `to`,
// links are never followed: what is in the way of a file or a folder (a link
// too) is removed first. `from` is left empty.
bool host_merge_tree(const std::string& from, const std::string& to);

// Runs a program with an argument vector, no shell. Standard output and error
// are captured into `output` when it is given. `timeout_ms` <= 0 waits
// forever; on a time-out the program is killed. Returns the exit status, 128 +
// signal number for a signalled program, or -1 when it could not be started.
int host_run(const std::vector<std::string>& argv, std::string* output = nullptr,
             int timeout_ms = 0);
// As host_run, handing the program's output to `sink` piece by piece as it arrives.
int host_run_stream(const std::vector<std::string>& argv,
                    const std::function<void(std::string_view)>& sink, int timeout_ms = 0);
// As host_run, with every file the program writes held to `file_max` bytes
// (RLIMIT_FSIZE): a write past it ends the program with SIGXFSZ, leaving
// at most `file_max` bytes of that file.
int host_run_file_capped(const std::vector<std::string>& argv, std::uint64_t file_max,
                         std::string* output = nullptr, int timeout_ms = 0);

// Starts a program that keeps running (a server) with an argument vector, no
// shell: standard input on /dev/null, its output and errors appended to the
// host file `log_file` (created 0640; none given: /dev/null), never on the
// console; the process's environment with `env` ("NAME=value") added or
// replacing. Returns its pid, or -1. Reap it with host_stop.
pid_t host_spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                 const std::string& log_file = {});

// Stops a child of host_spawn: SIGTERM, then SIGKILL when it is still there
// after `grace_ms`; reaps it. Returns its status as host_run does (that of its
// own earlier end when it had ended), -1 when it is no child of ours.
int host_stop(pid_t pid, int grace_ms = 2000);

// Network set-up programs (ifconfig, vconfig, route): run through host_run, or,
// under --sim, recorded in the host log and answered 0. A program served by a
// registered handler (by its base name) runs that handler instead, also under
// --sim after the record.
int host_run_netcfg(const std::vector<std::string>& argv, std::string* output = nullptr);
using host_netcfg_handler_t = int (*)(const std::vector<std::string>& argv, std::string* output);
void host_netcfg_register(std::string_view program, host_netcfg_handler_t handler);

// Sets a complete entry (IPv4 address `ip` in host order, Ethernet MAC) in
// the kernel's ARP table of interface `dev` through `sock` (an AF_INET
// socket); 0, or -1 with errno. Under --sim the entry is recorded in the
// host log instead ("arp: set IP at MAC dev DEV", once while it stays the
// same) and 0 is answered; `sock` is not used.
int host_arp_set(int sock, std::uint32_t ip, const std::uint8_t* mac, const std::string& dev);

// Sets the wall clock; under --sim the setting is recorded and the process
// keeps a clock offset instead (host_time reads through it).
int host_clock_set(std::time_t t);
std::time_t host_time();
// Offset in seconds applied by host_time() under --sim.
std::int64_t host_clock_offset();

// The host log (unit path "/var/log/qelolt-host.log") where --sim records
// what it did not do.
void host_record(std::string_view line);
std::string host_record_path();

// The factory settings file (unit path "/etc/qelolt/factory.conf"):
// "key = value" lines, '#' comments. Returns `def` when the key is absent.
std::string host_factory_get(std::string_view key, std::string_view def);
// Drops the cached settings so the next read loads the file again.
void host_factory_reload();
