// The crash reporter: a fatal signal in any thread writes a report of the
// faulting thread (signal information, registers, its kernel status line,
// the stack mapping and the used stack) to the console, to a root-only file
// under /mnt and, in short, to standard error and the system log, then ends
// the process with exit status 255.
#pragma once

#include <csignal>

// Installs the handler for SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT
// and SIGINT; 1 on success, 0 after printing the first failure. Runs once
// before main.
int setup_sigsegv();
void signal_segv(int signo, siginfo_t* info, void* context);
// Writes /proc/<tid>/stat to the report in pieces of at most 63 characters.
int print_tid_stat(int tid);

// Once the root is known: the report file's path and the thread that sends
// the one-line summary through the system log.
void crash_init();
// Unit path of the report file.
constexpr const char* CRASH_REPORT_FILE = "/mnt/crash.txt";
