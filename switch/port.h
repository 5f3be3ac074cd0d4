// Switch port settings the system and SNMP commands apply.
#pragma once

// Sets the maximum frame size mtu + 18 on switch ports 5 to 24; the OR of the
// switch results (0 when all succeeded).
int qelSwPortMtuSet(int mtu);
