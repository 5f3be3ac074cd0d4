/*
 * Maps module ids to printable names for log output. The lookup searches only the first
 * sys_mod_number entries of the table.
 */
#include "osal/module.h"

// Each entry's id equals its index.
const SysModDesc sys_mod_desc[CS_MOD_NUMBER] = {
    {0, "OSAL"},       {1, "TIMER"},         {2, "INTERRUPT"},      {3, "CPU LOAD"},
    {4, "MALLOC"},     {5, "INIT"},          {6, "AAL"},            {7, "APP"},
    {8, "CLI"},        {9, "SC"},            {10, "OAM"},           {11, "HELLO"},
    {12, "DBA"},       {13, "PACKET HEADER"}, {14, "PACKET CONTENT"}, {15, "EVENT"},
    {16, "L2FTP"},     {17, "PKT"},          {18, "SYSTEM"},        {19, "OTHERS"},
    {20, "ESS"},       {21, "ESS_VLAN"},
};

std::uint32_t sys_mod_number = 0;

int cs_sys_mod_init(void) {
    sys_mod_number = CS_MOD_NUMBER;
    return 0;
}

// Before cs_sys_mod_init runs, sys_mod_number is 0, so every id gives "[Not Defined]". Negative
// ids never match.
const char* cs_sys_mod_desc_get(int id) {
    for (std::uint32_t i = 0; i < sys_mod_number && i < CS_MOD_NUMBER; ++i)
        if (id >= 0 && sys_mod_desc[i].id == std::uint32_t(id)) return sys_mod_desc[i].name;
    return "[Not Defined]";
}

void cs_sys_log(const char*, ...) {}
