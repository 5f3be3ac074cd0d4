// SIP parameters: one block (0xC7/0x0067) of the MG port, five servers,
// the registration interval and the heartbeat; the parameter setter gives
// one pair by its selector, the heartbeat setter the heartbeat, each
// copying the rest from the cache.
#include "onu/core/tables.h"
#include "onu/voice/voice.h"
#include "onu/voice/voice_block.h"
#include "onu/voice/voice_rows.h"
#include "platform/host/bytes.h"

namespace {

// The enumerators index kFields, so INTERVAL comes second here and in kFields even though its
// bytes, 36-39, lie after the servers.
enum Field : std::uint8_t {
    MG_PORT, INTERVAL,
    PROXY_IP, PROXY_PORT, BACKUP_PROXY_IP, BACKUP_PROXY_PORT, REGISTRAR_IP, REGISTRAR_PORT,
    BACKUP_REGISTRAR_IP, BACKUP_REGISTRAR_PORT, OUTBOUND_IP, OUTBOUND_PORT,
    HB_SWITCH, HB_CYCLE, HB_COUNT
};
// Expands to two entries: a 4-byte address at ip_at and a 2-byte port right after it, cached in
// sipServer[n].
#define SIP_SERVER(ip_at, n)                             \
    VOICE_NUM(ip_at, 4, sipServer[n].ip, 0, 32),         \
        VOICE_NUM(ip_at + 4, 2, sipServer[n].port, 0, 16)
// The 45-byte value is laid out as MG port 0-1, proxy 2-7, backup proxy 8-13, registrar 18-23,
// backup registrar 24-29, outbound 30-35, interval 36-39, switch 40, cycle 41-42 and count 43-44.
// Bytes 14-17 hold no field.
constexpr VoiceField kFields[] = {
    VOICE_NUM(0, 2, sipMgPort, 0, 16),
    VOICE_NUM(36, 4, sipRegInterval, 0, 32),
    SIP_SERVER(2, 0),   // proxy
    SIP_SERVER(8, 1),   // backup proxy
    SIP_SERVER(18, 2),  // registrar
    SIP_SERVER(24, 3),  // backup registrar
    SIP_SERVER(30, 4),  // outbound
    VOICE_NUM(40, 1, flags, 8, 2),  // heartbeat switch
    VOICE_NUM(41, 2, sipHeartbeatCycle, 0, 16),
    VOICE_NUM(43, 2, sipHeartbeatCount, 0, 16),
};
#undef SIP_SERVER
// Four bytes, 14-17, read as a big-endian number by the parameter getter.
constexpr std::size_t kActiveAt = 14;  // the active proxy, sent 0, not cached

// A group per selector (its 32-bit and its 16-bit field), then the
// heartbeat; the heartbeat switch says whether the cache knows any of them.
constexpr Field kSelectorFields[][2] = {
    {INTERVAL, MG_PORT},
    {PROXY_IP, PROXY_PORT},
    {BACKUP_PROXY_IP, BACKUP_PROXY_PORT},
    {REGISTRAR_IP, REGISTRAR_PORT},
    {BACKUP_REGISTRAR_IP, BACKUP_REGISTRAR_PORT},
    {OUTBOUND_IP, OUTBOUND_PORT},
};
constexpr std::size_t kSelectors = std::size(kSelectorFields);
constexpr std::size_t G_HEARTBEAT = kSelectors;
// There are six selector groups plus the heartbeat, which gives (1 << 7) - 1 = 0x7F.
constexpr std::uint8_t kAllGroups = (1u << (kSelectors + 1)) - 1;
constexpr auto kGroups = [] {
    std::array<VoiceGroup, kSelectors + 1> g{};
    for (std::size_t s = 0; s < kSelectors; ++s)
        g[s] = {1u << kSelectorFields[s][0] | 1u << kSelectorFields[s][1], HB_SWITCH};
    g[G_HEARTBEAT] = {1u << HB_SWITCH | 1u << HB_CYCLE | 1u << HB_COUNT, HB_SWITCH};
    return g;
}();
// The block is 45 bytes, with the heartbeat count ending at byte 44.
constexpr VoiceBlock kBlock{45, kFields, kGroups};

// The setters: one per selector, and the heartbeat's.
constexpr VoiceSetter setter(const CtcOp* op, std::size_t own) {
    // The setter supplies its own group and takes every other group from the cache. For example,
    // own 3 gives 0x08 supplied and 0x77 copied.
    return {op, &kBlock, std::uint8_t(1u << own), std::uint8_t(kAllGroups & ~(1u << own))};
}
constexpr auto kParameterSets = [] {
    std::array<VoiceSetter, kSelectors> s{};
    // Every selector uses the same operation row and differs only in which group it supplies.
    for (std::size_t i = 0; i < kSelectors; ++i) s[i] = setter(&qelOnuVoipSipParameterSet_row, i);
    return s;
}();
// The heartbeat setter supplies bit 6 (0x40) and copies the six selector groups (0x3F).
constexpr VoiceSetter kHeartbeatSet = setter(&qelOnuVoipSipHeartbeatSet_row, G_HEARTBEAT);

// Switch 0 is on and 1 is off.
constexpr std::uint8_t kSwitchMax = 1;

std::uint32_t num(const std::uint8_t* v, Field f) { return voice_num(kFields[f], v); }

}  // namespace

