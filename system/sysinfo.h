// System information (/mnt/sysInfo.dat), the board model (/mnt/sysModel.dat)
// and the in-memory system configuration sysCfg with its defaults.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "osal/rule.h"

struct SysUser {
    char name[33];      // at most 32 characters
    char password[33];  // at most 32 characters
    std::uint8_t level; // 0 free slot, 1 guest, 2 user, 3 administrator
};

struct SysMgmtIp {
    std::uint32_t ip;   // 0 = free entry
    std::uint32_t mask;
};

struct SysMgmtMac {
    std::uint8_t used;
    std::uint8_t mac[6];
    std::uint8_t mask[6];
};

constexpr int SYS_USER_MAX = 5;

struct SysCfg {
    std::uint8_t consoleLog;          // 1: log lines are copied to CLI sessions
    SysUser users[SYS_USER_MAX];
    char hostname[32];                // at most 31 characters
    std::uint8_t ntpEnable;
    std::uint8_t timeZone;            // high nibble: 1 east ("+"), 0 west; low nibble: hours
    std::uint8_t timeZoneMin;         // 0-59
    std::uint8_t autoBackupEnable;
    std::uint8_t autoBackupType;      // 1 OLT files, 2 ONU files, other: all
    std::uint8_t mgmtAclEnable;
    std::uint8_t auxEnable;
    std::uint16_t autoBackupInterval; // days
    std::uint16_t mtu;
    std::uint32_t cliTimeout;         // minutes, 0 never
    std::uint32_t ntpServer;          // IPv4, most significant byte first; 0 none
    std::uint32_t ntpInterval;        // seconds
    std::uint32_t autoBackupServer;   // IPv4
    SysMgmtIp mgmtIp[4];
    SysMgmtMac mgmtMac[4];
};
extern SysCfg sysCfg;

// 1 while a user-ordered reboot is under way (no uplink link notifications).
extern std::atomic<int> gIsReboot;

// Factory settings keys of the built-in administrator account of user slot 0.
constexpr const char* FACTORY_ADMIN_USER = "sys.admin.user";
constexpr const char* FACTORY_ADMIN_PASSWORD = "sys.admin.password";

// The system information record: the layout of /mnt/sysInfo.dat, 1385 bytes,
// every text NUL-terminated within its field.
struct SysInfoRecord {
    std::uint8_t mac[6];
    char hwVersion[20];
    char serial[33];
    char temperature[10]; // filled only in the copies qelSysInfoGet hands out
    char dateTime[20];    // the same
    std::uint8_t reserved[16];
    char swVersion[256];
    char description[256];
    char location[512];
    char contact[256];
};
constexpr std::size_t SYS_INFO_SIZE = 1385;
static_assert(sizeof(SysInfoRecord) == SYS_INFO_SIZE);

// Encodes / decodes the file form of the record (`len` bytes, shorter files
// fill from offset 0 and leave the rest zero).
void sysInfoEncode(const SysInfoRecord& rec, std::uint8_t out[SYS_INFO_SIZE]);
void sysInfoDecode(const std::uint8_t* in, std::size_t len, SysInfoRecord& rec);

// The maker's address prefix of the default system MAC address.
constexpr std::uint8_t SYS_MAC_PREFIX[3] = {0x00, 0x0A, 0x7E};
constexpr const char* SYS_DEFAULT_VERSION = "2.4.04_000";

// Start-up.
void qelSysInit();
int qelSysModelInit();

// System information record.
void qelSysInfoGetFromFlash(SysInfoRecord* rec);
void qelSysInfoSet(SysInfoRecord* rec);
void qelSysInfoGet(SysInfoRecord* rec);
void qelSysMacGet(std::uint8_t* mac);
void qelSysDescGet(char* buf, std::size_t size);
void qelSysLocationGet(char* buf, std::size_t size);
void qelSysContactGet(char* buf, std::size_t size);
// The setters return 0 when the file was written, 1 otherwise.
int qelSysDescSet(const char* text, std::size_t length);
int qelSysLocationSet(const char* text, std::size_t length);
int qelSysContactSet(const char* text, std::size_t length);
const char* qelSysVersionGet();
// When this program was built, as "Mmm dd yyyy" and "hh:mm:ss".
const char* qelSysBuildDate();
const char* qelSysBuildTime();
int qelSysVersionSet(const char* text, std::size_t length);

// System configuration.
void qelSysHostnameGet(char* buf, std::size_t size);
void qelSysHostnameSet(const char* text, std::size_t length);
// A host name as it reaches prompts, saved lines and file names: after the
// cut to 31 characters, not empty and only letters, digits, '-', '_' and '.'.
bool qelSysHostnameValid(const char* text, std::size_t length);

// The identity's rules: a text's rule is its length, as its field keeps it. The check takes the
// length, then the characters (a host name: letters, digits, '-', '_' and '.'; the other texts:
// no control character and no double quote); the entry setter runs it, then the setter above,
// whose unwritten file it answers as Failed. The setters above stay as they are for internal
// callers.
inline constexpr SettingRule kSysHostnameRule{"system hostname", 1, 31};
inline constexpr SettingRule kSysDescRule{"qel-sys description", 0, 255};
inline constexpr SettingRule kSysLocationRule{"qel-sys location", 0, 511};
inline constexpr SettingRule kSysContactRule{"qel-sys contact", 0, 255};
RuleResult qelSysTextCheck(const SettingRule& rule, std::string_view text);
RuleResult qelSysTextSet(const SettingRule& rule, std::string_view text);

// Model.
void qelSysModelSet(int model);
std::uint32_t qelSysModelGet();
std::uint32_t qelSysChassicGet();
std::uint32_t qelSysPonTypeGet();

// Alarms: the system keeps none.
int qelSysMajAlarmGet();
int qelSysCriAlarmGet();
void qelSysAlarmDescGet(char* buf, std::size_t size);

// Board temperature, clock and web content.
int qelSysTempGet(float* result);
int qelSysLocalTimeStrGet(char* buf, std::size_t size);
int qelSysRtcCfg(int year, int month, int day, int hour, int minute, int second);
// Sets the real-time clock and the system clock from "YYYY.MM.DD-hh:mm:ss";
// 0 when set, -1 for a bad text or a failed setting.
int qelSysDateCfg(const char* text);
int qelWebServerInfoGet(std::uint8_t version[4], std::uint8_t buildDate[6]);

// A date and time in the ranges the clocks keep (year 2000-2099).
bool qelSysDateValid(int year, int month, int day, int hour, int minute, int second);
// Sets the real-time clock and the system clock from a checked local date
// and time; returns the system clock's result (0 or -1).
int qelSysClockSet(int year, int month, int day, int hour, int minute, int second);
