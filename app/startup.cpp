#include "app/startup.h"

#include <cstdio>

void diag_shell(void) {
    std::printf("qelolt: start-up sequence not built yet\r\n");
}
