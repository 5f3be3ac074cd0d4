// H.248 parameters: one block (0xC7/0x0063) of the MG port, the MGC and
// its backup, registration mode and MID, and the heartbeat; two setters,
// each copying the other's group from the cache.
#include "onu/core/tables.h"
#include "onu/voice/voice.h"
#include "onu/voice/voice_block.h"
#include "onu/voice/voice_rows.h"

namespace {

// The enumerators index kFields, so their order must match that array entry for entry; num() reads
// kFields[f], and the group masks below use each enumerator as a bit position.
enum Field : std::uint8_t {
    MG_PORT, MGC_IP, MGC_PORT, BACKUP_IP, BACKUP_PORT, REG_MODE, MID, HB_MODE, HB_CYCLE, HB_COUNT
};
// The first two numbers of each entry are a byte offset and width in the 84-byte value, and the
// last three name the cache member with a shift and bit count. The entries cover bytes 0-83 except
// byte 14. Registration mode and heartbeat mode sit in flags bits 16-17 and 12-13, the same bits
// as ONU_VOICE_H248_REG_MODE and ONU_VOICE_H248_HEARTBEAT.
constexpr VoiceField kFields[] = {
    VOICE_NUM(0, 2, mgPort, 0, 16),
    VOICE_NUM(2, 4, mgcIp, 0, 32),
    VOICE_NUM(6, 2, mgcPort, 0, 16),
    VOICE_NUM(8, 4, mgcBackupIp, 0, 32),
    VOICE_NUM(12, 2, mgcBackupPort, 0, 16),
    VOICE_NUM(15, 1, flags, 16, 2),  // registration mode
    VOICE_TEXT(16, 64, mid),
    VOICE_NUM(80, 1, flags, 12, 2),  // heartbeat mode
    VOICE_NUM(81, 2, heartbeatCycle, 0, 16),
    VOICE_NUM(83, 1, heartbeatCount, 0, 8),
};
// Byte 14 falls between the backup port (bytes 12-13) and the registration mode (byte 15), so no
// field covers it. The parameter getter reads it directly.
constexpr std::size_t kActiveAt = 14;  // the active MGC, sent 0, not cached
// These are indices into kGroups, used as bit numbers in the setters' own and copied masks.
enum Group : std::uint8_t { G_PARAM, G_HEARTBEAT };
// Each group pairs a mask of Field bits with the flag field that tells whether the cache holds
// that group. Such a flag reads 3 when nothing is known since link-up.
constexpr VoiceGroup kGroups[] = {
    {1u << MG_PORT | 1u << MGC_IP | 1u << MGC_PORT | 1u << BACKUP_IP | 1u << BACKUP_PORT |
         1u << REG_MODE | 1u << MID,
     REG_MODE},
    {1u << HB_MODE | 1u << HB_CYCLE | 1u << HB_COUNT, HB_MODE},
};
// The block is 84 bytes, large enough for the MID, which ends at byte 79, and the heartbeat fields
// at bytes 80-83.
constexpr VoiceBlock kBlock{84, kFields, kGroups};

// Set bit 1 (G_HEARTBEAT) is the group this setter supplies, and bit 0 (G_PARAM) is the group
// filled from the cache. Because of this, the single 0x0063 block carries the cached parameters
// next to the new heartbeat.
constexpr VoiceSetter kHeartbeatSet{&qelOnuVoipH248HearbeatSet_row, &kBlock, 1u << G_HEARTBEAT,
                                    1u << G_PARAM};
constexpr VoiceSetter kParameterSet{&qelOnuVoipH248ParameterSet_row, &kBlock, 1u << G_PARAM,
                                    1u << G_HEARTBEAT};

// These limits apply only to the mode fields. Heartbeat mode is 0 closed or 1 CTC, and
// registration mode is 0 IP, 1 domain or 2 device name.
constexpr std::uint8_t kHeartbeatModeMax = 1;
constexpr std::uint8_t kRegModeMax = 2;

// Decodes one field of a received value through its kFields entry.
std::uint32_t num(const std::uint8_t* v, Field f) { return voice_num(kFields[f], v); }

}  // namespace

