// Loop detection: the thread that sends the loop frames and runs the port
// timers, and the reception of a returning frame (ether type 0x8400).
#pragma once

#include "platform/switchsdk/bcm.h"

void swLoopDetectThread();
void swLoopFrameRx(const bcm_pkt_t* pkt);
