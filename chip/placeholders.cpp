// Placeholders for functions of this subsystem that are not built yet.
#include "chip/l2ftp.h"

// Placeholder for the real L2FTP receive processing: frames are dropped.
void epon_l2ftp_proc(std::uint8_t*) {}