// Only the mode is range-checked here, while cycle and count pass unchecked, so 0 is accepted. The
// check is handed to voice_block_set as its validity argument instead of being returned from this
// function.
std::uint8_t qelOnuVoipH248HearbeatSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t mode, std::uint16_t cycle,
                                       std::uint8_t count) {
    VoiceValue v{kBlock};
    v.put(HB_MODE, mode);
    v.put(HB_CYCLE, cycle);
    v.put(HB_COUNT, count);
    // The port is 0 because the block belongs to the whole ONU rather than to a POTS port.
    return voice_block_set(kHeartbeatSet, {slot, pon, onu, 0}, mode <= kHeartbeatModeMax, v);
}

std::uint8_t qelOnuVoipH248ParameterSet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint16_t mg_port, std::uint32_t mgc_ip,
                                        std::uint16_t mgc_port, std::uint8_t reg_mode,
                                        const char* mid, std::uint32_t backup_ip,
                                        std::uint16_t backup_port) {
    // Both MGC addresses must be non-zero. For example, a backup_ip of 0 makes ok false even when
    // everything else is in range. The ports are not checked, and the MID is limited to
    // ONU_MID_MAX (64) bytes of accepted characters.
    const bool ok = mgc_ip != 0 && backup_ip != 0 && reg_mode <= kRegModeMax &&
                    voice_text_ok(mid, ONU_MID_MAX);
    VoiceValue v{kBlock};
    // Fields are written only for a valid request, so a refused call never puts part of its input
    // into v.
    if (ok) {
        v.put(MG_PORT, mg_port);
        v.put(MGC_IP, mgc_ip);
        v.put(MGC_PORT, mgc_port);
        v.put(BACKUP_IP, backup_ip);
        v.put(BACKUP_PORT, backup_port);
        v.put(REG_MODE, reg_mode);
        v.put_text(MID, mid);
    }
    // kParameterSet fills the heartbeat group from the cache.
    return voice_block_set(kParameterSet, {slot, pon, onu, 0}, ok, v);
}

std::uint8_t qelOnuVoipH248HearbeatGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                       std::uint8_t* mode, std::uint16_t* cycle,
                                       std::uint8_t* count) {
    // Null outputs are folded into the validity argument rather than checked separately. The casts
    // are lossless because the heartbeat fields are 1, 2 and 1 bytes wide.
    return voice_block_get(qelOnuVoipH248HearbeatGet_row, {slot, pon, onu, 0},
                           mode && cycle && count, [&](const std::uint8_t* v) {
                               *mode = std::uint8_t(num(v, HB_MODE));
                               *cycle = std::uint16_t(num(v, HB_CYCLE));
                               *count = std::uint8_t(num(v, HB_COUNT));
                           });
}

std::uint8_t qelOnuVoipH248ParameterGet(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                        std::uint16_t* mg_port, std::uint32_t* mgc_ip,
                                        std::uint16_t* mgc_port, std::uint8_t* reg_mode,
                                        char* mid, std::uint32_t* backup_ip,
                                        std::uint16_t* backup_port, std::uint8_t* active) {
    // All eight outputs must be non-null, including active.
    const bool ok =
        mg_port && mgc_ip && mgc_port && reg_mode && mid && backup_ip && backup_port && active;
    return voice_block_get(qelOnuVoipH248ParameterGet_row, {slot, pon, onu, 0}, ok,
                           [&](const std::uint8_t* v) {
                               *mg_port = std::uint16_t(num(v, MG_PORT));
                               *mgc_ip = num(v, MGC_IP);
                               *mgc_port = std::uint16_t(num(v, MGC_PORT));
                               *reg_mode = std::uint8_t(num(v, REG_MODE));
                               *active = v[kActiveAt];
                               // Copies the MID's non-zero bytes plus a terminator, so mid must
                               // hold ONU_MID_MAX + 1 = 65 bytes.
                               voice_text_take(kFields[MID], v, mid);
                               *backup_ip = num(v, BACKUP_IP);
                               *backup_port = std::uint16_t(num(v, BACKUP_PORT));
                           });
}