std::uint8_t qelOnuVoipSipHeartbeatSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t on_off, std::uint16_t cycle,
                                       std::uint16_t count) {
    VoiceValue v{kBlock};
    v.put(HB_SWITCH, on_off);
    v.put(HB_CYCLE, cycle);
    v.put(HB_COUNT, count);
    // Only the switch is checked here; cycle and count are sent as given.
    return voice_block_set(kHeartbeatSet, {slot, pon, onu, 0}, on_off <= kSwitchMax, v);
}

// A selector beyond the five servers is refused: sent, it would clear every
// server the ONU holds.
std::uint8_t qelOnuVoipSipParameterSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint32_t value, std::uint16_t port,
                                       std::uint8_t selector) {
    const bool ok = selector < kSelectors;
    VoiceValue v{kBlock};
    if (ok) {
        v.put(kSelectorFields[selector][0], value);
        v.put(kSelectorFields[selector][1], port);
    }
    // On refusal, index 0 only keeps the array access in range, and ok false is passed with it.
    return voice_block_set(kParameterSets[ok ? selector : 0], {slot, pon, onu, 0}, ok, v);
}

std::uint8_t qelOnuVoipSipHeartbeatGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t* on_off, std::uint16_t* cycle,
                                       std::uint16_t* count) {
    return voice_block_get(qelOnuVoipSipHeartbeatGet_row, {slot, pon, onu, 0},
                           on_off && cycle && count, [&](const std::uint8_t* v) {
                               *on_off = std::uint8_t(num(v, HB_SWITCH));
                               *cycle = std::uint16_t(num(v, HB_CYCLE));
                               *count = std::uint16_t(num(v, HB_COUNT));
                           });
}

std::uint8_t qelOnuVoipSipParameterGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint16_t* mg_port, std::uint32_t* proxy_ip,
                                       std::uint16_t* proxy_port, std::uint32_t* registrar_ip,
                                       std::uint16_t* registrar_port, std::uint32_t* outbound_ip,
                                       std::uint16_t* outbound_port, std::uint32_t* interval,
                                       std::uint32_t* backup_proxy_ip,
                                       std::uint16_t* backup_proxy_port,
                                       std::uint32_t* backup_registrar_ip,
                                       std::uint16_t* backup_registrar_port,
                                       std::uint32_t* active_proxy) {
    // All thirteen outputs must be non-null for the request to be valid.
    const bool ok = mg_port && proxy_ip && proxy_port && registrar_ip && registrar_port &&
                    outbound_ip && outbound_port && interval && backup_proxy_ip &&
                    backup_proxy_port && backup_registrar_ip && backup_registrar_port &&
                    active_proxy;
    // Narrows a 16-bit field's decoded value to its port type.
    const auto port = [](const std::uint8_t* v, Field f) { return std::uint16_t(num(v, f)); };
    return voice_block_get(qelOnuVoipSipParameterGet_row, {slot, pon, onu, 0}, ok,
                           [&](const std::uint8_t* v) {
                               *mg_port = port(v, MG_PORT);
                               *proxy_ip = num(v, PROXY_IP);
                               *proxy_port = port(v, PROXY_PORT);
                               *registrar_ip = num(v, REGISTRAR_IP);
                               *registrar_port = port(v, REGISTRAR_PORT);
                               *outbound_ip = num(v, OUTBOUND_IP);
                               *outbound_port = port(v, OUTBOUND_PORT);
                               *interval = num(v, INTERVAL);
                               *backup_proxy_ip = num(v, BACKUP_PROXY_IP);
                               *backup_proxy_port = port(v, BACKUP_PROXY_PORT);
                               *backup_registrar_ip = num(v, BACKUP_REGISTRAR_IP);
                               *backup_registrar_port = port(v, BACKUP_REGISTRAR_PORT);
                               *active_proxy = get_be32(v + kActiveAt);
                           });
}
