// The OLT service layer's start-up.
#pragma once

#include "olt/olt_db.h"

// Brings up the chip side and waits for the OLT chip to register.
void qelOltInit();
