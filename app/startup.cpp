#include "app/startup.h"

#include <cstdio>

#include "snmp/agent/agent.h"

void diag_shell(void) {
    std::printf("qelolt: start-up sequence not built yet\r\n");
    snmpd_main();
}
