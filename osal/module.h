// The chip-side layer's module table: ids 0-21 and their names.
#pragma once

#include <cstdint>

enum CsModuleId : std::uint32_t {
    CS_MOD_OSAL = 0, CS_MOD_TIMER, CS_MOD_INTERRUPT, CS_MOD_CPU_LOAD, CS_MOD_MALLOC,
    CS_MOD_INIT, CS_MOD_AAL, CS_MOD_APP, CS_MOD_CLI, CS_MOD_SC, CS_MOD_OAM, CS_MOD_HELLO,
    CS_MOD_DBA, CS_MOD_PACKET_HEADER, CS_MOD_PACKET_CONTENT, CS_MOD_EVENT, CS_MOD_L2FTP,
    CS_MOD_PKT, CS_MOD_SYSTEM, CS_MOD_OTHERS, CS_MOD_ESS, CS_MOD_ESS_VLAN,
    CS_MOD_NUMBER
};

struct SysModDesc {
    std::uint32_t id;
    char name[16];
};

extern const SysModDesc sys_mod_desc[CS_MOD_NUMBER];
// Entries the name lookup searches: 0 until cs_sys_mod_init.
extern std::uint32_t sys_mod_number;

int cs_sys_mod_init(void);
// Name of module id, "[Not Defined]" when unknown.
const char* cs_sys_mod_desc_get(int id);
// The chip layer's system-log hook; it does nothing.
void cs_sys_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
