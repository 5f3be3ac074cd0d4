// SNMP and web server command actions: the agent's communities and
// notification destinations (their lines of the switch configuration file
// are config/cli_cfg.h's), and the web server's start, stop and TCP port.
#pragma once

#include <cstdint>

struct CliSession;

// Community type 0 read-only, 1 read-write; a refusal of the agent's editor
// prints "Set snmp community failed!".
void qelCliSnmpCommunitySet(CliSession* session, int type, const char* community);
// Destination 1-4; a refusal prints "Set snmp trap ip address failed!".
void qelSnmpTrapIpSet(CliSession* session, int index, std::uint32_t address);
// The communities (masked) and the destinations in use.
void qelCliSnmpCfgShow(CliSession* session);

// The web server under /opt/lighttpd, run and stopped by the pid it was
// started with.
void qelCliEnableWebSever(CliSession* session);
void qelCliDisableWebSever(CliSession* session);
// The "server.port" of /opt/lighttpd/config/lighttpd.conf (80 without one).
void qelShowWebServicePortCli(CliSession* session);
// Rewrites the port into the configuration and its kept copy
// /mnt/lighttpd.conf, then restarts the web server.
void qelWebServicePortSet(CliSession* session, int port);
