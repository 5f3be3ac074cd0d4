// TFTP transfers through Debian's tftp-hpa client, run with an argument
// vector against the server port of --tftp-port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A server text the transfers accept: a dotted IPv4 address or a host name
// (labels of letters, digits and '-', at most 253 characters).
bool host_tftp_server_valid(std::string_view server);
// A remote file name the transfers accept: letters, digits and ". _ / + -",
// not starting with '-'.
bool host_tftp_file_valid(std::string_view name);

// The argument vector that fetches `remote` from `server` into the host
// file `local`.
std::vector<std::string> host_tftp_get_argv(std::string_view server, std::string_view remote,
                                            const std::string& local);
// The argument vector that sends the host file `local` to `server` as `remote`.
std::vector<std::string> host_tftp_put_argv(std::string_view server, const std::string& local,
                                            std::string_view remote);
// Runs a transfer's argument vector: 0 when the client finished without
// reporting an error, else its exit status or 1. The client's text goes to
// `output` when given. A client still running after `limit_ms` (0: its own
// time-out of 25 s for a server that stopped answering, bounded at 10 min)
// is ended and the transfer fails.
int host_tftp_run(const std::vector<std::string>& argv, std::string* output = nullptr, int limit_ms = 0);
// As host_tftp_run, the fetched file held to `file_max` bytes: a longer one
// ends the client at that size, and the transfer fails.
int host_tftp_run_capped(const std::vector<std::string>& argv, std::uint64_t file_max,
                         std::string* output = nullptr);
