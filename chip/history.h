// The API call history: the last 1024 set requests sent to the chip, with
// their key words, record and result, and the dumps that print it.
#pragma once

#include <cstdint>

#include "osal/list.h"

constexpr std::uint32_t API_HISTORY_MAX = 1024;
constexpr std::uint32_t API_HISTORY_COPY = 512;

struct ApiHistoryEntry {
    CsListNode node;
    std::uint32_t device;
    std::uint16_t set;
    std::uint16_t api;
    std::uint32_t key_len;
    std::uint32_t data_len;
    std::uint8_t copy[API_HISTORY_COPY];
    const char* name;
    std::int32_t result;
};

extern CsList api_history_list;
extern std::uint32_t api_history_mutex;
extern int api_history_pool;

int cs_api_history_init();
// Records a set request (gets are not recorded); null when nothing was.
ApiHistoryEntry* cs_api_history_add(const char* name, std::uint32_t device, std::uint16_t set,
                                    std::uint16_t api, std::uint32_t key_len,
                                    std::uint32_t data_len, const void* buf);
void cs_api_history_entry_overview(const ApiHistoryEntry* entry);
void cs_api_history_entry_detail(const ApiHistoryEntry* entry);
void cs_api_history_dump_all(std::uint32_t, std::uint32_t);
void cs_api_history_dump_all_detail(std::uint32_t, std::uint32_t);
void cs_api_history_dump_latest(std::uint32_t n, std::uint32_t);
void cs_api_history_dump_latest_detail(std::uint32_t n, std::uint32_t);
void cs_api_history_dump_range(std::uint32_t a, std::uint32_t n);
void cs_api_history_dump_range_detail(std::uint32_t a, std::uint32_t n);
void cs_api_history_dump_entry(std::uint32_t a);
