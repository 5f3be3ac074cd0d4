// Chip-side module log: messages by module id and level 0-7, printed on the
// console stamped with the tick count when the level reaches the module's
// print level; an optional record store and hex dumps.
#pragma once

#include <array>
#include <cstdint>

#include "osal/list.h"
#include "osal/module.h"

constexpr std::uint32_t CS_LOG_LEVEL_MAX = 7;
constexpr std::uint32_t CS_LOG_DEFAULT_CAPACITY = 1024;

// One filed record; text is NUL-terminated behind the fixed fields.
struct CsLogRecord {
    CsListNode node;
    std::uint32_t tick;
    std::uint32_t level;
    std::uint32_t module;
    char text[1];
};

struct SysLogCtrl {
    std::uint32_t capacity;
    std::uint32_t mutex;
    std::uint32_t queue;
    std::array<std::uint32_t, CS_MOD_NUMBER> print_level;
    std::array<std::uint32_t, CS_MOD_NUMBER> record_level;
    CsList records;
};

extern SysLogCtrl sys_log_ctrl;

int cs_log_init(unsigned capacity);
void cs_log_msg(unsigned level, unsigned module, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Makes a record of a message from the system pools (module OSAL); freed by
// cs_log_process or the clearing operations. Null when no memory.
CsLogRecord* cs_log_record_new(unsigned level, unsigned module, const char* text);
void cs_log_process(CsLogRecord* record);
void cs_log_thread_entry(void* arg);
unsigned cs_log_count();
void cs_log_show(const CsLogRecord* record);
void cs_log_show_all();
void cs_log_show_last(unsigned n);
void cs_log_show_first(unsigned n);
void cs_log_show_by_modid(unsigned module);
void cs_log_show_by_level(unsigned level);

void cs_log_print_level_set(unsigned module, unsigned level);
void cs_log_record_level_set(unsigned module, unsigned level);
void cs_log_print_level_set_all(unsigned level);
void cs_log_record_level_set_all(unsigned level);
int cs_log_print_level_get(unsigned module);
int cs_log_record_level_get(unsigned module);

void cs_log_clear_all();
void cs_log_clear_by_modid(unsigned module);
void cs_log_clear_by_level(unsigned level);

void cs_log_level_cmd(int level, int module);
void cs_buf_print(const char* data, int length);
void cs_log_buf_dump(unsigned level, unsigned module, const char* data, int length);
