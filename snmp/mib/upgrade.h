// The upgrade request of the SNMP upgrade group: what a manager writes
// (server, file, target, device map), the run it starts on a detached thread
// (the OLT system image from TFTP into the bank the boot parameters name, or
// the selected ONUs one after the other) and the status and progress that
// run reports. One request for the process; its values live until it ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t UPGRADE_TEXT_MAX = 64;   // server, user, password and file texts
constexpr std::size_t UPGRADE_MAP_SIZE = 10;   // the device map's bytes
constexpr std::uint8_t UPGRADE_PON_MASK = 0x0F; // the kept bits of the map's PON byte
constexpr int UPGRADE_MAP_PONS = 4;
constexpr int UPGRADE_MAP_ONUS = 64;
using UpgradeDeviceMap = std::array<std::uint8_t, UPGRADE_MAP_SIZE>;

enum UpgradeTarget : std::uint8_t {
    UPGRADE_TARGET_SYSTEM = 1, // start value; a SET cannot restore it
    UPGRADE_TARGET_OLT = 3,    // the OLT system image
    UPGRADE_TARGET_ONUS = 6,   // the ONUs of the device map
};

// upgradeStatus values.
enum UpgradeStatus : std::int8_t {
    UPGRADE_START_FAILED = 0, // the thread could not be created
    UPGRADE_STARTED = 3,
    UPGRADE_REFUSED = 4,      // another image upgrade, or the image refused
    UPGRADE_ONU_RUNNING = 6,
    UPGRADE_ONU_FAILED = 7,   // at least one selected ONU absent or failed
    UPGRADE_IDLE = 8,         // start value; the last run succeeded
    UPGRADE_WRITING = 9,      // the image passed its checks
    UPGRADE_FAILED = 10,      // boot parameters or flash write failed
};

// upgradeOperation values that act; any other is only recorded.
enum UpgradeOperation : long { UPGRADE_OP_START = 2, UPGRADE_OP_REBOOT = 3 };

enum UpgradeCrcCheck : std::uint8_t { UPGRADE_CRC_ON = 1, UPGRADE_CRC_OFF = 2 };

// A walk over the pairs a device map selects: the PON (0-3) and the ONU
// position (0-63) it resumes at.
struct UpgradeMapWalk {
    std::uint8_t pon = 0;
    std::uint8_t onu = 0;
};

// The next selected pair after the walk's position, PON by PON in ascending
// order, ONUs in ascending order within a PON (map bytes 2 to 9, bits 0 to 7
// each): 0 with the 0-based PON and ONU, the walk moved past them; 1 when
// the walk is complete, the walk back at its start.
int upgradeMapNext(const UpgradeDeviceMap& map, UpgradeMapWalk& walk, std::uint8_t* pon, std::uint8_t* onu);

// Sets the request to its defaults (init_upgrade): server 192.168.1.100,
// the built-in administrator's name and password, "KV2207C.image.gz",
// target 1, CRC check off, empty map, status 8.
void upgradeRequestInit();

// The request's values as the group answers them.
struct UpgradeRequestValues {
    std::string serverText;
    std::uint32_t server = 0; // host order
    std::string user;
    std::string password;
    std::string file;
    std::uint8_t target = UPGRADE_TARGET_SYSTEM;
    std::uint8_t crcCheck = UPGRADE_CRC_OFF;
    std::uint32_t crcValue = 0;
    UpgradeDeviceMap map{};
    std::int8_t lastOperation = 0;
};
UpgradeRequestValues upgradeRequestGet();

// A dotted IPv4 address (four decimal numbers 0-255) into a host-order word;
// false for any other text.
bool upgradeServerParse(std::string_view text, std::uint32_t* address);

// Setters: each stores its value as given; the group checks it first.
void upgradeServerSet(std::string_view text); // a text upgradeServerParse takes
void upgradeUserSet(std::string_view text);
void upgradePasswordSet(std::string_view text);
void upgradeFileSet(std::string_view text);
void upgradeTargetSet(std::uint8_t target);
void upgradeCrcCheckSet(std::uint8_t flag);
void upgradeCrcValueSet(std::uint32_t value);
// The map as written (UPGRADE_MAP_SIZE bytes), the PON byte's upper bits
// cleared; false and nothing stored for another length.
bool upgradeDeviceMapSet(std::string_view bytes);

std::int8_t upgradeStatusGet();
std::uint8_t upgradeProgressGet();

// A write of upgradeOperation: recorded as the last operation, then 2
// starts a run when none is under way (status 3, 6 and 9 refuse; a target
// other than 3 or 6 runs nothing and leaves the status), 3 reboots the
// system one second later (target 1) or each online ONU of the map now
// (target 6).
void upgradeOperationSet(long value);

// The next pair of the run's walk over the request's map (slot always 0,
// PON and ONU 0-based): 0, or 1 when complete (the next call starts again).
int upgradeMapNextOnu(std::uint8_t* slot, std::uint8_t* pon, std::uint8_t* onu);

// Reboots one ONU when it is online, logging which.
void rebootOnu(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu);

// True while a started run's thread has not ended; waits up to timeout_ms
// for it to end (tests, and a stop that must not leave it half done).
bool upgradeRunning();
bool upgradeWaitIdle(int timeout_ms);

// The CRC-32 a manager gives in dwLoadFileCrcValue (zlib's: reflected
// 0xEDB88320, initial and final inversion).
std::uint32_t upgradeImageCrc(const std::uint8_t* data, std::size_t len);
