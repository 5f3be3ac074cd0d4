// RSTP command actions: the bridge and port settings, switching the protocol
// on and off, and the `show rstp` report. A GE port is the number typed (1-4);
// each action prints one result line and returns 0, or -1 on failure.
#pragma once

#include <cstdint>

struct CliSession;

int qelCliRstpFdelayCfg(CliSession* session, int seconds);
int qelCliRstpHelloTimeCfg(CliSession* session, int seconds);
int qelCliRstpMaxageCfg(CliSession* session, int seconds);
int qelCliRstpBridgePrioCfg(CliSession* session, int priority);
int qelCliRstpDisable(CliSession* session);
int qelCliRstpEnable(CliSession* session);
int qelCliRstpTranHoldCountCfg(CliSession* session, int count);
// edge and p2p are the choices typed: 1 off, 2 on, 3 auto.
int qelCliRstpPortEdgeCfg(CliSession* session, int port, int edge);
int qelCliRstpPortMcheckCfg(CliSession* session, int port);
int qelCliRstpPortP2pCfg(CliSession* session, int port, int p2p);
int qelCliRstpPortPathCostCfg(CliSession* session, int port, std::uint32_t cost);
int qelCliRstpPortPrioCfg(CliSession* session, int port, int priority);
// Port 0: the bridge and the table of the four ports; 1-4 one port's
// details. 0, or 1 for a port above 4.
int qelCliRstpShow(CliSession* session, int port);
