// When this program was built, alone in this file: the compiler cache keeps
// every other object from one build to the next.
#include "system/sysinfo.h"

const char* qelSysBuildDate() { return __DATE__; }
const char* qelSysBuildTime() { return __TIME__; }
