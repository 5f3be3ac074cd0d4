// Placeholders for functions of this subsystem that are not built yet.
#include "onu/core/admit.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/tables.h"

// Every CTC authentication answer the CTC dispatcher routes here is ignored.
void cs_ctc_oam_proc_auth_req_rsp(std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t*, std::uint32_t) {}
void qelOnuMacHashTableInit() {}
// Each of these returns the same fixed value whatever its arguments, so callers always see one
// outcome.
std::uint8_t qelOnuMacAuthHandle(std::uint8_t, std::uint8_t, std::uint16_t, const std::uint8_t*) { return 1; }
std::uint8_t qelOnuLoidAuthHandle(std::uint8_t, std::uint8_t, std::uint16_t, const std::uint8_t*, char*, char*) { return 1; }
int qelOnuInvaildOnuRecord(std::uint16_t, std::uint16_t, std::uint16_t, const std::uint8_t*, const char*, const char*) { return 0; }
int qelOnuLoidAuthDeregHandle(std::uint16_t, std::uint16_t, std::uint16_t, const std::uint8_t*) { return 1; }
int qelOnuFoundInAuthFailList(const std::uint8_t*) { return 1; }
int qelDelOnuFromAuthFailListIfNeed(const std::uint8_t*) { return 0; }
// Writes 0 through mode, which must therefore be non-null, and returns 0.
int qelOltCtcAuthModeGet(std::uint8_t, std::uint8_t, std::uint8_t* mode) { return *mode = 0, 0; }
std::uint8_t qelOnuMacHashFound(std::uint8_t, std::uint8_t, const std::uint8_t*, std::uint8_t*, std::uint8_t*) { return 1; }
// Always returns 4.
std::uint8_t qelOnuMacHashHandle(std::uint8_t, std::uint8_t, OnuCapInfo, const std::uint8_t*, std::uint8_t*, std::uint8_t*) { return 4; }
std::uint8_t qelOnuMacRecord(std::uint8_t, std::uint8_t, std::uint8_t, const std::uint8_t*) { return 0; }
