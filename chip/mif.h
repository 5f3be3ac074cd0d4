// The chip's firmware container (MIF) with its TLV entries, the CRC-32 they
// use, and the start-up configuration store that travels inside an entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/list.h"

constexpr std::uint32_t MIF_MAGIC = 0x80FF7593;
constexpr std::uint32_t MIF_HDR_LEN = 28;
constexpr std::uint32_t MIF_BODY_LEN_OFF = 20;
constexpr std::uint32_t MIF_CHECK_OFF = 24;
constexpr std::uint32_t MIF_TLV_HDR_LEN = 24;
constexpr std::uint32_t MIF_TLV_STARTUP_CFG = 0x80000;

constexpr std::uint32_t STARTUP_CFG_MAGIC = 0xFF938022;
constexpr std::uint32_t STARTUP_CFG_VERSION = 0x01000000;
constexpr std::uint32_t STARTUP_CFG_HDR_LEN = 16;

// 0 valid; 1 null container; -1 bad magic, bad check word or wrong size.
int cs_mif_check_header(const std::uint8_t* container, std::uint32_t total_size);
// Appends one TLV entry behind the body; the container must have room for
// 24 + length more bytes. Returns the new body length, 0 when the container
// is invalid (then nothing changes).
std::uint32_t cs_mif_add_tlv(std::uint8_t* container, std::uint32_t total_size,
                             std::uint32_t type, std::uint32_t word, std::uint32_t length,
                             const std::uint8_t* value);

// Table CRC-32 (reflected 0xEDB88320) from 0 without final inversion.
std::uint32_t cs_crc32(const std::uint8_t* data, std::size_t length);
std::uint32_t cs_crc32_accumulate(std::uint32_t crc, const std::uint8_t* data, std::size_t length);
// The IEEE 802.3 CRC-32 (initial all ones, final inversion).
std::uint32_t cs_ether_crc32_accumulate(std::uint32_t crc, const std::uint8_t* data,
                                        std::size_t length);
std::uint32_t cs_ether_crc32(const std::uint8_t* data, std::size_t length);

// One record of the store; the value (big-endian for the scalar kinds)
// follows the record in the same heap block.
struct StartupCfgRecord {
    CsListNode node;
    std::uint16_t type;
    std::uint16_t id;
    std::uint32_t length;
    std::uint8_t* value() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

struct StartupCfgStore {
    CsList records;
    std::uint32_t crc;             // of the last serialisation
    std::uint32_t magic;
    std::uint32_t records_length;  // sum of 8 + value length
    std::uint32_t version;
};

// Results of the store operations.
constexpr int STARTUP_CFG_OK = 0;
constexpr int STARTUP_CFG_NO_MEMORY = -1;
constexpr int STARTUP_CFG_NO_RECORD = 3;
constexpr int STARTUP_CFG_WRONG_KIND = 4;

StartupCfgStore* cs_startup_cfg_new();
void cs_startup_cfg_free(StartupCfgStore* store);
// key: two 16-bit words {type, id}. 0 on a match, 1 otherwise.
int sc_startup_cfg_match_entry(CsListNode* record, void* key);
StartupCfgRecord* cs_startup_cfg_find(StartupCfgStore* store, std::uint16_t type, std::uint16_t id);
std::uint32_t cs_startup_cfg_length(const StartupCfgStore* store);
std::uint32_t cs_startup_cfg_version(const StartupCfgStore* store);
int cs_startup_cfg_set_u32(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                           std::uint32_t value);
int cs_startup_cfg_set_u8(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                          std::uint8_t value);
int cs_startup_cfg_set_u16(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                           std::uint16_t value);
int cs_startup_cfg_set_bytes(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                             std::uint32_t length, const std::uint8_t* data);
int cs_startup_cfg_remove(StartupCfgStore* store, std::uint16_t type, std::uint16_t id);
int cs_startup_cfg_get_value(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                             std::uint32_t* value);
int cs_startup_cfg_get_bytes(StartupCfgStore* store, std::uint16_t type, std::uint16_t id,
                             std::uint32_t* length, std::uint8_t** value);
// Writes the file image; dest must hold cs_startup_cfg_length bytes.
void cs_startup_cfg_store(StartupCfgStore* store, std::uint8_t* dest);
// As cs_mif_add_tlv with the serialised store as the value and its version
// as the word. 0 when the container is invalid.
std::uint32_t cs_mif_add_startup_cfg(std::uint8_t* container, std::uint32_t total_size,
                                     std::uint32_t type, StartupCfgStore* store);
