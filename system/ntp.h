// NTP client: one request to one server at a time; the first valid answer
// sets the real-time clock and the system clock, shifted by the time zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <netinet/in.h>

constexpr std::size_t NTP_PACKET_SIZE = 48;
constexpr std::uint32_t NTP_UNIX_OFFSET = 2208988800u; // 1900 -> 1970
constexpr int NTP_WAIT_MS = 3000;

// Factory settings: the server port (default 123) and the three compiled-in
// servers (dotted quads) tried after the configured one.
constexpr const char* FACTORY_NTP_PORT = "ntp.port";
constexpr const char* FACTORY_NTP_SERVERS[3] = {"ntp.server0", "ntp.server1", "ntp.server2"};

// Fills 48 bytes with a client request (version 3, mode 3) carrying the
// current time as its transmit timestamp.
void construct_ntp_packet(std::uint8_t* buffer);

// One exchange with `server` on an open UDP socket. Only an answer from the
// server's address and port, of at least 48 bytes, mode 4, stratum 1-15 and
// whose originate timestamp is the transmit timestamp sent, counts. Fills
// `out` with the local time of the configured zone; 0, or -1 after logging.
int get_ntp_time(int sock, sockaddr_in* server, std::tm* out);

// Reads a server's answer against the 8-byte transmit timestamp sent: 1 when
// it does not count (short, not mode 4, stratum outside 1-15, no echo),
// else its time in the configured zone in `out` and 0 (-1 when unusable).
int ntp_answer_time(const std::uint8_t* answer, std::size_t length, const std::uint8_t* sent, std::tm* out);

// Sets both clocks from the first server that answers; 0, or -1 when none
// answered or a socket could not be opened.
int update_ntp_time();
